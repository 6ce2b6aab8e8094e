import QtQuick
import QtQuick.Layouts
import Tallyway

ColumnLayout {
    objectName: "importScreen"
    spacing: 14
    PageTitle { text: window.label("ייבוא", "Import") }
    Item { Layout.fillHeight: true }
}
