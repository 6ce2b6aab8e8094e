/*
 * Checks, table row by table row, how EntryOps turns JSON entries and the texts typed into a
 * dialog into request bodies, error texts and display texts. Most tests come in pairs: a _data
 * slot fills a table, and the slot of the same name runs once per row and compares exact results.
 * The entry rows start from one shared closed entry and change a field or two, so a result can be
 * traced back to that change. The process time zone is set once before the tests, and the zone
 * rows depend on it.
 */
#include "time/entryops.h"

#include <QJsonDocument>
#include <QThread>
#include <QtTest>

#include <atomic>

#include "testutil.h"

#include <time.h>

namespace {

using TestUtil::json;
using TestUtil::with;
using TestUtil::without;

// A closed entry of one hour with a task on project p1.
const QJsonObject kEntry = json(R"({"id": "e1", "workspace_id": "w1", "user_id": "u1",
    "description": "Write report", "project_id": "p1", "task_id": "k1", "billable": true,
    "start_at": "2025-03-04T06:00:00Z", "stop_at": "2025-03-04T07:00:00Z", "deleted_at": null,
    "version": 3, "period_locked": false, "duration_seconds": 3600})");

// The update, split and merge tables share these two texts, so the three operations must refuse a
// locked or deleted entry in the same words.
const QString kLockedEntry = QStringLiteral("This entry is submitted or approved; reopen its period first");
const QString kRestoreFirst = QStringLiteral("Restore the entry before changing it");

// Replaces only the id and the start. The stop at 07:00 and the stored 3600 seconds stay as in
// kEntry, so an entry that starts at 08:00 has a stop before its start; rows built here should not
// count on the two times fitting together.
QJsonObject entry(const QString &id, const QString &start)
{
    QJsonObject e = kEntry;
    e.insert("id", id);
    e.insert("start_at", start);
    return e;
}

// Reduces the rows to their ids in order, so one comparison checks which rows are there and how
// they are sorted. A row without an id stays in the list as an empty string and still makes the
// comparison fail.
QStringList idsOf(const QVariantList &rows)
{
    QStringList ids;
    for (const QVariant &row : rows)
        ids.append(row.toMap().value("id").toString());
    return ids;
}

} // namespace

// QtTest finds the private slots through the meta-object and runs them in the order declared. A
// slot whose name ends in _data is no test of its own: it fills the table for the slot named
// without the suffix, so the two names must be changed together.
class EntryOpsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fenceError_data();
    void fenceError();
    void manualPayload_data();
    void manualPayload();
    void manualPayloadKeys();
    void updatePayload_data();
    void updatePayload();
    void splitBody_data();
    void splitBody();
    void mergeBody_data();
    void mergeBody();
    void mergeBodyContents();
    void durationText_data();
    void durationText();
    void buildLists();
    void buildListsDeleted();
    void zoneTexts_data();
    void zoneTexts();
    void zoneTextsOnTwoThreads();
};

// QtTest calls this once before the other slots, and a failure here keeps the tests from running.
// The zone holds for the whole process, so it must be set before a test reads local time.
void EntryOpsTest::initTestCase()
{
    // The device's own zone differs from UTC and from the user's zone in the rows below, so a text
    // read in the wrong zone shows.
    qputenv("TZ", "Asia/Tokyo");
    // The C library may keep the zone it read earlier; this makes it read TZ again.
    tzset();
    // Proves that the switch took effect before a row relies on it. Tokyo has no summer time, so
    // the offset is 9 * 3600 = 32400 seconds on any date in these tables.
    QCOMPARE(QDateTime(QDate(2025, 3, 4), QTime(12, 0)).offsetFromUtc(), 9 * 3600);
}

