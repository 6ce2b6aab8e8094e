// A time entry held as a record must write back JSON of exactly the entry's meaning, whatever form
// its members came in, read from text or from JSON alike; and the members the client reads must be
// the typed fields it expects.
#include "records/recordreader.h"
#include "records/recordwriter.h"
#include "records/timeentryrecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using Member = TimeEntryRecord::Member;
using Form = TimeEntryRecord::Form;

namespace {

const QByteArray ordinary
    = R"({"id":"6f1c2a9e-5d3b-4c1a-9e2f-0a1b2c3d4e5f","workspace_id":"0f0e0d0c-0000-4000-8000-000000000001",)"
      R"("user_id":"0a0b0c0d-0000-4000-8000-0000000000aa","description":"review design #42",)"
      R"("project_id":"3c4d5e6f-0000-4000-8000-000000000003","task_id":null,)"
      R"("tag_ids":["7a8b9c0d-0000-4000-8000-000000000007"],"billable":true,)"
      R"("start_at":"2025-06-30T07:00:00Z","stop_at":"2025-06-30T07:30:00Z","paused_at":null,)"
      R"("deleted_at":null,"merged_into_id":null,"version":3,"created_at":"2025-06-30T07:30:00Z",)"
      R"("updated_at":"2025-06-30T07:30:00Z","duration_seconds":1800})";

// The ordinary entry with `member` replaced by `value` (or left out when `value` is empty).
QByteArray with(const char *member, const QByteArray &value)
{
    QJsonObject entry = QJsonDocument::fromJson(ordinary).object();
    entry.remove(QLatin1String(member));
    QByteArray text = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    if (value.isEmpty())
        return text;
    text.chop(1);
    return text + ",\"" + member + "\":" + value + '}';
}

QByteArray snapshotOf(const QByteArray &entry)
{
    return "{\"time_entries\":[" + entry + "]}";
}

// The one record of a snapshot text, if it is JSON.
std::optional<TimeEntryRecord> readOne(const QByteArray &entry)
{
    const std::optional<Snapshot> snapshot = RecordReader::snapshot(snapshotOf(entry));
    if (!snapshot || snapshot->entries().size() != 1)
        return std::nullopt;
    return *snapshot->entries().first();
}

QJsonObject meaning(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

} // namespace

class TestTimeEntryRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void typedFields();
    void oddFormsAreKeptAside_data();
    void oddFormsAreKeptAside();
    void equalByTheirFields_data();
    void equalByTheirFields();
};

