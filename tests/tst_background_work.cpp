// Background work (the periodic sync, the reload after an acknowledgement, pushes, the connection
// made at start-up) is not a request the user waits for: against the real stand-in server, the
// stored workspace is usable as soon as the store is read whatever the server does, a change made
// while a snapshot is held back or trickles in shows at once and is pushed at once, each action the user takes reaches
// the server exactly once, a snapshot asked for before an acknowledgement is never laid over it, a background load has
// an end, actions that must not overlap a push wait for it in order, and a burst of changes is written in a few
// whole-state writes.
#include "controllerprobe.h"
#include "devserver.h"
#include "e2e.h"
#include "store.h"
#include "threadgates.h"
#include "vaulttesting.h"

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace E2E;

class TestBackgroundWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startUpHoldsNothing_data();
    void startUpHoldsNothing();
    void actionsDuringABackgroundSync_data();
    void actionsDuringABackgroundSync();
    void snapshotAskedBeforeAnAcknowledgement_data();
    void snapshotAskedBeforeAnAcknowledgement();
    void backgroundLoadHasAnEnd();
    void slowSnapshotOutlastsThePeriod();
    void timerAnswerOlderThanAnAcknowledgement();
    void actionsWaitForThePushInOrder();
    void burstIsWrittenTogether();
};

namespace {

const QString slowText
    = QStringLiteral("The server is slow to answer. Cached work retained; it will sync when the server responds.");

QString description(const Controller &controller, const QString &id)
{
    return ControllerProbe::entryById(controller, id).value(QStringLiteral("description")).toString();
}

bool connectQuietly(Controller &controller, const DevServer &server)
{
    ControllerProbe::stopSyncTimer(controller);
    return connectAndWait(controller, server) && waitForSettled(controller);
}

// An open stand-in server over a database file, so that another one can take up its data.
std::unique_ptr<DevServer> fileServer(const QString &file, quint16 port = 0)
{
    DevServer::Options options;
    options.open = true;
    options.databasePath = file;
    options.passwordIterations = 1000;
    auto server = std::make_unique<DevServer>(options);
    if (!server->isReady() || !server->listen(port))
        return nullptr;
    return server;
}

} // namespace

void TestBackgroundWork::startUpHoldsNothing_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("the snapshot held") << QStringLiteral("held");
    QTest::newRow("connections refused") << QStringLiteral("refused");
}

