import QtQuick
import QtQuick.Controls
import Tallyway

// Confirms the approval of the opened period.
TimesheetDialog {
    id: dialog
    objectName: "approveDialog"
    title: window.label("לאשר את השעות?", "Approve this period?")
    decide: function () { controller.reviewAction("approve", "") }

    contentItem: UiScrollView {
        scrollName: dialog.title
        id: approveScroll
        clip: true
        contentWidth: availableWidth
        implicitHeight: Math.min(approveText.implicitHeight, window.height - 200)
        background: Rectangle { color: theme.surface }

        UiLabel {
            id: approveText
            width: approveScroll.availableWidth
            text: window.label("האישור נרשם בשרת עם שמך ונועל את התקופה. ביטול דורש פתיחה מחדש עם סיבה.",
                               "Approval is recorded on the server under your name and keeps the period locked. Undoing it requires a reopen with a reason.")
        }
    }
}
