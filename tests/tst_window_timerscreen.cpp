// The timer screen against a recording stand-in controller: what the hero shows and allows in each
// state and language, the recent-description suggestions, the project picker across model rebuilds,
// the quick project from the dialog to the selected project, the earnings panel, and the
// first-workspace card. Every test fails on any QML warning.
#include "fakecontroller.h"
#include "testutil.h"
#include "time/entrysuggestionrules.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

// Each test follows one path: it fills fields of the fake controller, calls open() to load the
// window, then finds QML items by objectName through m_harness to read, type into or click them. A
// field changed after opening is announced with touch() or tickNow(), so the order is assign,
// announce, check. What the QML asks of the controller is recorded by the fake and read back with
// callsOf(). Results that may need the event loop are polled with the QTRY_ macros, while checks
// that something stayed the same first drain posted events, since they could otherwise pass before
// the window had reacted.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// Builds one project row in the shape the picker reads. With active false the row counts as
// archived: it stays listed but is passed over as the default choice. The defaults describe an
// ordinary active project, so a call spells out a flag just where the test depends on it.
QVariantMap project(const QString &id, const QString &name, bool active = true, bool billableDefault = false)
{
    QVariantMap item = FakeController::named(id, name);
    item.insert(QStringLiteral("active"), active);
    item.insert(QStringLiteral("billable_default"), billableDefault);
    item.insert(QStringLiteral("color"), QStringLiteral("#3366CC"));
    return item;
}

// The timer points at project p-1 and carries local_pending, so the project chip finds its name
// only while m_projects holds p-1, and the saved-locally mark is expected to show. The clock is
// not worked out from start_at here: tests that check or picture it set m_elapsed separately.
QVariantMap runningTimer(const QString &workspace, bool paused = false)
{
    QVariantMap timer { { QStringLiteral("id"), QStringLiteral("timer-1") }, { QStringLiteral("version"), 3 },
        { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("description"), QStringLiteral("Deep work") },
        { QStringLiteral("project_id"), QStringLiteral("p-1") }, { QStringLiteral("billable"), true },
        { QStringLiteral("start_at"), QStringLiteral("2026-03-01T08:00:00Z") },
        { QStringLiteral("local_pending"), true } };
    // A timer that is not paused has no paused_at key at all, rather than an empty one.
    if (paused)
        timer.insert(QStringLiteral("paused_at"), QStringLiteral("2026-03-01T09:00:00Z"));
    return timer;
}

// Types text into the window's focused item, one key at a time.
void typeText(QWindow *window, const QString &text)
{
    // toLatin1() gives 0 for a character outside Latin-1, so this works for the English texts used
    // here but not for Hebrew. The keys go to the window, so the caller must have put focus on the
    // field first.
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace

// The base class supplies m_fake, m_harness and open(). Qt Test runs the private slots as tests
// and pairs a slot with the one of the same name ending in _data, whose rows it fetches. Helpers
// therefore belong in the plain private section below, where they are not taken for tests.
class TestWindowTimerScreen : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void init();

    void heroStates_data();
    void heroStates();
    void suggestions();
    void suggestionsFollowTheController();
    void projectChoiceSurvivesRebuilds();
    void defaultProjectIsTheFirstActiveOne();
    void quickProjectIsSelectedOnceListed();
    void quickProjectThatAlreadyExistsIsSelectedAtOnce();
    void quickProjectWaitsWhileBusy();
    void failedQuickProjectIsForgotten();
    void earningsPanel_data();
    void earningsPanel();
    void dictationButton();
    void firstWorkspaceCard_data();
    void firstWorkspaceCard();
    void firstWorkspaceName();
    void longNamesStayInTheirPlace_data();
    void longNamesStayInTheirPlace();
    void screenshots_data();
    void screenshots();

private:
    // Opens the window and sends a quick project of that name; the controller turns busy at the
    // request, as the real one does.
    bool createQuickProject(const QString &name);
    // These readers look the property up again at each call, so inside a QTRY_ macro they see the
    // new value on a later try.
    QString text(const QString &objectName) const { return m_harness->read(objectName, "text").toString(); }
    bool visible(const QString &objectName) const { return m_harness->read(objectName, "visible").toBool(); }
    bool enabled(const QString &objectName) const { return m_harness->read(objectName, "enabled").toBool(); }
    // This is the project's id, not its name, which lets a test tell two projects of the same name
    // apart. With nothing chosen the conversion gives an empty string.
    QString projectValue() const { return m_harness->read(QStringLiteral("projectSelect"), "currentValue").toString(); }
    // The texts of the suggestion rows shown under the description, none while the list is hidden.
    QStringList shownSuggestions() const
    {
        // The visibility check comes first so that a hidden list counts as empty whatever rows it
        // still holds.
        QStringList texts;
        if (!visible(QStringLiteral("descriptionSuggestions")))
            return texts;
        // Rows are numbered from suggestion0 without gaps, and the first number that is not found
        // ends the walk. A gap in the numbering would cut the result short.
        for (int i = 0; m_harness->find(QStringLiteral("suggestion%1").arg(i)); ++i)
            texts << text(QStringLiteral("suggestion%1").arg(i));
        return texts;
    }
};

// Runs before each test and again before each data row, so no row inherits a change made by an
// earlier one.
void TestWindowTimerScreen::init()
{
    // The base setup has to run first, as the lines after it write to m_fake. The two projects are
    // both active with p-1 in front, which is why later tests expect p-1 as the untouched choice.
    FakeWindowTest::init();
    m_fake->m_projects = { project(QStringLiteral("p-1"), QStringLiteral("Docs")),
        project(QStringLiteral("p-2"), QStringLiteral("Code")) };
    // Without this permission the quick project button is hidden, which the idle rows and the
    // quick project tests could not work with.
    m_fake->m_canManageCatalog = true;
}