// A start whose server holds the snapshot back, or refuses every connection: once the store is read
// the Controller is not busy (the window's controls are enabled), the status line says the server is
// being reached, and a timer started then shows at once, is written, and reaches the server exactly
// once, while the snapshot is still held or once the server answers again.
void TestBackgroundWork::startUpHoldsNothing()
{
    QFETCH(QString, server);
    const bool held = server == u"held";
    QTemporaryDir data;
    const QString file = data.filePath(QStringLiteral("server.sqlite"));
    auto running = fileServer(file);
    QVERIFY(running);
    addOwnEntry(*running, QStringLiteral("Stored"));
    const QString serverAddress = address(*running);
    const quint16 port = quint16(running->url().port());
    {
        Controller previous;
        QVERIFY(connectQuietly(previous, *running));
    }
    const QString workspace = storedState(serverAddress).value(QStringLiteral("workspace")).toString();
    QVERIFY(!workspace.isEmpty());
    if (held) {
        DevFault hang;
        hang.path = QStringLiteral("/v1/sync/snapshot?workspace_id=") + workspace;
        hang.kind = DevFault::Kind::Hang;
        hang.times = 0;
        running->addFault(hang);
    } else {
        running.reset();
    }

    Controller controller;
    ControllerProbe::stopSyncTimer(controller);
    ControllerProbe::setRetryDelays(controller, { 200, 200, 200, 200, 200 });
    QList<bool> busyAtChange;
    connect(&controller, &Controller::changed, this, [&] { busyAtChange.append(controller.busy()); });
    // The server saved in the settings is the one connected to: the settings file is not saved
    // again (each save is flushed to disk, on the window's thread).
    const QString settingsFile = QSettings().fileName();
    const auto settingsSaved = [&settingsFile] {
        struct stat status = {};
        return ::stat(QFile::encodeName(settingsFile).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    QCOMPARE(QSettings().value(QStringLiteral("server")).toString(), serverAddress);
    const ino_t savedBefore = settingsSaved();
    QVERIFY(savedBefore != 0);
    controller.connectOnStart(serverAddress);
    QVERIFY(waitUntil([&] { return !ControllerProbe::projectedEntries(controller).isEmpty(); }));
    QCOMPARE(controller.workspace(), workspace);
    QVERIFY(!controller.busy());
    QCOMPARE(settingsSaved(), savedBefore);
    if (held) {
        QVERIFY(
            waitUntil([&] { return !requests(*running, "GET", QStringLiteral("/v1/sync/snapshot")).isEmpty(); }, 5000));
        QCOMPARE(controller.message(), QStringLiteral("Connecting…"));
    }

    MessageLog messages(controller);
    controller.start(QStringLiteral("Started at start-up"), QString(), false);
    QCOMPARE(controller.timer().value(QStringLiteral("description")).toString(), QStringLiteral("Started at start-up"));
    QCOMPARE(controller.pending(), 1);
    QVERIFY(messages.waitFor(QStringLiteral("Saved securely on this device")));
    if (held) {
        // Pushed while the snapshot is still held back.
        QVERIFY(waitUntil([&] { return controller.pending() == 0; }, 10000));
        running->clearFaults();
    } else {
        QCOMPARE(storedState(serverAddress).value(QStringLiteral("queue")).toArray().size(), qsizetype(1));
        running = fileServer(file, port);
        QVERIFY(running);
        // The next periods push it.
        QVERIFY(waitUntil(
            [&] {
                if (controller.pending() > 0 && !ControllerProbe::backgroundWork(controller))
                    ControllerProbe::syncTimerFires(controller);
                return controller.pending() == 0;
            },
            30000));
    }
    QVERIFY(waitForSettled(controller));
    QVERIFY(waitForQuiet(controller));
    QVERIFY2(!busyAtChange.contains(true), "busy during the start-up's own connection");
    QCOMPARE(countOf(pushedMutations(*running), QStringLiteral("timer.start")), 1);
    QCOMPARE(running->runningTimer(running->developmentUserId()).value(QStringLiteral("description")).toString(),
        QStringLiteral("Started at start-up"));
}

void TestBackgroundWork::actionsDuringABackgroundSync_data()
{
    QTest::addColumn<QString>("snapshot");
    QTest::addColumn<QString>("actions");
    for (const char *snapshot : { "held", "trickling" }) {
        for (const char *actions : { "start, then sync", "delete, then start", "edit, then a catalog change" })
            QTest::addRow("%s snapshot: %s", snapshot, actions)
                << QString::fromLatin1(snapshot) << QString::fromLatin1(actions);
    }
}

// Each action is taken while the periodic sync's snapshot is still on its way: it shows at once, the
// Controller is never busy for the sync, the queued change is pushed before the snapshot has come,
// and everything reaches the server exactly once.
void TestBackgroundWork::actionsDuringABackgroundSync()
{
    QFETCH(QString, snapshot);
    QFETCH(QString, actions);
    auto server = openServer();
    QVERIFY(server);
    const QString entryId = addOwnEntry(*server, QStringLiteral("Seeded"));
    Controller controller;
    QVERIFY(connectQuietly(controller, *server));
    server->clearRequestLog();
    slowSnapshot(*server, snapshot == u"held" ? SlowSnapshot::Held : SlowSnapshot::Trickling);

    ControllerProbe::syncTimerFires(controller);
    QVERIFY(ControllerProbe::backgroundLoading(controller));
    QVERIFY(!controller.busy());
    QVERIFY(waitUntil([&] { return !requests(*server, "GET", QStringLiteral("/v1/sync/snapshot")).isEmpty(); }));

    QString firstOperation;
    if (actions == u"start, then sync") {
        firstOperation = QStringLiteral("timer.start");
        controller.start(QStringLiteral("Started"), QString(), false);
        QCOMPARE(controller.timer().value(QStringLiteral("description")).toString(), QStringLiteral("Started"));
        controller.synchronize();
    } else if (actions == u"delete, then start") {
        firstOperation = QStringLiteral("entry.delete");
        controller.deleteEntry(entryId);
        QVERIFY(ControllerProbe::entryById(controller, entryId).value(QStringLiteral("deleted_at")).isString());
        controller.start(QStringLiteral("Started"), QString(), false);
        QCOMPARE(controller.timer().value(QStringLiteral("description")).toString(), QStringLiteral("Started"));
    } else {
        firstOperation = QStringLiteral("entry.update");
        const QJsonObject entry = ControllerProbe::entryById(controller, entryId);
        controller.editEntry(entryId, QStringLiteral("Edited"), QString(), false,
            entry.value(QStringLiteral("start_at")).toString(), entry.value(QStringLiteral("stop_at")).toString());
        QCOMPARE(description(controller, entryId), QStringLiteral("Edited"));
        controller.createCatalog(QStringLiteral("projects"), QStringLiteral("Roof"), QString(), QString(), false);
        // Sent at once: it does not wait for the background sync, which it abandons.
        QVERIFY(controller.busy());
        QVERIFY(!ControllerProbe::backgroundLoading(controller));
        QVERIFY(
            waitUntil([&] { return requests(*server, "POST", QStringLiteral("/v1/workspaces/")).size() == 1; }, 3000));
    }
    // The first change is pushed while the snapshot is still on its way, or once the catalog change
    // abandoned it.
    QVERIFY(waitUntil([&] { return countOf(pushedMutations(*server), firstOperation) == 1; }, 3000));
    if (actions != u"edit, then a catalog change")
        QVERIFY2(ControllerProbe::backgroundLoading(controller), "the push waited for the snapshot");

    QVERIFY(waitForSettled(controller));
    QVERIFY(waitForQuiet(controller));
    QVERIFY(waitForSettled(controller));
    const QList<QJsonObject> pushed = pushedMutations(*server);
    if (actions == u"start, then sync") {
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(countOf(pushed, QStringLiteral("timer.start")), 1);
    } else if (actions == u"delete, then start") {
        QCOMPARE(pushed.size(), 2);
        QCOMPARE(pushed.at(0).value(QStringLiteral("operation")).toString(), QStringLiteral("entry.delete"));
        QCOMPARE(pushed.at(1).value(QStringLiteral("operation")).toString(), QStringLiteral("timer.start"));
        QVERIFY(server->entry(entryId).value(QStringLiteral("deleted_at")).isString());
    } else {
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(countOf(pushed, QStringLiteral("entry.update")), 1);
        QCOMPARE(requests(*server, "POST", QStringLiteral("/v1/workspaces/")).size(), 1);
        QStringList names;
        for (const QVariant &project : controller.projects())
            names.append(project.toMap().value(QStringLiteral("name")).toString());
        QVERIFY(names.contains(QStringLiteral("Roof")));
        QCOMPARE(server->entry(entryId).value(QStringLiteral("description")).toString(), QStringLiteral("Edited"));
    }
    if (actions != u"edit, then a catalog change")
        QCOMPARE(server->runningTimer(server->developmentUserId()).value(QStringLiteral("description")).toString(),
            QStringLiteral("Started"));
}

void TestBackgroundWork::snapshotAskedBeforeAnAcknowledgement_data()
{
    QTest::addColumn<bool>("periodic");
    QTest::newRow("the periodic sync") << true;
    QTest::newRow("the user's reload") << false;
}

// A snapshot made before a pushed change reached the server, and answered after its acknowledgement,
// no longer holds the change, while the queue no longer lays it over: it must not be shown. The
// user's reload asks again; a background one leaves it to the reload that follows the
// acknowledgements.
void TestBackgroundWork::snapshotAskedBeforeAnAcknowledgement()
{
    QFETCH(bool, periodic);
    auto server = openServer();
    QVERIFY(server);
    const QString entryId = addOwnEntry(*server, QStringLiteral("Before"));
    const QString otherId = addOwnEntry(*server, QStringLiteral("Other"));
    Controller controller;
    QVERIFY(connectQuietly(controller, *server));
    // The first push reaches the server's handler a moment after it arrives.
    DevFault push;
    push.path = QStringLiteral("/v1/sync/push");
    push.kind = DevFault::Kind::PassThrough;
    push.delayMs = 300;
    server->addFault(push);
    const auto edit = [&](const QString &id, const QString &text) {
        const QJsonObject entry = ControllerProbe::entryById(controller, id);
        controller.editEntry(id, text, QString(), false, entry.value(QStringLiteral("start_at")).toString(),
            entry.value(QStringLiteral("stop_at")).toString());
    };
    QStringList shown;
    connect(&controller, &Controller::changed, this, [&] { shown.append(description(controller, entryId)); });
    QSignalSpy ready(&controller, &Controller::ready);
    if (periodic) {
        // The snapshot is made at once and trickles in; the edits follow, the second one, refused for
        // now, keeping the queue from emptying (and so the reload after it) when the first is
        // acknowledged.
        DevFault refused;
        refused.path = QStringLiteral("/v1/sync/push");
        refused.kind = DevFault::Kind::Respond;
        refused.status = 503;
        server->addFault(refused);
        slowSnapshot(*server, SlowSnapshot::Trickling);
        ControllerProbe::syncTimerFires(controller);
        QVERIFY(waitUntil([&] { return !requests(*server, "GET", QStringLiteral("/v1/sync/snapshot")).isEmpty(); }));
        edit(entryId, QStringLiteral("After"));
        edit(otherId, QStringLiteral("Other, edited"));
    } else {
        // The push is on its way when the user asks for the workspace again.
        edit(entryId, QStringLiteral("After"));
        QVERIFY(waitUntil([&] { return !requests(*server, "POST", QStringLiteral("/v1/sync/push")).isEmpty(); }));
        slowSnapshot(*server, SlowSnapshot::Trickling);
        controller.refresh();
    }
    if (periodic) {
        // The trickled snapshot has come and gone; then the refused edit is pushed again.
        QVERIFY(waitUntil(
            [&] {
                return !ControllerProbe::backgroundLoading(controller) && !ControllerProbe::backgroundWork(controller);
            },
            30000));
        if (controller.pending() > 0)
            controller.synchronize();
    }
    QVERIFY(waitUntil([&] { return controller.pending() == 0 && !ready.isEmpty(); }, 30000));
    QVERIFY(waitForSettled(controller));
    QVERIFY(waitForQuiet(controller));
    QVERIFY(waitForSettled(controller));
    QCOMPARE(description(controller, entryId), QStringLiteral("After"));
    QVERIFY2(!shown.contains(QStringLiteral("Before")), qPrintable(shown.join(u", ")));
    // The periodic row sent three (the refused attempt among them); each edit was applied once.
    QCOMPARE(countOf(pushedMutations(*server), QStringLiteral("entry.update")), periodic ? 3 : 1);
    QCOMPARE(server->entry(entryId).value(QStringLiteral("description")).toString(), QStringLiteral("After"));
    if (periodic)
        QCOMPARE(
            server->entry(otherId).value(QStringLiteral("description")).toString(), QStringLiteral("Other, edited"));
}

// A background snapshot that does not come within the limit is given up: the status says the server
// is slow, nothing waits on it, and the next period tries again.
void TestBackgroundWork::backgroundLoadHasAnEnd()
{
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectQuietly(controller, *server));
    ControllerProbe::setBackgroundLimit(controller, 800);
    DevFault hang;
    hang.path = QStringLiteral("/v1/sync/snapshot?workspace_id=") + controller.workspace();
    hang.kind = DevFault::Kind::Hang;
    server->addFault(hang);

    QList<bool> busyAtChange;
    connect(&controller, &Controller::changed, this, [&] { busyAtChange.append(controller.busy()); });
    ControllerProbe::syncTimerFires(controller);
    QVERIFY(ControllerProbe::backgroundLoading(controller));
    QVERIFY(waitUntil([&] { return !ControllerProbe::backgroundLoading(controller); }, 10000));
    QCOMPARE(controller.message(), slowText);
    QVERIFY(!busyAtChange.contains(true));

    server->clearFaults();
    QSignalSpy ready(&controller, &Controller::ready);
    QVERIFY(waitForSettled(controller));
    ControllerProbe::syncTimerFires(controller);
    QVERIFY(waitUntil([&] { return !ready.isEmpty(); }));
    QCOMPARE(controller.message(), QStringLiteral("Connected to PostgreSQL"));
}

// A snapshot that takes longer than the sync period still lands: the periods that pass while it is
// on its way leave the load running instead of starting it again, which would throw away what has
// come and ask anew, so that a snapshot slower than the period would never land at all. The server
// holds every snapshot until the test lets it answer, and the period passes many times meanwhile.
void TestBackgroundWork::slowSnapshotOutlastsThePeriod()
{
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectQuietly(controller, *server));
    addOwnEntry(*server, QStringLiteral("Added meanwhile"));
    server->clearRequestLog();
    DevFault held;
    held.path = QStringLiteral("/v1/sync/snapshot?workspace_id=") + controller.workspace();
    held.kind = DevFault::Kind::PassThrough;
    held.delayMs = 600000; // answered by answerDelayed()
    held.times = 0;
    server->addFault(held);
    const auto snapshotsAsked = [&] { return requests(*server, "GET", held.path).size(); };

    QSignalSpy ready(&controller, &Controller::ready);
    ControllerProbe::syncTimerFires(controller);
    QVERIFY(waitUntil([&] { return snapshotsAsked() == 1; }));
    for (int period = 0; period < 5; ++period) {
        ControllerProbe::syncTimerFires(controller);
        QVERIFY(ControllerProbe::backgroundLoading(controller));
        QCoreApplication::processEvents();
    }
    // What was held answers now; a load started again would wait for a snapshot asked for later,
    // which the server holds on.
    server->answerDelayed();
    QVERIFY(waitUntil([&] { return !ready.isEmpty() && !ControllerProbe::backgroundLoading(controller); }));
    QCOMPARE(snapshotsAsked(), qsizetype(1));
    QStringList shown;
    for (const QJsonValue &entry : ControllerProbe::projectedEntries(controller))
        shown.append(entry[QStringLiteral("description")].toString());
    QCOMPARE(shown, QStringList { QStringLiteral("Added meanwhile") });
}

