// The timer screen end to end: the real Main over a real Controller (real Vault, real Secret Service)
// against the stand-in server on loopback. Start and stop from the hero reach the server as queued
// timer changes carrying the hero's draft; a quick project is created as typed, trimmed, and then
// selected; the earnings panel shows the Controller's estimate and stands still while paused.
#include "e2e.h"
#include "livecontroller.h"
#include "windowharness.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// Follows a user action through three places and compares them: the request the server logged, the
// controller's own state, and what the named items in the window show. Each test seeds the server
// first, then connects the controller, then loads the window, and waits on a window property
// before it acts, because the screen fills in from what the connection brought. Where a round trip
// is awaited, readyCount() is read before the action and handed to settle() after it. Expected
// times come from the same LiveController that supplies stamp() and is moved by advance(), so
// timestamps and amounts are compared exactly.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

class TestWindowTimerScreenEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void heroStartsAndStopsTheServersTimer();
    void quickProjectIsCreatedAndSelected();
    void earningsOfTheRunningTimer();

private:
    // Joins the warnings with line breaks so that one failure prints them together. QVERIFY2
    // returns only from this helper, not from the test that called it, so the call belongs at the
    // end of a test, where nothing is left to run on after a failure.
    static void checkNoWarnings(const WindowHarness &harness)
    {
        const QStringList warnings = harness.warnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
};

void TestWindowTimerScreenEndToEnd::initTestCase()
{
    // Qt builds its default settings and data locations from these two names, so they are set once
    // here, before the first LiveController exists.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    // Each test creates and destroys its own window. With Qt's default, closing the last window
    // would ask the application to quit while later tests still need its event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

// Two rounds through the same button: the first click must push one timer.start, the second one
// timer.stop. The draft is taken from a past entry, so the payload can be checked against values
// the test seeded itself.
void TestWindowTimerScreenEndToEnd::heroStartsAndStopsTheServersTimer()
{
    LiveController live;
    const QJsonObject docs = live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), live.homeWorkspace() },
            { QStringLiteral("name"), QStringLiteral("Docs") } });
    // The seeded entry refers to this project and not to Docs, so the payload and the project chip
    // show whether the draft really took the entry's project.
    const QJsonObject code = live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), live.homeWorkspace() },
            { QStringLiteral("name"), QStringLiteral("Code") } });
    const QJsonObject tag = live.server().addCatalogItem(QStringLiteral("tags"),
        { { QStringLiteral("workspace_id"), live.homeWorkspace() },
            { QStringLiteral("name"), QStringLiteral("focus") } });
    // The entry began two hours ago and ended one hour ago. Because it has an end, no timer is
    // running at the start and the hero's button means start.
    live.seedEntry(live.stamp(-7200), live.stamp(-3600),
        { { QStringLiteral("description"), QStringLiteral("Design review") },
            { QStringLiteral("project_id"), code.value(QStringLiteral("id")) },
            { QStringLiteral("tag_ids"), QJsonArray { tag.value(QStringLiteral("id")) } },
            { QStringLiteral("billable"), true } });
    QVERIFY(live.connect());
    WindowHarness harness(&live.controller(), false);
    QVERIFY(harness.load());
    QTRY_VERIFY(harness.window()->property("canWriteTime").toBool());
    // Until the user picks one, the first listed project is the draft's.
    QCOMPARE(harness.read(QStringLiteral("projectSelect"), "currentValue").toString(),
        live.controller().projects().first().toMap().value(QStringLiteral("id")).toString());
    QVERIFY(live.controller().projects().size() == 2 && !docs.isEmpty());

    // The draft comes from the recent entry: description, project, billable and its tag.
    harness.item(QStringLiteral("description"))->forceActiveFocus();
    // Focus alone opens the suggestions; nothing is typed. The seeded entry is the only one there
    // is, so it stands at suggestion0.
    QTRY_VERIFY(harness.read(QStringLiteral("descriptionSuggestions"), "visible").toBool());
    harness.click(harness.item(QStringLiteral("suggestion0")));
    QCOMPARE(harness.read(QStringLiteral("description"), "text").toString(), QStringLiteral("Design review"));

    // Emptying the log here makes the count below cover this click alone, without the requests
    // from connecting. The ready count is read before the click, so a quick answer cannot slip in
    // ahead of it.
    live.server().clearRequestLog();
    int before = live.readyCount();
    harness.click(harness.item(QStringLiteral("timerAction")));
    QVERIFY(live.settle(before));
    QList<QJsonObject> mutations = E2E::pushedMutations(live.server());
    // Description, project, tag and billable must travel inside the one start. A start followed by
    // separate updates would give a larger count.
    QCOMPARE(mutations.size(), 1);
    QCOMPARE(mutations.first().value(QStringLiteral("operation")).toString(), QStringLiteral("timer.start"));
    const QJsonObject payload = mutations.first().value(QStringLiteral("payload")).toObject();
    QCOMPARE(payload.value(QStringLiteral("description")).toString(), QStringLiteral("Design review"));
    QCOMPARE(payload.value(QStringLiteral("project_id")), code.value(QStringLiteral("id")));
    QCOMPARE(payload.value(QStringLiteral("billable")), QJsonValue(true));
    QCOMPARE(payload.value(QStringLiteral("tag_ids")), QJsonValue(QJsonArray { tag.value(QStringLiteral("id")) }));
    // The test has not moved the time since the click, so the start must equal the current stamp
    // to the character.
    QCOMPARE(payload.value(QStringLiteral("start_at")).toString(), live.stamp());
    QTRY_VERIFY(harness.window()->property("timerActive").toBool());
    QCOMPARE(harness.read(QStringLiteral("runningDescription"), "text").toString(), QStringLiteral("Design review"));
    QCOMPARE(harness.read(QStringLiteral("timerProjectChip"), "text").toString(), QStringLiteral("Code"));

    // Moving on 75 seconds makes the stop time differ from the start time; a stop that sent the
    // old stamp would fail below.
    live.advance(75);
    live.server().clearRequestLog();
    before = live.readyCount();
    harness.click(harness.item(QStringLiteral("timerAction")));
    QVERIFY(live.settle(before));
    mutations = E2E::pushedMutations(live.server());
    QCOMPARE(mutations.size(), 1);
    QCOMPARE(mutations.first().value(QStringLiteral("operation")).toString(), QStringLiteral("timer.stop"));
    QCOMPARE(mutations.first().value(QStringLiteral("payload")).toObject().value(QStringLiteral("stop_at")).toString(),
        live.stamp());
    // Asks the server's own state, which shows that the stop was applied and not merely received.
    QVERIFY(live.server().runningTimer(live.userId()).isEmpty());
    QTRY_VERIFY(!harness.window()->property("timerActive").toBool());
    // The draft stays for the next start.
    QCOMPARE(harness.read(QStringLiteral("description"), "text").toString(), QStringLiteral("Design review"));
    checkNoWarnings(harness);
}

