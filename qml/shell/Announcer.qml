import QtQuick

// Announcer: hands a text to screen readers once, politely: it is read out without moving the
// keyboard's place, in the words and the language of the window.
//
// Qt 6.4 has no announcement of its own (Accessible.announce comes with Qt 6.8, and is used where it
// exists). What Orca 43 reads out of a Qt window of its own accord is a notification coming into
// view, and, when the notification stands in a status bar, without naming its role: so the
// announcer is a notification that the status strip (a status bar) holds, shown anew for each text.
// An alert or a label coming into view is not read at all.
//
// Texts handed over close together (a change stored on the device, and the refusal of the push that
// follows it) are read out together, in their order: a screen reader asks for the text of what came
// into view only once it has heard of it, which may be a good while later on a busy machine, and
// would read the last text as many times, the first not at all. So a text waits `gatherMs` for
// others, and comes into view no sooner than `spacingMs` after the one before.
//
// Between announcements it is out of the accessibility tree (ignored, hidden, empty), so that no
// stale text is found there and nothing counts as a dialog. It stays in the tree for `lingerMs`
// after each text, long enough for a screen reader that is slow to ask for the text it was told
// of. It is never drawn.
Item {
    id: announcer
    objectName: "statusAnnouncer"

    property string text: ""
    property int lingerMs: 10000
    property int gatherMs: 250
    property int spacingMs: 1000
    // When the last text came into view.
    property double shownAt: 0
    // The texts waiting to be read out, in order.
    property var waiting: []
    // The clock the gathering and the spacing are reckoned by.
    property var now: function () { return Date.now() }
    // How long the texts waiting now are gathered for, from the first of them; -1 when none waits.
    readonly property int waitMs: gathering.running ? gathering.interval : -1
    // The text a screen reader finds in view; empty between announcements.
    readonly property string shown: visible ? text : ""

    width: 1
    height: 1
    visible: false
    Accessible.role: Accessible.Notification
    Accessible.name: text
    Accessible.ignored: true

    function announce(message) {
        const words = message === undefined || message === null ? "" : String(message).trim()
        if (words === "" || waiting.indexOf(words) >= 0)
            return
        const list = waiting
        list.push(words)
        waiting = list
        if (!gathering.running) {
            gathering.interval = Math.max(gatherMs, shownAt + spacingMs - now())
            gathering.start()
        }
    }

    // The gathering ends: what waits is read out.
    function gathered() {
        gathering.stop()
        if (waiting.length > 0)
            speak()
    }

    function speak() {
        // One sentence after the other, each closed as a sentence, so that they are not read as one.
        const words = waiting.length === 1 ? waiting[0]
            : waiting.map(function (part) { return /[.!?…:;]$/.test(part) ? part : part + "." }).join(" ")
        waiting = []
        if (typeof Accessible.announce === "function") {
            Accessible.announce(words)
            return
        }
        // Coming into view is what is read, so a notification still in view leaves it first. It
        // joins the tree before it shows: an ignored item tells nobody that it came into view.
        lingering.stop()
        visible = false
        text = words
        Accessible.ignored = false
        visible = true
        shownAt = now()
        lingering.restart()
    }

    Timer {
        id: gathering
        onTriggered: announcer.gathered()
    }

    Timer {
        id: lingering
        interval: announcer.lingerMs
        onTriggered: {
            announcer.visible = false
            announcer.Accessible.ignored = true
            announcer.text = ""
        }
    }
}
