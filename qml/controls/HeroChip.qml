import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts

// HeroChip: a read-only pill of the timer panel. Given less width than its text needs (a long project
// name), it elides the text and shows the whole of it as a tool tip; its accessible name stays whole.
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
        width: Math.min(implicitWidth, Math.max(0, chip.width - 32))
        spacing: 8
        Rectangle {
            visible: chip.dot.a > 0
            Layout.minimumWidth: 8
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
            Layout.minimumWidth: 14
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
        }
        T.Label {
            id: chipText
            Layout.fillWidth: true
            text: chip.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: theme.heroText
            font.pointSize: window.px(theme.size.base)
            font.weight: Font.Medium
        }
    }
    FullTextTip {
        text: chip.text
        cut: chipText.truncated
    }
}
