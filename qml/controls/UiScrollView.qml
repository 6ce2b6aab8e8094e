import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// UiScrollView: a scrolling page or dialog body whose content keeps clear of its vertical scroll bar.
// The style's bar lies over the view's trailing edge (the left in Hebrew); while the content is taller
// than the view, the view pads that side by the bar's width, so that the bar never draws over a
// card's edge or a button. Content sized to `availableWidth` follows by itself.
//
// The padding is settled once the content's height or the bar has changed, not bound to them (see
// UiScrollBar): content that fits without the padding fits with it, and content that needs it still
// needs it once it is narrower.
// Built on the template, as the style's view is, with the style's bars: the style's view would make
// its own pair as well, only for these to take their place.
T.ScrollView {
    id: view
    readonly property real barRoom: settled.room
    // What the view holds, as screen readers name its scroll bar.
    property string scrollName: ""

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    leftPadding: mirrored ? barRoom : 0
    rightPadding: mirrored ? 0 : barRoom

    // The style's bars, named.
    ScrollBar.vertical: ScrollBar {
        parent: view
        x: view.mirrored ? 0 : view.width - width
        y: view.topPadding
        height: view.availableHeight
        active: view.ScrollBar.horizontal.active
        Accessible.name: view.scrollName
    }
    ScrollBar.horizontal: ScrollBar {
        parent: view
        x: view.leftPadding
        y: view.height - height
        width: view.availableWidth
        active: view.ScrollBar.vertical.active
        Accessible.name: view.scrollName
    }

    QtObject {
        id: settled
        property real room: 0
    }

    function settleBar() {
        const bar = ScrollBar.vertical
        settled.room = bar && bar.policy !== ScrollBar.AlwaysOff && bar.size < 1 ? bar.width : 0
    }
    Connections {
        target: view.ScrollBar.vertical
        function onSizeChanged() { Qt.callLater(view.settleBar) }
        function onWidthChanged() { Qt.callLater(view.settleBar) }
    }
    // The bar may have its size before the handlers above are connected.
    Component.onCompleted: Qt.callLater(view.settleBar)
}
