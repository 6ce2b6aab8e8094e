import QtQuick
import QtQuick.Layouts
import Tallyway

// The export row. Every export is of the server snapshot that the current report was made from, and
// runs beside any other request, so the buttons are never disabled; without a report they do nothing.
GridLayout {
    objectName: "reportExports"
    columns: window.compact ? 2 : 5
    columnSpacing: 8
    rowSpacing: 8

    Hint {
        text: window.label("החישובים והייצוא מבוססים על אותה תמונת נתונים בשרת. תעריף חסר אינו אפס.",
                           "Calculations and exports use one server snapshot. Missing rates are unknown, not zero.")
        Layout.columnSpan: window.compact ? 2 : 1
    }
    UiButton {
        objectName: "exportCsv"
        text: "CSV"
        iconPath: window.icons.download
        Layout.fillWidth: window.compact
        onClicked: controller.downloadReport("csv")
    }
    UiButton {
        objectName: "exportXlsx"
        text: "Excel"
        iconPath: window.icons.download
        Layout.fillWidth: window.compact
        onClicked: controller.downloadReport("xlsx")
    }
    UiButton {
        objectName: "exportJson"
        text: "JSON"
        iconPath: window.icons.download
        Layout.fillWidth: window.compact
        onClicked: controller.downloadReport("json")
    }
    UiButton {
        objectName: "exportHtml"
        text: window.label("שמור דוח HTML להדפסה", "Save printable HTML")
        Layout.fillWidth: window.compact
        onClicked: controller.downloadReport("html")
    }
}
