import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// Splits one closed entry in two at a time the user types; the server does the split.
EntryActionDialog {
    id: dialog
    objectName: "splitDialog"
    title: window.label("פיצול רשומה", "Split entry")

    property string entryId: ""
    property int version: 0

    readonly property alias splitAt: splitAt

    // Fills the dialog for an entry of the list and opens it, always with an empty split time.
    function openFor(entry) {
        entryId = window.textOf(entry.id)
        version = window.entryVersion(entry)
        generation = controller.scopeGeneration
        splitAt.text = ""
        open()
    }

    onAccepted: {
        const args = [entryId, splitAt.text, generation, version]
        controller.splitEntry(...args)
    }

    contentItem: ColumnLayout {
        spacing: 8

        UiLabel {
            Layout.fillWidth: true
            text: window.label("הפיצול מתבצע בשרת ודורש חיבור ותור מסונכרן. זמן הפיצול חייב ליפול בתוך הרשומה.",
                               "Splitting runs on the server and needs a connection and a synchronized queue. The split time must fall inside the entry.")
        }
        UiLabel {
            text: window.label("זמן הפיצול", "Split time")
        }
        TimeField {
            id: splitAt
            objectName: "splitAt"
            shown: dialog.visible
            exampleMinutes: 30
            labelText: accessibleName
            accessibleName: window.label("זמן פיצול עם אזור זמן", "Split time with offset")
        }
    }
}
