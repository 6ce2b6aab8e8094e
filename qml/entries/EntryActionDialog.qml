import QtQuick
import QtQuick.Controls
import Tallyway

// The frame of the dialogs that change one closed entry (edit, split, delete, merge): OK and
// Cancel, and the scope generation captured by the opener, which the Controller compares so that a
// dialog left open across a change of account, server or workspace changes nothing.
//
// The Controller ignores these writes without a word while a request runs, and a background sync
// runs one every 15 seconds: OK stays unavailable while `controller.busy`, so that pressing it never
// closes the dialog and drops the change.
UiDialog {
    id: dialog

    property int generation: -1
    readonly property bool canAccept: !controller.busy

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
