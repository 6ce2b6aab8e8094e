import QtQuick
import QtQuick.Layouts
import Tallyway

// A button of the account cards' button grids. Equal preferred widths share a row evenly between its
// buttons, and none is ever narrower than its text: while a scrolling page is first laid out at almost
// no width, wrapping buttons in these nested layouts would otherwise resize one another from inside
// their own text's width binding.
UiButton {
    Layout.fillWidth: true
    Layout.minimumWidth: implicitWidth
    Layout.preferredWidth: 400
}
