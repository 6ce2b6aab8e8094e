import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The "New period" dialog: a date range for a new draft period of one's own. The dates are sent as
// typed (the controller checks them) and stay in the fields for the next time the dialog opens. Dates
// the controller refuses keep the dialog open, with the refusal under the fields and the keyboard on
// the first date that is not written as one.
TimesheetDialog {
    id: dialog
    objectName: "createPeriodDialog"
    readonly property alias periodFrom: periodFrom
    readonly property alias periodTo: periodTo
    // The refusal of the dates last sent from here.
    property string refusal: ""
    // The review outcomes read out before the dates were sent.
    property int readBefore: 0

    title: window.label("תקופה חדשה", "New period")
    decide: function () {
        refusal = ""
        readBefore = formOutcomes.reviewsRead
        controller.createPeriod(periodFrom.text, periodTo.text)
    }
    keepOpen: function () {
        if (controller.reviewStatus.code !== "invalid_period")
            return false
        refusal = window.reviewText(controller.reviewStatus)
        // The same refusal as the last is no news to the window, but it is this attempt's answer.
        if (formOutcomes.reviewsRead === readBefore)
            window.announce(refusal)
        const written = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/
        if (!written.test(periodFrom.text))
            periodFrom.forceActiveFocus()
        else
            periodTo.forceActiveFocus()
        return true
    }

    onAboutToShow: refusal = ""
    onOpened: periodFrom.forceActiveFocus()
    Connections {
        target: window
        function onHebrewChanged() {
            if (dialog.refusal !== "")
                dialog.refusal = window.reviewText(controller.reviewStatus)
        }
    }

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
        UiLabel {
            objectName: "periodRefusal"
            Layout.fillWidth: true
            visible: dialog.refusal !== ""
            text: dialog.refusal
            color: theme.danger
            font.weight: Font.DemiBold
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
