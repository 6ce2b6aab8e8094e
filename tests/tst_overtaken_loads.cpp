// A load that the user overtakes (another workspace chosen, another server connected, a change made
// while the store is still being read) must never put its late result in place of the new one's:
// against the real stand-in server, with the engine and the store held where the late result would
// otherwise land.
#include "controllerprobe.h"
#include "devserver.h"
#include "e2e.h"
#include "store.h"
#include "threadgates.h"
#include "vaulttesting.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace E2E;

class TestOvertakenLoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workspaceSwitchedWhileASnapshotIsRead_data();
    void workspaceSwitchedWhileASnapshotIsRead();
    void workspaceSwitchedWhileASnapshotIsProjected_data();
    void workspaceSwitchedWhileASnapshotIsProjected();
    void serverSwitchedWhileTheStoreLoads_data();
    void serverSwitchedWhileTheStoreLoads();
    void changeMadeWhileTheStoreLoads();
    void overtakenStoreLoadKeepsTheNewerOneLoading();
};

namespace {

QStringList names(const QVariantList &items)
{
    QStringList found;
    for (const QVariant &item : items)
        found.append(item.toMap().value(QStringLiteral("name")).toString());
    return found;
}

QStringList descriptions(const QVariantList &entries)
{
    QStringList found;
    for (const QVariant &entry : entries)
        found.append(entry.toMap().value(QStringLiteral("description")).toString());
    return found;
}

QJsonObject closedEntry(const QString &workspace, const QString &user, const QString &description)
{
    return { { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("user_id"), user },
        { QStringLiteral("description"), description },
        { QStringLiteral("start_at"), QStringLiteral("2026-12-01T08:00:00Z") },
        { QStringLiteral("stop_at"), QStringLiteral("2026-12-01T09:00:00Z") } };
}

// A manual entry made now (it waits for no request): whether the Controller took it, and what it
// said.
struct ManualChange
{
    QString description;
    bool accepted = false;
    QString message;
};

ManualChange makeManual(Controller &controller, const QString &description)
{
    ManualChange change;
    change.description = description;
    const int before = controller.pending();
    controller.addManual(
        description, QString(), QStringLiteral("2026-12-02T08:00:00Z"), QStringLiteral("2026-12-02T09:00:00Z"), false);
    change.accepted = controller.pending() == before + 1;
    change.message = controller.message();
    return change;
}

// Once all is settled, a change made while the store was read is either kept (listed and pushed) or
// was refused with a word and never sent: never accepted and then replaced by what the store read.
// Returns what went wrong, or nothing.
QString keptOrRefused(const ManualChange &change, const Controller &controller, const DevServer &server)
{
    bool onServer = false;
    for (const QJsonObject &mutation : pushedMutations(server))
        onServer = onServer
            || mutation[QStringLiteral("payload")][QStringLiteral("description")].toString() == change.description;
    if (change.accepted) {
        if (!onServer)
            return QStringLiteral("an accepted change was lost to what the store read");
        if (!descriptions(controller.entries()).contains(change.description))
            return QStringLiteral("an accepted change is not listed");
        return {};
    }
    if (onServer)
        return QStringLiteral("a refused change was sent");
    if (change.message != u"Connect to the server first")
        return QStringLiteral("refused with: ") + change.message;
    return {};
}

// A second workspace of the development user, with an entry of its own, whose snapshot the server
// answers only after `delayMs`, or refuses with 503 after that long when `refused`, every time (so
// that the background load owed after the user's load cannot bring it either).
QString slowSecondWorkspace(DevServer &server, int delayMs, bool refused = false)
{
    const QString user = server.developmentUserId();
    const QString second = server.createWorkspace(QStringLiteral("Second"), user);
    server.addEntry(closedEntry(second, user, QStringLiteral("in second")));
    DevFault slow;
    slow.path = QStringLiteral("/v1/sync/snapshot?workspace_id=") + second;
    slow.kind = refused ? DevFault::Kind::Respond : DevFault::Kind::PassThrough;
    slow.status = 503;
    slow.delayMs = delayMs;
    slow.times = refused ? 0 : 1;
    server.addFault(slow);
    return second;
}

// Starts a load of the selected workspace: the periodic sync (nobody waits for it, and choosing
// another workspace abandons it), or the user's reload (busy; a reply of another request clears busy,
// and so lets the user choose another workspace while it is still out).
void startLoad(Controller &controller, bool periodic)
{
    if (periodic) {
        ControllerProbe::syncTimerFires(controller);
    } else {
        controller.refresh();
        ControllerProbe::setBusy(controller, false);
    }
}

void loadRows()
{
    QTest::addColumn<bool>("periodic");
    QTest::newRow("the periodic sync") << true;
    QTest::newRow("the user's reload") << false;
}

} // namespace

