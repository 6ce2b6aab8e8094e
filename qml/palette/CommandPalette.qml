import QtQuick
import QtQuick.Controls
import Tallyway

Popup {
    id: palette
    objectName: "commandPalette"
    modal: true
    anchors.centerIn: parent

    function openPalette() {
        if (visible || window.dialogOpen())
            return
        open()
    }
}
