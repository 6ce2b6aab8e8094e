// The durable state and the offline queue's records and rules: reading a stored state, the
// queue items, blocked changes, the pending-change export, judging a push reply, applying an
// acknowledgement and discarding a blocked change.
#include "sync/syncstate.h"
#include "syncfixtures.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

// Runs SyncState's rules over hand-built JSON states and compares what comes back, including the
// exact error texts and the copy offered for saving. Most tests are table-driven: a _data slot
// fills typed columns, and the slot of the same name fetches them by column name once per row. The
// rows follow a queued change through its life: it is built, sent in a push, judged from the HTTP
// reply, then acknowledged or left blocked at the head until it is discarded. Refused or unsaved
// steps must leave the state as it was, so those rows expect their own input back. The metatype
// declaration lets a verdict be a column in such a table.
Q_DECLARE_METATYPE(SyncState::PushVerdict)

using namespace SyncFixtures;

namespace {

// Builds a save callback whose outcome the test chooses. It captures the two pointers, not what
// they point at, so the counter and the object must outlive the callback; both callers keep them
// as locals of the same test.
SyncState::SaveCallback recorder(bool ok, int *calls, QJsonObject *saved)
{
    return [ok, calls, saved](const QJsonObject &copy) {
        // Counted before the outcome is returned, so a save that fails still counts as one
        // attempt. The "save failed" rows depend on this, expecting one call and an unchanged
        // state.
        ++*calls;
        *saved = copy;
        return ok;
    };
}

} // namespace

// Qt Test finds the tests through the private slots. A slot ending in _data is not a test itself
// but runs before its namesake to fill the table, so the two names must stay in step. There are no
// fields, so no test depends on what another left behind.
class TstSyncState : public QObject
{
    Q_OBJECT

private slots:
    void durableMembers_data();
    void durableMembers();
    void snapshotProjects_data();
    void snapshotProjects();
    void mutationShape();
    void entityBlocked_data();
    void entityBlocked();
    void conflictDetails_data();
    void conflictDetails();
    void pendingExport();
    void judgePush_data();
    void judgePush();
    void refusedPushBlocksTheHead();
    void acknowledge_data();
    void acknowledge();
    void discardBlocked_data();
    void discardBlocked();
    void conflictRequests_data();
    void conflictRequests();
    void pushBody();
};

void TstSyncState::durableMembers_data()
{
    QTest::addColumn<QJsonObject>("stored");
    QTest::addColumn<QJsonObject>("expected");

    // The default for each of the eleven keys, in the type the reader expects. The rows for
    // missing and wrongly typed keys both compare against it.
    const QJsonObject empty { { "auth", QJsonObject() }, { "signed_out", false }, { "me", QJsonObject() },
        { "workspaces", QJsonArray() }, { "workspace", "" }, { "snapshot", QJsonObject() }, { "timer", QJsonObject() },
        { "queue", QJsonArray() }, { "recovery_history", QJsonArray() }, { "norvel_native_pending", QJsonObject() },
        { "first_workspace_request", QJsonObject() } };
    // Gives every key a value that differs from its default, so a key lost on the way through the
    // records shows up as a difference instead of passing as empty.
    const QJsonObject full { { "auth",
                                 QJsonObject { { "user_id", U }, { "session_id", "s-1" }, { "token", "opaque" } } },
        { "signed_out", true }, { "me", QJsonObject { { "id", U } } },
        { "workspaces", QJsonArray { QJsonObject { { "id", W } } } }, { "workspace", W },
        { "snapshot", QJsonObject { { "time_entries", QJsonArray { entry("a", "08:00:00", "09:00:00") } } } },
        { "timer", entry("t", "10:00:00") }, { "queue", QJsonArray { item("entry.delete", "a", {}) } },
        { "recovery_history", QJsonArray { QJsonObject { { "kind", "discard_blocked" } } } },
        { "norvel_native_pending", QJsonObject { { "state", "x" } } },
        { "first_workspace_request", QJsonObject { { "key", "k" } } } };

    QTest::newRow("every key of its type is kept") << full << full;
    QTest::newRow("missing keys read as empty") << QJsonObject() << empty;
    QTest::newRow("other keys are ignored")
        << with(full, { { "future_key", 1 }, { "cache", QJsonArray { 1 } } }) << full;
    // A wrong type must not be converted: workspace 17 becomes "" and not "17", and the text
    // "true" leaves signed_out false. One bad key must not make the read fail either.
    QTest::newRow("every key of another type reads as empty") << QJsonObject { { "auth", QJsonArray { 1 } },
        { "signed_out", "true" }, { "me", "user-1" }, { "workspaces", QJsonObject() }, { "workspace", 17 },
        { "snapshot", QJsonArray() }, { "timer", "running" }, { "queue", QJsonObject { { "0", 1 } } },
        { "recovery_history", "none" }, { "norvel_native_pending", 1 },
        { "first_workspace_request", QJsonValue::Null } } << empty;
    // Only a JSON true counts as signed out. The rest of the object stays full, which shows that
    // one bad key does not reset its neighbours.
    QTest::newRow("signed_out as number one is not true")
        << with(full, { { "signed_out", 1 } }) << with(full, { { "signed_out", false } });
    QTest::newRow("workspace as null is none")
        << with(full, { { "workspace", QJsonValue::Null } }) << with(full, { { "workspace", "" } });
}

