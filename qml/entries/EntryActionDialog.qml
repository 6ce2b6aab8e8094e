import QtQuick
import QtQuick.Controls
import Tallyway

// The frame of the dialogs that change one closed entry (edit, split, delete, merge): OK and
// Cancel, and the scope generation captured by the opener, which the Controller compares so that a
// dialog left open across a change of account, server or workspace changes nothing.
//
// The Controller ignores these writes without a word while a request the user waits for is out: OK
// stays unavailable meanwhile, so that pressing it never closes the dialog and drops the change.
// Background work (the periodic sync, pushes) never holds it.
UiDialog {
    id: dialog

    property int generation: -1
    readonly property bool canAccept: !window.userBusy

    width: Math.min(520, window.width - 48)
    standardButtons: Dialog.Ok | Dialog.Cancel

    function holdAccept() {
        const ok = standardButton(Dialog.Ok)
        if (ok)
            ok.enabled = canAccept
    }

    onCanAcceptChanged: holdAccept()
    onAboutToShow: holdAccept()
    Component.onCompleted: holdAccept()
}
