import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Layouts
import Tallyway

// The reports screen: the filter card, the totals, the exports and the rows of the current report, with
// "Load more rows from the same snapshot" under them. Everything comes from the controller's current
// report; the screen shows no message of its own (every outcome is on the status line).
//
// A report can hold tens of thousands of rows, so the page itself is the list: the filter card, the
// totals and the exports are its header, "Load more" its footer, and a row item exists only while its
// row is on screen (or about to be). Reading the controller's rows converts every one of them, so they
// are read again only when a report reply can have changed them, never on the many other changes the
// controller announces (every sync, every status message).
Item {
    id: reportsScroll
    objectName: "reportsScreen"
    // The stack sizes its screens; a size that followed the content would keep the layouts from settling.
    implicitWidth: 0
    implicitHeight: 0
    clip: true

    // The current report's rows as last read, and the largest raw time among them (every bar is drawn
    // against it).
    property var rows: []
    property real maxRaw: 0
    // A report request of this screen is waiting for its reply.
    property bool awaitingReport: false
    // The totals and the has-more flag as they stood when the rows were last read: a change of either
    // means another report (or none, after a sign-in or sign-out).
    property string rowsCue: ""

    readonly property string grouping: reportList.headerItem ? reportList.headerItem.grouping : "project"

    // The columns of the results, shared by the titles and every row: inside the card's padding (14)
    // and the rows' margins (6), the name and the bar share what the two duration columns (96 each)
    // leave; compact, the bar goes and the name takes its place.
    readonly property real rowsWidth: Math.max(0, reportList.pageWidth - 2 * (14 + 6))
    readonly property real nameWidth: window.compact ? Math.max(0, rowsWidth - 2 * (96 + 14))
                                                     : Math.max(0, rowsWidth - 2 * (96 + 14) - 14 - trackWidth)
    readonly property real trackWidth: window.compact ? 0 : Math.max(120, (rowsWidth - 2 * (96 + 14) - 14) / 2)

    function reportCue() {
        return JSON.stringify(controller.reportTotals) + "|" + controller.reportHasMore
    }

    function noteChange() {
        if (reportCue() !== rowsCue || (awaitingReport && !controller.busy))
            readRows()
    }

    // Takes the controller's rows. The list keeps one slot per row and only grows or shrinks by the
    // difference, so a loaded page is appended below the rows already shown without rebuilding them.
    function readRows() {
        if (!controller.busy)
            awaitingReport = false
        rowsCue = reportCue()
        const fresh = controller.reportRows
        let largest = 0
        for (let i = 0; i < fresh.length; ++i) {
            const totals = fresh[i] ? fresh[i].totals : undefined
            const seconds = totals ? Number(totals.raw_duration_seconds) : 0
            if (isFinite(seconds) && seconds > largest)
                largest = seconds
        }
        rows = fresh
        maxRaw = largest
        const held = rowSlots.count
        if (fresh.length < held) {
            rowSlots.remove(fresh.length, held - fresh.length)
        } else if (fresh.length > held) {
            const added = []
            for (let i = held; i < fresh.length; ++i)
                added.push({ slot: i })
            rowSlots.append(added)
        }
    }

    function loadMore() {
        awaitingReport = true
        controller.loadMoreReport()
    }

    Connections {
        target: controller
        function onChanged() { reportsScroll.noteChange() }
    }
    Component.onCompleted: readRows()

    ListView {
        id: reportList
        objectName: "reportList"
        readonly property real maxRaw: reportsScroll.maxRaw

        anchors.fill: parent
        ScrollBar.vertical: UiScrollBar { Accessible.name: window.label("דוחות", "Reports") }
        // The list's width less the room its scroll bar takes: the page and its rows.
        readonly property real pageWidth: width - leftMargin - rightMargin

        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        reuseItems: true
        // The rows are read, never chosen: no current row, which would take the keyboard focus away from
        // the filter being edited whenever a report arrives.
        currentIndex: -1
        keyNavigationEnabled: false
        model: ListModel { id: rowSlots }

        header: ColumnLayout {
            width: reportList.pageWidth
            spacing: 14
            readonly property string grouping: filters.grouping
            // Where the results card begins inside the header.
            readonly property real cardTop: resultsTop.y

            PageTitle { text: window.label("דוחות", "Reports") }
            ReportFilters {
                id: filters
                Layout.fillWidth: true
                onRequested: reportsScroll.awaitingReport = true
            }
            ReportTotals { Layout.fillWidth: true }
            ReportExports { Layout.fillWidth: true }

            // The top of the results card: the column titles over a hairline.
            Item {
                id: resultsTop
                Layout.fillWidth: true
                implicitHeight: Math.ceil(14 + titles.height + 8 + 1)

                Row {
                    id: titles
                    x: 14 + 6
                    y: 14
                    spacing: 14

                    T.Label {
                        width: reportsScroll.nameWidth
                        text: window.label("תוצאות", "Results")
                        textFormat: Text.PlainText
                        color: theme.inkMuted
                        font.pointSize: window.px(theme.size.xs)
                        elide: Text.ElideRight
                    }
                    Item {
                        visible: !window.compact
                        width: reportsScroll.trackWidth
                        height: 1
                    }
                    T.Label {
                        width: 96
                        text: window.label("משך מקורי", "Raw")
                        textFormat: Text.PlainText
                        color: theme.inkMuted
                        font.pointSize: window.px(theme.size.xs)
                        horizontalAlignment: Text.AlignRight
                    }
                    T.Label {
                        width: 96
                        text: window.label("מעוגל", "Rounded")
                        textFormat: Text.PlainText
                        color: theme.inkMuted
                        font.pointSize: window.px(theme.size.xs)
                        horizontalAlignment: Text.AlignRight
                    }
                }
                Rectangle {
                    x: 14
                    y: titles.y + titles.height + 8
                    width: parent.width - 28
                    height: 1
                    color: theme.hairline
                }
            }
        }

        delegate: ReportRow {
            required property int index
            width: reportList.pageWidth
            modelData: reportsScroll.rows[index]
            maxRaw: reportList.maxRaw
            grouping: reportsScroll.grouping
            nameWidth: reportsScroll.nameWidth
            trackWidth: reportsScroll.trackWidth
        }

        footer: ColumnLayout {
            width: reportList.pageWidth
            spacing: 14
            // Where the results card ends inside the footer.
            readonly property real cardBottom: resultsEnd.y + resultsEnd.height

            Item {
                id: resultsEnd
                Layout.fillWidth: true
                implicitHeight: (reportList.count === 0 ? 120 : 0) + 14

                UiLabel {
                    objectName: "reportEmpty"
                    visible: reportList.count === 0
                    anchors.centerIn: parent
                    width: parent.width - 28 - 24
                    horizontalAlignment: Text.AlignHCenter
                    color: theme.inkMuted
                    text: window.label("בחר מסננים והפק דוח כדי להציג תוצאות.",
                                       "Choose filters and generate a report to see results.")
                }
            }
            UiButton {
                objectName: "loadMoreReport"
                Layout.fillWidth: true
                text: window.label("טען שורות נוספות מאותה תמונה", "Load more rows from the same snapshot")
                visible: controller.reportHasMore
                enabled: !window.userBusy
                onClicked: reportsScroll.loadMore()
            }
        }

        // The results card behind its rows, from the header's part of it to the footer's; it scrolls with
        // them.
        Rectangle {
            parent: reportList.contentItem
            z: -1
            width: reportList.pageWidth
            y: reportList.headerItem ? reportList.headerItem.y + reportList.headerItem.cardTop : 0
            height: reportList.footerItem ? Math.max(0, reportList.footerItem.y + reportList.footerItem.cardBottom - y) : 0
            color: theme.glass
            radius: theme.radii.xxl
            border.width: 1
            border.color: theme.glassBorder
        }
    }
}
