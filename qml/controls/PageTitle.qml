import QtQuick
import QtQuick.Layouts

// PageTitle: the heading of a screen.
UiLabel {
    font.pointSize: window.px(theme.size.xxl + 2)
    font.weight: Font.DemiBold
    Layout.fillWidth: true
}
