// Snapshot replies are hashed and parsed on the engine thread, against the real stand-in server:
// a reading that a newer reply or another connection overtook while it was made is dropped, and
// only the newest is applied, in the order of changed(), ready() and the status line as before. An
// engine that goes (at quit) runs none of the jobs still waiting.
#include "controllerprobe.h"
#include "devserver.h"
#include "e2e.h"
#include "sync/syncengine.h"
#include "testutil.h"
#include "threadgates.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace E2E;

class TestSnapshotEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void overtakenReadingIsDropped_data();
    void overtakenReadingIsDropped();
    void overtakenProjectionIsDropped_data();
    void overtakenProjectionIsDropped();
    void listsFollowFromTheEngine_data();
    void listsFollowFromTheEngine();
    void changeWhileASnapshotIsProjected_data();
    void changeWhileASnapshotIsProjected();
    void overtakenProjectionLeavesItsSnapshot();
    void goneEngineRunsNoWaitingJob();
};

namespace {

// A stand-in server holding one entry of the user's ("First"), and the Controller connected to it,
// its periodic sync stopped.
bool connectWithFirstEntry(std::unique_ptr<DevServer> &server, Controller &controller)
{
    server = openServer();
    if (!server)
        return false;
    addOwnEntry(*server, QStringLiteral("First"));
    ControllerProbe::stopSyncTimer(controller);
    return connectAndWait(controller, *server);
}

// Two snapshots of the stand-in server, the first with one entry of the user's ("First") and the
// second with another ("Second"), both read by the Controller; the first is then projected again on
// the engine, so that it is the one shown. `thens` counts the projections back (1 on return).
struct TwoSnapshots
{
    Snapshot first;
    Snapshot second;
    QString firstId;
};

bool showFirstOfTwoSnapshots(
    std::unique_ptr<DevServer> &server, Controller &controller, TwoSnapshots &snapshots, int &thens)
{
    if (!connectWithFirstEntry(server, controller))
        return false;
    snapshots.first = ControllerProbe::records(controller);
    snapshots.firstId
        = ControllerProbe::projectedEntries(controller).first().toObject().value(QStringLiteral("id")).toString();
    addOwnEntry(*server, QStringLiteral("Second"));
    controller.synchronize();
    if (!waitUntil([&] { return ControllerProbe::projectedEntries(controller).size() == 2 && !controller.busy(); }))
        return false;
    snapshots.second = ControllerProbe::records(controller);
    ControllerProbe::setRecords(controller, snapshots.first);
    ControllerProbe::projectInBackground(controller, [&thens] { ++thens; });
    return waitUntil([&] { return thens == 1; });
}

// The description that the window's entry list shows for `id`, or "" when the list has no such row.
QString listedDescription(const Controller &controller, const QString &id)
{
    for (const QVariant &row : controller.entries()) {
        const QJsonObject entry = row.toJsonObject();
        if (entry.value(QStringLiteral("id")).toString() == id)
            return entry.value(QStringLiteral("description")).toString();
    }
    return {};
}

} // namespace

void TestSnapshotEngine::overtakenReadingIsDropped_data()
{
    QTest::addColumn<QString>("overtaker");
    QTest::newRow("a newer reply") << QStringLiteral("reply");
    QTest::newRow("another connection") << QStringLiteral("connection");
}

