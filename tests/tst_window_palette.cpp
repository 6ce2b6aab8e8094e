// The command palette against a recording stand-in controller: the command table in every state it
// depends on (timer, busy, workspace, catalog permission, appearance, language), the search, the
// keys, unavailable commands, what each command runs, the fence of the opening moment and where the
// keyboard focus goes afterwards. Every test fails on any QML warning.
#include "fakecontroller.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

struct Command
{
    QString id;
    QString label;
    QString hint;
    bool disabled = false;
};

struct State
{
    QString timer; // "none", "running" or "paused"
    bool busy = false;
    bool workspace = true;
    bool catalog = false;
    bool dark = false;
    bool hebrew = true;
};

QString describe(const State &s)
{
    return QStringLiteral("timer=%1 busy=%2 workspace=%3 catalog=%4 dark=%5 hebrew=%6")
        .arg(s.timer)
        .arg(s.busy)
        .arg(s.workspace)
        .arg(s.catalog)
        .arg(s.dark)
        .arg(s.hebrew);
}

// The commands the palette must list in that state, in order.
QList<Command> expectedCommands(const State &s)
{
    const auto pick
        = [&s](const char *he, const char *en) { return s.hebrew ? QString::fromUtf8(he) : QString::fromUtf8(en); };
    const bool active = s.timer != u"none";
    const bool canWrite = !s.busy && s.workspace;
    QList<Command> list;
    const char *screens[][2] { { "טיימר", "Timer" }, { "דוחות", "Reports" }, { "ייבוא", "Import" },
        { "הגדרות", "Settings" }, { "בדיקת שעות", "Timesheets" } };
    for (int i = 0; i < 5; ++i) {
        list.append({ QStringLiteral("view-%1").arg(i), pick("עבור אל ", "Go to ") + pick(screens[i][0], screens[i][1]),
            QString(), false });
    }
    list.append(
        { QStringLiteral("timer-toggle"), active ? pick("עצור טיימר", "Stop timer") : pick("התחל טיימר", "Start timer"),
            QStringLiteral("Ctrl+Shift+Space"), !canWrite });
    if (active) {
        list.append({ QStringLiteral("timer-pause"),
            s.timer == u"paused" ? pick("המשך טיימר", "Resume timer") : pick("השהה טיימר", "Pause timer"), QString(),
            !canWrite });
    }
    list.append({ QStringLiteral("manual"), pick("רשומה ידנית", "Manual entry"), QString(), !canWrite });
    list.append(
        { QStringLiteral("deleted"), pick("רשומות שנמחקו", "Deleted entries"), QString(), s.busy || !s.workspace });
    list.append({ QStringLiteral("sync"), pick("סנכרון", "Sync"), QString(), s.busy });
    list.append({ QStringLiteral("refresh"), pick("רענון נתונים מהשרת", "Refresh from server"), QString(), s.busy });
    if (s.catalog) {
        list.append(
            { QStringLiteral("catalog"), pick("ניהול לקוחות, פרויקטים ותגיות", "Manage clients, projects and tags"),
                QString(), s.busy || !s.workspace });
    }
    list.append({ QStringLiteral("export"), pick("ייצוא תור ממתין", "Export pending changes"), QString(), false });
    list.append(
        { QStringLiteral("dictation"), pick("הכתבה קולית", "Voice dictation"), QStringLiteral("Ctrl+Shift+V"), false });
    list.append({ QStringLiteral("theme"),
        s.dark ? pick("מצב בהיר", "Light appearance") : pick("מצב כהה", "Dark appearance"), QString(), false });
    list.append({ QStringLiteral("language"), s.hebrew ? QStringLiteral("English") : QStringLiteral("עברית"), QString(),
        false });
    return list;
}

QVariantMap timerFor(const QString &state)
{
    if (state == u"none")
        return {};
    QVariantMap timer { { QStringLiteral("id"), QStringLiteral("timer-1") }, { QStringLiteral("version"), 3 } };
    if (state == u"paused")
        timer.insert(QStringLiteral("paused_at"), QStringLiteral("2026-11-05T09:30:00Z"));
    return timer;
}

} // namespace

