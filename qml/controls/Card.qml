import QtQuick
import QtQuick.Templates as T

// Card: a translucent card over the window's gradient. Built on the template: the look is all its own.
//
// To assistive technology a card is nothing: its controls and texts are seen as the screen's own. A
// frame is a focus scope, and while a request disables the control the keyboard is on, the keys rest
// on the card that holds it; seen, the card would be read out as an unnamed "frame".
T.Frame {
    Accessible.ignored: true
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
