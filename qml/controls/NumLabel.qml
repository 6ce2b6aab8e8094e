import QtQuick
import QtQuick.Templates as T

// NumLabel: numbers, dates and times, kept left to right inside a Hebrew layout.
T.Label {
    LayoutMirroring.enabled: false
    horizontalAlignment: window.hebrew ? Text.AlignRight : Text.AlignLeft
    color: window.ink
    font.pointSize: window.px(theme.size.md)
    font.weight: Font.Medium
    wrapMode: Text.NoWrap
    textFormat: Text.PlainText
}
