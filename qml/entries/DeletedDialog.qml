import QtQuick
import Tallyway

UiDialog {
    objectName: "deletedDialog"
}
