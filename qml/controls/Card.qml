import QtQuick
import QtQuick.Templates as T

// Card: a translucent card over the window's gradient. Built on the template: the look is all its own.
T.Frame {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 18
    // The top and bottom padding the styled frame gave every card.
    verticalPadding: 12
    background: Rectangle {
        color: theme.glass
        radius: theme.radii.xxl
        border.width: 1
        border.color: theme.glassBorder
    }
}
