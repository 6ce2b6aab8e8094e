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
// screen reader says where it is. Left alone, Qt leaves the keys on a control that hides (a screen
// reader then names a button that is gone), and gives the keys of a control that is disabled or
// destroyed to the card or the screen that holds it, its focus scope, which names nothing; from
// either the next Tab starts again at the top of the window.
//
// The parts that know where their user goes on put the keyboard there themselves (Start, a deleted
// row, the palette); whatever action leaves it lost otherwise, it comes back once the action is over
// (no request the user waits for, no dialog open): to the control itself when it is back, to the
// control it names as its successor (`keyboardSuccessor`, e.g. sign-out's, which names the sign-in
// form's first field), else to the nearest control around it, the next one first, as it now
// stands in its place.
QtObject {
    // The control of the window (not of a dialog or a pop-up) the keyboard was on last: when it hides
    // or is disabled, the keys stay on it or fall to a panel, and this tells where they came from.
    property Item lastControl: null
    // An item that is not a control but holds the keys on purpose (the empty entries list, which
    // says that it is empty).
    property Item placedOn: null
    // A control of the window has held the keys: before that, keys on no control are the window as it
    // starts, not a loss. It stays set when that control is destroyed (lastControl then reads null).
    property bool held: false

    // Called on every move of the keyboard.
    function follow(focused) {
        if (isControl(focused) && within(focused, window.contentItem)) {
            lastControl = focused
            placedOn = null
            held = true
        }
        if (focused && focused.focusReason !== Qt.MouseFocusReason)
            reveal(focused)
        check()
    }

    function focusOn(item) {
        if (!item || !item.visible || !item.enabled)
            return false
        placedOn = isControl(item) ? null : item
        if (!item.activeFocus)
            item.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    // The keyboard is on no control: nowhere, on a hidden item, or on a panel that takes no Tab.
    function lost() {
        const focused = window.activeFocusItem
        return !isControl(focused) && !(!!focused && focused === placedOn && focused.visible)
    }

    // Called on every move of the keyboard and every change of the controller (a control that hides
    // keeps the keys, so no move tells of it). Looked at later: the change may not have reached the
    // controls yet.
    function check() {
        if (held)
            Qt.callLater(recoverAfter)
    }

    // One turn later than the parts that place the keyboard themselves once a dialog has closed,
    // which they do on the next turn too.
    function recoverAfter() {
        Qt.callLater(recover)
    }

    function recover() {
        if (!window.active || window.userBusy || window.dialogOpen() || !lost())
            return
        // A menu or a list that pops up keeps its own keys.
        const focused = window.activeFocusItem
        if (focused && !within(focused, window.contentItem))
            return
        const gone = lastControl
        if (!gone) {
            focusScreen(tabs.currentIndex)
            return
        }
        if (within(gone, timerScreen.hero)) {
            keepTimerFocus()
            if (!lost())
                return
        }
        if (!focusOn(successor(gone)))
            focusScreen(tabs.currentIndex)
    }

    function usable(item) {
        return isControl(item) && item.enabled && within(item, window.contentItem)
    }

    // Where the keys go from a control that has gone: the control itself when it is back, the one it
    // names, else the nearest control in Tab's order, the next one first: of the two, the one that
    // shares the smaller part of the window with it (its row of buttons, its card, its screen).
    function successor(gone) {
        if (usable(gone))
            return gone
        if (gone.keyboardSuccessor && usable(gone.keyboardSuccessor))
            return gone.keyboardSuccessor
        const next = gone.nextItemInFocusChain(true)
        const previous = gone.nextItemInFocusChain(false)
        for (let around = gone.parent; around; around = around.parent) {
            if (next !== gone && usable(next) && within(next, around))
                return next
            if (previous !== gone && usable(previous) && within(previous, around))
                return previous
        }
        return null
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
