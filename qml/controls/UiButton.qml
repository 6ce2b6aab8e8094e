import QtQuick
import QtQuick.Templates as T

// UiButton: a pill-shaped button with an optional icon, in the normal or the hero look. Built on the
// template, as is every button whose content and background are all its own: the styled button's
// look would be made only to be replaced.
T.Button {
    id: button
    property string iconPath: ""
    property bool onHero: false
    readonly property color textColor: onHero ? theme.heroText
        : highlighted ? theme.onPrimary
        : (checked || pressed || hovered) ? theme.text : theme.onSecondary
    readonly property real ringInset: activeFocus ? theme.controls.focusWidth + theme.controls.focusGap : 0

    topPadding: 10
    bottomPadding: 10
    leftPadding: 18
    rightPadding: 18
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    implicitHeight: Math.max(window.minTarget, implicitContentHeight + 20)
    implicitWidth: Math.max(window.minTarget, implicitContentWidth + 36)
    font.pointSize: window.px(theme.size.base)
    font.weight: Font.Medium
    Accessible.name: text
    opacity: enabled ? 1 : 0.5

    // Icon and text centred together; the text wraps within the room the icon leaves. A Row rather
    // than a layout: a wrapping text inside a layout sized by its own content never settles.
    contentItem: Item {
        implicitWidth: (button.iconPath !== "" ? 16 + 8 : 0) + buttonText.implicitWidth
        implicitHeight: Math.max(button.iconPath !== "" ? 16 : 0, buttonText.height)

        Row {
            anchors.centerIn: parent
            spacing: 8
            Icon {
                visible: button.iconPath !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                path: button.iconPath
                tint: button.textColor
            }
            T.Label {
                id: buttonText
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(0, button.availableWidth - (button.iconPath !== "" ? 24 : 0)))
                text: button.text
                font: button.font
                color: button.textColor
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    background: Rectangle {
        radius: height / 2
        color: "transparent"
        border.color: theme.focus
        border.width: button.activeFocus ? theme.controls.focusWidth : 0

        Rectangle {
            anchors.fill: parent
            anchors.margins: button.ringInset
            radius: height / 2
            color: button.onHero ? ((button.pressed || button.hovered) ? theme.heroLabelHover : theme.heroLabelSurface)
                : button.highlighted ? theme.primary
                : button.checked ? theme.primarySoft
                : (button.pressed || button.hovered) ? theme.surfaceSoft : theme.secondary
            border.width: 1
            border.color: button.onHero ? theme.heroControlBorder
                : button.highlighted ? theme.primary : theme.controlBorder
        }
    }
}
