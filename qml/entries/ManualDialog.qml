import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// A manual time entry: description and both times typed here, project and billable flag taken from
// the timer hero. What was typed stays until an entry is stored (or the account signs out), so a
// refused attempt can be corrected by reopening the dialog.
UiDialog {
    id: dialog
    objectName: "manualDialog"
    title: window.label("רשומה ידנית", "Manual entry")
    width: Math.min(520, window.width - 48)
    standardButtons: Dialog.Ok | Dialog.Cancel

    readonly property alias manualDescription: manualDescription
    readonly property alias manualFrom: manualFrom
    readonly property alias manualTo: manualTo

    // Empties the typed texts (on sign-out); the project and billable choice stay.
    function clearTexts() {
        manualDescription.text = ""
        manualFrom.text = ""
        manualTo.text = ""
    }

    // Not held while busy: the Controller adds a manual entry even then.
    onAccepted: {
        const stored = controller.addManual(manualDescription.text, window.textOf(window.projectSelect.currentValue),
                                            manualFrom.text, manualTo.text, window.billable.checked)
        if (stored)
            clearTexts()
    }

    contentItem: UiScrollView {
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
            Hint {
                text: window.label("השיוך לפרויקט והחיוב נלקחים מהטיימר הראשי.",
                                   "Uses the main timer's project and billable selection.")
            }
        }
    }
}
