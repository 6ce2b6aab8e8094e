import QtQuick
import Tallyway

UiDialog {
    objectName: "discardBlockedDialog"
}
