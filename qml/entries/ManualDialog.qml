import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

UiDialog {
    objectName: "manualDialog"
    standardButtons: Dialog.Cancel

    // Empties the typed texts (on sign-out); the project and billable choice stay.
    function clearTexts() {
        manualDescription.text = ""
        manualFrom.text = ""
        manualTo.text = ""
    }

    ColumnLayout {
        UiField { id: manualDescription; objectName: "manualDescription" }
        UiField { id: manualFrom; objectName: "manualFrom" }
        UiField { id: manualTo; objectName: "manualTo" }
    }
}