// Goes from stored JSON to the records and back, so reading and writing are checked together. A
// key handled on one side only fails here.
void TstSyncState::durableMembers()
{
    QFETCH(QJsonObject, stored);
    QFETCH(QJsonObject, expected);
    const QJsonObject rebuilt = SyncState::durableState(SyncState::durableMembers(stored));
    // Pins the number of keys written, so a new durable key needs this count, the two base objects
    // and the wrong-type row updated together.
    QCOMPARE(rebuilt.size(), 11);
    QCOMPARE(text(rebuilt), text(expected));
}

void TstSyncState::snapshotProjects_data()
{
    QTest::addColumn<QJsonObject>("snapshot");
    QTest::addColumn<QJsonArray>("expected");

    const QJsonArray projects { QJsonObject { { "id", "p-1" }, { "name", "Design" } } };
    QTest::newRow("catalog projects") << QJsonObject { { "catalog", QJsonObject { { "projects", projects } } } }
                                      << projects;
    // A snapshot with no catalog and one whose projects have the wrong type both give an empty
    // array, so a caller can iterate without checking first.
    QTest::newRow("no catalog") << QJsonObject() << QJsonArray();
    QTest::newRow("projects not an array")
        << QJsonObject { { "catalog", QJsonObject { { "projects", "p-1" } } } } << QJsonArray();
}

void TstSyncState::snapshotProjects()
{
    QFETCH(QJsonObject, snapshot);
    QFETCH(QJsonArray, expected);
    QCOMPARE(text(SyncState::snapshotProjects(snapshot)), text(expected));
}

// Fixes the names and types of the fields a change is sent with. Passing the mutation id makes the
// result predictable; the calls that leave it out take the generated one.
void TstSyncState::mutationShape()
{
    const QJsonObject payload { { "description", "Review" } };
    const QJsonObject given = SyncState::mutation("entry.update", "e-1", 4, payload, "device-1", W, "m-1");
    QCOMPARE(text(given),
        text(QJsonObject { { "mutation_id", "m-1" }, { "device_id", "device-1" }, { "workspace_id", W },
            { "entity_id", "e-1" }, { "base_version", 4 }, { "operation", "entry.update" }, { "payload", payload } }));
    // The version has to be a JSON number; the server would otherwise be sent text such as "4".
    QVERIFY(given.value("base_version").isDouble());

    // A new change draws its own id, the push's Idempotency-Key: a plain UUID, new every time.
    const QString first = SyncState::mutation("timer.start", "e-2", 0, {}, "d", W).value("mutation_id").toString();
    const QString second = SyncState::mutation("timer.start", "e-2", 0, {}, "d", W).value("mutation_id").toString();
    // The anchored pattern also rules out the braces that QUuid's default text form has, as well
    // as capital hex digits.
    QVERIFY(
        QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(first).hasMatch());
    QVERIFY(first != second);

    // A fresh queue item carries just its status and the untouched mutation. A result member
    // appears only once a reply has blocked the item, as the acknowledge rows show.
    QCOMPARE(text(SyncState::pendingItem(given)), text(QJsonObject { { "status", "pending" }, { "mutation", given } }));
}

// An entity is blocked when some queue item for it is not pending, wherever that item stands in
// the queue.
void TstSyncState::entityBlocked_data()
{
    QTest::addColumn<QJsonArray>("queue");
    QTest::addColumn<QString>("entity");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty queue") << QJsonArray() << "a" << false;
    QTest::newRow("pending change only") << QJsonArray { item("entry.update", "a", {}) } << "a" << false;
    QTest::newRow("conflict") << QJsonArray { item("entry.update", "a", {}, 3, "conflict") } << "a" << true;
    // The blocked item is second here, so looking at the head alone would wrongly answer false.
    QTest::newRow("rejected behind pending")
        << QJsonArray { item("entry.update", "b", {}), item("entry.delete", "a", {}, 3, "rejected") } << "a" << true;
    QTest::newRow("another entity blocked")
        << QJsonArray { item("entry.update", "b", {}, 3, "conflict") } << "a" << false;
    // Blocked means "not stated as pending", not "stated as conflict or rejected", so an item with
    // no status at all holds its entity back.
    QTest::newRow("item without status counts as blocked")
        << QJsonArray { without(item("entry.update", "a", {}), "status") } << "a" << true;
    // Replaces the id "5" with the number 5 inside the mutation. The item is in conflict, so the
    // expected false can only come from the ids being compared with their types.
    QJsonObject numeric = item("entry.update", "5", {}, 3, "conflict");
    numeric.insert("mutation", with(numeric.value("mutation").toObject(), { { "entity_id", 5 } }));
    QTest::newRow("numeric entity id is not its text") << QJsonArray { numeric } << "5" << false;
}

