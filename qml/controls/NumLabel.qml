import QtQuick
import QtQuick.Controls

// NumLabel: numbers, dates and times, kept left to right inside a Hebrew layout.
Label {
    LayoutMirroring.enabled: false
    horizontalAlignment: window.hebrew ? Text.AlignRight : Text.AlignLeft
    color: window.ink
    font.pointSize: window.px(theme.size.md)
    font.weight: Font.Medium
    wrapMode: Text.NoWrap
    textFormat: Text.PlainText
}
