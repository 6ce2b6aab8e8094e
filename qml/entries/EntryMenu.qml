import QtQuick
import QtQuick.Controls
import Tallyway

// The one menu of the closed-entries list: split, merge and delete for the entry whose "⋯" button
// was pressed. It keeps that entry, as it was at the press, until the next press, so an action
// passes the version the user saw even when the list was reloaded meanwhile.
Menu {
    id: menu
    objectName: "entryMenu"

    font.pointSize: window.px(theme.size.base)
    // Named after the button that opens it.
    readonly property string accessibleName: window.label("פעולות נוספות לרשומה", "More entry actions")
    onAccessibleNameChanged: ScreenReader.name(menu, accessibleName)
    Component.onCompleted: ScreenReader.name(menu, accessibleName)
    // Drawn like the window's dialogs, without the style's shadow layer, which not every renderer
    // draws (the software one leaves the menu without a background).
    background: Rectangle {
        implicitWidth: 200
        color: theme.surface
        radius: theme.radii.xs
        border.width: 1
        border.color: theme.hairline2
    }

    property var entry: ({})
    readonly property bool editable: window.textOf(entry.id) !== "" && entry.period_locked !== true
        && entry.local_pending !== true && !window.userBusy

    // Opens the menu for one entry beside the button that asked for it. Opened from the keyboard, it
    // opens on its first item that can be chosen, which a screen reader then reads; Qt's menu opens
    // on none, and Up does not move from none.
    property bool fromKeyboard: false
    function openFor(target, button) {
        entry = target
        fromKeyboard = button.visualFocus === true
        popup(button, 0, button.height)
    }
    onOpened: {
        if (!fromKeyboard)
            return
        for (let i = 0; i < count; ++i) {
            if (itemAt(i).enabled) {
                currentIndex = i
                return
            }
        }
    }

    // Splitting and merging run on the server against an empty queue; deleting is queued.
    MenuItem {
        objectName: "splitEntry"
        text: window.label("פצל", "Split")
        enabled: menu.editable && controller.pending === 0
        onTriggered: splitDialog.get().openFor(menu.entry)
    }
    MenuItem {
        objectName: "mergeEntry"
        text: window.label("מזג", "Merge")
        enabled: menu.editable && controller.pending === 0
        onTriggered: window.openMerge(menu.entry)
    }
    MenuItem {
        objectName: "deleteEntry"
        text: window.label("מחק", "Delete")
        enabled: menu.editable
        onTriggered: deleteEntryDialog.get().openFor(menu.entry)
    }
}
