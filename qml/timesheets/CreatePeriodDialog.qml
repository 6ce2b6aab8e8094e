import QtQuick
import Tallyway

UiDialog {
    objectName: "createPeriodDialog"
}
