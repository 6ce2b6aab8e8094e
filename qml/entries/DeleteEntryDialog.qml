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

    function openFor(entry) {
        entryId = window.textOf(entry.id)
        version = window.entryVersion(entry)
        generation = controller.scopeGeneration
        open()
    }

    onAccepted: {
        const args = [entryId, generation, version]
        controller.deleteEntry(...args)
    }

    contentItem: UiLabel {
        text: window.label("הרשומה תועבר לרשומות שנמחקו ואפשר לשחזר אותה משם.",
                           "The entry moves to deleted entries and can be restored from there.")
    }
}