// Each row: a state of the controller, the language, and what the hero must show. Keys of `expected`
// are "objectName.property".
void TestWindowTimerScreen::heroStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QVariantMap>("expected");

    // The baseline lists controls that must be hidden as well as those that must show, so a
    // running-timer control leaking into the idle state fails the row too.
    const QVariantMap idle {
        { "description.visible", true },
        { "runningDescription.visible", false },
        { "projectSelect.visible", true },
        { "quickCreateProject.visible", true },
        { "billable.visible", true },
        { "timerProjectChip.visible", false },
        { "timerBillableChip.visible", false },
        { "timerPause.visible", false },
        { "timerSavedLocally.visible", false },
        { "timerEarnings.visible", false },
        { "timerAction.enabled", true },
        { "manualEntry.enabled", true },
        { "timerDot.color", QColor("#9AA3B5") },
        { "timerClock.text", "0:00:00" },
    };
    // The clock text is the fake's elapsed "01:02:03" with the leading zero of the hours dropped,
    // giving "1:02:03".
    QVariantMap running {
        { "description.visible", false },
        { "runningDescription.visible", true },
        { "projectSelect.visible", false },
        { "quickCreateProject.visible", false },
        { "billable.visible", false },
        { "timerProjectChip.visible", true },
        { "timerBillableChip.visible", true },
        { "timerPause.visible", true },
        { "timerPause.enabled", true },
        { "timerSavedLocally.visible", true },
        { "timerAction.enabled", true },
        { "manualEntry.enabled", true },
        { "timerDot.color", QColor("#FF8A85") },
        { "timerClock.text", "1:02:03" },
    };

    // The map is taken by value, so the shared baseline stays unchanged for the next row. insert()
    // replaces an existing key, which lets a row override the baseline: the paused row turns
    // timerDot.color from #FF8A85 into #BFFFFFFF.
    auto with = [](QVariantMap map, const QVariantMap &more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };

    QTest::newRow("no timer, hebrew") << "idle" << true
                                      << with(idle,
                                             { { "timerStatus.text", "מוכן להתחלה · Ctrl+Shift+Space" },
                                                 { "timerAction.text", "התחל טיימר" },
                                                 { "description.placeholderText", "על מה אתה עובד?" } });
    QTest::newRow("no timer, english") << "idle" << false
                                       << with(idle,
                                              { { "timerStatus.text", "Ready to start · Ctrl+Shift+Space" },
                                                  { "timerAction.text", "Start timer" },
                                                  { "description.placeholderText", "What are you working on?" },
                                                  { "manualEntry.text", "Manual entry" },
                                                  { "quickCreateProject.text", "New project" } });
    QTest::newRow("running, hebrew")
        << "running" << true
        << with(running,
               { { "timerStatus.text", "טיימר פעיל · Ctrl+Shift+Space" }, { "timerAction.text", "עצור טיימר" },
                   { "timerPause.text", "השהה טיימר" }, { "runningDescription.text", "Deep work" },
                   { "timerProjectChip.text", "Docs" }, { "timerBillableChip.text", "לחיוב" } });
    QTest::newRow("running, english") << "running" << false
                                      << with(running,
                                             { { "timerStatus.text", "Timer running · Ctrl+Shift+Space" },
                                                 { "timerAction.text", "Stop timer" },
                                                 { "timerPause.text", "Pause timer" },
                                                 { "timerSavedLocally.visible", true } });
    // Eight hex digits are read by QColor as alpha first, so #BFFFFFFF is white at alpha 191 of
    // 255, about three quarters opaque. Pausing keeps the running layout: the pause button stays,
    // checked and relabelled, and the description stays read from the timer.
    QTest::newRow("paused, english") << "paused" << false
                                     << with(running,
                                            { { "timerStatus.text", "Timer paused · Ctrl+Shift+Space" },
                                                { "timerPause.text", "Resume timer" }, { "timerPause.checked", true },
                                                { "timerDot.color", QColor("#BFFFFFFF") } });
    // A timer from another workspace can still be stopped from here but not paused. Its project id
    // is not in the current list, so the chip falls back to "No project".
    QTest::newRow("another workspace's timer")
        << "elsewhere" << false
        << with(running,
               { { "timerPause.enabled", false }, { "timerAction.enabled", true },
                   { "timerProjectChip.text", "No project" } });
    // A busy controller leaves the idle layout as it is and only blocks the two ways of recording
    // time. The next two states, locked and noWorkspace, expect the same pair to be disabled.
    QTest::newRow("busy") << "busy" << false
                          << with(idle, { { "timerAction.enabled", false }, { "manualEntry.enabled", false } });
    QTest::newRow("no secure storage") << "locked" << false
                                       << with(idle,
                                              { { "timerAction.enabled", false }, { "manualEntry.enabled", false } });
    // Clearing the workspace alone keeps the hero on screen with its buttons disabled. The
    // first-workspace card needs m_needsFirstWorkspace as well, as firstWorkspaceCard shows.
    QTest::newRow("no workspace") << "noWorkspace" << true
                                  << with(idle, { { "timerAction.enabled", false }, { "manualEntry.enabled", false } });
    QTest::newRow("no catalog permission")
        << "noCatalog" << false << with(idle, { { "quickCreateProject.visible", false } });
    QTest::newRow("listening, english")
        << "listening" << false
        << with(idle,
               { { "description.placeholderText", "Listening… say what you are working on" },
                   { "dictationAction.text", "Listening… press to cancel" }, { "dictationAction.checked", true } });
    // Listening replaces both the placeholder and the button text, so the two languages get a row
    // each to check both translations.
    QTest::newRow("listening, hebrew") << "listening" << true
                                       << with(idle,
                                              { { "description.placeholderText", "מקשיב… ספרו על מה אתם עובדים" },
                                                  { "dictationAction.text", "מקשיב… לחץ לביטול" } });
}

void TestWindowTimerScreen::heroStates()
{
    QFETCH(QString, state);
    QFETCH(bool, hebrew);
    QFETCH(QVariantMap, expected);

    // The state is complete before open(), so these rows check how the hero first appears, not how
    // it moves from one state to another.
    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    if (state == u"running" || state == u"paused")
        m_fake->m_timer = runningTimer(QStringLiteral("ws-1"), state == u"paused");
    if (state == u"elsewhere") {
        // The id ws-2 differs from the ws-1 used for an ordinary running timer, and that
        // difference is what makes this timer foreign.
        m_fake->m_timer = runningTimer(QStringLiteral("ws-2"));
        // Emptying the list takes p-1 away, so the timer's project id resolves to nothing, as it
        // would when the projects on hand belong to another workspace.
        m_fake->m_projects.clear();
    }
    // Covers running, paused and elsewhere alike, since all three expect the clock at 1:02:03. The
    // other states keep the fake's own elapsed value and expect zero.
    if (!m_fake->m_timer.isEmpty())
        m_fake->m_elapsed = QStringLiteral("01:02:03");
    m_fake->m_busy = state == u"busy";
    m_fake->m_secureStorage = state != u"locked";
    if (state == u"noWorkspace")
        m_fake->m_workspace.clear();
    m_fake->m_canManageCatalog = state != u"noCatalog";
    if (state == u"listening")
        m_fake->m_dictation = { { QStringLiteral("state"), QStringLiteral("listening") } };

    QVERIFY(open());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // A key such as "timerDot.color" splits at its first dot into the object name "timerDot"
        // and the property "color". Object names must therefore contain no dot.
        const QString objectName = it.key().section(QLatin1Char('.'), 0, 0);
        const QByteArray property = it.key().section(QLatin1Char('.'), 1).toLatin1();
        // A control the hero makes only when it first shows (the running timer's) is hidden by not
        // being there yet.
        if (property == "visible" && it.value() == QVariant(false) && !m_harness->find(objectName))
            continue;
        const QVariant actual = m_harness->read(objectName, property.constData());
        // The type of the expected value picks the comparison. Colours are compared as QColor,
        // while other values are compared as variants, with the key put in the message because a
        // bare mismatch would not say which of the many properties failed.
        if (it.value().typeId() == QMetaType::QColor)
            QCOMPARE(actual.value<QColor>(), it.value().value<QColor>());
        else
            QVERIFY2(actual == it.value(), qPrintable(it.key() + QStringLiteral(": ") + actual.toString()));
    }
}