// The rows are read against two fixed facts: the test passes 4 as the current generation, and
// kEntry has version 3. A row with 4 and 3 therefore passes, and an empty error means that the
// change may go ahead.
void EntryOpsTest::fenceError_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<qint64>("generation");
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QString>("error");
    const QString changed = "Account, server or workspace changed since this dialog opened; nothing was changed.";
    const QString entryChanged
        = "This entry changed since the dialog opened; nothing was changed. Reopen it to see the current version.";
    QTest::newRow("all match") << kEntry << qint64(4) << qint64(3) << QString();
    // The dialog remembers generation 3 while the current one is 4. The version matches, so the
    // scope text can only come from the generation.
    QTest::newRow("dialog opened before a workspace switch") << kEntry << qint64(3) << qint64(3) << changed;
    QTest::newRow("generation -1 skips the scope test") << kEntry << qint64(-1) << qint64(3) << QString();
    // Zero is an ordinary generation and not a mark for "unset": 0 differs from 4 and is refused,
    // unlike the -1 in the row above.
    QTest::newRow("generation 0 is tested") << kEntry << qint64(0) << qint64(3) << changed;
    QTest::newRow("version moved on") << kEntry << qint64(4) << qint64(2) << entryChanged;
    QTest::newRow("version -1 skips the entry test") << kEntry << qint64(4) << qint64(-1) << QString();
    // Generation -1 takes the scope test out of play, so the row shows the version test alone: a
    // missing version counts as 0 and equals the expected 0.
    QTest::newRow("absent version reads as 0") << without(kEntry, "version") << qint64(-1) << qint64(0) << QString();
    // Both values are out of date here, which fixes the order of the tests: the scope is reported
    // first.
    QTest::newRow("scope outranks version") << kEntry << qint64(3) << qint64(2) << changed;
}

void EntryOpsTest::fenceError()
{
    QFETCH(QJsonObject, entry);
    QFETCH(qint64, generation);
    QFETCH(qint64, version);
    QFETCH(QString, error);
    // The 4 is the current generation that the row's own generation is held against. A null and an
    // empty QString compare equal, so either form of "no error" passes.
    QCOMPARE(EntryOps::fenceError(entry, generation, 4, version), error);
}

// "from" and "to" are the texts as typed, "start" and "stop" the UTC texts expected in the
// payload. A row with an empty "start" expects a refusal.
void EntryOpsTest::manualPayload_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    const QString none;
    // 09:00:00.500 at +03:00 is 06:00:00.500 in UTC, and the half second is cut off. The end is
    // written without seconds, which is accepted as well.
    QTest::newRow("fraction dropped, offsets turned to UTC") << "2025-03-04T09:00:00.500+03:00"
                                                             << "2025-03-04T10:00+03:00"
                                                             << "2025-03-04T06:00:00Z"
                                                             << "2025-03-04T07:00:00Z";
    QTest::newRow("UTC in and out") << "2025-03-04T06:00:00Z"
                                    << "2025-03-04T06:00:01Z"
                                    << "2025-03-04T06:00:00Z"
                                    << "2025-03-04T06:00:01Z";
    // 23:30 at -05:00 plus five hours is 04:30 on the next day, so the date has to move along with
    // the hour.
    QTest::newRow("across midnight in the offset") << "2025-03-04T23:30:00-05:00"
                                                   << "2025-03-05T00:30:00-05:00"
                                                   << "2025-03-05T04:30:00Z"
                                                   << "2025-03-05T05:30:00Z";
    // As plain text the end, 07:00, looks earlier than the start, 09:00. As instants they are
    // 07:00 and 06:00 UTC, so the order must be judged after the offsets are applied.
    QTest::newRow("different offsets on each end") << "2025-03-04T09:00:00+03:00"
                                                   << "2025-03-04T07:00:00+00:00"
                                                   << "2025-03-04T06:00:00Z"
                                                   << "2025-03-04T07:00:00Z";
    QTest::newRow("same moment") << "2025-03-04T09:00:00+03:00"
                                 << "2025-03-04T09:00:00+03:00" << none << none;
    QTest::newRow("end before start") << "2025-03-04T10:00:00Z"
                                      << "2025-03-04T09:00:00Z" << none << none;
    // The ends are 0.2 seconds apart. Cut to whole seconds they would read 09:00:00 and 09:00:01
    // and look like a valid second, so the distance has to be judged on the times as given.
    QTest::newRow("under a second apart") << "2025-03-04T09:00:00.900Z"
                                          << "2025-03-04T09:00:01.100Z" << none << none;
    // Read in the device's zone, 09:00 in Tokyo would be 00:00 UTC and come before the end. The
    // refusal therefore comes from the missing offset and not from the order of the times.
    QTest::newRow("start without offset") << "2025-03-04T09:00:00"
                                          << "2025-03-04T10:00:00Z" << none << none;
    QTest::newRow("end without offset") << "2025-03-04T09:00:00Z"
                                        << "2025-03-04T10:00:00" << none << none;
    QTest::newRow("date only") << "2025-03-04"
                               << "2025-03-05" << none << none;
    QTest::newRow("not a time") << "nine"
                                << "2025-03-04T10:00:00Z" << none << none;
    QTest::newRow("empty") << ""
                           << "" << none << none;
}

