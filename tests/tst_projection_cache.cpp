// The projection reuses what the previous run found and made, and the entry lists and the
// suggestion index read the projected records in place. Whatever changed in between, the result
// must be exactly what a run without the cache gives, and the lists and the index exactly what the
// same rules give over the projection as plain JSON.
#include "sync/syncstate.h"
#include "time/entryops.h"
#include "time/entrysuggestionrules.h"
#include "time/workspaceprojection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString workspace = QStringLiteral("ws-1");
const QString user = QStringLiteral("user-1");

QJsonObject entry(int n, const QString &owner = user, const QString &space = workspace)
{
    const QString start = QStringLiteral("2025-03-%1T08:00:00Z").arg(1 + n % 28, 2, 10, QLatin1Char('0'));
    const QString stop = QStringLiteral("2025-03-%1T09:30:00Z").arg(1 + n % 28, 2, 10, QLatin1Char('0'));
    return QJsonObject { { QStringLiteral("id"), QStringLiteral("e-%1").arg(n, 3, 10, QLatin1Char('0')) },
        { QStringLiteral("workspace_id"), space }, { QStringLiteral("user_id"), owner },
        { QStringLiteral("description"), QStringLiteral("Task %1").arg(n % 7) }, { QStringLiteral("start_at"), start },
        { QStringLiteral("stop_at"), n % 11 == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(stop) },
        { QStringLiteral("deleted_at"), n % 13 == 0 ? QJsonValue(stop) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("duration_seconds"), 5400 }, { QStringLiteral("version"), 1 } };
}

QJsonObject period(const QString &status)
{
    return QJsonObject { { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("user_id"), user },
        { QStringLiteral("status"), status }, { QStringLiteral("start_at"), QStringLiteral("2025-03-01T00:00:00Z") },
        { QStringLiteral("end_at"), QStringLiteral("2025-03-08T00:00:00Z") } };
}

QJsonObject baseState()
{
    QJsonArray entries;
    for (int n = 0; n < 60; ++n)
        entries.append(entry(n, n % 3 == 2 ? QStringLiteral("user-2") : user));
    QJsonArray queue;
    queue.append(SyncState::pendingItem(SyncState::mutation(QStringLiteral("entry.update"), QStringLiteral("e-004"), 1,
        QJsonObject { { QStringLiteral("description"), QStringLiteral("Edited") } }, QStringLiteral("d"), workspace)));
    SyncState::Durable members;
    members.me = QJsonObject { { QStringLiteral("id"), user } };
    members.workspace = workspace;
    members.snapshot = Snapshot::fromJson(QJsonObject { { QStringLiteral("time_entries"), entries },
        { QStringLiteral("timesheet_periods"), QJsonArray { period(QStringLiteral("draft")) } } });
    members.queue = queue;
    return SyncState::durableState(members);
}

QJsonObject withSnapshot(QJsonObject state, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject snapshot = state.value(QStringLiteral("snapshot")).toObject();
    change(snapshot);
    state.insert(QStringLiteral("snapshot"), snapshot);
    return state;
}

QJsonObject withEntries(const QJsonObject &state, const std::function<void(QJsonArray &)> &change)
{
    return withSnapshot(state, [&](QJsonObject &snapshot) {
        QJsonArray entries = snapshot.value(QStringLiteral("time_entries")).toArray();
        change(entries);
        snapshot.insert(QStringLiteral("time_entries"), entries);
    });
}

QJsonArray asArray(const QVariantList &rows)
{
    QJsonArray array;
    for (const QVariant &row : rows)
        array.append(QJsonObject::fromVariantMap(row.toMap()));
    return array;
}

} // namespace

class TestProjectionCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsWithoutCache_data();
    void sameAsWithoutCache();
    void recordsSameAsJson_data();
    void recordsSameAsJson();
    void finishedSameAsPlain_data() { sameAsWithoutCache_data(); }
    void finishedSameAsPlain();
    void queueStepsSameAsWithoutCache();
    void sharedRecordsSameAsWithoutCache_data();
    void sharedRecordsSameAsWithoutCache();
    void stepsFromTheLastProjection_data();
    void stepsFromTheLastProjection();
    void periodLocksOnTheNextSnapshot_data();
    void periodLocksOnTheNextSnapshot();
};

