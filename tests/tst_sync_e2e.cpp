// The connection road and the queue push end to end: a real Controller with the real Vault and
// Secret Service against the stand-in server on loopback.
#include "controllerprobe.h"
#include "devserver.h"
#include "e2e.h"
#include "livecontroller.h"
#include "vaulttesting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <QUuid>

using namespace E2E;

namespace {

// Describes an entry that has already ended, from 08:00 to 09:00, so adding it does not start a
// timer. It carries no id; the tests read that from the object addEntry returns.
QJsonObject closedEntry(const QString &workspace, const QString &user, const QString &description)
{
    return QJsonObject { { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("user_id"), user },
        { QStringLiteral("description"), description },
        { QStringLiteral("start_at"), QStringLiteral("2026-12-01T08:00:00Z") },
        { QStringLiteral("stop_at"), QStringLiteral("2026-12-01T09:00:00Z") } };
}

// Counts the rows of a server's store file by reading it directly, beside the Controller's own
// connection. The result is -1 when there is no file or the query fails, which keeps "no store"
// apart from a store with 0 rows.
int vaultRows(const QString &server)
{
    const QString path = Vault::databasePath(server);
    // Opening a SQLite database that does not exist would create it, and the check itself would
    // then leave a store behind.
    if (!QFile::exists(path))
        return -1;
    int rows = -1;
    {
        // The connection has its own name so that it does not replace the default one. The inner
        // block ends the lifetime of db before the name is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT count(*) FROM vault")) && query.next())
                rows = query.value(0).toInt();
        }
        db.close();
    }
    // Qt warns and leaves queries unusable if a connection is removed while a QSqlDatabase or
    // QSqlQuery still refers to it, so this stands after the block.
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return rows;
}

} // namespace

class TestSyncEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void periodicSyncIsABackgroundReload();
    void connectGuards_data();
    void connectGuards();
    void pushCarriesMutationIdAsKey();
    void pushRetriedAfterRestartIsAppliedOnce();
    void conflictStopsQueueAndDiscardKeepsJournal();
    void discardOfLastItemAcknowledgesConflict();
    void httpRefusalBecomesDiscardable();
    void identityRetrySchedule();
    void identityServerErrorIsNotRetried();
    void identityRetryWaitsForRunningRequests_data();
    void identityRetryWaitsForRunningRequests();
    void failedSnapshotEmitsNothingAndSavesNothing();
    void failedTimerStillEmitsReady();
    void workspaceListWithoutIdsEndsTheWait();
    void staleReplyAfterReconnectIsDropped();
    void signedOutReuseOnlyForSameServer();
    void overtakenWorkspaceLoadIsDropped();
    void acknowledgedDiscardWithoutWorkspaceEndsWait();
    void syncResendsAFailedConflictAcknowledgement();
    void identityCheckedBeforeEveryPush();
    void serverWhoseStoreCannotOpenShowsNothingOfThePrevious();
    void drippingRepliesAreGivenUp();
};

// The periodic sync is not a request the user waits for: it never sets busy, so the window disables
// nothing and the Controller ignores nothing while it runs, and it still ends with ready(). A reload
// the user asks for keeps busy set until it ends, and a sync timer that finds it running starts
// nothing.
void TestSyncEndToEnd::periodicSyncIsABackgroundReload()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    QVERIFY(!c.busy());

    QList<bool> busyAtChange;
    // Recording busy at each changed() catches a short flip to true that would be over again by
    // the time the sync has ended.
    QObject::connect(&c, &Controller::changed, &c, [&] { busyAtChange.append(c.busy()); });
    // The count is taken before the timer fires, so settle() can tell the new ready() from the one
    // that connecting produced.
    int before = live.readyCount();
    ControllerProbe::syncTimerFires(c);
    QVERIFY(!c.busy());
    QVERIFY(live.settle(before));
    // An empty list would satisfy the next check without proving anything.
    QVERIFY(!busyAtChange.isEmpty());
    QVERIFY2(!busyAtChange.contains(true), "a background sync never sets busy");

    busyAtChange.clear();
    before = live.readyCount();
    c.refresh();
    // busy is set before refresh() returns, which leaves no moment in which the user could start
    // something else.
    QVERIFY(c.busy());
    QVERIFY(live.settle(before));
    QCOMPARE(busyAtChange.first(), true);
    QCOMPARE(busyAtChange.last(), false);

    // A sync timer that finds the user's reload running starts nothing.
    live.server().clearRequestLog();
    before = live.readyCount();
    c.refresh();
    ControllerProbe::syncTimerFires(c);
    QVERIFY(live.settle(before));
    // One request is the refresh's own; a second would mean that the timer had started another
    // load.
    QCOMPARE(requests(live.server(), "GET", QStringLiteral("/v1/sync/snapshot")).size(), 1);
}

// The setup column names the one state that connectGuards() puts the Controller in before
// connecting; an empty setup leaves just the server address set.
void TestSyncEndToEnd::connectGuards_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("busy: silently ignored") << "busy"
                                            << "https://example.org"
                                            << "";
    QTest::newRow("push in flight: waits for it") << "push"
                                                  << "https://example.org"
                                                  << "";
    QTest::newRow("pending browser sign-in") << "norvel"
                                             << "https://example.org"
                                             << "Finish or cancel the pending Norvel sign-in before reconnecting";
    // The address equals the current server's, so queued work stops even a reconnection to the
    // same place.
    QTest::newRow("queued work") << "queue"
                                 << "https://example.org"
                                 << "Pending work prevents changing server or account";
    // This address would be refused for its scheme as well. Getting the queue message shows that
    // pending work is looked at first.
    QTest::newRow("queued work before address check") << "queue"
                                                      << "ftp://x"
                                                      << "Pending work prevents changing server or account";
    QTest::newRow("public http refused") << ""
                                         << "http://example.org"
                                         << "Use HTTPS or the trusted private development server";
    QTest::newRow("signed in, other server") << "signedin"
                                             << "https://other.example.org"
                                             << "Sign out of this personal account before changing servers";
}