void EntryOpsTest::manualPayload()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    // Starts with a leftover text, so the comparison with an empty string below proves that a
    // successful call clears the error instead of leaving it alone.
    QString error = "stale";
    const QJsonObject payload = EntryOps::manualPayload("Call", "p1", from, to, true, &error);
    // An empty expected start marks a refused row: the payload must be empty and the error must
    // carry the one text used for each kind of bad input in the table.
    if (start.isEmpty()) {
        QVERIFY(payload.isEmpty());
        QCOMPARE(error, "Enter valid ISO timestamps with an explicit offset; end must be after start.");
        return;
    }
    QCOMPARE(error, QString());
    QCOMPARE(payload.value("start_at").toString(), start);
    QCOMPARE(payload.value("stop_at").toString(), stop);
}

// Compares the whole object, so a missing or an extra key fails too. An empty project id becomes
// JSON null, the tag list is sent even when it is empty, and the spaces around the description are
// kept. The call leaves out the error pointer, which is optional.
void EntryOpsTest::manualPayloadKeys()
{
    const QJsonObject payload
        = EntryOps::manualPayload(" notes ", QString(), "2025-03-04T06:00:00Z", "2025-03-04T07:00:00Z", false);
    const QJsonObject expected {
        { "description", " notes " },
        { "project_id", QJsonValue::Null },
        { "tag_ids", QJsonArray {} },
        { "billable", false },
        { "start_at", "2025-03-04T06:00:00Z" },
        { "stop_at", "2025-03-04T07:00:00Z" },
    };
    QCOMPARE(payload, expected);
}

// The payload holds just the fields that differ from the stored entry. An empty payload has two
// meanings, nothing to send or refused, and only the error text tells them apart; that is why the
// table has a column for both.
void EntryOpsTest::updatePayload_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("projectId");
    QTest::addColumn<bool>("billable");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("error");
    const QString s = "2025-03-04T06:00:00Z";
    const QString e = "2025-03-04T07:00:00Z";
    const QString badTimes = "Enter whole-second times with an explicit UTC offset; end must be after start";
    const QJsonObject none;

    QTest::newRow("nothing changed") << kEntry << "Write report"
                                     << "p1" << true << s << e << none << QString();
    // 09:00 and 10:00 at +03:00 are the stored 06:00 and 07:00 UTC. Times are compared as
    // instants, so another way of writing them is no change.
    QTest::newRow("same times written in another offset") << kEntry << "Write report"
                                                          << "p1" << true << "2025-03-04T09:00:00+03:00"
                                                          << "2025-03-04T10:00:00+03:00" << none << QString();
    // kEntry has task k1, which goes with the old project, so a new project must clear the task in
    // the same request.
    QTest::newRow("project change with a task sends project and null task")
        << kEntry << "Write report"
        << "p2" << true << s << e << QJsonObject { { "project_id", "p2" }, { "task_id", QJsonValue::Null } }
        << QString();
    QTest::newRow("project cleared") << kEntry << "Write report"
                                     << "" << true << s << e
                                     << QJsonObject { { "project_id", QJsonValue::Null },
                                            { "task_id", QJsonValue::Null } }
                                     << QString();
    // With no task to clear, task_id is left out of the payload rather than sent as another null.
    QTest::newRow("project change without a task")
        << with(kEntry, "task_id", QJsonValue::Null) << "Write report"
        << "p2" << true << s << e << QJsonObject { { "project_id", "p2" } } << QString();
    // A stored null and an empty project id both mean "no project", so the pair is not taken for a
    // change.
    QTest::newRow("null project and no project id") << with(kEntry, "project_id", QJsonValue::Null) << "Write report"
                                                    << "" << true << s << e << none << QString();
    QTest::newRow("description, not trimmed")
        << kEntry << " Write report"
        << "p1" << true << s << e << QJsonObject { { "description", " Write report" } } << QString();
    QTest::newRow("billable off") << kEntry << "Write report"
                                  << "p1" << false << s << e << QJsonObject { { "billable", false } } << QString();
    QTest::newRow("absent billable reads as false") << without(kEntry, "billable") << "Write report"
                                                    << "p1" << false << s << e << none << QString();
    // 08:30 at +03:00 is 05:30 UTC. The payload carries the UTC form, and the unchanged stop is
    // left out.
    QTest::newRow("start moved, given with an offset")
        << kEntry << "Write report"
        << "p1" << true << "2025-03-04T08:30:00+03:00" << e << QJsonObject { { "start_at", "2025-03-04T05:30:00Z" } }
        << QString();
    QTest::newRow("stop moved") << kEntry << "Write report"
                                << "p1" << true << s << "2025-03-04T07:15:00Z"
                                << QJsonObject { { "stop_at", "2025-03-04T07:15:00Z" } } << QString();
    // The stored start is 250 milliseconds later than the given one, so the two are different
    // instants and the whole-second start is sent.
    QTest::newRow("stored start with milliseconds is rewritten")
        << with(kEntry, "start_at", "2025-03-04T06:00:00.250Z") << "Write report"
        << "p1" << true << s << e << QJsonObject { { "start_at", s } } << QString();
    // A null stop differs from any given stop. The stop goes out alone, since the start is still
    // the stored one.
    QTest::newRow("running entry gets a stop")
        << with(kEntry, "stop_at", QJsonValue::Null) << "Write report"
        << "p1" << true << s << e << QJsonObject { { "stop_at", e } } << QString();
    // An update refuses a fraction of a second, where a manual entry has it cut off. The two
    // functions treat the same input differently, and both tables rely on that.
    QTest::newRow("start with milliseconds") << kEntry << "Write report"
                                             << "p1" << true << "2025-03-04T06:00:00.500Z" << e << none << badTimes;
    QTest::newRow("start without offset") << kEntry << "Write report"
                                          << "p1" << true << "2025-03-04T06:00:00" << e << none << badTimes;
    QTest::newRow("end equal to start") << kEntry << "Write report"
                                        << "p1" << true << s << s << none << badTimes;
    QTest::newRow("end before start") << kEntry << "Write report"
                                      << "p1" << true << e << s << none << badTimes;
    // The description differs as well, so the row shows that a refusal leaves the payload empty
    // even when there is a change to send.
    QTest::newRow("locked entry") << with(kEntry, "period_locked", true) << "New"
                                  << "p1" << true << s << e << none << kLockedEntry;
    QTest::newRow("deleted entry") << with(kEntry, "deleted_at", "2025-03-05T00:00:00Z") << "New"
                                   << "p1" << true << s << e << none << kRestoreFirst;
    // Neither "x" nor "y" is a time, yet the lock is what gets reported: the state of the entry is
    // tested before the times are read.
    QTest::newRow("lock outranks bad times") << with(kEntry, "period_locked", true) << "New"
                                             << "p1" << true << "x"
                                             << "y" << none << kLockedEntry;
}

