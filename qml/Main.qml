import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
// The module's own C++ types (EntryPresentation); its QML types are seen from this folder anyway.
import Tallyway

// The root window: language and scale, the theme, the window helpers every screen calls, the timer state
// that every timer control shares, the shell (rail, status strip, update notice, screen stack,
// shortcuts), and the screens, dialogs and the command palette, each placed by its type name. The
// application reaches it only through the context properties `controller` and `trayAvailable`.
//
// Every screen, dialog and larger piece is a file of its own in a folder by concern (timer/, entries/,
// palette/, reports/, imports/, settings/, account/, timesheets/, dictation/), and the shared controls
// (UiButton, UiField, Card, ...) are files in controls/. They reach the window's members as `window.…`,
// the theme as `theme` and the application as `controller`; what several parts reach across screens
// (the timer draft's `description`, `projectSelect` and `billable`, the dialogs) stays reachable here
// under those names.
//
// Every control that shows data renders plain text: a server name or message holding markup must never
// be laid out as rich text, which would also fetch any image it names.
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
    readonly property bool canWriteTime: !userBusy && controller.secureStorage && controller.workspace !== ""
    readonly property bool firstWorkspaceStep: !!controller.needsFirstWorkspace
    readonly property var earningsState: controller.earnings ? controller.earnings : ({})

    // The timer draft, composed on the timer hero and read by the manual-entry and dictation dialogs.
    readonly property alias description: timerScreen.description
    readonly property alias projectSelect: timerScreen.projectSelect
    readonly property alias billable: timerScreen.billable
    // Light or dark: the one source the settings screen's switch, the rail and the palette all turn.
    // Never stored, so every start is light.
    readonly property QtObject darkTheme: QtObject {
        property bool checked: false
    }

    onAccountSignedInNowChanged: {
        if (accountSignedInNow)
            return
        description.text = ""
        // A dialog never opened has nothing to clear.
        if (manualDialog.item)
            manualDialog.item.clearTexts()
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
    Component.onCompleted: {
        hebrew = controller.uiLanguage() !== "en"
        ScreenReader.setLanguage(hebrew ? "he" : "en")
    }
    onHebrewChanged: {
        controller.setUiLanguage(hebrew ? "he" : "en")
        ScreenReader.setLanguage(hebrew ? "he" : "en")
    }
    // With a tray the window only hides; the tray brings it back.
    onClosing: (close) => {
        if (!trayAvailable)
            return
        close.accepted = false
        window.hide()
        cancelHiddenDictation()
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

    // `fromServer`: the message is the server's own words (controller.messageFromServer for the status
    // line), which Hebrew shows as the server's when it has no Hebrew text of its own.
    function messageText(message, fromServer) {
        // No message reads as none in both languages; answered here, so that the table of texts is
        // built only when the first message comes.
        if (message === undefined || message === null || message === "")
            return ""
        return StatusText.translate(message, hebrew, fromServer === true)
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

    // A span of dates, first to last, left to right in both languages: dates are written left to right
    // in Hebrew too, so the arrow points right, from the first date to the last. Shown in a NumLabel,
    // which keeps the order; the text holds no letters that could turn it around.
    function dateRange(from, to) {
        return textOf(from) + " → " + textOf(to)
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

    // A status map's detail is what the server said: in Hebrew its Hebrew text when there is one, else
    // the server's words themselves, never a sentence that gives another reason.
    function withDetail(text, status) {
        const detail = status ? textOf(status.detail) : ""
        if (detail === "")
            return text
        const known = messageText(detail)
        const shown = hebrew && known === StatusText.fallback ? StatusText.serverWords(detail) : known
        return text + " " + label("הודעת השרת: ", "Server: ") + shown
    }

    // A status map's detail that is the device's own explanation of a refusal made before anything
    // was sent: it follows the text in the window's language, and is never said to be the server's.
    function withOwnDetail(text, status) {
        const detail = status ? textOf(status.detail) : ""
        return detail === "" ? text : text + " " + messageText(detail)
    }

    // A wrapped line may break after a hyphen: a date pattern ("YYYY-MM-DD") is kept on one line, in
    // both languages, by a word joiner after each of its hyphens (invisible, and not read out).
    function keepDatesWhole(text) {
        return String(text).replace(/YYYY-MM-DD/g, "YYYY-\u2060MM-\u2060DD")
    }

    // Reads a result or a refusal out to screen readers, once, without moving the keyboard (the status
    // strip's announcer).
    function announce(text) {
        statusStrip.announce(text)
    }

    function dialogOpen() {
        return manualDialog.shown || editDialog.shown || splitDialog.shown || deleteEntryDialog.shown
            || mergeDialog.shown || deletedDialog.shown || cancelImportDialog.shown || catalogDialog.shown
            || quickProjectDialog.shown || aboutDialog.shown || discardBlockedDialog.shown
            || setAsideStoreDialog.shown
            || createPeriodDialog.shown || approveDialog.shown || reasonDialog.shown
            || dictationDialog.shown || commandPalette.shown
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

    // ---- Busy ----
    // A request the user waits for is out (background work never sets it): the controls that would
    // start another are disabled meanwhile.
    readonly property bool userBusy: controller.busy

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

    // The fence keeps what the user saw when acting.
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
        projectSelect.choose(project >= 0 ? project : projectSelect.count > 0 ? 0 : -1)
        billable.checked = !!row.billable
        selectedTagIds = row.tag_ids ? row.tag_ids : []
        description.forceActiveFocus()
    }

    // ---- Entries: project look-ups shared by the hero, the entries and the reports, and the entry
    // dialogs' openers ----
    // The presentation reads both lists from the Controller on every changed(), and every other
    // binding reads its copies. It holds them as the Controller gives them: copied into a script
    // value, each of tens of thousands of entries would be turned into a script object and back on
    // every changed().
    readonly property alias entrySnapshot: entryPresentation.entries
    readonly property alias projectSnapshot: entryPresentation.projects

    // The rows of the closed-entries list (day labels, header and last-of-day flags, day totals),
    // derived once per change of the list for every row; the list's delegates only read their row.
    EntryPresentation {
        id: entryPresentation
        objectName: "entryPresentation"
        source: controller
        zone: controller.timezone
        unknownDay: window.label("תאריך לא ידוע", "Unknown date")
        formatter: controller
    }

    // The first project of projectSnapshot whose id is strictly equal to `id`, else null.
    function project(id) {
        // Read here so that every binding that looks a project up follows the list when it changes;
        // the presentation's own look-up is a call, which bindings do not follow.
        const listed = projectSnapshot
        return listed ? entryPresentation.project(id) : null
    }

    function projectName(id) {
        const found = project(id)
        return found ? textOf(found.name) : ""
    }

    // A stored colour is shown as it is or not at all: never completed or corrected.
    function projectColor(id) {
        const found = project(id)
        const colour = found ? found.color : undefined
        return typeof colour === "string" && /^#[0-9A-Fa-f]{6}$/.test(colour) ? colour : theme.inkMuted
    }

    // The first letter of a name or description, "·" when there is none (also for a missing text).
    function initial(text) {
        const trimmed = textOf(text).trim()
        return trimmed === "" ? "·" : trimmed.charAt(0).toUpperCase()
    }

    // One line for an entry in the merge and deleted-entries dialogs: the description (or "No
    // description"), the start and the duration. The start and the duration are marked left to
    // right, so that a right-to-left line does not swap the date and the time around.
    function entrySummary(entry) {
        const description = textOf(entry.description)
        const ltr = "\u200E"
        return (description !== "" ? description : label("ללא תיאור", "No description")) + " · " + ltr
            + stamp(entry.start_at) + ltr + " · " + ltr + textOf(entry.duration_text) + ltr
    }

    // The entry's version as the dialogs pass it back: a number, else 0.
    function entryVersion(entry) {
        const version = Number(entry ? entry.version : undefined)
        return isFinite(version) ? version : 0
    }

    // The edit dialog for one entry of the list, filled with what the row shows.
    function openEdit(entry) {
        editDialog.get().openFor(entry)
    }

    // The merge dialog for one entry: its candidates are the closed entries of the same workspace
    // that start on the same local day, copied once, with the chosen entry ticked.
    function openMerge(entry) {
        // The list holds what controller.entries gave at the last changed(), day labels worked out.
        const dialog = mergeDialog.get()
        dialog.rows = entryPresentation.entriesOfDay(entryDay(entry.start_at), textOf(entry.workspace_id))
        dialog.selected = [textOf(entry.id)]
        dialog.generation = controller.scopeGeneration
        dialog.open()
    }

    // ---- Settings and account ----
    // The catalog dialog always opens on the projects, freshly read (settings button and palette).
    function openCatalog() {
        const dialog = catalogDialog.get()
        dialog.resource = "projects"
        dialog.reload()
        dialog.open()
    }

    // Which account card asked for the current accountStatus: "account", "register" or "recovery".
    // Only "recovery" shows it inside the recovery card; anything else at the account card.
    property string accountStatusForm: ""
    // A reset-link request waits for its outcome, which the account cards then focus.
    property bool awaitingRecovery: false
    // The address of a registration that went out; moved to the sign-in field once it succeeds.
    property string pendingSignInEmail: ""

    // The account outcome codes with their Hebrew and English texts ("password_short" is built
    // with the current minimum in accountText).
    readonly property var accountTexts: ({
        email: ["הזן כתובת דואר תקינה.", "Enter a valid email address."],
        name: ["הזן שם תצוגה (עד 200 תווים).", "Enter a display name (up to 200 characters)."],
        password_long: ["הסיסמה ארוכה מדי (עד 1024 בתים).", "The password is too long (up to 1024 bytes)."],
        password_mismatch: ["הסיסמאות אינן תואמות.", "The passwords do not match."],
        transport: ["רישום ושחזור דורשים HTTPS או localhost.", "Registration and recovery require HTTPS or loopback."],
        norvel_unavailable: ["הכניסה המרכזית של Norvel אינה זמינה בשרת זה. נסה שוב מאוחר יותר או בחר שרת אחר.",
            "Norvel central sign-in is unavailable on this server. Try later or choose another server."],
        norvel_pending: ["כבר קיימת בקשת כניסה. השלם אותה בדפדפן או בטל אותה.",
            "A sign-in request is already pending. Complete it in the browser or cancel it."],
        norvel_start_failed: ["לא ניתן להתחיל כניסה מרכזית.", "Could not start central sign-in."],
        norvel_waiting: ["ממתין לאישור בדפדפן. לאחר האישור בדוק שוב כאן.",
            "Waiting for browser approval. Check again here after approving."],
        norvel_exchange_failed: ["הכניסה המרכזית לא הושלמה. הבקשה נשמרה לבדיקה ידנית.",
            "Central sign-in did not complete. The request remains for a manual check."],
        norvel_expired: ["בקשת הכניסה פגה או אינה שייכת לחשבון הנוכחי. התחל בקשה חדשה.",
            "The sign-in request expired or no longer belongs to this account. Start a new request."],
        norvel_cancelled: ["בקשת הכניסה המקומית בוטלה. לא בוצע שינוי בחשבון.",
            "The local sign-in request was cancelled. No account was changed."],
        norvel_started: ["הדפדפן נפתח לכניסה ב-Norvel. השווה את הקוד ואשר, ואז חזור לבדיקה כאן.",
            "The browser opened for Norvel sign-in. Compare the code and approve, then return here to check."],
        norvel_link_copied: ["קישור ההתחברות הועתק. פתח אותו בדפדפן הרצוי והשווה את הקוד.",
            "Sign-in link copied. Open it in your chosen browser and compare the code."],
        norvel_browser_unavailable: ["לא ניתן לפתוח את דפדפן המערכת. אפשר להעתיק את קישור ההתחברות.",
            "Could not open the system browser. You can copy the sign-in link."],
        registration_closed: ["השרת אינו מאפשר רישום כרגע.", "This server does not accept registrations right now."],
        registered_verify: ["החשבון נוצר. אמת את כתובת הדואר דרך הקישור שנשלח אליך (הוא נפתח בדפדפן), ואז היכנס כאן.",
            "Account created. Verify your email through the link we sent (it opens in the browser), then sign in here."],
        registered_no_mail: ["החשבון נוצר, אך השרת לא שלח דואר אימות. היכנס כאן; אימות הדואר יידרש מאוחר יותר בדף החשבון.",
            "Account created, but the server did not send a verification email. Sign in here; email verification will be needed later on the account page."],
        recovery_requested: ["אם קיים חשבון מתאים, נשלח אליו קישור לאיפוס. השלם את האיפוס בדפדפן ואז היכנס כאן. הסיסמה לא שונתה.",
            "If a matching account exists, a reset link was sent. Complete the reset in the browser, then sign in here. No password was changed."],
        network: ["השרת לא הגיב. דבר לא נשמר; נסה שוב.", "The server did not respond. Nothing was saved; try again."],
        server: ["השרת דחה את הבקשה.", "The server rejected the request."]
    })

    // The text of an account status map: empty without a code, the code's own text (the code itself
    // when it has none), and the server's words after "Server: ".
    function accountText(st) {
        if (!st)
            return ""
        const code = textOf(st.code)
        if (code === "")
            return ""
        let text = code
        if (code === "password_short")
            text = label("הסיסמה חייבת לכלול לפחות " + controller.passwordMinimum + " תווים.",
                         "The password must have at least " + controller.passwordMinimum + " characters.")
        else if (Object.prototype.hasOwnProperty.call(accountTexts, code))
            text = label(accountTexts[code][0], accountTexts[code][1])
        return withDetail(text, st)
    }

    // The account cards' and the review screen's outcomes, read out as they come.
    FormOutcomes {
        id: formOutcomes
    }

    // Reviews load when a workspace load completes while their screen is in front.
    Connections {
        target: controller
        function onReady() { window.enterReview() }
    }


    // ---- Timesheets: review texts, the review screen's own first load ----

    // The workspace for which the review screen last asked for the period list by itself.
    property string reviewLoadedFor: ""
    // While that automatic load is on its way: what the list and the status showed when it was sent.
    property bool reviewAutoLoadWaiting: false
    property string reviewAutoStatusBefore: ""
    property string reviewAutoListBefore: ""

    function statusText(s) {
        const texts = {
            draft: ["טיוטה", "Draft"],
            submitted: ["הוגש לבדיקה", "Submitted"],
            approved: ["אושר", "Approved"],
            rejected: ["נדחה לתיקון", "Rejected for correction"]
        }
        const key = textOf(s)
        return Object.prototype.hasOwnProperty.call(texts, key) ? label(texts[key][0], texts[key][1]) : key
    }

    function eventText(a) {
        const texts = {
            create: ["נוצרה", "Created"],
            submit: ["הוגשה", "Submitted"],
            approve: ["אושרה", "Approved"],
            reject: ["נדחתה", "Rejected"],
            reopen: ["נפתחה מחדש", "Reopened"]
        }
        const key = textOf(a)
        return Object.prototype.hasOwnProperty.call(texts, key) ? label(texts[key][0], texts[key][1]) : key
    }

    function reviewText(st) {
        if (!st || textOf(st.code) === "")
            return ""
        const texts = {
            approve_done: ["השעות אושרו בשרת.", "Approved on the server."],
            reject_done: ["התקופה נדחתה לתיקון בשרת.", "Rejected for correction on the server."],
            period_created: ["נוצרה טיוטת תקופה. הצג תצוגה מקדימה לפני הגשה.",
                             "Draft period created. Preview it before submitting."],
            preview_ready: ["התצוגה המקדימה מוכנה. בדוק ואשר לפני הגשה.",
                            "Preview ready. Review and confirm before submitting."],
            submit_done: ["התקופה הוגשה ונעולה עד החלטת המאשר.",
                          "Period submitted and locked until the reviewer decides."],
            queue_pending: ["יש שינויים מקומיים שטרם סונכרנו. סנכרן אותם לפני פעולה על תקופה.",
                            "Local changes are not yet synchronized. Synchronize them before acting on a period."],
            invalid_period: ["תקופה לא תקינה.", "Invalid period."],
            reopen_done: ["התקופה נפתחה מחדש בשרת.", "Reopened on the server."],
            reason_required: ["נדרשת סיבה מתועדת.", "A recorded reason is required."],
            reason_too_long: ["הסיבה ארוכה מ־2000 תווים.", "The reason is longer than 2000 characters."],
            not_allowed: ["פעולה זו אינה זמינה לך בתקופה זו.", "This action is not available to you for this period."],
            no_period: ["בחר תקופה תחילה.", "Select a period first."],
            no_workspace: ["בחר סביבת עבודה תחילה.", "Select a workspace first."],
            network: ["השרת לא הגיב. דבר לא שונה; נסה שוב.", "The server did not respond. Nothing changed; try again."],
            server: ["השרת דחה את הפעולה.", "The server rejected the action."]
        }
        const code = String(st.code)
        const text = Object.prototype.hasOwnProperty.call(texts, code) ? label(texts[code][0], texts[code][1]) : code
        // Dates that are not written as dates are refused here, before anything is sent.
        return keepDatesWhole(code === "invalid_period" ? withOwnDetail(text, st) : withDetail(text, st))
    }

    function blockerText(b) {
        if (!b)
            return ""
        const texts = {
            UNRESOLVED_SYNC: ["התנגשות סנכרון שנרשמה בשרת ממתינה לבדיקה. ויתור מפורש על השינוי החסום בהגדרות סוגר אותה.",
                              "A sync conflict recorded on the server awaits review. Explicitly discarding the blocked change in Settings closes it."],
            RUNNING_TIMER: ["עצור את הטיימר הפעיל לפני ההגשה.", "Stop the running timer before submitting."],
            PERIOD_ALREADY_LOCKED: ["יש לפתוח מחדש את התקופה לפני הגשה חוזרת.", "Reopen this period before resubmitting."],
            NEIGHBOR_PERIOD_LOCKED: ["רשומה שחוצה את הגבול נוגעת בתקופה נעולה אחרת; פתח אותה מחדש תחילה.",
                                     "An entry crossing the boundary touches another locked period; reopen it first."],
            BOUNDARY_PRECISION_REVIEW: ["רשומה שחוצה את הגבול דורשת בדיקה ברמת שנייה שלמה לפני פיצול.",
                                        "An entry crossing the boundary needs whole-second review before splitting."]
        }
        const code = textOf(b.code)
        if (Object.prototype.hasOwnProperty.call(texts, code))
            return label(texts[code][0], texts[code][1])
        const message = textOf(b.message)
        return message !== "" ? message : code
    }

    // Asks for the period list once per workspace, only while the review screen shows. The rail calls it
    // on every change of screen and the controller's ready() on every completed workspace load.
    function enterReview() {
        if (tabs.currentIndex !== 4 || controller.workspace === "" || controller.workspace === reviewLoadedFor
                || controller.busy)
            return
        reviewLoadedFor = controller.workspace
        reviewAutoStatusBefore = JSON.stringify(controller.reviewStatus)
        reviewAutoListBefore = JSON.stringify(controller.reviewPeriods)
        controller.loadReviews()
        // Busy now means the request went out; its reply is the next change that clears busy.
        reviewAutoLoadWaiting = controller.busy
    }

    // A first load that failed counts as not done, so that the next ready() asks again instead of
    // leaving the screen empty until the user thinks of Refresh. A list request never sets the status on
    // success, so a failure shows as a new failure status; the same failure as before counts as failed
    // unless the list changed.
    function reviewAutoLoadSettled() {
        reviewAutoLoadWaiting = false
        const status = controller.reviewStatus
        const code = status ? textOf(status.code) : ""
        if (status.ok !== false || (code !== "network" && code !== "server"))
            return
        if (JSON.stringify(status) === reviewAutoStatusBefore
                && JSON.stringify(controller.reviewPeriods) !== reviewAutoListBefore)
            return
        reviewLoadedFor = ""
    }

    Connections {
        target: controller
        function onReady() {
            window.enterReview()
        }
        function onChanged() {
            if (window.reviewAutoLoadWaiting && !controller.busy)
                window.reviewAutoLoadSettled()
        }
    }

    // ---- Dictation ----
    readonly property var dictationState: controller.dictation ? controller.dictation : ({})
    readonly property bool dictationListening: ["starting", "listening", "processing"].indexOf(textOf(dictationState.state)) >= 0

    // A recognised text is completed with the draft shown at this moment, whether the dialog is open or
    // not: the controller writes it at once when nothing moved while the user spoke, else keeps it for
    // review.
    Connections {
        target: controller
        function onDictationResult() {
            controller.completeDictation(description.text, textOf(projectSelect.currentValue), billable.checked)
        }
    }
    // A window hidden into the tray stops a recording the user can no longer see. Called where the
    // window hides itself: on Qt 6.4 an ApplicationWindow's QML visibleChanged does not follow hide().
    function cancelHiddenDictation() {
        if (!visible && dictationListening)
            controller.cancelDictation()
    }

    // ---- The keyboard's place ----
    // Kept in view, and put where its user goes on from after an action that took its control away.
    KeyboardPlace {
        id: keyboardPlace
    }
    onActiveFocusItemChanged: keyboardPlace.follow(activeFocusItem)
    onTimerActiveChanged: Qt.callLater(keyboardPlace.keepTimerFocus)
    // A control that a change of the controller hides keeps the keys: no move of the keyboard tells.
    Connections {
        target: controller
        function onChanged() { keyboardPlace.check() }
    }

    // ---- Shortcuts ----
    Shortcut {
        sequence: "Ctrl+Shift+Space"
        enabled: window.canWriteTime && !window.dialogOpen()
        onActivated: window.toggleTimer(window.timerFence())
    }
    Shortcut {
        sequence: "Ctrl+K"
        onActivated: commandPalette.get().openPalette()
    }
    Shortcut {
        sequence: "Ctrl+Shift+V"
        enabled: !window.dialogOpen()
        onActivated: dictationDialog.get().open()
    }

    // ---- Shell ----
    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Navigation rail at the leading edge; the rail's entry index is also the screen index.
        NavigationRail {
            id: tabs
            objectName: "navigationRail"
            Layout.fillHeight: true
            Layout.preferredWidth: window.fontScale > 1.4 ? 180 : theme.controls.railWidth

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

            StatusStrip {
                id: statusStrip
                Layout.fillWidth: true
            }

            UpdateNotice {
                Layout.fillWidth: true
            }

            // The five screens in rail order. The timer screen is the first thing every start shows; the
            // others are made when they first come to the front.
            StackLayout {
                id: screenStack
                objectName: "screenStack"
                currentIndex: tabs.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true

                TimerScreen { id: timerScreen }
                Deferred { id: reportsScreen; inFront: StackLayout.isCurrentItem; source: "reports/ReportsScreen.qml" }
                Deferred { id: importScreen; inFront: StackLayout.isCurrentItem; source: "imports/ImportScreen.qml" }
                Deferred { id: settingsScreen; inFront: StackLayout.isCurrentItem; source: "settings/SettingsScreen.qml" }
                Deferred { id: reviewScreen; inFront: StackLayout.isCurrentItem; source: "timesheets/ReviewScreen.qml" }
            }
        }
    }

    // ---- Dialogs and the palette ----
    // Each is made the first time it opens (Deferred) and reached through get().
    // Timer and entries
    Deferred { id: quickProjectDialog; source: "timer/QuickProjectDialog.qml" }
    Deferred { id: manualDialog; source: "entries/ManualDialog.qml" }
    Deferred { id: editDialog; source: "entries/EditDialog.qml" }
    Deferred { id: splitDialog; source: "entries/SplitDialog.qml" }
    Deferred { id: deleteEntryDialog; source: "entries/DeleteEntryDialog.qml" }
    Deferred { id: mergeDialog; source: "entries/MergeDialog.qml" }
    Deferred { id: deletedDialog; source: "entries/DeletedDialog.qml" }
    // Import
    Deferred { id: cancelImportDialog; source: "imports/CancelImportDialog.qml" }
    // Settings
    Deferred { id: catalogDialog; source: "settings/CatalogDialog.qml" }
    Deferred { id: aboutDialog; source: "settings/AboutDialog.qml" }
    Deferred { id: discardBlockedDialog; source: "settings/DiscardBlockedDialog.qml" }
    Deferred { id: setAsideStoreDialog; source: "settings/SetAsideStoreDialog.qml" }
    // Timesheets
    Deferred { id: createPeriodDialog; source: "timesheets/CreatePeriodDialog.qml" }
    Deferred { id: approveDialog; source: "timesheets/ApproveDialog.qml" }
    Deferred { id: reasonDialog; source: "timesheets/ReasonDialog.qml" }
    // Dictation
    Deferred { id: dictationDialog; source: "dictation/DictationDialog.qml" }

    Deferred { id: commandPalette; source: "palette/CommandPalette.qml" }
}
