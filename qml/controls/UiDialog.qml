import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// UiDialog: a modal, centred dialog over a dimming layer; its standard buttons follow the language.
// Under its title it repeats the window's status line: the dialog and its dimming layer cover the
// status strip, and what the user just did in the dialog (a refusal, a result) is reported there.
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
    // The status line as the strip shows it, without the account.
    readonly property string statusText: statusShown
        ? window.messageText(controller.message, controller.messageFromServer) : ""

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

    function isButton(item) {
        return !!item && typeof item.clicked === "function" && item.autoRepeat !== undefined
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
        const ok = standardButton(Dialog.Ok)
        if (ok && ok.visible && ok.enabled)
            ok.clicked()
    }

    Component.onCompleted: localizeButtons()
    onAboutToShow: localizeButtons()
    Connections {
        target: window
        function onHebrewChanged() { dialog.localizeButtons() }
    }
}