void TestProjectionCache::sameAsWithoutCache_data()
{
    QTest::addColumn<QJsonObject>("after");
    const QJsonObject base = baseState();
    QTest::newRow("nothing changed") << base;
    QTest::newRow("one entry replaced") << withEntries(base, [](QJsonArray &entries) {
        QJsonObject changed = entries.at(3).toObject();
        changed.insert(QStringLiteral("description"), QStringLiteral("Renamed"));
        changed.insert(QStringLiteral("start_at"), QStringLiteral("2025-04-01T08:00:00Z"));
        entries.replace(3, changed);
    });
    QTest::newRow("entry removed and one added") << withEntries(base, [](QJsonArray &entries) {
        entries.removeAt(0);
        entries.append(entry(100));
    });
    QTest::newRow("entry deleted") << withEntries(base, [](QJsonArray &entries) {
        QJsonObject changed = entries.at(1).toObject();
        changed.insert(QStringLiteral("deleted_at"), QStringLiteral("2025-03-02T10:00:00Z"));
        entries.replace(1, changed);
    });
    QTest::newRow("period submitted") << withSnapshot(base, [](QJsonObject &snapshot) {
        snapshot.insert(QStringLiteral("timesheet_periods"), QJsonArray { period(QStringLiteral("submitted")) });
    });
    QJsonObject otherUser = base;
    otherUser.insert(QStringLiteral("me"), QJsonObject { { QStringLiteral("id"), QStringLiteral("user-2") } });
    QTest::newRow("another user") << otherUser;
    QJsonObject otherWorkspace = base;
    otherWorkspace.insert(QStringLiteral("workspace"), QStringLiteral("ws-2"));
    QTest::newRow("another workspace") << otherWorkspace;
    QJsonObject queued = base;
    QJsonArray queue = base.value(QStringLiteral("queue")).toArray();
    queue.append(SyncState::pendingItem(SyncState::mutation(
        QStringLiteral("entry.delete"), QStringLiteral("e-005"), 1, QJsonObject(), QStringLiteral("d"), workspace)));
    queued.insert(QStringLiteral("queue"), queue);
    QTest::newRow("a change queued") << queued;
    QJsonObject acknowledged = base;
    acknowledged.insert(QStringLiteral("queue"), QJsonArray());
    QTest::newRow("the queue emptied") << acknowledged;
    // The same content read again from text: nothing shares data with what the cache holds.
    QTest::newRow("server sent a duration_text") << withEntries(base, [](QJsonArray &entries) {
        QJsonObject changed = entries.at(6).toObject();
        changed.insert(QStringLiteral("duration_text"), QStringLiteral("99:99:99"));
        entries.replace(6, changed);
    });
    QTest::newRow("parsed anew")
        << QJsonDocument::fromJson(QJsonDocument(base).toJson(QJsonDocument::Compact)).object();
}

void TestProjectionCache::sameAsWithoutCache()
{
    QFETCH(QJsonObject, after);
    SyncState::ProjectionCache projectionCache;
    SyncState::project(baseState(), &projectionCache);

    const QJsonObject cached = SyncState::project(after, &projectionCache);
    const QJsonObject fresh = SyncState::project(after);
    QCOMPARE(cached, fresh);
    // A third run after the change still agrees (the cache was rebuilt, not merely consulted).
    QCOMPARE(SyncState::project(after, &projectionCache), fresh);
}

