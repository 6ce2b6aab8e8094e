import QtQuick
import Tallyway

UiDialog {
    objectName: "catalogDialog"
}