void TestTimeEntryRecord::roundTrip_data()
{
    QTest::addColumn<QByteArray>("entry");
    // Whether the fast parser reads it member by member; what it declines is kept whole, as its text.
    QTest::addColumn<bool>("readsAsText");

    QTest::newRow("ordinary") << ordinary << true;
    QTest::newRow("running, null stop and duration") << with("stop_at", "null").replace("1800", "null") << true;
    QTest::newRow("only an id") << QByteArray(R"({"id":"x"})") << true;
    QTest::newRow("empty object") << QByteArray("{}") << true;
    QTest::newRow("number for an id") << with("project_id", "17") << true;
    QTest::newRow("object for a description") << with("description", R"({"he":"תיאור"})") << true;
    QTest::newRow("fractional seconds") << with("start_at", R"("2025-06-30T07:00:00.250Z")") << true;
    QTest::newRow("an offset") << with("stop_at", R"("2025-06-30T09:30:00+02:00")") << true;
    QTest::newRow("created with an offset") << with("created_at", R"("2025-06-30T09:30:00+02:00")") << true;
    QTest::newRow("updated as text") << with("updated_at", R"("yesterday")") << true;
    QTest::newRow("lower-case zone letter") << with("start_at", R"("2025-06-30T07:00:00z")") << true;
    QTest::newRow("30 February") << with("start_at", R"("2025-02-30T07:00:00Z")") << true;
    QTest::newRow("empty instant") << with("deleted_at", R"("")") << true;
    QTest::newRow("number for an instant") << with("start_at", "1751266800") << true;
    QTest::newRow("instant with an escape") << with("start_at", R"("2025-06-30T07:00:00\u005a")") << true;
    QTest::newRow("version written 3.0") << with("version", "3.0") << true;
    QTest::newRow("version written 3e0") << with("version", "3e0") << true;
    QTest::newRow("version -0") << with("version", "-0") << true;
    QTest::newRow("version as text") << with("version", R"("3")") << true;
    QTest::newRow("largest integer") << with("version", "9223372036854775807") << true;
    QTest::newRow("smallest integer") << with("version", "-9223372036854775808") << true;
    QTest::newRow("one past the largest integer") << with("version", "9223372036854775808") << true;
    QTest::newRow("integer beyond doubles") << with("version", "9007199254740993") << true;
    QTest::newRow("thirty digits") << with("duration_seconds", "123456789012345678901234567890") << true;
    QTest::newRow("fractional duration") << with("duration_seconds", "1800.5") << true;
    QTest::newRow("billable as text") << with("billable", R"("yes")") << true;
    QTest::newRow("billable as 1") << with("billable", "1") << true;
    QTest::newRow("billable null") << with("billable", "null") << true;
    QTest::newRow("tags none") << with("tag_ids", "[]") << true;
    QTest::newRow("tags mixed") << with("tag_ids", R"(["a",1,null,["b"],"c"])") << true;
    QTest::newRow("tags not a list") << with("tag_ids", R"("a")") << true;
    QTest::newRow("tags with escapes") << with("tag_ids", R"(["a\"b","\u00e9\n"])") << true;
    QTest::newRow("tags null") << with("tag_ids", "null") << true;
    QTest::newRow("members left out") << with("task_id", "").replace(",\"paused_at\":null", "") << true;
    QTest::newRow("a member twice, last wins")
        << QByteArray(R"({"id":"a","description":"first","description":"second"})") << true;
    QTest::newRow("an instant twice, canonical then not")
        << QByteArray(R"({"start_at":"2025-06-30T07:00:00Z","start_at":"2025-06-30T07:00:00.5Z"})") << true;
    QTest::newRow("an instant twice, not then canonical")
        << QByteArray(R"({"start_at":"2025-06-30T07:00:00.5Z","start_at":"2025-06-30T07:00:00Z"})") << true;
    QTest::newRow("an id twice, other types") << QByteArray(R"({"id":"a","id":7,"id":null})") << true;
    QTest::newRow("null then text") << QByteArray(R"({"task_id":null,"task_id":"t"})") << true;
    QTest::newRow("unknown member twice") << QByteArray(R"({"x":1,"id":"a","x":{"y":2}})") << true;
    QTest::newRow("a key written with escapes") << QByteArray(R"({"\u0069d":"a","id":"b"})") << true;
    QTest::newRow("hebrew and emoji") << with("description", R"("פגישה עם לקוח 😀 — סיכום")") << true;
    QTest::newRow("escapes in texts") << with("description", R"("a\"b\\c\/d\be\ff\ng\rh\ti\u0001j\u0000k\u2028")")
                                      << true;
    QTest::newRow("surrogate pair escaped") << with("description", R"("\ud83d\ude00")") << true;
    QTest::newRow("nested unknown members")
        << with("meta", R"({"a":[1,{"b":null,"c":[true,false]}],"d":"e","f":{}})") << true;
    QTest::newRow("large and small numbers in unknown members")
        << with("big", "123456789012345678901234567890").replace("}", R"(,"tiny":1.5e-300,"neg":-0.0,"e":2E+3})")
        << true;
    QTest::newRow("white space everywhere") << QByteArray(
        "{ \"id\" :\t\"a\" ,\n \"version\" : 2 , \"x\" : [ 1 , { } ] , \"start_at\" : \"2025-06-30T07:00:00Z\"\r\n}")
                                            << true;
    QTest::newRow("lone surrogate") << with("description", R"("\ud800x")") << false;
    QTest::newRow("control character unescaped") << with("description", "\"a\x01b\"") << false;
    QTest::newRow("number below the normal range") << with("x", "1e-310") << false;
}

