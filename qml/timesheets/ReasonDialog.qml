import QtQuick
import Tallyway

UiDialog {
    objectName: "reasonDialog"
}