void TestSnapshotEngine::overtakenReadingIsDropped()
{
    QFETCH(QString, overtaker);
    std::unique_ptr<DevServer> server;
    Controller controller;
    QVERIFY(connectWithFirstEntry(server, controller));
    QCOMPARE(ControllerProbe::projectedEntries(controller).size(), qsizetype(1));
    const Snapshot before = ControllerProbe::records(controller);

    QSignalSpy ready(&controller, &Controller::ready);
    EngineGate gate(controller);
    addOwnEntry(*server, QStringLiteral("Second"));
    const quint64 ticket = ControllerProbe::snapshotTicket(controller);
    controller.synchronize();
    QVERIFY(waitUntil([&] { return ControllerProbe::snapshotTicket(controller) == ticket + 1; }));
    if (overtaker == u"reply") {
        // A newer reply (one more entry) is read behind the first: only it may be applied.
        addOwnEntry(*server, QStringLiteral("Third"));
        ControllerProbe::loadWorkspace(controller);
        QVERIFY(waitUntil([&] { return ControllerProbe::snapshotTicket(controller) == ticket + 2; }));
        gate.open();
        QVERIFY(waitUntil([&] { return !ready.isEmpty() && !controller.busy(); }));
        // Whatever the first reading would have set off (its timer request, its projection, its own
        // ready()) is over by now.
        QVERIFY(waitForQuiet(controller));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ControllerProbe::projectedEntries(controller).size(), qsizetype(3));
        QCOMPARE(controller.message(), QStringLiteral("Connected to PostgreSQL"));
    } else {
        // The connection moved on (as a reconnect moves it): the reading belongs to no one.
        ControllerProbe::raiseGeneration(controller);
        gate.open();
        QVERIFY(waitForQuiet(controller));
        QCOMPARE(ready.size(), 0);
        QVERIFY(ControllerProbe::records(controller).same(before));
        QCOMPARE(ControllerProbe::projectedEntries(controller).size(), qsizetype(1));
    }
}

void TestSnapshotEngine::overtakenProjectionIsDropped_data()
{
    QTest::addColumn<bool>("overtaken");
    QTest::newRow("nothing changed meanwhile") << false;
    QTest::newRow("a newer snapshot projected meanwhile") << true;
}

// A snapshot is projected on the engine thread; when a newer state was projected on the GUI thread
// while it ran, its result is dropped and the window keeps showing the newer one.
void TestSnapshotEngine::overtakenProjectionIsDropped()
{
    QFETCH(bool, overtaken);
    std::unique_ptr<DevServer> server;
    Controller controller;
    QVERIFY(connectWithFirstEntry(server, controller));
    const Snapshot first = ControllerProbe::records(controller);
    addOwnEntry(*server, QStringLiteral("Second"));
    controller.synchronize();
    QVERIFY(waitUntil([&] { return ControllerProbe::projectedEntries(controller).size() == 2 && !controller.busy(); }));
    const Snapshot second = ControllerProbe::records(controller);

    // Back to the first snapshot, projected on the engine while it is held.
    ControllerProbe::setRecords(controller, first);
    int thens = 0;
    {
        EngineGate gate(controller);
        ControllerProbe::projectInBackground(controller, [&thens] { ++thens; });
        QVERIFY(TestUtil::drainPosted());
        QCOMPARE(thens, 0);
        QCOMPARE(ControllerProbe::projectedEntries(controller).size(), qsizetype(2));
        if (overtaken) {
            ControllerProbe::setRecords(controller, second);
            ControllerProbe::projectQueue(controller);
        }
    }
    QVERIFY(waitUntil([&] { return thens == 1; }));
    QCOMPARE(ControllerProbe::projectedEntries(controller).size(), qsizetype(overtaken ? 2 : 1));
    // The caches came back: the next projection runs on the engine again.
    ControllerProbe::setRecords(controller, overtaken ? first : second);
    ControllerProbe::projectInBackground(controller, [&thens] { ++thens; });
    QVERIFY(waitUntil([&] { return thens == 2; }));
    QCOMPARE(ControllerProbe::projectedEntries(controller).size(), qsizetype(overtaken ? 1 : 2));
}

void TestSnapshotEngine::listsFollowFromTheEngine_data()
{
    QTest::addColumn<QStringList>("edits");
    QTest::newRow("one edit") << QStringList { QStringLiteral("Edited") };
    QTest::newRow("an edit overtaken by another")
        << QStringList { QStringLiteral("Edited"), QStringLiteral("Edited again") };
    // The second list is equal to the one shown: it wins over the first, still being made.
    QTest::newRow("an edit taken back by another") << QStringList { QStringLiteral("Edited"), QStringLiteral("First") };
}