void TstSyncState::entityBlocked()
{
    QFETCH(QJsonArray, queue);
    QFETCH(QString, entity);
    QFETCH(bool, expected);
    QCOMPARE(SyncState::entityBlocked(queue, entity), expected);
}

// The result is text laid out for reading, so the rows compare it character by character. Pending
// items are left out, wherever they stand around a blocked one.
void TstSyncState::conflictDetails_data()
{
    QTest::addColumn<QJsonArray>("queue");
    QTest::addColumn<QString>("expected");

    const QJsonObject blocked { { "status", "conflict" }, { "mutation", QJsonObject { { "mutation_id", "m1" } } },
        { "result", QJsonObject { { "status", "conflict" } } } };
    const QJsonObject pending { { "status", "pending" }, { "mutation", QJsonObject { { "mutation_id", "m2" } } } };
    // The keys come out sorted (mutation, result, status) because QJsonObject keeps them in that
    // order, not in the order in which the item was written above.
    const QString one = "[\n"
                        "    {\n"
                        "        \"mutation\": {\n"
                        "            \"mutation_id\": \"m1\"\n"
                        "        },\n"
                        "        \"result\": {\n"
                        "            \"status\": \"conflict\"\n"
                        "        },\n"
                        "        \"status\": \"conflict\"\n"
                        "    }\n"
                        "]";

    // An empty list still gives an opening and a closing bracket on two lines. There is no line
    // break at the end, although QJsonDocument's indented output adds one, so it has to be
    // removed.
    QTest::newRow("empty queue") << QJsonArray() << "[\n]";
    QTest::newRow("only pending items") << QJsonArray { pending, pending } << "[\n]";
    QTest::newRow("blocked head before pending items") << QJsonArray { blocked, pending } << one;
    QTest::newRow("blocked item behind pending ones") << QJsonArray { pending, blocked, pending } << one;
}

void TstSyncState::conflictDetails()
{
    QFETCH(QJsonArray, queue);
    QFETCH(QString, expected);
    QCOMPARE(SyncState::conflictDetails(queue), expected);
}

// Checks the export twice: as bytes, because the layout is part of the format, and parsed back, to
// show that the queue and the history survive unchanged, blocked items included.
void TstSyncState::pendingExport()
{
    const QJsonArray queue { item("entry.update", "a", { { "description", "x" } }, 3, "conflict") };
    const QJsonArray history { QJsonObject { { "kind", "discard_blocked" } } };
    const QByteArray file = SyncState::pendingExport(queue, history);
    QVERIFY(file.startsWith("{\n    \"format\": \"timer-native-pending-v1\",\n    \"queue\": [\n        {\n"));
    // Unlike the conflict details, the exported file keeps its final line break.
    QVERIFY(file.endsWith("\n}\n"));
    QCOMPARE(text(QJsonDocument::fromJson(file).object()),
        text(QJsonObject {
            { "format", "timer-native-pending-v1" }, { "queue", queue }, { "recovery_history", history } }));
    // With nothing to export, both arrays are still written, so a reader finds the same three keys
    // whatever the state.
    QCOMPARE(SyncState::pendingExport({}, {}),
        QByteArray("{\n    \"format\": \"timer-native-pending-v1\",\n    \"queue\": [\n    ],\n"
                   "    \"recovery_history\": [\n    ]\n}\n"));
}