// Over the very same snapshot, a run of queue changes as the user makes them and the server takes
// them: each step's projection from the last one's is the one made without the cache, whether an
// entity is touched for the first time, again, no longer, created, renamed or refused.
void TestProjectionCache::queueStepsSameAsWithoutCache()
{
    const auto item = [](const QString &operation, const QString &id, const QJsonObject &payload,
                          const QString &status = QString()) {
        QJsonObject queued
            = SyncState::pendingItem(SyncState::mutation(operation, id, 1, payload, QStringLiteral("d"), workspace));
        if (!status.isEmpty())
            queued.insert(QStringLiteral("status"), status);
        return queued;
    };
    const QJsonObject start { { QStringLiteral("start_at"), QStringLiteral("2025-03-20T08:00:00Z") },
        { QStringLiteral("description"), QStringLiteral("Started") } };
    const QJsonObject rename { { QStringLiteral("description"), QStringLiteral("Renamed") } };
    const QJsonObject stop { { QStringLiteral("stop_at"), QStringLiteral("2025-03-20T09:00:00Z") } };
    const QList<QJsonArray> steps {
        { item("entry.update", "e-004", rename) },
        { item("entry.update", "e-004", rename), item("entry.delete", "e-005", {}) },
        { item("entry.update", "e-004", rename), item("entry.delete", "e-005", {}),
            item("timer.start", "new-1", start) },
        { item("entry.update", "e-004", rename), item("entry.delete", "e-005", {}), item("timer.start", "new-1", start),
            item("entry.update", "new-1", rename), item("timer.stop", "new-1", stop) },
        // The first acknowledged: e-004 is the snapshot's again.
        { item("entry.delete", "e-005", {}), item("timer.start", "new-1", start), item("timer.stop", "new-1", stop) },
        // Another user's entry and an entity nobody has: nothing to show for either.
        { item("entry.delete", "e-005", {}), item("timer.start", "new-1", start), item("entry.update", "e-002", rename),
            item("entry.update", "nobody", rename) },
        // Refused, and one created before every other id.
        { item("entry.delete", "e-005", {}, QStringLiteral("conflict")), item("timer.start", "new-1", start),
            item("entry.create", "a-first", start) },
        // A change that renames its entity, then one that does not.
        { item("entry.update", "e-010", { { QStringLiteral("id"), QStringLiteral("z-renamed") } }) },
        { item("entry.update", "e-010", rename) },
        {},
        { item("entry.create", "a-first", start) },
    };
    // The steps that rename an entity, and the one after: the entries are then projected again whole.
    const QList<qsizetype> whole { 7, 8 };
    for (const bool finished : { false, true }) {
        const SyncState::EntryFinish finish = finished ? &EntryOps::addDurationText : nullptr;
        SyncState::ProjectionCache cache;
        // The snapshot is read once, as the Controller holds it: each step changes only the queue.
        SyncState::Durable state = SyncState::durableMembers(baseState());
        SyncState::project(state, &cache, finish);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            state.queue = steps.at(i);
            const QJsonObject cached = SyncState::project(state, &cache, finish);
            const QJsonObject fresh = SyncState::project(state, nullptr, finish);
            const QString step = QStringLiteral("step %1%2").arg(i).arg(finished ? " finished" : "");
            QVERIFY2(cached == fresh, qPrintable(step));
            const auto path
                = whole.contains(i) ? SyncState::ProjectionCache::Path::All : SyncState::ProjectionCache::Path::Again;
            QVERIFY2(cache.lastPath == path, qPrintable(step));
        }
    }
}

// The projection can add the lists' `duration_text` to each entry's JSON. Its entries are then a
// plain projection's with that key set, and the lists are the same. A cache filled without the key
// is not reused with it.
void TestProjectionCache::finishedSameAsPlain()
{
    QFETCH(QJsonObject, after);
    const QJsonArray plain = SyncState::project(after).value(QStringLiteral("entries")).toArray();
    const EntryOps::Lists plainLists = EntryOps::buildLists(plain);
    for (const bool cacheFinished : { false, true }) {
        SyncState::ProjectionCache cache;
        SyncState::project(baseState(), &cache, cacheFinished ? &EntryOps::addDurationText : nullptr);
        const QJsonArray finished
            = SyncState::project(after, &cache, &EntryOps::addDurationText).value(QStringLiteral("entries")).toArray();
        QCOMPARE(finished.size(), plain.size());
        for (qsizetype i = 0; i < plain.size(); ++i) {
            QJsonObject expected = plain.at(i).toObject();
            EntryOps::addDurationText(expected);
            QCOMPARE(finished.at(i).toObject(), expected);
        }
        const EntryOps::Lists lists = EntryOps::buildLists(finished);
        QCOMPARE(asArray(lists.entries), asArray(plainLists.entries));
        QCOMPARE(asArray(lists.deletedEntries), asArray(plainLists.deletedEntries));
        // Every case but another workspace's has rows of both kinds.
        QVERIFY(plain.isEmpty() || (!lists.entries.isEmpty() && !lists.deletedEntries.isEmpty()));
    }
}