void EntryOpsTest::updatePayload()
{
    QFETCH(QJsonObject, entry);
    QFETCH(QString, description);
    QFETCH(QString, projectId);
    QFETCH(bool, billable);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QJsonObject, payload);
    QFETCH(QString, error);
    QString text = "stale";
    // The payload is compared first and the error after it, so a row passes only when both are
    // right. The leftover text shows, as in manualPayload, that success clears the error.
    QCOMPARE(EntryOps::updatePayload(entry, description, projectId, billable, start, stop, &text), payload);
    QCOMPARE(text, error);
}

// kEntry runs from 06:00:00 to 07:00:00, and both ends are excluded. The first split time allowed
// is thus 06:00:01 and the last 06:59:59, which leaves each part at least one second long.
void EntryOpsTest::splitBody_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("error");
    const QString inside = "The split time must be a whole second strictly inside the entry";
    const QString stopped = "Only a stopped entry can be split";

    QTest::newRow("half way") << kEntry << "2025-03-04T06:30:00Z"
                              << QJsonObject { { "split_at", "2025-03-04T06:30:00Z" } } << QString();
    QTest::newRow("given with an offset")
        << kEntry << "2025-03-04T09:30:00+03:00" << QJsonObject { { "split_at", "2025-03-04T06:30:00Z" } } << QString();
    QTest::newRow("one second after the start")
        << kEntry << "2025-03-04T06:00:01Z" << QJsonObject { { "split_at", "2025-03-04T06:00:01Z" } } << QString();
    QTest::newRow("one second before the stop")
        << kEntry << "2025-03-04T06:59:59Z" << QJsonObject { { "split_at", "2025-03-04T06:59:59Z" } } << QString();
    // From here to the empty time, the entry itself could be split and only the time is wrong;
    // these different mistakes share one error text.
    QTest::newRow("at the start") << kEntry << "2025-03-04T06:00:00Z" << QJsonObject() << inside;
    QTest::newRow("at the stop") << kEntry << "2025-03-04T07:00:00Z" << QJsonObject() << inside;
    QTest::newRow("after the stop") << kEntry << "2025-03-04T08:00:00Z" << QJsonObject() << inside;
    QTest::newRow("with milliseconds") << kEntry << "2025-03-04T06:30:00.500Z" << QJsonObject() << inside;
    QTest::newRow("without offset") << kEntry << "2025-03-04T06:30:00" << QJsonObject() << inside;
    QTest::newRow("empty time") << kEntry << "" << QJsonObject() << inside;
    QTest::newRow("running entry") << with(kEntry, "stop_at", QJsonValue::Null) << "2025-03-04T06:30:00Z"
                                   << QJsonObject() << stopped;
    // An empty object has no stop_at, so an entry that was not found is reported in the same way
    // as a running one.
    QTest::newRow("empty entry (not found)") << QJsonObject() << "2025-03-04T06:30:00Z" << QJsonObject() << stopped;
    QTest::newRow("locked entry") << with(kEntry, "period_locked", true) << "2025-03-04T06:30:00Z" << QJsonObject()
                                  << kLockedEntry;
    // deleted_at holds a word here and not a time. Its presence is what marks the entry as
    // deleted, so the value must not be parsed first.
    QTest::newRow("deleted entry") << with(kEntry, "deleted_at", "pending-deletion") << "2025-03-04T06:30:00Z"
                                   << QJsonObject() << kRestoreFirst;
}

