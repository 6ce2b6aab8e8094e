// Time entries end to end: a real Controller with its real Vault against the stand-in server over
// loopback. Manual entries, edits, deletions and restores travel through the offline queue; splits
// and merges go to the server directly once the queue is empty; afterwards the server's entries and
// the projection the window reads agree. Also the dialog fence with its -1 skips, and the two entry
// lists and the time texts while the device itself runs in a far-off time zone.
#include "controllerprobe.h"
#include "devserverfixture.h"
#include "e2e.h"
#include "livecontroller.h"
#include "store.h"

#include <QApplication>
#include <QJsonDocument>
#include <QtTest>

#include <time.h>

namespace {

// The device's own zone for this test: far from UTC and from the user's zone, with a
// quarter-hour offset, so that any local-time reading shows.
const char kDeviceZone[] = "Pacific/Chatham";

// Compared with message() as a whole string, so the wording has to match the Controller's to the
// letter. Expected wherever the generation handed to an action is one below the current scope.
const QString kStaleDialog
    = QStringLiteral("Account, server or workspace changed since this dialog opened; nothing was changed.");
// Expected when the scope still matches but the version handed in is one below the entry's own, 2
// against 3 in dialogFence.
const QString kChangedEntry = QStringLiteral(
    "This entry changed since the dialog opened; nothing was changed. Reopen it to see the current version.");

// Compact JSON for exact comparisons. QJsonObject keeps its keys sorted, so the bytes don't depend
// on the order in which fields were inserted, and expected literals must list keys alphabetically.
// A value that is neither array nor object comes out as {}.
QByteArray text(const QJsonValue &value)
{
    // toObject() on an array gives an empty object, so without this branch any two lists of
    // entries would compare equal.
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Names the keys whose values differ, so a failing comparison shows which fields are wrong instead
// of only that something is.
QString differences(const QJsonObject &projected, const QJsonObject &server)
{
    QStringList keys;
    // Only the server's keys are walked: extras in the projected copy, such as local_pending, are
    // allowed. A key the copy lacks reads as undefined, which is not equal even to null, so it is
    // reported.
    for (auto it = server.begin(); it != server.end(); ++it) {
        if (projected.value(it.key()) != it.value())
            keys.append(it.key());
    }
    return keys.join(QLatin1String(", "));
}

// An entry without an id gives an empty string, which is how a failed lookup or seeding shows up
// here.
QString idOf(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("id")).toString();
}

// Keeps the order of the rows, so comparing the result with an expected list checks the sorting as
// well as the membership.
QStringList rowIds(const QVariantList &rows)
{
    QStringList ids;
    for (const QVariant &row : rows)
        ids.append(row.toMap().value(QStringLiteral("id")).toString());
    return ids;
}

// The payloads of the pushes in the log, in order.
QList<QJsonObject> pushedMutations(DevServer &server)
{
    QList<QJsonObject> mutations;
    for (const LoggedRequest &request : server.requestLog()) {
        // The target must match exactly, and one mutation, the first, is taken from each push. The
        // size of the result is therefore the number of push requests.
        if (request.target == QLatin1String("/v1/sync/push"))
            mutations.append(request.json().value(QStringLiteral("mutations")).toArray().first().toObject());
    }
    return mutations;
}

// Matches by the end of the target, so callers need not know the workspace or entry id: "/split"
// finds the split of whichever entry it was.
QList<LoggedRequest> requestsTo(DevServer &server, const QString &suffix)
{
    QList<LoggedRequest> found;
    for (const LoggedRequest &request : server.requestLog()) {
        if (request.target.endsWith(suffix))
            found.append(request);
    }
    return found;
}

} // namespace

// Qt Test calls the private slots in order, and a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. The class has no fields: each test sets up
// its own server and accounts, so a test can be run alone.
class TestEntriesEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void manualEditDeleteRestore();
    void editSendsOnlyChangedKeys_data();
    void editSendsOnlyChangedKeys();
    void splitAndMerge();
    void splitAndMergeWaitForAnEmptyQueue();
    void directRefusals_data();
    void directRefusals();
    void dialogFence_data();
    void dialogFence();
    void lockedTime();
    void listsAndTimeTextsInAnotherZone();
    void listedDaysFollowTheUsersZone_data();
    void listedDaysFollowTheUsersZone();
    void serverSplitAndMergeRules_data();
    void serverSplitAndMergeRules();

private:
    // Every own entry of the server equals its projected copy, and the projection holds no other.
    void compareWithServer(LiveController &live);
};

void TestEntriesEndToEnd::initTestCase()
{
    // Qt derives its default settings and data locations from these two names, so they are set
    // before the first Controller exists.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    // Proves that the process came through the main() below. Started any other way, the tests
    // could pass on a machine whose zone happens to hide a local-time mistake.
    QCOMPARE(qgetenv("TZ"), QByteArray(kDeviceZone));
    // The variable alone is not enough: if the zone data could not be loaded, local time would
    // fall back to something else. In March Chatham is on daylight time, UTC+13:45, which is 49500
    // seconds.
    QCOMPARE(QDateTime(QDate(2025, 3, 4), QTime(12, 0), Qt::UTC).toLocalTime().offsetFromUtc(), 13 * 3600 + 45 * 60);
}

// Call it once the changes have settled, as an entry still waiting in the queue fails the last
// check. The macros return from this helper only, so after a failure the calling test carries on,
// already marked as failed.
void TestEntriesEndToEnd::compareWithServer(LiveController &live)
{
    const QJsonArray server = live.serverEntries();
    const QJsonArray projected = ControllerProbe::projectedEntries(live.controller());
    // The loop below starts from the server's entries and would not notice a surplus projected
    // one; the equal counts rule that out.
    QCOMPARE(projected.size(), server.size());
    for (const QJsonValue &value : server) {
        const QJsonObject entry = value.toObject();
        const QJsonObject copy = live.projected(idOf(entry));
        QVERIFY2(!copy.isEmpty(), qPrintable(idOf(entry)));
        QCOMPARE(differences(copy, entry), QString());
        QVERIFY(!copy.value(QStringLiteral("local_pending")).toBool());
    }
}

