// The projection of the offline queue onto the snapshot and the server timer, the period locks
// and the reading and writing of instants. Runs in Asia/Jerusalem so that a local-time slip (a
// device instant written or read in local time) shows as a wrong hour.
#include "sync/syncstate.h"
#include "syncfixtures.h"

#include <QCoreApplication>
#include <QTest>

#include <ctime>
#include <optional>

using namespace SyncFixtures;

namespace {

// An entry as a queued change leaves it, before the lock flag.
QJsonObject touched(const QJsonObject &base, const QJsonValue &duration, bool conflict = false)
{
    // A null duration is passed as QJsonValue::Null, so the key stays in the object. The expected
    // rows use it wherever the start or stop cannot be read as an instant or is absent.
    return with(base, { { "local_pending", true }, { "local_conflict", conflict }, { "duration_seconds", duration } });
}

// The lock flag belongs to the entries array only. An expected timer is written as touched(...) or
// a bare entry without listed(...), so a period_locked key that leaked into the timer would fail
// the comparison.
QJsonObject listed(const QJsonObject &base, bool locked = false)
{
    return with(base, { { "period_locked", locked } });
}

} // namespace

// Each test slot is fed by the slot of the same name with _data, which Qt Test calls first to
// build the rows. The expected values are written out by hand, except in instantAgreesWithStamp,
// where SyncState::stamp is the reference for SyncState::instant. The stamp rows therefore have to
// hold before the agreement rows mean anything.
class TstSyncProjection : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order of declaration, so in a full run a wrong zone is
    // reported before the rows that depend on it.
    void runsInJerusalem();
    void stamp_data();
    void stamp();
    void instantAgreesWithStamp_data();
    void instantAgreesWithStamp();
    void utcStamp_data();
    void utcStamp();
    void project_data();
    void project();
    void isLocked_data();
    void isLocked();
    void spanLocked_data();
    void spanLocked();
};

// If the system does not know the zone set in main, the offsets here differ from 2 and 3 hours and
// this slot fails. Failures in the local-time rows further down then come from the zone and not
// from the reading of instants.
void TstSyncProjection::runsInJerusalem()
{
    // Winter (+02:00) and summer (+03:00): the zone below is really in effect.
    QCOMPARE(QDateTime(QDate(2024, 1, 15), QTime(10, 0)).offsetFromUtc(), 7200);
    QCOMPARE(QDateTime(QDate(2024, 7, 15), QTime(10, 0)).offsetFromUtc(), 10800);
}

// Text with a zone is converted by that zone, and text without one is taken as local time.
// Anything that is not text, or is not a real date, must give an invalid QDateTime and not some
// default moment.
void TstSyncProjection::stamp_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("utc"); // empty: invalid

    QTest::newRow("utc whole seconds") << QJsonValue("2024-03-04T09:00:00Z") << "2024-03-04T09:00:00.000Z";
    QTest::newRow("utc with milliseconds") << QJsonValue("2024-03-04T09:00:00.250Z") << "2024-03-04T09:00:00.250Z";
    // 11:00 at +02:00 is 09:00 UTC, the same moment as the first row.
    QTest::newRow("offset") << QJsonValue("2024-03-04T11:00:00+02:00") << "2024-03-04T09:00:00.000Z";
    // The same wall time, 10:00, gives 08:00 UTC in January and 07:00 UTC in July, so a fixed
    // offset could not satisfy both this row and the next.
    QTest::newRow("no zone is local winter time") << QJsonValue("2024-01-15T10:00:00") << "2024-01-15T08:00:00.000Z";
    QTest::newRow("no zone is local summer time") << QJsonValue("2024-07-15T10:00:00") << "2024-07-15T07:00:00.000Z";
    QTest::newRow("empty text") << QJsonValue("") << "";
    QTest::newRow("malformed") << QJsonValue("yesterday at nine") << "";
    QTest::newRow("impossible date") << QJsonValue("2024-02-30T09:00:00Z") << "";
    QTest::newRow("number") << QJsonValue(1709542800) << "";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "";
    // Undefined is what QJsonObject::value returns for a key that is not there, so this row covers
    // reading an absent field.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
    QTest::newRow("object") << QJsonValue(QJsonObject { { "at", "2024-03-04T09:00:00Z" } }) << "";
}

// The moment is compared in UTC with milliseconds, so both a shift by the local offset and a lost
// fraction such as .250 show up. An empty expected text asks only that the result is invalid.
void TstSyncProjection::stamp()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, utc);
    const QDateTime moment = SyncState::stamp(value);
    QCOMPARE(moment.isValid(), !utc.isEmpty());
    if (!utc.isEmpty())
        QCOMPARE(moment.toUTC().toString(Qt::ISODateWithMs), utc);
}

