import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Layouts
import Tallyway

// The timer hero: where the next timer is composed (description with recent suggestions, project,
// billable, tags taken over from a suggestion) and where the running one is shown, paused, resumed and
// stopped. Every write goes through the window's fenced timer actions or a controller member.
Rectangle {
    id: hero
    objectName: "timerHero"

    // The timer draft, which the window exposes to the manual-entry and dictation dialogs.
    readonly property alias description: description
    readonly property alias projectSelect: projectSelect
    readonly property alias billable: billable
    // Start and Stop, one button: where the keyboard goes when starting or stopping hid its control.
    readonly property alias timerAction: timerAction

    readonly property var timer: controller.timer
    readonly property bool active: window.timerActive

    // The theme's largest corner radius: the hero is the largest surface of the window.
    radius: theme.radii.xxl
    implicitHeight: heroGrid.implicitHeight + 44
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: (hero.active ? theme.heroRunning : theme.heroIdle)[0] }
        GradientStop { position: 0.5; color: (hero.active ? theme.heroRunning : theme.heroIdle)[1] }
        GradientStop { position: 1; color: (hero.active ? theme.heroRunning : theme.heroIdle)[2] }
    }

    Rectangle {
        anchors.fill: parent
        radius: hero.radius
        color: theme.heroShade
        visible: hero.active
    }

    // ---- The project draft ----
    // Qt 6.4 moves the combo to the first row whenever its model's content changes (the index changes
    // after the count, before modelChanged). The project the user or the window picked is kept here by
    // value and put back after each rebuild; until something is picked the first project that is not
    // archived is the default, so a new timer never lands on an archived project unasked.
    property string chosenProject: ""
    property bool projectModelChanging: false
    property bool restoringProject: false

    function defaultProjectIndex() {
        const listed = controller.projects
        for (let i = 0; i < listed.length; ++i) {
            if (listed[i].active !== false)
                return i
        }
        return listed.length > 0 ? 0 : -1
    }

    function restoreProject() {
        let index = chosenProject !== "" ? projectSelect.indexOfValue(chosenProject) : -1
        if (index < 0)
            index = defaultProjectIndex()
        if (projectSelect.currentIndex === index)
            return
        restoringProject = true
        projectSelect.currentIndex = index
        restoringProject = false
    }

    function projectModelSettled() {
        projectModelChanging = false
        restoreProject()
    }

    // Filling the draft changes the text, which rebuilds the rows and destroys the clicked one; the
    // work runs here so that it outlives the row.
    function chooseSuggestion(row) {
        window.applySuggestion(row)
        window.suggestionsOpen = false
    }

    // ---- Quick project ----
    // The quick project's request: 0 none, 1 sent and running. The request ends when busy clears and
    // no reload follows it at once; a successful creation reloads the workspace first.
    property int quickRequest: 0

    function selectPendingProject() {
        if (window.quickPendingProject === "")
            return
        const listed = controller.projects
        for (let i = 0; i < listed.length; ++i) {
            if (window.textOf(listed[i].name) === window.quickPendingProject) {
                projectSelect.choose(i)
                billable.checked = !!listed[i].billable_default
                window.quickPendingProject = ""
                quickRequest = 0
                return
            }
        }
    }

    function createQuickProject(name, billableDefault) {
        window.quickPendingProject = name
        controller.createCatalog("projects", name, "", "", billableDefault)
        selectPendingProject()
        // Refused before anything was sent: nothing will list the project.
        if (window.quickPendingProject !== "" && !controller.busy)
            window.quickPendingProject = ""
        else if (window.quickPendingProject !== "")
            quickRequest = 1
    }

    function settleQuickRequest() {
        // A reload that follows a successful creation starts within the same reply; wait for it.
        if (quickRequest !== 1 || controller.busy)
            return
        selectPendingProject()
        // The request ended without the project being listed (refused, or its reload failed): a
        // project of that name listed much later must not take over the picker.
        window.quickPendingProject = ""
        quickRequest = 0
    }

    // Raised at every change of the controller: the suggestions are a call, which no binding follows.
    property int suggestionRevision: 0

    Connections {
        target: controller
        function onChanged() {
            ++hero.suggestionRevision
            hero.restoreProject()
            hero.selectPendingProject()
            if (hero.quickRequest === 1 && !controller.busy)
                Qt.callLater(hero.settleQuickRequest)
        }
    }

    GridLayout {
        id: heroGrid
        anchors.fill: parent
        anchors.topMargin: 22
        anchors.bottomMargin: 22
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        columns: window.compact ? 3 : 4
        columnSpacing: 22
        rowSpacing: 14

        // ---- Content: status, composer, attributes, earnings ----
        ColumnLayout {
            id: timerComposer
            objectName: "timerComposer"
            Layout.fillWidth: true
            Layout.columnSpan: window.compact ? 3 : 1
            spacing: 12

            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                Rectangle {
                    objectName: "timerDot"
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: window.timerPaused ? theme.heroMuted : hero.active ? "#FF8A85" : "#9AA3B5"
                }
                T.Label {
                    id: timerStatus
                    objectName: "timerStatus"
                    // As wide as its text, narrower (elided) when the row is. Bounds are taken from the
                    // label itself: a bound to an enclosing layout's width stops that layout from
                    // settling again, e.g. after a language switch.
                    Layout.preferredWidth: implicitWidth
                    Layout.minimumWidth: 0
                    topPadding: 4
                    bottomPadding: 4
                    leftPadding: 10
                    rightPadding: 10
                    text: (window.timerPaused ? window.label("טיימר מושהה", "Timer paused")
                           : hero.active ? window.label("טיימר פעיל", "Timer running")
                           : window.label("מוכן להתחלה", "Ready to start")) + " · Ctrl+Shift+Space"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: theme.heroText
                    font.pointSize: window.px(theme.size.sm)
                    background: Rectangle {
                        radius: height / 2
                        color: theme.heroLabelSurface
                    }
                }
                Item { Layout.fillWidth: true }
                Rectangle {
                    objectName: "timerSavedLocally"
                    visible: hero.active && hero.timer.local_pending === true
                    implicitHeight: 26
                    implicitWidth: savedText.implicitWidth + 18
                    radius: height / 2
                    color: theme.heroLabelSurface
                    // Made the first time the marker shows.
                    Deferred {
                        id: savedText
                        anchors.centerIn: parent
                        inFront: parent.visible

                        T.Label {
                            text: window.label("נשמר במכשיר · ממתין לסנכרון", "Saved on this device · awaiting sync")
                            textFormat: Text.PlainText
                            color: theme.heroText
                            font.pointSize: window.px(theme.size.xs)
                            wrapMode: Text.NoWrap
                        }
                    }
                }
            }

            // Composer: the draft's description (or the running timer's), the microphone, suggestions.
            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true

                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true

                    UiField {
                        id: description
                        objectName: "description"
                        onHero: true
                        visible: !hero.active
                        Layout.fillWidth: true
                        maximumLength: 4096
                        font.pointSize: window.px(theme.size.xxl - 4)
                        placeholderText: window.dictationListening
                            ? window.label("מקשיב… ספרו על מה אתם עובדים", "Listening… say what you are working on")
                            : window.label("על מה אתה עובד?", "What are you working on?")
                        onTextEdited: {
                            window.selectedTagIds = []
                            window.suggestionsOpen = true
                        }
                        onActiveFocusChanged: {
                            if (activeFocus)
                                window.suggestionsOpen = true
                        }
                    }
                    Deferred {
                        visible: hero.active
                        inFront: hero.active
                        Layout.fillWidth: true

                        UiLabel {
                            objectName: "runningDescription"
                            text: window.textOf(hero.timer.description) !== "" ? window.textOf(hero.timer.description)
                                : window.label("ללא תיאור", "No description")
                            color: theme.heroText
                            font.pointSize: window.px(theme.size.xxl)
                            font.weight: Font.Medium
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                    RoundAction {
                        objectName: "dictationAction"
                        diameter: 44
                        iconPath: window.icons.mic
                        filledIcon: false
                        iconSize: 19
                        gradientColors: window.dictationListening ? theme.recordingGradient : []
                        checked: window.dictationListening
                        Accessible.checked: window.dictationListening
                        text: window.dictationListening
                            ? window.label("מקשיב… לחץ לביטול", "Listening… press to cancel")
                            : window.label("הכתבה קולית: על מה אתה עובד? · Ctrl+Shift+V",
                                           "Voice dictation: what are you working on? · Ctrl+Shift+V")
                        onClicked: {
                            if (window.dictationListening)
                                controller.cancelDictation()
                            else
                                dictationDialog.get().open()
                        }
                    }
                }

                ColumnLayout {
                    id: descriptionSuggestions
                    objectName: "descriptionSuggestions"
                    // Asked again whenever the text changes and at every change of the controller (the
                    // first load, a sync, a new, edited or deleted entry); only while the list can show.
                    readonly property var rows: {
                        hero.suggestionRevision
                        return hero.active || !window.suggestionsOpen ? [] : controller.recentSuggestions(description.text)
                    }
                    visible: !hero.active && window.suggestionsOpen && rows.length > 0
                    spacing: 4
                    Layout.fillWidth: true

                    UiLabel {
                        text: window.label("תיאורים אחרונים", "Recent descriptions")
                        color: theme.heroMuted
                        font.pointSize: window.px(theme.size.xs)
                        Layout.fillWidth: true
                    }
                    Repeater {
                        model: descriptionSuggestions.rows
                        UiButton {
                            required property var modelData
                            required property int index
                            objectName: "suggestion" + index
                            onHero: true
                            Layout.fillWidth: true
                            text: window.textOf(modelData.description)
                            Accessible.description: window.label("ממלא תיאור, פרויקט, תגיות וחיוב מהרשומה האחרונה",
                                                                 "Fills description, project, tags and billable from the recent entry")
                            onClicked: hero.chooseSuggestion(modelData)
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: theme.heroControlBorder
                }
            }

            // Attributes of the draft, or of the running timer.
            Flow {
                Layout.fillWidth: true
                spacing: 8

                UiCombo {
                    id: projectSelect
                    objectName: "projectSelect"
                    onHero: true
                    visible: !hero.active
                    width: Math.min(260, Math.max(180, implicitWidth))
                    implicitContentWidthPolicy: ComboBox.WidestText
                    model: controller.projects
                    textRole: "name"
                    valueRole: "id"
                    Accessible.name: window.label("פרויקט", "Project")
                    // How the window picks a project (a suggestion, a quick project).
                    function choose(index) {
                        currentIndex = index
                        hero.chosenProject = window.textOf(valueAt(index))
                    }
                    onCurrentIndexChanged: {
                        if (!hero.projectModelChanging && !hero.restoringProject)
                            hero.chosenProject = window.textOf(valueAt(currentIndex))
                    }
                    onCountChanged: {
                        hero.projectModelChanging = true
                        Qt.callLater(hero.projectModelSettled)
                    }
                    onModelChanged: hero.restoreProject()
                    Component.onCompleted: hero.restoreProject()
                }
                Deferred {
                    visible: !hero.active && controller.canManageCatalog
                    inFront: visible

                    UiButton {
                        objectName: "quickCreateProject"
                        onHero: true
                        iconPath: window.icons.plus
                        text: window.label("פרויקט חדש", "New project")
                        onClicked: quickProjectDialog.get().openEmpty()
                    }
                }
                UiCheck {
                    id: billable
                    objectName: "billable"
                    onHero: true
                    visible: !hero.active
                    text: window.label("לחיוב", "Billable")
                }
                Deferred {
                    visible: !hero.active && window.selectedTagIds.length > 0
                    inFront: visible

                    Hint {
                        objectName: "tagsHint"
                        width: implicitWidth
                        height: Math.max(window.minTarget, implicitHeight)
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.NoWrap
                        text: window.label("ייבחרו " + window.selectedTagIds.length + " תגיות מהרשומה האחרונה",
                                           window.selectedTagIds.length + " tags from the recent entry will be used")
                    }
                }
                // The running timer's chips, made when a timer first runs.
                Deferred {
                    visible: hero.active
                    inFront: hero.active
                    // A long project name is elided within the panel, not drawn across the clock.
                    width: Math.min(implicitWidth, parent.width)

                    HeroChip {
                        objectName: "timerProjectChip"
                        dot: window.projectColor(hero.timer.project_id)
                        text: window.projectName(hero.timer.project_id) !== "" ? window.projectName(hero.timer.project_id)
                            : window.label("ללא פרויקט", "No project")
                        Accessible.name: window.label("פרויקט: ", "Project: ") + text
                    }
                }
                Deferred {
                    visible: hero.active
                    inFront: hero.active

                    HeroChip {
                        objectName: "timerBillableChip"
                        iconPath: hero.timer.billable === true ? window.icons.check : ""
                        text: hero.timer.billable === true ? window.label("לחיוב", "Billable")
                            : window.label("לא לחיוב", "Not billable")
                    }
                }
                UiButton {
                    objectName: "manualEntry"
                    onHero: true
                    iconPath: window.icons.plus
                    text: window.label("רשומה ידנית", "Manual entry")
                    enabled: window.canWriteTime
                    onClicked: manualDialog.get().open()
                }
            }

            Rectangle {
                id: timerEarnings
                objectName: "timerEarnings"
                readonly property string status: window.textOf(window.earningsState.status)
                visible: hero.active && (status === "estimate" || status === "non_billable")
                color: theme.heroLabelSurface
                radius: theme.radii.md
                // As wide as its row, narrower when the content column is (the label then wraps).
                Layout.fillWidth: true
                Layout.maximumWidth: earningsRow.implicitWidth + 24
                implicitHeight: earningsRow.implicitHeight + 16

                // Made the first time the panel shows: most timers never show it.
                Deferred {
                    id: earningsRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    inFront: timerEarnings.visible

                    RowLayout {
                        spacing: 12

                        UiLabel {
                            objectName: "earningsNote"
                            Layout.fillWidth: true
                            color: theme.heroText
                            font.pointSize: window.px(theme.size.xs)
                            text: timerEarnings.status === "non_billable"
                                ? window.label("הרשומה אינה לחיוב, לכן אין הערכת הכנסה.",
                                               "This entry is not billable, so there is no earnings estimate.")
                                : window.label("הערכה לפי התעריף הנוכחי, לא סכום חשבונאי",
                                               "Estimate at the current rate, not an accounting amount")
                        }
                        NumLabel {
                            objectName: "earningsAmount"
                            visible: timerEarnings.status === "estimate"
                            color: theme.heroText
                            font.pointSize: window.px(theme.size.xxl)
                            font.weight: Font.Light
                            text: window.textOf(window.earningsState.amount) + " " + window.textOf(window.earningsState.currency)
                        }
                        NumLabel {
                            objectName: "earningsRate"
                            visible: timerEarnings.status === "estimate"
                            color: theme.heroText
                            font.pointSize: window.px(theme.size.xs)
                            font.weight: Font.Normal
                            text: window.textOf(window.earningsState.rate) + " " + window.textOf(window.earningsState.currency)
                                + window.label(" לשעה", "/h")
                        }
                    }
                }
            }
        }

        // ---- Clock and actions ----
        NumLabel {
            objectName: "timerClock"
            text: window.clock(controller.elapsed)
            color: theme.heroText
            font.weight: Font.Light
            font.pointSize: window.px(theme.size.clock) * (window.compact ? 0.8 : 1)
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: window.compact
            Layout.alignment: Qt.AlignVCenter
            Accessible.name: window.label("זמן שחלף ", "Elapsed time ") + controller.elapsed
        }

        // Made when a timer first runs.
        Deferred {
            visible: hero.active
            inFront: hero.active
            Layout.alignment: Qt.AlignVCenter

            RoundAction {
                objectName: "timerPause"
                diameter: theme.controls.iconButtonLg
                iconPath: window.timerPaused ? window.icons.play : window.icons.pause
                text: window.timerPaused ? window.label("המשך טיימר", "Resume timer") : window.label("השהה טיימר", "Pause timer")
                checked: window.timerPaused
                Accessible.checked: window.timerPaused
                enabled: window.canWriteTime && window.textOf(hero.timer.workspace_id) === controller.workspace
                onClicked: window.togglePause(window.timerFence())
            }
        }

        // Keeps the start button in the third column of a compact hero while no pause button shows.
        Item {
            visible: !hero.active && window.compact
            implicitWidth: 1
        }

        RoundAction {
            id: timerAction
            objectName: "timerAction"
            Layout.alignment: Qt.AlignVCenter
            diameter: theme.controls.mainButton
            iconSize: 32
            iconPath: hero.active ? window.icons.stop : window.icons.play
            gradientColors: hero.active ? theme.stopGradient : theme.startGradient
            text: hero.active ? window.label("עצור טיימר", "Stop timer") : window.label("התחל טיימר", "Start timer")
            enabled: window.canWriteTime
            onClicked: window.toggleTimer(window.timerFence())
        }
    }
}