class TestWindowPalette : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void commandTable_data();
    void commandTable();
    void unlockedStorageDecidesTimeWrites();
    void search_data();
    void search();
    void arrowKeysWrapAround();
    void unavailableCommandIsAnnouncedAndNotRun();
    void runsItsCommandOnce_data();
    void runsItsCommandOnce();
    void timerCommandsCarryTheOpeningFence_data();
    void timerCommandsCarryTheOpeningFence();
    void focusComesBackAfterClosing_data();
    void focusComesBackAfterClosing();
    void openingAgainWhileOpenChangesNothing();

private:
    void openPalette() { QTest::keyClick(m_harness->window(), Qt::Key_K, Qt::ControlModifier); }
    bool paletteVisible() const { return m_harness->read(QStringLiteral("commandPalette"), "visible").toBool(); }
    QList<Command> shownCommands() const;
    QStringList shownIds() const;
    int currentIndex() const { return m_harness->read(QStringLiteral("paletteList"), "currentIndex").toInt(); }
    void search(const QString &text) { m_harness->write(QStringLiteral("paletteSearch"), "text", text); }
    // The list's row at that index, scrolled into view (rows out of view are not created).
    QQuickItem *row(int index) const;
    QString accessibleName(QQuickItem *item) const
    {
        return QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item)).read().toString();
    }
};

QList<Command> TestWindowPalette::shownCommands() const
{
    QList<Command> found;
    for (const QVariant &value : m_harness->evaluate(QStringLiteral("commandPalette.item.shown")).toList()) {
        const QVariantMap command = value.toMap();
        found.append(
            { command.value(QStringLiteral("id")).toString(), command.value(QStringLiteral("label")).toString(),
                command.value(QStringLiteral("hint")).toString(), command.value(QStringLiteral("disabled")).toBool() });
    }
    return found;
}

QQuickItem *TestWindowPalette::row(int index) const
{
    QObject *list = m_harness->object(QStringLiteral("paletteList"));
    if (!list)
        return nullptr;
    QQuickItem *found = nullptr;
    (void)QTest::qWaitFor([&] {
        // ListView.Contain
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 4));
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, found), Q_ARG(int, index));
        return found != nullptr;
    });
    return found;
}

QStringList TestWindowPalette::shownIds() const
{
    QStringList ids;
    for (const Command &command : shownCommands())
        ids.append(command.id);
    return ids;
}

void TestWindowPalette::commandTable_data()
{
    QTest::addColumn<QString>("timer");
    QTest::addColumn<bool>("hebrew");
    for (const char *timer : { "none", "running", "paused" }) {
        QTest::addRow("%s, Hebrew", timer) << QString::fromLatin1(timer) << true;
        QTest::addRow("%s, English", timer) << QString::fromLatin1(timer) << false;
    }
}

// Each row opens one window and goes through busy × workspace × catalog permission × dark appearance.
void TestWindowPalette::commandTable()
{
    QFETCH(QString, timer);
    QFETCH(bool, hebrew);

    m_fake->m_timer = timerFor(timer);
    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    QVERIFY(open());
    for (int combination = 0; combination < 16; ++combination) {
        State state;
        state.timer = timer;
        state.hebrew = hebrew;
        state.busy = combination & 1;
        state.workspace = combination & 2;
        state.catalog = combination & 4;
        state.dark = combination & 8;
        m_fake->m_busy = state.busy;
        m_fake->m_workspace = state.workspace ? QStringLiteral("ws-1") : QString();
        m_fake->m_canManageCatalog = state.catalog;
        m_fake->touch();
        m_harness->setDarkAppearance(state.dark);

        openPalette();
        QVERIFY2(paletteVisible(), qPrintable(describe(state)));
        const QList<Command> expected = expectedCommands(state);
        const QList<Command> shown = shownCommands();
        QCOMPARE(shown.size(), expected.size());
        // 15 commands, one more with a running timer, one fewer without the catalog permission.
        QCOMPARE(shown.size(), 15 + (timer != u"none" ? 1 : 0) - (state.catalog ? 0 : 1));
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QString where = describe(state) + QStringLiteral(" #%1").arg(i);
            QCOMPARE(shown.at(i).id, expected.at(i).id);
            QVERIFY2(shown.at(i).label == expected.at(i).label,
                qPrintable(where + QStringLiteral(": ") + shown.at(i).label));
            QVERIFY2(shown.at(i).hint == expected.at(i).hint, qPrintable(where));
            QVERIFY2(shown.at(i).disabled == expected.at(i).disabled,
                qPrintable(where + QStringLiteral(" ") + shown.at(i).id));
            // The row on screen: enabled as the record says, announced as unavailable when it is not.
            QQuickItem *shownRow = row(int(i));
            QVERIFY2(shownRow, qPrintable(where));
            QCOMPARE(shownRow->objectName(), QStringLiteral("paletteCommand-") + expected.at(i).id);
            QCOMPARE(shownRow->isEnabled(), !expected.at(i).disabled);
            const QString unavailable = hebrew ? QStringLiteral(" (לא זמין)") : QStringLiteral(" (unavailable)");
            QCOMPARE(
                accessibleName(shownRow), expected.at(i).label + (expected.at(i).disabled ? unavailable : QString()));
        }
        // The screen commands carry their screen's index.
        for (int view = 0; view < 5; ++view)
            QCOMPARE(
                m_harness->evaluate(QStringLiteral("commandPalette.item.commands[%1].view").arg(view)).toInt(), view);
        QCOMPARE(currentIndex(), 0);
        QTest::keyClick(m_harness->window(), Qt::Key_Escape);
        QTRY_VERIFY(!paletteVisible());
    }
}

