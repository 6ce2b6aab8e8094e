import QtQuick
import Tallyway

UiDialog {
    objectName: "splitDialog"
}