// A 200 is judged by its single result; any other status is judged by the code alone. Each row
// also gives the acknowledgement that acknowledge would receive, since the two methods have to
// agree on its shape.
void TstSyncState::judgePush_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<SyncState::PushVerdict>("verdict");
    QTest::addColumn<QJsonObject>("acknowledgement"); // what `acknowledge` is handed; {} when nothing

    using V = SyncState::PushVerdict;
    // Takes the status as a JSON value and not as a string, so that one row can send the number 1
    // in its place.
    auto result = [](const QJsonValue &status) {
        return QJsonObject { { "mutation_id", "m-1" }, { "status", status },
            { "canonical", QJsonObject { { "id", "e-1" } } } };
    };
    auto results = [](const QJsonArray &elements) { return QJsonObject { { "results", elements } }; };

    QTest::newRow("200 accepted") << 200 << results({ result("accepted") }) << V::Accepted << result("accepted");
    QTest::newRow("200 conflict") << 200 << results({ result("conflict") }) << V::Conflict << result("conflict");
    QTest::newRow("200 rejected") << 200 << results({ result("rejected") }) << V::Rejected << result("rejected");
    QTest::newRow("200 unknown status") << 200 << results({ result("Accepted") }) << V::UnknownStatus
                                        << result("Accepted");
    QTest::newRow("200 status not text") << 200 << results({ result(1) }) << V::UnknownStatus << result(1);
    // The count is right but the element is no object, so the verdict is about the status and not
    // the count, and there is nothing to hand on.
    QTest::newRow("200 result not an object") << 200 << results({ "accepted" }) << V::UnknownStatus << QJsonObject();
    QTest::newRow("200 no results") << 200 << results({}) << V::UnexpectedCount << QJsonObject();
    // A push body holds one mutation, so exactly one result is expected. Two are refused even
    // though both say accepted, because it would be unclear which one answers the head.
    QTest::newRow("200 two results") << 200 << results({ result("accepted"), result("accepted") }) << V::UnexpectedCount
                                     << QJsonObject();
    QTest::newRow("200 results missing") << 200 << QJsonObject() << V::UnexpectedCount << QJsonObject();
    QTest::newRow("200 results an object")
        << 200 << QJsonObject { { "results", result("accepted") } } << V::UnexpectedCount << QJsonObject();

    const QJsonObject error { { "error",
        QJsonObject { { "code", "VALIDATION_FAILED" }, { "message", "stop before start" } } } };
    // These codes say nothing final about the change, so the head stays pending and no
    // acknowledgement is made, even though the reply has an error body. Zero stands for no answer
    // at all. 201 and 204 are here too: of the success codes only 200 is read for results.
    for (int status : { 0, 201, 204, 302, 401, 408, 429, 500, 502, 503, 504 })
        QTest::addRow("%d stays pending", status) << status << error << V::Retry << QJsonObject();
    // The remaining 4xx codes are a refusal of the change itself. The reply then has no results,
    // so an acknowledgement is made up from the head's mutation id, the HTTP code and the server's
    // error. For 422 that gives status "rejected" with http_status 422.
    for (int status : { 400, 403, 404, 409, 412, 413, 422, 499 }) {
        QTest::addRow("%d rejects the head", status)
            << status << error << V::Rejected
            << QJsonObject { { "mutation_id", "m-1" }, { "status", "rejected" }, { "http_status", status },
                   { "error", error.value("error") } };
    }
    // The error member is present even when the server sent none, as an empty object, so later
    // readers need not tell the two cases apart.
    QTest::newRow("400 without an error body") << 400 << QJsonObject() << V::Rejected
                                               << QJsonObject { { "mutation_id", "m-1" }, { "status", "rejected" },
                                                      { "http_status", 400 }, { "error", QJsonObject() } };
}

void TstSyncState::judgePush()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, reply);
    QFETCH(SyncState::PushVerdict, verdict);
    QFETCH(QJsonObject, acknowledgement);
    // The refusal rows can get their "m-1" only from this head, because an error reply does not
    // carry a mutation id.
    const QJsonObject head { { "status", "pending" }, { "mutation", QJsonObject { { "mutation_id", "m-1" } } } };
    // Starts empty, so a row that expects {} passes whether judgePush clears the object or leaves
    // it alone.
    QJsonObject judged;
    QCOMPARE(SyncState::judgePush(status, reply, head, &judged), verdict);
    QCOMPARE(text(judged), text(acknowledgement));
    // The output argument is optional and must not influence the verdict.
    QCOMPARE(SyncState::judgePush(status, reply, head), verdict);
}

// Joins the steps that the tables test apart. The acknowledgement made up by judgePush must pass
// acknowledge's own checks on id and status, or a refused change would stay pending and be sent
// again.
void TstSyncState::refusedPushBlocksTheHead()
{
    // A 422 for the head: it stays first, blocked, with the server's error, so the user can discard it.
    const QJsonObject head = item("entry.update", "a", { { "stop_at", at("07:00:00") } });
    const QJsonObject later = item("entry.delete", "b", {});
    QJsonObject current = state({ entry("a", "08:00:00", "09:00:00") }, { head, later });
    const QJsonObject reply { { "error",
        QJsonObject { { "code", "VALIDATION_FAILED" }, { "message", "stop before start" } } } };
    QJsonObject acknowledgement;
    QCOMPARE(SyncState::judgePush(422, reply, head, &acknowledgement), SyncState::PushVerdict::Rejected);
    // Starts with a leftover text to show that success clears the message and does not merely
    // leave it unset.
    QString error = "stale";
    QVERIFY(SyncState::acknowledge(
        current, head, acknowledgement, [](const QJsonObject &) { return true; }, &error));
    QCOMPARE(error, QString());
    const QJsonArray queue = current.value("queue").toArray();
    QCOMPARE(queue.size(), 2);
    // The item keeps its status position and mutation and gains the whole acknowledgement as its
    // result, which is how the server's message reaches the conflict details below.
    QCOMPARE(text(queue.at(0)), text(with(head, { { "status", "rejected" }, { "result", acknowledgement } })));
    QCOMPARE(text(queue.at(1)), text(later));
    QVERIFY(SyncState::entityBlocked(queue, "a"));
    QVERIFY(SyncState::conflictDetails(queue).contains("stop before start"));
}

