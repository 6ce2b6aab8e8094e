import QtQuick
import QtQuick.Controls
import Tallyway

UiDialog {
    objectName: "quickProjectDialog"
    title: window.label("פרויקט חדש", "New project")
    standardButtons: Dialog.Cancel
}
