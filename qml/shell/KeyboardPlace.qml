import QtQuick
import Tallyway

// The keyboard's place in the window.
//
// A control the keyboard moves to is scrolled into view in every scrolling view that holds it,
// innermost first, so that the user never types into a field out of sight. A click needs none: the
// pointer was on the control, and scrolling under a pressed button would lose its click.
//
// An action that hides, removes or replaces the control the keyboard was on (starting the timer hides
// the description field, a deleted row goes away, the palette's screen command shows another screen)
// puts the keyboard where its user goes on from, as Tab would put it: the focus ring shows and a
// screen reader says where it is. Left alone, Qt gives the keys to the window's own panel, which
// shows nothing and which the next Tab leaves from the top of the window.
QtObject {
    // The control the keyboard was on last: when it hides, the keys fall to a panel, and this tells
    // where they came from.
    property Item lastControl: null

    // Called on every move of the keyboard.
    function follow(focused) {
        if (isControl(focused))
            lastControl = focused
        if (focused && focused.focusReason !== Qt.MouseFocusReason)
            reveal(focused)
    }

    function focusOn(item) {
        if (!item || !item.visible || !item.enabled)
            return false
        if (!item.activeFocus)
            item.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    // The keyboard is on no control: nowhere, on a hidden item, or on a panel that takes no Tab.
    function lost() {
        return !isControl(window.activeFocusItem)
    }

    function isControl(item) {
        return !!item && item.visible && item.activeFocusOnTab === true
    }

    function within(item, ancestor) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true
        }
        return false
    }

    // The first control of the screen at that place of the stack.
    function focusScreen(index) {
        const holders = [timerScreen, reportsScreen, importScreen, settingsScreen, reviewScreen]
        const screen = index === 0 ? timerScreen : holders[index].item
        const first = screen ? screen.nextItemInFocusChain(true) : null
        if (within(first, screen))
            focusOn(first)
    }

    // Starting the timer puts the keyboard on Stop when it was on the timer panel (the description
    // field it was in hides); stopping it leaves the keyboard where it is unless the control it was on
    // hid (the pause button), then it goes to Start. A timer that starts or stops by itself (loaded
    // at start, stopped from the tray) moves no keyboard that was elsewhere.
    function keepTimerFocus() {
        if (tabs.currentIndex !== 0 || window.dialogOpen())
            return
        const hero = timerScreen.hero
        const leftPanel = lost() && within(lastControl, hero)
        if (leftPanel || (window.timerActive && within(window.activeFocusItem, hero)))
            focusOn(timerScreen.timerAction)
    }

    function reveal(item) {
        const margin = 8
        for (let view = item.parent; view; view = view.parent) {
            if (typeof view.flick !== "function" || !view.contentItem)
                continue
            const place = item.mapToItem(view.contentItem, 0, 0)
            const top = place.y - margin
            const bottom = place.y + item.height + margin
            const lowest = view.originY - view.topMargin
            const highest = Math.max(lowest, view.originY + view.contentHeight + view.bottomMargin - view.height)
            let y = view.contentY
            if (bottom > y + view.height)
                y = bottom - view.height
            if (top < y)
                y = top
            y = Math.max(lowest, Math.min(highest, y))
            if (y !== view.contentY)
                view.contentY = y
        }
    }
}