// A refused or postponed connect must leave the Controller as it was: the same server and the same
// request generation, with the reason as its message or no message at all.
void TestSyncEndToEnd::connectGuards()
{
    QFETCH(QString, setup);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    Controller controller;
    // Sets the address directly, so no request goes to the network and each guard is met in a
    // known state.
    ControllerProbe::setServer(controller, QStringLiteral("https://example.org"));
    if (setup == u"busy")
        ControllerProbe::setBusy(controller, true);
    if (setup == u"push")
        ControllerProbe::setPushInFlight(controller, true);
    if (setup == u"norvel")
        ControllerProbe::setNorvelPending(
            controller, QJsonObject { { QStringLiteral("request_id"), QStringLiteral("r") } });
    if (setup == u"queue")
        ControllerProbe::setQueue(
            controller, QJsonArray { QJsonObject { { QStringLiteral("status"), QStringLiteral("pending") } } });
    if (setup == u"signedin")
        ControllerProbe::setAuth(controller, QJsonObject { { QStringLiteral("token"), QString(40, u'a') } });
    // Read before the call: a connect that really began would be expected to start a new
    // generation, so an equal number afterwards shows that none did.
    const quint64 generation = ControllerProbe::requestGeneration(controller);
    controller.connectServer(url);
    QCOMPARE(controller.message(), expected);
    // The push row sets just the push flag, yet busy is true afterwards: the call was accepted and
    // waits for the push. In the busy row the flag is simply still set. The other rows must not be
    // left waiting.
    QCOMPARE(controller.busy(), setup == u"busy" || setup == u"push");
    QCOMPARE(ControllerProbe::requestGeneration(controller), generation);
    QCOMPARE(controller.server(), QStringLiteral("https://example.org"));
}

// Follows one change from the click to the server. The id made when the change is queued must be
// the id in the request body and also the idempotency key, because that is how the server
// recognises a repeated push.
void TestSyncEndToEnd::pushCarriesMutationIdAsKey()
{
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    QVERIFY(controller.secureStorage());
    // Connecting asks for /v1/me too, so the log is emptied to make the identity check below count
    // for the push alone.
    server->clearRequestLog();
    MessageLog messages(controller);
    controller.start(QStringLiteral("Writing"), QString(), true);
    // The change is in the queue as soon as start() returns, before the server has heard of it.
    QCOMPARE(controller.pending(), 1);
    // The change as it was queued, read before the event loop runs: its push and acknowledgement
    // may empty the queue at any moment after.
    const QString mutationId = ControllerProbe::queue(controller).first()["mutation"]["mutation_id"].toString();
    // QUuid::fromString gives a null id for text that is no UUID, so this also fails on an empty
    // mutation id.
    QVERIFY(!QUuid::fromString(mutationId).isNull());
    QVERIFY(messages.waitFor(QStringLiteral("Saved securely on this device")));
    QVERIFY(waitForSettled(controller));
    const QList<LoggedRequest> pushes = requests(*server, "POST", QStringLiteral("/v1/sync/push"));
    QCOMPARE(pushes.size(), 1);
    QCOMPARE(pushes.first().header("Idempotency-Key"), mutationId.toUtf8());
    const QJsonArray mutations = pushes.first().json()["mutations"].toArray();
    QCOMPARE(mutations.size(), 1);
    QCOMPARE(mutations.first()["mutation_id"].toString(), mutationId);
    // The identity is checked before every push.
    QVERIFY(!requests(*server, "GET", QStringLiteral("/v1/me")).isEmpty());
    // Both sides must agree: the server runs the timer and the Controller still shows it after the
    // queue has emptied.
    QVERIFY(server->runningTimer(server->developmentUserId())["description"] == QStringLiteral("Writing"));
    QCOMPARE(controller.timer()["description"].toString(), QStringLiteral("Writing"));
}

// The server carries out a change but answers 500, so the client can't know that it worked. A new
// Controller then finds the change in the stored queue and sends it again, and the server must not
// create a second timer.
void TestSyncEndToEnd::pushRetriedAfterRestartIsAppliedOnce()
{
    auto server = openServer();
    QVERIFY(server);
    QByteArray firstBody;
    QByteArray firstKey;
    {
        Controller controller;
        QVERIFY(connectAndWait(controller, *server));
        DevFault fault;
        fault.path = QStringLiteral("/v1/sync/push");
        fault.kind = DevFault::Kind::Respond;
        fault.status = 500;
        fault.apply = true; // the server applied it, but the answer is lost
        server->addFault(fault);
        controller.start(QStringLiteral("Once"), QString(), false);
        // The server logs the push before the client has handled its answer, so the wait also
        // needs the background work to be over.
        QVERIFY(waitUntil([&] {
            return !requests(*server, "POST", QStringLiteral("/v1/sync/push")).isEmpty()
                && !ControllerProbe::backgroundWork(controller);
        }));
        QCOMPARE(controller.message(),
            QStringLiteral("Server did not acknowledge this request; original encrypted queue retained"));
        QCOMPARE(controller.pending(), 1);
        const LoggedRequest first = requests(*server, "POST", QStringLiteral("/v1/sync/push")).first();
        // Copied out because both the Controller and the log entries are gone when the second half
        // compares them.
        firstBody = first.body;
        firstKey = first.header("Idempotency-Key");
    }
    // The first Controller ended with the block above, so the next one has to rebuild its queue
    // from the store alone.
    server->clearRequestLog();
    Controller restarted;
    QVERIFY(connectAndWait(restarted, *server));
    QVERIFY(waitForSettled(restarted));
    const QList<LoggedRequest> pushes = requests(*server, "POST", QStringLiteral("/v1/sync/push"));
    QCOMPARE(pushes.size(), 1);
    QCOMPARE(pushes.first().header("Idempotency-Key"), firstKey);
    // The body must match byte for byte as well as the key: a repeat is the same request, not a
    // newly built one.
    QCOMPARE(pushes.first().body, firstBody);
    // The first push took effect in spite of the 500, so a second application would give 2 here.
    int timers = 0;
    for (const QJsonValue &entry : server->entries(restarted.workspace()))
        timers += entry["description"].toString() == u"Once";
    QCOMPARE(timers, 1);
}

