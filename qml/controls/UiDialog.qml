import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tallyway

// UiDialog: a modal, centred dialog over a dimming layer; its standard buttons follow the language.
// Under its title it shows the outcome of what the user did in it (a refusal, a result): the dialog
// and its dimming layer cover the status strip, where that would otherwise be reported. Only what the
// controller said while the dialog was open counts, never the connection's own progress texts, and a
// dialog opens with none.
//
// It opens with the keyboard on its first control, from which Tab walks its fields, then its buttons.
Dialog {
    id: dialog
    modal: true
    // Centred over the whole window wherever the dialog is declared (a dialog made on first use sits
    // in a zero-sized holder).
    parent: Overlay.overlay
    anchors.centerIn: parent
    padding: 20
    font.pointSize: window.px(theme.size.base)
    Material.background: theme.surface
    Material.foreground: theme.text

    background: Rectangle {
        color: theme.surface
        radius: theme.radii.xl
        border.width: 1
        border.color: theme.hairline2
    }
    // False for a dialog in which the user asks the controller for nothing (About).
    property bool statusShown: true
    // The controller's last word since the dialog opened, as the strip would show it.
    property string outcome: ""
    property string messageAtOpen: ""
    property int resultAtOpen: 0
    // The dialog's answer was given and its call is being made: a dialog whose answer makes the
    // controller busy keeps that button enabled meanwhile (`answered || !window.userBusy`), so that
    // the keys stay on it while the dialog closes instead of falling to the row of buttons, an unnamed
    // panel. Set by the dialog where it makes the call; cleared as it shows again.
    property bool answered: false
    readonly property string statusText: statusShown ? outcome : ""
    // The button Return answers with where the dialog has no OK (a form with its own submit button).
    property Item defaultButton: null

    // The controller's status as this dialog's outcome, in the window's language.
    function takeOutcome() {
        outcome = window.messageText(controller.message, controller.messageFromServer)
    }
    function followOutcome() {
        const message = controller.message
        const result = controller.resultSerial
        const news = StatusText.news(message, messageAtOpen, result, resultAtOpen)
        messageAtOpen = message
        resultAtOpen = result
        if (news)
            takeOutcome()
    }
    Connections {
        target: controller
        enabled: dialog.visible
        function onChanged() { dialog.followOutcome() }
    }
    Connections {
        target: window
        enabled: dialog.visible && dialog.outcome !== ""
        function onHebrewChanged() { dialog.takeOutcome() }
    }

    header: ColumnLayout {
        spacing: 0
        visible: dialog.title !== "" || dialog.statusText !== ""

        UiLabel {
            Layout.fillWidth: true
            text: dialog.title
            visible: dialog.title !== ""
            padding: 20
            bottomPadding: 8
            font.pointSize: window.px(theme.size.xl)
            font.weight: Font.DemiBold
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: dialog.title !== "" ? 0 : 16
            Layout.bottomMargin: 4
            visible: dialog.statusText !== ""
            implicitHeight: dialogStatus.implicitHeight + 12
            radius: theme.radii.md
            color: theme.glass2
            border.width: 1
            border.color: theme.glassBorder

            // Wraps rather than elides: a refusal must be readable whole in a narrow dialog.
            Label {
                id: dialogStatus
                objectName: dialog.objectName + "Status"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                text: dialog.statusText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: theme.ink2
                font.pointSize: window.px(theme.size.sm)
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
    footer: DialogButtonBox {
        visible: count > 0
        // Read as a role by the window's accessible interface (controlaccessible.h).
        readonly property int accessibleRole: Accessible.Pane
        padding: 12
        background: Item {}
        delegate: Component { UiButton {} }
    }
    Overlay.modal: Rectangle { color: theme.overlay }

    function localizeButtons() {
        const texts = [[Dialog.Ok, "אישור", "OK"], [Dialog.Cancel, "ביטול", "Cancel"], [Dialog.Close, "סגירה", "Close"]]
        for (let i = 0; i < texts.length; ++i) {
            const standard = dialog.standardButton(texts[i][0])
            if (standard)
                standard.text = window.label(texts[i][1], texts[i][2])
        }
    }

    // Return and Enter answer as OK does, as Escape answers as Cancel: a dialog that asks to confirm
    // (delete, discard, approve, ...) is answered from the keyboard alone. A focused button answers for
    // itself instead (Return on a focused Cancel cancels), a multi-line text keeps its new lines, and
    // an open list (a combo's pop-up stands above the dialog) takes the key for its own choice. OK
    // that is disabled (busy) or absent is not pressed.
    property Shortcut returnShortcut: Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.opened && !dialog.keepsReturn(window.activeFocusItem)
        onActivated: dialog.answerReturn(window.activeFocusItem)
    }

    // A push button answers Return for itself; a check box ticked with the mouse keeps the focus, and
    // Return then answers as OK, as in any other field.
    function isButton(item) {
        return !!item && typeof item.clicked === "function" && item.autoRepeat !== undefined && item.checkable !== true
    }

    function keepsReturn(item) {
        return !!item && (item.textDocument !== undefined || (item.popup !== undefined && item.popup !== null
                                                                && item.popup.visible === true))
    }

    function answerReturn(focused) {
        if (isButton(focused)) {
            if (focused.enabled)
                focused.clicked()
            return
        }
        const ok = defaultButton ? defaultButton : standardButton(Dialog.Ok)
        if (ok && ok.visible && ok.enabled)
            ok.clicked()
    }

    function inside(item, ancestor) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true
        }
        return false
    }

    // The first control of the body takes the keyboard; a dialog without one (a confirmation) gives
    // it to its answer, which Return presses as before.
    //
    // It takes it as the dialog comes into view, before Qt hands the keys to the dialog at the end of
    // its opening: Qt gives them to whatever held them inside the dialog when it last closed (a later
    // field the user had tabbed to), and a screen reader would name that field first.
    function focusFirst() {
        const first = contentItem ? contentItem.nextItemInFocusChain(true) : null
        if (first && inside(first, contentItem)) {
            first.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        const answer = defaultButton ? defaultButton : standardButton(Dialog.Ok)
        if (answer && answer.visible && answer.enabled)
            answer.forceActiveFocus(Qt.TabFocusReason)
    }

    Component.onCompleted: localizeButtons()
    onAboutToShow: {
        localizeButtons()
        outcome = ""
        answered = false
        messageAtOpen = controller.message
        resultAtOpen = controller.resultSerial
    }
    onVisibleChanged: {
        if (visible)
            focusFirst()
    }
    // Again once open, for a body that had no control yet as it came into view (rows made a moment
    // later); the control that already has the keys keeps them without a second focus change.
    onOpened: focusFirst()
    Connections {
        target: window
        function onHebrewChanged() { dialog.localizeButtons() }
    }
}