// The lists and the index read from the projected records (instants as integers, texts in place)
// come out as the same rules give over the projection's JSON (instants as texts), whatever form the
// starts come in: with and without the cache, from scratch and after a change.
void TestProjectionCache::recordsSameAsJson_data()
{
    QTest::addColumn<QJsonObject>("state");
    QTest::addColumn<QJsonObject>("after");
    const QJsonObject base = baseState();
    const QJsonObject empty = withEntries(base, [](QJsonArray &entries) { entries = QJsonArray(); });
    QTest::newRow("no entries") << empty << base;
    QTest::newRow("one entry") << withEntries(base, [](QJsonArray &entries) { entries = QJsonArray { entry(4) }; })
                               << empty;
    QTest::newRow("shared workload shape") << base << withEntries(base, [](QJsonArray &entries) {
        QJsonObject changed = entries.at(7).toObject();
        changed.insert(QStringLiteral("description"), QStringLiteral(" x "));
        entries.replace(7, changed);
    });
    QTest::newRow("parsed from text") << QJsonDocument::fromJson(QJsonDocument(base).toJson()).object() << base;
    // Repeated ids (the later one wins), the very same object twice, values that are not objects,
    // and strings beyond ASCII.
    const QJsonObject odd = withEntries(base, [](QJsonArray &entries) {
        QJsonObject again = entry(5);
        again.insert(QStringLiteral("description"), QStringLiteral("  שלום \u00e9 ÉCOLE  "));
        entries.append(again);
        entries.append(entries.at(10));
        entries.insert(3, QJsonValue(12));
        entries.insert(0, QJsonValue(QStringLiteral("text")));
        entries.append(QJsonValue::Null);
        entries.append(QJsonObject());
    });
    QTest::newRow("odd entries") << odd << base;
    QTest::newRow("locked periods") << withSnapshot(base, [](QJsonObject &snapshot) {
        snapshot.insert(QStringLiteral("timesheet_periods"), QJsonArray { period(QStringLiteral("approved")) });
    }) << odd;
    // Starts the records cannot hold as canonical instants sort among those they can by their text:
    // a fraction, an offset, a lower-case letter, a number, none at all, and equal texts in both forms.
    const QJsonObject starts = withEntries(base, [](QJsonArray &entries) {
        const QList<QJsonValue> forms { QStringLiteral("2025-03-05T08:00:00.500Z"),
            QStringLiteral("2025-03-05T10:00:00+02:00"), QStringLiteral("2025-03-05t08:00:00z"), QJsonValue(20250305),
            QJsonValue(QJsonValue::Undefined), QStringLiteral("2025-03-05T08:00:00Z"),
            QStringLiteral("2025-03-05T08:00:00Z"), QStringLiteral("later"), QStringLiteral("") };
        for (qsizetype i = 0; i < forms.size(); ++i) {
            QJsonObject changed = entry(200 + int(i));
            changed.insert(QStringLiteral("description"), QStringLiteral("Form %1").arg(i % 4));
            if (forms.at(i).isUndefined())
                changed.remove(QStringLiteral("start_at"));
            else
                changed.insert(QStringLiteral("start_at"), forms.at(i));
            entries.append(changed);
        }
    });
    QTest::newRow("starts in other forms") << starts << base;
}

void TestProjectionCache::recordsSameAsJson()
{
    QFETCH(QJsonObject, state);
    QFETCH(QJsonObject, after);

    struct Outcome
    {
        QJsonArray listed;
        QJsonArray deleted;
        EntrySuggestionRules::Index index;
    };
    // From the records, as the Controller makes them.
    auto fromRecords = [](const QJsonObject &input, WorkspaceProjection::EntryCache *cache) {
        const WorkspaceProjection made
            = WorkspaceProjection::make(SyncState::durableMembers(input), cache, QStringLiteral("Asia/Jerusalem"));
        return Outcome { asArray(made.lists.entries), asArray(made.lists.deletedEntries), made.suggestions };
    };
    // From the projection's JSON, read back as plain entries.
    auto fromJson = [](const QJsonObject &input) {
        const QJsonArray entries
            = SyncState::project(input, nullptr, &EntryOps::addDurationText).value(QStringLiteral("entries")).toArray();
        const EntryOps::Lists lists = EntryOps::buildLists(entries);
        return Outcome { asArray(lists.entries), asArray(lists.deletedEntries),
            EntrySuggestionRules::buildIndex(entries) };
    };
    auto compare = [](const Outcome &got, const Outcome &expected) {
        QCOMPARE(got.listed, expected.listed);
        QCOMPARE(got.deleted, expected.deleted);
        QCOMPARE(got.index.positions, expected.index.positions);
        QCOMPARE(got.index.descriptions, expected.index.descriptions);
        QCOMPARE(got.index.keys, expected.index.keys);
        QCOMPARE(EntrySuggestionRules::recent(got.index, 100), EntrySuggestionRules::recent(expected.index, 100));
    };

    compare(fromRecords(state, nullptr), fromJson(state));
    WorkspaceProjection::EntryCache cache;
    compare(fromRecords(state, &cache), fromJson(state));
    compare(fromRecords(after, &cache), fromJson(after));
    compare(fromRecords(after, &cache), fromJson(after));
}