void EntryOpsTest::splitBody()
{
    QFETCH(QJsonObject, entry);
    QFETCH(QString, at);
    QFETCH(QJsonObject, body);
    QFETCH(QString, error);
    QString text = "stale";
    QCOMPARE(EntryOps::splitBody(entry, at, &text), body);
    QCOMPARE(text, error);
}

// These rows settle whether a selection is accepted and which error is given. What an accepted
// body contains is checked in mergeBodyContents.
void EntryOpsTest::mergeBody_data()
{
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<QString>("metadataFrom");
    QTest::addColumn<QString>("error");
    const QString count = "Select between 2 and 50 entries";
    const QString stoppedOneWorkspace = "Merge stopped entries from one workspace only";
    const QString keeps = "Choose which selected entry keeps its details";

    // Builds the largest selection allowed, with ids e0 to e49. The entries share one start, so
    // the row also shows that entries covering the same time can be merged.
    QJsonArray fifty;
    for (int i = 0; i < 50; ++i)
        fifty.append(entry(QStringLiteral("e%1").arg(i), "2025-03-04T06:00:00Z"));
    // QJsonArray copies by value, so the append below makes 51 entries here and leaves the other
    // array at 50.
    QJsonArray fiftyOne = fifty;
    fiftyOne.append(entry("e50", "2025-03-04T06:00:00Z"));
    const QJsonObject a = entry("a", "2025-03-04T06:00:00Z");
    const QJsonObject b = entry("b", "2025-03-04T08:00:00Z");

    QTest::newRow("two") << QJsonArray { a, b } << "b" << QString();
    QTest::newRow("fifty") << fifty << "e49" << QString();
    QTest::newRow("none") << QJsonArray {} << "a" << count;
    QTest::newRow("one") << QJsonArray { a } << "a" << count;
    QTest::newRow("fifty-one") << fiftyOne << "e0" << count;
    // The count is two and "a" is part of the selection, so it is the repeated id that causes the
    // refusal.
    QTest::newRow("same id twice") << QJsonArray { a, a } << "a" << keeps;
    QTest::newRow("details from outside the selection") << QJsonArray { a, b } << "c" << keeps;
    // A null stop_at here and a missing one in the next row both count as running, and one running
    // entry is enough to refuse the whole selection.
    QTest::newRow("running entry") << QJsonArray { a, with(b, "stop_at", QJsonValue::Null) } << "a"
                                   << stoppedOneWorkspace;
    QTest::newRow("entry without stop_at") << QJsonArray { a, without(b, "stop_at") } << "a" << stoppedOneWorkspace;
    QTest::newRow("another workspace") << QJsonArray { a, with(b, "workspace_id", "w2") } << "a" << stoppedOneWorkspace;
    QTest::newRow("locked entry") << QJsonArray { a, with(b, "period_locked", true) } << "a" << kLockedEntry;
    QTest::newRow("deleted entry") << QJsonArray { with(a, "deleted_at", "2025-03-05T00:00:00Z"), b } << "a"
                                   << kRestoreFirst;
}

