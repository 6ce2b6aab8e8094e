import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// UiCheck: a check box whose wrapping text keeps clear of the indicator.
CheckBox {
    id: check
    property bool onHero: false

    verticalPadding: 8
    horizontalPadding: onHero ? 12 : 0
    implicitHeight: Math.max(window.minTarget, implicitContentHeight + 16)
    font.pointSize: window.px(theme.size.base)
    Material.accent: onHero ? theme.heroText : theme.blueInk
    Accessible.name: text

    contentItem: Label {
        text: check.text
        font: check.font
        color: check.onHero ? theme.heroText : theme.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        leftPadding: check.mirrored ? 0 : check.indicator.width + check.spacing
        rightPadding: check.mirrored ? check.indicator.width + check.spacing : 0
    }

    background: Rectangle {
        visible: check.onHero
        radius: height / 2
        color: theme.heroLabelSurface
        border.width: 1
        border.color: theme.heroControlBorder
    }
}
