import QtQuick

// Deferred: a screen, a dialog or the palette that is made the first time the user needs it instead
// of at start-up, so that the first frame waits only for what it shows. The object's file is named
// by `source` (relative to the file that places it), so that even its type is loaded only then; it
// is reached through get(), which makes it on the first call; once made, it stays:
//
//     Deferred { id: manualDialog; source: "entries/ManualDialog.qml" }
//     onClicked: manualDialog.get().open()
//
// What can be asked before the object exists has a safe answer: `item` is null, `shown` is false. A
// screen of the window's stack binds `inFront` to its place in the stack and is made when it first
// comes to the front.
Loader {
    id: deferred

    default property Component content
    property bool inFront: false
    // The object exists and is visible (a dialog open, a screen in front).
    readonly property bool shown: item !== null && item.visible

    sourceComponent: content
    active: false

    function get() {
        active = true
        return item
    }

    onInFrontChanged: {
        if (inFront)
            active = true
    }
    Component.onCompleted: {
        if (inFront)
            active = true
    }
}
