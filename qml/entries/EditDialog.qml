import QtQuick
import Tallyway

UiDialog {
    objectName: "editDialog"
}
