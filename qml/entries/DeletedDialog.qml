import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The deleted entries of the workspace, each with Restore. The list follows the Controller while the
// dialog is open; it is read only while the dialog is shown. Restoring an entry closes the dialog and
// puts the keyboard on the entry's row in the closed entries, on the timer screen.
UiDialog {
    id: dialog
    objectName: "deletedDialog"
    title: window.label("רשומות שנמחקו", "Deleted entries")
    width: Math.min(560, window.width - 48)
    standardButtons: Dialog.Close

    readonly property var deletedRows: visible ? controller.deletedEntries : []
    // The entry just restored: the dialog closes, and the keyboard goes to its row in the list.
    property string restoredId: ""

    function restore(entry) {
        const id = window.textOf(entry.id)
        const args = [id, controller.scopeGeneration, window.entryVersion(entry)]
        controller.restoreEntry(...args)
        // A refused restore (a merged entry, a stale version) leaves the entry here, with the
        // keyboard on its button and the refusal under the title.
        const deleted = controller.deletedEntries
        for (let i = 0; i < deleted.length; ++i) {
            if (window.textOf(deleted[i].id) === id)
                return
        }
        restoredId = id
        close()
    }
    onClosed: {
        const id = restoredId
        restoredId = ""
        if (id === "")
            return
        tabs.currentIndex = 0
        // After the dialog has given the window its keys back.
        Qt.callLater(timerScreen.focusEntry, id)
    }

    // Each reload hands over a new list, which would put the view back at its top.
    onDeletedRowsChanged: {
        const y = deletedList.contentY
        deletedList.model = deletedRows
        deletedList.contentY = Math.max(deletedList.originY,
                                        Math.min(y, deletedList.originY + deletedList.contentHeight - deletedList.height))
    }

    // A clipped, scrolling column on the surface colour: the empty-list text or the rows, created as
    // they come into view, since a long-lived workspace may hold many deleted entries.
    contentItem: Rectangle {
        color: theme.surface
        implicitHeight: Math.min(deletedList.contentHeight, window.height - 200)

        ListView {
            id: deletedList
            objectName: "deletedList"
            anchors.fill: parent
            clip: true
            spacing: 6
            reuseItems: true
            flickableDirection: Flickable.VerticalFlick
            ScrollBar.vertical: UiScrollBar { Accessible.name: window.label("רשומות שנמחקו", "Deleted entries") }
            // The list's width less the room its scroll bar takes.
            readonly property real rowWidth: width - leftMargin - rightMargin
            header: Item {
                width: deletedList.rowWidth
                height: emptyText.visible ? emptyText.implicitHeight : 0

                UiLabel {
                    id: emptyText
                    objectName: "deletedEmpty"
                    width: parent.width
                    visible: dialog.deletedRows.length === 0
                    text: window.label("אין רשומות שנמחקו.", "No deleted entries.")
                }
            }
            delegate: RowLayout {
                required property var modelData
                objectName: "deletedRow"
                width: deletedList.rowWidth
                spacing: 10

                UiLabel {
                    objectName: "deletedText"
                    Layout.fillWidth: true
                    text: window.entrySummary(modelData)
                }
                UiButton {
                    objectName: "restoreEntry"
                    text: window.label("שחזר", "Restore")
                    // Which entry: the keyboard lands on the button alone, and "Restore" says nothing
                    // of the row.
                    Accessible.name: window.label("שחזר: ", "Restore: ") + window.entrySummary(modelData)
                    enabled: !window.userBusy && modelData.local_pending !== true
                    onClicked: dialog.restore(modelData)
                }
            }
        }
    }
}