// The rows carry no expected value, because the slot takes it from SyncState::stamp. They sit on
// the edges of a hand-written reader: leap years (2000 has a 29 February, 1900 does not), fields
// just out of range, fractions of one and four digits, lower-case letters and stray spaces. A new
// shortcut in the reader needs a row here for each form it accepts.
void TstSyncProjection::instantAgreesWithStamp_data()
{
    QTest::addColumn<QJsonValue>("value");

    // The usual form is read without QDateTime; every other form must come out exactly as
    // QDateTime reads it, valid or not.
    for (const char *text : { "2024-03-04T09:00:00Z", "2024-03-04T09:00:00.001Z", "2024-03-04T23:59:59.999Z",
             "1970-01-01T00:00:00Z", "1969-12-31T23:59:59.999Z", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z",
             "2024-02-29T12:00:00Z", "2000-02-29T12:00:00Z", "1900-02-29T12:00:00Z", "2023-02-29T12:00:00Z",
             "2024-04-31T12:00:00Z", "2024-13-01T12:00:00Z", "2024-00-10T12:00:00Z", "2024-03-00T12:00:00Z",
             "0000-01-01T00:00:00Z", "2024-03-04T24:00:00Z", "2024-03-04T23:60:00Z", "2024-03-04T23:59:60Z",
             "2024-03-04T09:00:00.5Z", "2024-03-04T09:00:00.1234Z", "2024-03-04T09:00:00,250Z", "2024-03-04t09:00:00z",
             "2024-03-04 09:00:00Z", "2024-03-04T09:00:00+00:00", "2024-03-04T11:00:00+02:00", "2024-03-04T09:00:00",
             "2024-03-04T09:00Z", "2024-03-04", " 2024-03-04T09:00:00Z", "2024-03-04T09:00:00Z ", "2024-3-04T09:00:00Z",
             "2024-03-04T09:0a:00Z", "\uff12\uff10\uff12\uff14-03-04T09:00:00Z", "" }) {
        // The text itself names the row, so a failure shows the input at once; the empty text
        // needs a name of its own. fromUtf8 matters for the row with full-width digits, which are
        // digits in Unicode but not in ASCII.
        QTest::newRow(*text ? text : "empty text") << QJsonValue(QString::fromUtf8(text));
    }
    // A number is refused by stamp, as its own table shows, so instant must return no value here
    // either.
    QTest::newRow("number") << QJsonValue(1709542800000.0);
    QTest::newRow("null") << QJsonValue(QJsonValue::Null);
}

// The two readers must agree on whether the text is valid and then on the millisecond. An optional
// is needed because no number could stand for failure: 1970-01-01T00:00:00Z reads as 0 and
// 1969-12-31T23:59:59.999Z as -1, and both are valid results.
void TstSyncProjection::instantAgreesWithStamp()
{
    QFETCH(QJsonValue, value);
    const QDateTime moment = SyncState::stamp(value);
    const std::optional<qint64> read = SyncState::instant(value);
    // QCOMPARE leaves the slot when it fails, so past this line a value in read also means that
    // moment is valid and its milliseconds can be compared.
    QCOMPARE(read.has_value(), moment.isValid());
    if (read)
        QCOMPARE(*read, moment.toMSecsSinceEpoch());
}

// The output has whole seconds and a Z whatever the time spec of the input. The local rows fall in
// early March, when the zone is at +02:00, so 11:00 local becomes 09:00 UTC.
void TstSyncProjection::utcStamp_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");

    QTest::newRow("utc") << QDateTime(QDate(2024, 3, 4), QTime(9, 0), Qt::UTC) << "2024-03-04T09:00:00Z";
    QTest::newRow("local time written as utc")
        << QDateTime(QDate(2024, 3, 4), QTime(11, 0), Qt::LocalTime) << "2024-03-04T09:00:00Z";
    // The fraction is cut and not rounded: 09:00:05.999 gives second 05, where rounding would give
    // 06.
    QTest::newRow("milliseconds dropped")
        << QDateTime(QDate(2024, 3, 4), QTime(9, 0, 5, 999), Qt::UTC) << "2024-03-04T09:00:05Z";
    QTest::newRow("local midnight falls on the previous utc day")
        << QDateTime(QDate(2024, 3, 5), QTime(1, 30), Qt::LocalTime) << "2024-03-04T23:30:00Z";
}

void TstSyncProjection::utcStamp()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);
    QCOMPARE(SyncState::utcStamp(moment), expected);
}

