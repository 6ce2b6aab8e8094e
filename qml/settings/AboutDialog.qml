import QtQuick
import Tallyway

UiDialog {
    objectName: "aboutDialog"
}
