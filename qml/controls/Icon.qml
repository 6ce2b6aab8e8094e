import QtQuick
import QtQuick.Shapes

// Icon: one path of the 24-unit icon grid, stroked or filled in one colour, scaled to the item.
Item {
    id: icon
    property string path: ""
    property color tint: window.ink
    property bool filled: false
    property real stroke: 1.8
    implicitWidth: theme.controls.iconSm
    implicitHeight: theme.controls.iconSm
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        visible: icon.path !== ""
        ShapePath {
            // Scaled against the outer item: the shape's own size follows its scaled path.
            scale: Qt.size(icon.width / 24, icon.height / 24)
            strokeColor: icon.filled ? "transparent" : icon.tint
            strokeWidth: icon.filled ? -1 : icon.stroke
            fillColor: icon.filled ? icon.tint : "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.path }
        }
    }
}
