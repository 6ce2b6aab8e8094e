import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// Creates a project from the timer hero; once the workspace reload lists it, the hero selects it.
UiDialog {
    id: dialog
    objectName: "quickProjectDialog"
    title: window.label("פרויקט חדש", "New project")
    width: Math.min(480, window.width - 48)
    standardButtons: Dialog.Cancel
    // Return in the name field creates the project, as the button does.
    defaultButton: quickProjectCreate

    function openEmpty() {
        quickProjectName.text = ""
        quickProjectBillable.checked = false
        open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        UiLabel {
            Layout.fillWidth: true
            text: window.label("הפרויקט יתווסף לבורר הטיימר הנוכחי.", "The project will be added to this timer's picker.")
        }
        UiField {
            id: quickProjectName
            objectName: "quickProjectName"
            Layout.fillWidth: true
            maximumLength: 200
            placeholderText: window.label("שם הפרויקט", "Project name")
        }
        UiCheck {
            id: quickProjectBillable
            objectName: "quickProjectBillable"
            text: window.label("לחיוב כברירת מחדל", "Billable by default")
        }
        UiButton {
            id: quickProjectCreate
            objectName: "quickProjectCreate"
            Layout.fillWidth: true
            highlighted: true
            text: window.label("צור ובחר", "Create and select")
            enabled: quickProjectName.text.trim() !== "" && !window.userBusy
            onClicked: {
                const name = quickProjectName.text.trim()
                const billableDefault = quickProjectBillable.checked
                dialog.close()
                timerScreen.createQuickProject(name, billableDefault)
            }
        }
    }
}
