import QtQuick
import QtQuick.Controls
import Tallyway

// The common form of the timesheet dialogs: OK hands what the user asked for to the controller, and the
// dialog closes only once the controller has taken it up. The controller ignores these calls while a request
// the user waits for is out, so OK stays disabled while busy (a call made while a queued change is being
// pushed waits for the push, busy meanwhile), and a call that was ignored all the same (nothing changed)
// leaves the dialog open with everything the user typed, ready for another OK. A dialog sets `decide` to make the call and
// may set `keepOpen` to stay open after an answer the user can correct in place.
UiDialog {
    id: dialog
    // Makes the controller call for OK.
    property var decide: function () {}
    // Read after a call the controller took up: true keeps the dialog open.
    property var keepOpen: function () { return false }
    // Counts the controller's changes while the dialog shows: a call it took up always emits one.
    property int controllerChanges: 0

    width: Math.min(520, window.width - 48)
    standardButtons: Dialog.Ok | Dialog.Cancel

    function confirm() {
        if (window.userBusy)
            return
        dialog.decideNow()
    }

    function decideNow() {
        if (!visible)
            return
        const before = controllerChanges
        answered = true
        decide()
        if (controllerChanges === before || keepOpen()) {
            answered = false
            return
        }
        close()
    }

    Connections {
        target: controller
        enabled: dialog.visible
        function onChanged() { dialog.controllerChanges++ }
    }

    Component.onCompleted: {
        // OK stays where the standard layout puts it, but without the accept role, which would close the
        // dialog before the controller had answered.
        const ok = standardButton(Dialog.Ok)
        ok.objectName = objectName + "Ok"
        ok.DialogButtonBox.buttonRole = DialogButtonBox.InvalidRole
        ok.enabled = Qt.binding(function () { return dialog.answered || !window.userBusy })
        ok.clicked.connect(confirm)
    }
}
