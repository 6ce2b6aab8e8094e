import QtQuick
import Tallyway

UiDialog {
    objectName: "deleteEntryDialog"
}
