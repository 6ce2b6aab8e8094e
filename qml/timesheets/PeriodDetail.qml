import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The opened period: its dates and state, the submitted total and the last reason, the actions the
// controller allows, the preparation of one's own period, the submitted snapshot and the history.
ColumnLayout {
    id: detailColumn
    property var detail: ({})
    property var period: ({})
    property var submission: null
    property var snapshotEntries: []
    property var history: []
    readonly property string status: window.textOf(period.status)
    // Times of the snapshot and the history read in the period's own zone.
    readonly property string zone: window.textOf(period.timezone)
    readonly property var actions: controller.reviewActions

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Icon {
            visible: detailColumn.status === "approved" || detailColumn.status === "submitted"
            path: window.icons.lock
            tint: theme.ink2
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }
        NumLabel {
            objectName: "reviewDetailDates"
            Layout.fillWidth: true
            font.pointSize: window.px(theme.size.xl)
            font.weight: Font.DemiBold
            text: window.dateRange(detailColumn.period.from_date, detailColumn.period.to_date)
        }
    }
    UiLabel {
        objectName: "reviewDetailState"
        Layout.fillWidth: true
        // The line starts with the owner's name, whose script would otherwise set the reading order of
        // the whole line; the mark gives it the interface's direction.
        text: (window.hebrew ? "\u200F" : "\u200E")
              + (window.textOf(detailColumn.detail.user_name) !== "" ? window.textOf(detailColumn.detail.user_name) + " · " : "")
              + window.statusText(detailColumn.status) + " · " + window.textOf(detailColumn.period.timezone)
    }
    Hint {
        objectName: "reviewDetailVersion"
        text: window.label("גרסה ", "Version ") + window.textOf(detailColumn.period.version) + " · "
              + window.label("הגשה ", "Submission ") + window.textOf(detailColumn.period.submission_revision)
    }
    UiLabel {
        objectName: "reviewDetailTotal"
        Layout.fillWidth: true
        visible: detailColumn.submission !== null
        font.weight: Font.DemiBold
        text: detailColumn.submission === null ? ""
              : window.label("סה״כ שהוגש: ", "Submitted total: ") + window.duration(detailColumn.submission.total_seconds)
                + " · " + window.entryCount(detailColumn.submission.entry_count)
    }
    UiLabel {
        objectName: "reviewDetailReason"
        Layout.fillWidth: true
        visible: window.textOf(detailColumn.period.last_reason) !== ""
        text: window.label("סיבה אחרונה: ", "Last reason: ") + window.textOf(detailColumn.period.last_reason)
    }

    GridLayout {
        id: actionsGrid
        // Equal columns: every button asks for this width and fills what is left. Read from the column,
        // which the grid fills: the grid's own width is what its layout is still settling.
        readonly property real cellWidth: (detailColumn.width - columnSpacing * (columns - 1)) / columns
        Layout.fillWidth: true
        Layout.topMargin: 6
        columns: window.compact ? 1 : 3
        rowSpacing: 10
        columnSpacing: 10
        // Nothing to show (the owner preparing a period): no room taken either.
        visible: detailColumn.actions.length > 0 || !controller.canPreparePeriod

        UiButton {
            objectName: "reviewApprove"
            Layout.fillWidth: true
            Layout.preferredWidth: actionsGrid.cellWidth
            // A button is never narrower than its text: squeezed (as while the layouts first settle),
            // its wrapping label never settles.
            Layout.minimumWidth: implicitWidth
            visible: detailColumn.actions.indexOf("approve") >= 0
            enabled: !window.userBusy
            highlighted: true
            iconPath: window.icons.check
            text: window.label("אשר שעות", "Approve")
            onClicked: approveDialog.get().open()
        }
        UiButton {
            objectName: "reviewReject"
            Layout.fillWidth: true
            Layout.preferredWidth: actionsGrid.cellWidth
            Layout.minimumWidth: implicitWidth
            visible: detailColumn.actions.indexOf("reject") >= 0
            enabled: !window.userBusy
            text: window.label("דחה לתיקון", "Reject")
            onClicked: reasonDialog.get().ask("reject")
        }
        UiButton {
            objectName: "reviewReopen"
            Layout.fillWidth: true
            Layout.preferredWidth: actionsGrid.cellWidth
            Layout.minimumWidth: implicitWidth
            visible: detailColumn.actions.indexOf("reopen") >= 0
            enabled: !window.userBusy
            text: window.label("פתח מחדש", "Reopen")
            onClicked: reasonDialog.get().ask("reopen")
        }
        Hint {
            objectName: "reviewNoActions"
            Layout.columnSpan: actionsGrid.columns
            visible: detailColumn.actions.length === 0 && !controller.canPreparePeriod
            text: window.label("אין פעולות זמינות לך בתקופה זו.", "No actions are available to you for this period.")
        }
    }

    PeriodPreparation {
        Layout.fillWidth: true
    }

    SectionTitle {
        Layout.topMargin: 8
        visible: detailColumn.submission !== null
        text: window.label("רשומות בתמונת ההגשה", "Entries in the submitted snapshot")
    }
    Repeater {
        model: detailColumn.submission !== null ? detailColumn.snapshotEntries : []
        GridLayout {
            required property var modelData
            Layout.fillWidth: true
            columns: window.compact ? 1 : 3
            columnSpacing: 10
            rowSpacing: 4
            UiLabel {
                Layout.fillWidth: true
                text: window.textOf(modelData.description) !== "" ? window.textOf(modelData.description)
                                                                  : window.label("ללא תיאור", "No description")
            }
            NumLabel {
                color: theme.inkMuted
                font.pointSize: window.px(theme.size.xs)
                font.weight: Font.Normal
                text: window.stamp(modelData.start_at, detailColumn.zone)
            }
            NumLabel {
                text: window.duration(modelData.duration_seconds)
            }
        }
    }

    SectionTitle {
        Layout.topMargin: 8
        text: window.label("היסטוריית הגשות והחלטות", "Submission and decision history")
    }
    Repeater {
        model: detailColumn.history
        ColumnLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 1
            UiLabel {
                Layout.fillWidth: true
                text: window.eventText(modelData.action) + " · " + window.textOf(modelData.actor_name) + " · "
                      + window.label("גרסה ", "v") + window.textOf(modelData.period_version)
            }
            NumLabel {
                Layout.fillWidth: true
                color: theme.inkMuted
                font.pointSize: window.px(theme.size.xs)
                font.weight: Font.Normal
                text: window.stamp(modelData.created_at, detailColumn.zone)
            }
            Hint {
                visible: window.textOf(modelData.reason) !== ""
                text: window.textOf(modelData.reason)
            }
        }
    }
}