void EntryOpsTest::mergeBody()
{
    QFETCH(QJsonArray, entries);
    QFETCH(QString, metadataFrom);
    QFETCH(QString, error);
    QString text = "stale";
    const QJsonObject body = EntryOps::mergeBody(entries, metadataFrom, &text);
    QCOMPARE(text, error);
    // Ties the two results together: the body is empty exactly when there is an error.
    QCOMPARE(body.isEmpty(), !error.isEmpty());
}

// The selection lists b before a although a starts earlier, and the body must keep that order,
// since JSON arrays compare position by position. b passes on its version 7; a has no version and
// sends 0, the same reading of a missing version as in fenceError.
void EntryOpsTest::mergeBodyContents()
{
    const QJsonArray entries { with(entry("b", "2025-03-04T08:00:00Z"), "version", 7),
        without(entry("a", "2025-03-04T06:00:00Z"), "version") };
    const QJsonObject expected {
        { "entries",
            QJsonArray { QJsonObject { { "id", "b" }, { "expected_version", 7 } },
                QJsonObject { { "id", "a" }, { "expected_version", 0 } } } },
        { "metadata_from_entry_id", "a" },
    };
    QCOMPARE(EntryOps::mergeBody(entries, "a"), expected);
}

// Only a whole, non-negative number of seconds gives a real text; the other kinds of value in the
// table read as zero. For example, 5400 is 1 * 3600 + 30 * 60, which gives 01:30:00.
void EntryOpsTest::durationText_data()
{
    QTest::addColumn<QJsonValue>("duration");
    QTest::addColumn<QString>("text");
    QTest::newRow("an hour and a half") << QJsonValue(5400) << "01:30:00";
    // Undefined cannot be stored in an object, so it serves as the mark for an entry without the
    // key.
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "00:00:00";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "00:00:00";
    // A fraction is not rounded or cut: 1.5 gives 00:00:00 and not 00:00:01.
    QTest::newRow("fractional") << QJsonValue(1.5) << "00:00:00";
    QTest::newRow("negative") << QJsonValue(-30) << "00:00:00";
    QTest::newRow("text") << QJsonValue("5400") << "00:00:00";
    // 1e30 is far above the largest 64-bit integer, about 9.2e18, so the range has to be tested
    // before the number is converted.
    QTest::newRow("beyond 64 bits") << QJsonValue(1e30) << "00:00:00";
    // 360000 / 3600 is 100. Hours do not roll over into days, and the field grows past two digits.
    QTest::newRow("hundred hours") << QJsonValue(360000) << "100:00:00";
}

void EntryOpsTest::durationText()
{
    QFETCH(QJsonValue, duration);
    QFETCH(QString, text);
    // Takes out kEntry's own 3600 first; otherwise the row for an absent duration would show
    // 01:00:00.
    QJsonObject e = without(kEntry, "duration_seconds");
    if (!duration.isUndefined())
        e.insert("duration_seconds", duration);
    QCOMPARE(EntryOps::durationText(e), text);
}

// Eight entries go in: c is deleted and goes to the second list, b has a null stop and goes to
// neither, and the other six are listed. A stop_at that is null marks the running timer, while a
// missing key does not, so f stays in.
void EntryOpsTest::buildLists()
{
    // Projection order is by id; the list sorts by the start text, newest first.
    const QJsonArray projected {
        entry("a", "2025-03-04T06:00:00Z"),
        with(entry("b", "2025-03-05T06:00:00Z"), "stop_at", QJsonValue::Null), // running timer
        with(entry("c", "2025-03-06T06:00:00Z"), "deleted_at", "pending-deletion"), // deleted
        entry("d", "2025-03-04T23:30:00Z"),
        entry("e", "2025-03-04T06:00:00Z"), // same start as a: keeps projection order
        without(entry("f", "2025-03-03T06:00:00Z"), "stop_at"), // no stop_at key: listed
        without(entry("g", "2025-03-02T06:00:00Z"), "start_at"), // no start: last
        with(entry("h", "2025-03-04T12:00:00Z"), "duration_seconds", 5400),
    };
    const EntryOps::Lists lists = EntryOps::buildLists(projected);
    // d starts at 23:30 and h at 12:00 on the same day, then a and e tie at 06:00, f is a day
    // older and g has no start. The tie needs a stable sort, or a and e could change places.
    QCOMPARE(idsOf(lists.entries), (QStringList { "d", "h", "a", "e", "f", "g" }));
    QCOMPARE(idsOf(lists.deletedEntries), (QStringList { "c" }));

    const QVariantMap newest = lists.entries.first().toMap();
    // The text comes from the stored 3600 seconds and not from the two times: d starts at 23:30
    // and still has kEntry's stop at 07:00 on that day.
    QCOMPARE(newest.value("duration_text").toString(), QStringLiteral("01:00:00"));
    QCOMPARE(newest.value("description").toString(), QStringLiteral("Write report"));
    QCOMPARE(newest.value("start_at").toString(), QStringLiteral("2025-03-04T23:30:00Z"));
    QCOMPARE(lists.entries.at(1).toMap().value("duration_text").toString(), QStringLiteral("01:30:00"));
    // Compared as a QVariant and not through toBool(), because a missing key would read as false
    // there and hide a field that was not carried over.
    QCOMPARE(lists.entries.at(1).toMap().value("period_locked"), QVariant(false));
}

