import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// UiDialog: a modal, centred dialog over a dimming layer; its standard buttons follow the language.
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
    header: UiLabel {
        text: dialog.title
        visible: dialog.title !== ""
        padding: 20
        bottomPadding: 8
        font.pointSize: window.px(theme.size.xl)
        font.weight: Font.DemiBold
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