void TestWindowTimerScreen::suggestions()
{
    // The entries run from newest to oldest and each tests one rule: a billable one with tags, a
    // lower-case one, a plain one, a blank description, and a repeat of the first in capitals.
    QJsonArray entries;
    auto add = [&entries](const QString &start, const QString &text, const QString &projectId, const QJsonArray &tags,
                   bool billable) {
        entries.append(QJsonObject { { QStringLiteral("start_at"), start }, { QStringLiteral("description"), text },
            { QStringLiteral("project_id"), projectId }, { QStringLiteral("tag_ids"), tags },
            { QStringLiteral("billable"), billable } });
    };
    add(QStringLiteral("2026-03-05T09:00:00Z"), QStringLiteral("Design review"), QStringLiteral("p-1"),
        { QStringLiteral("t1"), QStringLiteral("t2") }, true);
    add(QStringLiteral("2026-03-04T09:00:00Z"), QStringLiteral("design sync"), QStringLiteral("p-2"), {}, false);
    add(QStringLiteral("2026-03-03T09:00:00Z"), QStringLiteral("Coding"), QStringLiteral("p-2"), {}, false);
    add(QStringLiteral("2026-03-02T09:00:00Z"), QStringLiteral("  "), QStringLiteral("p-2"), {}, false);
    add(QStringLiteral("2026-03-01T09:00:00Z"), QStringLiteral("DESIGN REVIEW"), QStringLiteral("p-2"), {}, false);
    // The real rules build the index and answer the queries, so what the list shows here is ranked
    // and matched by the application's own code. The lambda keeps its own copy of the index and
    // asks for at most five results.
    const EntrySuggestionRules::Index index = EntrySuggestionRules::buildIndex(entries);
    m_fake->m_recentSuggestions
        = [index](const QString &query) { return EntrySuggestionRules::matching(index, query, 5); };
    m_fake->m_uiLanguage = QStringLiteral("en");
    m_fake->m_projects[1] = project(QStringLiteral("p-2"), QStringLiteral("Code"));
    QVERIFY(open());

    // The field has no focus yet, so the list must stay away even though entries are available.
    QVERIFY(shownSuggestions().isEmpty());
    QQuickItem *field = m_harness->item(QStringLiteral("description"));
    field->forceActiveFocus();
    QVERIFY(field->hasActiveFocus());
    QVERIFY(m_harness->evaluate(QStringLiteral("suggestionsOpen")).toBool());
    // Five entries give three rows: the blank description is dropped, and "DESIGN REVIEW" merges
    // with the newer entry that differs only in case, whose spelling and project are kept.
    QTRY_COMPARE(shownSuggestions(), (QStringList { "Design review", "design sync", "Coding" }));

    typeText(m_harness->window(), QStringLiteral("sync"));
    // "sync" stands at the end of "design sync", so matching is not limited to the start of a
    // description.
    QTRY_COMPARE(shownSuggestions(), QStringList { "design sync" });
    // Nothing matches: the list hides without closing, and shows again once something matches.
    typeText(m_harness->window(), QStringLiteral("zz"));
    QTRY_VERIFY(shownSuggestions().isEmpty());
    QTest::keyClick(m_harness->window(), Qt::Key_Backspace);
    QTest::keyClick(m_harness->window(), Qt::Key_Backspace);
    QTRY_COMPARE(shownSuggestions(), QStringList { "design sync" });

    // Writing the property empties the field without key events, and the full list of three must
    // come back just as it would after deleting by hand.
    m_harness->write(QStringLiteral("description"), "text", QString());
    QTRY_COMPARE(shownSuggestions().size(), 3);
    // Row 0 is the billable p-1 entry with tags t1 and t2. Picking it must carry over more than
    // the text, so the checks below go through the project, the billable switch and the tags in
    // turn.
    m_harness->click(m_harness->item(QStringLiteral("suggestion0")));
    QCOMPARE(text(QStringLiteral("description")), QStringLiteral("Design review"));
    QCOMPARE(projectValue(), QStringLiteral("p-1"));
    QVERIFY(m_harness->read(QStringLiteral("billable"), "checked").toBool());
    // The pick closes the list although the field keeps its focus, so focus alone does not hold it
    // open.
    QVERIFY(!visible(QStringLiteral("descriptionSuggestions")));
    QVERIFY(visible(QStringLiteral("tagsHint")));
    QCOMPARE(text(QStringLiteral("tagsHint")), QStringLiteral("2 tags from the recent entry will be used"));
    QVERIFY(field->hasActiveFocus());

    // The tags belong to the entry that was picked. One typed character makes the description a
    // different one, so the tags must go, or the next start would carry tags the user never chose
    // for it.
    QTest::keyClick(m_harness->window(), Qt::Key_X);
    QVERIFY(!visible(QStringLiteral("tagsHint")));
    QCOMPARE(m_harness->evaluate(QStringLiteral("selectedTagIds.length")).toInt(), 0);
}

