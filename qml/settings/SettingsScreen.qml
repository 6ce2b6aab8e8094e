import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

ColumnLayout {
    objectName: "settingsScreen"
    // The dark-appearance switch; the window, the rail and the palette all use this one.
    property alias darkTheme: darkTheme

    spacing: 14
    PageTitle { text: window.label("הגדרות", "Settings") }
    Switch {
        id: darkTheme
        objectName: "darkAppearance"
        text: window.label("ערכת צבעים כהה", "Dark appearance")
    }
    AccountCards {
        Layout.fillWidth: true
    }
    Item { Layout.fillHeight: true }
}
