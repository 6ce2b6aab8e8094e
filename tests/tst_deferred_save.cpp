// What is written to the encrypted store, and when, against the real Vault, SQLite and keyring and
// the stand-in server: a save that changes only what the server owns (a snapshot, the server's
// timer, the workspace list) waits, and is written when its delay ends, with the next save that must
// be written at once, or when the Controller goes; a queued change and its acknowledgement are
// stored before they count.
#include "controllerprobe.h"
#include "devserver.h"
#include "e2e.h"
#include "shell/sessionend.h"
#include "testutil.h"
#include "threadgates.h"
#include "vaulttesting.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <QUuid>

#include <cstdio>
#include <memory>

using namespace E2E;

class TestDeferredSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cacheOnlySaveWaits_data();
    void cacheOnlySaveWaits();
    void durableChangesAreWrittenBeforeTheyCount();
    void timerActionWritesAtMostTwice_data();
    void timerActionWritesAtMostTwice();
    void snapshotGoesWithTheWaitingChange();
    void killedClientLosesOnlyTheCache();
    void failedWriteDoesNotCount_data();
    void failedWriteDoesNotCount();
};

namespace {

QJsonObject createPayload(const QString &description)
{
    return QJsonObject { { QStringLiteral("description"), description },
        { QStringLiteral("project_id"), QJsonValue::Null }, { QStringLiteral("billable"), false },
        { QStringLiteral("tag_ids"), QJsonArray() },
        { QStringLiteral("start_at"), QStringLiteral("2026-12-02T08:00:00Z") },
        { QStringLiteral("stop_at"), QStringLiteral("2026-12-02T08:30:00Z") } };
}

} // namespace

void TestDeferredSave::cacheOnlySaveWaits_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("its delay ends") << QStringLiteral("delay");
    QTest::newRow("the Controller goes") << QStringLiteral("destroyed");
    QTest::newRow("the desktop session ends") << QStringLiteral("session");
    QTest::newRow("a change is queued") << QStringLiteral("queued");
    QTest::newRow("another connection is made") << QStringLiteral("reconnect");
}