// The suggestions are a call, which no binding follows: the list must be asked again at every change
// of the controller, not only when the text changes. The focused, empty field shows nothing before the
// first load, the entries once they are loaded, and a new entry once it is listed.
void TestWindowTimerScreen::suggestionsFollowTheController()
{
    QVariantList known;
    // known is captured by reference, so changing it changes the fake's next answer. The window
    // learns nothing of this until touch(), which is the very gap the test looks at.
    m_fake->m_recentSuggestions = [&known](const QString &) { return known; };
    m_fake->m_uiLanguage = QStringLiteral("en");
    QVERIFY(open());

    m_harness->item(QStringLiteral("description"))->forceActiveFocus();
    // Without draining, the empty list could be seen merely because the focus change had not been
    // handled yet, and the check would prove nothing.
    QVERIFY(TestUtil::drainPosted());
    QVERIFY(shownSuggestions().isEmpty());

    // The workspace loads while the field keeps its focus and its empty text.
    known = { QVariantMap { { "description", "Design review" }, { "project_id", "p-1" } },
        QVariantMap { { "description", "Coding" }, { "project_id", "p-2" } } };
    // Neither the text nor the focus changes at this point, so the controller's signal is the one
    // thing that can make the window ask again.
    m_fake->touch();
    QTRY_COMPARE(shownSuggestions(), (QStringList { "Design review", "Coding" }));

    // A manual entry, an edit or a sync lists a new recent description first.
    known.prepend(QVariantMap { { "description", "Weekly planning" }, { "project_id", "p-2" } });
    m_fake->touch();
    QTRY_COMPARE(shownSuggestions(), (QStringList { "Weekly planning", "Design review", "Coding" }));
    m_harness->screenshot(QStringLiteral("timer-suggestions-after-load-en"));
    // The language is switched on the open window, with the list still showing, so the second
    // picture has the same rows in the mirrored layout. The wait gives the window time to lay out
    // and draw.
    m_harness->evaluate(QStringLiteral("hebrew = true"));
    QTest::qWait(50);
    m_harness->screenshot(QStringLiteral("timer-suggestions-after-load-he"));
}

void TestWindowTimerScreen::projectChoiceSurvivesRebuilds()
{
    QVERIFY(open());
    QCOMPARE(projectValue(), QStringLiteral("p-1"));
    // The user picks the second project from the list.
    QQuickItem *combo = m_harness->item(QStringLiteral("projectSelect"));
    // The key goes to whichever item has focus. One press of Down moves the combo from index 0,
    // p-1, to index 1, p-2.
    combo->forceActiveFocus();
    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    QCOMPARE(projectValue(), QStringLiteral("p-2"));

    // A background reload brings a new project in front; Qt moves the combo to index 0.
    m_fake->m_projects.prepend(project(QStringLiteral("p-0"), QStringLiteral("Admin")));
    m_fake->touch();
    // The list is now p-0, p-1, p-2. Index 0 would give p-0 and the old index 1 would give p-1, so
    // the expected p-2 at index 2 can be reached only by remembering the id.
    QTRY_COMPARE(projectValue(), QStringLiteral("p-2"));
    // An edit of another project (same length, new content) keeps it too.
    m_fake->m_projects[0] = project(QStringLiteral("p-0"), QStringLiteral("Administration"));
    m_fake->touch();
    QTRY_COMPARE(projectValue(), QStringLiteral("p-2"));

    // And so the next start carries it.
    m_harness->click(m_harness->item(QStringLiteral("timerAction")));
    // The third argument of the start request is the project id. The count is checked before
    // first() is used, because reading from an empty list would crash the test instead of failing
    // it.
    const auto starts = m_fake->callsOf(QStringLiteral("startTimerWithMetadata"));
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().arguments.at(2).toString(), QStringLiteral("p-2"));

    // Its project removed, the picker falls back to the first project that is not archived.
    m_fake->m_projects = { project(QStringLiteral("p-0"), QStringLiteral("Admin"), false),
        project(QStringLiteral("p-1"), QStringLiteral("Docs")) };
    m_fake->touch();
    // The chosen p-2 is gone and the archived p-0 now sits at index 0, so the answer p-1 comes
    // from skipping inactive rows and not from falling back to the top of the list.
    QTRY_COMPARE(projectValue(), QStringLiteral("p-1"));
}

void TestWindowTimerScreen::defaultProjectIsTheFirstActiveOne()
{
    m_fake->m_projects = { project(QStringLiteral("p-old"), QStringLiteral("Archived"), false),
        project(QStringLiteral("p-1"), QStringLiteral("Docs")) };
    QVERIFY(open());
    // p-old is at index 0 but inactive, so the default is p-1 at index 1.
    QTRY_COMPARE(projectValue(), QStringLiteral("p-1"));
    // The archived project stays in the list and can be chosen on purpose.
    QCOMPARE(m_harness->read(QStringLiteral("projectSelect"), "count").toInt(), 2);

    // With nothing listed, nothing is current and a start carries no project.
    m_fake->m_projects.clear();
    m_fake->touch();
    // An index of -1 is the combo box's way of saying that nothing is current. Left at 0 it would
    // point at a row that no longer exists.
    QTRY_COMPARE(m_harness->read(QStringLiteral("projectSelect"), "currentIndex").toInt(), -1);
    m_harness->click(m_harness->item(QStringLiteral("timerAction")));
    // The project argument is still passed, as an empty string, so the positions of the other
    // arguments do not shift.
    QCOMPARE(m_fake->callsOf(QStringLiteral("startTimerWithMetadata")).first().arguments.at(2).toString(), QString());
}