void TestWindowPalette::unlockedStorageDecidesTimeWrites()
{
    m_fake->m_secureStorage = false;
    QVERIFY(open());
    openPalette();
    QVERIFY(paletteVisible());
    for (const Command &command : shownCommands()) {
        const bool writesTime = command.id == u"timer-toggle" || command.id == u"manual";
        QVERIFY2(command.disabled == writesTime, qPrintable(command.id));
    }
}

void TestWindowPalette::search_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");

    const QStringList screens { "view-0", "view-1", "view-2", "view-3", "view-4" };
    QTest::newRow("full-width letters find Reports") << false << QStringLiteral("ｒｅｐ") << QStringList { "view-1" };
    QTest::newRow("screen commands") << false << QStringLiteral("Go to ") << screens;
    QTest::newRow("case and surrounding spaces ignored")
        << false << QStringLiteral("  SYNC ") << QStringList { "sync" };
    QTest::newRow("Hebrew labels") << true << QStringLiteral("עבור אל") << screens;
    QTest::newRow("labels of the other language are not searched")
        << true << QStringLiteral("Reports") << QStringList();
    QTest::newRow("the language command in its own language")
        << true << QStringLiteral("english") << QStringList { "language" };
    QTest::newRow("ids are not searched") << false << QStringLiteral("view-") << QStringList();
    QTest::newRow("hints are not searched") << false << QStringLiteral("ctrl") << QStringList();
    QTest::newRow("nothing matches") << false << QStringLiteral("zzz") << QStringList();
}

void TestWindowPalette::search()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, text);
    QFETCH(QStringList, ids);

    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    QVERIFY(open());
    openPalette();
    QCOMPARE(m_harness->read(QStringLiteral("paletteSearch"), "text").toString(), QString());
    search(text);
    QCOMPARE(shownIds(), ids);
    QCOMPARE(m_harness->read(QStringLiteral("paletteEmpty"), "visible").toBool(), ids.isEmpty());
    QCOMPARE(currentIndex(), ids.isEmpty() ? -1 : 0);
    if (ids.isEmpty()) {
        QCOMPARE(m_harness->read(QStringLiteral("paletteEmpty"), "text").toString(),
            hebrew ? QStringLiteral("אין פקודה מתאימה.") : QStringLiteral("No matching command."));
        // Return runs nothing and the palette stays.
        m_fake->clearCalls();
        QTest::keyClick(m_harness->window(), Qt::Key_Return);
        QVERIFY(paletteVisible());
        QCOMPARE(m_harness->evaluate(QStringLiteral("tabs.currentIndex")).toInt(), 0);
        QVERIFY(m_fake->calls().isEmpty());
    }
    // Emptying the search lists everything again.
    search(QString());
    QCOMPARE(shownIds().size(), 14);
}

void TestWindowPalette::arrowKeysWrapAround()
{
    QVERIFY(open());
    openPalette();
    const int count = shownIds().size();
    QCOMPARE(currentIndex(), 0);
    QTest::keyClick(m_harness->window(), Qt::Key_Up);
    QCOMPARE(currentIndex(), count - 1);
    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    QCOMPARE(currentIndex(), 0);
    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    QCOMPARE(currentIndex(), 2);
    // The keys stay in the search field, which keeps its text.
    QVERIFY(m_harness->item(QStringLiteral("paletteSearch"))->hasActiveFocus());

    // Enter runs the current one: the third screen.
    QTest::keyClick(m_harness->window(), Qt::Key_Enter);
    QTRY_VERIFY(!paletteVisible());
    QCOMPARE(m_harness->evaluate(QStringLiteral("tabs.currentIndex")).toInt(), 2);
}

