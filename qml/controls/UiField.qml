import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// UiField: a text field with its caption inside the frame.
TextField {
    id: field
    property bool onHero: false
    property string labelText: placeholderText

    leftPadding: 14
    rightPadding: 14
    topPadding: 19
    bottomPadding: 5
    implicitHeight: Math.max(window.minTarget, contentHeight + 34)
    font.pointSize: window.px(theme.size.md)
    color: onHero ? theme.heroText : theme.text
    selectionColor: theme.blue
    selectedTextColor: "#FFFFFF"
    placeholderTextColor: length > 0 ? "transparent" : onHero ? theme.heroMuted : theme.inkMuted

    // What assistive technology is told about the field. A screen sets these, not Accessible.name,
    // .role or .description: Qt 6.4's text field puts its own role and the placeholder over them
    // when accessibility starts (and when it is made while accessibility is on), and a password
    // field loses its name; the field puts these back whenever they are overwritten.
    // A password field is password text, named by this, through the window's accessible interface
    // (controlaccessible.h).
    property string accessibleName: placeholderText
    property int accessibleRole: Accessible.EditableText
    property string accessibleDescription: ""

    function keepAccessible() {
        if (Accessible.name !== accessibleName)
            Accessible.name = accessibleName
        if (Accessible.role !== accessibleRole)
            Accessible.role = accessibleRole
        if (Accessible.description !== accessibleDescription)
            Accessible.description = accessibleDescription
    }
    Accessible.onNameChanged: keepAccessible()
    Accessible.onRoleChanged: keepAccessible()
    Accessible.onDescriptionChanged: keepAccessible()
    onAccessibleNameChanged: keepAccessible()
    onAccessibleRoleChanged: keepAccessible()
    onAccessibleDescriptionChanged: keepAccessible()
    Component.onCompleted: keepAccessible()

    background: Rectangle {
        implicitWidth: 120
        color: field.onHero ? theme.heroLabelSurface : theme.glass2
        radius: theme.radii.md
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? (field.onHero ? theme.heroText : theme.focus)
            : (field.onHero ? theme.heroControlBorder : theme.controlBorder)

        T.Label {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.topMargin: 3
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            text: field.labelText
            textFormat: Text.PlainText
            font.pointSize: window.px(theme.size.xs)
            color: field.onHero ? theme.heroMuted : theme.inkMuted
            elide: Text.ElideRight
            // Mirroring turns this into right alignment in Hebrew.
            horizontalAlignment: Text.AlignLeft
        }
    }
}
