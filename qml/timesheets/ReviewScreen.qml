import QtQuick
import QtQuick.Layouts
import Tallyway

ColumnLayout {
    objectName: "reviewScreen"
    spacing: 14
    PageTitle { text: window.label("בדיקת שעות", "Timesheets") }
    Item { Layout.fillHeight: true }
}
