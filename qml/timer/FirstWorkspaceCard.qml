import QtQuick
import Tallyway

Card {
    objectName: "firstWorkspace"
}