void TestOvertakenLoads::workspaceSwitchedWhileASnapshotIsRead_data()
{
    loadRows();
}

// A load of the first workspace is read on the engine while the user chooses another one whose own
// snapshot does not come: the first workspace's reading must not become the second's snapshot (its
// catalog would show, and a change would be checked against its periods).
void TestOvertakenLoads::workspaceSwitchedWhileASnapshotIsRead()
{
    QFETCH(bool, periodic);
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    ControllerProbe::stopSyncTimer(controller);
    QVERIFY(connectAndWait(controller, *server));
    const QString first = controller.workspace();
    const QString second = slowSecondWorkspace(*server, 1000, true);
    server->addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), first }, { QStringLiteral("name"), QStringLiteral("Only in first") } });

    QStringList projectsShownInSecond;
    connect(&controller, &Controller::changed, this, [&] {
        if (controller.workspace() == second)
            projectsShownInSecond += names(controller.projects());
    });
    QSignalSpy ready(&controller, &Controller::ready);
    {
        EngineGate gate(controller);
        const quint64 ticket = ControllerProbe::snapshotTicket(controller);
        startLoad(controller, periodic);
        QVERIFY(waitUntil([&] { return ControllerProbe::snapshotTicket(controller) == ticket + 1; }));
        controller.selectWorkspace(second);
        QCOMPARE(controller.workspace(), second);
    }
    QVERIFY(engineDrained(controller));
    QVERIFY(waitUntil([&] { return !controller.busy(); }));
    QVERIFY(engineDrained(controller));
    QCOMPARE(controller.workspace(), second);
    QVERIFY2(!projectsShownInSecond.contains(QStringLiteral("Only in first")),
        qPrintable(projectsShownInSecond.join(u", ")));
    QVERIFY(!names(controller.projects()).contains(QStringLiteral("Only in first")));
    QCOMPARE(ready.size(), 0);
    bool trusted = false;
    const QJsonObject stored = VaultTesting::loadState(*controller.vault(), &trusted);
    QVERIFY(trusted);
    for (const QJsonValue &project : stored[QStringLiteral("snapshot")][QStringLiteral("projects")].toArray())
        QVERIFY(project[QStringLiteral("name")].toString() != u"Only in first");
}

void TestOvertakenLoads::workspaceSwitchedWhileASnapshotIsProjected_data()
{
    loadRows();
}

