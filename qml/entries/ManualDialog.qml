import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// A manual time entry: description and both times typed here, project and billable flag taken from
// the timer hero. What was typed stays until an entry is stored (or the account signs out): a refused
// entry keeps the dialog open with the controller's refusal beside the times and the keyboard on the
// first empty one, and what was typed is there again when the dialog is reopened.
UiDialog {
    id: dialog
    objectName: "manualDialog"
    title: window.label("רשומה ידנית", "Manual entry")
    width: Math.min(520, window.width - 48)
    standardButtons: Dialog.Ok | Dialog.Cancel
    // The refusal stands beside the times, not under the title.
    statusShown: false

    readonly property alias manualDescription: manualDescription
    readonly property alias manualFrom: manualFrom
    readonly property alias manualTo: manualTo
    // The controller's refusal of the entry last sent from here.
    property string refusal: ""

    // Empties the typed texts (on sign-out); the project and billable choice stay.
    function clearTexts() {
        manualDescription.text = ""
        manualFrom.text = ""
        manualTo.text = ""
    }

    // Not held while busy: the Controller adds a manual entry even then.
    function submit() {
        const stored = controller.addManual(manualDescription.text, window.textOf(window.projectSelect.currentValue),
                                            manualFrom.text, manualTo.text, window.billable.checked)
        if (stored) {
            refusal = ""
            clearTexts()
            close()
            return
        }
        refusal = window.messageText(controller.message, controller.messageFromServer)
        if (manualTo.text === "" && manualFrom.text !== "")
            manualTo.forceActiveFocus()
        else
            manualFrom.forceActiveFocus()
    }

    onAboutToShow: refusal = ""
    Component.onCompleted: {
        // OK stays where the standard layout puts it, without the accept role, which would close the
        // dialog before the controller had answered.
        const ok = standardButton(Dialog.Ok)
        ok.objectName = objectName + "Ok"
        ok.DialogButtonBox.buttonRole = DialogButtonBox.InvalidRole
        ok.clicked.connect(submit)
    }

    contentItem: UiScrollView {
        scrollName: dialog.title
        id: scroll
        clip: true
        implicitHeight: Math.min(column.implicitHeight, window.height - 200)
        contentWidth: availableWidth
        background: Rectangle { color: theme.surface }

        ColumnLayout {
            id: column
            width: scroll.availableWidth
            spacing: 8

            UiField {
                id: manualDescription
                objectName: "manualDescription"
                Layout.fillWidth: true
                // As long as the hero's description allows.
                maximumLength: 4096
                placeholderText: window.label("תיאור", "Description")
            }
            UiLabel {
                objectName: "manualFromLabel"
                text: window.label("התחלה", "Start")
            }
            TimeField {
                id: manualFrom
                objectName: "manualFrom"
                shown: dialog.visible
                exampleMinutes: 0
                labelText: accessibleName
                accessibleName: window.label("זמן התחלה עם אזור זמן", "Start timestamp with offset")
            }
            UiLabel {
                objectName: "manualToLabel"
                text: window.label("סיום", "End")
            }
            TimeField {
                id: manualTo
                objectName: "manualTo"
                shown: dialog.visible
                exampleMinutes: 60
                labelText: accessibleName
                accessibleName: window.label("זמן סיום עם אזור זמן", "End timestamp with offset")
            }
            UiLabel {
                objectName: "manualRefusal"
                Layout.fillWidth: true
                visible: dialog.refusal !== ""
                text: dialog.refusal
                color: theme.danger
                font.weight: Font.DemiBold
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Hint {
                text: window.label("השיוך לפרויקט והחיוב נלקחים מהטיימר הראשי.",
                                   "Uses the main timer's project and billable selection.")
            }
        }
    }
}
