import QtQuick
import QtQuick.Controls

// UiScrollBar: the vertical scroll bar of a list. The style's bar lies over the list's trailing edge
// (the left in Hebrew); while the list is longer than its view, the bar asks the list for that much
// margin on its side, so that it never draws over a card's edge or a row's buttons. Rows and headers
// take the list's width less its margins:
//
//     ListView {
//         ScrollBar.vertical: UiScrollBar {}
//         delegate: Row { width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin }
//     }
//
// The room is settled once the list's length or width has changed, not bound to them: it changes the
// rows' width, and with it their height and the list's length, which must not feed back into itself
// within one pass. It settles at once all the same: a list that fits without the room fits with it,
// and one that needs it still needs it once its rows are narrower.
ScrollBar {
    id: bar
    // The width kept free for the bar, 0 while the whole list shows.
    readonly property real room: settled.room

    QtObject {
        id: settled
        property real room: 0
    }

    function settleRoom() {
        settled.room = policy !== ScrollBar.AlwaysOff && size < 1 ? width : 0
    }
    onSizeChanged: Qt.callLater(settleRoom)
    onWidthChanged: Qt.callLater(settleRoom)
    onPolicyChanged: Qt.callLater(settleRoom)

    Binding {
        target: bar.parent
        property: "leftMargin"
        value: bar.mirrored ? bar.room : 0
    }
    Binding {
        target: bar.parent
        property: "rightMargin"
        value: bar.mirrored ? 0 : bar.room
    }
    // A list scrolls only up and down: it stays at the start of its width, which a margin given after
    // the list was first laid out would otherwise leave behind.
    Binding {
        target: bar.parent
        property: "contentX"
        value: bar.parent ? -bar.parent.leftMargin : 0
        when: bar.parent !== null && bar.orientation === Qt.Vertical
    }
}
