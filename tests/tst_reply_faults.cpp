// Replies that arrive but cannot be used (the wrong shape, not JSON, too many values for the
// client), a retry's complaint that outlives it, the store's main file after a save, and saves
// skipped because nothing changed: each against the stand-in server on loopback, the real Vault
// and its real files.
#include "controllerprobe.h"
#include "devserver.h"
#include "e2e.h"
#include "network/replyshape.h"
#include "store.h"
#include "vaulttesting.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace E2E;

namespace {

const QString unreadableText = QStringLiteral("The server's answer could not be read. Encrypted cached data retained.");
const QString unreadableRetryingText
    = QStringLiteral("The server's answer could not be read. Cached work retained; retrying automatically.");
const QString unreachableRetryingText
    = QStringLiteral("Server unreachable. Cached work retained; retrying automatically.");
const QString tooLargeText = QStringLiteral("Workspace too large for this client. Encrypted cached data retained.");

DevFault answer(const QString &path, int status, DevFault::Body body, const QByteArray &content)
{
    DevFault fault;
    fault.path = path;
    fault.method = "GET";
    fault.kind = DevFault::Kind::Respond;
    fault.status = status;
    fault.body = body;
    fault.content = content;
    fault.times = 0;
    return fault;
}

bool holdsEntry(const Controller &controller, const QString &id)
{
    return !ControllerProbe::entryById(controller, id).isEmpty();
}

// The time entries of the state stored in the Vault now.
qsizetype storedEntries(Controller &controller)
{
    bool trusted = false;
    const QJsonObject state = VaultTesting::loadState(*controller.vault(), &trusted);
    return trusted
        ? state.value(QStringLiteral("snapshot")).toObject().value(QStringLiteral("time_entries")).toArray().size()
        : -1;
}

// The payload column as SQLite reads it from the database file at `path` on a connection of its own.
QByteArray storedPayload(const QString &path, const QString &connection)
{
    QByteArray payload;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT payload FROM vault WHERE id=1")) && query.next())
                payload = query.value(0).toByteArray();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return payload;
}

} // namespace

class TestReplyFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jsonLimits_data();
    void jsonLimits();
    void wrongShapeKeepsTheCache_data();
    void wrongShapeKeepsTheCache();
    void wrongTimerShapeKeepsTheTimer_data();
    void wrongTimerShapeKeepsTheTimer();
    void wrongIdentityIsRetriedNotAccepted_data();
    void wrongIdentityIsRetriedNotAccepted();
    void retryComplaintEndsWithTheAnswer();
    void tooManyValuesAreRefusedCheaply();
    void oversizedSnapshotSaysSo_data();
    void oversizedSnapshotSaysSo();
    void unchangedSyncWritesNothing();
    void skippedSaveNeverSkipsANeededOne();
    void restartRecognisesAnUnchangedWorkspace_data();
    void restartRecognisesAnUnchangedWorkspace();
    void databaseFileAloneHoldsTheLastSave();
};

void TestReplyFaults::jsonLimits_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("within");
    QTest::newRow("ordinary object") << QByteArray(R"({"a":[1,2,{"b":"c"}],"d":null})") << true;
    QTest::newRow("brackets inside strings do not count")
        << (QByteArray(R"({"a":")") + QByteArray(2 * ReplyShape::maximumContainers, '[') + R"("})") << true;
    QTest::newRow("escaped quote keeps the string open")
        << (QByteArray(R"({"a":"\")") + QByteArray(2 * ReplyShape::maximumContainers, '{') + R"("})") << true;
    QTest::newRow("escaped backslash before the quote closes the string")
        << (QByteArray(R"({"a":"\\","b":)") + QByteArray(2 * ReplyShape::maximumContainers, '[')) << false;
    QTest::newRow("odd run of backslashes keeps the string open")
        << (QByteArray(R"({"a":"\\\\\")") + QByteArray(2 * ReplyShape::maximumContainers, '[') + R"("})") << true;
    QTest::newRow("unterminated string ends the count")
        << (QByteArray(R"({"a":"\\\")") + QByteArray(2 * ReplyShape::maximumContainers, '[')) << true;
    QByteArray containers = "[";
    for (qsizetype i = 0; i < ReplyShape::maximumContainers; ++i)
        containers += "[],";
    containers += "[]]";
    QTest::newRow("one container too many") << containers << false;
    QByteArray values = "[";
    for (qsizetype i = 0; i < ReplyShape::maximumValues; ++i)
        values += "0,";
    values += "0]";
    QTest::newRow("one value too many") << values << false;
}

