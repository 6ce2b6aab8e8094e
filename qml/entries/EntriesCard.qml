import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The closed entries of the selected workspace, under the timer hero: a title with the count and
// the "Deleted entries" button, then the list of days and entries, newest first. The rows come from
// the window's presentation, derived once per change of the list; the list creates delegates only
// for what is in view and reuses them, so that a workspace of tens of thousands of entries scrolls
// like a small one.
Card {
    id: card
    objectName: "entriesCard"
    padding: 14

    // The hero above the card, whose height the list leaves to it.
    readonly property Item hero: {
        const siblings = parent ? parent.children : []
        for (let i = 0; i < siblings.length; ++i) {
            if (siblings[i].objectName === "timerHero")
                return siblings[i]
        }
        return null
    }
    // The list fills what the timer screen shows below the hero, and never less than 220.
    readonly property real listRoom: timerScroll.availableHeight - (hero ? hero.implicitHeight : 0)
        - entriesTitle.implicitHeight - 64

    // A new list resets the model, which puts a view back at its top: the entry at the top of the
    // view is brought back, so a reload every 15 seconds does not throw the reader back.
    property string keptId: ""
    property real keptOffset: 0

    Connections {
        target: entryPresentation
        function onModelAboutToBeReset() {
            card.keptId = ""
            if (entryList.count === 0 || entryList.contentY <= entryList.originY)
                return
            const top = entryList.indexAt(entryList.width / 2, entryList.contentY)
            const shown = top >= 0 ? entryList.itemAtIndex(top) : null
            if (!shown)
                return
            card.keptId = window.textOf(shown.entry.id)
            card.keptOffset = entryList.contentY - shown.y
        }
        // The view takes in the reset after this handler has run; put the reader back after it.
        function onModelReset() {
            if (card.keptId !== "")
                Qt.callLater(card.restorePosition)
        }
    }

    // The keyboard coming into the list from outside starts at the first row in view (Tab) or the
    // last one (Backtab), whichever row the list happened to make first.
    property bool focusInList: false
    Connections {
        target: window
        function onActiveFocusItemChanged() {
            const focused = window.activeFocusItem
            let inside = false
            let focusedRow = null
            for (let at = focused; at; at = at.parent) {
                if (at.objectName === "entryRowDelegate")
                    focusedRow = at
                if (at === entryList) {
                    inside = true
                    break
                }
            }
            const entering = inside && !card.focusInList
            card.focusInList = inside
            if (!entering || !focusedRow || focused.focusReason === undefined)
                return
            const forward = focused.focusReason === Qt.TabFocusReason
            if (!forward && focused.focusReason !== Qt.BacktabFocusReason)
                return
            const edge = entryList.indexAt(entryList.width / 2,
                                           forward ? entryList.contentY + 1 : entryList.contentY + entryList.height - 1)
            if (edge < 0 || edge === focusedRow.index)
                return
            // Once Qt has finished this move: a move made while it is under way is undone by it
            // (the row Qt chose takes the keys back), which skipped a row just added at the top,
            // made after the rows below it.
            Qt.callLater(card.enterRow, edge, forward)
        }
    }

    function enterRow(index, forward) {
        const row = entryList.itemAtIndex(index)
        if (row)
            row.takeFocus(forward)
    }

    // The keyboard to the row at `index`, or to the last row when the list has become shorter than
    // that (the row after a deleted one has taken its place), or to the list itself when it is empty:
    // a deleted or restored row takes the keyboard with it, and it must land somewhere a keyboard
    // user can go on from.
    function focusRowAt(index) {
        // A dialog opened meanwhile keeps the keyboard.
        if (window.dialogOpen())
            return
        // The list reuses the rows it no longer shows, the keyboard's one among them, which keeps
        // the keys for the list: they are taken back first, so that the keyboard comes to its new
        // place anew, also where that is the same button now showing another entry.
        const held = window.activeFocusItem
        if (held && held !== entryList && keyboardPlace.within(held, entryList))
            held.focus = false
        const count = entryList.count
        if (count === 0 || index < 0) {
            keyboardPlace.focusOn(entryList)
            return
        }
        const at = Math.min(index, count - 1)
        entryList.positionViewAtIndex(at, ListView.Contain)
        const row = entryList.itemAtIndex(at)
        // Placed, not Tabbed in: the row stays the one chosen, not the first one in view.
        focusInList = true
        if (row)
            row.takeFocus(true)
        else
            keyboardPlace.focusOn(entryList)
    }

    function restorePosition() {
        const index = entryPresentation.indexOfEntry(keptId)
        keptId = ""
        if (index < 0)
            return
        entryList.positionViewAtIndex(index, ListView.Beginning)
        const shown = entryList.itemAtIndex(index)
        if (shown)
            entryList.contentY = shown.y + keptOffset
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        RowLayout {
            id: entriesTitle
            objectName: "entriesTitle"
            Layout.fillWidth: true
            spacing: 10

            UiLabel {
                text: window.label("רשומות סגורות", "Closed entries")
                font.pointSize: window.px(theme.size.lg)
                font.weight: Font.DemiBold
                wrapMode: Text.NoWrap
            }
            NumLabel {
                objectName: "entriesCount"
                text: String(entryPresentation.count)
                color: theme.inkMuted
                font.pointSize: window.px(theme.size.sm)
                font.weight: Font.Normal
            }
            Item { Layout.fillWidth: true }
            UiButton {
                objectName: "deletedEntries"
                text: window.label("רשומות שנמחקו", "Deleted entries")
                enabled: !window.userBusy && controller.workspace !== ""
                onClicked: deletedDialog.get().open()
            }
        }

        ListView {
            id: entryList
            objectName: "entryList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(220, card.listRoom)
            clip: true
            reuseItems: true
            cacheBuffer: theme.controls.rowMinHeight * 2
            spacing: 0
            model: entryPresentation
            delegate: EntryRow {
                onMenuRequested: (entry, button) => entryMenu.get().openFor(entry, button)
            }
            flickableDirection: Flickable.VerticalFlick
            // Named, and telling what it holds when it holds nothing, for the keyboard that lands on
            // the list itself once its last row is gone.
            Accessible.role: Accessible.List
            Accessible.name: window.label("רשומות סגורות", "Closed entries")
            Accessible.description: count === 0 ? emptyText.text : ""
            ScrollBar.vertical: UiScrollBar {
                objectName: "entryScrollBar"
                Accessible.name: window.label("רשומות סגורות", "Closed entries")
            }

            // The rows' menu, made the first time a row asks for it.
            Deferred { id: entryMenu; source: "EntryMenu.qml" }

            UiLabel {
                id: emptyText
                objectName: "entriesEmpty"
                visible: entryPresentation.count === 0
                anchors.centerIn: parent
                width: Math.min(entryList.width - 40, 420)
                horizontalAlignment: Text.AlignHCenter
                color: theme.inkMuted
                text: window.label("אין עדיין רשומות סגורות. התחלה ועצירה של טיימר יציגו אותן כאן.",
                                   "No closed entries yet. Start and stop a timer to see them here.")
            }
        }
    }
}
