import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Layouts
import Tallyway

// The status strip: the status line with the account and the pending count, the workspace selector,
// the busy indicator, the Sync button and the command-palette button.
//
// The status line is the window's status bar: a screen reader reads it on request, and hears each
// result and refusal of it once, as it comes, through the announcer it holds (Announcer.qml); the
// connection's own progress texts are not read out.
RowLayout {
    id: strip
    spacing: 10

    // The status line last seen, and how many results it had reported then: a new text is news
    // unless it is progress, and so is every new result, also one in the words of the last (the
    // timer stopped after it started: "Saved securely on this device" twice). What stands there at
    // start is no news.
    property string lastMessage: controller.message
    property int lastResult: controller.resultSerial
    Component.onCompleted: {
        lastMessage = controller.message
        lastResult = controller.resultSerial
    }

    function followMessage() {
        const message = controller.message
        const result = controller.resultSerial
        const news = StatusText.news(message, lastMessage, result, lastResult)
        lastMessage = message
        lastResult = result
        if (news && message !== "")
            announce(window.messageText(message, controller.messageFromServer))
    }

    // Reads the text out to screen readers, once.
    function announce(text) {
        statusAnnouncer.announce(text)
    }

    Connections {
        target: controller
        function onChanged() { strip.followMessage() }
    }

    Rectangle {
        id: statusPill
        Layout.fillWidth: true
        implicitHeight: Math.max(window.minTarget, statusRow.implicitHeight + 12)
        radius: height / 2
        color: theme.glass2
        border.width: 1
        border.color: theme.glassBorder
        Accessible.role: Accessible.StatusBar
        Accessible.name: window.label("שורת המצב", "Status line")

        Announcer {
            id: statusAnnouncer
        }

        RowLayout {
            id: statusRow
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 8
            spacing: 8

            Rectangle {
                objectName: "statusDot"
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: controller.pending !== 0 ? theme.red : theme.blue
            }
            T.Label {
                objectName: "statusMessage"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: window.messageText(controller.message, controller.messageFromServer)
                    + (controller.accountSignedIn && controller.accountName !== ""
                       ? " · " + controller.accountName : "")
                color: theme.ink2
                font.pointSize: window.px(theme.size.sm)
                elide: Text.ElideRight
                wrapMode: window.fontScale > 1.4 ? Text.Wrap : Text.NoWrap
                maximumLineCount: window.fontScale > 1.4 ? 3 : 1
            }
            Rectangle {
                objectName: "pendingPill"
                visible: controller.pending > 0
                implicitHeight: 28
                implicitWidth: pendingText.implicitWidth + 20
                radius: height / 2
                color: theme.redSoft
                // Made the first time the pill shows.
                Deferred {
                    id: pendingText
                    anchors.centerIn: parent
                    inFront: parent.visible

                    T.Label {
                        objectName: "pendingText"
                        text: String(controller.pending) + window.label(" פעולות ממתינות", " pending changes")
                        textFormat: Text.PlainText
                        color: theme.redInk
                        font.pointSize: window.px(theme.size.sm)
                        font.weight: Font.Medium
                        wrapMode: Text.NoWrap
                    }
                }
            }
        }
    }

    UiCombo {
        id: workspaceSelect
        objectName: "workspaceSelect"
        Layout.preferredWidth: window.compact ? 170 : 230
        model: controller.workspaces
        textRole: "name"
        valueRole: "id"
        Accessible.name: window.label("סביבת עבודה", "Workspace")
        enabled: !window.userBusy
        onActivated: (index) => {
            const id = window.textOf(valueAt(index))
            controller.selectWorkspace(id)
        }

        // A replaced model resets the index on this Qt version: put the selected workspace back.
        function restoreChoice() {
            currentIndex = window.workspaceIndex()
        }
        onModelChanged: restoreChoice()
        onCountChanged: restoreChoice()
        Component.onCompleted: restoreChoice()
        Connections {
            target: controller
            function onChanged() { workspaceSelect.restoreChoice() }
        }
    }

    // Made the first time the Controller is busy.
    Deferred {
        visible: controller.busy
        inFront: controller.busy

        BusyIndicator {
            implicitWidth: 28
            implicitHeight: 28
            running: controller.busy
        }
    }

    UiButton {
        objectName: "syncNow"
        iconPath: window.icons.sync
        text: window.label("סנכרון", "Sync") + (controller.pending !== 0 ? " (" + controller.pending + ")" : "")
        enabled: !window.userBusy
        onClicked: controller.synchronize()
    }

    UiButton {
        objectName: "commandPaletteButton"
        iconPath: window.icons.search
        text: "Ctrl+K"
        Accessible.name: window.label("פקודות מהירות (Ctrl+K)", "Command palette (Ctrl+K)")
        onClicked: commandPalette.get().openPalette()
    }
}