// Deleted and merged entries take different ways out. z and y are deleted; m is deleted too but
// has been merged into x, so it is dropped. In n and r the deciding fields are null, which counts
// as not set, and both stay in the normal list.
void EntryOpsTest::buildListsDeleted()
{
    const QJsonArray projected {
        with(entry("z", "2025-03-01T06:00:00Z"), "deleted_at", "2025-03-05T00:00:00Z"),
        with(with(entry("m", "2025-03-09T06:00:00Z"), "deleted_at", "2025-03-05T00:00:00Z"), "merged_into_id", "x"),
        with(entry("y", "2025-03-09T06:00:00Z"), "deleted_at", "pending-deletion"),
        with(entry("n", "2025-03-09T06:00:00Z"), "merged_into_id", QJsonValue::Null),
        with(entry("r", "2025-03-02T06:00:00Z"), "deleted_at", QJsonValue::Null),
    };
    const EntryOps::Lists lists = EntryOps::buildLists(projected);
    // Unsorted: the projection's order; a merged source is in neither list.
    QCOMPARE(idsOf(lists.deletedEntries), (QStringList { "z", "y" }));
    // n starts on the 9th and r on the 2nd, so the newest-first order applies here. In the deleted
    // list above, z from the 1st stays in front of y from the 9th.
    QCOMPARE(idsOf(lists.entries), (QStringList { "n", "r" }));
    QCOMPARE(lists.deletedEntries.first().toMap().value("duration_text").toString(), QStringLiteral("01:00:00"));
    QVERIFY(EntryOps::buildLists(QJsonArray {}).entries.isEmpty());
}

