import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// Merges entries of one day into one, on the server. The candidates were copied by the opener
// (window.openMerge) and do not follow later reloads; the ticked ids keep the order of ticking, the
// chosen entry first.
EntryActionDialog {
    id: dialog
    objectName: "mergeDialog"
    title: window.label("מיזוג רשומות", "Merge entries")
    width: Math.min(560, window.width - 48)

    property var rows: []
    property var selected: []
    // The entry whose details the user chose to keep; the picker returns to it whenever its list is
    // rebuilt (each tick rebuilds it), as long as that entry is still ticked.
    property string chosenKeep: ""

    readonly property alias mergeKeep: mergeKeep
    readonly property var keepRows: {
        const kept = []
        for (let i = 0; i < rows.length; ++i) {
            const id = window.textOf(rows[i].id)
            const description = window.textOf(rows[i].description)
            if (selected.indexOf(id) >= 0)
                kept.push({ id: id, description: description !== "" ? description
                                                                    : window.label("ללא תיאור", "No description") })
        }
        return kept
    }

    function isTicked(id) {
        return selected.indexOf(id) >= 0
    }

    // Unticking removes the id; ticking appends it at the end.
    function tick(id, on) {
        const next = selected.filter(other => other !== id)
        if (on)
            next.push(id)
        selected = next
    }

    onAboutToShow: {
        chosenKeep = selected.length > 0 ? String(selected[0]) : ""
        mergeKeep.restoreChoice()
    }
    onAccepted: {
        const args = [selected, window.textOf(mergeKeep.currentValue), generation]
        controller.mergeEntries(...args)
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
            spacing: 6

            UiLabel {
                Layout.fillWidth: true
                text: window.label("בחר 2 עד 50 רשומות. המיזוג מתבצע בשרת ודורש חיבור ותור מסונכרן.",
                                   "Choose 2 to 50 entries. Merging runs on the server and needs a connection and a synchronized queue.")
            }
            Repeater {
                model: dialog.rows
                delegate: UiCheck {
                    required property var modelData
                    readonly property string entryId: window.textOf(modelData.id)
                    objectName: "mergeCandidate"
                    Layout.fillWidth: true
                    text: window.entrySummary(modelData)
                    checked: dialog.isTicked(entryId)
                    enabled: modelData.period_locked !== true && modelData.local_pending !== true
                    onToggled: {
                        dialog.tick(entryId, checked)
                        checked = Qt.binding(() => dialog.isTicked(entryId))
                    }
                }
            }
            UiLabel {
                text: window.label("הפרטים יילקחו מ:", "Keep details from:")
            }
            UiCombo {
                id: mergeKeep
                objectName: "mergeKeep"
                Layout.fillWidth: true
                model: dialog.keepRows
                textRole: "description"
                valueRole: "id"
                Accessible.name: window.label("הרשומה שפרטיה נשמרים", "Entry whose details are kept")
                onActivated: (index) => dialog.chosenKeep = window.textOf(valueAt(index))

                function restoreChoice() {
                    const index = indexOfValue(dialog.chosenKeep)
                    currentIndex = index >= 0 ? index : count > 0 ? 0 : -1
                }
                onModelChanged: restoreChoice()
                onCountChanged: restoreChoice()
            }
        }
    }
}
