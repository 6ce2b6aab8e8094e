import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Controls.Material
import Tallyway

// UiCombo: a combo box with its display text and a chevron on its trailing side.
//
// The text, and each entry of the list, keeps to one line (three when the platform's fonts are large)
// and is elided to the room it has: a server's name may be thousands of characters long, and must not
// grow the combo or the list. The whole text shows as a tool tip where it was cut, under the pointer
// and also where the keyboard is (the focused combo, the row arrowed to in its list). Like UiLabel, the
// text starts at the leading edge whatever its script.
ComboBox {
    id: combo
    property bool onHero: false

    padding: 0
    leftPadding: 0
    rightPadding: 0
    topInset: 0
    bottomInset: 0
    implicitHeight: Math.max(window.minTarget, implicitContentHeight + 20)
    font.pointSize: window.px(theme.size.base)
    Material.foreground: theme.text
    Material.background: theme.surface
    Accessible.name: displayText

    readonly property int maximumLines: window.fontScale > 1.4 ? 3 : 1

    // The open list is named after the combo box (a pop-up takes no name of its own on this Qt
    // version), so that a screen reader entering it says whose choices these are. It is named as it
    // opens (the combo box is down while its list shows, and from the press that opens it): reading
    // `popup` makes the list, which is left until then rather than made with every combo box.
    onDownChanged: {
        if (down)
            ScreenReader.name(popup, Accessible.name)
    }

    contentItem: T.Label {
        text: combo.displayText
        font: combo.font
        color: combo.onHero ? theme.heroText : theme.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: combo.maximumLines
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        leftPadding: combo.mirrored ? 36 : 14
        rightPadding: combo.mirrored ? 14 : 36

        FullTextTip {
            cut: parent.truncated && !combo.down
            keyboard: combo.visualFocus
        }
    }

    indicator: Icon {
        path: window.icons.chevron
        width: 12
        height: 12
        tint: combo.onHero ? theme.heroText : theme.ink2
        x: combo.mirrored ? 16 : combo.width - 12 - 16
        y: (combo.height - height) / 2
    }

    background: Rectangle {
        implicitWidth: 120
        radius: combo.onHero ? height / 2 : theme.radii.md
        color: combo.onHero ? (combo.hovered ? theme.heroLabelHover : theme.heroLabelSurface) : theme.glass2
        border.width: combo.activeFocus ? 2 : 1
        border.color: combo.activeFocus ? (combo.onHero ? theme.heroText : theme.focus)
            : (combo.onHero ? theme.heroControlBorder : theme.controlBorder)
    }

    // Spelled out as a Component: an inline component does not wrap a delegate object by itself.
    delegate: Component {
        ItemDelegate {
            id: row
            width: ListView.view.width
            text: combo.textRole ? (Array.isArray(combo.model) ? modelData[combo.textRole] : model[combo.textRole])
                                 : modelData
            font: combo.font
            highlighted: combo.highlightedIndex === index
            hoverEnabled: combo.hoverEnabled
            // Arrowing through the open list moves the keyboard's place onto a row, which a screen
            // reader follows as the list's focused, selected item.
            Accessible.focusable: true
            Accessible.selectable: true
            Accessible.focused: highlighted && combo.popup.opened
            Accessible.selected: highlighted
            onHighlightedChanged: {
                if (highlighted && combo.popup.opened)
                    ScreenReader.follow(row)
            }
            contentItem: T.Label {
                text: row.text
                font: row.font
                color: theme.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: combo.maximumLines
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter

                FullTextTip {
                    keyboard: row.highlighted && combo.popup.opened
                }
            }
        }
    }
}
