import QtQuick
import QtQuick.Templates as T

// UiLabel: the window's wrapping body text. Like every label here whose colour is always set, it is
// the template's label: the styled one adds only bindings for a colour that is overridden anyway.
T.Label {
    color: window.ink
    font.pointSize: window.px(theme.size.base)
    wrapMode: Text.Wrap
    lineHeight: 1.3
    lineHeightMode: Text.ProportionalHeight
    textFormat: Text.PlainText
}