// The running timer the server gave before an acknowledgement is not laid over what that
// acknowledgement set: a timer stopped on this device while a load waited for the server's timer
// does not come back as running when that older answer comes. A load of the user's (a background
// one is dropped by the acknowledgement anyway) asks while the stop's push is on its way; the
// server answers the push first and then, still as it was when asked, the timer.
void TestBackgroundWork::timerAnswerOlderThanAnAcknowledgement()
{
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectQuietly(controller, *server));
    controller.start(QStringLiteral("Running"), QString(), false);
    QVERIFY(waitForSettled(controller));
    const QJsonObject running = ControllerProbe::serverTimer(controller);
    QCOMPARE(running.value(QStringLiteral("description")).toString(), QStringLiteral("Running"));
    QVERIFY(running.value(QStringLiteral("stop_at")).isNull());

    server->clearRequestLog();
    DevFault push;
    push.path = QStringLiteral("/v1/sync/push");
    push.kind = DevFault::Kind::PassThrough;
    push.delayMs = 600000; // answered by answerDelayed()
    server->addFault(push);
    controller.stop();
    QVERIFY(controller.timer().isEmpty());
    QVERIFY(waitUntil([&] { return !requests(*server, "POST", push.path).isEmpty(); }));

    DevFault before;
    before.path = QStringLiteral("/v1/me/timer");
    before.kind = DevFault::Kind::Respond;
    before.status = 200;
    before.content = QJsonDocument(QJsonObject { { QStringLiteral("timer"), running } }).toJson(QJsonDocument::Compact);
    before.delayMs = 600000; // answered by answerDelayed()
    server->addFault(before);
    controller.refresh();
    QVERIFY(controller.busy());
    QVERIFY(waitUntil([&] { return !requests(*server, "GET", before.path).isEmpty(); }));

    server->answerDelayed(push.path);
    QVERIFY(waitUntil([&] { return controller.pending() == 0 && !ControllerProbe::pushInFlight(controller); }));
    QVERIFY(ControllerProbe::serverTimer(controller).isEmpty());
    QVERIFY(controller.busy());

    // Whatever is shown from the older answer on, until everything has settled.
    int shownRunning = 0;
    const auto look = [&] {
        if (!controller.timer().isEmpty() || !ControllerProbe::serverTimer(controller).isEmpty())
            ++shownRunning;
    };
    connect(&controller, &Controller::changed, this, look);
    connect(&controller, &Controller::ready, this, look);
    server->answerDelayed();
    QVERIFY(waitForSettled(controller));
    QCOMPARE(shownRunning, 0);
    QVERIFY(controller.timer().isEmpty());
    QVERIFY(server->entry(running.value(QStringLiteral("id")).toString()).value(QStringLiteral("stop_at")).isString());
}