using Table = Snapshot::Table;

Snapshot::Record record(const QJsonObject &entry)
{
    return std::make_shared<const TimeEntryRecord>(TimeEntryRecord::fromJson(entry));
}

Snapshot::Record renamed(const Snapshot::Record &from, const QString &description)
{
    QJsonObject changed = from->toJson();
    changed.insert(QStringLiteral("description"), description);
    return record(changed);
}

// A sync brings the next snapshot: a table that holds most records of the one before as the very
// same records, with a few replaced, added, removed or moved. The projection made from the last
// one's is the one made without the cache.
void TestProjectionCache::sharedRecordsSameAsWithoutCache_data()
{
    QTest::addColumn<std::function<void(Table &)>>("change");
    QTest::addColumn<bool>("queued"); // with changes queued for entries the table changes too
    const auto row = [](const char *name, std::function<void(Table &)> change) {
        QTest::newRow(qPrintable(QStringLiteral("%1").arg(QLatin1String(name)))) << change << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, queued").arg(QLatin1String(name)))) << change << true;
    };
    row("nothing", [](Table &) {});
    row("own entry edited", [](Table &table) { table[4] = renamed(table.at(4), QStringLiteral("Edited there")); });
    row("colleague's entry inserted",
        [](Table &table) { table.insert(20, record(entry(300, QStringLiteral("user-2")))); });
    row("own entry added first and last", [](Table &table) {
        table.prepend(record(entry(301)));
        table.append(record(entry(302)));
    });
    row("own entry removed", [](Table &table) { table.removeAt(5); });
    row("own entry given to a colleague", [](Table &table) {
        QJsonObject given = table.at(3)->toJson();
        given.insert(QStringLiteral("user_id"), QStringLiteral("user-2"));
        table[3] = record(given);
    });
    row("colleague's entry given to the user", [](Table &table) {
        QJsonObject given = table.at(2)->toJson();
        given.insert(QStringLiteral("user_id"), user);
        table[2] = record(given);
    });
    row("entry moved to another workspace", [](Table &table) {
        QJsonObject moved = table.at(6)->toJson();
        moved.insert(QStringLiteral("workspace_id"), QStringLiteral("ws-2"));
        table[6] = record(moved);
    });
    row("two entries swapped", [](Table &table) { table.swapItemsAt(7, 30); });
    row("an own id repeated later",
        [](Table &table) { table.insert(40, renamed(table.at(10), QStringLiteral("Twin"))); });
    row("an own id repeated earlier",
        [](Table &table) { table.insert(1, renamed(table.at(10), QStringLiteral("Twin"))); });
    row("the same record twice", [](Table &table) { table.append(table.at(12)); });
    row("every entry read anew", [](Table &table) {
        for (Snapshot::Record &each : table)
            each = record(each->toJson());
    });
    row("most entries reordered", [](Table &table) { std::reverse(table.begin(), table.end()); });
    row("a hundred entries added", [](Table &table) {
        for (int n = 400; n < 500; ++n)
            table.insert(n % 50, record(entry(n, n % 2 ? user : QStringLiteral("user-2"))));
    });
    row("emptied", [](Table &table) { table.clear(); });
}

void TestProjectionCache::sharedRecordsSameAsWithoutCache()
{
    QFETCH(std::function<void(Table &)>, change);
    QFETCH(bool, queued);
    SyncState::Durable before = SyncState::durableMembers(baseState());
    before.snapshot = before.snapshot.withEntries(std::make_shared<const Table>(before.snapshot.entries()));
    if (queued) {
        QJsonArray queue = before.queue;
        for (const char *id : { "e-004", "e-005", "e-003", "e-010", "e-301" })
            queue.append(SyncState::pendingItem(SyncState::mutation(QStringLiteral("entry.update"), QLatin1String(id),
                1, QJsonObject { { QStringLiteral("description"), QStringLiteral("Queued") } }, QStringLiteral("d"),
                workspace)));
        before.queue = queue;
    }
    Table table = before.snapshot.entries();
    change(table);
    SyncState::Durable after = before;
    after.snapshot = before.snapshot.withEntries(std::make_shared<const Table>(table));

    for (const bool finished : { false, true }) {
        const SyncState::EntryFinish finish = finished ? &EntryOps::addDurationText : nullptr;
        SyncState::ProjectionCache cache;
        QCOMPARE(SyncState::project(before, &cache, finish), SyncState::project(before, nullptr, finish));
        const QJsonObject fresh = SyncState::project(after, nullptr, finish);
        QCOMPARE(SyncState::project(after, &cache, finish), fresh);
        QCOMPARE(SyncState::project(after, &cache, finish), fresh);
        // And back again, from what the change left in the cache.
        QCOMPARE(SyncState::project(before, &cache, finish), SyncState::project(before, nullptr, finish));
    }
}