// A sync that brings a changed snapshot is shown at once but not written; what happens next writes
// it, each way exactly once and whole.
void TestDeferredSave::cacheOnlySaveWaits()
{
    QFETCH(QString, then);
    auto server = openServer();
    QVERIFY(server);
    addOwnEntry(*server, QStringLiteral("First"));
    const QString serverAddress = address(*server);
    auto controller = std::make_unique<Controller>();
    ControllerProbe::stopSyncTimer(*controller);
    ControllerProbe::setCacheSaveDelay(*controller, then == u"delay" ? 1500 : 600000);
    QVERIFY(connectAndWait(*controller, *server));
    QCOMPARE(storedDescriptions(storedState(serverAddress)), QStringList { QStringLiteral("First") });
    const quint64 saves = controller->vault()->savesCommitted();

    addOwnEntry(*server, QStringLiteral("Second"));
    QSignalSpy ready(controller.get(), &Controller::ready);
    controller->synchronize();
    QVERIFY(waitUntil([&] { return !ready.isEmpty() && !controller->busy(); }));
    QCOMPARE(ControllerProbe::projectedEntries(*controller).size(), qsizetype(2));
    QCOMPARE(controller->message(), QStringLiteral("Connected to PostgreSQL"));
    QCOMPARE(controller->vault()->savesCommitted(), saves);
    QCOMPARE(storedDescriptions(storedState(serverAddress)), QStringList { QStringLiteral("First") });
    // Another sync that brings the same snapshot owes nothing more.
    controller->synchronize();
    QVERIFY(waitUntil([&] { return ready.size() == 2 && !controller->busy(); }));
    QCOMPARE(controller->vault()->savesCommitted(), saves);

    const QStringList both { QStringLiteral("First"), QStringLiteral("Second") };
    if (then == u"delay") {
        QVERIFY(waitUntil([&] { return controller->vault()->savesCommitted() > saves; }, 10000));
        QCOMPARE(storedDescriptions(storedState(serverAddress)), both);
    } else if (then == u"destroyed") {
        controller.reset();
        QCOMPARE(storedDescriptions(storedState(serverAddress)), both);
        return;
    } else if (then == u"session") {
        // As the program wires it: the session's end writes at once, while the Controller lives on.
        SessionEnd::writeOutstandingFirst(*controller);
        TestUtil::endDesktopSession();
        QCOMPARE(controller->vault()->savesCommitted(), saves + 1);
        QCOMPARE(storedDescriptions(storedState(serverAddress)), both);
        QVERIFY(!ControllerProbe::saveOwed(*controller));
    } else if (then == u"queued") {
        QVERIFY(ControllerProbe::enqueue(*controller, QStringLiteral("entry.create"),
            QUuid::createUuid().toString(QUuid::WithoutBraces), 0, createPayload(QStringLiteral("Queued"))));
        // Read at once on the Controller's own connection, before the push can run.
        bool trusted = false;
        const QJsonObject stored = VaultTesting::loadState(*controller->vault(), &trusted);
        QVERIFY(trusted);
        QCOMPARE(storedDescriptions(stored), both);
        QCOMPARE(stored.value(QStringLiteral("queue")).toArray().size(), qsizetype(1));
        QVERIFY(waitForSettled(*controller));
        return;
    } else {
        controller->connectServer(serverAddress);
        // Given to the store it leaves before that closes, on the store thread: nothing waits for it
        // here, but it is written once, before the store is opened again.
        QVERIFY(waitUntil([&] { return controller->vault()->savesCommitted() > saves; }));
        QCOMPARE(controller->vault()->savesCommitted(), saves + 1);
        QCOMPARE(storedDescriptions(storedState(serverAddress)), both);
        QVERIFY(waitUntil([&] { return ready.size() == 3 && !controller->busy(); }));
    }
    // Written once; nothing is owed any more, so the Controller's end writes nothing either: the
    // row it leaves is the one written, not sealed again.
    QVERIFY(!ControllerProbe::saveOwed(*controller));
    const QByteArray written = VaultTesting::storedPayload(Vault::databasePath(serverAddress));
    QVERIFY(!written.isEmpty());
    controller.reset();
    QVERIFY(VaultTesting::storedPayload(Vault::databasePath(serverAddress)) == written);
}

// A queued change shows at once and is written on the store thread: it is in the store before the
// status line says it is saved and before it is pushed, and its acknowledgement is in the store
// when the queue shows it gone, however long the snapshot that follows waits.
void TestDeferredSave::durableChangesAreWrittenBeforeTheyCount()
{
    auto server = openServer();
    QVERIFY(server);
    addOwnEntry(*server, QStringLiteral("First"));
    const QString serverAddress = address(*server);
    Controller controller;
    ControllerProbe::stopSyncTimer(controller);
    ControllerProbe::setCacheSaveDelay(controller, 600000);
    QVERIFY(connectAndWait(controller, *server));
    server->clearRequestLog();

    // The saves committed each time the window is told the change is saved, and each time it is
    // told the queue shrank; the pushes the server had seen by the first.
    const quint64 base = controller.vault()->savesCommitted();
    QList<quint64> committedWhenSaved;
    QList<quint64> committedAtAcknowledgement;
    qsizetype pushesWhenSaved = -1;
    int shown = 0;
    connect(&controller, &Controller::changed, this, [&] {
        if (controller.message() == u"Saved securely on this device" && committedWhenSaved.isEmpty()) {
            committedWhenSaved.append(controller.vault()->savesCommitted() - base);
            pushesWhenSaved = requests(*server, "POST", QStringLiteral("/v1/sync/push")).size();
        }
        if (controller.pending() < shown)
            committedAtAcknowledgement.append(controller.vault()->savesCommitted() - base);
        shown = controller.pending();
    });
    QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.create"),
        QUuid::createUuid().toString(QUuid::WithoutBraces), 0, createPayload(QStringLiteral("Queued"))));
    QCOMPARE(controller.pending(), 1);
    QVERIFY(waitForSettled(controller));
    QCOMPARE(committedWhenSaved, QList<quint64> { 1 });
    QCOMPARE(pushesWhenSaved, qsizetype(0));
    QCOMPARE(committedAtAcknowledgement, QList<quint64> { 2 });
    // The acknowledgement's own copy of the new entry was stored with it; the reload after it waits.
    QVERIFY(storedDescriptions(storedState(serverAddress)).contains(QStringLiteral("Queued")));
    QVERIFY(ControllerProbe::saveOwed(controller));
}