// Creates one project successfully and then tries a name the server refuses. In both cases
// quickPendingProject must end up empty, and only the first attempt may move the selection.
void TestWindowTimerScreenEndToEnd::quickProjectIsCreatedAndSelected()
{
    LiveController live;
    live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), live.homeWorkspace() },
            { QStringLiteral("name"), QStringLiteral("Docs") } });
    QVERIFY(live.connect());
    WindowHarness harness(&live.controller(), false);
    QVERIFY(harness.load());
    QTRY_VERIFY(harness.window()->property("canWriteTime").toBool());
    QVERIFY(harness.read(QStringLiteral("quickCreateProject"), "visible").toBool());

    live.server().clearRequestLog();
    int before = live.readyCount();
    harness.click(harness.item(QStringLiteral("quickCreateProject")));
    QTRY_VERIFY(harness.read(QStringLiteral("quickProjectDialog"), "opened").toBool());
    // The spaces are there to be removed: the request checked below carries "Acme" without them.
    harness.write(QStringLiteral("quickProjectName"), "text", QStringLiteral("  Acme  "));
    harness.write(QStringLiteral("quickProjectBillable"), "checked", true);
    harness.click(harness.item(QStringLiteral("quickProjectCreate")));
    QVERIFY(live.settle(before));
    // The dialog closed on the click (its closing animation runs on).
    QTRY_VERIFY(!harness.read(QStringLiteral("quickProjectDialog"), "visible").toBool());

    const QList<LoggedRequest> creates = E2E::requests(
        live.server(), "POST", QStringLiteral("/v1/workspaces/") + live.homeWorkspace() + QStringLiteral("/projects"));
    QCOMPARE(creates.size(), 1);
    // The whole object is compared, so a missing client_id, a client_id that is not null or an
    // extra field fails the test.
    QCOMPARE(creates.first().json(),
        (QJsonObject { { "name", "Acme" }, { "client_id", QJsonValue::Null }, { "billable_default", true } }));
    QTRY_COMPARE(harness.read(QStringLiteral("projectSelect"), "currentText").toString(), QStringLiteral("Acme"));
    // The test never touches the hero's billable box; it is on because the project just selected
    // was created as billable by default.
    QVERIFY(harness.read(QStringLiteral("billable"), "checked").toBool());
    QCOMPARE(harness.evaluate(QStringLiteral("quickPendingProject")).toString(), QString());

    // The user goes back to Docs; a name the server refuses (taken, in another case) changes nothing.
    harness.evaluate(QStringLiteral("projectSelect.choose(projectSelect.find('Docs'))"));
    QCOMPARE(harness.read(QStringLiteral("projectSelect"), "currentText").toString(), QStringLiteral("Docs"));
    harness.click(harness.item(QStringLiteral("quickCreateProject")));
    QTRY_VERIFY(harness.read(QStringLiteral("quickProjectDialog"), "opened").toBool());
    harness.write(QStringLiteral("quickProjectName"), "text", QStringLiteral("acme"));
    harness.click(harness.item(QStringLiteral("quickProjectCreate")));
    // The refusal shows in three places that need not change together, so each is waited for: the
    // message, the idle controller and the emptied quickPendingProject. Only then is the selection
    // read, when nothing is left that could still change it.
    QTRY_COMPARE(live.controller().message(), QStringLiteral("Another item already has this name."));
    QTRY_VERIFY(!live.controller().busy());
    QTRY_COMPARE(harness.evaluate(QStringLiteral("quickPendingProject")).toString(), QString());
    QCOMPARE(harness.read(QStringLiteral("projectSelect"), "currentText").toString(), QStringLiteral("Docs"));
    // The next sync keeps the choice.
    before = live.readyCount();
    live.controller().synchronize();
    QVERIFY(live.settle(before));
    QCOMPARE(harness.read(QStringLiteral("projectSelect"), "currentText").toString(), QStringLiteral("Docs"));
    checkNoWarnings(harness);
}

