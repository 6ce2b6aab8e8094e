import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Layouts
import Tallyway

// The report's three totals: raw time, rounded time and the number of entries. A rounded total the
// server did not give shows as a dash, never as a zero that would read as "nothing to bill".
GridLayout {
    id: totals
    objectName: "reportTotals"
    columns: window.compact ? 1 : 3
    columnSpacing: 10
    rowSpacing: 10

    readonly property var values: controller.reportTotals
    readonly property var rounded: values.rounded_duration_seconds

    // Raw time on the blue tile.
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredWidth: 100
        implicitHeight: rawColumn.implicitHeight + 32
        radius: theme.radii.xl + 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#4D6FD6" }
            GradientStop { position: 1; color: "#7F9BE6" }
        }

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: theme.heroShade
        }

        ColumnLayout {
            id: rawColumn
            anchors.fill: parent
            anchors.topMargin: 16
            anchors.bottomMargin: 16
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            spacing: 10

            T.Label {
                text: window.label("משך מקורי", "Raw time")
                textFormat: Text.PlainText
                color: theme.heroText
                font.pointSize: window.px(theme.size.sm)
                topPadding: 3
                bottomPadding: 3
                leftPadding: 10
                rightPadding: 10
                background: Rectangle {
                    radius: height / 2
                    color: theme.heroLabelSurface
                }
            }
            NumLabel {
                objectName: "reportRawTotal"
                Layout.fillWidth: true
                text: window.duration(totals.values.raw_duration_seconds)
                color: theme.heroText
                font.pointSize: window.px(theme.size.kpi)
                font.weight: Font.Light
                horizontalAlignment: Text.AlignRight
            }
        }
    }

    Card {
        Layout.fillWidth: true
        Layout.preferredWidth: 100
        Layout.fillHeight: true
        padding: 16
        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 10
            UiLabel {
                text: window.label("מעוגל", "Rounded")
                color: theme.inkMuted
                font.pointSize: window.px(theme.size.sm)
                Layout.fillWidth: true
            }
            NumLabel {
                objectName: "reportRoundedTotal"
                Layout.fillWidth: true
                text: totals.rounded === undefined || totals.rounded === null ? "—" : window.duration(totals.rounded)
                font.pointSize: window.px(theme.size.kpi)
                font.weight: Font.Light
                horizontalAlignment: Text.AlignRight
            }
        }
    }

    Card {
        Layout.fillWidth: true
        Layout.preferredWidth: 100
        Layout.fillHeight: true
        padding: 16
        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 10
            UiLabel {
                text: window.label("רשומות", "Entries")
                color: theme.inkMuted
                font.pointSize: window.px(theme.size.sm)
                Layout.fillWidth: true
            }
            NumLabel {
                objectName: "reportEntryCount"
                Layout.fillWidth: true
                text: String(totals.values.entry_count || 0)
                font.pointSize: window.px(theme.size.kpi)
                font.weight: Font.Light
                horizontalAlignment: Text.AlignRight
            }
        }
    }
}