// Follows one entry through its whole life. The server raises its version with each accepted
// change: 1 when created, 2 after the edit, 3 after the deletion, 4 after the restore. The version
// passed to each action is the one the previous step left behind.
void TestEntriesEndToEnd::manualEditDeleteRestore()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();

    // A fraction of a second in the input is dropped; the entry is written in UTC.
    int before = live.readyCount();
    E2E::MessageLog messages(c);
    QVERIFY(c.addManual(QStringLiteral("Write report"), QString(), QStringLiteral("2025-03-04T09:00:00.500+03:00"),
        QStringLiteral("2025-03-04T10:00:00+03:00"), true));
    // The entry shows at once, pending; the status line says so once it is written.
    QCOMPARE(c.entries().size(), 1);
    // Read without waiting, so this is the local copy: 09:00:00.5 at +03:00 has become 06:00:00Z.
    // With the half second dropped the duration is a full hour, not a moment less.
    QVariantMap row = c.entries().first().toMap();
    const QString id = row.value(QStringLiteral("id")).toString();
    QCOMPARE(row.value(QStringLiteral("start_at")).toString(), QStringLiteral("2025-03-04T06:00:00Z"));
    QCOMPARE(row.value(QStringLiteral("stop_at")).toString(), QStringLiteral("2025-03-04T07:00:00Z"));
    QCOMPARE(row.value(QStringLiteral("duration_text")).toString(), QStringLiteral("01:00:00"));
    QVERIFY(row.value(QStringLiteral("local_pending")).toBool());
    QVERIFY(messages.waitFor(QStringLiteral("Saved securely on this device")));
    // The count handed over was read before the change, so a reload that finishes early still
    // counts as a new one.
    QVERIFY(live.settle(before));
    // Looked up under the id the row had before the server knew of it: the id chosen on the device
    // is the one the server keeps.
    QJsonObject server = live.server().entry(id);
    QCOMPARE(server.value(QStringLiteral("description")).toString(), QStringLiteral("Write report"));
    QCOMPARE(server.value(QStringLiteral("start_at")).toString(), QStringLiteral("2025-03-04T06:00:00Z"));
    QCOMPARE(server.value(QStringLiteral("billable")).toBool(), true);
    compareWithServer(live);

    // The edit dialog shows the times in the user's zone and sends back what it showed.
    const QString start = c.entryInputStamp(server.value(QStringLiteral("start_at")).toString(), c.timezone());
    const QString stop = c.entryInputStamp(server.value(QStringLiteral("stop_at")).toString(), c.timezone());
    // 06:00Z is 08:00 in the user's zone, at +02:00 in March. Neither the +03:00 the entry was
    // typed with nor the device's +13:45 may appear.
    QCOMPARE(start, QStringLiteral("2025-03-04T08:00:00+02:00"));
    // The log still holds the push that created the entry; clearing it leaves only the edit's push
    // to be counted below.
    live.server().clearRequestLog();
    before = live.readyCount();
    c.editEntry(id, QStringLiteral("Write the report"), QString(), true, start, stop, c.scopeGeneration(), 1);
    QVERIFY(live.settle(before));
    QList<QJsonObject> pushed = pushedMutations(live.server());
    QCOMPARE(pushed.size(), 1);
    QCOMPARE(pushed.first().value(QStringLiteral("operation")).toString(), QStringLiteral("entry.update"));
    // The dialog returned all fields, but its 08:00+02:00 is the same instant as the stored
    // 06:00Z, so the times, the project and the billable flag stay out of the payload.
    QCOMPARE(
        text(pushed.first().value(QStringLiteral("payload"))), QByteArray(R"({"description":"Write the report"})"));
    QCOMPARE(live.server().entry(id).value(QStringLiteral("version")).toInteger(), 2);
    compareWithServer(live);

    // Delete: the lists change at once, the server follows.
    before = live.readyCount();
    c.deleteEntry(id, c.scopeGeneration(), 2);
    // Checked before settling, so the change comes from the local projection and not from a server
    // reply.
    QVERIFY(c.entries().isEmpty());
    QCOMPARE(rowIds(c.deletedEntries()), QStringList { id });
    QVERIFY(live.settle(before));
    // A deleted entry stays on the server with a time in deleted_at. That is what lets a later
    // restore find it.
    QVERIFY(live.server().entry(id).value(QStringLiteral("deleted_at")).isString());
    // Same check as before the sync, now against the reloaded data: the entry must neither return
    // to the normal list nor vanish from this one.
    QCOMPARE(rowIds(c.deletedEntries()), QStringList { id });
    compareWithServer(live);

    // Deleting it again does nothing and says nothing.
    const QString shown = c.message();
    // The entry is already deleted, so nothing may be queued. The text was captured just before,
    // because the check is that it stays the same, whatever it was.
    c.deleteEntry(id);
    QCOMPARE(c.pending(), 0);
    QCOMPARE(c.message(), shown);

    // Restore brings it back.
    before = live.readyCount();
    c.restoreEntry(id, c.scopeGeneration(), 3);
    QCOMPARE(rowIds(c.entries()), QStringList { id });
    QVERIFY(c.deletedEntries().isEmpty());
    QVERIFY(live.settle(before));
    server = live.server().entry(id);
    // isNull() is false for a missing key, so this also demands that the server still sends
    // deleted_at, with an explicit null.
    QVERIFY(server.value(QStringLiteral("deleted_at")).isNull());
    QCOMPARE(server.value(QStringLiteral("version")).toInteger(), 4);
    compareWithServer(live);

    // Restoring an entry that is not deleted is refused.
    c.restoreEntry(id);
    // The entry was restored a moment ago, so it is no longer among the deleted ones and the call
    // ends with this message and an empty queue.
    QCOMPARE(c.message(), QStringLiteral("Deleted entry not found in this workspace"));
    QCOMPARE(c.pending(), 0);
}

// Each row is what a dialog would hand back for the same seeded entry, together with the exact
// payload that may travel. Fields equal to the stored ones must not be sent.
void TestEntriesEndToEnd::editSendsOnlyChangedKeys_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("otherProject");
    QTest::addColumn<bool>("billable");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QByteArray>("payload"); // empty: nothing is sent

    // The seeded entry: "Plan", the first project, a task, billable, 09:00–10:00Z.
    const QString start = QStringLiteral("2025-03-04T09:00:00Z"), stop = QStringLiteral("2025-03-04T10:00:00Z");
    QTest::newRow("nothing changed") << "Plan" << false << true << start << stop << QByteArray();
    // 11:00+02:00 is 09:00Z and 12:00+02:00 is 10:00Z. Times are compared as instants, so a
    // different spelling is no change.
    QTest::newRow("same times written in another offset") << "Plan" << false << true << "2025-03-04T11:00:00+02:00"
                                                          << "2025-03-04T12:00:00+02:00" << QByteArray();
    QTest::newRow("description") << "Plan again" << false << true << start << stop
                                 << QByteArray(R"({"description":"Plan again"})");
    // The id of the other project is known only after the test has created it, so "@other" stands
    // in for it until then. The task goes with the old project, so an explicit null is sent along.
    QTest::newRow("project, which drops the task")
        << "Plan" << true << true << start << stop << QByteArray(R"({"project_id":"@other","task_id":null})");
    QTest::newRow("billable") << "Plan" << false << false << start << stop << QByteArray(R"({"billable":false})");
    // 11:30+03:00 is 08:30Z: the start has really moved, and it is sent in UTC, not in the offset
    // it was typed with. The unchanged stop stays at home.
    QTest::newRow("start only") << "Plan" << false << true << "2025-03-04T11:30:00+03:00" << stop
                                << QByteArray(R"({"start_at":"2025-03-04T08:30:00Z"})");
    QTest::newRow("stop only") << "Plan" << false << true << start << "2025-03-04T10:15:00Z"
                               << QByteArray(R"({"stop_at":"2025-03-04T10:15:00Z"})");
}

// Seeds the entry on the server before connecting, so that the Controller starts from a confirmed
// version 1, then makes one edit and looks at the push it causes.
void TestEntriesEndToEnd::editSendsOnlyChangedKeys()
{
    QFETCH(QString, description);
    QFETCH(bool, otherProject);
    QFETCH(bool, billable);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QByteArray, payload);

    LiveController live;
    const QString workspace = live.homeWorkspace();
    // Both projects are there before the connection, so the Controller knows the second one when a
    // row moves the entry to it.
    const QString first = idOf(live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("name"), QStringLiteral("First") } }));
    const QString second = idOf(live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("name"), QStringLiteral("Second") } }));
    // The task id has no catalogue item behind it here. It only has to be set, so that clearing it
    // shows up in the payload.
    const QJsonObject seeded
        = live.seedEntry(QStringLiteral("2025-03-04T09:00:00Z"), QStringLiteral("2025-03-04T10:00:00Z"),
            { { QStringLiteral("description"), QStringLiteral("Plan") }, { QStringLiteral("project_id"), first },
                { QStringLiteral("task_id"), QStringLiteral("7d3f7a38-0b8e-4f6e-9a57-2f0c1c3c9a11") },
                { QStringLiteral("billable"), true } });
    QVERIFY(live.connect());
    Controller &c = live.controller();
    live.server().clearRequestLog();

    const int before = live.readyCount();
    c.editEntry(
        idOf(seeded), description, otherProject ? second : first, billable, start, stop, c.scopeGeneration(), 1);
    // With nothing to save, the message is there as soon as the call returns. The absence of a
    // push can be judged only after things have gone quiet, since a push would leave later than
    // the call.
    if (payload.isEmpty()) {
        QCOMPARE(c.message(), QStringLiteral("No changes to save"));
        QCOMPARE(c.pending(), 0);
        QVERIFY(E2E::waitForQuiet(c));
        QVERIFY(pushedMutations(live.server()).isEmpty());
        return;
    }
    QVERIFY(live.settle(before));
    const QList<QJsonObject> pushed = pushedMutations(live.server());
    QCOMPARE(pushed.size(), 1);
    // The version the edit was made against, which the push carries so that the server can tell
    // whether the entry has moved on since.
    QCOMPARE(pushed.first().value(QStringLiteral("base_version")).toInteger(), 1);
    // replace() alters the fetched copy in place and does nothing in rows without the placeholder.
    QCOMPARE(text(pushed.first().value(QStringLiteral("payload"))), payload.replace("@other", second.toUtf8()));
    compareWithServer(live);
}