// Accepted removes the head; conflict and rejected keep it first, blocked, with the
// acknowledgement as its result. A canonical entry goes into the snapshot in all three cases. Each
// check that fails expects the state unchanged, with a message of its own.
void TstSyncState::acknowledge_data()
{
    QTest::addColumn<QJsonObject>("before");
    QTest::addColumn<QJsonObject>("head");
    QTest::addColumn<QJsonObject>("acknowledgement");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<QString>("error"); // empty: applied
    QTest::addColumn<QJsonObject>("after");

    const QJsonObject a = entry("a", "08:00:00", "09:00:00");
    const QJsonObject t = entry("t", "11:00:00");
    const QJsonObject stop = item("timer.stop", "t", { { "stop_at", at("12:00:00") } });
    const QJsonObject later = item("entry.update", "a", { { "description", "later" } });
    // The running entry is both in the snapshot and the timer, and a second change waits behind
    // the stop. A row can therefore show each of the three parts being updated or left alone.
    const QJsonObject base = state({ a, t }, { stop, later }, t);
    // Passing Undefined as the status leaves the key out, since QJsonObject does not store
    // undefined values. The "status missing" row is built that way.
    auto ack = [](const QJsonObject &head, const QJsonValue &status, const QJsonValue &canonical) {
        QJsonObject result { { "mutation_id", head.value("mutation").toObject().value("mutation_id") },
            { "status", status } };
        // Undefined omits the canonical while null is stored as null, which lets the table test
        // both forms of "no entry" separately.
        if (!canonical.isUndefined())
            result.insert("canonical", canonical);
        return result;
    };
    // Takes the state by value, so the shared base stays as it is for later rows. Only the entries
    // inside the snapshot are replaced; its other members are carried over.
    auto withSnapshot
        = [](QJsonObject changed, const QJsonArray &entries, const QJsonValue &timer, const QJsonArray &queue) {
              QJsonObject snapshot = changed.value("snapshot").toObject();
              snapshot.insert("time_entries", entries);
              changed.insert("snapshot", snapshot);
              changed.insert("timer", timer);
              changed.insert("queue", queue);
              return changed;
          };

    const QJsonObject stopped = with(t, { { "stop_at", at("12:00:00") }, { "version", 4 } });
    QTest::newRow("accepted stop: head leaves, entry replaced, timer emptied")
        << base << stop << ack(stop, "accepted", stopped) << true << ""
        << withSnapshot(base, { a, stopped }, QJsonObject(), { later });
    // Entry n is not in the snapshot yet, so its canonical is added after the existing one. It has
    // no stop time, which is why it also becomes the timer.
    const QJsonObject start = item("timer.start", "n", { { "start_at", at("13:00:00") } }, 0);
    const QJsonObject running = entry("n", "13:00:00", QString(), { { "version", 1 } });
    QTest::newRow("accepted start: canonical joins the snapshot and becomes the timer")
        << state({ a }, { start }) << start << ack(start, "accepted", running) << true << ""
        << withSnapshot(state({ a }, { start }), { a, running }, running, {});
    // The edited entry is a while the timer runs on t, so the timer must survive. An
    // acknowledgement empties it only when it concerns the timer's own entry.
    const QJsonObject edited = with(a, { { "description", "later" }, { "version", 4 } });
    QTest::newRow("accepted edit of a closed entry keeps the timer")
        << with(base, { { "queue", QJsonArray { later } } }) << later << ack(later, "accepted", edited) << true << ""
        << withSnapshot(base, { edited, t }, t, {});
    // The change belongs to ws-2 while another workspace is open. Adding its entry would mix two
    // workspaces in one snapshot, so only the timer takes it, and the head still leaves the queue.
    const QJsonObject away = item("timer.start", "n", { { "start_at", at("13:00:00") } }, 0, "pending", "ws-2");
    const QJsonObject awayRunning = with(running, { { "workspace_id", "ws-2" } });
    QTest::newRow("accepted in another workspace: snapshot untouched, timer taken")
        << state({ a }, { away }) << away << ack(away, "accepted", awayRunning) << true << ""
        << with(state({ a }, {}), { { "timer", awayRunning } });
    // The canonical has no stop time, so that alone would make it look like a running timer;
    // deleted_at has to be checked as well. The deleted entry stays in the snapshot with its mark.
    QTest::newRow("accepted deletion empties the timer")
        << base << stop << ack(stop, "accepted", with(t, { { "deleted_at", at("12:00:00") } })) << true << ""
        << withSnapshot(base, { a, with(t, { { "deleted_at", at("12:00:00") } }) }, QJsonObject(), { later });
    // An empty canonical object counts as none. A conflict can do without one, so the snapshot and
    // the timer keep their values and only the head changes.
    QTest::newRow("conflict without canonical changes only the queue")
        << base << stop << ack(stop, "conflict", QJsonObject()) << true << ""
        << with(base,
               { { "queue",
                   QJsonArray {
                       with(stop, { { "status", "conflict" }, { "result", ack(stop, "conflict", QJsonObject()) } }),
                       later } } });
    // Here the canonical is still running, yet the timer is emptied and not set to it as an
    // accepted start would be. Entry t in the snapshot does move on to version 9.
    QTest::newRow("conflict with a running canonical empties the timer of that entry")
        << base << stop << ack(stop, "conflict", with(t, { { "version", 9 } })) << true << ""
        << withSnapshot(base, { a, with(t, { { "version", 9 } }) }, QJsonObject(),
               { with(stop,
                     { { "status", "conflict" }, { "result", ack(stop, "conflict", with(t, { { "version", 9 } })) } }),
                   later });
    QTest::newRow("rejected with a canonical entry replaces it")
        << base << stop << ack(stop, "rejected", stopped) << true << ""
        << withSnapshot(base, { a, stopped }, QJsonObject(),
               { with(stop, { { "status", "rejected" }, { "result", ack(stop, "rejected", stopped) } }), later });

    const QString mismatch = "Sync acknowledgement does not match the retained queue head";
    QTest::newRow("empty queue") << state({ a }, {}) << stop << ack(stop, "accepted", stopped) << true << mismatch
                                 << state({ a }, {});
    // Carries the same mutation id as the stored head and differs only in status, so the retained
    // item has to be compared as a whole and not by its id.
    QTest::newRow("head changed since the push") << base << with(stop, { { "status", "conflict" } })
                                                 << ack(stop, "accepted", stopped) << true << mismatch << base;
    // The item and the acknowledgement agree with each other, but the item is second in the queue.
    // Applying it would break the order of the changes.
    QTest::newRow("acknowledgement of the second item")
        << base << later << ack(later, "accepted", edited) << true << mismatch << base;
    QTest::newRow("acknowledgement for another mutation id")
        << base << stop << with(ack(stop, "accepted", stopped), { { "mutation_id", "m-other" } }) << true << mismatch
        << base;
    QTest::newRow("acknowledgement without mutation id")
        << base << stop << without(ack(stop, "accepted", stopped), "mutation_id") << true << mismatch << base;
    const QString unknown = "Unknown acknowledgement status; queue retained";
    QTest::newRow("status in capitals") << base << stop << ack(stop, "Accepted", stopped) << true << unknown << base;
    QTest::newRow("status missing") << base << stop << ack(stop, QJsonValue::Undefined, stopped) << true << unknown
                                    << base;
    // The canonical is checked against the change it answers, not against the open workspace: ws-2
    // passes above, where the change itself is for ws-2, and fails here. Id, workspace and user
    // must all match, and a missing user counts as a mismatch.
    const QString scope = "Canonical entry scope mismatch; queue retained";
    QTest::newRow("canonical of another entity")
        << base << stop << ack(stop, "accepted", with(stopped, { { "id", "a" } })) << true << scope << base;
    QTest::newRow("canonical of another workspace")
        << base << stop << ack(stop, "accepted", with(stopped, { { "workspace_id", "ws-2" } })) << true << scope
        << base;
    // Uses a conflict to show that the scope check is not limited to accepted changes; a
    // conflict's canonical also ends up in the snapshot.
    QTest::newRow("canonical of another user")
        << base << stop << ack(stop, "conflict", with(stopped, { { "user_id", "user-2" } })) << true << scope << base;
    QTest::newRow("canonical without user")
        << base << stop << ack(stop, "accepted", without(stopped, "user_id")) << true << scope << base;
    // Without the entry the head would leave the queue and the snapshot would never show its
    // effect, so the change is kept. A missing and a null canonical are treated alike.
    const QString noCanonical = "Accepted mutation has no canonical entry; queue retained";
    QTest::newRow("accepted without canonical")
        << base << stop << ack(stop, "accepted", QJsonValue::Undefined) << true << noCanonical << base;
    QTest::newRow("accepted with a null canonical")
        << base << stop << ack(stop, "accepted", QJsonValue::Null) << true << noCanonical << base;
    // The acknowledgement is valid here, so the new state is worked out and offered, then dropped
    // when the save reports failure. The change stays queued and can be sent again.
    QTest::newRow("save failed") << base << stop << ack(stop, "accepted", stopped) << false
                                 << "Secure local acknowledgement save failed; original queue retained for replay"
                                 << base;
}