// In a large workspace a change the user makes is projected at once, so that the Controller's own
// rules (and the next click) see it, while the entry lists follow from the engine with a changed()
// of their own. Lists made for a projection that a newer one overtook are never shown.
void TestSnapshotEngine::listsFollowFromTheEngine()
{
    QFETCH(QStringList, edits);
    std::unique_ptr<DevServer> server;
    Controller controller;
    QVERIFY(connectWithFirstEntry(server, controller));
    ControllerProbe::setListsInBackgroundFrom(controller, 0);
    const QJsonObject first = ControllerProbe::projectedEntries(controller).first().toObject();
    const QString id = first.value(QStringLiteral("id")).toString();
    QCOMPARE(listedDescription(controller, id), QStringLiteral("First"));

    QStringList listedAtChange;
    connect(&controller, &Controller::changed, this, [&] { listedAtChange.append(listedDescription(controller, id)); });
    {
        EngineGate gate(controller);
        for (const QString &edit : edits) {
            const QJsonObject entry = ControllerProbe::entryById(controller, id);
            controller.editEntry(id, edit, QString(), false, entry.value(QStringLiteral("start_at")).toString(),
                entry.value(QStringLiteral("stop_at")).toString());
            // The Controller holds the change at once; the list still shows what it showed.
            QCOMPARE(ControllerProbe::entryById(controller, id).value(QStringLiteral("description")).toString(), edit);
            QCOMPARE(listedDescription(controller, id), QStringLiteral("First"));
        }
        QVERIFY(TestUtil::drainPosted());
        QCOMPARE(listedDescription(controller, id), QStringLiteral("First"));
        listedAtChange.clear();
    }
    QVERIFY(waitUntil([&] { return listedDescription(controller, id) == edits.last(); }));
    QVERIFY(waitUntil([&] { return controller.pending() == 0 && !ControllerProbe::backgroundWork(controller); }));
    QVERIFY(waitForQuiet(controller));
    // The newest edit came to the list with a changed(); an overtaken one never showed.
    QVERIFY(listedAtChange.contains(edits.last()));
    for (const QString &overtaken : edits.mid(0, edits.size() - 1))
        QVERIFY2(!listedAtChange.contains(overtaken), qPrintable(listedAtChange.join(u", ")));
    QCOMPARE(listedDescription(controller, id), edits.last());
}

void TestSnapshotEngine::changeWhileASnapshotIsProjected_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<qsizetype>("whileProjected");
    QTest::addColumn<qsizetype>("afterwards");
    QTest::newRow("an entry edited") << QStringLiteral("edit") << qsizetype(1) << qsizetype(2);
    QTest::newRow("the timer started") << QStringLiteral("start") << qsizetype(2) << qsizetype(3);
}

// A change the user makes while a new snapshot is projected on the engine is projected at once onto
// the snapshot the window shows (from the entry cache, so the GUI thread never projects the whole
// new one); the new snapshot follows with the change in it.
void TestSnapshotEngine::changeWhileASnapshotIsProjected()
{
    QFETCH(QString, change);
    QFETCH(qsizetype, whileProjected);
    QFETCH(qsizetype, afterwards);
    std::unique_ptr<DevServer> server;
    Controller controller;
    TwoSnapshots snapshots;
    int thens = 0;
    QVERIFY(showFirstOfTwoSnapshots(server, controller, snapshots, thens));
    const Snapshot &second = snapshots.second;
    const QString &id = snapshots.firstId;
    QCOMPARE(ControllerProbe::projectedEntries(controller).size(), qsizetype(1));

    {
        EngineGate gate(controller);
        ControllerProbe::setRecords(controller, second);
        ControllerProbe::projectInBackground(controller, [&thens] { ++thens; });
        if (change == u"edit") {
            const QJsonObject entry = ControllerProbe::entryById(controller, id);
            controller.editEntry(id, QStringLiteral("Edited"), QString(), false,
                entry.value(QStringLiteral("start_at")).toString(), entry.value(QStringLiteral("stop_at")).toString());
        } else {
            controller.start(QStringLiteral("Running"), QString(), false);
        }
        // The change shows at once, on the snapshot shown before.
        QCOMPARE(ControllerProbe::projectedEntries(controller).size(), whileProjected);
        if (change == u"edit")
            QCOMPARE(ControllerProbe::entryById(controller, id).value(QStringLiteral("description")).toString(),
                QStringLiteral("Edited"));
        else
            QCOMPARE(controller.timer().value(QStringLiteral("description")).toString(), QStringLiteral("Running"));
        QCOMPARE(thens, 1);
    }
    // The new snapshot follows, with the change in it.
    QVERIFY(waitUntil([&] { return thens == 2; }));
    QVERIFY(waitUntil([&] {
        return controller.pending() == 0 && !ControllerProbe::backgroundWork(controller) && !controller.busy();
    }));
    QVERIFY(waitUntil([&] { return ControllerProbe::projectedEntries(controller).size() == afterwards; }));
    if (change == u"edit")
        QCOMPARE(ControllerProbe::entryById(controller, id).value(QStringLiteral("description")).toString(),
            QStringLiteral("Edited"));
    else
        QCOMPARE(controller.timer().value(QStringLiteral("description")).toString(), QStringLiteral("Running"));
}

