import QtQuick
import QtQuick.Layouts

// Hint: a muted explanatory line.
UiLabel {
    color: theme.inkMuted
    font.pointSize: window.px(theme.size.sm)
    Layout.fillWidth: true
}