// Each input is built by state(...) from the snapshot entries, the queued changes, the server
// timer and the periods, in that order; an omitted or empty timer means that none runs. Two rules
// hold through the table: the entries come out sorted by id, and a changed entry gets the
// base_version of its last applied change plus 1, whatever version it had before.
void TstSyncProjection::project_data()
{
    QTest::addColumn<QJsonObject>("input");
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<QJsonObject>("timer");

    // Entries a and b are finished and t has no stop, so t is the running one. Most rows vary one
    // of these three, and the durations they expect follow from these times: 08:00 to 09:00 is
    // 3600 seconds.
    const QJsonObject a = entry("a", "08:00:00", "09:00:00");
    const QJsonObject b = entry("b", "09:30:00", "10:00:00");
    const QJsonObject t = entry("t", "11:00:00");
    const QJsonObject otherWorkspace = entry("c", "08:00:00", "09:00:00", { { "workspace_id", "ws-2" } });
    const QJsonObject otherUser = entry("d", "08:00:00", "09:00:00", { { "user_id", "user-2" } });

    // The input lists b before a, so the expected order also shows that the sorting does not
    // depend on the order in the snapshot.
    QTest::newRow("empty queue: own entries by id, others left out")
        << state({ b, otherWorkspace, a, otherUser }, {}) << QJsonArray { listed(a), listed(b) } << QJsonObject();
    // Upper case sorts before lower case, and the accented letter comes after b. A locale-aware
    // comparison would put it next to a and fail this row.
    QTest::newRow("ids ordered by code unit")
        << state({ entry("b", "08:00:00"), entry("\u00e4", "08:00:00"), entry("a", "08:00:00"), entry("Z", "08:00:00"),
                     entry("B", "08:00:00") },
               {})
        << QJsonArray { listed(entry("B", "08:00:00")), listed(entry("Z", "08:00:00")), listed(entry("a", "08:00:00")),
               listed(entry("b", "08:00:00")), listed(entry("\u00e4", "08:00:00")) }
        << QJsonObject();
    // The surviving entry takes its place by id, and the earlier copy leaves no second row behind.
    QTest::newRow("duplicate id: the later entry wins")
        << state({ with(a, { { "description", "first" } }), b, with(a, { { "description", "second" } }) }, {})
        << QJsonArray { listed(with(a, { { "description", "second" } })), listed(b) } << QJsonObject();

    // The starting timer.
    const QJsonObject stored = with(t, { { "description", "as stored" } });
    // The stored timer differs from the snapshot entry only in its description, which is how the
    // row tells the copies apart: the timer that comes out has the snapshot's description.
    QTest::newRow("server timer replaced by the snapshot copy")
        << state({ a, t }, {}, stored) << QJsonArray { listed(a), listed(t) } << t;
    // The stored copy still looks as if it were running. The snapshot entry with the same id
    // decides, and an ended entry leaves an empty object as the timer.
    QTest::newRow("server timer stopped in the snapshot")
        << state({ with(t, { { "stop_at", at("12:00:00") } }) }, {}, stored)
        << QJsonArray { listed(with(t, { { "stop_at", at("12:00:00") } })) } << QJsonObject();
    QTest::newRow("server timer deleted in the snapshot")
        << state({ with(t, { { "deleted_at", at("12:00:00") } }) }, {}, stored)
        << QJsonArray { listed(with(t, { { "deleted_at", at("12:00:00") } })) } << QJsonObject();
    // This timer has no place in the entries of the current workspace, but it is still the user's
    // own running timer, so it passes through unchanged.
    const QJsonObject elsewhere = with(t, { { "workspace_id", "ws-2" } });
    QTest::newRow("server timer of another workspace stays")
        << state({ a }, {}, elsewhere) << QJsonArray { listed(a) } << elsewhere;
    QTest::newRow("server timer of another user dropped")
        << state({ a }, {}, with(t, { { "user_id", "user-2" } })) << QJsonArray { listed(a) } << QJsonObject();
    // Ids are compared as JSON values with their type, so a number does not match the user's text
    // id.
    QTest::newRow("server timer with a numeric user id dropped")
        << state({ a }, {}, with(t, { { "user_id", 1 } })) << QJsonArray { listed(a) } << QJsonObject();
    // The projection writes local_pending itself, so a timer that carries it is not accepted as a
    // server copy. With an empty queue nothing puts it back, and no timer is left.
    QTest::newRow("server timer carrying local_pending dropped")
        << state({ a }, {}, with(t, { { "local_pending", true } })) << QJsonArray { listed(a) } << QJsonObject();

    // Timer changes.
    const QJsonObject started { { "id", "n" }, { "workspace_id", W }, { "user_id", U }, { "version", 1 },
        { "deleted_at", QJsonValue::Null }, { "stop_at", QJsonValue::Null }, { "start_at", at("09:00:00") },
        { "description", "new" } };
    // A base version of 0 gives the new entry version 1. The keys the payload leaves out, such as
    // stop_at and deleted_at, are expected as null in started.
    const QJsonObject startItem
        = item("timer.start", "n", { { "start_at", at("09:00:00") }, { "description", "new" } }, 0);
    // The snapshot has no entry n, so the start both adds it to the entries and makes it the
    // timer. Only the copy in the entries has the lock flag.
    QTest::newRow("timer start becomes the timer")
        << state({ a }, { startItem }) << QJsonArray { listed(a), listed(touched(started, QJsonValue::Null)) }
        << touched(started, QJsonValue::Null);
    // The pause from 10:00 to 10:05 moves the start from 09:00 to 09:05, so the time since the
    // start leaves the pause out. Version 3 comes from the resume, whose base version is 2.
    const QJsonObject resumed = touched(
        with(started, { { "start_at", at("09:05:00") }, { "paused_at", QJsonValue::Null }, { "version", 3 } }),
        QJsonValue::Null);
    QTest::newRow("start, pause and resume shift the start by the pause") << state({},
        { startItem, item("timer.pause", "n", { { "pause_at", at("10:00:00") } }, 1),
            item("timer.resume", "n", { { "resume_at", at("10:05:00") } }, 2) })
                                                                          << QJsonArray { listed(resumed) } << resumed;
    // From 10:00:00.700 to 10:00:02.600 is 1.9 seconds, which counts as 1, so the start becomes
    // 09:00:01. Rounding the difference, or dropping the milliseconds before subtracting, would
    // give 2.
    const QJsonObject shortPause = touched(
        with(started, { { "start_at", at("09:00:01") }, { "paused_at", QJsonValue::Null }, { "version", 3 } }),
        QJsonValue::Null);
    QTest::newRow("a pause counts whole seconds only") << state({},
        { startItem, item("timer.pause", "n", { { "pause_at", at("10:00:00.700") } }, 1),
            item("timer.resume", "n", { { "resume_at", at("10:00:02.600") } }, 2) })
                                                       << QJsonArray { listed(shortPause) } << shortPause;
    // The pause would last minus one second. The start must not move back by it, so the entry
    // stays paused at 10:00 and only takes version 3.
    const QJsonObject stillPaused
        = touched(with(started, { { "paused_at", at("10:00:00") }, { "version", 3 } }), QJsonValue::Null);
    QTest::newRow("resume before the pause changes only the version")
        << state({},
               { startItem, item("timer.pause", "n", { { "pause_at", at("10:00:00") } }, 1),
                   item("timer.resume", "n", { { "resume_at", at("09:59:59") } }, 2) })
        << QJsonArray { listed(stillPaused) } << stillPaused;
    QTest::newRow("resume of a timer that is not paused changes only the version")
        << state({ t }, { item("timer.resume", "t", { { "resume_at", at("12:00:00") } }, 3) }, t)
        << QJsonArray { listed(touched(with(t, { { "version", 4 } }), QJsonValue::Null)) }
        << touched(with(t, { { "version", 4 } }), QJsonValue::Null);
    // The time after the pause does not count: the entry ends at 12:00 although the stop says
    // 13:00, which gives 3600 seconds from 11:00. The pause mark is cleared and the timer is gone.
    QTest::newRow("stop while paused stops at the pause")
        << state({ t },
               { item("timer.pause", "t", { { "pause_at", at("12:00:00") } }, 3),
                   item("timer.stop", "t", { { "stop_at", at("13:00:00") } }, 4) },
               t)
        << QJsonArray { listed(touched(
               with(t, { { "stop_at", at("12:00:00") }, { "paused_at", QJsonValue::Null }, { "version", 5 } }), 3600)) }
        << QJsonObject();
    // Stopping sets paused_at to null even on a timer that was never paused, which is why the
    // expected entry names the key. 11:00 to 11:30 is 1800 seconds.
    QTest::newRow("stop of a running timer")
        << state({ t }, { item("timer.stop", "t", { { "stop_at", at("11:30:00") } }, 3) }, t)
        << QJsonArray { listed(touched(
               with(t, { { "stop_at", at("11:30:00") }, { "paused_at", QJsonValue::Null }, { "version", 4 } }), 1800)) }
        << QJsonObject();
    // The stop_at key is expected to be absent, not null. The entry has no end and no duration,
    // yet the stop still takes the timer away, so the end of a timer cannot be judged from stop_at
    // alone.
    QTest::newRow("stop without a stop time leaves no running timer")
        << state({ t }, { item("timer.stop", "t", {}, 3) }, t)
        << QJsonArray { listed(
               touched(without(with(t, { { "paused_at", QJsonValue::Null }, { "version", 4 } }), "stop_at"),
                   QJsonValue::Null)) }
        << QJsonObject();
    // The list shows the change the user made, marked as a conflict, while the timer stays exactly
    // as the server has it, with no local marks.
    QTest::newRow("blocked stop never moves the timer")
        << state({ t }, { item("timer.stop", "t", { { "stop_at", at("11:30:00") } }, 3, "conflict") }, t)
        << QJsonArray { listed(
               touched(with(t, { { "stop_at", at("11:30:00") }, { "paused_at", QJsonValue::Null }, { "version", 4 } }),
                   1800, true)) }
        << t;
    // A rejected change sets local_conflict just as a conflicting one does. Both n and t are then
    // listed without a stop, and t alone is the timer.
    QTest::newRow("blocked start never becomes the timer") << state({ t },
        { item("timer.start", "n", { { "start_at", at("09:00:00") }, { "description", "new" } }, 0, "rejected") },
        t) << QJsonArray { listed(touched(started, QJsonValue::Null, true)), listed(t) }
                                                           << t;
    // The second change still reaches the entry, which ends at the pause, 12:00, with 3600 seconds
    // and version 5. The block from the first change holds for the whole entity: the conflict mark
    // stays and the timer does not follow.
    QTest::newRow("a later pending change of a blocked entity moves nothing either")
        << state({ t },
               { item("timer.pause", "t", { { "pause_at", at("12:00:00") } }, 3, "conflict"),
                   item("timer.stop", "t", { { "stop_at", at("12:30:00") } }, 4) },
               t)
        << QJsonArray { listed(
               touched(with(t, { { "stop_at", at("12:00:00") }, { "paused_at", QJsonValue::Null }, { "version", 5 } }),
                   3600, true)) }
        << t;
    // Entry m sorts before n, so the later start comes first in the list. Starting m does not stop
    // n, and n keeps its null stop.
    const QJsonObject second = with(started, { { "id", "m" }, { "start_at", at("12:00:00") } });
    QTest::newRow("a later start replaces the timer; the earlier entry stays running")
        << state({},
               { startItem, item("timer.start", "m", { { "start_at", at("12:00:00") }, { "description", "new" } }, 0) })
        << QJsonArray { listed(touched(second, QJsonValue::Null)), listed(touched(started, QJsonValue::Null)) }
        << touched(second, QJsonValue::Null);

    // Entry changes.
    QTest::newRow("change of an unknown entity is ignored") << state({ a },
        { item("timer.stop", "ghost", { { "stop_at", at("12:00:00") } }),
            item("entry.update", "ghost", { { "description", "x" } }) })
                                                            << QJsonArray { listed(a) } << QJsonObject();
    // The delete names an entry that does exist here, so the row also shows that a matching id is
    // not enough: the workspace of the queued item must match as well.
    QTest::newRow("change queued in another workspace is not shown") << state({ a },
        { item("entry.create", "n", { { "start_at", at("09:00:00") } }, 0, "pending", "ws-2"),
            item("entry.delete", "a", {}, 3, "pending", "ws-2") }) << QJsonArray { listed(a) }
                                                                     << QJsonObject();
    // Keys in the payload that would set the identity, the version or the deletion are overruled
    // by the queued item and the device's own state. The times are kept: 08:00:00 to 08:45:30 is
    // 45 × 60 + 30 = 2730 seconds.
    QTest::newRow("creation keeps its stop and takes the scope from the device")
        << state({},
               { item("entry.create", "n",
                   { { "id", "spoof" }, { "workspace_id", "ws-9" }, { "user_id", "user-9" }, { "version", 7 },
                       { "deleted_at", "x" }, { "start_at", at("08:00:00") }, { "stop_at", at("08:45:30") } },
                   0) })
        << QJsonArray { listed(touched(
               { { "id", "n" }, { "workspace_id", W }, { "user_id", U }, { "version", 1 },
                   { "deleted_at", QJsonValue::Null }, { "start_at", at("08:00:00") }, { "stop_at", at("08:45:30") } },
               2730)) }
        << QJsonObject();
    // The second update does not name project_id, so p-1 from the first one survives. The duration
    // is worked out from the final times, 08:00 to 10:00, which is 7200 seconds.
    QTest::newRow("update overwrites every payload key; changes compose in order")
        << state({ a },
               { item("entry.update", "a", { { "description", "first" }, { "project_id", "p-1" } }, 3),
                   item("entry.update", "a", { { "description", "second" }, { "stop_at", at("10:00:00") } }, 4) })
        << QJsonArray { listed(touched(with(a,
                                           { { "description", "second" }, { "project_id", "p-1" },
                                               { "stop_at", at("10:00:00") }, { "version", 5 } }),
               7200)) }
        << QJsonObject();
    // The sign is kept and not clamped to 0: from 08:00 back to 07:00 is -3600.
    QTest::newRow("stop before start gives a negative duration")
        << state({ a }, { item("entry.update", "a", { { "stop_at", at("07:00:00") } }) })
        << QJsonArray { listed(touched(with(a, { { "stop_at", at("07:00:00") }, { "version", 4 } }), -3600)) }
        << QJsonObject();
    // The unreadable text stays in the entry as it was queued; only the derived duration becomes
    // null.
    QTest::newRow("stop that does not parse gives no duration")
        << state({ a }, { item("entry.update", "a", { { "stop_at", "soon" } }) })
        << QJsonArray { listed(touched(with(a, { { "stop_at", "soon" }, { "version", 4 } }), QJsonValue::Null)) }
        << QJsonObject();
    QTest::newRow("start that does not parse gives no duration")
        << state({ a }, { item("entry.update", "a", { { "start_at", "" } }) })
        << QJsonArray { listed(touched(with(a, { { "start_at", "" }, { "version", 4 } }), QJsonValue::Null)) }
        << QJsonObject();
    // A deleted entry stays in the list with a marker text in deleted_at. The marker is not an
    // instant, so code that reads this field must not expect a time. Any such mark ends the timer.
    QTest::newRow("delete of the running timer")
        << state({ t }, { item("entry.delete", "t", {}) }, t)
        << QJsonArray { listed(
               touched(with(t, { { "deleted_at", "pending-deletion" }, { "version", 4 } }), QJsonValue::Null)) }
        << QJsonObject();
    // Version 7 follows from the change's base version of 6. The restored entry has its full
    // duration again, 3600 seconds.
    QTest::newRow("restore clears the deletion")
        << state({ with(a, { { "deleted_at", at("12:00:00") } }) }, { item("entry.restore", "a", {}, 6) })
        << QJsonArray { listed(touched(with(a, { { "version", 7 } }), 3600)) } << QJsonObject();
    // The payload is not applied, so the description stays, but the entry is still marked as
    // pending because a change for it is queued.
    QTest::newRow("unknown operation bumps the version only")
        << state({ a }, { item("entry.polish", "a", { { "description", "x" } }, 8) })
        << QJsonArray { listed(touched(with(a, { { "version", 9 } }), 3600)) } << QJsonObject();
    QJsonObject textVersion = item("entry.restore", "a", {});
    // QJsonObject::value returns a copy, so the inner mutation has to be rebuilt and inserted
    // again; changing the copy alone would leave the queued item as it was.
    textVersion.insert("mutation", with(textVersion.value("mutation").toObject(), { { "base_version", "7" } }));
    QTest::newRow("base version that is not a number counts as 0")
        << state({ a }, { textVersion }) << QJsonArray { listed(touched(with(a, { { "version", 1 } }), 3600)) }
        << QJsonObject();

    // Locks.
    const QJsonArray periods { period("submitted", at("08:30:00"), at("09:15:00")) };
    // The period from 08:30 to 09:15 overlaps a, which ends at 09:00. Entry b starts at 09:30 and
    // the running t at 11:00, both after its end.
    QTest::newRow("entries in a submitted period are marked")
        << state({ a, b, t }, {}, {}, periods) << QJsonArray { listed(a, true), listed(b), listed(t) } << QJsonObject();
    // The lock is judged on the entry after the queue is applied. The moved entry starts at 09:15,
    // just where the period ends, and touching is not overlapping.
    QTest::newRow("a queued change out of the period unlocks the entry")
        << state({ a },
               { item("entry.update", "a", { { "start_at", at("09:15:00") }, { "stop_at", at("09:45:00") } }) }, {},
               periods)
        << QJsonArray { listed(touched(
               with(a, { { "start_at", at("09:15:00") }, { "stop_at", at("09:45:00") }, { "version", 4 } }), 1800)) }
        << QJsonObject();
}

