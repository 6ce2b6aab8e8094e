import QtQuick
import QtQuick.Controls

// UiLabel: the window's wrapping body text.
Label {
    color: window.ink
    font.pointSize: window.px(theme.size.base)
    wrapMode: Text.Wrap
    lineHeight: 1.3
    lineHeightMode: Text.ProportionalHeight
    textFormat: Text.PlainText
}