// The written JSON means what the entry meant (compared as Qt reads both), through either reader,
// and again after a second round trip.
void TestTimeEntryRecord::roundTrip()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, readsAsText);

    const QJsonObject original = meaning(entry);
    QVERIFY2(!original.isEmpty() || entry == "{}", "the case itself must be JSON that Qt reads");

    const std::optional<TimeEntryRecord> read = readOne(entry);
    QVERIFY(read);
    QCOMPARE(read->keptWhole(), !readsAsText);
    // An entry kept whole is written as it came.
    if (!readsAsText)
        QCOMPARE(RecordWriter::text(*read), entry);
    QCOMPARE(meaning(RecordWriter::text(*read)), original);
    QCOMPARE(read->toJson(), original);
    const std::optional<TimeEntryRecord> again = readOne(RecordWriter::text(*read));
    QVERIFY(again);
    QCOMPARE(meaning(RecordWriter::text(*again)), original);

    const TimeEntryRecord fromJson = TimeEntryRecord::fromJson(original);
    QCOMPARE(meaning(RecordWriter::text(fromJson)), original);
    QCOMPARE(fromJson.toJson(), original);
    for (int member = 0; member < TimeEntryRecord::MemberCount; ++member) {
        const QJsonValue expected = original.value(TimeEntryRecord::key(Member(member)));
        QCOMPARE(fromJson.value(Member(member)), expected);
        QCOMPARE(read->value(Member(member)), expected);
    }

    // Copied, assigned over another and moved, a record keeps every member, those kept as they came
    // included.
    TimeEntryRecord copy = fromJson;
    QVERIFY(copy == fromJson);
    TimeEntryRecord assigned = TimeEntryRecord::fromJson(meaning(R"({"id":"other","x":[1]})"));
    assigned = copy;
    const TimeEntryRecord moved = std::move(copy);
    for (const TimeEntryRecord *kept : { &std::as_const(assigned), &moved }) {
        QVERIFY(*kept == fromJson);
        QCOMPARE(kept->toJson(), original);
        QCOMPARE(meaning(RecordWriter::text(*kept)), original);
    }

    // Whatever the reader declined reads the same through the reply's road.
    const RecordReader::Reply reply = RecordReader::snapshotReply(snapshotOf(entry), 200, false);
    QVERIFY(reply.wellFormed);
    QCOMPARE(reply.snapshot.entries().size(), 1);
    QCOMPARE(reply.snapshot.entries().first()->toJson(), original);
}

void TestTimeEntryRecord::typedFields()
{
    const std::optional<TimeEntryRecord> read = readOne(ordinary);
    QVERIFY(read);
    const TimeEntryRecord fromJson = TimeEntryRecord::fromJson(meaning(ordinary));
    for (const TimeEntryRecord &record : { *read, fromJson }) {
        // Nothing the entry holds is kept aside: every member came in its field's form.
        QVERIFY(record.kept().isEmpty());
        for (int member = 0; member < TimeEntryRecord::MemberCount; ++member) {
            const Member which = Member(member);
            QCOMPARE(record.form(which),
                which == TimeEntryRecord::TaskId || which == TimeEntryRecord::PausedAt
                        || which == TimeEntryRecord::DeletedAt || which == TimeEntryRecord::MergedIntoId
                    ? Form::Null
                    : Form::Typed);
        }
        QCOMPARE(record.text(TimeEntryRecord::Id), QStringLiteral("6f1c2a9e-5d3b-4c1a-9e2f-0a1b2c3d4e5f"));
        QCOMPARE(record.text(TimeEntryRecord::Description), QStringLiteral("review design #42"));
        QCOMPARE(record.instant(TimeEntryRecord::StartAt), std::optional<qint64>(1751266800000));
        QCOMPARE(record.instant(TimeEntryRecord::StopAt), std::optional<qint64>(1751268600000));
        QCOMPARE(record.instant(TimeEntryRecord::PausedAt), std::nullopt);
        QCOMPARE(record.textOf(TimeEntryRecord::StopAt), QStringLiteral("2025-06-30T07:30:00Z"));
        QCOMPARE(record.instant(TimeEntryRecord::CreatedAt), std::optional<qint64>(1751268600000));
        QCOMPARE(record.textOf(TimeEntryRecord::UpdatedAt), QStringLiteral("2025-06-30T07:30:00Z"));
        QCOMPARE(record.integer(TimeEntryRecord::Version), 3);
        QCOMPARE(record.integer(TimeEntryRecord::DurationSeconds), 1800);
        QVERIFY(record.billable());
        QCOMPARE(record.tagIds(), QStringList { QStringLiteral("7a8b9c0d-0000-4000-8000-000000000007") });
    }
    QCOMPARE(*read, TimeEntryRecord::fromJson(read->toJson()));
}