// The size check asks for exactly two keys. Together with the comparisons it means the timer key
// is present even when no timer runs, and that nothing else slips into the result.
void TstSyncProjection::project()
{
    QFETCH(QJsonObject, input);
    QFETCH(QJsonArray, entries);
    QFETCH(QJsonObject, timer);
    const QJsonObject result = SyncState::project(input);
    QCOMPARE(result.size(), 2);
    QCOMPARE(text(result.value("entries")), text(entries));
    QCOMPARE(text(result.value("timer")), text(timer));
}

// A span is locked when it starts before the period ends and stops after the period starts, both
// strictly, if the period is submitted or approved and belongs to the same user and workspace. The
// rows near 09:00 and 17:00 fix those strict comparisons.
void TstSyncProjection::isLocked_data()
{
    QTest::addColumn<QJsonObject>("subject");
    QTest::addColumn<QJsonArray>("periods");
    QTest::addColumn<bool>("expected");

    const QJsonArray day { period("submitted", at("09:00:00"), at("17:00:00")) };
    // Inserting an undefined value into a QJsonObject leaves the key out, so passing Undefined
    // here builds a subject that really lacks its start or stop.
    auto span = [](const QJsonValue &start, const QJsonValue &stop) {
        return QJsonObject { { "workspace_id", W }, { "user_id", U }, { "start_at", start }, { "stop_at", stop } };
    };

    QTest::newRow("ends at the period start: touching") << span(at("08:00:00"), at("09:00:00")) << day << false;
    QTest::newRow("ends one second into the period") << span(at("08:00:00"), at("09:00:01")) << day << true;
    QTest::newRow("ends one millisecond into the period") << span(at("08:00:00"), at("09:00:00.001")) << day << true;
    QTest::newRow("starts at the period end: touching") << span(at("17:00:00"), at("18:00:00")) << day << false;
    QTest::newRow("starts one second before the end") << span(at("16:59:59"), at("18:00:00")) << day << true;
    QTest::newRow("inside") << span(at("10:00:00"), at("11:00:00")) << day << true;
    QTest::newRow("covers the whole period") << span(at("08:00:00"), at("18:00:00")) << day << true;
    QTest::newRow("before") << span(at("07:00:00"), at("08:00:00")) << day << false;
    // 11:00 at +02:00 is 09:00 UTC, the start of the period. Compared as text it would look two
    // hours inside, so the comparison has to be made on instants.
    QTest::newRow("offsets compared as instants: touching")
        << span(at("08:00:00"), "2024-03-04T11:00:00+02:00") << day << false;
    QTest::newRow("offsets compared as instants: overlapping")
        << span(at("08:00:00"), "2024-03-04T11:00:01+02:00") << day << true;
    QTest::newRow("local time without zone: touching") << span(at("08:00:00"), "2024-03-04T11:00:00") << day << false;
    QTest::newRow("local time without zone: overlapping") << span(at("08:00:00"), "2024-03-04T11:00:01") << day << true;
    // Without a readable stop the span has no end, so only its start counts: 08:00 lies before the
    // period, yet the span runs into it.
    QTest::newRow("open span, null stop, before the end") << span(at("08:00:00"), QJsonValue::Null) << day << true;
    QTest::newRow("open span, empty stop, inside") << span(at("12:00:00"), "") << day << true;
    QTest::newRow("open span, missing stop") << span(at("12:00:00"), QJsonValue::Undefined) << day << true;
    QTest::newRow("open span starting at the end") << span(at("17:00:00"), QJsonValue::Null) << day << false;
    QTest::newRow("approved locks") << span(at("10:00:00"), at("11:00:00"))
                                    << QJsonArray { period("approved", at("09:00:00"), at("17:00:00")) } << true;
    // The match on the status is exact, including upper and lower case. addRow formats the row
    // name, which gives each status its own.
    for (const char *status : { "draft", "rejected", "Submitted", "APPROVED", "" }) {
        QTest::addRow("status \"%s\" never locks", status)
            << span(at("10:00:00"), at("11:00:00"))
            << QJsonArray { period(QString::fromLatin1(status), at("09:00:00"), at("17:00:00")) } << false;
    }
    QTest::newRow("another user") << span(at("10:00:00"), at("11:00:00"))
                                  << QJsonArray { period("submitted", at("09:00:00"), at("17:00:00"), "user-2") }
                                  << false;
    QTest::newRow("another workspace") << span(at("10:00:00"), at("11:00:00"))
                                       << QJsonArray { period("submitted", at("09:00:00"), at("17:00:00"), U, "ws-2") }
                                       << false;
    QTest::newRow("number 7 against the string \"7\"")
        << with(span(at("10:00:00"), at("11:00:00")), { { "user_id", "7" } })
        << QJsonArray { period("submitted", at("09:00:00"), at("17:00:00"), 7) } << false;
    QTest::newRow("number 7 against number 7")
        << with(span(at("10:00:00"), at("11:00:00")), { { "user_id", 7 } })
        << QJsonArray { period("submitted", at("09:00:00"), at("17:00:00"), 7) } << true;
    QTest::newRow("number 7 against number 8")
        << with(span(at("10:00:00"), at("11:00:00")), { { "user_id", 7 } })
        << QJsonArray { period("submitted", at("09:00:00"), at("17:00:00"), 8) } << false;
    QTest::newRow("empty text against null")
        << with(span(at("10:00:00"), at("11:00:00")), { { "user_id", "" } })
        << QJsonArray { period("submitted", at("09:00:00"), at("17:00:00"), QJsonValue::Null) } << false;
    // Two absent ids compare as equal, while empty text and null in the row above do not. A
    // subject and a period that both lack the user id therefore do match and lock.
    QTest::newRow("missing user ids on both sides")
        << without(span(at("10:00:00"), at("11:00:00")), "user_id")
        << QJsonArray { without(period("submitted", at("09:00:00"), at("17:00:00")), "user_id") } << true;
    QTest::newRow("empty start never locked") << span("", at("11:00:00")) << day << false;
    QTest::newRow("malformed start never locked") << span("today", QJsonValue::Null) << day << false;
    QTest::newRow("numeric start never locked") << span(1709542800, at("11:00:00")) << day << false;
    QTest::newRow("missing start never locked") << span(QJsonValue::Undefined, at("11:00:00")) << day << false;
    // The two unreadable bounds are not treated alike: without an end the period locks nothing,
    // while without a start, in the next row, it reaches back without limit, so a span from 01:00
    // to 02:00 is locked.
    QTest::newRow("period without a valid end never locks")
        << span(at("10:00:00"), at("11:00:00")) << QJsonArray { period("submitted", at("09:00:00"), "") } << false;
    QTest::newRow("period without a valid start locks up to its end")
        << span(at("01:00:00"), at("02:00:00")) << QJsonArray { period("submitted", "", at("17:00:00")) } << true;
    QTest::newRow("no periods") << span(at("10:00:00"), at("11:00:00")) << QJsonArray() << false;
    // A draft and a value that is not an object are passed over without ending the search. The
    // third period starts at 10:30 and overlaps the span that stops at 11:00.
    QTest::newRow("a later period locks")
        << span(at("10:00:00"), at("11:00:00"))
        << QJsonArray { period("draft", at("09:00:00"), at("17:00:00")), QJsonValue("not a period"),
               period("approved", at("10:30:00"), at("12:00:00")) }
        << true;
}

