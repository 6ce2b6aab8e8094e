import QtQuick
import QtQuick.Layouts

// SectionTitle: the heading of a card or a section.
UiLabel {
    font.pointSize: window.px(theme.size.lg)
    font.weight: Font.DemiBold
    Layout.fillWidth: true
}
