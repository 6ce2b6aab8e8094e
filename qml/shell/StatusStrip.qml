import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Layouts
import Tallyway

// The status strip: the status line with the account and the pending count, the workspace selector,
// the busy indicator, the Sync button and the command-palette button.
//
// A screen reader hears each new result or refusal of the status line once, politely, and none of the
// connection's own progress texts: through the platform's announcement where Qt has one, else as an
// alert that shows itself anew for each text (an alert coming into view is what screen readers read
// out), one pixel large and drawn in no colour.
RowLayout {
    id: strip
    spacing: 10

    // The status line last seen: what stands there at start is no news.
    property string lastMessage: controller.message
    Component.onCompleted: lastMessage = controller.message

    function followMessage() {
        const message = controller.message
        if (message === lastMessage)
            return
        lastMessage = message
        if (message === "" || StatusText.routine(message))
            return
        announce(window.messageText(message, controller.messageFromServer))
    }

    function announce(text) {
        if (typeof statusAnnouncer.Accessible.announce === "function") {
            statusAnnouncer.Accessible.announce(text)
            return
        }
        statusAnnouncer.visible = false
        statusAnnouncer.text = text
        statusAnnouncer.visible = true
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

        T.Label {
            id: statusAnnouncer
            objectName: "statusAnnouncer"
            width: 1
            height: 1
            clip: true
            visible: false
            color: "transparent"
            font.pointSize: window.px(theme.size.sm)
            textFormat: Text.PlainText
            Accessible.name: text
            // Read as a role by the window's accessible interface (controlaccessible.h).
            readonly property int accessibleRole: Accessible.AlertMessage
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
