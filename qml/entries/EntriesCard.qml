import QtQuick
import Tallyway

// The closed entries of the selected workspace, under the timer hero.
Card {
    objectName: "entriesCard"
}