void TestWindowTimerScreenEndToEnd::earningsOfTheRunningTimer()
{
    LiveController live;
    const QJsonObject rated = live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), live.homeWorkspace() },
            { QStringLiteral("name"), QStringLiteral("Client work") },
            { QStringLiteral("hourly_rate"), QStringLiteral("100") },
            { QStringLiteral("currency"), QStringLiteral("ILS") } });
    // The empty end leaves the entry open, so the server already has a timer running when the
    // controller connects, and the hero needs no click to become active.
    live.seedEntry(live.stamp(-5400), QString(),
        { { QStringLiteral("project_id"), rated.value(QStringLiteral("id")) }, { QStringLiteral("billable"), true },
            { QStringLiteral("description"), QStringLiteral("Billed") } });
    QVERIFY(live.connect());
    WindowHarness harness(&live.controller(), false);
    QVERIFY(harness.load());
    // The texts compared below, such as "100 ILS/h" and "Resume timer", are the English ones, so
    // the language is fixed here whatever the window started with.
    harness.evaluate(QStringLiteral("hebrew = false"));
    QTRY_VERIFY(harness.window()->property("timerActive").toBool());

    QTRY_VERIFY(harness.read(QStringLiteral("timerEarnings"), "visible").toBool());
    // 5400 seconds are 1.5 hours; at 100 an hour that gives 150.00, and the clock reads 1:30:00.
    QTRY_COMPARE(harness.read(QStringLiteral("earningsAmount"), "text").toString(), QStringLiteral("150.00 ILS"));
    QCOMPARE(harness.read(QStringLiteral("earningsRate"), "text").toString(), QStringLiteral("100 ILS/h"));
    QCOMPARE(harness.read(QStringLiteral("timerClock"), "text").toString(), QStringLiteral("1:30:00"));

    // Paused, clock and amount stand still while time goes on.
    const int before = live.readyCount();
    harness.click(harness.item(QStringLiteral("timerPause")));
    QVERIFY(live.settle(before));
    QTRY_VERIFY(harness.window()->property("timerPaused").toBool());
    // Another 900 seconds would bring a clock that still ran to 1:45:00 and the amount to 175.00,
    // so a pause that did not hold would show.
    live.advance(900);
    // The next tick is when the clock and the amount read the time again.
    QSignalSpy ticks(&live.controller(), &Controller::tick);
    // Without this wait the old texts would still be on screen and the checks would pass even if
    // the pause had no effect. The wait fails when no tick comes within five seconds.
    QVERIFY(ticks.wait(5000));
    QCOMPARE(harness.read(QStringLiteral("earningsAmount"), "text").toString(), QStringLiteral("150.00 ILS"));
    QCOMPARE(harness.read(QStringLiteral("timerClock"), "text").toString(), QStringLiteral("1:30:00"));
    QCOMPARE(harness.read(QStringLiteral("timerPause"), "text").toString(), QStringLiteral("Resume timer"));
    checkNoWarnings(harness);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it.
QTEST_MAIN(TestWindowTimerScreenEndToEnd)
#include "tst_window_timerscreen_e2e.moc"