void TestReplyFaults::jsonLimits()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, within);
    QCOMPARE(ReplyShape::withinLimits(json), within);
}

void TestReplyFaults::wrongShapeKeepsTheCache_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("bodyKind");
    QTest::addColumn<QByteArray>("body");
    const int json = int(DevFault::Body::Json);
    const int html = int(DevFault::Body::Html);
    const QString snapshot = QStringLiteral("/v1/sync/snapshot");
    QTest::newRow("snapshot: an array") << snapshot << json << QByteArray("[]");
    QTest::newRow("snapshot: no entry list") << snapshot << json << QByteArray(R"({"catalog":{}})");
    QTest::newRow("snapshot: entries not a list") << snapshot << json << QByteArray(R"({"time_entries":{}})");
    QTest::newRow("snapshot: an entry not an object") << snapshot << json << QByteArray(R"({"time_entries":[1]})");
    QTest::newRow("snapshot: periods not a list")
        << snapshot << json << QByteArray(R"({"time_entries":[],"timesheet_periods":"none"})");
    QTest::newRow("snapshot: projects not a list")
        << snapshot << json << QByteArray(R"({"time_entries":[],"catalog":{"projects":{}}})");
    QTest::newRow("snapshot: catalog a list") << snapshot << json << QByteArray(R"({"time_entries":[],"catalog":[]})");
    QTest::newRow("snapshot: clients not a list")
        << snapshot << json << QByteArray(R"({"time_entries":[],"catalog":{"clients":"none"}})");
    QTest::newRow("snapshot: a client not an object")
        << snapshot << json << QByteArray(R"({"time_entries":[],"catalog":{"clients":[7]}})");
    QTest::newRow("snapshot: tags not a list")
        << snapshot << json << QByteArray(R"({"time_entries":[],"catalog":{"tags":{}}})");
    QTest::newRow("snapshot: a tag not an object")
        << snapshot << json << QByteArray(R"({"time_entries":[],"catalog":{"tags":["x"]}})");
    QTest::newRow("snapshot: permissions not an object")
        << snapshot << json << QByteArray(R"({"time_entries":[],"permissions":[]})");
    QTest::newRow("snapshot: not JSON") << snapshot << html << QByteArray("<html>maintenance</html>");
    QTest::newRow("workspaces: an array") << QStringLiteral("/v1/workspaces") << json << QByteArray("[]");
    QTest::newRow("workspaces: items not a list")
        << QStringLiteral("/v1/workspaces") << json << QByteArray(R"({"items":{"id":"x"}})");
    QTest::newRow("workspaces: an item not an object")
        << QStringLiteral("/v1/workspaces") << json << QByteArray(R"({"items":["x"]})");
}