void TestWindowTimerScreen::quickProjectIsSelectedOnceListed()
{
    m_fake->m_uiLanguage = QStringLiteral("en");
    // As the Controller does, a catalog request marks it busy at once.
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        // The fake turns busy and announces it while the window's own call is still under way, so
        // the window has to cope with a change notice in the middle of sending its request.
        if (name == u"createCatalog") {
            m_fake->m_busy = true;
            m_fake->touch();
        }
    };
    QVERIFY(open());
    m_harness->click(m_harness->item(QStringLiteral("quickCreateProject")));
    QTRY_VERIFY(visible(QStringLiteral("quickProjectDialog")));
    // A newly opened dialog starts with no name, and Create is disabled until there is one.
    QCOMPARE(text(QStringLiteral("quickProjectName")), QString());
    QVERIFY(!enabled(QStringLiteral("quickProjectCreate")));
    m_harness->write(QStringLiteral("quickProjectName"), "text", QStringLiteral("  Acme  "));
    m_harness->write(QStringLiteral("quickProjectBillable"), "checked", true);
    m_harness->click(m_harness->item(QStringLiteral("quickProjectCreate")));

    const auto creates = m_fake->callsOf(QStringLiteral("createCatalog"));
    QCOMPARE(creates.size(), 1);
    // The name arrives without the spaces typed around it. The catalog kind comes first and the
    // billable choice last, and the two values between them are empty for a quick project.
    QCOMPARE(creates.first().arguments, (QVariantList { "projects", "Acme", QString(), QString(), true }));
    QTRY_VERIFY(!visible(QStringLiteral("quickProjectDialog")));
    // The request returns no id, so the window keeps the name and waits for a project called that
    // to appear in the list.
    QCOMPARE(m_harness->evaluate(QStringLiteral("quickPendingProject")).toString(), QStringLiteral("Acme"));

    // The creation succeeds and the reload follows at once, then lists the project.
    m_fake->m_busy = false;
    // Busy drops and rises again before the event loop runs. The short idle moment must not be
    // read as the end of the request, or the name would be forgotten before the reload lists the
    // project.
    m_fake->touch();
    m_fake->m_busy = true;
    m_fake->touch();
    // Draining lets any delayed handling of the idle moment run, so the check after it proves that
    // the name outlived it. In failedQuickProjectIsForgotten busy stays false, and there the name
    // is dropped.
    QVERIFY(TestUtil::drainPosted());
    QCOMPARE(m_harness->evaluate(QStringLiteral("quickPendingProject")).toString(), QStringLiteral("Acme"));
    m_fake->m_busy = false;
    m_fake->m_projects.append(project(QStringLiteral("p-acme"), QStringLiteral("Acme"), true, true));
    m_fake->touch();
    // The list now holds p-1, p-2 and p-acme. The pending name finds the last one, and its
    // billable_default is expected on the billable switch.
    QTRY_COMPARE(projectValue(), QStringLiteral("p-acme"));
    QVERIFY(m_harness->read(QStringLiteral("billable"), "checked").toBool());
    // The name is cleared once it has been used, so a later rebuild has nothing left to match and
    // cannot move the picker again.
    QCOMPARE(m_harness->evaluate(QStringLiteral("quickPendingProject")).toString(), QString());

    // Later rebuilds keep it.
    m_fake->m_projects.prepend(project(QStringLiteral("p-0"), QStringLiteral("Admin")));
    m_fake->touch();
    QTRY_COMPARE(projectValue(), QStringLiteral("p-acme"));
}

// The hook is installed before the window opens so that the click is sure to meet it. When this
// returns true the fake is normally busy with the request, and the test ends it by clearing m_busy
// and calling touch(). False means the window did not open, and the QVERIFY in the caller then
// stops the test.
bool TestWindowTimerScreen::createQuickProject(const QString &projectName)
{
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        if (name == u"createCatalog") {
            m_fake->m_busy = true;
            m_fake->touch();
        }
    };
    if (!open())
        return false;
    m_harness->click(m_harness->item(QStringLiteral("quickCreateProject")));
    m_harness->write(QStringLiteral("quickProjectName"), "text", projectName);
    m_harness->click(m_harness->item(QStringLiteral("quickProjectCreate")));
    return true;
}

// A background sync makes the controller busy while the dialog is open, and a busy controller
// ignores a new project: "Create and select" waits, keeping the dialog and the name, instead of
// closing with nothing made.
void TestWindowTimerScreen::quickProjectWaitsWhileBusy()
{
    m_fake->m_uiLanguage = QStringLiteral("en");
    QVERIFY(open());
    m_harness->click(m_harness->item(QStringLiteral("quickCreateProject")));
    // A popup is visible from the start of its opening transition but reports opened only once
    // that is over. Waiting for opened means the later steps work on a settled dialog.
    QTRY_VERIFY(m_harness->read(QStringLiteral("quickProjectDialog"), "opened").toBool());
    m_harness->write(QStringLiteral("quickProjectName"), "text", QStringLiteral("Acme"));
    QVERIFY(enabled(QStringLiteral("quickProjectCreate")));

    // No hook is installed in this test, so busy changes only where the lines here set it.
    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY(!enabled(QStringLiteral("quickProjectCreate")));
    // The click goes to a disabled button on purpose. After the drain there must be no recorded
    // call, and the dialog must still hold the name.
    m_harness->click(m_harness->item(QStringLiteral("quickProjectCreate")));
    QVERIFY(TestUtil::drainPosted());
    QVERIFY(m_fake->callsOf(QStringLiteral("createCatalog")).isEmpty());
    QVERIFY(visible(QStringLiteral("quickProjectDialog")));
    QCOMPARE(text(QStringLiteral("quickProjectName")), QStringLiteral("Acme"));

    m_fake->m_busy = false;
    m_fake->touch();
    QVERIFY(enabled(QStringLiteral("quickProjectCreate")));
    m_harness->click(m_harness->item(QStringLiteral("quickProjectCreate")));
    // Exactly one call shows that the click made while busy was dropped and not kept for later.
    QCOMPARE(m_fake->callsOf(QStringLiteral("createCatalog")).size(), 1);
    QTRY_VERIFY(!visible(QStringLiteral("quickProjectDialog")));
}

void TestWindowTimerScreen::quickProjectThatAlreadyExistsIsSelectedAtOnce()
{
    // init() already lists a project called "Code" as p-2, so the name matches as soon as the busy
    // notice arrives, before any reload.
    QVERIFY(createQuickProject(QStringLiteral("Code")));
    // The controller announces the request; the existing project is taken there and then.
    QTRY_COMPARE(projectValue(), QStringLiteral("p-2"));
    QCOMPARE(m_harness->evaluate(QStringLiteral("quickPendingProject")).toString(), QString());
    // The new one that the reload lists later is not taken over.
    m_fake->m_busy = false;
    // The new row has the same name under another id, p-new. With the pending name already cleared
    // nothing looks for "Code" again, so the picker stays on p-2.
    m_fake->m_projects.append(project(QStringLiteral("p-new"), QStringLiteral("Code")));
    m_fake->touch();
    QVERIFY(TestUtil::drainPosted());
    QCOMPARE(projectValue(), QStringLiteral("p-2"));
}

void TestWindowTimerScreen::failedQuickProjectIsForgotten()
{
    QVERIFY(createQuickProject(QStringLiteral("Acme")));
    // "Acme" matches neither Docs nor Code, so here the name has to wait.
    QCOMPARE(m_harness->evaluate(QStringLiteral("quickPendingProject")).toString(), QStringLiteral("Acme"));
    // The server refused: busy clears with a failure and no reload.
    m_fake->m_busy = false;
    m_fake->m_message = QStringLiteral("A project with this name exists");
    m_fake->touch();
    // Busy has ended, no new reload has begun and the list has no such project, so the wait is
    // over. Keeping the name would let an unrelated project of that name take the picker later on.
    QTRY_COMPARE(m_harness->evaluate(QStringLiteral("quickPendingProject")).toString(), QString());
    QCOMPARE(projectValue(), QStringLiteral("p-1"));

    // A project of that name listed much later does not move the picker.
    m_fake->m_projects.append(project(QStringLiteral("p-acme"), QStringLiteral("Acme")));
    m_fake->touch();
    QVERIFY(TestUtil::drainPosted());
    QCOMPARE(projectValue(), QStringLiteral("p-1"));
}

