import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// One period of the review list: its owner, its dates and its status. A click, Return or Space opens it.
Rectangle {
    id: row
    required property var modelData
    // The row of the opened period.
    property bool current: false
    readonly property string status: window.textOf(modelData.status)

    implicitHeight: Math.max(theme.controls.rowMinHeight, rowColumn.implicitHeight + 24)
    radius: theme.radii.lg
    color: current ? theme.primarySoft : theme.card
    border.width: current || activeFocus ? 2 : 1
    border.color: current || activeFocus ? theme.focus : theme.cardBorder
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: window.textOf(modelData.user_name) + " " + window.textOf(modelData.from_date) + " – "
                     + window.textOf(modelData.to_date) + " " + window.statusText(status)
    Accessible.onPressAction: openPeriod()

    function openPeriod() {
        if (window.userBusy)
            return
        const id = window.textOf(modelData.id)
        controller.openReview(id)
    }

    Keys.onReturnPressed: openPeriod()
    Keys.onEnterPressed: openPeriod()
    Keys.onSpacePressed: openPeriod()

    ColumnLayout {
        id: rowColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 12
        spacing: 3

        UiLabel {
            Layout.fillWidth: true
            font.weight: Font.DemiBold
            text: window.textOf(row.modelData.user_name)
        }
        NumLabel {
            objectName: "reviewRowDates"
            Layout.fillWidth: true
            text: window.dateRange(row.modelData.from_date, row.modelData.to_date)
        }
        UiLabel {
            Layout.fillWidth: true
            font.pointSize: window.px(theme.size.xs)
            color: row.status === "approved" ? theme.ink2 : row.status === "rejected" ? theme.redInk : theme.blueInk
            text: window.statusText(row.status) + " · " + window.textOf(row.modelData.timezone)
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: !window.userBusy
        cursorShape: Qt.PointingHandCursor
        onClicked: row.openPeriod()
    }
}