// Steps the projection takes from the last one's without projecting every entry again: records
// changed there, a change queued here, a blocked change discarded, a change taken back because its
// write failed, a change acknowledged. Over the very same table (or one that shares all but the
// changed records), each step goes that way, and comes out as the projection made without the cache.
void TestProjectionCache::stepsFromTheLastProjection_data()
{
    QTest::addColumn<QJsonArray>("queueBefore");
    QTest::addColumn<QJsonArray>("queueAfter");
    QTest::addColumn<std::function<void(Table &)>>("change");
    const auto item
        = [](const char *operation, const char *id, const QJsonObject &payload, const QString &status = QString()) {
              QJsonObject queued = SyncState::pendingItem(SyncState::mutation(
                  QLatin1String(operation), QLatin1String(id), 1, payload, QStringLiteral("d"), workspace));
              if (!status.isEmpty())
                  queued.insert(QStringLiteral("status"), status);
              return queued;
          };
    const QJsonObject rename { { QStringLiteral("description"), QStringLiteral("Renamed here") } };
    const QJsonObject start { { QStringLiteral("start_at"), QStringLiteral("2025-03-20T08:00:00Z") },
        { QStringLiteral("description"), QStringLiteral("Started") } };
    const std::function<void(Table &)> nothing = [](Table &) {};

    QTest::newRow("own records edited there")
        << QJsonArray() << QJsonArray() << std::function<void(Table &)>([](Table &table) {
               for (const int n : { 3, 7, 10, 5 })
                   table[n] = renamed(table.at(n), QStringLiteral("Edited there"));
           });
    QTest::newRow("an own record added there, another removed")
        << QJsonArray() << QJsonArray() << std::function<void(Table &)>([](Table &table) {
               table.removeAt(6);
               table.insert(20, record(entry(301)));
           });
    QTest::newRow("a change queued") << QJsonArray() << QJsonArray { item("entry.update", "e-004", rename) } << nothing;
    QTest::newRow("another change of the entry queued")
        << QJsonArray { item("entry.update", "e-004", rename) }
        << QJsonArray { item("entry.update", "e-004", rename), item("entry.delete", "e-004", {}) } << nothing;
    QTest::newRow("an entry created") << QJsonArray() << QJsonArray { item("timer.start", "new-1", start) } << nothing;
    QTest::newRow("a blocked change and the one behind it discarded")
        << QJsonArray { item("entry.update", "e-004", rename, QStringLiteral("conflict")),
               item("entry.delete", "e-004", {}), item("entry.update", "e-007", rename) }
        << QJsonArray { item("entry.update", "e-007", rename) } << nothing;
    QTest::newRow("a change taken back") << QJsonArray { item("entry.update", "e-004", rename) } << QJsonArray()
                                         << nothing;
    QTest::newRow("a creation taken back")
        << QJsonArray { item("timer.start", "new-1", start) } << QJsonArray() << nothing;
    QTest::newRow("a change acknowledged") << QJsonArray { item("entry.update", "e-004", rename) } << QJsonArray()
                                           << std::function<void(Table &)>([](Table &table) {
                                                  table[4] = renamed(table.at(4), QStringLiteral("Renamed here"));
                                              });
    QTest::newRow("edited there while queued here")
        << QJsonArray { item("entry.update", "e-004", rename) } << QJsonArray { item("entry.update", "e-004", rename) }
        << std::function<void(Table &)>(
               [](Table &table) { table[4] = renamed(table.at(4), QStringLiteral("Edited there")); });
}