void TestWindowTimerScreen::earningsPanel_data()
{
    QTest::addColumn<QVariantMap>("earnings");
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("rate");

    // The amounts come as ready text and the currency is added for display: "150.00" becomes
    // "150.00 ILS" and the rate "100" becomes "100 ILS/h". In the columns, an empty amount stands
    // for hidden amount and rate.
    const QVariantMap estimate { { "status", "estimate" }, { "amount", "150.00" }, { "rate", "100" },
        { "currency", "ILS" } };
    QTest::newRow("estimate, english") << estimate << false << true
                                       << "Estimate at the current rate, not an accounting amount"
                                       << "150.00 ILS"
                                       << "100 ILS/h";
    QTest::newRow("estimate, hebrew") << estimate << true << true << "הערכה לפי התעריף הנוכחי, לא סכום חשבונאי"
                                      << "150.00 ILS"
                                      << "100 ILS לשעה";
    // A non-billable entry keeps the panel and explains itself with a note. The two rows after it,
    // unavailable and none, hide the panel altogether.
    QTest::newRow("not billable") << QVariantMap { { "status", "non_billable" } } << false << true
                                  << "This entry is not billable, so there is no earnings estimate."
                                  << ""
                                  << "";
    QTest::newRow("unavailable") << QVariantMap { { "status", "unavailable" } } << false << false << ""
                                 << ""
                                 << "";
    QTest::newRow("none") << QVariantMap { { "status", "none" } } << false << false << ""
                          << ""
                          << "";
}

void TestWindowTimerScreen::earningsPanel()
{
    QFETCH(QVariantMap, earnings);
    QFETCH(bool, hebrew);
    QFETCH(bool, shown);
    QFETCH(QString, note);
    QFETCH(QString, amount);
    QFETCH(QString, rate);

    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    m_fake->m_timer = runningTimer(QStringLiteral("ws-1"));
    QVERIFY(open());
    // The earnings are set after opening and announced by tickNow() instead of touch(), so the
    // panel must follow the clock's tick and not just general changes of the controller.
    m_fake->m_earnings = earnings;
    m_fake->tickNow();
    QCOMPARE(visible(QStringLiteral("timerEarnings")), shown);
    // With the panel hidden, its texts are of no interest and the row ends here.
    if (!shown)
        return;
    QCOMPARE(text(QStringLiteral("earningsNote")), note);
    QCOMPARE(visible(QStringLiteral("earningsAmount")), !amount.isEmpty());
    if (!amount.isEmpty()) {
        QCOMPARE(text(QStringLiteral("earningsAmount")), amount);
        QCOMPARE(text(QStringLiteral("earningsRate")), rate);
    }
}

void TestWindowTimerScreen::dictationButton()
{
    QVERIFY(open());
    m_harness->click(m_harness->item(QStringLiteral("dictationAction")));
    // With no dictation going on, the button opens the dialog and must not send a cancel.
    QTRY_VERIFY(visible(QStringLiteral("dictationDialog")));
    QVERIFY(m_fake->callsOf(QStringLiteral("cancelDictation")).isEmpty());
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    QTRY_VERIFY(!visible(QStringLiteral("dictationDialog")));

    // While listening the same button cancels instead of opening the dialog.
    m_fake->m_dictation = { { QStringLiteral("state"), QStringLiteral("processing") } };
    // The state set here is "processing", not the "listening" that the hero rows use, so the
    // button has to cancel in this later stage as well.
    m_fake->touch();
    m_harness->click(m_harness->item(QStringLiteral("dictationAction")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("cancelDictation")).size(), 1);
    QVERIFY(!visible(QStringLiteral("dictationDialog")));
}

void TestWindowTimerScreen::firstWorkspaceCard_data()
{
    QTest::addColumn<QVariantMap>("status");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("buttonEnabled");
    QTest::addColumn<QString>("error");

    // An empty status means that nothing has been attempted yet. Busy is a column of its own
    // because the status does not decide it: the "opening" row has a progress text while the
    // button stays enabled.
    QTest::newRow("fresh") << QVariantMap() << false << false << "Create and start tracking" << true << "";
    QTest::newRow("fresh, hebrew") << QVariantMap() << false << true << "צור והתחל למדוד זמן" << true << "";
    QTest::newRow("creating") << QVariantMap { { "ok", true }, { "code", "creating" } } << true << false
                              << "Creating workspace…" << false << "";
    QTest::newRow("opening") << QVariantMap { { "ok", true }, { "code", "opening" } } << false << true
                             << "פותח את הטיימר…" << true << "";
    QTest::newRow("name") << QVariantMap { { "ok", false }, { "code", "name" } } << false << false
                          << "Create and start tracking" << true
                          << "Enter a name for the workspace (up to 200 characters).";
    // An empty detail adds nothing to the fixed message, and the button changes to "Try again".
    QTest::newRow("offline")
        << QVariantMap { { "ok", false }, { "code", "offline" }, { "detail", "" } } << false << false << "Try again"
        << true << "The server did not confirm the request. Trying again will not create a duplicate workspace.";
    // The server's own words follow the fixed sentence, and the tags in them must reach the text
    // property as plain characters, neither stripped nor escaped.
    QTest::newRow("server, english") << QVariantMap { { "ok", false }, { "code", "server" },
        { "detail", "Workspace limit <b>reached</b>" } }
                                     << false << false << "Try again" << true
                                     << "The server rejected the request. Workspace limit <b>reached</b>";
    // Only the fixed part is translated. The detail stays in the language the server sent.
    QTest::newRow("server, hebrew") << QVariantMap { { "ok", false }, { "code", "server" },
        { "detail", "Workspace limit reached" } }
                                    << false << true << "נסה שוב" << true
                                    << "השרת דחה את הבקשה. Workspace limit reached";
}

