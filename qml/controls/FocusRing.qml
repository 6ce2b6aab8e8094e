import QtQuick

// FocusRing: the keyboard's place on a control, drawn as a ring of the theme's focus width along the
// control's edge. The control's own fill keeps clear of it by the focus gap while it shows, so that
// the ring reads by its shape even where the focus colour is the fill's colour:
//
//     background: Item {
//         FocusRing { shown: control.visualFocus; radius: theme.radii.lg }
//         Rectangle {
//             anchors.fill: parent
//             anchors.margins: control.visualFocus ? theme.controls.focusWidth + theme.controls.focusGap : 0
//         }
//     }
Rectangle {
    property bool shown: false

    anchors.fill: parent
    visible: shown
    color: "transparent"
    border.width: theme.controls.focusWidth
    border.color: theme.focus
}