// One scenario in two steps, the second building on the first: 09–11 is split at ten, then the new
// 10–11 part is merged with 12–13. Both operations go straight to the server, so the checks cover
// the request itself, the server's entries and the reloaded lists.
void TestEntriesEndToEnd::splitAndMerge()
{
    LiveController live;
    const QJsonObject a = live.seedEntry(QStringLiteral("2025-03-04T09:00:00Z"), QStringLiteral("2025-03-04T11:00:00Z"),
        { { QStringLiteral("description"), QStringLiteral("Morning") } });
    // Differs from the morning in description and in being billable, so it can be told after the
    // merge whose details were kept.
    const QJsonObject b = live.seedEntry(QStringLiteral("2025-03-04T12:00:00Z"), QStringLiteral("2025-03-04T13:00:00Z"),
        { { QStringLiteral("description"), QStringLiteral("Noon") }, { QStringLiteral("billable"), true } });
    QVERIFY(live.connect());
    Controller &c = live.controller();
    live.server().clearRequestLog();

    // Split the morning at ten.
    int before = live.readyCount();
    // 12:00+02:00 is 10:00Z, in the middle of 09–11. The request checked below must carry the UTC
    // form.
    c.splitEntry(idOf(a), QStringLiteral("2025-03-04T12:00:00+02:00"), c.scopeGeneration(), 1);
    // A direct operation marks the Controller busy before the call returns, unlike an edit, which
    // goes into the queue.
    QVERIFY(c.busy());
    QVERIFY(live.settle(before));
    // The result outlives the reload that follows it.
    QCOMPARE(c.message(), QStringLiteral("Entry split on the server"));
    const QList<LoggedRequest> splits = requestsTo(live.server(), QStringLiteral("/split"));
    QCOMPARE(splits.size(), 1);
    QCOMPARE(splits.first().target,
        QStringLiteral("/v1/workspaces/%1/time-entries/%2/split").arg(live.workspaceId(), idOf(a)));
    // The expected version travels as a quoted entity tag, here version 1, so the server can
    // refuse the split if the entry has changed.
    QCOMPARE(splits.first().header("If-Match"), QByteArray("\"1\""));
    // Only its presence is checked; the test has no way of knowing the value in advance.
    QVERIFY(!splits.first().header("Idempotency-Key").isEmpty());
    QCOMPARE(text(splits.first().json()), QByteArray(R"({"split_at":"2025-03-04T10:00:00Z"})"));
    // The original entry keeps its id and becomes the first half, now ending at ten. The time
    // after ten moves to a new entry, which makes three.
    QCOMPARE(live.server().entry(idOf(a)).value(QStringLiteral("stop_at")).toString(),
        QStringLiteral("2025-03-04T10:00:00Z"));
    QCOMPARE(live.serverEntries().size(), 3);
    compareWithServer(live);
    // The server chose the id of the second half, so it is found by its start. No other entry
    // starts at ten: the others start at nine and twelve.
    QString secondHalf;
    for (const QJsonValue &value : live.serverEntries()) {
        if (value.toObject().value(QStringLiteral("start_at")).toString() == QLatin1String("2025-03-04T10:00:00Z"))
            secondHalf = idOf(value.toObject());
    }
    QVERIFY(!secondHalf.isEmpty());
    // Latest start first: 12:00, 10:00, 09:00. The extra parentheses keep the preprocessor from
    // taking the commas in the braces as separators between macro arguments.
    QCOMPARE(rowIds(c.entries()), (QStringList { idOf(b), secondHalf, idOf(a) }));

    // Merge the second half with noon, keeping noon's details.
    live.server().clearRequestLog();
    before = live.readyCount();
    // The first argument names the entries to merge, the second the one whose details survive.
    // That one must be among them, as the server's own rules below show.
    c.mergeEntries({ secondHalf, idOf(b) }, idOf(b), c.scopeGeneration());
    QVERIFY(c.busy());
    QVERIFY(live.settle(before));
    QCOMPARE(c.message(), QStringLiteral("Entries merged on the server"));
    const QList<LoggedRequest> merges = requestsTo(live.server(), QStringLiteral("/time-entries/merge"));
    QCOMPARE(merges.size(), 1);
    // One header could not speak for two entries, so the versions are in the body instead, one
    // expected_version for each.
    QVERIFY(!merges.first().hasHeader("If-Match"));
    // Both versions are 1: the second half was just created, and the split did not touch noon. The
    // two-argument arg() fills both places of %2 in a single pass.
    QCOMPARE(text(merges.first().json()),
        QStringLiteral(
            R"({"entries":[{"expected_version":1,"id":"%1"},{"expected_version":1,"id":"%2"}],"metadata_from_entry_id":"%2"})")
            .arg(secondHalf, idOf(b))
            .toUtf8());
    compareWithServer(live);

    QString merged;
    for (const QJsonValue &value : live.serverEntries()) {
        const QJsonObject entry = value.toObject();
        // The sources stay on the server, deleted and pointing to the entry that replaced them.
        // That pointer is also how the test learns the id of the merged entry.
        if (idOf(entry) == secondHalf || idOf(entry) == idOf(b)) {
            QVERIFY(entry.value(QStringLiteral("deleted_at")).isString());
            QVERIFY(entry.value(QStringLiteral("merged_into_id")).isString());
            merged = entry.value(QStringLiteral("merged_into_id")).toString();
        }
    }
    const QJsonObject mergedEntry = live.server().entry(merged);
    QCOMPARE(mergedEntry.value(QStringLiteral("description")).toString(), QStringLiteral("Noon"));
    // The merged entry runs from the earliest start to the latest stop, 10:00 to 13:00, so the
    // free hour between 11:00 and 12:00 is now covered too.
    QCOMPARE(mergedEntry.value(QStringLiteral("start_at")).toString(), QStringLiteral("2025-03-04T10:00:00Z"));
    QCOMPARE(mergedEntry.value(QStringLiteral("stop_at")).toString(), QStringLiteral("2025-03-04T13:00:00Z"));
    // The merged entry is a new one with its own id. It takes the place its 10:00 start gives it,
    // ahead of the shortened morning.
    QCOMPARE(rowIds(c.entries()), (QStringList { merged, idOf(a) }));
    // Merged sources are in neither list, and cannot be restored.
    QVERIFY(c.deletedEntries().isEmpty());
    // Noon carries a deletion time, which would normally make it restorable. Its merge pointer
    // gets it a refusal of its own, not the "not found" text.
    c.restoreEntry(idOf(b));
    QCOMPARE(c.message(), QStringLiteral("Merged source entries cannot be restored"));
    QCOMPARE(c.pending(), 0);
}

// Split and merge act on what the server holds, so they are refused as long as any local change is
// unsent. The test leaves one such change stuck in the queue and tries both.
void TestEntriesEndToEnd::splitAndMergeWaitForAnEmptyQueue()
{
    LiveController live;
    const QJsonObject a
        = live.seedEntry(QStringLiteral("2025-03-04T09:00:00Z"), QStringLiteral("2025-03-04T11:00:00Z"));
    const QJsonObject b
        = live.seedEntry(QStringLiteral("2025-03-04T12:00:00Z"), QStringLiteral("2025-03-04T13:00:00Z"));
    QVERIFY(live.connect());
    Controller &c = live.controller();

    // The server stops acknowledging, so a queued change stays behind.
    DevFault fault;
    fault.path = QStringLiteral("/v1/sync/push");
    // Zero keeps the fault standing, so repeated attempts fail as well and the change cannot slip
    // through in the middle of the test.
    fault.times = 0;
    fault.status = 503;
    live.server().addFault(fault);
    // The stuck change is a new entry on another day, unrelated to the two seeded ones: any unsent
    // change blocks, not just one to the same entry.
    QVERIFY(c.addManual(QStringLiteral("Later"), QString(), QStringLiteral("2025-03-05T09:00:00Z"),
        QStringLiteral("2025-03-05T10:00:00Z"), false));
    QTRY_COMPARE_WITH_TIMEOUT(c.message(),
        QStringLiteral("Server did not acknowledge this request; original encrypted queue retained"), 20000);
    // The failed push has to be over completely. Otherwise the log cleared below could still
    // receive its traffic, and the busy check further down could see it.
    QVERIFY(live.waitIdle());
    QCOMPARE(c.pending(), 1);
    live.server().clearRequestLog();

    // Generation and version are both current, so the waiting queue is the only reason left for a
    // refusal.
    c.splitEntry(idOf(a), QStringLiteral("2025-03-04T10:00:00Z"), c.scopeGeneration(), 1);
    QCOMPARE(c.message(), QStringLiteral("Synchronize local changes before splitting"));
    c.mergeEntries({ idOf(a), idOf(b) }, idOf(a), c.scopeGeneration());
    QCOMPARE(c.message(), QStringLiteral("Synchronize local changes before merging"));
    QVERIFY(!c.busy());
    // The messages alone do not prove that nothing was sent; the log is read only after activity
    // has ended.
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(requestsTo(live.server(), QStringLiteral("/split")).isEmpty());
    QVERIFY(requestsTo(live.server(), QStringLiteral("/merge")).isEmpty());
    live.server().clearFaults();
}