void TstSyncProjection::isLocked()
{
    QFETCH(QJsonObject, subject);
    QFETCH(QJsonArray, periods);
    QFETCH(bool, expected);
    QCOMPARE(SyncState::isLocked(subject, periods), expected);
}

// These rows cover what spanLocked adds to isLocked: the periods come out of the snapshot, the
// user from the id of the identity object, and the span from two texts. The bounds themselves are
// tested in the table above.
void TstSyncProjection::spanLocked_data()
{
    QTest::addColumn<QJsonObject>("snapshot");
    QTest::addColumn<QJsonObject>("me");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<bool>("expected");

    const QJsonObject snapshot { { "timesheet_periods",
        QJsonArray { period("submitted", at("09:00:00"), at("17:00:00")) } } };
    const QJsonObject me { { "id", U } };
    QTest::newRow("timer start inside: one second span") << snapshot << me << at("12:00:00") << at("12:00:01") << true;
    // Callers pass text and not JSON, so an empty stop is how they ask about a span that is still
    // running.
    QTest::newRow("empty stop is an open span") << snapshot << me << at("08:00:00") << "" << true;
    QTest::newRow("manual entry before the period") << snapshot << me << at("07:00:00") << at("09:00:00") << false;
    QTest::newRow("numeric identity does not match a text user id")
        << QJsonObject { { "timesheet_periods",
               QJsonArray { period("submitted", at("09:00:00"), at("17:00:00"), 7) } } }
        << QJsonObject { { "id", "7" } } << at("12:00:00") << at("12:00:01") << false;
    QTest::newRow("numeric identity matches a numeric user id")
        << QJsonObject { { "timesheet_periods",
               QJsonArray { period("submitted", at("09:00:00"), at("17:00:00"), 7) } } }
        << QJsonObject { { "id", 7 } } << at("12:00:00") << at("12:00:01") << true;
    // A snapshot that lacks the list of periods counts as having none, so nothing is locked.
    QTest::newRow("snapshot without periods") << QJsonObject() << me << at("12:00:00") << "" << false;
}

void TstSyncProjection::spanLocked()
{
    QFETCH(QJsonObject, snapshot);
    QFETCH(QJsonObject, me);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(bool, expected);
    // The id in me goes into the comparison with its JSON type, which is why the number 7 and the
    // text "7" give different answers in the rows.
    QCOMPARE(SyncState::spanLocked(snapshot, W, me, start, stop), expected);
}

// The test has its own main and not one of the QTest main macros, because the zone has to be set
// before the application object or any QDateTime exists. Its return value is that of qExec, which
// is not 0 when a test fails.
int main(int argc, char **argv)
{
    // Before anything reads the zone: every instant the device writes must still come out in UTC.
    qputenv("TZ", "Asia/Jerusalem");
    // tzset makes the C library read TZ again. Without it, a zone that was read earlier in the
    // process could stay in effect.
    tzset();
    QCoreApplication application(argc, argv);
    TstSyncProjection test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_syncprojection.moc"
