import QtQuick
import QtQuick.Controls
import Tallyway

// Asks before an import is cancelled: what was written stays. OK is held back while the controller waits
// for another request the user made, because a cancel sent then would be ignored; the dialog stays open
// and OK comes back when the request is answered.
UiDialog {
    id: cancelDialog
    objectName: "cancelImportDialog"
    width: Math.min(520, window.width - 48)
    title: window.label("לבטל את הייבוא?", "Cancel this import?")
    standardButtons: Dialog.Ok | Dialog.Cancel

    contentItem: UiLabel {
        text: window.label("רשומות שכבר נכתבו נשארות. ביטול אינו מחזיר לאחור; לביטול רשומות השתמש בסקירת ההחזרה ב־Web.",
                           "Entries already written stay. Cancelling is not a rollback; use the rollback review on the Web to remove written entries.")
    }

    Component.onCompleted: {
        const ok = standardButton(Dialog.Ok)
        if (ok) {
            ok.objectName = "cancelImportOk"
            ok.enabled = Qt.binding(() => cancelDialog.answered || !window.userBusy)
        }
        const cancel = standardButton(Dialog.Cancel)
        if (cancel)
            cancel.objectName = "cancelImportCancel"
    }

    // Set when an accept came while busy (not through the disabled OK): the question comes back once the
    // dialog has closed, rather than the cancel being dropped.
    property bool askAgain: false

    onAccepted: {
        if (window.userBusy) {
            askAgain = true
            return
        }
        answered = true
        controller.controlImport("cancel")
    }
    onClosed: {
        if (askAgain) {
            askAgain = false
            open()
        }
    }
}