// Runs each row through both forms of acknowledge: the one on JSON with a recording callback, and
// the one on the records. The second also shows how much of the entry table is reused.
void TstSyncState::acknowledge()
{
    QFETCH(QJsonObject, before);
    QFETCH(QJsonObject, head);
    QFETCH(QJsonObject, acknowledgement);
    QFETCH(bool, saves);
    QFETCH(QString, error);
    QFETCH(QJsonObject, after);

    QJsonObject current = before;
    int calls = 0;
    QJsonObject saved;
    QString reported = "stale";
    const bool applied
        = SyncState::acknowledge(current, head, acknowledgement, recorder(saves, &calls, &saved), &reported);
    // The error column doubles as the expected outcome: empty means applied.
    QCOMPARE(applied, error.isEmpty());
    QCOMPARE(reported, error);
    QCOMPARE(text(current), text(after));
    // Only a complete, checked copy is ever offered to the Vault.
    const bool reachedSave = error.isEmpty() || error.startsWith("Secure local");
    QCOMPARE(calls, reachedSave ? 1 : 0);
    if (applied)
        QCOMPARE(text(saved), text(after));

    // Over the records themselves: the same state, and a table that shares every record but the
    // server's copy of the entry (or the very table, when the entry is of another workspace).
    const SyncState::Durable original = SyncState::durableMembers(before);
    SyncState::Durable members = original;
    // This callback succeeds on every row, so the "save failed" row is applied here although the
    // JSON form refused it. That is why its message counts as success in this comparison.
    QCOMPARE(SyncState::acknowledge(members, head, acknowledgement, [](const SyncState::Durable &) { return true; }),
        applied || error.startsWith("Secure local"));
    // Stops after the comparison above, because for a refused row the column "after" holds the
    // untouched state. The "save failed" row has to leave here as well, its records having
    // changed.
    if (!applied)
        return;
    QCOMPARE(text(SyncState::durableState(members)), text(SyncState::durableState(SyncState::durableMembers(after))));
    const Snapshot::Table &records = members.snapshot.entries();
    qsizetype shared = 0;
    for (const Snapshot::Record &record : records)
        shared += original.snapshot.entries().contains(record) ? 1 : 0;
    // In the accepted stop the new table has two records: a is found in the old one and t is
    // replaced, so 2 - 1 = 1. For the other workspace the table is the same one, so its single
    // record counts and nothing is subtracted.
    QCOMPARE(shared, records.size() - (members.snapshot.same(original.snapshot) ? 0 : 1));
}

