import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The deleted entries of the workspace, each with Restore. The list follows the Controller while the
// dialog is open (a restored entry leaves it at once); it is read only while the dialog is shown.
UiDialog {
    id: dialog
    objectName: "deletedDialog"
    title: window.label("רשומות שנמחקו", "Deleted entries")
    width: Math.min(560, window.width - 48)
    standardButtons: Dialog.Close

    readonly property var deletedRows: visible ? controller.deletedEntries : []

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
                    enabled: !window.userBusy && modelData.local_pending !== true
                    onClicked: {
                        const args = [window.textOf(modelData.id), controller.scopeGeneration,
                                      window.entryVersion(modelData)]
                        controller.restoreEntry(...args)
                    }
                }
            }
        }
    }
}
