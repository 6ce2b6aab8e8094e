import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Layouts
import Tallyway

// The navigation rail: the application's image and name, one button per screen, and the language and
// theme toggles. The window places it as `tabs`; its current index selects the screen.
Rectangle {
    id: rail
    // 0 Timer, 1 Reports, 2 Import, 3 Settings, 4 Timesheets; screens may set it.
    property int currentIndex: 0
    readonly property var entries: [
        { he: "טיימר", en: "Timer", icon: "timer" },
        { he: "דוחות", en: "Reports", icon: "reports" },
        { he: "ייבוא", en: "Import", icon: "imports" },
        { he: "הגדרות", en: "Settings", icon: "settings" },
        { he: "בדיקת שעות", en: "Timesheets", icon: "review" }
    ]

    color: theme.glass

    Rectangle {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: 1
        color: theme.glassBorder
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        anchors.topMargin: 16
        spacing: 6

        Image {
            source: "qrc:/qt/qml/Tallyway/timer.svg"
            sourceSize: Qt.size(34, 34)
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            Layout.alignment: Qt.AlignHCenter
        }
        UiLabel {
            text: "Tallyway"
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.bottomMargin: 10
        }

        ListView {
            id: railList
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            boundsBehavior: Flickable.StopAtBounds
            model: rail.entries
            // The entries are one group of page tabs: one of them is the screen shown.
            Accessible.role: Accessible.PageTabList
            Accessible.name: window.label("מסכים", "Screens")

            delegate: T.Button {
                id: railButton
                readonly property int entryIndex: index
                readonly property color textColor: checked ? theme.onPrimary : theme.muted

                objectName: "navigation" + entryIndex
                width: ListView.view.width
                height: Math.max(58, window.minTarget, implicitContentHeight + 16)
                padding: 8
                topInset: 0
                bottomInset: 0
                leftInset: 0
                rightInset: 0
                text: window.label(modelData.he, modelData.en)
                Accessible.name: text
                // Read as a role by the window's accessible interface (controlaccessible.h).
                readonly property int accessibleRole: Accessible.PageTab
                font.pointSize: window.px(theme.size.xs)
                font.weight: Font.Medium
                checkable: true
                checked: rail.currentIndex === entryIndex
                onClicked: {
                    rail.currentIndex = entryIndex
                    // A click toggles the check state; the current index alone decides it.
                    checked = Qt.binding(function () { return rail.currentIndex === railButton.entryIndex })
                }

                contentItem: ColumnLayout {
                    spacing: 5
                    Icon {
                        path: window.icons[modelData.icon]
                        tint: railButton.textColor
                        stroke: 1.5
                        Layout.preferredWidth: 19
                        Layout.preferredHeight: 19
                        Layout.alignment: Qt.AlignHCenter
                    }
                    T.Label {
                        text: railButton.text
                        font: railButton.font
                        color: railButton.textColor
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        // A word wider than the rail shrinks instead of breaking.
                        fontSizeMode: Text.HorizontalFit
                        minimumPointSize: Math.max(7, 0.75 * railButton.font.pointSize)
                        Layout.fillWidth: true
                    }
                }

                // The keyboard's place is a ring of its own around the entry, apart from its fill by a
                // gap: the focus colour is the fill's colour in both themes.
                background: Item {
                    FocusRing {
                        shown: railButton.visualFocus
                        radius: theme.radii.lg
                    }
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: railButton.visualFocus ? theme.controls.focusWidth + theme.controls.focusGap : 0
                        radius: theme.radii.lg - anchors.margins
                        color: railButton.checked ? theme.primary : railButton.hovered ? theme.rowHover : "transparent"
                    }
                }
            }
        }

        RowLayout {
            spacing: 6
            Layout.alignment: Qt.AlignHCenter

            T.Button {
                id: languageToggle
                objectName: "languageToggle"
                implicitWidth: window.minTarget
                implicitHeight: window.minTarget
                padding: 0
                topInset: 0
                bottomInset: 0
                leftInset: 0
                rightInset: 0
                text: window.label("EN", "עב")
                Accessible.name: window.label("שנה שפה לאנגלית", "Switch language to Hebrew")
                onClicked: window.hebrew = !window.hebrew
                contentItem: T.Label {
                    text: languageToggle.text
                    textFormat: Text.PlainText
                    color: theme.text
                    font.pointSize: window.px(theme.size.xs)
                    font.weight: Font.Medium
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: width / 2
                    color: languageToggle.hovered ? theme.btnHover : theme.glass2
                    border.width: languageToggle.activeFocus ? 2 : 1
                    border.color: languageToggle.activeFocus ? theme.focus : theme.controlBorder
                }
            }

            T.Button {
                id: themeToggle
                objectName: "themeToggle"
                implicitWidth: window.minTarget
                implicitHeight: window.minTarget
                padding: 0
                topInset: 0
                bottomInset: 0
                leftInset: 0
                rightInset: 0
                Accessible.name: window.darkTheme.checked ? window.label("מצב בהיר", "Light appearance")
                                                   : window.label("מצב כהה", "Dark appearance")
                onClicked: window.darkTheme.checked = !window.darkTheme.checked
                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        stroke: 1.5
                        path: window.darkTheme.checked ? window.icons.sun : window.icons.moon
                        tint: theme.onPrimary
                    }
                }
                background: Item {
                    FocusRing {
                        shown: themeToggle.activeFocus
                        radius: width / 2
                    }
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: themeToggle.activeFocus ? theme.controls.focusWidth + theme.controls.focusGap : 0
                        radius: width / 2
                        color: theme.primary
                    }
                }
            }
        }
    }
}
