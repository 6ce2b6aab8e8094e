import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Tallyway

// FullTextTip: the whole text of a label that had to be elided, as a tool tip while the pointer rests
// on it or the keyboard is on it (`keyboard`, which the control sets). Placed inside the label it
// speaks for (`UiLabel { elide: Text.ElideRight; FullTextTip {} }`); a control whose label is deeper
// inside names the text and whether it was cut. The text is shown as plain text, as the label shows
// it, and the tool tip is made the first time it shows.
Item {
    id: fullText
    objectName: "fullTextTip"
    property string text: parent ? parent.text : ""
    property bool cut: parent ? parent.truncated === true : false
    property bool keyboard: false
    // Whether the whole text shows now.
    readonly property bool showing: cut && (hover.hovered || keyboard)

    anchors.fill: parent

    HoverHandler { id: hover }
    onShowingChanged: {
        if (showing)
            tipHolder.get()
    }
    Deferred {
        id: tipHolder
        ToolTip {
            id: tip
            parent: fullText
            visible: fullText.showing
            delay: 600
            text: fullText.text
            contentItem: T.Label {
                text: tip.text
                font: tip.font
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: tip.Material.foreground
            }
        }
    }
}
