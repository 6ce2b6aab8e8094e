import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Controls.Material
import Tallyway

// RoundAction: a circular icon-only action; its text is the accessible name and the tool tip.
T.Button {
    id: action
    property string iconPath: ""
    property bool filledIcon: true
    property real diameter: theme.controls.iconButtonLg
    property var gradientColors: []
    property real iconSize: 22
    readonly property bool hasGradient: !!gradientColors && gradientColors.length >= 2
    readonly property color plainFill: (pressed || hovered) ? theme.heroLabelHover : theme.heroLabelSurface

    implicitWidth: Math.max(window.minTarget, diameter)
    implicitHeight: implicitWidth
    padding: 0
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    Accessible.name: text
    opacity: enabled ? 1 : 0.55
    scale: pressed ? 0.92 : 1
    Behavior on scale {
        NumberAnimation { duration: theme.motion.fast; easing.type: Easing.OutCubic }
    }

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: action.iconSize
            height: action.iconSize
            path: action.iconPath
            tint: theme.heroText
            filled: action.filledIcon
        }
    }

    // Without gradient colours both stops carry the plain fill, so one rectangle serves both looks.
    background: Rectangle {
        radius: width / 2
        border.width: action.activeFocus ? 3 : 1
        border.color: action.activeFocus ? theme.heroText : action.hasGradient ? "transparent" : theme.heroControlBorder
        gradient: Gradient {
            GradientStop { position: 0; color: action.hasGradient ? action.gradientColors[0] : action.plainFill }
            GradientStop { position: 1; color: action.hasGradient ? action.gradientColors[1] : action.plainFill }
        }
    }

    // The tool tip is made the first time the pointer rests on the action; most starts never show it.
    onHoveredChanged: {
        if (hovered && text !== "")
            actionTipHolder.get()
    }
    Deferred {
        id: actionTipHolder
        ToolTip {
            id: actionTip
            objectName: action.objectName !== "" ? action.objectName + "Tip" : ""
            parent: action
            visible: action.hovered && action.text !== ""
            delay: 600
            text: action.text
            contentItem: T.Label {
                text: actionTip.text
                font: actionTip.font
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: actionTip.Material.foreground
            }
        }
    }
}