void TestTimeEntryRecord::oddFormsAreKeptAside_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("member");
    QTest::addColumn<int>("form");
    // The instant the member reads as (SyncState::instant), -1 for none.
    QTest::addColumn<qint64>("instant");

    QTest::newRow("fractional seconds") << with("start_at", R"("2025-06-30T07:00:00.250Z")")
                                        << int(TimeEntryRecord::StartAt) << int(Form::Kept) << qint64(1751266800250);
    QTest::newRow("an offset") << with("stop_at", R"("2025-06-30T09:30:00+02:00")") << int(TimeEntryRecord::StopAt)
                               << int(Form::Kept) << qint64(1751268600000);
    QTest::newRow("not an instant") << with("stop_at", R"("soon")") << int(TimeEntryRecord::StopAt) << int(Form::Kept)
                                    << qint64(-1);
    QTest::newRow("created with fractional seconds")
        << with("created_at", R"("2025-06-30T07:30:00.125Z")") << int(TimeEntryRecord::CreatedAt) << int(Form::Kept)
        << qint64(1751268600125);
    QTest::newRow("updated as a number") << with("updated_at", "1751268600") << int(TimeEntryRecord::UpdatedAt)
                                         << int(Form::Kept) << qint64(-1);
    QTest::newRow("updated null") << with("updated_at", "null") << int(TimeEntryRecord::UpdatedAt) << int(Form::Null)
                                  << qint64(-1);
    QTest::newRow("a number for an instant")
        << with("start_at", "5") << int(TimeEntryRecord::StartAt) << int(Form::Kept) << qint64(-1);
    QTest::newRow("canonical again after an offset")
        << QByteArray(R"({"start_at":"2025-06-30T09:00:00+02:00","start_at":"2025-06-30T07:00:01Z"})")
        << int(TimeEntryRecord::StartAt) << int(Form::Kept) << qint64(1751266801000);
    QTest::newRow("a number for a text") << with("user_id", "5") << int(TimeEntryRecord::UserId) << int(Form::Kept)
                                         << qint64(-1);
    QTest::newRow("3.0 for a version") << with("version", "3.0") << int(TimeEntryRecord::Version) << int(Form::Kept)
                                       << qint64(-1);
    QTest::newRow("null version") << with("version", "null") << int(TimeEntryRecord::Version) << int(Form::Null)
                                  << qint64(-1);
    QTest::newRow("absent version") << with("version", "") << int(TimeEntryRecord::Version) << int(Form::Absent)
                                    << qint64(-1);
    QTest::newRow("a text twice") << QByteArray(R"({"description":"a","description":"b"})")
                                  << int(TimeEntryRecord::Description) << int(Form::Kept) << qint64(-1);
}

// An odd form in the text is kept as it came, yet still reads as the rules read it. (Read from JSON,
// the form is Qt's: "3.0" is the integer 3 there, and a repeated key only its last value.)
void TestTimeEntryRecord::oddFormsAreKeptAside()
{
    QFETCH(QByteArray, entry);
    QFETCH(int, member);
    QFETCH(int, form);
    QFETCH(qint64, instant);

    const std::optional<TimeEntryRecord> read = readOne(entry);
    QVERIFY(read);
    QCOMPARE(int(read->form(Member(member))), form);
    const TimeEntryRecord fromJson = TimeEntryRecord::fromJson(meaning(entry));
    const QJsonValue expected = meaning(entry).value(TimeEntryRecord::key(Member(member)));
    for (const TimeEntryRecord &record : { *read, fromJson }) {
        QCOMPARE(record.value(Member(member)), expected);
        QCOMPARE(record.textOf(Member(member)), expected.toString());
        QCOMPARE(record.isString(Member(member)), expected.isString());
        if (TimeEntryRecord::isInstant(Member(member)))
            QCOMPARE(record.instant(Member(member)), instant < 0 ? std::nullopt : std::optional<qint64>(instant));
    }
}

QTEST_GUILESS_MAIN(TestTimeEntryRecord)
// Records are equal when their fields are, whoever made them: two builders give two records of
// the same entry blocks of their own for the fields entries share.
void TestTimeEntryRecord::equalByTheirFields_data()
{
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<bool>("equal");
    QTest::newRow("the same entry") << ordinary << true;
    QTest::newRow("another workspace") << with("workspace_id", R"("w2")") << false;
    QTest::newRow("another user") << with("user_id", R"("u2")") << false;
    QTest::newRow("another project") << with("project_id", R"("p2")") << false;
    QTest::newRow("a task") << with("task_id", R"("t")") << false;
    QTest::newRow("merged") << with("merged_into_id", R"("e0")") << false;
    QTest::newRow("another tag") << with("tag_ids", R"(["t2"])") << false;
    QTest::newRow("no tags") << with("tag_ids", "[]") << false;
    QTest::newRow("tags missing") << with("tag_ids", "") << false;
    QTest::newRow("another description") << with("description", R"("x")") << false;
    QTest::newRow("a member kept as it came") << with("note", R"({"a":[1]})") << false;
}

void TestTimeEntryRecord::equalByTheirFields()
{
    QFETCH(QByteArray, other);
    QFETCH(bool, equal);
    const TimeEntryRecord record = TimeEntryRecord::fromJson(meaning(ordinary));
    const TimeEntryRecord made = TimeEntryRecord::fromJson(meaning(other));
    QVERIFY(&record.tagIds() != &made.tagIds());
    QCOMPARE(record == made, equal);
    QCOMPARE(made == record, equal);
    // The same through the reader, whose records of one reading share those blocks.
    const std::optional<TimeEntryRecord> read = readOne(other);
    QVERIFY(read);
    QCOMPARE(record == *read, equal);
}

#include "tst_timeentryrecord.moc"
