import QtQuick
import Tallyway

UiDialog {
    objectName: "approveDialog"
}