// Two projections of one new snapshot on their way, the first overtaken by a change: what the first
// leaves already holds the new snapshot, and the change is shown on it as soon as the first is back,
// not on the snapshot shown before.
void TestSnapshotEngine::overtakenProjectionLeavesItsSnapshot()
{
    std::unique_ptr<DevServer> server;
    Controller controller;
    TwoSnapshots snapshots;
    int thens = 0;
    QVERIFY(showFirstOfTwoSnapshots(server, controller, snapshots, thens));
    const Snapshot &second = snapshots.second;
    const QString &id = snapshots.firstId;

    auto firstGate = std::make_unique<EngineGate>(controller);
    ControllerProbe::setRecords(controller, second);
    ControllerProbe::projectInBackground(controller, [&thens] { ++thens; });
    const QJsonObject entry = ControllerProbe::entryById(controller, id);
    controller.editEntry(id, QStringLiteral("Edited"), QString(), false,
        entry.value(QStringLiteral("start_at")).toString(), entry.value(QStringLiteral("stop_at")).toString());
    QCOMPARE(ControllerProbe::projectedEntries(controller).size(), qsizetype(1));
    // A second projection of the same snapshot, held behind a gate of its own.
    EngineGate secondGate(controller);
    ControllerProbe::projectInBackground(controller, [&thens] { ++thens; });
    firstGate.reset();
    QVERIFY(waitUntil([&] { return thens == 2; }));
    QCOMPARE(thens, 2);
    QCOMPARE(ControllerProbe::projectedEntries(controller).size(), qsizetype(2));
    QCOMPARE(ControllerProbe::entryById(controller, id).value(QStringLiteral("description")).toString(),
        QStringLiteral("Edited"));
    secondGate.open();
    QVERIFY(waitUntil([&] { return thens == 3; }));
    QCOMPARE(ControllerProbe::projectedEntries(controller).size(), qsizetype(2));
}

// Destroying the engine while jobs wait behind the one in hand waits for that job and runs none of
// the others: a quit after a burst of changes does not wait for work nobody will see. The job in hand
// ends only once the engine is stopping, so the destructor is waiting by then.
void TestSnapshotEngine::goneEngineRunsNoWaitingJob()
{
    auto began = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto ran = std::make_shared<std::atomic<int>>(0);
    QObject receiver;
    {
        SyncEngine engine(&receiver);
        engine.run(
            [&engine, began, ended] {
                began->store(true);
                while (!engine.stopped())
                    QThread::msleep(2);
                ended->store(true);
                return 0;
            },
            [](int) {});
        // Given while that job holds the engine.
        for (int n = 0; n < 20; ++n)
            engine.run([ran] { return ++*ran; }, [](int) {});
        QVERIFY(waitUntil([&] { return began->load(); }));
    }
    QVERIFY(ended->load());
    QCOMPARE(ran->load(), 0);
}

QTEST_MAIN(TestSnapshotEngine)
#include "tst_snapshot_engine.moc"
