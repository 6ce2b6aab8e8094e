import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts

// HeroChip: a read-only pill of the timer panel.
Rectangle {
    id: chip
    property string text: ""
    property string iconPath: ""
    property color dot: "transparent"

    implicitHeight: Math.max(window.minTarget, chipRow.implicitHeight + 16)
    implicitWidth: chipRow.implicitWidth + 32
    radius: height / 2
    color: theme.heroLabelSurface
    border.width: 1
    border.color: theme.heroControlBorder
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    RowLayout {
        id: chipRow
        anchors.centerIn: parent
        spacing: 8
        Rectangle {
            visible: chip.dot.a > 0
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: chip.dot
            border.width: 1
            border.color: theme.heroText
        }
        Icon {
            visible: chip.iconPath !== ""
            path: chip.iconPath
            tint: theme.heroText
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
        }
        T.Label {
            text: chip.text
            textFormat: Text.PlainText
            color: theme.heroText
            font.pointSize: window.px(theme.size.base)
            font.weight: Font.Medium
        }
    }
}
