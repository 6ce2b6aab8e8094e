import QtQuick
import QtQuick.Controls

// Card: a translucent card over the window's gradient.
Frame {
    padding: 18
    background: Rectangle {
        color: theme.glass
        radius: theme.radii.xxl
        border.width: 1
        border.color: theme.glassBorder
    }
}