// Three changes are queued: two for entry E with a wrong version and one for F that is valid. The
// conflict of the first must hold back the other two. Discarding it removes both changes of E,
// keeps them in the journal and lets F go out.
void TestSyncEndToEnd::conflictStopsQueueAndDiscardKeepsJournal()
{
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    const QString user = server->developmentUserId();
    const QJsonObject entry = server->addEntry(closedEntry(controller.workspace(), user, QStringLiteral("E")));
    const QJsonObject other = server->addEntry(closedEntry(controller.workspace(), user, QStringLiteral("F")));
    const QString id = entry["id"].toString();
    const QString otherId = other["id"].toString();

    // Hold the pushes back until all three changes are queued.
    DevFault hold;
    // The identity check comes before a push, so delaying its answer by 300 ms delays the push
    // without touching the push itself.
    hold.path = QStringLiteral("/v1/me");
    hold.kind = DevFault::Kind::PassThrough;
    hold.delayMs = 300;
    server->addFault(hold);
    // Version 99 does not fit an entry just created, while version 1 does, as F's change shows
    // when it goes through later.
    QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.update"), id, 99,
        QJsonObject { { QStringLiteral("description"), QStringLiteral("stale") } }));
    QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.update"), id, 99,
        QJsonObject { { QStringLiteral("description"), QStringLiteral("later") } }));
    QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.update"), otherId, 1,
        QJsonObject { { QStringLiteral("description"), QStringLiteral("F2") } }));
    QVERIFY(waitUntil([&] {
        return ControllerProbe::queue(controller).first()["status"].toString() == u"conflict" && !controller.busy()
            && !ControllerProbe::backgroundWork(controller);
    }));
    // The change in conflict still counts as pending, together with the two waiting behind it.
    QCOMPARE(controller.pending(), 3);
    QVERIFY(controller.conflictDetails() != QStringLiteral("[\n]"));
    QCOMPARE(ControllerProbe::queue(controller).first()["result"]["status"].toString(), QStringLiteral("conflict"));
    QCOMPARE(server->entry(otherId)["description"].toString(), QStringLiteral("F")); // nothing pushed past the head
    // The entry is blocked as a whole, since a later change to it would rest on the one that was
    // refused.
    QVERIFY(ControllerProbe::entityBlocked(controller, id));

    // Read now, because the discard takes the head out of the queue and the journal entry has to
    // be matched to it.
    const QString headId = ControllerProbe::queue(controller).first()["mutation"]["mutation_id"].toString();
    server->clearRequestLog();
    // Created before the discard so that its message is recorded even if the sync that follows
    // soon replaces it.
    MessageLog said(controller);
    controller.discardBlocked();
    QVERIFY(controller.busy());
    QVERIFY(said.waitFor(
        QStringLiteral("Blocked change discarded on this device; originals kept in the recovery journal")));
    const QJsonArray journal = ControllerProbe::recoveryHistory(controller);
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first()["kind"].toString(), QStringLiteral("discard_blocked"));
    QCOMPARE(journal.first()["mutation_id"].toString(), headId);
    // Two of the three queued changes belong to E, "stale" and "later", so these are the originals
    // kept; F's change stays in the queue.
    QCOMPARE(journal.first()["originals"].toArray().size(), 2);
    QCOMPARE(journal.first()["originals"][0]["status"].toString(), QStringLiteral("conflict"));
    QVERIFY(waitForSettled(controller));
    QCOMPARE(server->entry(otherId)["description"].toString(), QStringLiteral("F2"));
    // Neither discarded change reached the server, so E has its first description.
    QCOMPARE(server->entry(id)["description"].toString(), QStringLiteral("E"));
    // The queue was not empty at the discard: no conflict acknowledgement.
    QVERIFY(requests(*server, "POST", QStringLiteral("/v1/sync/conflicts/")).isEmpty());
    QCOMPARE(controller.conflictDetails(), QStringLiteral("[\n]"));
}

// With a single change in the queue the discard empties it, and the client then tells the server
// that the conflict is closed. The preceding test covers the opposite case, where work remains and
// nothing is acknowledged.
void TestSyncEndToEnd::discardOfLastItemAcknowledgesConflict()
{
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    const QJsonObject entry
        = server->addEntry(closedEntry(controller.workspace(), server->developmentUserId(), QStringLiteral("E")));
    QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.update"), entry["id"].toString(), 5,
        QJsonObject { { QStringLiteral("description"), QStringLiteral("stale") } }));
    QVERIFY(waitUntil([&] {
        return ControllerProbe::queue(controller).first()["status"].toString() == u"conflict" && !controller.busy()
            && !ControllerProbe::backgroundWork(controller);
    }));
    // The acknowledgement's address contains this id, and after the discard the queue no longer
    // holds it.
    const QString headId = ControllerProbe::queue(controller).first()["mutation"]["mutation_id"].toString();
    // Created after the first connection, so the count starts at 0 and ready() here belongs to the
    // discard.
    QSignalSpy ready(&controller, &Controller::ready);
    controller.discardBlocked();
    QVERIFY(controller.busy());
    QVERIFY(waitUntil([&] { return ready.count() > 0; }));
    const QList<LoggedRequest> acks
        = requests(*server, "POST", QStringLiteral("/v1/sync/conflicts/") + headId + QStringLiteral("/acknowledge"));
    QCOMPARE(acks.size(), 1);
    // The server is told that nothing is left on the device, which is true only because the
    // discarded change was the last one.
    QCOMPARE(acks.first().json()["local_queue_empty"].toBool(), true);
    QCOMPARE(controller.pending(), 0);
}

