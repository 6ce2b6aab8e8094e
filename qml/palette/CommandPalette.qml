import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The command palette: a keyboard-first list of the window's main commands. The list, its labels and
// which commands are unavailable are fixed when it opens; the timer commands carry the timer fence of
// that moment, so a timer that changed meanwhile is refused by the controller instead of being acted
// on blindly.
Popup {
    id: commandPopup
    objectName: "commandPalette"

    // The timer fence captured at opening.
    property var fence: ({})
    // The command records built at opening, and those whose label matches the search.
    property var commands: []
    property var shown: []
    // The item that had the keyboard focus before the palette opened; it gets it back on closing,
    // unless the command run puts the keyboard elsewhere: a screen command on the new screen's
    // first control (`screenFocus`), the timer's start or stop on the timer panel's Stop or Start.
    property Item returnFocus: null
    property int screenFocus: -1
    // Whether a screen reader was last told that the list's current command is the keyboard's place,
    // rather than the search field that holds the keys.
    property bool readerOnList: false

    // Placed over the whole window wherever it is declared (it is made on first use in a zero-sized
    // holder).
    parent: Overlay.overlay
    modal: true
    focus: true
    width: Math.min(560, window.width - 48)
    x: Math.round((window.width - width) / 2)
    y: Math.min(96, window.height / 6)
    padding: 12
    Overlay.modal: Rectangle { color: theme.overlay }
    readonly property string accessibleName: window.label("פקודות מהירות", "Command palette")
    onAccessibleNameChanged: ScreenReader.name(commandPopup, accessibleName)
    Component.onCompleted: ScreenReader.name(commandPopup, accessibleName)
    background: Rectangle {
        color: theme.surface
        radius: theme.radii.xl
        border.width: 1
        border.color: theme.hairline2
    }

    function openPalette() {
        if (visible || window.dialogOpen())
            return
        returnFocus = window.activeFocusItem
        fence = window.timerFence()
        commands = build(fence)
        paletteSearch.text = ""
        readerOnList = false
        filter()
        open()
        paletteSearch.forceActiveFocus()
    }

    function build(fence) {
        const writable = window.canWriteTime
        const busy = window.userBusy
        const noWorkspace = controller.workspace === ""
        const list = []
        const screens = [["טיימר", "Timer"], ["דוחות", "Reports"], ["ייבוא", "Import"], ["הגדרות", "Settings"],
                         ["בדיקת שעות", "Timesheets"]]
        for (let i = 0; i < screens.length; ++i) {
            list.push({ id: "view-" + i, label: window.label("עבור אל " + screens[i][0], "Go to " + screens[i][1]),
                        hint: "", disabled: false, view: i })
        }
        list.push({ id: "timer-toggle",
                    label: fence.active ? window.label("עצור טיימר", "Stop timer")
                                        : window.label("התחל טיימר", "Start timer"),
                    hint: "Ctrl+Shift+Space", disabled: !writable })
        if (fence.active) {
            list.push({ id: "timer-pause",
                        label: fence.paused ? window.label("המשך טיימר", "Resume timer")
                                            : window.label("השהה טיימר", "Pause timer"),
                        hint: "", disabled: !writable })
        }
        list.push({ id: "manual", label: window.label("רשומה ידנית", "Manual entry"), hint: "", disabled: !writable })
        list.push({ id: "deleted", label: window.label("רשומות שנמחקו", "Deleted entries"), hint: "",
                    disabled: busy || noWorkspace })
        list.push({ id: "sync", label: window.label("סנכרון", "Sync"), hint: "", disabled: busy })
        list.push({ id: "refresh", label: window.label("רענון נתונים מהשרת", "Refresh from server"), hint: "",
                    disabled: busy })
        if (controller.canManageCatalog) {
            list.push({ id: "catalog",
                        label: window.label("ניהול לקוחות, פרויקטים ותגיות", "Manage clients, projects and tags"),
                        hint: "", disabled: busy || noWorkspace })
        }
        list.push({ id: "export", label: window.label("ייצוא תור ממתין", "Export pending changes"), hint: "",
                    disabled: false })
        list.push({ id: "dictation", label: window.label("הכתבה קולית", "Voice dictation"), hint: "Ctrl+Shift+V",
                    disabled: false })
        list.push({ id: "theme",
                    label: window.darkTheme.checked ? window.label("מצב בהיר", "Light appearance")
                                                    : window.label("מצב כהה", "Dark appearance"),
                    hint: "", disabled: false })
        // Always the other language's own name, so it can be found in either language.
        list.push({ id: "language", label: window.hebrew ? "English" : "עברית", hint: "", disabled: false })
        return list
    }

    // Text as the search compares it: compatibility forms folded (full-width letters become ordinary
    // ones), lower case, no surrounding white space.
    function norm(value) {
        let text = value === undefined || value === null ? "" : String(value)
        if (typeof text.normalize === "function")
            text = text.normalize("NFKC")
        return text.toLocaleLowerCase().trim()
    }

    function filter() {
        const query = norm(paletteSearch.text)
        const matching = []
        for (let i = 0; i < commands.length; ++i) {
            if (query === "" || norm(commands[i].label).indexOf(query) >= 0)
                matching.push(commands[i])
        }
        shown = matching
        paletteList.currentIndex = matching.length > 0 ? 0 : -1
    }

    function move(step) {
        const count = shown.length
        if (count === 0)
            return
        const from = paletteList.currentIndex < 0 ? (step > 0 ? -1 : 0) : paletteList.currentIndex
        paletteList.currentIndex = (from + step + count) % count
        paletteList.positionViewAtIndex(paletteList.currentIndex, ListView.Contain)
        // The same command again (the only one listed): the reader, back on the field, goes to it.
        if (!readerOnList && paletteList.currentItem) {
            readerOnList = true
            ScreenReader.follow(paletteList.currentItem)
        }
    }

    function run(command) {
        if (!command || command.disabled)
            return
        // These open a dialog, which keeps the focus.
        if (command.id === "manual" || command.id === "deleted" || command.id === "catalog"
                || command.id === "dictation")
            returnFocus = null
        if (command.view !== undefined) {
            returnFocus = null
            screenFocus = command.view
        }
        if (command.id === "timer-toggle" && tabs.currentIndex === 0)
            returnFocus = timerScreen.timerAction
        close()
        if (command.view !== undefined) {
            tabs.currentIndex = command.view
            return
        }
        switch (command.id) {
        case "timer-toggle":
            window.toggleTimer(fence)
            break
        case "timer-pause":
            window.togglePause(fence)
            break
        case "manual":
            manualDialog.get().open()
            break
        case "deleted":
            deletedDialog.get().open()
            break
        case "sync":
            controller.synchronize()
            break
        case "refresh":
            controller.refresh()
            break
        case "catalog":
            window.openCatalog()
            break
        case "export":
            controller.exportPending()
            break
        case "dictation":
            dictationDialog.get().open()
            break
        case "theme":
            window.darkTheme.checked = !window.darkTheme.checked
            break
        case "language":
            window.hebrew = !window.hebrew
            break
        }
    }

    onClosed: {
        const target = returnFocus
        const screen = screenFocus
        returnFocus = null
        screenFocus = -1
        if (screen >= 0)
            keyboardPlace.focusScreen(screen)
        else if (target)
            target.forceActiveFocus(Qt.TabFocusReason)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        UiField {
            id: paletteSearch
            objectName: "paletteSearch"
            Layout.fillWidth: true
            placeholderText: window.label("חפש פקודה…", "Search commands…")
            accessibleRole: Accessible.ComboBox
            accessibleDescription: window.label("חצים לבחירה, Enter להפעלה, Escape לסגירה",
                                                "Arrows to choose, Enter to run, Escape to close")
            onTextChanged: commandPopup.filter()
            Keys.onDownPressed: commandPopup.move(1)
            Keys.onUpPressed: commandPopup.move(-1)
            Keys.onReturnPressed: commandPopup.run(commandPopup.shown[paletteList.currentIndex])
            Keys.onEnterPressed: commandPopup.run(commandPopup.shown[paletteList.currentIndex])
            Keys.onEscapePressed: commandPopup.close()

            // A move of the caret that edits nothing (Left, Right, Home, End) while a screen reader
            // follows the list's current command gives the reader back the field, where it reads the
            // query: it reads a caret's moves only in the control it takes for the focused one.
            property string textBefore: ""
            onCursorPositionChanged: {
                if (text === textBefore && commandPopup.readerOnList) {
                    commandPopup.readerOnList = false
                    ScreenReader.follow(paletteSearch)
                }
                textBefore = text
            }
        }

        ListView {
            id: paletteList
            objectName: "paletteList"
            Layout.fillWidth: true
            Layout.preferredHeight: count === 0 ? window.minTarget
                                                : Math.min(contentHeight, Math.max(160, window.height - 280))
            clip: true
            model: commandPopup.shown
            keyNavigationWraps: true
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: window.label("פקודות", "Commands")

            UiLabel {
                objectName: "paletteEmpty"
                anchors.centerIn: parent
                visible: paletteList.count === 0
                color: theme.inkMuted
                text: window.label("אין פקודה מתאימה.", "No matching command.")
            }

            delegate: ItemDelegate {
                id: commandRow
                objectName: "paletteCommand-" + modelData.id
                width: ListView.view.width
                height: Math.max(window.minTarget, implicitContentHeight + 16)
                enabled: !modelData.disabled
                highlighted: ListView.isCurrentItem
                // The search field keeps the keyboard; a click runs the command.
                focusPolicy: Qt.NoFocus
                text: modelData.label
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.label + (modelData.disabled ? window.label(" (לא זמין)", " (unavailable)") : "")
                // The arrows move the keyboard's place in the list while the search field keeps the
                // keys: the current command is the list's focused and selected item.
                Accessible.focusable: true
                Accessible.selectable: true
                Accessible.focused: highlighted && commandPopup.opened
                Accessible.selected: highlighted
                onHighlightedChanged: {
                    if (highlighted && commandPopup.opened) {
                        commandPopup.readerOnList = true
                        ScreenReader.follow(commandRow)
                    }
                }
                onClicked: commandPopup.run(modelData)

                background: Rectangle {
                    radius: theme.radii.sm
                    color: commandRow.highlighted ? theme.primarySoft
                         : commandRow.hovered ? theme.rowHover : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 10
                    UiLabel {
                        Layout.fillWidth: true
                        text: modelData.label
                        opacity: modelData.disabled ? 0.5 : 1
                    }
                    NumLabel {
                        visible: modelData.hint !== ""
                        text: modelData.hint
                        color: theme.inkMuted
                        font.pointSize: window.px(theme.size.xs)
                        font.weight: Font.Normal
                    }
                }
            }
        }
    }
}
