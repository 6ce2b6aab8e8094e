import QtQuick
import QtQuick.Controls
import Tallyway

UiDialog {
    objectName: "dictationDialog"
    title: window.label("הכתבה קולית", "Voice dictation")
    standardButtons: Dialog.Close
}