// Discarding is allowed only for a blocked head named by its own id. It also takes the later
// changes of the same entity and adds all of them, as they stood, to the recovery history.
void TstSyncState::discardBlocked_data()
{
    QTest::addColumn<QJsonObject>("before");
    QTest::addColumn<QString>("mutationId");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<QString>("error"); // empty: discarded
    QTest::addColumn<QJsonObject>("after");

    // The test slot passes this same time as a literal, so the two must be changed together or the
    // journal rows fail.
    const QString when = "2024-03-04T15:00:00Z";
    // Carries a result, so the journal comparison shows that the whole item is kept, with the
    // server's answer, and not just its mutation.
    const QJsonObject start = with(item("timer.start", "n", { { "start_at", at("09:00:00") } }, 0, "conflict"),
        { { "result", QJsonObject { { "status", "conflict" }, { "mutation_id", "m-timer.start-n" } } } });
    const QJsonObject edit = item("entry.update", "a", { { "description", "x" } });
    const QJsonObject pause = item("timer.pause", "n", { { "pause_at", at("10:00:00") } }, 1);
    const QJsonObject stop = item("timer.stop", "n", { { "stop_at", at("11:00:00") } }, 2);
    const QJsonObject earlier { { "kind", "discard_blocked" }, { "at", "2024-03-01T10:00:00Z" },
        { "mutation_id", "m-0" }, { "originals", QJsonArray() } };
    auto journal = [&](const QString &id, const QJsonArray &originals) {
        return QJsonObject { { "kind", "discard_blocked" }, { "at", when }, { "mutation_id", id },
            { "originals", originals } };
    };
    auto discarded = [](QJsonObject state, const QJsonArray &queue, const QJsonArray &history) {
        state.insert("queue", queue);
        state.insert("recovery_history", history);
        return state;
    };

    // The queue is start, edit, pause, stop, with the edit belonging to another entry. Discarding
    // the start leaves only the edit; the journal lists start, pause and stop in queue order,
    // after the earlier record, which must not be overwritten.
    const QJsonObject mixed
        = with(state({}, { start, edit, pause, stop }), { { "recovery_history", QJsonArray { earlier } } });
    QTest::newRow("timer start with its pause and stop; the other entry's edit stays")
        << mixed << "m-timer.start-n" << true << ""
        << discarded(mixed, { edit }, { earlier, journal("m-timer.start-n", { start, pause, stop }) });
    QTest::newRow("the only item") << state({}, { start }) << "m-timer.start-n" << true << ""
                                   << discarded(state({}, { start }), {}, { journal("m-timer.start-n", { start }) });
    const QJsonObject rejected = item("entry.delete", "a", {}, 3, "rejected");
    QTest::newRow("a rejected head") << state({}, { rejected, pause }) << "m-entry.delete-a" << true << ""
                                     << discarded(state({}, { rejected, pause }), { pause },
                                            { journal("m-entry.delete-a", { rejected }) });
    // Both items print their id as 5, but one holds text and the other a number. Discarding the
    // text one must leave the numeric one queued, the same rule that entityBlocked follows.
    QJsonObject numeric = item("entry.update", "5", {});
    numeric.insert("mutation", with(numeric.value("mutation").toObject(), { { "entity_id", 5 } }));
    const QJsonObject textual = item("entry.delete", "5", {}, 3, "conflict");
    QTest::newRow("entity ids compared with their types")
        << state({}, { textual, numeric }) << "m-entry.delete-5" << true << ""
        << discarded(state({}, { textual, numeric }), { numeric }, { journal("m-entry.delete-5", { textual }) });

    const QString onlyHead = "Only the blocked change at the head of the queue can be discarded; queue retained";
    // An empty queue has its own message, so the caller can tell "nothing to resolve" from "not
    // this one".
    QTest::newRow("empty queue") << state({}, {}) << "m-1" << true << "No blocked change to resolve" << state({}, {});
    // The id is the right one, but the head is still pending and may yet be accepted, so it cannot
    // be discarded.
    QTest::newRow("pending head") << state({}, { edit }) << "m-entry.update-a" << true << onlyHead
                                  << state({}, { edit });
    // The pause is in the queue under this id, but it is not the head. It can only go together
    // with the start that blocks it.
    QTest::newRow("another mutation than the head") << mixed << "m-timer.pause-n" << true << onlyHead << mixed;
    // A missing id reads as empty text, so a plain comparison with "" would match. The row makes
    // sure that an empty id never selects a head.
    QTest::newRow("empty id for a head without one")
        << state({}, { with(start, { { "mutation", without(start.value("mutation").toObject(), "mutation_id") } }) })
        << "" << true << onlyHead
        << state({}, { with(start, { { "mutation", without(start.value("mutation").toObject(), "mutation_id") } }) });
    QTest::newRow("save failed") << mixed << "m-timer.start-n" << false
                                 << "Secure local save failed; blocked change retained" << mixed;
}