// Three kinds of trouble for both operations. A changed version has its own text for each
// operation; an answer without a usable message falls back to a plain "failed" text and must not
// show the page or the code it received.
void TestEntriesEndToEnd::directRefusals_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("expected");

    QTest::newRow("split of an entry changed on the server")
        << "split"
        << "version"
        << "This item changed since it was loaded; reload it and try again.";
    QTest::newRow("merge of an entry changed on the server")
        << "merge"
        << "version"
        << "An entry changed on the server since it was loaded; reload and try again.";
    QTest::newRow("split answered by a proxy page") << "split"
                                                    << "html"
                                                    << "Split failed; nothing changed";
    QTest::newRow("merge answered by a proxy page") << "merge"
                                                    << "html"
                                                    << "Merge failed; nothing changed";
    QTest::newRow("split error without a message") << "split"
                                                   << "bare"
                                                   << "Split failed; nothing changed";
    QTest::newRow("merge error without a message") << "merge"
                                                   << "bare"
                                                   << "Merge failed; nothing changed";
}

// Here the request really goes out and the server or something before it says no. Afterwards the
// server's entries must be as they were, and the Controller must be free again.
void TestEntriesEndToEnd::directRefusals()
{
    QFETCH(QString, operation);
    QFETCH(QString, trouble);
    QFETCH(QString, expected);

    LiveController live;
    const QJsonObject a
        = live.seedEntry(QStringLiteral("2025-03-04T09:00:00Z"), QStringLiteral("2025-03-04T11:00:00Z"));
    const QJsonObject b
        = live.seedEntry(QStringLiteral("2025-03-04T12:00:00Z"), QStringLiteral("2025-03-04T13:00:00Z"));
    QVERIFY(live.connect());
    Controller &c = live.controller();
    // Also the path on which the fault is placed, so that only this request is disturbed and
    // connecting works as usual.
    const QString path = operation == u"split"
        ? QStringLiteral("/v1/workspaces/%1/time-entries/%2/split").arg(live.workspaceId(), idOf(a))
        : QStringLiteral("/v1/workspaces/%1/time-entries/merge").arg(live.workspaceId());

    // The entry is raised to version 2 directly in the server's store, after the Controller has
    // loaded version 1. The Controller's own check still passes, so it is the server that has to
    // object.
    if (trouble == u"version") {
        QJsonObject changed = a;
        changed.insert(QStringLiteral("version"), 2);
        QVERIFY(live.server().store().putEntry(changed));
    } else {
        DevFault fault;
        fault.path = path;
        // "html" is a gateway page with status 502. "bare" is well-formed JSON with status 409
        // that has an error code but no message to show.
        fault.status = trouble == u"html" ? 502 : 409;
        fault.body = trouble == u"html" ? DevFault::Body::Html : DevFault::Body::Json;
        fault.content
            = trouble == u"html" ? QByteArray("<h1>Bad gateway</h1>") : QByteArray(R"({"error":{"code":"NOPE"}})");
        live.server().addFault(fault);
    }
    // Taken after the version was raised, so the comparison below measures only what the refused
    // operation did.
    const QJsonArray serverBefore = live.serverEntries();
    const int readyBefore = live.readyCount();

    if (operation == u"split")
        c.splitEntry(idOf(a), QStringLiteral("2025-03-04T10:00:00Z"), c.scopeGeneration(), 1);
    else
        c.mergeEntries({ idOf(a), idOf(b) }, idOf(a), c.scopeGeneration());
    QVERIFY(c.busy());
    // settle() would not fit here, as it waits for a reload and a refusal brings none. The end of
    // the busy state is the signal.
    QTRY_VERIFY_WITH_TIMEOUT(!c.busy(), 20000);
    QCOMPARE(c.message(), expected);
    QCOMPARE(text(live.serverEntries()), text(serverBefore));
    // A refusal does not reload the workspace.
    QVERIFY(E2E::waitForQuiet(c));
    QCOMPARE(live.readyCount(), readyBefore);
}

// Eight rows for each of edit, delete, restore and split, then three for merge, 35 in all. Merge
// names several entries and so takes no single version; its version column is always skipped.
void TestEntriesEndToEnd::dialogFence_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("generation"); // -1 skips; -2 means one below the current scope
    QTest::addColumn<int>("version"); // -1 skips; -2 means one below the entry's version
    QTest::addColumn<QString>("expected"); // empty: the action goes ahead

    // Symbols rather than real values: the scope generation is known only once a Controller has
    // connected, so the test translates them then.
    const int skip = -1, stale = -2, current = 0;
    for (const char *operation : { "edit", "delete", "restore", "split" }) {
        const QString op = QString::fromLatin1(operation);
        // addRow() formats the name, which newRow() does not, so each operation gets distinct row
        // names from the same loop.
        QTest::addRow("%s, both skipped", operation) << op << skip << skip << QString();
        QTest::addRow("%s, generation skipped", operation) << op << skip << current << QString();
        QTest::addRow("%s, version skipped", operation) << op << current << skip << QString();
        QTest::addRow("%s, both current", operation) << op << current << current << QString();
        QTest::addRow("%s, stale generation", operation) << op << stale << current << kStaleDialog;
        // The two checks are independent: skipping one must not switch off the other. The row for
        // a stale version with the generation skipped is the counterpart.
        QTest::addRow("%s, stale generation with version skipped", operation) << op << stale << skip << kStaleDialog;
        QTest::addRow("%s, stale version", operation) << op << current << stale << kChangedEntry;
        QTest::addRow("%s, stale version with generation skipped", operation) << op << skip << stale << kChangedEntry;
    }
    QTest::newRow("merge, generation skipped") << "merge" << skip << skip << QString();
    QTest::newRow("merge, current generation") << "merge" << current << skip << QString();
    QTest::newRow("merge, stale generation") << "merge" << stale << skip << kStaleDialog;
}