// The rows give one timestamp and zone with three texts: the day, the stamp to the minute, and the
// input form with seconds and offset. The input form has the explicit offset and whole seconds
// that updatePayload asks for.
void EntryOpsTest::zoneTexts_data()
{
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("input");

    QTest::newRow("late evening UTC is the next day in Jerusalem") << "2025-03-04T23:30:00Z"
                                                                   << "Asia/Jerusalem"
                                                                   << "2025-03-05"
                                                                   << "2025-03-05 01:30"
                                                                   << "2025-03-05T01:30:00+02:00";
    QTest::newRow("Jerusalem summer time") << "2025-07-01T09:00:00Z"
                                           << "Asia/Jerusalem"
                                           << "2025-07-01"
                                           << "2025-07-01 12:00"
                                           << "2025-07-01T12:00:00+03:00";
    // In 2025 the clocks in Jerusalem went from 02:00 to 03:00 at 00:00 UTC on 28 March. 00:30 UTC
    // is half an hour later and reads 03:30; the winter offset would give 02:30.
    QTest::newRow("just after the spring change in Jerusalem") << "2025-03-28T00:30:00Z"
                                                               << "Asia/Jerusalem"
                                                               << "2025-03-28"
                                                               << "2025-03-28 03:30"
                                                               << "2025-03-28T03:30:00+03:00";
    // 03:30 UTC less five hours is 22:30 on the day before, so the day must be taken after the
    // conversion.
    QTest::newRow("west of UTC goes back a day") << "2025-03-04T03:30:00Z"
                                                 << "America/New_York"
                                                 << "2025-03-03"
                                                 << "2025-03-03 22:30"
                                                 << "2025-03-03T22:30:00-05:00";
    QTest::newRow("half-hour offset") << "2025-03-04T20:00:00Z"
                                      << "Asia/Kolkata"
                                      << "2025-03-05"
                                      << "2025-03-05 01:30"
                                      << "2025-03-05T01:30:00+05:30";
    // 23:30 at +02:00 is 21:30 UTC. The offset in the timestamp fixes the instant and the zone
    // only decides how it is shown; UTC is written as +00:00 and not as Z.
    QTest::newRow("UTC zone writes +00:00") << "2025-03-04T23:30:00+02:00"
                                            << "UTC"
                                            << "2025-03-04"
                                            << "2025-03-04 21:30"
                                            << "2025-03-04T21:30:00+00:00";
    QTest::newRow("milliseconds are dropped") << "2025-03-04T08:30:00.750Z"
                                              << "Europe/London"
                                              << "2025-03-04"
                                              << "2025-03-04 08:30"
                                              << "2025-03-04T08:30:00+00:00";
    // Depends on initTestCase: 08:00 in Tokyo is 23:00 UTC on the day before. Without the TZ
    // setting, the result would change with the machine.
    QTest::newRow("no offset reads as device time") << "2025-03-04T08:00:00"
                                                    << "UTC"
                                                    << "2025-03-03"
                                                    << "2025-03-03 23:00"
                                                    << "2025-03-03T23:00:00+00:00";
    // An unknown zone gives three empty texts. Falling back to UTC or to the device's zone would
    // show a wrong day that looks right.
    QTest::newRow("zone that names no time zone") << "2025-03-04T23:30:00Z"
                                                  << "Not/AZone"
                                                  << ""
                                                  << ""
                                                  << "";
    QTest::newRow("empty zone") << "2025-03-04T23:30:00Z"
                                << ""
                                << ""
                                << ""
                                << "";
    QTest::newRow("malformed timestamp") << "yesterday"
                                         << "Asia/Jerusalem"
                                         << ""
                                         << ""
                                         << "";
    QTest::newRow("empty timestamp") << ""
                                     << "Asia/Jerusalem"
                                     << ""
                                     << ""
                                     << "";
}

void EntryOpsTest::zoneTexts()
{
    QFETCH(QString, timestamp);
    QFETCH(QString, zone);
    QFETCH(QString, day);
    QFETCH(QString, stamp);
    QFETCH(QString, input);
    // The three functions get the same arguments in one run, so they must agree on the day and on
    // when to give an empty text.
    QCOMPARE(EntryOps::entryDay(timestamp, zone), day);
    QCOMPARE(EntryOps::entryStamp(timestamp, zone), stamp);
    QCOMPARE(EntryOps::entryInputStamp(timestamp, zone), input);
}

// The engine labels the entry list's days while the window formats the rows it shows, each in a zone
// of its own at times: neither reads the other's zone.
void EntryOpsTest::zoneTextsOnTwoThreads()
{
    // At 22:30 UTC it is 12:30 on the 5th in Kiritimati (+14:00) and 17:30 on the 4th in New York
    // (-05:00). The days differ, so an answer given in the other thread's zone is counted as
    // wrong.
    const QString late = QStringLiteral("2025-03-04T22:30:00Z");
    // Both threads add to this counter, so it has to be atomic. Mismatches are only counted during
    // the loops and are compared on the test's own thread at the end.
    std::atomic<int> wrong = 0;
    // Captures the timestamp and the counter by reference, so the worker has to finish before this
    // function's locals go away. The many rounds give the two threads time to overlap.
    const auto ask = [&](const QString &zone, const QString &day) {
        for (int i = 0; i < 20000; ++i) {
            if (EntryOps::entryDay(late, zone) != day)
                ++wrong;
        }
    };
    // QThread::create returns a thread that is not yet running and belongs to the caller, hence
    // the start and the delete below.
    QThread *engine = QThread::create(ask, QStringLiteral("Pacific/Kiritimati"), QStringLiteral("2025-03-05"));
    engine->start();
    ask(QStringLiteral("America/New_York"), QStringLiteral("2025-03-04"));
    // Waits up to 60 seconds for the worker. The delete has to come after it, because destroying a
    // running QThread ends the program, and the counter is final only once the worker is done.
    QVERIFY(engine->wait(60000));
    delete engine;
    QCOMPARE(wrong.load(), 0);
}

// Makes a main function with a QCoreApplication, so no display is needed. The .moc include after
// it is required because a class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(EntryOpsTest)
#include "tst_entryops.moc"
