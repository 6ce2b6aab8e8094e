import QtQuick
import QtQuick.Templates as T

// UiLabel: the window's wrapping body text. Like every label here whose colour is always set, it is
// the template's label: the styled one adds only bindings for a colour that is overridden anyway.
//
// Its text starts at the leading edge of the layout (the right in Hebrew, the left in English)
// whatever the script of the text itself: left to itself, a label aligns by its own text, so a Latin
// name from the server would stand at the far side of a Hebrew row, and a Hebrew one at the far side
// of an English row. The alignment is set, so that the window's mirroring turns it.
T.Label {
    horizontalAlignment: Text.AlignLeft
    color: window.ink
    font.pointSize: window.px(theme.size.base)
    wrapMode: Text.Wrap
    lineHeight: 1.3
    lineHeightMode: Text.ProportionalHeight
    textFormat: Text.PlainText
}
