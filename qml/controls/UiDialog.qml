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

    Component.onCompleted: localizeButtons()
    onAboutToShow: localizeButtons()
    Connections {
        target: window
        function onHebrewChanged() { dialog.localizeButtons() }
    }
}