// Actions that must not overlap a push (a split, choosing another workspace) wait while one is
// under way, shown as busy; then they run in the order they were taken, each exactly once, before
// anything else is pushed.
void TestBackgroundWork::actionsWaitForThePushInOrder()
{
    auto server = openServer();
    QVERIFY(server);
    const QString entryId = addOwnEntry(*server, QStringLiteral("Long"));
    const QString second = server->createWorkspace(QStringLiteral("Second"), server->developmentUserId());
    Controller controller;
    QVERIFY(connectQuietly(controller, *server));
    const QString first = controller.workspace();
    DevFault push;
    push.path = QStringLiteral("/v1/sync/push");
    push.kind = DevFault::Kind::PassThrough;
    push.delayMs = 1000;
    server->addFault(push);
    server->clearRequestLog();

    controller.start(QStringLiteral("Timed"), QString(), false);
    QVERIFY(waitUntil([&] { return !requests(*server, "POST", QStringLiteral("/v1/sync/push")).isEmpty(); }));
    controller.splitEntry(entryId, QStringLiteral("2026-12-01T08:30:00Z"));
    controller.selectWorkspace(second);
    QVERIFY2(controller.busy(), "the waiting actions show as busy");
    QCOMPARE(controller.workspace(), first);
    QVERIFY(requests(*server, "POST", QStringLiteral("/v1/workspaces/") + first + QStringLiteral("/time-entries/"))
                .isEmpty());

    QVERIFY(waitUntil([&] { return controller.workspace() == second && !controller.busy(); }, 30000));
    QVERIFY(waitForSettled(controller));
    QVERIFY(waitForQuiet(controller));
    // In order: the push, the split, then the other workspace's snapshot; each once.
    qsizetype pushAt = -1, splitAt = -1, switchAt = -1;
    const QList<LoggedRequest> log = server->requestLog();
    int splits = 0, switches = 0;
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log.at(i).target == u"/v1/sync/push" && pushAt < 0)
            pushAt = i;
        if (log.at(i).target.endsWith(QStringLiteral("/split"))) {
            splitAt = i;
            ++splits;
        }
        if (log.at(i).target == QStringLiteral("/v1/sync/snapshot?workspace_id=") + second) {
            switchAt = i;
            ++switches;
        }
    }
    QCOMPARE(splits, 1);
    QCOMPARE(switches, 1);
    QVERIFY(pushAt >= 0 && pushAt < splitAt && splitAt < switchAt);
    QCOMPARE(countOf(pushedMutations(*server), QStringLiteral("timer.start")), 1);
}