void TestWindowPalette::unavailableCommandIsAnnouncedAndNotRun()
{
    m_fake->m_busy = true;
    m_fake->m_uiLanguage = QStringLiteral("en");
    QVERIFY(open());
    openPalette();
    search(QStringLiteral("sync"));
    QCOMPARE(shownIds(), QStringList { "sync" });
    QQuickItem *sync = row(0);
    QVERIFY(sync);
    QCOMPARE(accessibleName(sync), QStringLiteral("Sync (unavailable)"));
    QVERIFY(!sync->isEnabled());

    m_fake->clearCalls();
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    m_harness->click(sync);
    QVERIFY(paletteVisible());
    QVERIFY(m_fake->callsOf(QStringLiteral("synchronize")).isEmpty());
}

// Each command, run by Return on the current row and by a click on its row.
void TestWindowPalette::runsItsCommandOnce_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("check");
    QTest::addColumn<bool>("clicked");

    const char *commands[][4] { { "reports screen", "view-1", "", "tabs.currentIndex === 1" },
        { "settings screen", "view-3", "", "tabs.currentIndex === 3" },
        { "manual entry", "manual", "", "manualDialog.shown" },
        { "deleted entries", "deleted", "", "deletedDialog.shown" }, { "sync", "sync", "synchronize", "true" },
        { "refresh", "refresh", "refresh", "true" },
        { "catalog shows the projects", "catalog", "catalogItems",
            "catalogDialog.shown && catalogDialog.item.resource === 'projects'" },
        { "export", "export", "exportPending", "true" }, { "dictation", "dictation", "", "dictationDialog.shown" },
        { "dark appearance", "theme", "", "darkTheme.checked && theme.dark" },
        { "language", "language", "setUiLanguage", "!hebrew" } };
    for (const bool clicked : { false, true }) {
        for (const auto &command : commands) {
            QTest::addRow("%s%s", command[0], clicked ? ", clicked" : "")
                << command[1] << command[2] << command[3] << clicked;
        }
    }
}

void TestWindowPalette::runsItsCommandOnce()
{
    QFETCH(QString, id);
    QFETCH(QString, call);
    QFETCH(QString, check);
    QFETCH(bool, clicked);

    m_fake->m_canManageCatalog = true;
    QVERIFY(open());
    openPalette();
    const QStringList ids = shownIds();
    const int index = ids.indexOf(id);
    QVERIFY(index >= 0);
    m_harness->write(QStringLiteral("paletteList"), "currentIndex", index);
    m_fake->clearCalls();
    if (clicked)
        m_harness->click(row(index));
    else
        QTest::keyClick(m_harness->window(), Qt::Key_Return);
    QTRY_VERIFY(!paletteVisible());
    QVERIFY2(m_harness->evaluate(check).toBool(), qPrintable(check));
    if (call == u"catalogItems") {
        // The dialog read the projects afresh.
        QVERIFY(!m_fake->callsOf(call).isEmpty());
        QCOMPARE(m_fake->callsOf(call).constFirst().arguments, QVariantList { QStringLiteral("projects") });
    } else if (!call.isEmpty()) {
        QCOMPARE(m_fake->callsOf(call).size(), 1);
    }
}

void TestWindowPalette::timerCommandsCarryTheOpeningFence_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QVariantList>("arguments");

    const QVariantList fence { 7, QStringLiteral("timer-1"), 3 };
    // A start carries only the generation of the fence; the draft is read when it runs.
    QTest::newRow("start built before a timer started elsewhere") << "none"
                                                                  << "running"
                                                                  << "timer-toggle"
                                                                  << "startTimerWithMetadata" << QVariantList { 7 };
    QTest::newRow("stop built before the timer stopped elsewhere") << "running"
                                                                   << "none"
                                                                   << "timer-toggle"
                                                                   << "stopTimer" << fence;
    QTest::newRow("pause built before the timer was paused") << "running"
                                                             << "paused"
                                                             << "timer-pause"
                                                             << "pauseTimer" << fence;
    QTest::newRow("resume built before the timer was resumed") << "paused"
                                                               << "running"
                                                               << "timer-pause"
                                                               << "resumeTimer" << fence;
}