void TestSyncEndToEnd::httpRefusalBecomesDiscardable()
{
    // A head the server refuses at the HTTP level (here 422) would otherwise stay pending for ever
    // and block every later change, sign-out and reconnection.
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    DevFault fault;
    // The refusal concerns the whole request, not one mutation within a successful reply as in the
    // conflict tests.
    fault.path = QStringLiteral("/v1/sync/push");
    fault.kind = DevFault::Kind::Respond;
    fault.status = 422;
    fault.content = R"({"error":{"code":"INVALID_PAYLOAD","message":"Bad change"}})";
    server->addFault(fault);
    controller.start(QStringLiteral("Refused"), QString(), false);
    QVERIFY(waitUntil([&] {
        // The state is "rejected" and not "conflict", but discardBlocked() accepts it in the same
        // way.
        return ControllerProbe::queue(controller).first()["status"].toString() == u"rejected" && !controller.busy()
            && !ControllerProbe::backgroundWork(controller);
    }));
    const QJsonObject result = ControllerProbe::queue(controller).first()["result"].toObject();
    // The server's error object is kept with the queued change, so the reason can still be read
    // after the request has ended.
    QCOMPARE(result["error"]["code"].toString(), QStringLiteral("INVALID_PAYLOAD"));
    controller.discardBlocked();
    QVERIFY(waitForSettled(controller));
    QCOMPARE(controller.pending(), 0);
}

// A server that answers 503 is asked again after each delay in the list. When the list is used up
// the client stops, says so and is free again.
void TestSyncEndToEnd::identityRetrySchedule()
{
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    // Five short delays replace the normal ones before connecting; their number sets how many
    // retries follow and their length keeps the test quick.
    ControllerProbe::setRetryDelays(controller, { 20, 20, 20, 20, 20 });
    DevFault fault;
    fault.path = QStringLiteral("/v1/me");
    fault.kind = DevFault::Kind::Respond;
    fault.status = 503;
    fault.times = 0; // every request
    server->addFault(fault);
    controller.connectServer(address(*server));
    const QString final
        = QStringLiteral("Server unreachable. Cached work retained; it will sync when the server responds.");
    QVERIFY(waitUntil([&] { return controller.message() == final; }));
    // No retry is armed and none is on its way: no more will come.
    QCOMPARE(ControllerProbe::identityRetryInterval(controller), -1);
    // Waiting for silence first means that a surplus request would still arrive and be counted.
    QVERIFY(waitForQuiet(controller));
    QCOMPARE(requests(*server, "GET", QStringLiteral("/v1/me")).size(), 6); // the first and five retries
    QCOMPARE(controller.busy(), false);
}

// Unlike 503, status 500 is not retried: the client settles at once for "not signed in" and makes
// a single request, although the same five delays are set.
void TestSyncEndToEnd::identityServerErrorIsNotRetried()
{
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    ControllerProbe::setRetryDelays(controller, { 20, 20, 20, 20, 20 });
    DevFault fault;
    fault.path = QStringLiteral("/v1/me");
    fault.kind = DevFault::Kind::Respond;
    fault.status = 500;
    fault.times = 0;
    server->addFault(fault);
    controller.connectServer(address(*server));
    QVERIFY(
        waitUntil([&] { return controller.message() == QStringLiteral("Not signed in. Sign in to sync your time."); }));
    QCOMPARE(ControllerProbe::identityRetryInterval(controller), -1);
    QVERIFY(waitForQuiet(controller));
    QCOMPARE(requests(*server, "GET", QStringLiteral("/v1/me")).size(), 1);
}

// Either flag alone must postpone the retry, so both single cases are listed beside the combined
// one.
void TestSyncEndToEnd::identityRetryWaitsForRunningRequests_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("pushing");
    QTest::newRow("push running") << false << true;
    QTest::newRow("request running") << true << false;
    QTest::newRow("both") << true << true;
}

// A retry that comes due while other requests run must step aside and try again later, not drop
// out and not send.
void TestSyncEndToEnd::identityRetryWaitsForRunningRequests()
{
    QFETCH(bool, busy);
    QFETCH(bool, pushing);
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    // Only the address is set. A real connect would send /v1/me itself and spoil the check that
    // nothing was sent.
    ControllerProbe::setServer(controller, address(*server));
    ControllerProbe::setBusy(controller, busy);
    ControllerProbe::setPushInFlight(controller, pushing);
    ControllerProbe::fireIdentityRetry(controller);
    QCOMPARE(ControllerProbe::identityRetryInterval(controller), 1000); // re-armed, count not raised
    QVERIFY(waitForQuiet(controller));
    QVERIFY(requests(*server, "GET", QStringLiteral("/v1/me")).isEmpty());
    // With both flags cleared the same trigger must now reach the server, which shows that the
    // earlier one was postponed and not lost.
    ControllerProbe::setBusy(controller, false);
    ControllerProbe::setPushInFlight(controller, false);
    ControllerProbe::fireIdentityRetry(controller);
    QVERIFY(waitUntil([&] { return !requests(*server, "GET", QStringLiteral("/v1/me")).isEmpty(); }));
}