void TestWindowTimerScreen::firstWorkspaceCard()
{
    QFETCH(QVariantMap, status);
    QFETCH(bool, busy);
    QFETCH(bool, hebrew);
    QFETCH(QString, button);
    QFETCH(bool, buttonEnabled);
    QFETCH(QString, error);

    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    // The card needs both this empty workspace and the flag on the next line.
    m_fake->m_workspace.clear();
    m_fake->m_needsFirstWorkspace = true;
    m_fake->m_firstWorkspaceStatus = status;
    m_fake->m_busy = busy;
    // This makes the invitation link visible. firstWorkspaceName leaves it unset and expects the
    // link to be hidden.
    m_fake->m_accountTransportAllowed = true;
    QVERIFY(open());

    QVERIFY(visible(QStringLiteral("firstWorkspace")));
    // The card takes the place of the hero, so both must never show together.
    QVERIFY(!visible(QStringLiteral("timerHero")));
    QCOMPARE(text(QStringLiteral("firstWorkspaceCreate")), button);
    QCOMPARE(enabled(QStringLiteral("firstWorkspaceCreate")), buttonEnabled);
    QCOMPARE(visible(QStringLiteral("firstWorkspaceError")), !error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(text(QStringLiteral("firstWorkspaceError")), error);
    // The name is locked while a request is out, since an edit then would no longer match what was
    // sent. It follows busy alone, so the "opening" row leaves the field editable.
    QCOMPARE(m_harness->read(QStringLiteral("firstWorkspaceName"), "readOnly").toBool(), busy);
    QVERIFY(visible(QStringLiteral("firstWorkspaceInvite")));
}

void TestWindowTimerScreen::firstWorkspaceName()
{
    m_fake->m_workspace.clear();
    m_fake->m_needsFirstWorkspace = true;
    QVERIFY(open());
    // The test sets no language, so the Hebrew name relies on the fixture's default, and the
    // toggle below switches to English.
    QCOMPARE(text(QStringLiteral("firstWorkspaceName")), QStringLiteral("העבודה שלי"));
    // Without account transport there is no account page to open.
    QVERIFY(!visible(QStringLiteral("firstWorkspaceInvite")));

    // Before any edit, the prefilled name follows the language.
    m_harness->click(m_harness->item(QStringLiteral("languageToggle")));
    QCOMPARE(text(QStringLiteral("firstWorkspaceName")), QStringLiteral("My work"));

    // Enter in the field presses Create, with the text as typed.
    QQuickItem *field = m_harness->item(QStringLiteral("firstWorkspaceName"));
    field->forceActiveFocus();
    // End puts the cursor behind the prefilled "My work", so typing " 2" gives "My work 2"
    // wherever the cursor was before.
    QTest::keyClick(m_harness->window(), Qt::Key_End);
    typeText(m_harness->window(), QStringLiteral(" 2"));
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    const auto creates = m_fake->callsOf(QStringLiteral("createFirstWorkspace"));
    QCOMPARE(creates.size(), 1);
    QCOMPARE(creates.first().arguments.first().toString(), QStringLiteral("My work 2"));

    // Once edited, the name stays through a language switch. Enter emits Create's click also while
    // Create is unavailable (a request is out), once; the controller then ignores it.
    m_harness->click(m_harness->item(QStringLiteral("languageToggle")));
    QCOMPARE(text(QStringLiteral("firstWorkspaceName")), QStringLiteral("My work 2"));
    m_fake->m_busy = true;
    m_fake->touch();
    // The language button was clicked since the last key press, so the field is given focus again
    // before Enter is sent.
    field->forceActiveFocus();
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    QVERIFY(!m_harness->item(QStringLiteral("firstWorkspaceCreate"))->isEnabled());
    // One call from the first Enter and one from this one. The fake records requests even while
    // busy, so the number says what the window sent and not what a controller would act on.
    QCOMPARE(m_fake->callsOf(QStringLiteral("createFirstWorkspace")).size(), 2);
    m_fake->m_busy = false;
    m_fake->touch();
    // The count is still two: becoming idle again must not repeat the request.
    QCOMPARE(m_fake->callsOf(QStringLiteral("createFirstWorkspace")).size(), 2);

    // Entering the step brings the timer screen to the front.
    m_fake->m_needsFirstWorkspace = false;
    m_fake->touch();
    // The flag is lowered and another page opened first, so that raising the flag again is a real
    // change with somewhere to come back from.
    m_harness->click(m_harness->item(QStringLiteral("navigation1")));
    m_fake->m_needsFirstWorkspace = true;
    m_fake->touch();
    QCOMPARE(m_harness->evaluate(QStringLiteral("tabs.currentIndex")).toInt(), 0);
}

// A server's names can be very long. A 6,000-character project name stays inside the panel, clear of the
// clock and the round buttons, in the picker and in the running timer's chip; a long workspace name
// keeps its selector one line high. The whole name stays the text (tool tip) and the accessible name.
void TestWindowTimerScreen::longNamesStayInTheirPlace_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<int>("width");

    // Two timer states, two languages and two widths give eight rows. The widths 1180 and 900 lie
    // on either side of the 1100 limit below which the window is compact.
    for (const bool running : { false, true }) {
        for (const bool hebrew : { true, false }) {
            for (const int width : { 1180, 900 }) {
                // The tag also becomes part of the screenshot's name, so it has to be unique for
                // each row, for example "running-he-compact".
                QTest::addRow(
                    "%s-%s-%s", running ? "running" : "idle", hebrew ? "he" : "en", width < 1100 ? "compact" : "wide")
                    << running << hebrew << width;
            }
        }
    }
}