// Plays a dialog that remembers the scope and version it opened with. An outdated value must stop
// the action before anything is queued or sent; a current or skipped one must let it through.
void TestEntriesEndToEnd::dialogFence()
{
    QFETCH(QString, operation);
    QFETCH(int, generation);
    QFETCH(int, version);
    QFETCH(QString, expected);

    LiveController live;
    const bool restoring = operation == u"restore";
    // Starts at version 3, so "one below" is 2, a version the entry could really have had. Only a
    // deleted entry can be restored, so that operation gets a deletion time and the others an
    // explicit null.
    const QJsonObject a = live.seedEntry(QStringLiteral("2025-03-04T09:00:00Z"), QStringLiteral("2025-03-04T11:00:00Z"),
        { { QStringLiteral("version"), 3 },
            { QStringLiteral("deleted_at"),
                restoring ? QJsonValue(QStringLiteral("2025-03-05T08:00:00Z")) : QJsonValue(QJsonValue::Null) } });
    const QJsonObject b
        = live.seedEntry(QStringLiteral("2025-03-04T12:00:00Z"), QStringLiteral("2025-03-04T13:00:00Z"));
    QVERIFY(live.connect());
    Controller &c = live.controller();
    // Makes sure the stale value really is stale: one below a positive generation is at least 0
    // and so can never turn into the -1 that skips the check.
    QVERIFY(c.scopeGeneration() > 0);
    live.server().clearRequestLog();

    // For example, with the scope at 5, stale becomes 4 and current becomes 5, while skip stays
    // -1.
    const int shownGeneration = generation == -2 ? c.scopeGeneration() - 1 : generation == 0 ? c.scopeGeneration() : -1;
    const int shownVersion = version == -2 ? 2 : version == 0 ? 3 : -1;
    const QString id = idOf(a);
    E2E::MessageLog messages(c);
    // Each branch is an otherwise valid action on the entry: the edit changes its text, the split
    // time lies inside 09–11, and the merge has a second entry to join. So only the fence can
    // refuse it.
    if (operation == u"edit")
        c.editEntry(id, QStringLiteral("Edited"), QString(), false, QStringLiteral("2025-03-04T09:00:00Z"),
            QStringLiteral("2025-03-04T11:00:00Z"), shownGeneration, shownVersion);
    else if (operation == u"delete")
        c.deleteEntry(id, shownGeneration, shownVersion);
    else if (operation == u"restore")
        c.restoreEntry(id, shownGeneration, shownVersion);
    else if (operation == u"split")
        c.splitEntry(id, QStringLiteral("2025-03-04T10:00:00Z"), shownGeneration, shownVersion);
    else
        c.mergeEntries({ idOf(b), id }, id, shownGeneration);

    const bool direct = operation == u"split" || operation == u"merge";
    // The refusal is complete when the call returns: message set, queue empty, not busy. The wait
    // that follows is there to catch a request that would leave later.
    if (!expected.isEmpty()) {
        QCOMPARE(c.message(), expected);
        QCOMPARE(c.pending(), 0);
        QVERIFY(!c.busy());
        QVERIFY(E2E::waitForQuiet(c));
        QVERIFY(requestsTo(live.server(), QStringLiteral("/split")).isEmpty());
        QVERIFY(requestsTo(live.server(), QStringLiteral("/merge")).isEmpty());
        return;
    }
    if (direct) {
        QVERIFY(c.busy());
        QTRY_VERIFY_WITH_TIMEOUT(!c.busy(), 20000);
        // Exactly one request: none would mean the fence held by mistake, two that the operation
        // was repeated.
        QCOMPARE(requestsTo(live.server(), operation == u"split" ? QStringLiteral("/split") : QStringLiteral("/merge"))
                     .size(),
            1);
    } else {
        // Read straight after the call, while the change is still in the queue.
        QCOMPARE(c.pending(), 1);
        const QJsonObject mutation
            = ControllerProbe::queue(c).first().toObject().value(QStringLiteral("mutation")).toObject();
        QCOMPARE(mutation.value(QStringLiteral("entity_id")).toString(), id);
        // The queued change is based on version 3 in the rows that skip the version too, so the
        // base comes from the known entry and not from the dialog's argument.
        QCOMPARE(mutation.value(QStringLiteral("base_version")).toInteger(), 3);
        QVERIFY(messages.waitFor(QStringLiteral("Saved securely on this device")));
    }
}

// A submitted period closes its time to new entries and closes the entries inside it to every
// change tried here. The Controller refuses on its own, before anything reaches the queue.
void TestEntriesEndToEnd::lockedTime()
{
    LiveController live;
    const QJsonObject inside
        = live.seedEntry(QStringLiteral("2025-03-04T09:00:00Z"), QStringLiteral("2025-03-04T10:00:00Z"));
    const QJsonObject after
        = live.seedEntry(QStringLiteral("2025-03-08T09:00:00Z"), QStringLiteral("2025-03-08T10:00:00Z"));
    // The dates name the last day, the 6th, while end_at is the first instant after it, midnight
    // of the 7th. The lock covers the time up to but not including that instant.
    QVERIFY(!live.server()
                 .addPeriod({ { QStringLiteral("workspace_id"), live.homeWorkspace() },
                     { QStringLiteral("user_id"), live.userId() },
                     { QStringLiteral("status"), QStringLiteral("submitted") },
                     { QStringLiteral("from_date"), QStringLiteral("2025-03-03") },
                     { QStringLiteral("to_date"), QStringLiteral("2025-03-06") },
                     { QStringLiteral("start_at"), QStringLiteral("2025-03-03T00:00:00Z") },
                     { QStringLiteral("end_at"), QStringLiteral("2025-03-07T00:00:00Z") } })
                 .isEmpty());
    QVERIFY(live.connect());
    Controller &c = live.controller();
    // The flag is on the projected copy and is worked out per entry: set for the 4th, not set for
    // the 8th.
    QVERIFY(live.projected(idOf(inside)).value(QStringLiteral("period_locked")).toBool());
    QVERIFY(!live.projected(idOf(after)).value(QStringLiteral("period_locked")).toBool());

    // From 23:00 on the 6th to 01:00 on the 7th: only the first hour lies in the period, and that
    // overlap is enough.
    QVERIFY(!c.addManual(QStringLiteral("Late"), QString(), QStringLiteral("2025-03-06T23:00:00Z"),
        QStringLiteral("2025-03-07T01:00:00Z"), false));
    QCOMPARE(c.message(), QStringLiteral("This time is submitted or approved; reopen its period first."));
    c.deleteEntry(idOf(inside));
    QCOMPARE(c.message(), QStringLiteral("This entry is submitted or approved; reopen its period first"));
    // The times are the ones the entry already has; only the text is new. A locked entry refuses
    // that as well, not just a change of its hours.
    c.editEntry(idOf(inside), QStringLiteral("x"), QString(), false, QStringLiteral("2025-03-04T09:00:00Z"),
        QStringLiteral("2025-03-04T10:00:00Z"));
    QCOMPARE(c.message(), QStringLiteral("This entry is submitted or approved; reopen its period first"));
    c.splitEntry(idOf(inside), QStringLiteral("2025-03-04T09:30:00Z"));
    QCOMPARE(c.message(), QStringLiteral("This entry is submitted or approved; reopen its period first"));
    QCOMPARE(c.pending(), 0);

    // Touching the period's end is not inside it.
    QVERIFY(c.addManual(QStringLiteral("Next day"), QString(), QStringLiteral("2025-03-07T00:00:00Z"),
        QStringLiteral("2025-03-07T01:00:00Z"), false));
    // The neighbouring hour is accepted and waits in the queue, so the earlier refusals did not
    // come from a general block.
    QCOMPARE(c.pending(), 1);
}

