import QtQuick
import QtQuick.Templates as T

// UiLabel: the window's wrapping body text. Like every label here whose colour is always set, it is
// the template's label: the styled one adds only bindings for a colour that is overridden anyway.
//
// Its text starts at the leading edge of the layout (the right in Hebrew, the left in English)
// whatever the script of the text itself: left to itself, a label aligns by its own text, so a Latin
// name from the server would stand at the far side of a Hebrew row, and a Hebrew one at the far side
// of an English row. The alignment is set, so that the window's mirroring turns it.
T.Label {
    horizontalAlignment: Text.AlignLeft

    // What the text is to assistive technology: a screen that makes it a heading or an alert sets
    // this, not Accessible.role. Qt 6.4's label puts "static text" back over the role when
    // accessibility starts and when it is made while accessibility is on; the label restores its own.
    property int accessibleRole: Accessible.StaticText

    function keepAccessibleRole() {
        if (Accessible.role !== accessibleRole)
            Accessible.role = accessibleRole
    }

    // A plain label makes no accessibility object of its own until accessibility asks for one.
    Component.onCompleted: {
        if (accessibleRole === Accessible.StaticText)
            return
        keepAccessibleRole()
        Accessible.roleChanged.connect(keepAccessibleRole)
        accessibleRoleChanged.connect(keepAccessibleRole)
    }

    color: window.ink
    font.pointSize: window.px(theme.size.base)
    wrapMode: Text.Wrap
    lineHeight: 1.3
    lineHeightMode: Text.ProportionalHeight
    textFormat: Text.PlainText
}