void TestWindowTimerScreen::longNamesStayInTheirPlace()
{
    QFETCH(bool, running);
    QFETCH(bool, hebrew);
    QFETCH(int, width);

    // The phrase has 26 characters, so 240 copies give 6,240 and the cut leaves exactly 6,000. The
    // cut falls after the word "for", so the name does not end in a space that trimming could
    // remove.
    const QString longProject = QStringLiteral("Website redesign for Acme ").repeated(240).left(6000);
    // Eight copies of 32 characters make 256, or 255 once the last space is trimmed.
    const QString longWorkspace = QStringLiteral("Northern region consulting team ").repeated(8).trimmed();
    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    m_fake->m_projects
        = { project(QStringLiteral("p-1"), longProject), project(QStringLiteral("p-2"), QStringLiteral("Code")) };
    // Only the name changes. The id stays ws-1, which is the workspace the running timer belongs
    // to.
    m_fake->m_workspaces[0] = FakeController::named(QStringLiteral("ws-1"), longWorkspace);
    if (running) {
        m_fake->m_timer = runningTimer(QStringLiteral("ws-1"));
        m_fake->m_elapsed = QStringLiteral("01:30:00");
    }
    QVERIFY(open());
    m_harness->window()->resize(width, 820);
    // A window may take its new size some time after resize() returns, so the test waits for the
    // layout to switch before it measures anything.
    QTRY_COMPARE(windowProperty("compact").toBool(), width < 1100);
    // Qt Quick layouts place their items during polish. Geometry read before that could still
    // belong to the old width.
    QVERIFY(QQuickTest::qWaitForPolish(m_harness->window()));

    // Positions are mapped to the scene because items with different parents cannot be compared in
    // their own coordinates. A missing item gives a null rectangle, which no panel contains, so
    // the check on the name fails instead of passing unnoticed.
    const auto sceneRect = [this](const char *name) {
        QQuickItem *item = m_harness->item(QString::fromLatin1(name));
        return item ? QRectF(item->mapToScene(QPointF(0, 0)), item->size()) : QRectF();
    };
    const QRectF hero = sceneRect("timerHero");
    const char *nameHolder = running ? "timerProjectChip" : "projectSelect";
    const QRectF name = sceneRect(nameHolder);
    QVERIFY2(hero.contains(name), qPrintable(QStringLiteral("%1 outside the panel").arg(QLatin1String(nameHolder))));
    // The limit leaves room for a single line with its padding. A name of 6,000 characters that
    // wrapped would go far beyond it.
    QVERIFY(name.height() <= 60);
    for (const char *other : { "timerClock", "timerAction", "timerPause" }) {
        // The pause button is made when a timer first runs.
        auto *item = qobject_cast<QQuickItem *>(m_harness->find(QString::fromLatin1(other)));
        // When idle, the pause button may not exist or may be hidden, and then it has no place to
        // protect.
        if (item && item->isVisible())
            QVERIFY2(!name.intersects(sceneRect(other)), other);
    }
    if (running) {
        // Shortening must happen in the drawing only. The property still holds all 6,000
        // characters.
        QCOMPARE(m_harness->read(QStringLiteral("timerProjectChip"), "text").toString(), longProject);
        QObject *chip = m_harness->object(QStringLiteral("timerProjectChip"));
        // Accessible is an attached property, which a plain property read on the object cannot
        // reach. The chip's QML context is needed so that the name "Accessible" can be resolved.
        QCOMPARE(QQmlProperty::read(chip, QStringLiteral("Accessible.name"), qmlContext(chip)).toString(),
            (hebrew ? QStringLiteral("פרויקט: ") : QStringLiteral("Project: ")) + longProject);
    } else {
        QCOMPARE(m_harness->read(QStringLiteral("projectSelect"), "displayText").toString(), longProject);
    }

    // The workspace selector keeps its width and one line of text.
    QCOMPARE(m_harness->read(QStringLiteral("workspaceSelect"), "displayText").toString(), longWorkspace);
    QVERIFY(sceneRect("workspaceSelect").height() <= 60);
    // The width depends on the layout and not on the name: 170 when compact and 230 when wide, in
    // spite of the 255 characters.
    QCOMPARE(sceneRect("workspaceSelect").width(), width < 1100 ? 170.0 : 230.0);

    QTest::qWait(100);
    // An empty result from screenshot() means that no picture was made, and that fails the row.
    QVERIFY(
        !m_harness->screenshot(QStringLiteral("timer-long-names-%1").arg(QString::fromLatin1(QTest::currentDataTag())))
             .isEmpty());
}

void TestWindowTimerScreen::screenshots_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");

    // Three states in two languages and two looks give twelve rows. Light goes with the wide
    // window and dark with the compact one, which shows both themes and both layouts without
    // taking each combination.
    for (const QString &state : { QStringLiteral("idle"), QStringLiteral("running"), QStringLiteral("first") }) {
        for (bool hebrew : { true, false }) {
            QTest::addRow("%s-%s-light-wide", qPrintable(state), hebrew ? "he" : "en")
                << state << hebrew << false << 1180;
            QTest::addRow("%s-%s-dark-compact", qPrintable(state), hebrew ? "he" : "en")
                << state << hebrew << true << 900;
        }
    }
}

void TestWindowTimerScreen::screenshots()
{
    QFETCH(QString, state);
    QFETCH(bool, hebrew);
    QFETCH(bool, dark);
    QFETCH(int, width);

    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    m_fake->m_message = QStringLiteral("Saved securely on this device");
    if (state == u"running") {
        m_fake->m_timer = runningTimer(QStringLiteral("ws-1"));
        m_fake->m_elapsed = QStringLiteral("01:30:00");
        m_fake->m_earnings
            = { { "status", "estimate" }, { "amount", "150.00" }, { "rate", "100" }, { "currency", "ILS" } };
        m_fake->m_pending = 1;
    }
    if (state == u"idle") {
        // The query is ignored, so both suggestions stay listed whatever the field contains.
        m_fake->m_recentSuggestions = [](const QString &) {
            return QVariantList { QVariantMap { { "description", "Design review" }, { "project_id", "p-1" } },
                QVariantMap { { "description", "Weekly planning" }, { "project_id", "p-2" } } };
        };
    }
    if (state == u"first") {
        m_fake->m_workspace.clear();
        m_fake->m_needsFirstWorkspace = true;
        m_fake->m_accountTransportAllowed = true;
        m_fake->m_firstWorkspaceStatus = { { "ok", false }, { "code", "offline" } };
    }
    QVERIFY(open());
    m_harness->window()->resize(width, 820);
    // The theme is changed through its switch once the window is open, so the picture shows a
    // window that has changed colours while running.
    if (dark)
        m_harness->evaluate(QStringLiteral("darkTheme.checked = true"));
    if (state == u"idle") {
        // The tag ids are set on the window directly, without picking a suggestion, and the focus
        // then opens the suggestion list so that the picture includes it.
        m_harness->window()->setProperty("selectedTagIds", QStringList { "t1", "t2" });
        m_harness->item(QStringLiteral("description"))->forceActiveFocus();
    }
    QTest::qWait(100);
    // The check is only that a picture was made. How it looks is not compared with anything.
    QVERIFY(
        !m_harness->screenshot(QStringLiteral("timer-%1").arg(QString::fromLatin1(QTest::currentDataTag()))).isEmpty());
}

// Generates main() with an application object and runs the class. The moc file is included after
// it because a Q_OBJECT class defined in a source file needs its generated code in the same
// translation unit.
QTEST_MAIN(TestWindowTimerScreen)
#include "tst_window_timerscreen.moc"