void TestProjectionCache::stepsFromTheLastProjection()
{
    QFETCH(QJsonArray, queueBefore);
    QFETCH(QJsonArray, queueAfter);
    QFETCH(std::function<void(Table &)>, change);
    SyncState::Durable before = SyncState::durableMembers(baseState());
    before.queue = queueBefore;
    Table table = before.snapshot.entries();
    change(table);
    SyncState::Durable after = before;
    after.queue = queueAfter;
    if (table != before.snapshot.entries())
        after.snapshot = before.snapshot.withEntries(std::make_shared<const Table>(table));

    for (const bool finished : { false, true }) {
        const SyncState::EntryFinish finish = finished ? &EntryOps::addDurationText : nullptr;
        SyncState::ProjectionCache cache;
        SyncState::project(before, &cache, finish);
        QCOMPARE(cache.lastPath, SyncState::ProjectionCache::Path::All);
        QCOMPARE(SyncState::project(after, &cache, finish), SyncState::project(after, nullptr, finish));
        QCOMPARE(cache.lastPath, SyncState::ProjectionCache::Path::Again);
        // And back, from what the step left.
        QCOMPARE(SyncState::project(before, &cache, finish), SyncState::project(before, nullptr, finish));
        QCOMPARE(cache.lastPath, SyncState::ProjectionCache::Path::Again);
    }
}

// The period locks on the next snapshot, as a sync brings it: a table that shares the records it
// repeats, beside a period that came with it, changed its status or was there before. Whether the
// entry is the same record, was edited there or is moved here by a queued change, its lock is the
// one its period gives it now, as the projection made without the cache has it.
void TestProjectionCache::periodLocksOnTheNextSnapshot_data()
{
    QTest::addColumn<QString>("status"); // the period's, in the new snapshot
    QTest::addColumn<QString>("statusBefore"); // empty: the period was not there
    QTest::addColumn<QString>("member"); // whose period it is
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop"); // empty: the entry runs
    QTest::addColumn<QString>("how"); // how the entry comes: "unchanged", "edited there" or "moved here"
    QTest::addColumn<bool>("locked");

    // The period runs from 2025-03-03T00:00:00Z to 2025-03-10T00:00:00Z.
    struct Lock
    {
        const char *name;
        const char *status;
        const char *changedFrom; // another status the period had before
        const QString &member;
        const char *start;
        const char *stop;
        bool locked;
    };
    const QString colleague = QStringLiteral("user-2");
    const QList<Lock> locks {
        { "submitted, inside", "submitted", "draft", user, "2025-03-04T09:00:00Z", "2025-03-04T10:00:00Z", true },
        { "approved, inside", "approved", "submitted", user, "2025-03-04T09:00:00Z", "2025-03-04T10:00:00Z", true },
        { "draft, inside", "draft", "submitted", user, "2025-03-04T09:00:00Z", "2025-03-04T10:00:00Z", false },
        { "rejected, inside", "rejected", "submitted", user, "2025-03-04T09:00:00Z", "2025-03-04T10:00:00Z", false },
        { "a colleague's, submitted", "submitted", "draft", colleague, "2025-03-04T09:00:00Z", "2025-03-04T10:00:00Z",
            false },
        { "submitted, across its start", "submitted", "draft", user, "2025-03-02T22:00:00Z", "2025-03-03T01:00:00Z",
            true },
        { "approved, across its end", "approved", "submitted", user, "2025-03-09T23:00:00Z", "2025-03-10T01:00:00Z",
            true },
        { "submitted, ending at its start", "submitted", "draft", user, "2025-03-02T22:00:00Z", "2025-03-03T00:00:00Z",
            false },
        { "approved, starting at its end", "approved", "submitted", user, "2025-03-10T00:00:00Z",
            "2025-03-10T01:00:00Z", false },
        { "submitted, running since inside", "submitted", "draft", user, "2025-03-09T08:00:00Z", "", true },
        { "approved, a day after", "approved", "submitted", user, "2025-03-11T09:00:00Z", "2025-03-11T10:00:00Z",
            false },
    };
    for (const Lock &lock : locks) {
        const QString changedFrom = QLatin1String(lock.changedFrom);
        const QList<std::pair<QString, QString>> histories { { QStringLiteral("added"), QString() },
            { QStringLiteral("there before"), QLatin1String(lock.status) },
            { QStringLiteral("was ") + changedFrom, changedFrom } };
        for (const auto &[history, before] : histories) {
            for (const char *how : { "unchanged", "edited there", "moved here" }) {
                QTest::addRow("%s; %s; %s", lock.name, qPrintable(history), how)
                    << QString::fromLatin1(lock.status) << before << lock.member << QString::fromLatin1(lock.start)
                    << QString::fromLatin1(lock.stop) << QString::fromLatin1(how) << lock.locked;
            }
        }
    }
}

