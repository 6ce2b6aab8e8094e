import QtQuick
import QtQuick.Layouts
import Tallyway

ColumnLayout {
    objectName: "reportsScreen"
    spacing: 14
    PageTitle { text: window.label("דוחות", "Reports") }
    Item { Layout.fillHeight: true }
}
