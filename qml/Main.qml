import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Shapes

// The root window: language and scale, the theme, the window helpers every screen calls, the timer state
// that every timer control shares, the shell (rail, status strip, update notice, screen stack,
// shortcuts) and the shared controls. The application reaches it only through the context properties
// `controller` and `trayAvailable`.
//
// Every control that shows data renders plain text: a server name or message holding markup must never
// be laid out as rich text, which would also fetch any image it names.
//
// Other files of the module use the shared controls as Main.UiButton and so on; such a file can only be
// created through a Loader (as the rail, the status strip and the update notice are), because a file
// that Main names directly and that names Main back is a cycle the engine refuses. For the same reason
// this file has no "ComponentBehavior: Bound" pragma: bound inline components cannot be created from
// another file.
ApplicationWindow {
    id: window
    objectName: "timerWindow"
    width: 1180
    height: 820
    minimumWidth: 820
    minimumHeight: 620
    visible: true
    title: "Tallyway"

    // ---- Language and scale ----
    property bool hebrew: true
    readonly property real fontScale: Math.max(0.75, Qt.application.font.pointSize / 11)
    readonly property real minTarget: theme.controls.minTarget
    readonly property bool compact: width < 1100 || fontScale > 1.4
    property string platformOs: Qt.platform.os

    readonly property color canvas: theme.canvas
    readonly property color surface: theme.surface
    readonly property color surfaceSoft: theme.surfaceSoft
    readonly property color ink: theme.text
    readonly property color muted: theme.muted
    readonly property color line: theme.line
    readonly property color accent: theme.blueInk

    // Icon paths on a 24 by 24 grid, drawn by Icon.
    readonly property var icons: ({
        timer: "M4 13a8 8 0 1 0 16 0a8 8 0 1 0-16 0M12 9v4l3 2M9 2h6M12 2v3",
        reports: "M4 3v18h17M8 17v-5M13 17V7M18 17V4",
        imports: "M12 3v12m-5-5 5 5 5-5M4 17v4h16v-4",
        settings: "M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6M12 2.5v3M12 18.5v3M4.6 4.6l2.1 2.1M17.3 17.3l2.1 2.1M2.5 12h3M18.5 12h3M4.6 19.4l2.1-2.1M17.3 6.7l2.1-2.1",
        review: "M9 11l3 3 8-8M20 12v6.5a2.5 2.5 0 0 1-2.5 2.5h-11A2.5 2.5 0 0 1 4 18.5v-11A2.5 2.5 0 0 1 6.5 5H15",
        mic: "M12 3.5a3 3 0 0 0-3 3v5.5a3 3 0 0 0 6 0V6.5a3 3 0 0 0-3-3zM5.8 11.5a6.2 6.2 0 0 0 12.4 0M12 17.8v2.7",
        pause: "M7 5.5h3.2v13H7zM13.8 5.5H17v13h-3.2z",
        play: "M8 5.5v13l11-6.5z",
        stop: "M6.5 6.5h11v11h-11z",
        search: "M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14M20 20l-3.5-3.5",
        sync: "M20.5 12a8.5 8.5 0 0 1-14.7 5.8L3.5 15.5M3.5 20v-4.5H8M3.5 12a8.5 8.5 0 0 1 14.7-5.8l2.3 2.3M20.5 4v4.5H16",
        plus: "M12 5v14M5 12h14",
        edit: "M4 20h4L19 9l-4-4L4 16z",
        dots: "M6 12h.01M12 12h.01M18 12h.01",
        moon: "M20.5 14.5A8.5 8.5 0 1 1 9.5 3.5a7 7 0 0 0 11 11z",
        sun: "M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8M12 2.5v2M12 19.5v2M4.6 4.6 6 6M18 18l1.4 1.4M2.5 12h2M19.5 12h2M4.6 19.4 6 18M18 6l1.4-1.4",
        check: "M5 12.5 10 17.5 19 7.5",
        lock: "M7.5 11h9a2.5 2.5 0 0 1 2.5 2.5v5a2.5 2.5 0 0 1-2.5 2.5h-9A2.5 2.5 0 0 1 5 18.5v-5A2.5 2.5 0 0 1 7.5 11zM8 11V8a4 4 0 0 1 8 0v3",
        download: "M12 3.5v12m-4.5-4.5 4.5 4.5 4.5-4.5M5 20.5h14",
        chevron: "m6 9 6 6 6-6"
    })

    // ---- Timer state shared by every timer control ----
    property var selectedTagIds: []
    property string quickPendingProject: ""
    property bool suggestionsOpen: false
    property bool accountSignedInNow: controller.accountSignedIn
    readonly property bool timerActive: textOf(controller.timer.id) !== ""
    readonly property bool timerPaused: timerActive && textOf(controller.timer.paused_at) !== ""
    readonly property bool canWriteTime: !controller.busy && controller.secureStorage && controller.workspace !== ""
    readonly property bool firstWorkspaceStep: !!controller.needsFirstWorkspace
    readonly property var earningsState: controller.earnings ? controller.earnings : ({})
    // The workspace whose reviews were last asked for by entering the review screen.
    property string reviewsLoadedFor: ""

    onAccountSignedInNowChanged: {
        if (accountSignedInNow)
            return
        description.text = ""
        manualDescription.text = ""
        manualFrom.text = ""
        manualTo.text = ""
    }
    onFirstWorkspaceStepChanged: {
        if (firstWorkspaceStep)
            tabs.currentIndex = 0
    }

    // ---- Theme ----
    Theme {
        id: theme
        objectName: "clientTheme"
        dark: darkTheme.checked
    }

    Material.theme: darkTheme.checked ? Material.Dark : Material.Light
    Material.accent: theme.blueInk
    Material.primary: theme.primary
    Material.foreground: theme.text
    Material.background: theme.surface
    palette.window: theme.canvas
    palette.windowText: theme.text
    palette.base: theme.surface
    palette.text: theme.text
    palette.button: theme.secondary
    palette.buttonText: theme.onSecondary
    palette.highlight: theme.primary
    palette.highlightedText: theme.onPrimary
    color: theme.bg1
    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0; color: theme.bg1 }
            GradientStop { position: 1; color: theme.bg2 }
        }
    }

    LayoutMirroring.enabled: hebrew
    LayoutMirroring.childrenInherit: true

    // ---- Lifecycle ----
    Component.onCompleted: hebrew = controller.uiLanguage() !== "en"
    onHebrewChanged: controller.setUiLanguage(hebrew ? "he" : "en")
    // With a tray the window only hides; the tray brings it back.
    onClosing: (close) => {
        if (!trayAvailable)
            return
        close.accepted = false
        window.hide()
    }

    // ---- Window helpers ----
    function label(he, en) {
        return hebrew ? he : en
    }

    function px(size) {
        return size * 0.75 * fontScale
    }

    function textOf(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function twoDigits(n) {
        const text = String(n)
        return text.length < 2 ? "0" + text : text
    }

    function messageText(message) {
        return StatusText.translate(message, hebrew)
    }

    function duration(value) {
        let seconds = Number(value)
        if (!isFinite(seconds) || seconds < 0)
            seconds = 0
        seconds = Math.floor(seconds)
        return twoDigits(Math.floor(seconds / 3600)) + ":" + twoDigits(Math.floor(seconds / 60) % 60) + ":"
            + twoDigits(seconds % 60)
    }

    function clock(text) {
        let shown = textOf(text)
        if (shown === "")
            shown = "00:00:00"
        return /^0\d:/.test(shown) ? shown.substring(1) : shown
    }

    function stamp(timestamp, zone) {
        const text = textOf(timestamp)
        if (text === "")
            return ""
        const formatted = controller.entryStamp(text, textOf(zone) !== "" ? String(zone) : controller.timezone)
        return formatted !== "" ? formatted : text.replace("T", " ").substring(0, 16)
    }

    function inputStamp(timestamp) {
        const text = textOf(timestamp)
        if (text === "")
            return ""
        const formatted = controller.entryInputStamp(text, controller.timezone)
        return formatted !== "" ? formatted : text
    }

    function exampleStamp(minutes) {
        let offset = Number(minutes)
        if (!isFinite(offset))
            offset = 0
        const hour = new Date()
        hour.setMinutes(0, 0, 0)
        return inputStamp(new Date(hour.getTime() + offset * 60000).toISOString())
    }

    function entryCount(n) {
        let count = Number(n)
        if (!isFinite(count))
            count = 0
        return count === 1 ? label("רשומה אחת", "1 entry") : String(count) + label(" רשומות", " entries")
    }

    function entryDay(timestamp) {
        const day = controller.entryDay(textOf(timestamp), controller.timezone)
        return day !== "" ? day : label("תאריך לא ידוע", "Unknown date")
    }

    function withDetail(text, status) {
        const detail = status ? textOf(status.detail) : ""
        return detail !== "" ? text + " " + label("הודעת השרת: ", "Server: ") + messageText(detail) : text
    }

    function dialogOpen() {
        return manualDialog.visible || editDialog.visible || splitDialog.visible || deleteEntryDialog.visible
            || mergeDialog.visible || deletedDialog.visible || cancelImportDialog.visible || catalogDialog.visible
            || quickProjectDialog.visible || aboutDialog.visible || discardBlockedDialog.visible
            || createPeriodDialog.visible || approveDialog.visible || reasonDialog.visible
            || dictationDialog.visible || commandPalette.visible
    }

    // The position of the selected workspace among the listed ones, -1 when it is not listed.
    function workspaceIndex() {
        const listed = controller.workspaces
        for (let i = 0; i < listed.length; ++i) {
            if (textOf(listed[i].id) === controller.workspace)
                return i
        }
        return -1
    }

    // ---- Fenced timer actions ----
    // What the user saw when an action was offered; the controller refuses the action when it moved.
    function timerFence() {
        const timer = controller.timer
        // Read the version as the controller does: a JSON number, else 0.
        const version = typeof timer.version === "number" && isFinite(timer.version) ? timer.version : 0
        return {
            generation: controller.scopeGeneration,
            timerId: textOf(timer.id),
            version: version,
            active: timerActive,
            paused: timerPaused
        }
    }

    function toggleTimer(fence) {
        if (fence.active) {
            controller.stopTimer(fence.generation, fence.timerId, fence.version)
            return
        }
        controller.startTimerWithMetadata(fence.generation, description.text, textOf(projectSelect.currentValue),
                                          billable.checked, selectedTagIds)
    }

    function togglePause(fence) {
        if (!fence.active)
            return
        if (fence.paused)
            controller.resumeTimer(fence.generation, fence.timerId, fence.version)
        else
            controller.pauseTimer(fence.generation, fence.timerId, fence.version)
    }

    function applySuggestion(row) {
        description.text = textOf(row.description)
        const project = projectSelect.indexOfValue(textOf(row.project_id))
        projectSelect.currentIndex = project >= 0 ? project : projectSelect.count > 0 ? 0 : -1
        billable.checked = !!row.billable
        selectedTagIds = row.tag_ids ? row.tag_ids : []
        description.forceActiveFocus()
    }

    // Loads the reviews once per workspace when the review screen comes to the front.
    function enterReview() {
        if (tabs.currentIndex !== 4 || controller.workspace === "" || controller.workspace === reviewsLoadedFor
                || controller.busy)
            return
        reviewsLoadedFor = controller.workspace
        controller.loadReviews()
    }

    // ---- Shortcuts ----
    Shortcut {
        sequence: "Ctrl+Shift+Space"
        enabled: window.canWriteTime && !window.dialogOpen()
        onActivated: window.toggleTimer(window.timerFence())
    }
    Shortcut {
        sequence: "Ctrl+K"
        onActivated: commandPalette.openPalette()
    }
    Shortcut {
        sequence: "Ctrl+Shift+V"
        enabled: !window.dialogOpen()
        onActivated: dictationDialog.open()
    }

    // ---- Shared controls ----

    // Icon: one path of the 24-unit icon grid, stroked or filled in one colour, scaled to the item.
    component Icon: Item {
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

    // UiLabel: the window's wrapping body text.
    component UiLabel: Label {
        color: window.ink
        font.pointSize: window.px(theme.size.base)
        wrapMode: Text.Wrap
        lineHeight: 1.3
        lineHeightMode: Text.ProportionalHeight
        textFormat: Text.PlainText
    }

    // NumLabel: numbers, dates and times, kept left to right inside a Hebrew layout.
    component NumLabel: Label {
        LayoutMirroring.enabled: false
        horizontalAlignment: window.hebrew ? Text.AlignRight : Text.AlignLeft
        color: window.ink
        font.pointSize: window.px(theme.size.md)
        font.weight: Font.Medium
        wrapMode: Text.NoWrap
        textFormat: Text.PlainText
    }

    // UiButton: a pill-shaped button with an optional icon, in the normal or the hero look.
    component UiButton: Button {
        id: button
        property string iconPath: ""
        property bool onHero: false
        readonly property color textColor: onHero ? theme.heroText
            : highlighted ? theme.onPrimary
            : (checked || pressed || hovered) ? theme.text : theme.onSecondary
        readonly property real ringInset: activeFocus ? theme.controls.focusWidth + theme.controls.focusGap : 0

        topPadding: 10
        bottomPadding: 10
        leftPadding: 18
        rightPadding: 18
        topInset: 0
        bottomInset: 0
        leftInset: 0
        rightInset: 0
        implicitHeight: Math.max(window.minTarget, implicitContentHeight + 20)
        implicitWidth: Math.max(window.minTarget, implicitContentWidth + 36)
        font.pointSize: window.px(theme.size.base)
        font.weight: Font.Medium
        Accessible.name: text
        opacity: enabled ? 1 : 0.5

        // Icon and text centred together; the text wraps within the room the icon leaves. A Row rather
        // than a layout: a wrapping text inside a layout sized by its own content never settles.
        contentItem: Item {
            implicitWidth: (button.iconPath !== "" ? 16 + 8 : 0) + buttonText.implicitWidth
            implicitHeight: Math.max(button.iconPath !== "" ? 16 : 0, buttonText.height)

            Row {
                anchors.centerIn: parent
                spacing: 8
                Icon {
                    visible: button.iconPath !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    path: button.iconPath
                    tint: button.textColor
                }
                Label {
                    id: buttonText
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Math.max(0, button.availableWidth - (button.iconPath !== "" ? 24 : 0)))
                    text: button.text
                    font: button.font
                    color: button.textColor
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        background: Rectangle {
            radius: height / 2
            color: "transparent"
            border.color: theme.focus
            border.width: button.activeFocus ? theme.controls.focusWidth : 0

            Rectangle {
                anchors.fill: parent
                anchors.margins: button.ringInset
                radius: height / 2
                color: button.onHero ? ((button.pressed || button.hovered) ? theme.heroLabelHover : theme.heroLabelSurface)
                    : button.highlighted ? theme.primary
                    : button.checked ? theme.primarySoft
                    : (button.pressed || button.hovered) ? theme.surfaceSoft : theme.secondary
                border.width: 1
                border.color: button.onHero ? theme.heroControlBorder
                    : button.highlighted ? theme.primary : theme.controlBorder
            }
        }
    }

    // RoundAction: a circular icon-only action; its text is the accessible name and the tool tip.
    component RoundAction: Button {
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

        ToolTip {
            id: actionTip
            visible: action.hovered && action.text !== ""
            delay: 600
            text: action.text
            contentItem: Label {
                text: actionTip.text
                font: actionTip.font
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: actionTip.Material.foreground
            }
        }
    }

    // UiDialog: a modal, centred dialog over a dimming layer; its standard buttons follow the language.
    component UiDialog: Dialog {
        id: dialog
        modal: true
        anchors.centerIn: parent
        padding: 20
        font.pointSize: window.px(theme.size.base)
        Material.background: theme.surface
        Material.foreground: theme.text

        background: Rectangle {
            color: theme.surface
            radius: theme.radii.xl
            border.width: 1
            border.color: theme.hairline2
        }
        header: UiLabel {
            text: dialog.title
            visible: dialog.title !== ""
            padding: 20
            bottomPadding: 8
            font.pointSize: window.px(theme.size.xl)
            font.weight: Font.DemiBold
        }
        footer: DialogButtonBox {
            visible: count > 0
            padding: 12
            background: Item {}
            delegate: Component { UiButton {} }
        }
        Overlay.modal: Rectangle { color: theme.overlay }

        function localizeButtons() {
            const texts = [[Dialog.Ok, "אישור", "OK"], [Dialog.Cancel, "ביטול", "Cancel"], [Dialog.Close, "סגירה", "Close"]]
            for (let i = 0; i < texts.length; ++i) {
                const standard = dialog.standardButton(texts[i][0])
                if (standard)
                    standard.text = window.label(texts[i][1], texts[i][2])
            }
        }

        Component.onCompleted: localizeButtons()
        onAboutToShow: localizeButtons()
        Connections {
            target: window
            function onHebrewChanged() { dialog.localizeButtons() }
        }
    }

    // UiField: a text field with its caption inside the frame.
    component UiField: TextField {
        id: field
        property bool onHero: false
        property string labelText: placeholderText

        leftPadding: 14
        rightPadding: 14
        topPadding: 19
        bottomPadding: 5
        implicitHeight: Math.max(window.minTarget, contentHeight + 34)
        font.pointSize: window.px(theme.size.md)
        color: onHero ? theme.heroText : theme.text
        selectionColor: theme.blue
        selectedTextColor: "#FFFFFF"
        placeholderTextColor: length > 0 ? "transparent" : onHero ? theme.heroMuted : theme.inkMuted
        Accessible.name: placeholderText

        background: Rectangle {
            implicitWidth: 120
            color: field.onHero ? theme.heroLabelSurface : theme.glass2
            radius: theme.radii.md
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? (field.onHero ? theme.heroText : theme.focus)
                : (field.onHero ? theme.heroControlBorder : theme.controlBorder)

            Label {
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.topMargin: 3
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                text: field.labelText
                textFormat: Text.PlainText
                font.pointSize: window.px(theme.size.xs)
                color: field.onHero ? theme.heroMuted : theme.inkMuted
                elide: Text.ElideRight
                // Mirroring turns this into right alignment in Hebrew.
                horizontalAlignment: Text.AlignLeft
            }
        }
    }

    // UiCombo: a combo box with a wrapping display text and a chevron on its trailing side.
    component UiCombo: ComboBox {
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

        contentItem: Label {
            text: combo.displayText
            font: combo.font
            color: combo.onHero ? theme.heroText : theme.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            leftPadding: combo.mirrored ? 36 : 14
            rightPadding: combo.mirrored ? 14 : 36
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
                contentItem: Label {
                    text: row.text
                    font: row.font
                    color: theme.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }

    // UiCheck: a check box whose wrapping text keeps clear of the indicator.
    component UiCheck: CheckBox {
        id: check
        property bool onHero: false

        verticalPadding: 8
        horizontalPadding: onHero ? 12 : 0
        implicitHeight: Math.max(window.minTarget, implicitContentHeight + 16)
        font.pointSize: window.px(theme.size.base)
        Material.accent: onHero ? theme.heroText : theme.blueInk
        Accessible.name: text

        contentItem: Label {
            text: check.text
            font: check.font
            color: check.onHero ? theme.heroText : theme.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            leftPadding: check.mirrored ? 0 : check.indicator.width + check.spacing
            rightPadding: check.mirrored ? check.indicator.width + check.spacing : 0
        }

        background: Rectangle {
            visible: check.onHero
            radius: height / 2
            color: theme.heroLabelSurface
            border.width: 1
            border.color: theme.heroControlBorder
        }
    }

    // HeroChip: a read-only pill of the timer panel.
    component HeroChip: Rectangle {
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
            Label {
                text: chip.text
                textFormat: Text.PlainText
                color: theme.heroText
                font.pointSize: window.px(theme.size.base)
                font.weight: Font.Medium
            }
        }
    }

    // Card: a translucent card over the window's gradient.
    component Card: Frame {
        padding: 18
        background: Rectangle {
            color: theme.glass
            radius: theme.radii.xxl
            border.width: 1
            border.color: theme.glassBorder
        }
    }

    // SectionTitle: the heading of a card or a section.
    component SectionTitle: UiLabel {
        font.pointSize: window.px(theme.size.lg)
        font.weight: Font.DemiBold
        Layout.fillWidth: true
    }

    // PageTitle: the heading of a screen.
    component PageTitle: UiLabel {
        font.pointSize: window.px(theme.size.xxl + 2)
        font.weight: Font.DemiBold
        Layout.fillWidth: true
    }

    // Hint: a muted explanatory line.
    component Hint: UiLabel {
        color: theme.inkMuted
        font.pointSize: window.px(theme.size.sm)
        Layout.fillWidth: true
    }

    // Labeled: a caption above the control placed inside it.
    component Labeled: ColumnLayout {
        property string caption: ""
        spacing: 6
        Layout.fillWidth: true
        UiLabel {
            text: parent.caption
            color: theme.inkMuted
            font.pointSize: window.px(theme.size.xs)
            Layout.fillWidth: true
        }
    }

    // ---- Shell ----
    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Navigation rail at the leading edge; the rail's entry index is also the screen index.
        Loader {
            id: tabs
            objectName: "navigationRail"
            property int currentIndex: 0
            readonly property var entries: [
                { he: "טיימר", en: "Timer", icon: "timer" },
                { he: "דוחות", en: "Reports", icon: "reports" },
                { he: "ייבוא", en: "Import", icon: "imports" },
                { he: "הגדרות", en: "Settings", icon: "settings" },
                { he: "בדיקת שעות", en: "Timesheets", icon: "review" }
            ]
            Layout.fillHeight: true
            Layout.preferredWidth: window.fontScale > 1.4 ? 180 : theme.controls.railWidth
            source: "NavigationRail.qml"

            onCurrentIndexChanged: {
                window.enterReview()
                if (currentIndex === 3)
                    controller.ensureAuthInfo()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            spacing: 14

            Loader {
                Layout.fillWidth: true
                source: "StatusStrip.qml"
            }

            Loader {
                Layout.fillWidth: true
                visible: controller.updateAvailable
                source: "UpdateNotice.qml"
            }

            // The five screens in rail order.
            StackLayout {
                id: screenStack
                objectName: "screenStack"
                currentIndex: tabs.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true

                ColumnLayout {
                    objectName: "timerScreen"
                    spacing: 14
                    PageTitle { text: window.label("טיימר", "Timer") }
                    UiField {
                        id: description
                        objectName: "description"
                        Layout.fillWidth: true
                        maximumLength: 4096
                        placeholderText: window.label("על מה אתה עובד?", "What are you working on?")
                        onTextEdited: {
                            window.selectedTagIds = []
                            window.suggestionsOpen = true
                        }
                    }
                    RowLayout {
                        spacing: 10
                        UiCombo {
                            id: projectSelect
                            objectName: "projectSelect"
                            Layout.preferredWidth: 220
                            model: controller.projects
                            textRole: "name"
                            valueRole: "id"
                            Accessible.name: window.label("פרויקט", "Project")
                        }
                        UiCheck {
                            id: billable
                            objectName: "billable"
                            text: window.label("לחיוב", "Billable")
                        }
                    }
                    Item { Layout.fillHeight: true }
                }

                ColumnLayout {
                    objectName: "reportsScreen"
                    PageTitle { text: window.label("דוחות", "Reports") }
                    Item { Layout.fillHeight: true }
                }

                ColumnLayout {
                    objectName: "importScreen"
                    PageTitle { text: window.label("ייבוא", "Import") }
                    Item { Layout.fillHeight: true }
                }

                ColumnLayout {
                    objectName: "settingsScreen"
                    spacing: 14
                    PageTitle { text: window.label("הגדרות", "Settings") }
                    Switch {
                        id: darkTheme
                        objectName: "darkAppearance"
                        text: window.label("ערכת צבעים כהה", "Dark appearance")
                    }
                    Item { Layout.fillHeight: true }
                }

                ColumnLayout {
                    objectName: "reviewScreen"
                    PageTitle { text: window.label("בדיקת שעות", "Timesheets") }
                    Item { Layout.fillHeight: true }
                }
            }
        }
    }

    // ---- Dialogs the shell counts as open ----
    UiDialog {
        id: manualDialog
        objectName: "manualDialog"
        standardButtons: Dialog.Cancel
        ColumnLayout {
            UiField { id: manualDescription; objectName: "manualDescription" }
            UiField { id: manualFrom; objectName: "manualFrom" }
            UiField { id: manualTo; objectName: "manualTo" }
        }
    }
    UiDialog { id: editDialog; objectName: "editDialog" }
    UiDialog { id: splitDialog; objectName: "splitDialog" }
    UiDialog { id: deleteEntryDialog; objectName: "deleteEntryDialog" }
    UiDialog { id: mergeDialog; objectName: "mergeDialog" }
    UiDialog { id: deletedDialog; objectName: "deletedDialog" }
    UiDialog { id: cancelImportDialog; objectName: "cancelImportDialog" }
    UiDialog { id: catalogDialog; objectName: "catalogDialog" }
    UiDialog {
        id: quickProjectDialog
        objectName: "quickProjectDialog"
        title: window.label("פרויקט חדש", "New project")
        standardButtons: Dialog.Cancel
    }
    UiDialog { id: aboutDialog; objectName: "aboutDialog" }
    UiDialog { id: discardBlockedDialog; objectName: "discardBlockedDialog" }
    UiDialog { id: createPeriodDialog; objectName: "createPeriodDialog" }
    UiDialog { id: approveDialog; objectName: "approveDialog" }
    UiDialog { id: reasonDialog; objectName: "reasonDialog" }
    UiDialog {
        id: dictationDialog
        objectName: "dictationDialog"
        title: window.label("הכתבה קולית", "Voice dictation")
        standardButtons: Dialog.Close
    }

    Popup {
        id: commandPalette
        objectName: "commandPalette"
        modal: true
        anchors.centerIn: parent

        function openPalette() {
            if (visible || window.dialogOpen())
                return
            open()
        }
    }
}