// A load whose snapshot fails must stop there: no ready(), no request for the timer and nothing
// written to the store.
void TestSyncEndToEnd::failedSnapshotEmitsNothingAndSavesNothing()
{
    auto server = openServer();
    QVERIFY(server);
    DevFault fault;
    fault.path = QStringLiteral("/v1/sync/snapshot");
    fault.kind = DevFault::Kind::Respond;
    fault.status = 500;
    server->addFault(fault);
    Controller controller;
    // The spy exists before connecting, so a ready() from any step of this first load would be
    // counted.
    QSignalSpy ready(&controller, &Controller::ready);
    controller.connectServer(address(*server));
    QVERIFY(waitUntil([&] {
        return !requests(*server, "GET", QStringLiteral("/v1/sync/snapshot")).isEmpty() && !controller.busy();
    }));
    QVERIFY(waitForQuiet(controller));
    QCOMPARE(ready.count(), 0);
    // The timer is fetched after the snapshot in a load, so a request here would mean that the
    // load went on after the failure.
    QVERIFY(requests(*server, "GET", QStringLiteral("/v1/me/timer")).isEmpty());
    QCOMPARE(controller.message(), QStringLiteral("Server unavailable. Encrypted cached data retained."));
    // The store holds only the empty state it was made with: nothing of this load was saved.
    QCOMPARE(vaultRows(controller.server()), 1);
    // Starts as false so that the later check proves loadState set it. An empty object alone could
    // also come from a store that failed to load.
    bool trusted = false;
    QCOMPARE(VaultTesting::loadState(*controller.vault(), &trusted), QJsonObject());
    QVERIFY(trusted);
}

// The reply is valid JSON with status 200, but its one item has no id to select. The load can't go
// on, so it must end with a message and clear busy instead of waiting.
void TestSyncEndToEnd::workspaceListWithoutIdsEndsTheWait()
{
    auto server = openServer();
    QVERIFY(server);
    DevFault fault;
    fault.path = QStringLiteral("/v1/workspaces");
    fault.kind = DevFault::Kind::Respond;
    fault.status = 200;
    fault.content = R"({"items":[{"name":"No id"}]})";
    server->addFault(fault);
    Controller controller;
    controller.connectServer(address(*server));
    QVERIFY(waitUntil(
        [&] { return !requests(*server, "GET", QStringLiteral("/v1/workspaces")).isEmpty() && !controller.busy(); }));
    QCOMPARE(controller.message(), QStringLiteral("Unable to list workspaces for this account"));
    // Without a workspace id there is nothing to ask a snapshot for.
    QVERIFY(requests(*server, "GET", QStringLiteral("/v1/sync/snapshot")).isEmpty());
}

// The snapshot is required for a load but the timer is not: with 503 for the timer the load still
// completes, and the message is the normal one.
void TestSyncEndToEnd::failedTimerStillEmitsReady()
{
    auto server = openServer();
    QVERIFY(server);
    DevFault fault;
    fault.path = QStringLiteral("/v1/me/timer");
    fault.kind = DevFault::Kind::Respond;
    fault.status = 503;
    server->addFault(fault);
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    QCOMPARE(controller.message(), QStringLiteral("Connected to PostgreSQL"));
    QCOMPARE(vaultRows(controller.server()), 1);
}

// Two servers give different password minimums, 30 and 20, so the value shown tells whose answer
// was used. The first answers after the client has moved on and must not overwrite the second's.
void TestSyncEndToEnd::staleReplyAfterReconnectIsDropped()
{
    auto first = openServer();
    auto second = openServer();
    QVERIFY(first && second);
    AuthSettings slow = first->authSettings();
    slow.passwordMinimum = 30;
    first->setAuthSettings(slow);
    AuthSettings fast = second->authSettings();
    fast.passwordMinimum = 20;
    second->setAuthSettings(fast);
    DevFault late;
    late.path = QStringLiteral("/v1/auth/info");
    late.kind = DevFault::Kind::PassThrough;
    // The delay keeps the first server's answer under way while the client connects to the second.
    late.delayMs = 1500;
    first->addFault(late);

    Controller controller;
    QVERIFY(connectAndWait(controller, *first));
    // Connecting does not wait for the sign-in settings, so the first request is certain to be
    // open when the server changes.
    QCOMPARE(controller.authInfoState(), QStringLiteral("loading"));
    QVERIFY(connectAndWait(controller, *second));
    QVERIFY(waitUntil([&] { return controller.authInfoState() == u"loaded"; }));
    QCOMPARE(controller.passwordMinimum(), 20);
    QVERIFY(waitForQuiet(controller)); // the first server's answer arrives meanwhile and must be dropped
    QCOMPARE(controller.passwordMinimum(), 20);
    QCOMPARE(controller.server(), address(*second));
}

void TestSyncEndToEnd::signedOutReuseOnlyForSameServer()
{
    // After a sign-out the store stays unlocked. Connecting to another server must open that
    // server's own store, never write into the previous one.
    auto first = openServer();
    auto second = openServer();
    QVERIFY(first && second);
    Controller controller;
    QVERIFY(connectAndWait(controller, *first));
    ControllerProbe::setSignedOut(controller, true);
    // Saving succeeds, which shows that the first server's store is still open and could be
    // written to by mistake during the next connect.
    QVERIFY(VaultTesting::saveState(*controller.vault(), ControllerProbe::durableState(controller)));
    QVERIFY(connectAndWait(controller, *second));
    // The address the open store belongs to must have moved along with the connection.
    QCOMPARE(controller.vault()->serverAddress(), address(*second));
    QCOMPARE(ControllerProbe::me(controller)["id"].toString(), second->developmentUserId());
    // Each server has its own file with one row, so the second state was not added to the first
    // store.
    QCOMPARE(vaultRows(address(*second)), 1);
    QVERIFY(vaultRows(address(*first)) == 1);
}