// The palette keeps what it showed; the controller's fence check decides (its refusals are covered
// against the real controller in the end-to-end test).
void TestWindowPalette::timerCommandsCarryTheOpeningFence()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, id);
    QFETCH(QString, call);
    QFETCH(QVariantList, arguments);

    m_fake->m_timer = timerFor(before);
    QVERIFY(open());
    openPalette();
    const QStringList ids = shownIds();

    // The timer changes and the scope moves on while the palette stays open.
    m_fake->m_timer = timerFor(after);
    m_fake->m_scopeGeneration = 8;
    m_fake->touch();
    QCOMPARE(shownIds(), ids);

    m_harness->write(QStringLiteral("paletteList"), "currentIndex", ids.indexOf(id));
    m_fake->clearCalls();
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    QTRY_VERIFY(!paletteVisible());
    QList<FakeController::Call> timerCalls;
    for (const FakeController::Call &made : m_fake->calls()) {
        if (made.name.contains(QLatin1String("Timer")))
            timerCalls.append(made);
    }
    QCOMPARE(timerCalls.size(), 1);
    QCOMPARE(timerCalls.constFirst().name, call);
    QCOMPARE(timerCalls.constFirst().arguments.mid(0, arguments.size()), arguments);
}

// Where the keyboard is once the palette has closed: back where it was, in the dialog a command
// opened, or on the first control of the screen a command went to.
void TestWindowPalette::focusComesBackAfterClosing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("lands");

    QTest::newRow("Escape") << "escape"
                            << "description";
    QTest::newRow("a screen command goes to the screen's first control") << "view-1"
                                                                         << "reportsScreen";
    QTest::newRow("a command without a dialog") << "sync"
                                                << "description";
    QTest::newRow("manual entry keeps it in its dialog") << "manual"
                                                         << "manualDialog";
}

void TestWindowPalette::focusComesBackAfterClosing()
{
    QFETCH(QString, how);
    QFETCH(QString, lands);

    QVERIFY(open());
    QQuickItem *description = m_harness->item(QStringLiteral("description"));
    description->forceActiveFocus();
    QVERIFY(description->hasActiveFocus());
    openPalette();
    QVERIFY(paletteVisible());
    QVERIFY(m_harness->item(QStringLiteral("paletteSearch"))->hasActiveFocus());

    if (how == u"escape") {
        QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    } else {
        m_harness->write(QStringLiteral("paletteList"), "currentIndex", shownIds().indexOf(how));
        QTest::keyClick(m_harness->window(), Qt::Key_Return);
    }
    QTRY_VERIFY(!paletteVisible());
    QVERIFY(m_harness->evaluate(QStringLiteral("commandPalette.item.returnFocus === null")).toBool());
    if (lands == u"description") {
        QTRY_VERIFY(description->hasActiveFocus());
    } else if (lands == u"manualDialog") {
        QVERIFY(m_harness->read(QStringLiteral("manualDialog"), "visible").toBool());
    } else {
        QQuickItem *screen = nullptr;
        QTRY_VERIFY((screen = m_harness->item(lands)) && screen->isVisible());
        QTRY_VERIFY(screen->isAncestorOf(m_harness->window()->activeFocusItem()));
        QQuickItem *first = m_harness->window()->activeFocusItem();
        QVERIFY(first->activeFocusOnTab());
        QCOMPARE(first->property("visualFocus").toBool(), true);
    }
}

void TestWindowPalette::openingAgainWhileOpenChangesNothing()
{
    m_fake->m_uiLanguage = QStringLiteral("en");
    QVERIFY(open());
    openPalette();
    search(QStringLiteral("go"));
    const QStringList ids = shownIds();
    m_fake->m_busy = true;
    m_fake->touch();
    openPalette();
    QVERIFY(paletteVisible());
    QCOMPARE(m_harness->read(QStringLiteral("paletteSearch"), "text").toString(), QStringLiteral("go"));
    QCOMPARE(shownIds(), ids);
    // Opened before busy: the list does not follow the state while it stays open.
    search(QString());
    for (const Command &command : shownCommands())
        QVERIFY2(!command.disabled, qPrintable(command.id));
}

QTEST_MAIN(TestWindowPalette)
#include "tst_window_palette.moc"