void TestDeferredSave::timerActionWritesAtMostTwice_data()
{
    QTest::addColumn<bool>("starting");
    QTest::newRow("start") << true;
    QTest::newRow("stop") << false;
}

// A timer start or stop writes the queued change and its acknowledgement; the reload that follows
// them changes only the server's copy and waits.
void TestDeferredSave::timerActionWritesAtMostTwice()
{
    QFETCH(bool, starting);
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    ControllerProbe::stopSyncTimer(controller);
    ControllerProbe::setCacheSaveDelay(controller, 600000);
    QVERIFY(connectAndWait(controller, *server));
    if (!starting) {
        controller.start(QStringLiteral("Running"), QString(), false);
        QVERIFY(waitForSettled(controller));
        QVERIFY(!controller.timer().isEmpty());
    }
    QSignalSpy ready(&controller, &Controller::ready);
    const quint64 saves = controller.vault()->savesCommitted();
    if (starting)
        controller.start(QStringLiteral("Started"), QString(), false);
    else
        controller.stop();
    QCOMPARE(controller.timer().isEmpty(), !starting);
    QVERIFY(waitUntil([&] {
        return !ready.isEmpty() && controller.pending() == 0 && !controller.busy()
            && !ControllerProbe::backgroundWork(controller);
    }));
    QCOMPARE(controller.vault()->savesCommitted(), saves + 2);
    const QJsonObject stored = storedState(address(*server));
    QVERIFY(stored.value(QStringLiteral("queue")).toArray().isEmpty());
    QCOMPARE(stored.value(QStringLiteral("timer")).toObject().isEmpty(), !starting);
}

// The connection's own save is still being written when a change is queued and a newer snapshot
// is shown: the change waits for that save, and the snapshot goes with it, in the same write. Two
// whole-state writes in all, the connection's and the change's, as when nothing waits; the
// snapshot owes nothing more.
void TestDeferredSave::snapshotGoesWithTheWaitingChange()
{
    auto server = openServer();
    QVERIFY(server);
    addOwnEntry(*server, QStringLiteral("First"));
    const QString serverAddress = address(*server);
    Controller controller;
    ControllerProbe::stopSyncTimer(controller);
    ControllerProbe::setCacheSaveDelay(controller, 600000);
    // Once the stored state is read, the store thread is held: the connection's save waits.
    std::unique_ptr<StoreGate> gate;
    connect(&controller, &Controller::changed, this, [&] {
        if (!gate && controller.vault()->usable() && !ControllerProbe::storeLoading(controller))
            gate = std::make_unique<StoreGate>(*controller.vault());
    });
    QSignalSpy ready(&controller, &Controller::ready);
    controller.connectServer(serverAddress);
    QVERIFY(waitUntil([&] { return !ready.isEmpty() && !controller.busy(); }));
    disconnect(&controller, &Controller::changed, this, nullptr);
    QVERIFY(gate);
    QVERIFY(ControllerProbe::writing(controller));
    const quint64 saves = controller.vault()->savesCommitted();

    DevFault hang;
    hang.path = QStringLiteral("/v1/sync/push");
    hang.kind = DevFault::Kind::Hang;
    hang.times = 0;
    server->addFault(hang);
    addOwnEntry(*server, QStringLiteral("Second"));
    QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.create"),
        QUuid::createUuid().toString(QUuid::WithoutBraces), 0, createPayload(QStringLiteral("Queued"))));
    ControllerProbe::loadWorkspace(controller);
    QVERIFY(waitUntil([&] { return ready.size() == 2 && !controller.busy(); }));
    QCOMPARE(controller.vault()->savesCommitted(), saves);
    gate->open();
    QVERIFY(waitUntil([&] { return !ControllerProbe::writing(controller); }));
    QCOMPARE(controller.vault()->savesCommitted(), saves + 2);
    QVERIFY(!ControllerProbe::saveOwed(controller));
    const QJsonObject stored = storedState(serverAddress);
    QCOMPARE(storedDescriptions(stored), (QStringList { QStringLiteral("First"), QStringLiteral("Second") }));
    QCOMPARE(stored.value(QStringLiteral("queue")).toArray().size(), qsizetype(1));
}