// A connected client's cached workspace survives a reload whose answer has the wrong shape, in
// memory and in the store, and the status line says the answer could not be read.
void TestReplyFaults::wrongShapeKeepsTheCache()
{
    QFETCH(QString, path);
    QFETCH(int, bodyKind);
    QFETCH(QByteArray, body);
    auto server = openServer();
    QVERIFY(server);
    const QString id = addOwnEntry(*server, QStringLiteral("Cached work"));
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    QVERIFY(holdsEntry(controller, id));
    const qsizetype stored = storedEntries(controller);
    QCOMPARE(stored, qsizetype(1));

    server->addFault(answer(path, 200, DevFault::Body(bodyKind), body));
    QSignalSpy ready(&controller, &Controller::ready);
    // A reload through the identity, as the periodic sync after a restart makes it.
    ControllerProbe::fetchIdentity(controller);
    QVERIFY(waitUntil([&] { return !controller.busy(); }));
    QCOMPARE(controller.message(), unreadableText);
    QCOMPARE(ready.size(), 0);
    QVERIFY(holdsEntry(controller, id));
    QCOMPARE(storedEntries(controller), stored);
    QCOMPARE(controller.workspace(),
        server->store().workspacesOf(server->developmentUserId()).first().toObject()["id"].toString());
}

void TestReplyFaults::wrongTimerShapeKeepsTheTimer_data()
{
    QTest::addColumn<int>("bodyKind");
    QTest::addColumn<QByteArray>("body");
    const int json = int(DevFault::Body::Json);
    QTest::newRow("an array") << json << QByteArray("[]");
    QTest::newRow("no timer member") << json << QByteArray("{}");
    QTest::newRow("the timer a text") << json << QByteArray(R"({"timer":"running"})");
    QTest::newRow("the timer a list") << json << QByteArray(R"({"timer":[]})");
    QTest::newRow("not JSON") << int(DevFault::Body::Html) << QByteArray("<html>proxy</html>");
}

// A running timer the client knows survives a reload whose timer answer cannot be read: it is
// neither dropped nor replaced, and the status line says the answer could not be read.
void TestReplyFaults::wrongTimerShapeKeepsTheTimer()
{
    QFETCH(int, bodyKind);
    QFETCH(QByteArray, body);
    auto server = openServer();
    QVERIFY(server);
    const QString id = addOwnEntry(*server, QStringLiteral("Running work"), QJsonValue::Null);
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    const QJsonObject known = ControllerProbe::serverTimer(controller);
    QCOMPARE(known.value(QStringLiteral("id")).toString(), id);
    QCOMPARE(controller.timer().value(QStringLiteral("id")).toString(), id);

    server->addFault(answer(QStringLiteral("/v1/me/timer"), 200, DevFault::Body(bodyKind), body));
    QSignalSpy ready(&controller, &Controller::ready);
    ControllerProbe::fetchIdentity(controller);
    QVERIFY(waitUntil([&] { return ready.size() == 1 && !controller.busy(); }));
    QCOMPARE(controller.message(), unreadableText);
    QCOMPARE(ControllerProbe::serverTimer(controller), known);
    QCOMPARE(controller.timer().value(QStringLiteral("id")).toString(), id);
    QVERIFY(holdsEntry(controller, id));

    // The next readable answer is taken as usual.
    server->clearFaults();
    ControllerProbe::fetchIdentity(controller);
    QVERIFY(waitUntil([&] { return ready.size() == 2 && !controller.busy(); }));
    QCOMPARE(controller.message(), QStringLiteral("Connected to PostgreSQL"));
    QCOMPARE(ControllerProbe::serverTimer(controller).value(QStringLiteral("id")).toString(), id);
}