// Seeds one entry for each reason to be listed or left out, then checks membership, order and
// texts. Three zones are in play: UTC for storage, Jerusalem for the user and Chatham for the
// device.
void TestEntriesEndToEnd::listsAndTimeTextsInAnotherZone()
{
    LiveController live;
    const QString workspace = live.homeWorkspace();
    // Late evening in UTC is already the next day for the user (Asia/Jerusalem) and for the device.
    const QJsonObject late = live.seedEntry(QStringLiteral("2025-03-04T23:30:00Z"),
        QStringLiteral("2025-03-05T00:30:00Z"), { { QStringLiteral("description"), QStringLiteral("Late") } });
    const QJsonObject morning = live.seedEntry(QStringLiteral("2025-03-05T08:00:00Z"),
        QStringLiteral("2025-03-05T09:15:30Z"), { { QStringLiteral("description"), QStringLiteral("Morning") } });
    const QJsonObject earlier
        = live.seedEntry(QStringLiteral("2025-03-03T10:00:00Z"), QStringLiteral("2025-03-03T10:00:05Z"));
    // An empty stop makes it a running timer. It has to appear as timer() and in neither of the
    // two lists.
    const QJsonObject running = live.seedEntry(QStringLiteral("2025-03-05T10:00:00Z"), QString());
    const QJsonObject deleted
        = live.seedEntry(QStringLiteral("2025-03-02T10:00:00Z"), QStringLiteral("2025-03-02T11:00:00Z"),
            { { QStringLiteral("deleted_at"), QStringLiteral("2025-03-02T12:00:00Z") } });
    // Deleted as well, but through a merge, so unlike the entry above it must stay out of the
    // deleted list.
    const QJsonObject mergedSource
        = live.seedEntry(QStringLiteral("2025-03-01T10:00:00Z"), QStringLiteral("2025-03-01T11:00:00Z"),
            { { QStringLiteral("deleted_at"), QStringLiteral("2025-03-01T12:00:00Z") },
                { QStringLiteral("merged_into_id"), idOf(earlier) } });
    // A colleague's entry in the same workspace and the user's entry in another one stay out.
    const DevServer::Account colleague = live.server().createUser(
        QStringLiteral("colleague@tallyway.example"), QStringLiteral("correct horse battery staple"));
    // As a member, the colleague has time in the very workspace being shown, so only the user id
    // sets that entry apart. It starts on the 6th, later than the user's entries here, and would
    // head the list if it got in.
    QVERIFY(live.server().addMember(workspace, colleague.userId, QStringLiteral("member")));
    QVERIFY(
        !live.server()
             .addEntry({ { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("user_id"), colleague.userId },
                 { QStringLiteral("start_at"), QStringLiteral("2025-03-06T08:00:00Z") },
                 { QStringLiteral("stop_at"), QStringLiteral("2025-03-06T09:00:00Z") } })
             .isEmpty());
    const QString elsewhere = live.server().createWorkspace(QStringLiteral("Zzz other"), live.userId());
    QVERIFY(
        !live.server()
             .addEntry({ { QStringLiteral("workspace_id"), elsewhere }, { QStringLiteral("user_id"), live.userId() },
                 { QStringLiteral("start_at"), QStringLiteral("2025-03-07T08:00:00Z") },
                 { QStringLiteral("stop_at"), QStringLiteral("2025-03-07T09:00:00Z") } })
             .isEmpty());

    QVERIFY(live.connect());
    Controller &c = live.controller();
    // The user now belongs to two workspaces. Should the other one have been opened, all the lists
    // below would be about the wrong entries.
    QCOMPARE(c.workspace(), workspace);
    QCOMPARE(c.timezone(), QStringLiteral("Asia/Jerusalem"));
    QCOMPARE(c.timer().value(QStringLiteral("id")).toString(), idOf(running));

    // Sorted by start as an instant, latest first: the 5th at 08:00Z, the 4th at 23:30Z, the 3rd
    // at 10:00Z.
    QCOMPARE(rowIds(c.entries()), (QStringList { idOf(morning), idOf(late), idOf(earlier) }));
    QCOMPARE(rowIds(c.deletedEntries()), QStringList { idOf(deleted) });
    const QVariantList rows = c.entries();
    // From 08:00:00 to 09:15:30. The seconds are kept, as the five-second entry further down also
    // shows.
    QCOMPARE(rows.at(0).toMap().value(QStringLiteral("duration_text")).toString(), QStringLiteral("01:15:30"));
    QCOMPARE(rows.at(1).toMap().value(QStringLiteral("duration_text")).toString(), QStringLiteral("01:00:00"));
    QCOMPARE(rows.at(2).toMap().value(QStringLiteral("duration_text")).toString(), QStringLiteral("00:00:05"));
    QCOMPARE(rows.at(1).toMap().value(QStringLiteral("description")).toString(), QStringLiteral("Late"));
    QCOMPARE(c.deletedEntries().first().toMap().value(QStringLiteral("duration_text")).toString(),
        QStringLiteral("01:00:00"));

    // The texts follow the zone they are given, never the device's own.
    const QString zone = c.timezone();
    const QString lateStart = late.value(QStringLiteral("start_at")).toString();
    // 23:30Z on the 4th is 01:30 on the 5th in Jerusalem. The device would also say the 5th, but
    // at 13:15, so it is the stamps below that tell the two zones apart.
    QCOMPARE(c.entryDay(lateStart, zone), QStringLiteral("2025-03-05"));
    QCOMPARE(c.entryStamp(lateStart, zone), QStringLiteral("2025-03-05 01:30"));
    QCOMPARE(c.entryInputStamp(lateStart, zone), QStringLiteral("2025-03-05T01:30:00+02:00"));
    QCOMPARE(c.entryDay(lateStart, QStringLiteral("UTC")), QStringLiteral("2025-03-04"));
    // In July the same zone is at +03:00. The offset belongs to the date being shown, not to today
    // and not to the zone as a whole.
    QCOMPARE(
        c.entryInputStamp(QStringLiteral("2025-07-01T12:00:00Z"), zone), QStringLiteral("2025-07-01T15:00:00+03:00"));
    // An unknown zone or an unreadable time gives an empty text. Falling back to UTC or the
    // device's zone would show a wrong time that looks right.
    QCOMPARE(c.entryDay(lateStart, QStringLiteral("Not/AZone")), QString());
    QCOMPARE(c.entryStamp(QStringLiteral("yesterday"), zone), QString());

    // A manual entry written with the device's offset is stored in UTC and sorts by that.
    int before = live.readyCount();
    // 23:00 at +13:45 is 09:15Z on the same day, later than Morning's 08:00Z, so it comes first.
    // It also overlaps the last half minute of Morning, and that does not get it refused.
    QVERIFY(c.addManual(QStringLiteral("Kiwi"), QString(), QStringLiteral("2025-03-05T23:00:00+13:45"),
        QStringLiteral("2025-03-06T00:00:00+13:45"), false));
    QVERIFY(live.settle(before));
    const QVariantMap newest = c.entries().first().toMap();
    QCOMPARE(newest.value(QStringLiteral("description")).toString(), QStringLiteral("Kiwi"));
    QCOMPARE(newest.value(QStringLiteral("start_at")).toString(), QStringLiteral("2025-03-05T09:15:00Z"));
    // Everything after the new first row must be as before: the addition moves the others down
    // without reordering them.
    QCOMPARE(rowIds(c.entries()).mid(1), (QStringList { idOf(morning), idOf(late), idOf(earlier) }));

    // A time without an offset would depend on the device's zone, so it is refused.
    QVERIFY(!c.addManual(QStringLiteral("Local"), QString(), QStringLiteral("2025-03-05T09:00:00"),
        QStringLiteral("2025-03-05T10:00:00"), false));
    // The refusal is checked through the return value and the text; compareWithServer below then
    // shows that nothing was left pending.
    QCOMPARE(
        c.message(), QStringLiteral("Enter valid ISO timestamps with an explicit offset; end must be after start."));
    compareWithServer(live);
}

// The same expectations for both ways of building the lists, so the choice between them cannot
// change what the user sees.
void TestEntriesEndToEnd::listedDaysFollowTheUsersZone_data()
{
    QTest::addColumn<bool>("onTheEngine");
    QTest::newRow("listed here") << false;
    QTest::newRow("listed on the engine") << true;
}

// At a restart the stored entries are listed before the server confirms the identity, in the zone
// the Controller has by then (Asia/Jerusalem). Once the identity is accepted with its own zone, the
// same entries are listed again in it, with that zone's day labels and totals, though nothing else
// changed.
void TestEntriesEndToEnd::listedDaysFollowTheUsersZone()
{
    QFETCH(bool, onTheEngine);
    // Declared before both Controllers and so destroyed after them; it carries the account and the
    // entries across the restart.
    auto server = E2E::openServer();
    QVERIFY(server);
    const QString user = server->developmentUserId();
    const QString workspace
        = server->store().workspacesOf(user).first().toObject().value(QStringLiteral("id")).toString();
    // Kiritimati is fourteen hours ahead of UTC: 11:00Z is already the 2nd there, 08:00Z and 09:00Z
    // still the 1st; in Jerusalem all three are the 1st.
    const QList<std::pair<QString, QString>> spans { { "2026-03-01T11:00:00Z", "2026-03-01T11:30:00Z" },
        { "2026-03-01T09:00:00Z", "2026-03-01T10:00:00Z" }, { "2026-03-01T08:00:00Z", "2026-03-01T08:15:00Z" } };
    for (const auto &[start, stop] : spans) {
        QVERIFY(!server
                     ->addEntry({ { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("user_id"), user },
                         { QStringLiteral("start_at"), start }, { QStringLiteral("stop_at"), stop } })
                     .isEmpty());
    }
    // This block is the first run. Its Controller is gone before the second one is created, so the
    // restart begins from what was stored.
    const QString zone = QStringLiteral("Pacific/Kiritimati");
    {
        Controller first;
        QVERIFY(E2E::connectAndWait(first, *server));
        // Starts from the identity the server really gave and replaces only the zone. To the
        // Controller it stays the same user, with a different setting.
        QJsonObject identity = ControllerProbe::me(first);
        identity.insert(QStringLiteral("timezone"), zone);
        DevFault moved;
        moved.path = QStringLiteral("/v1/me");
        moved.method = "GET";
        // Used here not to cause a failure but to answer successfully with a changed body. It has
        // to last, because the restarted Controller asks for the identity again.
        moved.status = 200;
        moved.content = QJsonDocument(identity).toJson(QJsonDocument::Compact);
        moved.times = 0;
        server->addFault(moved);
        ControllerProbe::fetchIdentity(first);
        // The zone must have been taken over and all activity ended before the block closes.
        QVERIFY(E2E::waitUntil([&] { return first.timezone() == zone; }));
        QVERIFY(E2E::waitForQuiet(first));
    }

    Controller restarted;
    // A threshold of 0 sends even these three entries the background way. It has to be set before
    // connecting, since the lists are first built during the start.
    if (onTheEngine)
        ControllerProbe::setListsInBackgroundFrom(restarted, 0);
    QStringList zonesListed;
    // Notes the zone of the lists each time it differs from the last one noted, and ignores the
    // time before any rows exist. Connected before the start, or the first listing would be
    // missed.
    connect(&restarted, &Controller::changed, &restarted, [&] {
        const QString listed = restarted.entryDays().zone;
        if (!restarted.entryRows().isEmpty() && (zonesListed.isEmpty() || zonesListed.last() != listed))
            zonesListed.append(listed);
    });
    QVERIFY(E2E::connectAndWait(restarted, *server));
    QVERIFY(E2E::waitForQuiet(restarted));
    QCOMPARE(restarted.timezone(), zone);
    // Exactly two listings by zone, in this order: the stored entries in the earlier zone first,
    // then the same ones in the user's own. A list that never followed the new identity would
    // leave only the first.
    QCOMPARE(zonesListed, (QStringList { QStringLiteral("Asia/Jerusalem"), zone }));
    const EntryDayRows days = restarted.entryDays();
    QCOMPARE(days.zone, zone);
    QCOMPARE(restarted.entryRows().size(), 3);
    QCOMPARE(days.rows.size(), 3);
    // In Kiritimati the half hour from 11:00Z falls on the 2nd, alone with 1800 seconds. The other
    // two share the 1st: 3600 and 900 make 4500. The flags mark the first and the last row of a
    // day, so a lone row has both. In Jerusalem it would be one day of 6300.
    const QList<EntryDayRow> expected { { QStringLiteral("2026-03-02"), 1800, 1800, true, true },
        { QStringLiteral("2026-03-01"), 4500, 3600, true, false },
        { QStringLiteral("2026-03-01"), 4500, 900, false, true } };
    // The size was compared above, so indexing the expected list with the same i stays in range.
    for (qsizetype i = 0; i < days.rows.size(); ++i) {
        const EntryDayRow &row = days.rows.at(i);
        QVERIFY2(row == expected.at(i),
            qPrintable(QStringLiteral("row %1: %2 %3 %4").arg(i).arg(row.day).arg(row.dayTotal).arg(row.seconds)));
    }
}