// A client killed with SIGKILL while a queued change waits for the server and a newer snapshot's
// save waits for its delay: the store keeps the queued change and loses only the snapshot, which
// the next start brings back from the server; the change reaches the server exactly once.
void TestDeferredSave::killedClientLosesOnlyTheCache()
{
    auto server = openServer();
    QVERIFY(server);
    addOwnEntry(*server, QStringLiteral("First"));
    const QString serverAddress = address(*server);
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--client"), serverAddress });
    QVERIFY(client.waitForStarted());
    QCOMPARE(TestUtil::nextLine(client), QByteArray("connected"));

    // The push hangs, so the change stays queued; then a colleague adds an entry.
    DevFault hang;
    hang.path = QStringLiteral("/v1/sync/push");
    hang.kind = DevFault::Kind::Hang;
    hang.times = 0;
    server->addFault(hang);
    addOwnEntry(*server, QStringLiteral("Second"));
    client.write("go\n");
    QCOMPARE(TestUtil::nextLine(client), QByteArray("synced"));
    client.kill();
    QVERIFY(client.waitForFinished());

    const QJsonObject stored = storedState(serverAddress);
    const QJsonArray queue = stored.value(QStringLiteral("queue")).toArray();
    QCOMPARE(queue.size(), qsizetype(1));
    QCOMPARE(queue.first()["mutation"]["payload"]["description"].toString(), QStringLiteral("Queued"));
    QCOMPARE(storedDescriptions(stored), QStringList { QStringLiteral("First") });

    server->clearFaults();
    Controller restarted;
    QVERIFY(connectAndWait(restarted, *server));
    QVERIFY(waitForSettled(restarted));
    QStringList onServer;
    for (const QJsonValue &entry : server->entries(restarted.workspace()))
        onServer.append(entry["description"].toString());
    onServer.sort();
    QCOMPARE(onServer, (QStringList { QStringLiteral("First"), QStringLiteral("Queued"), QStringLiteral("Second") }));
    QCOMPARE(ControllerProbe::projectedEntries(restarted).size(), qsizetype(3));
}

// The client of killedClientLosesOnlyTheCache: connects, says so, and on "go" queues a change and
// syncs; says "synced" once the change is written and the newer snapshot is shown, and then waits to
// be killed.
int runClient(const QString &serverAddress)
{
    // Each step waits for what it waits for, however slow a busy machine makes it; the parent's
    // deadline for the next line ends a child that never gets there.
    constexpr int asLongAsItTakes = 600000;
    Controller controller;
    ControllerProbe::stopSyncTimer(controller);
    // The newer snapshot's save is put off for longer than the test runs: once owed, it stays owed.
    ControllerProbe::setCacheSaveDelay(controller, asLongAsItTakes);
    QSignalSpy ready(&controller, &Controller::ready);
    controller.connectServer(serverAddress);
    // The connection's own save is written before the change is queued. One still under way would
    // hold the change's write back, and a snapshot shown meanwhile would go with the change instead
    // of being owed (snapshotGoesWithTheWaitingChange).
    if (!waitUntil([&] { return !ready.isEmpty() && !controller.busy() && !ControllerProbe::writing(controller); },
            asLongAsItTakes))
        return 1;
    if (!TestUtil::tellAndAwait("connected"))
        return 1;
    const quint64 saves = controller.vault()->savesCommitted();
    if (!ControllerProbe::enqueue(controller, QStringLiteral("entry.create"),
            QUuid::createUuid().toString(QUuid::WithoutBraces), 0, createPayload(QStringLiteral("Queued"))))
        return 1;
    ControllerProbe::loadWorkspace(controller);
    // The queued change counts once it is written, which the store thread does meanwhile.
    if (!waitUntil(
            [&] {
                return ready.size() == 2 && ControllerProbe::saveOwed(controller)
                    && controller.vault()->savesCommitted() > saves;
            },
            asLongAsItTakes))
        return 1;
    std::printf("synced\n");
    std::fflush(stdout);
    waitUntil([] { return false; }, asLongAsItTakes);
    return 1;
}

