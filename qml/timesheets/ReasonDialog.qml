import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// Asks for the recorded reason of a rejection or a reopening. The controller checks the reason; when it
// refuses one as too long the dialog stays open with the text as typed, so that the user can shorten it
// instead of writing it again.
TimesheetDialog {
    id: dialog
    objectName: "reasonDialog"
    // "reject" or "reopen", set by the button that opens the dialog.
    property string action: "reject"
    readonly property alias reasonText: reasonText
    // What the controller counts against the 2000-character limit is code points; this warning counts
    // UTF-16 code units, so it may show for a reason that is still accepted.
    readonly property bool overLength: reasonText.length > 2000
    readonly property Flickable reasonFlick: reasonScroll.contentItem

    // After a refusal for length: the warning under the field is to be brought into view, also once the
    // scrolling view has taken in the field's latest height.
    property bool warningPending: false

    title: action === "reopen" ? window.label("פתיחה מחדש", "Reopen period")
                               : window.label("דחייה לתיקון", "Reject for correction")
    decide: function () { controller.reviewAction(dialog.action, reasonText.text) }
    keepOpen: function () {
        if (controller.reviewStatus.code !== "reason_too_long")
            return false
        warningPending = true
        revealWarning()
        return true
    }

    onOpened: reasonText.forceActiveFocus()
    onClosed: warningPending = false

    // Empties the reason and shows the dialog for that action.
    function ask(nextAction) {
        action = nextAction
        reasonText.text = ""
        open()
    }

    function revealWarning() {
        reasonFlick.contentY = Math.max(0, reasonFlick.contentHeight - reasonFlick.height)
    }

    // The field grows with its text inside the dialog's scrolling view, which does not follow the cursor
    // by itself: keep the line being typed in view.
    function showCursor() {
        const top = reasonText.y + reasonText.cursorRectangle.y
        const bottom = top + reasonText.cursorRectangle.height + reasonText.bottomPadding
        if (top < reasonFlick.contentY)
            reasonFlick.contentY = top
        else if (bottom > reasonFlick.contentY + reasonFlick.height)
            reasonFlick.contentY = bottom - reasonFlick.height
    }

    Connections {
        target: dialog.reasonFlick
        enabled: dialog.warningPending
        function onContentHeightChanged() { dialog.revealWarning() }
    }

    contentItem: UiScrollView {
        scrollName: dialog.title
        id: reasonScroll
        clip: true
        contentWidth: availableWidth
        implicitHeight: Math.min(reasonColumn.implicitHeight, window.height - 200)
        background: Rectangle { color: theme.surface }

        ColumnLayout {
            id: reasonColumn
            width: reasonScroll.availableWidth
            spacing: 8

            UiLabel {
                Layout.fillWidth: true
                text: window.label("סיבה מתועדת (חובה, עד 2000 תווים). היא תוצג לעובד ובהיסטוריה.",
                                   "Recorded reason (required, up to 2000 characters). It is shown to the member and in the history.")
            }
            Hint {
                text: window.label("לדוגמה: חסרות שעות ביום שלישי", "For example: Tuesday hours are missing")
            }
            TextArea {
                id: reasonText
                objectName: "reasonText"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(120, contentHeight + 24)
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.pointSize: window.px(theme.size.md)
                color: theme.text
                selectionColor: theme.blue
                selectedTextColor: "#FFFFFF"
                leftPadding: 14
                rightPadding: 14
                topPadding: 12
                bottomPadding: 12
                Accessible.name: window.label("סיבה", "Reason")
                onCursorRectangleChanged: if (activeFocus) dialog.showCursor()
                onTextChanged: dialog.warningPending = false
                background: Rectangle {
                    color: theme.glass2
                    radius: theme.radii.md
                    border.width: reasonText.activeFocus ? 2 : 1
                    border.color: reasonText.activeFocus ? theme.focus : theme.controlBorder
                }
            }
            UiLabel {
                objectName: "reasonTooLong"
                Layout.fillWidth: true
                visible: dialog.overLength
                color: theme.danger
                text: window.label("הסיבה ארוכה מ־2000 תווים.", "The reason is longer than 2000 characters.")
            }
        }
    }
}