// Three hundred changes made one after another while a whole-state write takes long (the store
// thread is held meanwhile) are written together: the first write, then one more with everything
// made meanwhile. Every one is written, and each reaches the server exactly once.
void TestBackgroundWork::burstIsWrittenTogether()
{
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectQuietly(controller, *server));
    // Nothing is acknowledged meanwhile, so every write counted belongs to the burst.
    DevFault refused;
    refused.path = QStringLiteral("/v1/sync/push");
    refused.kind = DevFault::Kind::Respond;
    refused.status = 503;
    refused.times = 0;
    server->addFault(refused);

    constexpr int changes = 300;
    const quint64 savesBefore = controller.vault()->savesCommitted();
    // Held in the store thread's own queue, not by a lock on the file: a lock is waited for only so
    // long (SQLite's busy time-out), which a slow machine's burst outlasts.
    auto held = std::make_unique<StoreGate>(*controller.vault());
    for (int n = 0; n < changes; ++n) {
        const QString start = QStringLiteral("2026-11-01T%1:%2:00Z")
                                  .arg(n / 60, 2, 10, QLatin1Char('0'))
                                  .arg(n % 60, 2, 10, QLatin1Char('0'));
        const QString stop = QStringLiteral("2026-11-01T%1:%2:30Z")
                                 .arg(n / 60, 2, 10, QLatin1Char('0'))
                                 .arg(n % 60, 2, 10, QLatin1Char('0'));
        QVERIFY(controller.addManual(QStringLiteral("burst %1").arg(n), QString(), start, stop, false));
        QCoreApplication::processEvents();
    }
    QCOMPARE(controller.pending(), changes);
    held.reset();
    QVERIFY(waitUntil([&] { return !ControllerProbe::backgroundWork(controller); }));
    const quint64 writes = controller.vault()->savesCommitted() - savesBefore;
    QVERIFY2(writes <= 2, qPrintable(QStringLiteral("%1 whole-state writes").arg(writes)));
    bool trusted = false;
    QCOMPARE(VaultTesting::loadState(*controller.vault(), &trusted).value(QStringLiteral("queue")).toArray().size(),
        qsizetype(changes));
    QVERIFY(trusted);

    server->clearFaults();
    controller.synchronize();
    QVERIFY(waitUntil(
        [&] {
            if (!controller.busy() && !ControllerProbe::backgroundWork(controller) && controller.pending() > 0)
                controller.synchronize();
            return controller.pending() == 0;
        },
        120000));
    QVERIFY(waitForSettled(controller));
    QHash<QString, int> onServer;
    for (const QJsonValue &entry : server->entries(controller.workspace()))
        onServer[entry[QStringLiteral("description")].toString()] += 1;
    for (int n = 0; n < changes; ++n)
        QCOMPARE(onServer.value(QStringLiteral("burst %1").arg(n)), 1);
}

QTEST_MAIN(TestBackgroundWork)
#include "tst_background_work.moc"