void TestDeferredSave::failedWriteDoesNotCount_data()
{
    QTest::addColumn<bool>("acknowledgement");
    QTest::newRow("the queued change") << false;
    QTest::newRow("its acknowledgement") << true;
}

// A write the store refuses (another connection holds the database's write lock until SQLite gives
// up waiting) does not count. A queued change is taken back and never pushed; an acknowledgement
// leaves the change queued in the store, and the next start pushes it again, which the server
// recognises.
void TestDeferredSave::failedWriteDoesNotCount()
{
    QFETCH(bool, acknowledgement);
    auto server = openServer();
    QVERIFY(server);
    const QString serverAddress = address(*server);
    auto controller = std::make_unique<Controller>();
    ControllerProbe::stopSyncTimer(*controller);
    QVERIFY(connectAndWait(*controller, *server));
    server->clearRequestLog();

    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        other.setDatabaseName(Vault::databasePath(serverAddress));
        QVERIFY(other.open());
        bool locked = false;
        const auto holdWriteLock = [&] { locked = QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")); };
        if (!acknowledgement)
            holdWriteLock();
        else
            connect(controller.get(), &Controller::changed, this, [&] {
                if (controller->message() == u"Saved securely on this device" && !locked)
                    holdWriteLock();
            });
        QVERIFY(ControllerProbe::enqueue(*controller, QStringLiteral("entry.create"),
            QUuid::createUuid().toString(QUuid::WithoutBraces), 0, createPayload(QStringLiteral("Queued"))));
        QCOMPARE(controller->pending(), 1);
        // A periodic sync while the change waits to be written must not push it.
        controller->synchronize();
        const QString refusal = acknowledgement
            ? QStringLiteral("Secure local acknowledgement save failed; original queue retained for replay")
            : QStringLiteral("The write was not accepted because secure local storage failed.");
        QVERIFY(waitUntil([&] { return controller->message() == refusal; }, 30000));
        QVERIFY(locked);
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
        disconnect(controller.get(), &Controller::changed, this, nullptr);
        other.close();
    }
    QSqlDatabase::removeDatabase(connection);
    QVERIFY(waitUntil([&] { return !ControllerProbe::backgroundWork(*controller); }));
    const qsizetype pushes = requests(*server, "POST", QStringLiteral("/v1/sync/push")).size();
    const QJsonArray stored = storedState(serverAddress).value(QStringLiteral("queue")).toArray();
    if (!acknowledgement) {
        QCOMPARE(controller->pending(), 0);
        QCOMPARE(pushes, qsizetype(0));
        QVERIFY(stored.isEmpty());
        // Nor does the entry it created stay on show.
        for (const QJsonValue &entry : ControllerProbe::projectedEntries(*controller))
            QVERIFY(entry.toObject().value(QStringLiteral("description")).toString() != u"Queued");
        return;
    }
    QCOMPARE(pushes, qsizetype(1));
    QCOMPARE(stored.size(), qsizetype(1));
    // The next start pushes the change again; the server keeps one entry of it.
    controller.reset();
    Controller restarted;
    ControllerProbe::stopSyncTimer(restarted);
    QVERIFY(connectAndWait(restarted, *server));
    QVERIFY(waitForSettled(restarted));
    QCOMPARE(requests(*server, "POST", QStringLiteral("/v1/sync/push")).size(), qsizetype(2));
    QCOMPARE(storedState(serverAddress).value(QStringLiteral("queue")).toArray().size(), qsizetype(0));
    int queued = 0;
    for (const QJsonValue &entry : ControllerProbe::projectedEntries(restarted))
        queued += entry.toObject().value(QStringLiteral("description")).toString() == u"Queued";
    QCOMPARE(queued, 1);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--client")
        return runClient(QString::fromUtf8(argv[2]));
    TestDeferredSave test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_deferred_save.moc"
