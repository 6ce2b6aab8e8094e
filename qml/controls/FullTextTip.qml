import QtQuick
import QtQuick.Controls

// FullTextTip: the whole text of a label that had to be elided, as a tool tip while the pointer rests
// on it. Placed inside the label it speaks for (`UiLabel { elide: Text.ElideRight; FullTextTip {} }`);
// a control whose label is deeper inside names the text and whether it was cut.
Item {
    property string text: parent ? parent.text : ""
    property bool cut: parent ? parent.truncated === true : false

    anchors.fill: parent

    HoverHandler { id: hover }
    ToolTip.visible: cut && hover.hovered
    ToolTip.text: text
    ToolTip.delay: 600
}
