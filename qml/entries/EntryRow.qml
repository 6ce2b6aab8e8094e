import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Layouts
import Tallyway

// One row of the closed-entries list: the day header when the row opens a day, then the entry with
// its avatar, description, project and start, sync and lock markers, duration, Edit and "⋯". The
// rows of one day read as one card: each row's background reaches past its top and bottom unless
// the row opens or closes the day, and the row clips it.
//
// Everything shown comes from the row of the window's presentation; nothing is derived here. The
// height is bound at once rather than left to a positioner: a list that meets a delegate of no
// height yet keeps creating delegates to fill its view.
Item {
    id: row
    objectName: "entryRowDelegate"

    // The row of the window's presentation.
    required property int index
    required property var entry
    required property string day
    required property bool showHeader
    required property real dayTotal
    required property bool lastOfDay

    readonly property bool first: showHeader
    readonly property bool last: lastOfDay
    readonly property color tone: window.projectColor(entry.project_id)
    readonly property bool locked: entry.period_locked === true
    readonly property bool pending: entry.local_pending === true
    readonly property bool conflict: entry.local_conflict === true

    // The "⋯" button was pressed: the card opens the one entry menu beside it.
    signal menuRequested(var entry, Item button)

    // Tab walks the list in its order, row after row, into rows not made yet too: the list makes rows
    // only around what it shows, and in the order they came into view, which is not the list's.
    function tabOut(forward, event) {
        const list = ListView.view
        const next = index + (forward ? 1 : -1)
        if (list && next >= 0 && next < list.count) {
            list.positionViewAtIndex(next, ListView.Contain)
            const nextRow = list.itemAtIndex(next)
            if (nextRow) {
                nextRow.takeFocus(forward)
                event.accepted = true
                return
            }
        }
        // Past either end the keyboard leaves the list for what follows or precedes it.
        let beyond = forward ? moreButton : (editButton.enabled ? editButton : moreButton)
        for (let step = 0; beyond && step < 500; ++step) {
            beyond = beyond.nextItemInFocusChain(forward)
            if (beyond && !row.within(beyond, list))
                break
        }
        if (beyond && list && !row.within(beyond, list)) {
            beyond.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            event.accepted = true
            return
        }
        event.accepted = false
    }

    // The row's first control (Tab) or its last one (Backtab) takes the keyboard.
    function takeFocus(first) {
        if (first && editButton.enabled)
            editButton.forceActiveFocus(Qt.TabFocusReason)
        else
            moreButton.forceActiveFocus(first ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    function within(item, ancestor) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true
        }
        return false
    }

    // The list's width less the room its scroll bar takes.
    width: ListView.view ? ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin : 0
    height: dayHeader.height + entryBox.height

    Item {
        id: dayHeader
        width: parent.width
        visible: row.first
        height: row.first ? headerRow.implicitHeight + (row.index === 0 ? 8 : 22) : 0

        RowLayout {
            id: headerRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            anchors.bottomMargin: 8
            spacing: 12

            NumLabel {
                objectName: "entryDay"
                text: row.day
                font.pointSize: window.px(theme.size.base)
                font.weight: Font.DemiBold
            }
            // Eight hours fill the bar; it fills from the left in both languages.
            Item {
                objectName: "entryDayBar"
                Layout.fillWidth: true
                implicitHeight: 4
                LayoutMirroring.enabled: false

                Rectangle {
                    anchors.fill: parent
                    radius: 2
                    color: theme.track
                }
                Rectangle {
                    objectName: "entryDayFill"
                    x: 0
                    height: parent.height
                    width: parent.width * Math.min(1, row.dayTotal / 28800)
                    radius: 2
                    color: theme.blue
                }
            }
            NumLabel {
                objectName: "entryDayTotal"
                text: window.duration(row.dayTotal)
            }
        }
    }

    Item {
        id: entryBox
        y: dayHeader.height
        width: parent.width
        height: Math.max(theme.controls.rowMinHeight, grid.implicitHeight + 14)
        clip: true

        Rectangle {
            y: row.first ? 0 : -24
            width: parent.width
            height: parent.height + (row.first ? 0 : 24) + (row.last ? 0 : 24)
            color: theme.card
            border.width: 1
            border.color: theme.cardBorder
            radius: theme.radii.xl - 2
        }
        Rectangle {
            visible: !row.first
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            height: 1
            color: theme.hairline
        }

        GridLayout {
            id: grid
            anchors.fill: parent
            anchors.topMargin: 7
            anchors.bottomMargin: 7
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            columns: window.compact ? 4 : 6
            columnSpacing: 12
            rowSpacing: 4

            Rectangle {
                objectName: "entryAvatar"
                Layout.row: 0
                Layout.column: 0
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 34
                implicitHeight: 34
                radius: 17
                color: Qt.rgba(row.tone.r, row.tone.g, row.tone.b, 0.18)
                border.width: 1
                border.color: row.tone

                T.Label {
                    objectName: "entryInitial"
                    anchors.centerIn: parent
                    text: window.initial(window.projectName(row.entry.project_id) || row.entry.description)
                    textFormat: Text.PlainText
                    color: window.ink
                    font.pointSize: window.px(theme.size.base - 1)
                    font.weight: Font.DemiBold
                    wrapMode: Text.NoWrap
                }
            }

            ColumnLayout {
                Layout.row: 0
                Layout.column: 1
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                UiLabel {
                    objectName: "entryDescription"
                    Layout.fillWidth: true
                    text: window.textOf(row.entry.description) !== "" ? String(row.entry.description)
                                                                        : window.label("ללא תיאור", "No description")
                    font.weight: Font.Medium
                    maximumLineCount: 2
                    elide: Text.ElideRight

                    FullTextTip {}
                }
                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true

                    UiLabel {
                        objectName: "entryProject"
                        readonly property string name: window.projectName(row.entry.project_id)
                        visible: name !== ""
                        text: name
                        color: theme.inkMuted
                        font.pointSize: window.px(theme.size.xs)
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                        Layout.maximumWidth: 220

                        FullTextTip {}
                    }
                    NumLabel {
                        objectName: "entryStamp"
                        text: window.stamp(row.entry.start_at)
                        color: theme.inkMuted
                        font.pointSize: window.px(theme.size.xs)
                        font.weight: Font.Normal
                    }
                    Item { Layout.fillWidth: true }
                }
            }

            // A conflict replaces the pending marker; the lock stands beside either.
            ColumnLayout {
                objectName: "entryMarkers"
                Layout.row: 0
                Layout.column: 2
                Layout.columnSpan: window.compact ? 2 : 1
                // A layout inside a layout fills by default; the markers keep one width down the list.
                Layout.fillWidth: false
                Layout.preferredWidth: window.compact ? -1 : 150
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                UiLabel {
                    objectName: "entryPending"
                    visible: row.pending && !row.conflict
                    text: window.label("ממתין לסנכרון", "Pending sync")
                    color: theme.blueInk
                    font.pointSize: window.px(theme.size.xs)
                    Layout.fillWidth: true
                }
                UiLabel {
                    objectName: "entryConflict"
                    visible: row.conflict
                    text: window.label("התנגשות סנכרון · ראה הגדרות", "Sync conflict · see Settings")
                    color: theme.redInk
                    font.pointSize: window.px(theme.size.xs)
                    Layout.fillWidth: true
                }
                UiLabel {
                    objectName: "entryLocked"
                    visible: row.locked
                    text: window.label("נעול לאישור", "Submitted / locked")
                    color: theme.ink2
                    font.pointSize: window.px(theme.size.xs)
                    Layout.fillWidth: true
                }
            }

            NumLabel {
                objectName: "entryDuration"
                Layout.row: window.compact ? 1 : 0
                Layout.column: window.compact ? 1 : 3
                Layout.alignment: Qt.AlignVCenter
                text: window.textOf(row.entry.duration_text)
                font.pointSize: window.px(theme.size.md + 1)
            }

            UiButton {
                id: editButton
                objectName: "editEntry"
                Layout.row: window.compact ? 1 : 0
                Layout.column: window.compact ? 2 : 4
                Layout.alignment: Qt.AlignVCenter
                text: window.label("ערוך", "Edit")
                // Which entry: the keyboard lands on these buttons alone (after Tab, a deletion, a
                // restore), and "Edit" says nothing of the row.
                Accessible.description: window.entrySummary(row.entry)
                iconPath: window.icons.edit
                enabled: !row.locked && !row.pending && !window.userBusy
                onClicked: window.openEdit(row.entry)
                Keys.onBacktabPressed: (event) => row.tabOut(false, event)
            }

            UiButton {
                id: moreButton
                objectName: "entryMore"
                Layout.row: window.compact ? 1 : 0
                Layout.column: window.compact ? 3 : 5
                Layout.alignment: Qt.AlignVCenter
                text: "⋯"
                Accessible.name: window.label("פעולות נוספות לרשומה", "More entry actions")
                Accessible.description: window.entrySummary(row.entry)
                onClicked: row.menuRequested(row.entry, moreButton)
                Keys.onTabPressed: (event) => row.tabOut(true, event)
                Keys.onBacktabPressed: (event) => {
                    if (editButton.enabled)
                        event.accepted = false
                    else
                        row.tabOut(false, event)
                }
            }
        }
    }
}
