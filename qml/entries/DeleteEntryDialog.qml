import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// Asks before moving one closed entry to the deleted entries, from where it can be restored.
EntryActionDialog {
    id: dialog
    objectName: "deleteEntryDialog"
    title: window.label("למחוק את הרשומה?", "Delete this entry?")

    property string entryId: ""
    property int version: 0
    // Where the entry stood in the list when OK was pressed: the keyboard, which was on that row, goes
    // to the row that takes its place once the dialog has closed.
    property int deletedAt: -1

    function openFor(entry) {
        entryId = window.textOf(entry.id)
        version = window.entryVersion(entry)
        generation = controller.scopeGeneration
        open()
    }

    onAccepted: {
        deletedAt = entryPresentation.indexOfEntry(entryId)
        const args = [entryId, generation, version]
        controller.deleteEntry(...args)
    }
    onClosed: {
        const at = deletedAt
        deletedAt = -1
        // After the dialog has given the window its keys back.
        if (at >= 0 && tabs.currentIndex === 0)
            Qt.callLater(timerScreen.focusEntryAt, at)
    }

    contentItem: UiLabel {
        text: window.label("הרשומה תועבר לרשומות שנמחקו ואפשר לשחזר אותה משם.",
                           "The entry moves to deleted entries and can be restored from there.")
    }
}
