import QtQuick
import Tallyway

UiDialog {
    objectName: "mergeDialog"
}