void TestSyncEndToEnd::overtakenWorkspaceLoadIsDropped()
{
    // busy is one flag for every request the user waits for, so another reply can clear it while a
    // load is still out and let the user switch workspace. The older load's late answers must not
    // become the newly chosen workspace's snapshot.
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    const QString user = server->developmentUserId();
    const QString first = controller.workspace();
    const QString second = server->createWorkspace(QStringLiteral("Second"), user);
    QVERIFY(!second.isEmpty());
    server->addEntry(closedEntry(first, user, QStringLiteral("in first")));
    server->addEntry(closedEntry(second, user, QStringLiteral("in second")));
    DevFault slow;
    // The query string limits the delay to the first workspace's snapshot; the second one's is
    // answered at once and overtakes it.
    slow.path = QStringLiteral("/v1/sync/snapshot?workspace_id=") + first;
    slow.kind = DevFault::Kind::PassThrough;
    slow.delayMs = 800;
    server->addFault(slow);

    server->clearRequestLog();
    ControllerProbe::loadWorkspace(controller);
    QVERIFY(controller.busy());
    ControllerProbe::setBusy(controller, false); // another request's reply cleared the flag
    // Created after the first connection and the overtaken load's start, so exactly one ready() is
    // expected, from the second workspace.
    QSignalSpy ready(&controller, &Controller::ready);
    controller.selectWorkspace(second);
    QVERIFY(waitUntil([&] { return ready.count() == 1; }));
    QVERIFY(waitForQuiet(controller)); // the first workspace's late answer arrives meanwhile
    QCOMPARE(ready.count(), 1);
    // A load asks for the timer after its snapshot. One request means that the overtaken load
    // ended at its late snapshot and did not go on.
    QCOMPARE(requests(*server, "GET", QStringLiteral("/v1/me/timer")).size(), 1);
    QCOMPARE(controller.workspace(), second);
    QCOMPARE(controller.busy(), false);
    bool trusted = false;
    const QJsonObject stored = VaultTesting::loadState(*controller.vault(), &trusted);
    QVERIFY(trusted);
    // Checks the copy in memory and the one in the store, because a late answer might have been
    // kept out of one and still written to the other.
    for (const QJsonObject &snapshot : { ControllerProbe::snapshot(controller), stored["snapshot"].toObject() }) {
        const QJsonArray entries = snapshot["time_entries"].toArray();
        // With no entries the loop below would pass without comparing anything.
        QVERIFY(!entries.isEmpty());
        for (const QJsonValue &entry : entries)
            QCOMPARE(entry["workspace_id"].toString(), second);
    }
    QCOMPARE(controller.entries().size(), 1);
}

void TestSyncEndToEnd::acknowledgedDiscardWithoutWorkspaceEndsWait()
{
    // A discard that empties the queue waits for the server's conflict acknowledgement. When no
    // workspace is selected (the account's list came back empty meanwhile) nothing is reloaded
    // afterwards, and the window must still be told that it may act again.
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    const QJsonObject entry
        = server->addEntry(closedEntry(controller.workspace(), server->developmentUserId(), QStringLiteral("E")));
    QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.update"), entry["id"].toString(), 5,
        QJsonObject { { QStringLiteral("description"), QStringLiteral("stale") } }));
    QVERIFY(waitUntil([&] {
        return ControllerProbe::queue(controller).first()["status"].toString() == u"conflict" && !controller.busy()
            && !ControllerProbe::backgroundWork(controller);
    }));
    // Cleared after the conflict has arrived, since reaching it needed a workspace to load and
    // push from.
    ControllerProbe::setWorkspace(controller, QString());
    QList<bool> busyAtChange;
    // A window learns of the state through changed(), so it is not enough that busy() returns
    // false: the signal has to be sent after it was cleared.
    connect(&controller, &Controller::changed, &controller, [&] { busyAtChange.append(controller.busy()); });
    server->clearRequestLog();
    controller.discardBlocked();
    QVERIFY(controller.busy());
    QVERIFY(waitUntil([&] { return !controller.busy(); }));
    QVERIFY(waitForQuiet(controller));
    // The acknowledgement is addressed by the discarded change and so goes out without a
    // workspace.
    QCOMPARE(requests(*server, "POST", QStringLiteral("/v1/sync/conflicts/")).size(), 1);
    QVERIFY(!busyAtChange.isEmpty());
    QCOMPARE(busyAtChange.last(), false);
}