// The server's own rules, each row one raw request with the status and error code it must get. An
// empty code goes with success.
void TestEntriesEndToEnd::serverSplitAndMergeRules_data()
{
    // {ws}, and entries {a} (09–11), {b} (12–13), {run}, {gone}, {theirs}, {locked} (inside an
    // approved period) and {early} (before it)
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("ifMatch");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    // %1 is filled in here with a placeholder such as {a}; the placeholders themselves are
    // replaced in the test, once the entries exist and have ids.
    const QString split = QStringLiteral("/v1/workspaces/{ws}/time-entries/%1/split");
    const QString merge = QStringLiteral("/v1/workspaces/{ws}/time-entries/merge");
    const QByteArray tenOClock = R"({"split_at":"2025-03-04T10:00:00Z"})";
    QTest::newRow("split inside") << split.arg("{a}") << tenOClock << QByteArray("\"1\"") << 201 << "";
    // The header is optional on the server: without it the version is not checked and the split
    // goes ahead.
    QTest::newRow("split without If-Match") << split.arg("{a}") << tenOClock << QByteArray() << 201 << "";
    QTest::newRow("split with another version")
        << split.arg("{a}") << tenOClock << QByteArray("\"2\"") << 412 << "VERSION_MISMATCH";
    // A split at the very start, or at the stop in the next row, would leave a part of zero
    // length, so the time must lie strictly between the two.
    QTest::newRow("split at the start") << split.arg("{a}") << QByteArray(R"({"split_at":"2025-03-04T09:00:00Z"})")
                                        << QByteArray() << 422 << "VALIDATION_FAILED";
    QTest::newRow("split at the stop") << split.arg("{a}") << QByteArray(R"({"split_at":"2025-03-04T11:00:00Z"})")
                                       << QByteArray() << 422 << "VALIDATION_FAILED";
    // The server refuses a fraction of a second, whereas the Controller drops it from a manual
    // entry before anything is sent.
    QTest::newRow("split with a fraction")
        << split.arg("{a}") << QByteArray(R"({"split_at":"2025-03-04T10:00:00.500Z"})") << QByteArray() << 422
        << "VALIDATION_FAILED";
    // The timer started at 09:00 and the split is at 10:00, so the time itself would be
    // acceptable; it is the missing end that is refused. The deleted and the locked entry below
    // also get a time within their hours.
    QTest::newRow("split of a running timer")
        << split.arg("{run}") << QByteArray(R"({"split_at":"2025-03-05T10:00:00Z"})") << QByteArray() << 409
        << "ENTRY_RUNNING";
    QTest::newRow("split of a deleted entry")
        << split.arg("{gone}") << QByteArray(R"({"split_at":"2025-03-02T10:30:00Z"})") << QByteArray() << 409
        << "ENTRY_DELETED";
    QTest::newRow("split of a locked entry")
        << split.arg("{locked}") << QByteArray(R"({"split_at":"2025-02-10T09:30:00Z"})") << QByteArray() << 409
        << "PERIOD_LOCKED";
    // Bob's entry is in the same workspace and covers ten o'clock too. The answer is "not found",
    // the same as for an id that does not exist, and not a complaint about rights.
    QTest::newRow("split of a colleague's entry")
        << split.arg("{theirs}") << tenOClock << QByteArray() << 404 << "ENTRY_NOT_FOUND";
    QTest::newRow("merge two")
        << merge
        << QByteArray(
               R"({"entries":[{"id":"{a}","expected_version":1},{"id":"{b}","expected_version":1}],"metadata_from_entry_id":"{b}"})")
        << QByteArray() << 201 << "";
    QTest::newRow("merge one")
        << merge << QByteArray(R"({"entries":[{"id":"{a}","expected_version":1}],"metadata_from_entry_id":"{a}"})")
        << QByteArray() << 422 << "VALIDATION_FAILED";
    // Two items in the list, but one entry. The minimum of two is about different entries, so
    // repeating an id does not meet it.
    QTest::newRow("merge the same entry twice")
        << merge
        << QByteArray(
               R"({"entries":[{"id":"{a}","expected_version":1},{"id":"{a}","expected_version":1}],"metadata_from_entry_id":"{a}"})")
        << QByteArray() << 422 << "VALIDATION_FAILED";
    // The running timer is Ada's own entry, but it is not in the list to merge, and the details
    // can come only from one that is.
    QTest::newRow("merge keeping details of an outsider")
        << merge
        << QByteArray(
               R"({"entries":[{"id":"{a}","expected_version":1},{"id":"{b}","expected_version":1}],"metadata_from_entry_id":"{run}"})")
        << QByteArray() << 422 << "VALIDATION_FAILED";
    // A version given in the body is answered with 409 VERSION_CONFLICT, one given in If-Match
    // with 412 VERSION_MISMATCH. A client has to handle both.
    QTest::newRow("merge with a stale version")
        << merge
        << QByteArray(
               R"({"entries":[{"id":"{a}","expected_version":1},{"id":"{b}","expected_version":3}],"metadata_from_entry_id":"{a}"})")
        << QByteArray() << 409 << "VERSION_CONFLICT";
    QTest::newRow("merge with a running timer")
        << merge
        << QByteArray(
               R"({"entries":[{"id":"{a}","expected_version":1},{"id":"{run}","expected_version":1}],"metadata_from_entry_id":"{a}"})")
        << QByteArray() << 409 << "ENTRY_RUNNING";
    QTest::newRow("merge with a colleague's entry")
        << merge
        << QByteArray(
               R"({"entries":[{"id":"{a}","expected_version":1},{"id":"{theirs}","expected_version":1}],"metadata_from_entry_id":"{a}"})")
        << QByteArray() << 404 << "ENTRY_NOT_FOUND";
    QTest::newRow("merge with a locked entry")
        << merge
        << QByteArray(
               R"({"entries":[{"id":"{locked}","expected_version":1},{"id":"{a}","expected_version":1}],"metadata_from_entry_id":"{a}"})")
        << QByteArray() << 409 << "PERIOD_LOCKED";
    // Neither entry lies in the approved February: one is from 20 January, the other from 4 March.
    // The merged entry would run from the first to the second and so cover the whole locked month.
    QTest::newRow("merge whose span covers a locked period")
        << merge
        << QByteArray(
               R"({"entries":[{"id":"{early}","expected_version":1},{"id":"{a}","expected_version":1}],"metadata_from_entry_id":"{a}"})")
        << QByteArray() << 409 << "PERIOD_LOCKED";
}