// The first workspace's load is projected on the engine when the user chooses another one: the
// first load's end must not end the second's wait (busy, "Connected", ready()) nor persist.
void TestOvertakenLoads::workspaceSwitchedWhileASnapshotIsProjected()
{
    QFETCH(bool, periodic);
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    ControllerProbe::stopSyncTimer(controller);
    QVERIFY(connectAndWait(controller, *server));
    const QString second = slowSecondWorkspace(*server, 1500);
    addOwnEntry(*server, QStringLiteral("in first, new"));

    QSignalSpy ready(&controller, &Controller::ready);
    QStringList seenBeforeSecond;
    connect(&controller, &Controller::changed, this, [&] {
        if (controller.workspace() == second
            && !descriptions(controller.entries()).contains(QStringLiteral("in second")))
            seenBeforeSecond.append(QStringLiteral("busy=%1 ready=%2 %3")
                                        .arg(controller.busy())
                                        .arg(ready.size())
                                        .arg(controller.message()));
    });
    auto readingGate = std::make_unique<EngineGate>(controller);
    const quint64 ticket = ControllerProbe::snapshotTicket(controller);
    startLoad(controller, periodic);
    QVERIFY(waitUntil([&] { return ControllerProbe::snapshotTicket(controller) == ticket + 1; }));
    // The reading goes through; the projection that follows it waits behind this gate.
    EngineGate projectionGate(controller);
    readingGate.reset();
    QVERIFY(waitUntil([&] { return ControllerProbe::projectionsAway(controller) == 1; }));
    controller.selectWorkspace(second);
    QVERIFY(controller.busy());
    ControllerProbe::setMessage(controller, QStringLiteral("Loading the second workspace"));
    projectionGate.open();
    QVERIFY(waitUntil([&] { return ControllerProbe::projectionsAway(controller) == 0; }));
    QVERIFY(engineDrained(controller));
    QVERIFY2(controller.busy(), "the second workspace is still loading");
    QCOMPARE(ready.size(), 0);
    QCOMPARE(controller.message(), QStringLiteral("Loading the second workspace"));

    QVERIFY(waitUntil([&] { return ready.size() == 1; }));
    QCOMPARE(descriptions(controller.entries()), QStringList { QStringLiteral("in second") });
    QCOMPARE(controller.workspace(), second);
    for (const QString &seen : std::as_const(seenBeforeSecond))
        QVERIFY2(
            !seen.contains(QStringLiteral("ready=1")) && !seen.startsWith(QStringLiteral("busy=0")), qPrintable(seen));
}

void TestOvertakenLoads::serverSwitchedWhileTheStoreLoads_data()
{
    QTest::addColumn<bool>("sameServer");
    QTest::newRow("another server") << false;
    QTest::newRow("the same server again") << true;
}

// The store of the first connection is read on the store thread when the user connects again: what
// that read finds belongs to the connection that asked for it and must not be applied to the next
// one (another server's account, queue and snapshot; or a stale read of the same store).
void TestOvertakenLoads::serverSwitchedWhileTheStoreLoads()
{
    QFETCH(bool, sameServer);
    auto firstServer = openServer();
    auto secondServer = openServer();
    QVERIFY(firstServer && secondServer);
    addOwnEntry(*firstServer, QStringLiteral("on the first server"));
    addOwnEntry(*secondServer, QStringLiteral("on the second server"));
    const QString firstWorkspace
        = firstServer->store().workspacesOf(firstServer->developmentUserId()).first()[QStringLiteral("id")].toString();
    {
        // The first server's store holds its workspace and entry from an earlier run.
        Controller earlier;
        QVERIFY(connectAndWait(earlier, *firstServer));
    }
    DevServer &next = sameServer ? *firstServer : *secondServer;
    next.clearRequestLog();

    Controller controller;
    ControllerProbe::stopSyncTimer(controller);
    QSignalSpy ready(&controller, &Controller::ready);
    bool switched = false;
    // Right after the store opened, while its state is being read on the store thread.
    connect(controller.vault(), &Vault::ready, this, [&] {
        if (switched)
            return;
        switched = true;
        ControllerProbe::setBusy(controller, false); // as when another reply cleared it
        controller.connectServer(address(next));
    });
    QStringList entriesSeen;
    connect(&controller, &Controller::changed, this, [&] {
        if (switched)
            entriesSeen += descriptions(controller.entries());
    });
    controller.connectServer(address(*firstServer));
    QVERIFY(waitUntil([&] { return ready.size() >= 1 && !controller.busy(); }));
    QVERIFY(engineDrained(controller));
    QTRY_COMPARE(ready.size(), 1);
    QCOMPARE(controller.server(), address(next));
    const QString expected
        = sameServer ? QStringLiteral("on the first server") : QStringLiteral("on the second server");
    QCOMPARE(descriptions(controller.entries()), QStringList { expected });
    if (!sameServer) {
        QVERIFY2(!entriesSeen.contains(QStringLiteral("on the first server")), qPrintable(entriesSeen.join(u", ")));
        QVERIFY(requests(next, "GET", QStringLiteral("/v1/sync/snapshot?workspace_id=") + firstWorkspace).isEmpty());
    }
    // The store whose read was overtaken holds only its own server's data.
    bool trusted = false;
    const QJsonObject stored = VaultTesting::loadState(*controller.vault(), &trusted);
    QVERIFY(trusted);
    for (const QJsonValue &entry : stored[QStringLiteral("snapshot")][QStringLiteral("time_entries")].toArray())
        QCOMPARE(entry[QStringLiteral("description")].toString(), expected);
}