void TestSyncEndToEnd::syncResendsAFailedConflictAcknowledgement()
{
    // The message after a refused conflict acknowledgement tells the user to press Sync: Sync must
    // then send it again, for the same discarded change, until the server closes the review.
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    const QJsonObject entry
        = server->addEntry(closedEntry(controller.workspace(), server->developmentUserId(), QStringLiteral("E")));
    QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.update"), entry["id"].toString(), 5,
        QJsonObject { { QStringLiteral("description"), QStringLiteral("stale") } }));
    QVERIFY(waitUntil([&] {
        return ControllerProbe::queue(controller).first()["status"].toString() == u"conflict" && !controller.busy()
            && !ControllerProbe::backgroundWork(controller);
    }));
    const QString headId = ControllerProbe::queue(controller).first()["mutation"]["mutation_id"].toString();
    // Built from the discarded change's id, so the later counts prove that each retry concerns
    // this same change.
    const QString ackPath = QStringLiteral("/v1/sync/conflicts/") + headId + QStringLiteral("/acknowledge");
    const QString retryText = QStringLiteral("Blocked change discarded on this device. The server could not close its "
                                             "conflict review yet; press Sync to retry, or close it on the Web "
                                             "timesheet page.");

    DevFault refused;
    refused.path = ackPath;
    refused.kind = DevFault::Kind::Respond;
    refused.status = 503;
    // Two refusals cover the discard's own attempt and the first Sync; the third attempt gets the
    // server's real answer. The counts below follow this as 1, 2 and 3.
    refused.times = 2;
    server->addFault(refused);
    server->clearRequestLog();
    controller.discardBlocked();
    QVERIFY(waitUntil([&] { return !controller.busy(); }));
    QCOMPARE(controller.message(), retryText);
    // The discard stands on the device even though the server has not closed the review.
    QCOMPARE(controller.pending(), 0);
    QCOMPARE(requests(*server, "POST", ackPath).size(), 1);

    // Refused again: the same text, and the next Sync tries once more.
    controller.synchronize();
    QVERIFY(controller.busy());
    QVERIFY(waitUntil([&] { return !controller.busy(); }));
    QCOMPARE(requests(*server, "POST", ackPath).size(), 2);
    QCOMPARE(controller.message(), retryText);

    // The user presses Sync, which also ends the hold of the discard's result.
    QSignalSpy ready(&controller, &Controller::ready);
    QMouseEvent press(
        QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent runs the application's event filters whatever the receiver is, so a plain object
    // is enough to make the press seen; no window is needed.
    QObject pressed;
    QCoreApplication::sendEvent(&pressed, &press);
    controller.synchronize();
    // ready() shows that the accepted acknowledgement was followed by a reload, which neither
    // refused attempt is waited on for.
    QVERIFY(waitUntil([&] { return ready.count() == 1 && !controller.busy(); }));
    const QList<LoggedRequest> acks = requests(*server, "POST", ackPath);
    QCOMPARE(acks.size(), 3);
    QCOMPARE(acks.last().json()["local_queue_empty"].toBool(), true);
    QCOMPARE(controller.message(), QStringLiteral("Connected to PostgreSQL"));

    // Closed now: a later Sync only reloads.
    controller.synchronize();
    // The same spy goes on counting, so 2 stands for this reload after the one before it.
    QVERIFY(waitUntil([&] { return ready.count() == 2 && !controller.busy(); }));
    QCOMPARE(requests(*server, "POST", QStringLiteral("/v1/sync/conflicts/")).size(), 3);
}

void TestSyncEndToEnd::identityCheckedBeforeEveryPush()
{
    // The device holds work of another user than the one the server answers for now (the account
    // behind the server changed). The push must not go out under the server's user: the change
    // stays pending and the user is told.
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    const QString user = server->developmentUserId();
    const QJsonObject entry = server->addEntry(closedEntry(controller.workspace(), user, QStringLiteral("E")));
    // Changes the id alone and keeps the rest of the account, so the user id is the one thing that
    // differs from the server's answer.
    QJsonObject stored = ControllerProbe::me(controller);
    stored.insert(QStringLiteral("id"), QStringLiteral("3f0c1f4e-7d41-4d55-9b7a-0c4e9a51d2b7"));
    ControllerProbe::setMe(controller, stored);

    server->clearRequestLog();
    // Version 1 fits the entry, so the push would be accepted if it were sent; nothing but the
    // identity check holds it back.
    QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.update"), entry["id"].toString(), 1,
        QJsonObject { { QStringLiteral("description"), QStringLiteral("mine") } }));
    QVERIFY(waitUntil([&] { return !ControllerProbe::backgroundWork(controller) && !controller.busy(); }));
    QCOMPARE(controller.message(), QStringLiteral("Account changed; queued work was NOT reassigned."));
    // Asking the log for "/v1/me" also returns longer addresses such as /v1/me/timer, so the exact
    // target is compared to count identity checks alone.
    const auto identityChecks = [&server] {
        int count = 0;
        for (const LoggedRequest &request : requests(*server, "GET", QStringLiteral("/v1/me")))
            count += request.target == u"/v1/me" ? 1 : 0;
        return count;
    };
    QCOMPARE(identityChecks(), 1);
    QVERIFY(requests(*server, "POST", QStringLiteral("/v1/sync/push")).isEmpty());
    QCOMPARE(controller.pending(), 1);
    // The change is neither rejected nor in conflict. It stays as it was and can go out once the
    // right account answers.
    QCOMPARE(ControllerProbe::queue(controller).first()["status"].toString(), QStringLiteral("pending"));
    QCOMPARE(server->entry(entry["id"].toString())["description"].toString(), QStringLiteral("E"));

    // Every later trigger checks again and still sends nothing.
    controller.synchronize();
    QVERIFY(waitUntil([&] { return !ControllerProbe::backgroundWork(controller) && !controller.busy(); }));
    // One check per trigger: the first result is not remembered, so a server that has changed back
    // would be noticed.
    QCOMPARE(identityChecks(), 2);
    QVERIFY(requests(*server, "POST", QStringLiteral("/v1/sync/push")).isEmpty());
    QCOMPARE(ControllerProbe::queue(controller).first()["status"].toString(), QStringLiteral("pending"));
}

// Fills the Controller with the first server's data, then connects to a server whose store can't
// be opened. The old workspace, account, entries and timer must all disappear, as they would
// otherwise appear under the new address.
void TestSyncEndToEnd::serverWhoseStoreCannotOpenShowsNothingOfThePrevious()
{
    auto first = openServer();
    auto second = openServer();
    QVERIFY(first && second);
    Controller controller;
    QVERIFY(connectAndWait(controller, *first));
    QVERIFY(!controller.workspace().isEmpty());
    first->addEntry(closedEntry(controller.workspace(), first->developmentUserId(), QStringLiteral("on first")));
    QVERIFY(waitForSettled(controller));
    controller.refresh();
    // Makes sure that there is an entry to lose; otherwise the empty list checked later would say
    // nothing.
    QVERIFY(waitUntil([&] { return !controller.busy() && controller.entries().size() == 1; }));

    // A folder where the second server's store file belongs: that store cannot be opened.
    QVERIFY(QDir().mkpath(Vault::databasePath(address(*second))));
    controller.connectServer(address(*second));
    QVERIFY(waitUntil([&] { return !controller.busy(); }));
    QCOMPARE(controller.message(), QStringLiteral("Local encrypted database unavailable"));
    // Storage must be reported as unavailable and not carry over the first server's open store.
    QVERIFY(!controller.secureStorage());
    QCOMPARE(controller.workspace(), QString());
    QVERIFY(controller.workspaces().isEmpty());
    QCOMPARE(controller.actorId(), QString());
    QCOMPARE(controller.accountName(), QString());
    QVERIFY(controller.entries().isEmpty());
    QVERIFY(controller.timer().isEmpty());

    // Sync asks the second server for nothing of the first one's.
    second->clearRequestLog();
    // Sync has no store and no workspace to work with, so it must end without becoming busy and
    // leave the reason on display.
    controller.synchronize();
    QVERIFY(waitForQuiet(controller));
    QVERIFY(!controller.busy());
    QVERIFY(requests(*second, "GET", QStringLiteral("/v1/sync/snapshot")).isEmpty());
    QCOMPARE(controller.message(), QStringLiteral("Local encrypted database unavailable"));
    // rmdir removes empty folders only, so besides tidying up this shows that nothing was written
    // inside.
    QVERIFY(QDir().rmdir(Vault::databasePath(address(*second))));
}