// Talks to the server directly, without a Controller, so the Controller's own checks cannot hide a
// missing rule on the server. Refused requests must leave the entries untouched; accepted ones are
// checked in the next snapshot.
void TestEntriesEndToEnd::serverSplitAndMergeRules()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, ifMatch);
    QFETCH(int, status);
    QFETCH(QString, code);

    DevServerFixture fixture;
    QVERIFY(fixture.isListening());
    DevServer &server = fixture.server();
    // Ada makes the requests as a plain member, which matters for the count below: a member's
    // snapshot holds only her own time.
    const auto ada = fixture.addAccount(QStringLiteral("ada@tallyway.example"), QStringLiteral("member"));
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    QVERIFY(server.addMember(ada.workspaceId, bob.userId, QStringLiteral("member")));
    // Adds an entry to Ada's workspace and returns its id. The extra fields go in last, so they
    // can add to the basic ones or replace them.
    const auto entry = [&](const QString &user, const QString &start, const QJsonValue &stop,
                           const QJsonObject &extra = {}) {
        QJsonObject fields { { QStringLiteral("workspace_id"), ada.workspaceId }, { QStringLiteral("user_id"), user },
            { QStringLiteral("start_at"), start }, { QStringLiteral("stop_at"), stop } };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        return idOf(server.addEntry(fields));
    };
    // The keys keep their braces, so each one matches only its own placeholder. That also makes
    // the order of replacement irrelevant, which a QHash does not promise.
    QHash<QString, QString> ids;
    ids.insert(QStringLiteral("{a}"),
        entry(ada.userId, QStringLiteral("2025-03-04T09:00:00Z"), QStringLiteral("2025-03-04T11:00:00Z")));
    ids.insert(QStringLiteral("{b}"),
        entry(ada.userId, QStringLiteral("2025-03-04T12:00:00Z"), QStringLiteral("2025-03-04T13:00:00Z")));
    ids.insert(QStringLiteral("{run}"), entry(ada.userId, QStringLiteral("2025-03-05T09:00:00Z"), QJsonValue::Null));
    ids.insert(QStringLiteral("{gone}"),
        entry(ada.userId, QStringLiteral("2025-03-02T10:00:00Z"), QStringLiteral("2025-03-02T11:00:00Z"),
            { { QStringLiteral("deleted_at"), QStringLiteral("2025-03-02T12:00:00Z") } }));
    ids.insert(QStringLiteral("{locked}"),
        entry(ada.userId, QStringLiteral("2025-02-10T09:00:00Z"), QStringLiteral("2025-02-10T10:00:00Z")));
    ids.insert(QStringLiteral("{early}"),
        entry(ada.userId, QStringLiteral("2025-01-20T09:00:00Z"), QStringLiteral("2025-01-20T10:00:00Z")));
    ids.insert(QStringLiteral("{theirs}"),
        entry(bob.userId, QStringLiteral("2025-03-04T09:00:00Z"), QStringLiteral("2025-03-04T11:00:00Z")));
    // All of February, ending with the first instant of March. It is approved here and only
    // submitted in lockedTime; both states lock the time.
    QVERIFY(
        !server
             .addPeriod({ { QStringLiteral("workspace_id"), ada.workspaceId },
                 { QStringLiteral("user_id"), ada.userId }, { QStringLiteral("status"), QStringLiteral("approved") },
                 { QStringLiteral("start_at"), QStringLiteral("2025-02-01T00:00:00Z") },
                 { QStringLiteral("end_at"), QStringLiteral("2025-03-01T00:00:00Z") } })
             .isEmpty());
    // path and body are copies belonging to this run, so replacing inside them leaves the table of
    // rows as it was.
    path.replace(QStringLiteral("{ws}"), ada.workspaceId);
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        path.replace(it.key(), it.value());
        body.replace(it.key().toUtf8(), it.value().toUtf8());
    }
    const QJsonArray before = server.entries(ada.workspaceId);

    HeaderList headers;
    // An empty column means that no header is sent at all, which is a different case from a header
    // with an empty value.
    if (!ifMatch.isEmpty())
        headers.append({ QByteArrayLiteral("If-Match"), ifMatch });
    const auto reply = fixture.callRaw("POST", path, body, ada.token, headers);
    QCOMPARE(reply.status, status);
    if (status >= 400) {
        QCOMPARE(reply.errorCode(), code);
        // The whole list is compared, Bob's entry included, so a refusal that had already changed
        // something before it failed would show.
        QCOMPARE(text(server.entries(ada.workspaceId)), text(before));
        return;
    }

    // What the next snapshot holds of the user's own time.
    const auto snapshot
        = fixture.call("GET", QStringLiteral("/v1/sync/snapshot?workspace_id=") + ada.workspaceId, {}, ada.token);
    QCOMPARE(snapshot.status, 200);
    const QJsonArray entries = snapshot.json.value(QStringLiteral("time_entries")).toArray();
    // Indexed by id, so the checks don't depend on the order in which the snapshot lists the
    // entries.
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue &value : entries)
        byId.insert(idOf(value.toObject()), value.toObject());
    if (path.endsWith(QLatin1String("/split"))) {
        // Seven entries existed before. The split adds an eighth and Bob's is left out, which
        // makes seven again.
        QCOMPARE(entries.size(), before.size()); // the colleague's entry is not in a member's snapshot
        const QJsonObject first = byId.value(ids.value(QStringLiteral("{a}")));
        QCOMPARE(first.value(QStringLiteral("stop_at")).toString(), QStringLiteral("2025-03-04T10:00:00Z"));
        // The shortened original moves from version 1 to 2 and its duration is worked out anew:
        // 09:00 to 10:00 is 3600 seconds.
        QCOMPARE(first.value(QStringLiteral("version")).toInteger(), 2);
        QCOMPARE(first.value(QStringLiteral("duration_seconds")).toInteger(), 3600);
        const QJsonArray parts = reply.json.value(QStringLiteral("entries")).toArray();
        QCOMPARE(parts.size(), 2);
        // The reply lists the shortened original first and the new part second. The new one is
        // looked up in the snapshot by its id and starts its own count at version 1.
        const QJsonObject second = byId.value(idOf(parts.at(1).toObject()));
        QCOMPARE(second.value(QStringLiteral("start_at")).toString(), QStringLiteral("2025-03-04T10:00:00Z"));
        QCOMPARE(second.value(QStringLiteral("stop_at")).toString(), QStringLiteral("2025-03-04T11:00:00Z"));
        QCOMPARE(second.value(QStringLiteral("version")).toInteger(), 1);
    } else {
        const QJsonObject merged = reply.json.value(QStringLiteral("entry")).toObject();
        // Whole objects are compared: what the merge answered must be field for field what the
        // next sync delivers.
        QCOMPARE(byId.value(idOf(merged)), merged);
        QCOMPARE(merged.value(QStringLiteral("start_at")).toString(), QStringLiteral("2025-03-04T09:00:00Z"));
        QCOMPARE(merged.value(QStringLiteral("stop_at")).toString(), QStringLiteral("2025-03-04T13:00:00Z"));
        // Becoming part of a merge counts as a change to each source, hence version 2 for both,
        // along with the deletion time and the pointer.
        for (const QString &source : { ids.value(QStringLiteral("{a}")), ids.value(QStringLiteral("{b}")) }) {
            QCOMPARE(byId.value(source).value(QStringLiteral("merged_into_id")).toString(), idOf(merged));
            QVERIFY(byId.value(source).value(QStringLiteral("deleted_at")).isString());
            QCOMPARE(byId.value(source).value(QStringLiteral("version")).toInteger(), 2);
        }
    }
}

// Written out instead of using QTEST_MAIN, because the zone has to be set before the application
// object exists.
int main(int argc, char **argv)
{
    // Before anything reads the local zone.
    qputenv("TZ", kDeviceZone);
    // Makes the C library take over the new TZ value at once instead of keeping a zone it may have
    // read earlier.
    tzset();
    QApplication app(argc, argv);
    TestEntriesEndToEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entries_e2e.moc"
