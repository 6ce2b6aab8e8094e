import QtQuick
import QtQuick.Layouts
import Tallyway

// The update notice: shown while a newer release is announced, with its download and dismiss buttons.
Card {
    objectName: "updateNotice"
    visible: controller.updateAvailable
    padding: 10

    // Made the first time a newer release is announced.
    Deferred {
        anchors.fill: parent
        inFront: controller.updateAvailable

        GridLayout {
            objectName: "updateGrid"
            columns: window.compact ? 1 : 3
            columnSpacing: 10
            rowSpacing: 8

            UiLabel {
                objectName: "updateText"
                Layout.fillWidth: true
                accessibleRole: Accessible.AlertMessage
                text: window.label("גרסה חדשה " + controller.updateVersion + " זמינה להורדה.",
                                   "A new version, " + controller.updateVersion + ", is available to download.")
            }
            UiButton {
                objectName: "updateDownloads"
                Layout.fillWidth: window.compact
                text: window.label("לדף ההורדות", "Open downloads")
                onClicked: controller.openDownloads()
            }
            UiButton {
                objectName: "updateDismiss"
                Layout.fillWidth: window.compact
                text: window.label("סגור", "Dismiss")
                onClicked: controller.dismissUpdate()
            }
        }
    }
}
