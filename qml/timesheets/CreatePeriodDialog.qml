import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The "New period" dialog: a date range for a new draft period of one's own. The dates are sent as
// typed (the controller checks them) and stay in the fields for the next time the dialog opens.
TimesheetDialog {
    id: dialog
    objectName: "createPeriodDialog"
    readonly property alias periodFrom: periodFrom
    readonly property alias periodTo: periodTo

    title: window.label("תקופה חדשה", "New period")
    decide: function () { controller.createPeriod(periodFrom.text, periodTo.text) }

    onOpened: periodFrom.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 8

        UiLabel {
            Layout.fillWidth: true
            text: window.label("התקופה נוצרת כטיוטה. ההגשה תתבצע רק אחרי תצוגה מקדימה ואישור.",
                               "The period is created as a draft. It is submitted only after a preview and your confirmation.")
        }
        UiField {
            id: periodFrom
            objectName: "periodFrom"
            Layout.fillWidth: true
            // Dates read left to right in Hebrew too.
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            horizontalAlignment: TextInput.AlignLeft
            placeholderText: "YYYY-MM-DD"
            labelText: window.label("מתאריך", "From date")
            accessibleName: labelText
            inputMethodHints: Qt.ImhDate | Qt.ImhNoPredictiveText
        }
        UiField {
            id: periodTo
            objectName: "periodTo"
            Layout.fillWidth: true
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            horizontalAlignment: TextInput.AlignLeft
            placeholderText: "YYYY-MM-DD"
            labelText: window.label("עד תאריך", "To date")
            accessibleName: labelText
            inputMethodHints: Qt.ImhDate | Qt.ImhNoPredictiveText
        }
    }
}
