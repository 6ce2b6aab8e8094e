import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// About Tallyway: the application's image, name and version.
UiDialog {
    id: about
    objectName: "aboutDialog"
    title: window.label("אודות Tallyway", "About Tallyway")
    width: Math.min(480, window.width - 48)
    standardButtons: Dialog.Close
    // Nothing is asked of the controller here.
    statusShown: false
    focus: true

    ColumnLayout {
        width: parent.width
        spacing: 8

        Image {
            source: "qrc:/qt/qml/Tallyway/timer.svg"
            sourceSize: Qt.size(48, 48)
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            Layout.alignment: Qt.AlignHCenter
        }
        UiLabel {
            objectName: "aboutVersion"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            font.weight: Font.DemiBold
            text: "Tallyway " + Qt.application.version
        }
        UiLabel {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: window.label("מעקב זמן מקומי ומסונכרן ל־Linux ול־Windows",
                               "Local, synchronized time tracking for Linux and Windows")
        }
    }
}