void TestReplyFaults::wrongIdentityIsRetriedNotAccepted_data()
{
    QTest::addColumn<int>("bodyKind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("readOnly");
    const int json = int(DevFault::Body::Json);
    QTest::newRow("an array") << json << QByteArray("[]") << false;
    QTest::newRow("a number for the id") << json << QByteArray(R"({"id":12345})") << false;
    QTest::newRow("an empty id") << json << QByteArray(R"({"id":""})") << false;
    QTest::newRow("not JSON") << int(DevFault::Body::Html) << QByteArray("<html>proxy</html>") << false;
    QTest::newRow("read-only probe: an array") << json << QByteArray("[]") << true;
}

// An identity that cannot be used is never taken: nothing is replaced, no workspace is loaded,
// no ready() (so the read-only probe does not report success), and the request is retried as
// after no answer, with a message that says what happened.
void TestReplyFaults::wrongIdentityIsRetriedNotAccepted()
{
    QFETCH(int, bodyKind);
    QFETCH(QByteArray, body);
    QFETCH(bool, readOnly);
    auto server = openServer();
    QVERIFY(server);
    server->addFault(answer(QStringLiteral("/v1/me"), 200, DevFault::Body(bodyKind), body));
    Controller controller;
    controller.setReadOnly(readOnly);
    ControllerProbe::setRetryDelays(controller, { 60000 });
    QSignalSpy ready(&controller, &Controller::ready);
    controller.connectServer(address(*server));
    QVERIFY(waitUntil([&] { return controller.message() == unreadableRetryingText; }));
    QCOMPARE(ControllerProbe::identityRetryInterval(controller), 60000);
    QVERIFY(waitForQuiet(controller));
    QCOMPARE(ready.size(), 0);
    QVERIFY(ControllerProbe::me(controller).isEmpty());
    QVERIFY(requests(*server, "GET", QStringLiteral("/v1/workspaces")).isEmpty());
    QCOMPARE(controller.busy(), false);
}

// Once a retried identity request is answered, its "retrying" complaint leaves the status line
// while the workspace loads.
void TestReplyFaults::retryComplaintEndsWithTheAnswer()
{
    auto server = openServer();
    QVERIFY(server);
    DevFault down = answer(QStringLiteral("/v1/me"), 503, DevFault::Body::Json, QByteArray());
    down.times = 1;
    server->addFault(down);
    DevFault slow;
    slow.path = QStringLiteral("/v1/sync/snapshot");
    slow.kind = DevFault::Kind::PassThrough;
    slow.delayMs = 1500;
    server->addFault(slow);
    Controller controller;
    ControllerProbe::setRetryDelays(controller, { 50 });
    QStringList messages;
    connect(&controller, &Controller::changed, &controller, [&] {
        if (messages.isEmpty() || messages.last() != controller.message())
            messages.append(controller.message());
    });
    QSignalSpy ready(&controller, &Controller::ready);
    controller.connectServer(address(*server));
    QVERIFY(waitUntil([&] { return !requests(*server, "GET", QStringLiteral("/v1/sync/snapshot")).isEmpty(); }));
    QVERIFY(messages.contains(unreachableRetryingText));
    QVERIFY2(!controller.busy(), "nobody waits for an automatic retry");
    QCOMPARE(controller.message(), QStringLiteral("Connecting…"));
    QVERIFY(waitUntil([&] { return !ready.isEmpty(); }));
    QCOMPARE(controller.message(), QStringLiteral("Connected to PostgreSQL"));
}

// Sixteen million empty arrays fit under the byte cap but not in the client's memory: such a
// snapshot is refused before it is parsed, and the cache stays.
void TestReplyFaults::tooManyValuesAreRefusedCheaply()
{
    auto server = openServer();
    QVERIFY(server);
    const QString id = addOwnEntry(*server, QStringLiteral("Cached work"));
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    QByteArray body = R"({"time_entries":[)";
    for (int i = 0; i < 2000000; ++i)
        body += "[],";
    body += "[]]}";
    server->addFault(answer(QStringLiteral("/v1/sync/snapshot"), 200, DevFault::Body::Raw, body));
    QSignalSpy ready(&controller, &Controller::ready);
    controller.refresh();
    QVERIFY(waitUntil([&] { return !controller.busy(); }));
    QCOMPARE(controller.message(), tooLargeText);
    QCOMPARE(ready.size(), 0);
    QVERIFY(holdsEntry(controller, id));
    QCOMPARE(storedEntries(controller), qsizetype(1));
}

// A snapshot over the byte cap comes from a server that is up: the message says the workspace is
// too large instead of that the server is unavailable.
void TestReplyFaults::oversizedSnapshotSaysSo_data()
{
    QTest::addColumn<bool>("undeclaredLength");
    QTest::newRow("length declared") << false;
    // Only the cap on what has arrived ends this one: the body never ends by itself.
    QTest::newRow("no length, the connection held open") << true;
}

void TestReplyFaults::oversizedSnapshotSaysSo()
{
    QFETCH(bool, undeclaredLength);
    auto server = openServer();
    QVERIFY(server);
    const QString id = addOwnEntry(*server, QStringLiteral("Cached work"));
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    DevFault huge;
    huge.path = QStringLiteral("/v1/sync/snapshot");
    huge.kind = DevFault::Kind::Oversized;
    huge.size = 52428801;
    huge.undeclaredLength = undeclaredLength;
    server->addFault(huge);
    controller.refresh();
    QVERIFY(waitUntil([&] { return !controller.busy(); }, 60000));
    QCOMPARE(controller.message(), tooLargeText);
    QVERIFY(holdsEntry(controller, id));
}

// A periodic sync that brings back the same workspace writes nothing to the store, yet still
// announces ready(); a changed workspace is read as before, and saved when its save's delay ends
// (tst_deferred_save), here at once.
void TestReplyFaults::unchangedSyncWritesNothing()
{
    auto server = openServer();
    QVERIFY(server);
    addOwnEntry(*server, QStringLiteral("First"));
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    const QString wal = Vault::databasePath(address(*server)) + QStringLiteral("-wal");
    const quint64 generation = controller.vault()->storeGeneration();
    const QDateTime written = QFileInfo(wal).lastModified();
    QSignalSpy ready(&controller, &Controller::ready);
    for (int i = 0; i < 3; ++i) {
        controller.synchronize();
        QVERIFY(waitUntil([&] { return ready.size() == i + 1 && !controller.busy(); }));
    }
    QCOMPARE(controller.vault()->storeGeneration(), generation);
    QCOMPARE(QFileInfo(wal).lastModified(), written);
    QCOMPARE(controller.message(), QStringLiteral("Connected to PostgreSQL"));

    const QString added = addOwnEntry(*server, QStringLiteral("Second"));
    controller.synchronize();
    QVERIFY(waitUntil([&] { return ready.size() == 4 && !controller.busy(); }));
    QVERIFY(holdsEntry(controller, added));
    QVERIFY(ControllerProbe::saveOwed(controller));
    ControllerProbe::writeOwedSave(controller);
    QVERIFY(controller.vault()->storeGeneration() != generation);
    QCOMPARE(storedEntries(controller), qsizetype(2));
}

// The unchanged-save shortcut holds only while nothing else wrote the store: a direct save of
// another state and a failed save each make the next save a full one; after an unlock only what
// was read from the store counts as saved.
void TestReplyFaults::skippedSaveNeverSkipsANeededOne()
{
    auto server = openServer();
    QVERIFY(server);
    addOwnEntry(*server, QStringLiteral("Kept"));
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    const QJsonObject saved = ControllerProbe::durableState(controller);

    // Something else writes another state; the same members must then be written again.
    QJsonObject other = saved;
    other.insert(QStringLiteral("workspace"), QStringLiteral("elsewhere"));
    QVERIFY(VaultTesting::saveState(*controller.vault(), other));
    QVERIFY(ControllerProbe::saveState(controller));
    bool trusted = false;
    QCOMPARE(VaultTesting::loadState(*controller.vault(), &trusted).value(QStringLiteral("workspace")),
        saved.value(QStringLiteral("workspace")));

    // A failed save (a state too large to seal) forgets what was saved before it.
    const quint64 before = controller.vault()->storeGeneration();
    QVERIFY(ControllerProbe::saveState(controller)); // unchanged: skipped
    QCOMPARE(controller.vault()->storeGeneration(), before);
    QJsonObject huge = ControllerProbe::snapshot(controller);
    huge.insert(QStringLiteral("filler"), QString(53 * 1024 * 1024, QLatin1Char('x')));
    const QJsonObject kept = ControllerProbe::snapshot(controller);
    ControllerProbe::setSnapshot(controller, huge);
    QVERIFY(!ControllerProbe::writeState(controller));
    ControllerProbe::setSnapshot(controller, kept);
    QVERIFY(ControllerProbe::saveState(controller));
    QVERIFY(controller.vault()->storeGeneration() > before + 1);

    // Reconnecting unlocks the store again and reads it: what was read is not written back, but a
    // change the connection brings is (once its save's delay ends, here at once).
    // (A save seals with a fresh nonce, so an unchanged stored row means nothing was written.)
    QSignalSpy ready(&controller, &Controller::ready);
    const QString path = Vault::databasePath(address(*server));
    const QByteArray storedBefore = storedPayload(path, QStringLiteral("before"));
    QVERIFY(!storedBefore.isEmpty());
    controller.connectServer(address(*server));
    QVERIFY(waitUntil([&] { return !ready.isEmpty() && !controller.busy(); }));
    QCOMPARE(storedPayload(path, QStringLiteral("after")), storedBefore);
    QCOMPARE(storedEntries(controller), qsizetype(1));

    addOwnEntry(*server, QStringLiteral("Added meanwhile"));
    controller.connectServer(address(*server));
    QVERIFY(waitUntil([&] { return ready.size() == 2 && !controller.busy(); }));
    ControllerProbe::writeOwedSave(controller);
    QVERIFY(storedPayload(path, QStringLiteral("changed")) != storedBefore);
    QCOMPARE(storedEntries(controller), qsizetype(2));
}

void TestReplyFaults::restartRecognisesAnUnchangedWorkspace_data()
{
    QTest::addColumn<bool>("changedOnServer");
    QTest::newRow("unchanged") << false;
    QTest::newRow("an entry added on the server") << true;
}

// The store remembers which reply its snapshot was read from, so the first sync after a restart
// neither parses nor saves an unchanged workspace; a changed one is read and saved as always.
void TestReplyFaults::restartRecognisesAnUnchangedWorkspace()
{
    QFETCH(bool, changedOnServer);
    auto server = openServer();
    QVERIFY(server);
    addOwnEntry(*server, QStringLiteral("Kept"));
    {
        Controller first;
        QVERIFY(connectAndWait(first, *server));
        QVERIFY(ControllerProbe::durableState(first).contains(QStringLiteral("snapshot_digest")));
        // A snapshot changed since its reply (an acknowledgement replaced an entry) is no longer that
        // reply's: no digest is saved with it.
        QJsonObject edited = ControllerProbe::snapshot(first);
        edited.insert(QStringLiteral("edited"), true);
        ControllerProbe::setSnapshot(first, edited);
        QVERIFY(!ControllerProbe::durableState(first).contains(QStringLiteral("snapshot_digest")));
        QVERIFY(ControllerProbe::saveState(first));
    }
    {
        // Stored without a digest: the next start reads the reply and saves it with its digest.
        Controller second;
        QVERIFY(connectAndWait(second, *server));
        QVERIFY(!ControllerProbe::snapshot(second).contains(QStringLiteral("edited")));
        ControllerProbe::writeOwedSave(second);
        bool trusted = false;
        QVERIFY(VaultTesting::loadState(*second.vault(), &trusted).contains(QStringLiteral("snapshot_digest")));
        QVERIFY(trusted);
    }
    const QString added = changedOnServer ? addOwnEntry(*server, QStringLiteral("Added")) : QString();
    const QString path = Vault::databasePath(address(*server));
    const QByteArray storedBefore = storedPayload(path, QStringLiteral("before"));

    // The restart's snapshot reply is held back, so the state loaded from the store can be seen first.
    DevFault slow;
    slow.path = QStringLiteral("/v1/sync/snapshot");
    slow.method = "GET";
    slow.kind = DevFault::Kind::PassThrough;
    slow.delayMs = 1500;
    slow.times = 1;
    server->addFault(slow);
    Controller controller;
    QSignalSpy ready(&controller, &Controller::ready);
    controller.connectServer(address(*server));
    QVERIFY(waitUntil([&] { return !ControllerProbe::records(controller).isEmpty(); }));
    QVERIFY(ready.isEmpty());
    const Snapshot loaded = ControllerProbe::records(controller);
    QVERIFY(waitUntil([&] { return !ready.isEmpty() && !controller.busy(); }));
    QCOMPARE(controller.message(), QStringLiteral("Connected to PostgreSQL"));
    // Unchanged, the snapshot is still the very object loaded from the store: nothing was parsed.
    QCOMPARE(ControllerProbe::records(controller).same(loaded), !changedOnServer);
    // A changed workspace's save waits (tst_deferred_save); written here at once.
    QCOMPARE(ControllerProbe::saveOwed(controller), changedOnServer);
    ControllerProbe::writeOwedSave(controller);
    bool trusted = false;
    QVERIFY(VaultTesting::loadState(*controller.vault(), &trusted).contains(QStringLiteral("snapshot_digest")));
    QCOMPARE(storedEntries(controller), qsizetype(changedOnServer ? 2 : 1));
    // A save seals with a fresh nonce: an unchanged row means the restart wrote nothing.
    QCOMPARE(storedPayload(path, QStringLiteral("after")) == storedBefore, !changedOnServer);
    if (changedOnServer)
        QVERIFY(holdsEntry(controller, added));
}

// After every save the database file alone holds the saved state, so a backup that copies only
// the .sqlite file restores the latest state; a reader that holds the checkpoint back does not
// make the save fail.
void TestReplyFaults::databaseFileAloneHoldsTheLastSave()
{
    auto server = openServer();
    QVERIFY(server);
    const QString id = addOwnEntry(*server, QStringLiteral("Backed up"));
    Controller controller;
    QVERIFY(connectAndWait(controller, *server));
    const QString path = Vault::databasePath(address(*server));
    QTemporaryDir backup;
    QVERIFY(backup.isValid());

    QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.update"), id, 1,
        QJsonObject { { QStringLiteral("description"), QStringLiteral("Edited") } }));
    // The change and its acknowledgement are written on the store thread: copied once both are.
    QVERIFY(waitForSettled(controller));
    const QString copy = backup.filePath(QStringLiteral("alone.sqlite"));
    QVERIFY(QFile::copy(path, copy));
    const QByteArray live = storedPayload(path, QStringLiteral("live"));
    QVERIFY(!live.isEmpty());
    QCOMPARE(storedPayload(copy, QStringLiteral("copy")), live);

    // A reader keeps a snapshot of the database open, so the checkpoint cannot finish: the save is
    // committed all the same.
    {
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        reader.setDatabaseName(path);
        QVERIFY(reader.open());
        QSqlQuery hold(reader);
        QVERIFY(hold.exec(QStringLiteral("BEGIN")));
        QVERIFY(hold.exec(QStringLiteral("SELECT count(*) FROM vault")) && hold.next());
        QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.update"), id, 1,
            QJsonObject { { QStringLiteral("description"), QStringLiteral("Again") } }));
        hold.finish();
        QVERIFY(hold.exec(QStringLiteral("COMMIT")));
        reader.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    bool trusted = false;
    const QJsonArray queue
        = VaultTesting::loadState(*controller.vault(), &trusted).value(QStringLiteral("queue")).toArray();
    QVERIFY(trusted);
    QVERIFY(!queue.isEmpty());
}

QTEST_GUILESS_MAIN(TestReplyFaults)
#include "tst_reply_faults.moc"
