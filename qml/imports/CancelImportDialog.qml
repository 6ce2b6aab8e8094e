import QtQuick
import Tallyway

UiDialog {
    objectName: "cancelImportDialog"
}
