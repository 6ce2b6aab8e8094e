import QtQuick

// The window's design tokens: every colour, type size, radius, control size and duration that a screen
// or control uses comes from the one instance the window creates. Only `dark` is writable; the window
// binds it to the appearance switch, which is stored nowhere, so every run starts light.
//
// Colours with eight hex digits carry the alpha byte first (#AARRGGBB) and blend over what lies beneath,
// mostly the window's bg1-to-bg2 gradient.
QtObject {
    id: themeData

    property bool dark: false

    // Semantic roles (dark value first, then light).
    readonly property color canvas: dark ? "#101216" : "#E6E8EC"
    readonly property color surface: dark ? "#1D2029" : "#F8F9FC"
    readonly property color surfaceSoft: dark ? "#272C39" : "#D6DAE3"
    readonly property color text: dark ? "#F2F3F6" : "#111216"
    readonly property color muted: dark ? "#C5C9D2" : "#3C3F47"
    readonly property color line: dark ? "#424956" : "#BCC1CD"
    readonly property color controlBorder: dark ? "#979CA8" : "#6C717D"
    readonly property color primary: dark ? "#F2F3F6" : "#0D0E10"
    readonly property color primaryLabel: dark ? "#0D0E10" : "#FFFFFF"
    // An initializer on a property named on<Capital> would be read as a signal handler, hence aliases.
    readonly property alias onPrimary: themeData.primaryLabel
    readonly property color primarySoft: dark ? "#333F5C" : "#D3DAED"
    readonly property color focus: dark ? "#F2F3F6" : "#111216"
    readonly property color danger: dark ? "#F4A6A2" : "#AD3934"
    readonly property color dangerLabel: dark ? "#101216" : "#FFFFFF"
    readonly property color secondary: dark ? "#272C39" : "#D6DAE3"
    readonly property color secondaryLabel: dark ? "#F2F3F6" : "#111216"
    readonly property alias onSecondary: themeData.secondaryLabel

    // Surfaces and accents (dark value first, then light).
    readonly property color bg1: dark ? "#101216" : "#E6E8EC"
    readonly property color bg2: dark ? "#181C27" : "#C6CDDB"
    readonly property color glass: dark ? "#0BFFFFFF" : "#66FFFFFF"
    readonly property color glass2: dark ? "#17FFFFFF" : "#ADFFFFFF"
    readonly property color glassBorder: dark ? "#14FFFFFF" : "#C7FFFFFF"
    readonly property color card: dark ? "#0EFFFFFF" : "#D6FBFBFD"
    readonly property color cardBorder: dark ? "#12FFFFFF" : "#F2FFFFFF"
    readonly property color btnHover: dark ? "#21FFFFFF" : "#F2FFFFFF"
    readonly property color btnBorder: dark ? "#1CFFFFFF" : "#1A111216"
    readonly property color ink2: dark ? "#C5C9D2" : "#3C3F47"
    readonly property color inkMuted: dark ? "#979CA8" : "#6C717D"
    readonly property color hairline: dark ? "#12FFFFFF" : "#14111216"
    readonly property color hairline2: dark ? "#2BFFFFFF" : "#2B111216"
    readonly property color blue: dark ? "#7F9BE6" : "#6F8DD9"
    readonly property color blueInk: dark ? "#B3C5F6" : "#3D5CAE"
    readonly property color red: dark ? "#E7736E" : "#DF6A65"
    readonly property color redInk: dark ? "#F4A6A2" : "#AD3934"
    readonly property color redSoft: dark ? "#29E7736E" : "#29DF6A65"
    readonly property color track: dark ? "#12FFFFFF" : "#0F111216"
    readonly property color rowHover: dark ? "#0BFFFFFF" : "#0A111216"
    readonly property color overlay: dark ? "#8C08090C" : "#73C6CDDB"

    // The timer hero and its controls look the same in both themes. The gradient lists hold colours
    // only: the hero lays its three stops left to right at 0, 0.5 and 1 in both languages, the round
    // buttons lay their two stops top to bottom over a fill of the first colour.
    readonly property var heroRunning: ["#4D6FD6", "#6F8DD9", "#9BB0EE"]
    readonly property var heroIdle: ["#121318", "#1D2029", "#2A2F3D"]
    readonly property color heroText: "#FFFFFF"
    readonly property color heroMuted: "#BFFFFFFF"
    readonly property color heroControlBorder: "#57FFFFFF"
    readonly property color heroShade: "#3D0D0E10"
    readonly property color heroLabelSurface: "#AD0D0E10"
    readonly property color heroLabelHover: "#C70D0E10"
    readonly property var stopGradient: ["#EF7B76", "#D9534D"]
    readonly property var startGradient: ["#87A2EA", "#5B7BE0"]
    readonly property var recordingGradient: ["#EF7B76", "#D9534D"]

    // Type sizes in design pixels; a use site turns them into point sizes through the window's px().
    readonly property var size: ({
        xs: 11.5,
        sm: 12.5,
        base: 13,
        md: 13.5,
        lg: 15,
        xl: 17,
        xxl: 22,
        kpi: 38,
        clock: 68
    })

    // Corner radii in logical pixels.
    readonly property var radii: ({
        xs: 8,
        sm: 14,
        md: 16,
        lg: 18,
        xl: 22,
        xxl: 26
    })

    // Control dimensions in logical pixels.
    readonly property var controls: ({
        minTarget: 44,
        iconSm: 18,
        iconButtonLg: 64,
        mainButton: 104,
        rowMinHeight: 54,
        railWidth: 128,
        focusWidth: 2,
        focusGap: 2
    })

    // Durations in milliseconds.
    readonly property var motion: ({
        fast: 200
    })
}
