import QtQuick

// Icon: one path of the 24-unit icon grid, stroked or filled in one colour, scaled to the item.
// Drawn as a small SVG image: an image costs far less to create than a shape item, and identical
// icons share one cached picture.
Item {
    id: icon
    property string path: ""
    property color tint: window.ink
    property bool filled: false
    property real stroke: 1.8
    implicitWidth: theme.controls.iconSm
    implicitHeight: theme.controls.iconSm
    Accessible.ignored: true

    // The tint as SVG understands it: rgb() and a separate opacity (SVG has no #AARRGGBB).
    function paint(c) {
        return "rgb(" + Math.round(c.r * 255) + "," + Math.round(c.g * 255) + "," + Math.round(c.b * 255) + ")"
    }

    Image {
        anchors.fill: parent
        visible: icon.path !== ""
        sourceSize: Qt.size(Math.max(1, Math.ceil(icon.width)), Math.max(1, Math.ceil(icon.height)))
        fillMode: Image.Stretch
        smooth: true
        source: icon.path === "" ? ""
            : "data:image/svg+xml;utf8," + encodeURIComponent(
                "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path d='" + icon.path + "'"
                + (icon.filled
                    ? " fill='" + icon.paint(icon.tint) + "' fill-opacity='" + icon.tint.a + "' stroke='none'"
                    : " fill='none' stroke='" + icon.paint(icon.tint) + "' stroke-opacity='" + icon.tint.a
                      + "' stroke-width='" + icon.stroke + "' stroke-linecap='round' stroke-linejoin='round'")
                + "/></svg>")
    }
}