void TestSyncEndToEnd::drippingRepliesAreGivenUp()
{
    // A server that answers one byte every few hundred milliseconds never lets the transfer
    // time-out fire. Each request is given up once it moves less than the minimum within the window:
    // the snapshot and the push free the client, and the next periodic sync asks again by itself.
    auto server = openServer();
    QVERIFY(server);
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    constexpr int window = 1500;
    constexpr int period = 2000;
    // A request must move 64 bytes within 1500 ms. At one byte per 300 ms about five arrive in
    // that time, far below the minimum, so the drip is certain to be given up.
    ControllerProbe::setStallRule(controller, { 64, window });
    // The timer is stopped so that an automatic sync can't add a request to the counts while the
    // first one drips.
    ControllerProbe::stopSyncTimer(controller);
    const QString snapshotPath = QStringLiteral("/v1/sync/snapshot?workspace_id=") + controller.workspace();

    DevFault drip;
    drip.path = snapshotPath;
    drip.kind = DevFault::Kind::Drip;
    drip.intervalMs = 300;
    server->addFault(drip);
    server->clearRequestLog();
    QSignalSpy ready(&controller, &Controller::ready);
    QElapsedTimer clock;
    clock.start();
    controller.synchronize();
    QVERIFY(controller.busy());
    QVERIFY(waitUntil([&] { return !controller.busy(); }, 20000));
    // The lower limit shows that the request got its full window; the upper one, 1500 + 8000 =
    // 9500 ms, that it was the stall rule which ended it and not the 20-second limit of the wait.
    QVERIFY(clock.elapsed() >= window);
    QVERIFY2(clock.elapsed() < window + 8000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(ready.count(), 0);
    QCOMPARE(controller.message(), QStringLiteral("Server unavailable. Encrypted cached data retained."));

    // Nobody presses anything: the periodic sync asks for the snapshot again and gets it.
    ControllerProbe::setSyncInterval(controller, period);
    // The limit adds up the next sync's 2000 ms, a possible stall window of 1500 ms and 8000 ms to
    // spare, 11500 ms in total.
    QVERIFY(waitUntil([&] { return ready.count() == 1 && !controller.busy(); }, window + period + 8000));
    // The first request is the one that dripped and the second is the timer's, answered in full.
    QCOMPARE(requests(*server, "GET", snapshotPath).size(), 2);
    QCOMPARE(controller.message(), QStringLiteral("Connected to PostgreSQL"));
    ControllerProbe::stopSyncTimer(controller);

    // The push: its reply drips, so the change stays pending until it is given up, and the next sync
    // sends it again under the same key (the server replays what it stored).
    const QJsonObject entry
        = server->addEntry(closedEntry(controller.workspace(), server->developmentUserId(), QStringLiteral("E")));
    // The same fault is used again for another address and keeps its 300 ms interval.
    drip.path = QStringLiteral("/v1/sync/push");
    server->addFault(drip);
    server->clearRequestLog();
    clock.restart();
    QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.update"), entry["id"].toString(), 1,
        QJsonObject { { QStringLiteral("description"), QStringLiteral("E2") } }));
    QVERIFY(waitUntil([&] { return requests(*server, "POST", QStringLiteral("/v1/sync/push")).size() == 1; }));
    // While the reply drips the push counts as background work, so the wait after this can tell
    // when it was given up.
    QVERIFY(ControllerProbe::backgroundWork(controller));
    QVERIFY(waitUntil([&] { return !ControllerProbe::backgroundWork(controller); }, 20000));
    QVERIFY2(clock.elapsed() < window + 8000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(controller.message(),
        QStringLiteral("Server did not acknowledge this request; original encrypted queue retained"));
    // Giving up says nothing about whether the server applied the change, so it has to stay queued
    // for another attempt.
    QCOMPARE(controller.pending(), 1);

    controller.synchronize();
    QVERIFY(waitForSettled(controller));
    QCOMPARE(controller.pending(), 0);
    const QList<LoggedRequest> pushes = requests(*server, "POST", QStringLiteral("/v1/sync/push"));
    QCOMPARE(pushes.size(), 2);
    // With equal keys the server can treat the second request as a repeat, even though it had
    // already dealt with the first.
    QCOMPARE(pushes.at(0).header("Idempotency-Key"), pushes.at(1).header("Idempotency-Key"));
    QCOMPARE(server->entry(entry["id"].toString())["description"].toString(), QStringLiteral("E2"));
}

// This needs more than the core application the rule tests use: mouse events belong to the GUI
// module, and the replies and timers need a running event loop.
QTEST_MAIN(TestSyncEndToEnd)
#include "tst_sync_e2e.moc"