// A reconnect to the same server keeps the identity and workspace while the store is read again, so
// a manual entry (which waits for no request) can be made meanwhile. It must be refused with a word,
// or kept: never accepted and then replaced by the queue the store read.
void TestOvertakenLoads::changeMadeWhileTheStoreLoads()
{
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    ControllerProbe::stopSyncTimer(controller);
    QVERIFY(connectAndWait(controller, *server));
    QVERIFY(waitForSettled(controller));

    bool made = false;
    ManualChange change;
    connect(controller.vault(), &Vault::ready, this, [&] {
        if (made)
            return;
        made = true;
        change = makeManual(controller, QStringLiteral("made while loading"));
    });
    QSignalSpy ready(&controller, &Controller::ready);
    server->clearRequestLog();
    controller.connectServer(address(*server));
    QVERIFY(waitUntil([&] { return ready.size() >= 1; }));
    QVERIFY(made);
    QVERIFY(waitForSettled(controller));
    QVERIFY(engineDrained(controller));
    QVERIFY(waitForSettled(controller));
    const QString problem = keptOrRefused(change, controller, *server);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Two reads of the same store overlap (the user connects again while the first is still parsed): the
// first one's end must not end the second's. A change accepted between the two would be replaced by
// what the second read, and never pushed.
void TestOvertakenLoads::overtakenStoreLoadKeepsTheNewerOneLoading()
{
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    ControllerProbe::stopSyncTimer(controller);
    QVERIFY(connectAndWait(controller, *server));
    QVERIFY(waitForSettled(controller));
    int reads = 0;
    connect(controller.vault(), &Vault::ready, this, [&] { ++reads; });
    const auto readQueued = [&](int read) {
        // The store's read of `read` is done and its parse handed to the engine.
        if (!waitUntil([&] { return reads == read; }))
            return false;
        VaultProbe::call(*controller.vault(), [] {});
        QCoreApplication::sendPostedEvents();
        return true;
    };

    auto firstParse = std::make_unique<EngineGate>(controller);
    controller.connectServer(address(*server));
    QVERIFY(readQueued(1));
    // The second read's parse waits behind this gate, after the first's.
    EngineGate secondParse(controller);
    ControllerProbe::setBusy(controller, false); // as when another reply cleared it
    controller.connectServer(address(*server));
    QVERIFY(readQueued(2));
    firstParse.reset();
    QVERIFY(waitUntil([&] { return secondParse.reached(); }));
    QCoreApplication::sendPostedEvents();

    const ManualChange change = makeManual(controller, QStringLiteral("made between the reads"));
    secondParse.open();
    QVERIFY(engineDrained(controller));
    QVERIFY(waitForSettled(controller));
    const QString problem = keptOrRefused(change, controller, *server);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_MAIN(TestOvertakenLoads)
#include "tst_overtaken_loads.moc"