void TestProjectionCache::periodLocksOnTheNextSnapshot()
{
    QFETCH(QString, status);
    QFETCH(QString, statusBefore);
    QFETCH(QString, member);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, how);
    QFETCH(bool, locked);

    const auto span = [](const QString &from, const QString &to) {
        return QJsonObject { { QStringLiteral("start_at"), from },
            { QStringLiteral("stop_at"), to.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(to) } };
    };
    const auto entryAt = [](const QString &id, const QString &owner, const QJsonObject &at) {
        QJsonObject made { { QStringLiteral("id"), id }, { QStringLiteral("workspace_id"), workspace },
            { QStringLiteral("user_id"), owner }, { QStringLiteral("description"), id },
            { QStringLiteral("deleted_at"), QJsonValue::Null }, { QStringLiteral("version"), 1 } };
        for (auto field = at.constBegin(); field != at.constEnd(); ++field)
            made.insert(field.key(), field.value());
        return made;
    };
    const auto periodOf = [&member](const QString &periodStatus) {
        return QJsonObject { { QStringLiteral("id"), QStringLiteral("p-1") },
            { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("user_id"), member },
            { QStringLiteral("status"), periodStatus },
            { QStringLiteral("start_at"), QStringLiteral("2025-03-03T00:00:00Z") },
            { QStringLiteral("end_at"), QStringLiteral("2025-03-10T00:00:00Z") } };
    };
    const QJsonObject elsewhere = span(QStringLiteral("2025-03-20T09:00:00Z"), QStringLiteral("2025-03-20T10:00:00Z"));
    const QJsonObject midPeriod = span(QStringLiteral("2025-03-05T12:00:00Z"), QStringLiteral("2025-03-05T13:00:00Z"));
    const QJsonObject inPeriod = span(start, stop);
    const QString target = QStringLiteral("e-target");

    // Before: the entry where the row puts it, unless the new snapshot or the queue moves it there;
    // another of the user's entries inside the period and one outside, and a colleague's.
    const QJsonArray entries { entryAt(QStringLiteral("e-a"), user, midPeriod),
        entryAt(QStringLiteral("e-b"), user, elsewhere),
        entryAt(QStringLiteral("e-c"), QStringLiteral("user-2"), inPeriod),
        entryAt(target, user, how == u"unchanged" ? inPeriod : elsewhere) };
    SyncState::Durable before;
    before.me = QJsonObject { { QStringLiteral("id"), user } };
    before.workspace = workspace;
    before.snapshot = Snapshot::fromJson(QJsonObject { { QStringLiteral("time_entries"), entries },
        { QStringLiteral("timesheet_periods"),
            statusBefore.isEmpty() ? QJsonArray() : QJsonArray { periodOf(statusBefore) } } });

    // After: the same records in a new table with a colleague's new entry (and the entry edited
    // there), the periods as the row has them, and the entry moved here by a queued change.
    Table table = before.snapshot.entries();
    table.append(record(entryAt(QStringLiteral("e-d"), QStringLiteral("user-2"), inPeriod)));
    if (how == u"edited there")
        table[3] = record(entryAt(target, user, inPeriod));
    QJsonObject members = before.snapshot.members();
    members.insert(QStringLiteral("timesheet_periods"), QJsonArray { periodOf(status) });
    SyncState::Durable after = before;
    after.snapshot = Snapshot(
        QJsonDocument(members).toJson(QJsonDocument::Compact), members, std::make_shared<const Table>(table));
    if (how == u"moved here")
        after.queue = QJsonArray { SyncState::pendingItem(
            SyncState::mutation(QStringLiteral("entry.update"), target, 1, inPeriod, QStringLiteral("d"), workspace)) };

    const auto lockOf = [&target](const QJsonObject &projection) {
        for (const QJsonValue &value : projection.value(QStringLiteral("entries")).toArray()) {
            if (value.toObject().value(QStringLiteral("id")).toString() == target)
                return value.toObject().value(QStringLiteral("period_locked"));
        }
        return QJsonValue(QJsonValue::Undefined);
    };
    for (const bool finished : { false, true }) {
        const SyncState::EntryFinish finish = finished ? &EntryOps::addDurationText : nullptr;
        SyncState::ProjectionCache cache;
        SyncState::project(before, &cache, finish);
        const QJsonObject cached = SyncState::project(after, &cache, finish);
        QCOMPARE(lockOf(cached), QJsonValue(locked));
        QCOMPARE(cached, SyncState::project(after, nullptr, finish));
        // With the periods as they were, the step is taken from the last projection.
        if (statusBefore == status)
            QCOMPARE(cache.lastPath, SyncState::ProjectionCache::Path::Again);
    }
}

QTEST_GUILESS_MAIN(TestProjectionCache)
#include "tst_projection_cache.moc"
