import QtQuick
import Tallyway

// One row of the report: a dot and the row's name, a bar of its raw time against the largest raw time
// of the report, and its raw and rounded durations. The colour follows the grouping the combo shows now,
// not the one the report was made with: by project it is the project's own colour.
//
// Rows are made and remade as the list scrolls, so they are laid out by plain positions (the column
// widths come from the list, the same for every row and for the titles above them) rather than by
// layouts of their own.
Item {
    id: reportDelegate
    objectName: "reportRow"

    // The row as the server gave it, and what the list hands every row.
    property var modelData: ({})
    property real maxRaw: 0
    property string grouping: ""
    // The results card's padding, inside which the row lies, and the widths of the name and bar columns.
    property real inset: 14
    property real nameWidth: 200
    property real trackWidth: 200

    readonly property var rowTotals: modelData && modelData.totals ? modelData.totals : ({})
    readonly property real raw: {
        const seconds = Number(rowTotals.raw_duration_seconds)
        return isFinite(seconds) && seconds > 0 ? seconds : 0
    }
    readonly property bool byProject: grouping === "project" && window.project(modelData ? modelData.group_key : undefined) !== null
    readonly property color tone: byProject ? window.projectColor(modelData.group_key) : theme.blue
    readonly property string name: {
        if (!modelData)
            return ""
        if (modelData.entry && typeof modelData.entry === "object")
            return window.textOf(modelData.entry.description)
        // A list of texts, whether it came as a script array or as a list of strings.
        const labels = modelData.labels
        if (!labels || typeof labels !== "object" || typeof labels.length !== "number")
            return ""
        const parts = []
        for (let i = 0; i < labels.length; ++i)
            parts.push(window.textOf(labels[i]))
        return parts.join(" / ")
    }

    // Whole pixels, so that rows stack without seams.
    implicitHeight: Math.ceil(Math.max(52, cells.height + 16))

    // Mirrored in Hebrew: the name stands at the right and the durations at the left.
    Row {
        id: cells
        x: reportDelegate.inset + 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        Row {
            anchors.verticalCenter: parent.verticalCenter
            width: reportDelegate.nameWidth
            spacing: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 9
                height: 9
                radius: 5
                color: reportDelegate.tone
            }
            UiLabel {
                objectName: "reportRowName"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 19
                text: reportDelegate.name
                maximumLineCount: 2
                elide: Text.ElideRight

                FullTextTip {}
            }
        }

        Rectangle {
            objectName: "reportRowTrack"
            anchors.verticalCenter: parent.verticalCenter
            visible: !window.compact
            width: reportDelegate.trackWidth
            height: 7
            radius: 4
            color: theme.track

            Rectangle {
                objectName: "reportRowBar"
                // The leading edge: left in English, right in Hebrew.
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: reportDelegate.maxRaw > 0 ? parent.width * Math.min(1, reportDelegate.raw / reportDelegate.maxRaw) : 0
                radius: 4
                color: reportDelegate.tone
            }
        }

        NumLabel {
            objectName: "reportRowRaw"
            anchors.verticalCenter: parent.verticalCenter
            width: 96
            text: window.duration(reportDelegate.rowTotals.raw_duration_seconds)
            horizontalAlignment: Text.AlignRight
        }
        NumLabel {
            objectName: "reportRowRounded"
            anchors.verticalCenter: parent.verticalCenter
            width: 96
            // A workspace without rounding gives no rounded time: a dash, not a zero that reads as
            // "nothing to bill".
            text: reportDelegate.rowTotals.rounded_duration_seconds === undefined
                  || reportDelegate.rowTotals.rounded_duration_seconds === null
                  ? "—" : window.duration(reportDelegate.rowTotals.rounded_duration_seconds)
            horizontalAlignment: Text.AlignRight
            color: theme.inkMuted
            font.weight: Font.Normal
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: reportDelegate.inset
        anchors.rightMargin: reportDelegate.inset
        height: 1
        color: theme.hairline
    }
}