// Checks the state, the message and the save together, for the same reason as in acknowledge: what
// is saved and what is held in memory must not differ.
void TstSyncState::discardBlocked()
{
    QFETCH(QJsonObject, before);
    QFETCH(QString, mutationId);
    QFETCH(bool, saves);
    QFETCH(QString, error);
    QFETCH(QJsonObject, after);

    QJsonObject current = before;
    int calls = 0;
    QJsonObject saved;
    QString reported = "stale";
    const bool done = SyncState::discardBlocked(
        current, mutationId, "2024-03-04T15:00:00Z", recorder(saves, &calls, &saved), &reported);
    QCOMPARE(done, error.isEmpty());
    QCOMPARE(reported, error);
    QCOMPARE(text(current), text(after));
    // A refused discard must not reach the callback at all; only the success and the failed save
    // count one call.
    QCOMPARE(calls, error.isEmpty() || error.startsWith("Secure local") ? 1 : 0);
    if (done)
        QCOMPARE(text(saved), text(after));
}

// A review counts as closed on 200, on 404 whatever the error code, and on 409 only with the exact
// code REVIEW_ALREADY_CLOSED. The others leave it open.
void TstSyncState::conflictRequests_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("closed");

    const QJsonObject closedCode { { "error",
        QJsonObject { { "code", "REVIEW_ALREADY_CLOSED" }, { "message", "closed" } } } };
    const QJsonObject otherCode { { "error", QJsonObject { { "code", "FORBIDDEN" }, { "message", "no" } } } };
    QTest::newRow("200") << 200 << QJsonObject() << true;
    // Sent with an unrelated error code on purpose: the 404 alone decides, since a review that is
    // not there needs no closing.
    QTest::newRow("404") << 404 << otherCode << true;
    QTest::newRow("409 already closed") << 409 << closedCode << true;
    QTest::newRow("409 other code") << 409 << otherCode << false;
    QTest::newRow("500") << 500 << QJsonObject() << false;
    QTest::newRow("no answer") << 0 << QJsonObject() << false;
    QTest::newRow("code in lower case") << 409
                                        << QJsonObject { { "error",
                                               QJsonObject { { "code", "review_already_closed" } } } }
                                        << false;
}

// The request body does not depend on the row; it is compared here in full because its wording and
// its flag go to the server as they are.
void TstSyncState::conflictRequests()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, reply);
    QFETCH(bool, closed);
    QCOMPARE(SyncState::conflictReviewClosed(status, reply), closed);
    QCOMPARE(text(SyncState::conflictAcknowledgementBody()),
        text(QJsonObject { { "reason",
                               "Discarded explicitly in the desktop app; the original change is kept in "
                               "this device's recovery journal." },
            { "local_queue_empty", true } }));
}

// A push carries one mutation in an array, which is why judgePush accepts exactly one result. The
// expected user id is sent along with it, taken from the identity object.
void TstSyncState::pushBody()
{
    const QJsonObject mutation = SyncState::mutation("entry.delete", "a", 3, {}, "device-1", W, "m-1");
    QCOMPARE(text(SyncState::pushBody(QJsonObject { { "id", U } }, mutation)),
        text(QJsonObject { { "expected_user_id", U }, { "mutations", QJsonArray { mutation } } }));
    // The identity's id goes out as the server gave it, number or text.
    QCOMPARE(SyncState::pushBody(QJsonObject { { "id", 42 } }, mutation).value("expected_user_id"), QJsonValue(42));
}

// Supplies main with a QCoreApplication and no GUI, so the test runs without a display. The moc
// output has to be included below because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TstSyncState)

#include "tst_syncstate.moc"
