import QtQuick
import QtQuick.Controls
import Tallyway

// The frame of the dialogs that change one closed entry (edit, split, delete, merge): OK and
// Cancel, and the scope generation captured by the opener, which the Controller compares so that a
// dialog left open across a change of account, server or workspace changes nothing.
//
// The Controller ignores these writes without a word while a request runs: OK stays unavailable
// while a request the user waits for is out, so that pressing it never closes the dialog and drops
// the change. A background sync (every 15 seconds) only delays the change: each dialog hands it to
// window.whenIdle, which sends it once the sync is over.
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
