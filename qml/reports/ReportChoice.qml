import QtQuick
import Tallyway

// ReportChoice: a combo over {label, value} rows that keeps the value the user chose when its rows are
// rebuilt (a language switch relabels them, a new project list replaces them). A combo box whose model
// is replaced jumps to its first row, which would silently change what the next report asks for; the
// chosen value is put back after every rebuild, and only a value that no longer exists falls back to
// the first row.
UiCombo {
    id: choice
    // The value shown and sent; starts as the first row's.
    property string chosenValue: ""

    textRole: "label"
    valueRole: "value"

    onActivated: chosenValue = String(currentValue)
    onModelChanged: restoreChoice()
    Component.onCompleted: restoreChoice()

    function restoreChoice() {
        const at = chosenValue !== "" ? indexOfValue(chosenValue) : -1
        if (at >= 0) {
            currentIndex = at
            return
        }
        currentIndex = count > 0 ? 0 : -1
        chosenValue = count > 0 ? String(valueAt(0)) : ""
    }
}
