import QtQuick
import QtQuick.Controls
import Tallyway

// The confirmation before the blocked change at the head of the queue is discarded on this device.
UiDialog {
    id: discard
    objectName: "discardBlockedDialog"
    title: window.label("לוותר על השינוי החסום?", "Discard the blocked change?")
    width: Math.min(520, window.width - 48)
    standardButtons: Dialog.Ok | Dialog.Cancel
    focus: true

    // The controller ignores a discard while a request the user waits for is out, so OK waits,
    // disabled, instead of closing the dialog with nothing done.
    Component.onCompleted: {
        const ok = standardButton(Dialog.Ok)
        if (!ok)
            return
        ok.objectName = "discardConfirm"
        ok.enabled = Qt.binding(function () { return discard.answered || !window.userBusy })
    }
    onAccepted: {
        answered = true
        controller.discardBlocked()
    }

    UiLabel {
        width: parent.width
        text: window.label("השינוי החסום והשינויים המאוחרים לאותה רשומה יוסרו מהמכשיר. הנתונים בשרת לא ישתנו. העותק המקורי נשמר ביומן השחזור המוצפן ובייצוא התור. מומלץ לייצא קודם.",
                           "The blocked change and later changes to the same entry are removed from this device. Server data is not changed. The originals are kept in the encrypted recovery journal and in the queue export. Export first if you need a copy.")
    }
}
