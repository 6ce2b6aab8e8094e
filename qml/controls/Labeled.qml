import QtQuick
import QtQuick.Layouts

// Labeled: a caption above the control placed inside it.
ColumnLayout {
    property string caption: ""
    spacing: 6
    Layout.fillWidth: true
    UiLabel {
        text: parent.caption
        color: theme.inkMuted
        font.pointSize: window.px(theme.size.xs)
        Layout.fillWidth: true
    }
}
