import QtQuick
import QtQuick.Controls
import Tallyway

// The confirmation before this server's local store, whose key is gone, is moved aside and a new one
// is started. Nothing is deleted: the old file stays beside the new one.
UiDialog {
    id: setAside
    objectName: "setAsideStoreDialog"
    title: window.label("להעביר הצידה את האחסון המקומי?", "Set the local store aside?")
    width: Math.min(520, window.width - 48)
    standardButtons: Dialog.Ok | Dialog.Cancel
    focus: true

    // The controller ignores the request while busy, so OK waits, disabled, rather than closing with
    // nothing done.
    Component.onCompleted: {
        const ok = standardButton(Dialog.Ok)
        if (!ok)
            return
        ok.objectName = "setAsideStoreConfirm"
        ok.enabled = Qt.binding(function () {
            return setAside.answered || (!window.userBusy && controller.storeKeyMissing)
        })
    }
    onAccepted: {
        answered = true
        controller.setAsideUnreadableStore()
    }

    UiLabel {
        width: parent.width
        text: window.label("המפתח של האחסון המקומי של שרת זה לא נמצא, ולכן אי אפשר לקרוא אותו. אם מחזיק המפתחות נעול, בטל וחבר מחדש לאחר פתיחתו. אחרת האחסון יועבר הצידה (הקובץ נשמר ולא נמחק) ויתחיל אחסון חדש; שינויים שלא נשלחו לשרת יישארו רק בקובץ שהועבר.",
                           "The key of this server's local store was not found, so the store cannot be read. If your keyring is locked, cancel and reconnect once it is unlocked. Otherwise the store is moved aside (the file is kept, never deleted) and a new one is started; changes not yet sent to the server remain only in the file set aside.")
    }
}
