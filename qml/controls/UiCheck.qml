import QtQuick
import QtQuick.Templates as T

// UiCheck: a check box whose wrapping text keeps clear of the indicator. Built on the template with
// an indicator of its own: the styled check box's animated indicator and ripple cost the first frame
// several milliseconds for one control.
T.CheckBox {
    id: check
    property bool onHero: false
    readonly property color accent: onHero ? theme.heroText : theme.blueInk

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding,
                            implicitIndicatorWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(window.minTarget, implicitContentHeight + 16, implicitIndicatorHeight + 16)
    spacing: 8
    verticalPadding: 8
    horizontalPadding: onHero ? 12 : 0
    font.pointSize: window.px(theme.size.base)
    Accessible.name: text

    indicator: Rectangle {
        implicitWidth: 18
        implicitHeight: 18
        x: check.text === "" ? check.leftPadding + (check.availableWidth - width) / 2
            : check.mirrored ? check.width - width - check.rightPadding : check.leftPadding
        y: check.topPadding + (check.availableHeight - height) / 2
        radius: 3
        color: check.checked ? check.accent : "transparent"
        border.width: check.visualFocus ? 3 : 2
        border.color: check.visualFocus ? theme.focus : check.checked ? check.accent
            : check.onHero ? theme.heroMuted : theme.controlBorder

        Icon {
            anchors.centerIn: parent
            width: 14
            height: 14
            visible: check.checked
            path: window.icons.check
            stroke: 2.6
            tint: check.onHero ? theme.heroIdle[0] : theme.onPrimary
        }
    }

    contentItem: T.Label {
        text: check.text
        font: check.font
        color: check.onHero ? theme.heroText : theme.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        // Beside the box whatever the text's script (see UiLabel).
        horizontalAlignment: Text.AlignLeft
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
