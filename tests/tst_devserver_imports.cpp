// The stand-in server's CSV imports over loopback HTTP: how a file is read (RFC 4180 quoting, a
// leading byte order mark, local times in the zone given, rows it cannot import), the checks of
// the preview request, and the job's rules: chunks of the size asked for, rows already imported or
// falling in a closed period skipped, the checksum, the states, ownership, a repeated
// Idempotency-Key, and the reconciliation.
#include "devserverfixture.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// Ends in its own line break, so rows can be appended directly. It counts as record 1 of the file,
// which is why the first data row is called "Record 2" in the expected error messages. A full row
// has seven fields, and the rows below leave Project empty.
const QString kHeader = QStringLiteral("Description,Project,Billable,Start date,Start time,End date,End time\r\n");

// The defaults make a request that the server accepts, so a test overrides just the part it is
// about. The source namespace matters beyond validation, because rows count as already imported
// only under the same source.
QJsonObject previewBody(const QString &content, const QString &zone = QStringLiteral("Asia/Jerusalem"),
    const QString &source = QStringLiteral("csv-export"))
{
    return { { QStringLiteral("content"), content }, { QStringLiteral("timezone"), zone },
        { QStringLiteral("source_namespace"), source }, { QStringLiteral("assign_to_me"), true } };
}

// Rows of one hour each on consecutive days from 1 January 2024, 09:00 Jerusalem time (07:00Z).
QString hourRows(int count, int firstDay = 0)
{
    // The output for a smaller count is an exact prefix of the output for a larger one with the
    // same first day: hourRows(2) holds the same first two rows as hourRows(5). The duplicate test
    // depends on this, so the row text must not vary with the count.
    QString csv = kHeader;
    for (int i = 0; i < count; ++i) {
        const QString day = QDate(2024, 1, 1).addDays(firstDay + i).toString(Qt::ISODate);
        // The second arg() fills both %2 markers, so a row starts and ends on the same day. The
        // number in the description counts from 0 whatever firstDay is.
        csv += QStringLiteral("Row %1,,No,%2,09:00,%2,10:00\r\n").arg(i).arg(day);
    }
    return csv;
}

QString previewPath(const QString &workspaceId)
{
    return QStringLiteral("/v1/workspaces/") + workspaceId + QStringLiteral("/imports/csv/preview");
}

// With no action this is the address of the job itself, used with GET. With one, such as "apply",
// it is the address to POST that step to.
QString jobPath(const QJsonObject &job, const QString &action = QString())
{
    const QString base = QStringLiteral("/v1/imports/") + job.value(QStringLiteral("id")).toString();
    return action.isEmpty() ? base : base + QLatin1Char('/') + action;
}

// The checksum is copied from the job passed in, so a job taken from an apply reply works here
// only if that reply repeats the checksum. The limit goes out unchecked, which lets the tests send
// values the server must refuse.
QJsonObject chunk(const QJsonObject &job, int limit)
{
    return { { QStringLiteral("preview_checksum"), job.value(QStringLiteral("checksum")) },
        { QStringLiteral("limit"), limit } };
}

// A missing or non-integer field gives -1 rather than 0, so a comparison with an expected 0 fails
// when the server leaves the counter out.
qint64 count(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toInteger(-1);
}

} // namespace

// Qt Test runs each private slot as a test, and calls a slot ending in _data first to supply the
// rows for the one it is named after. Each test builds its own DevServerFixture and accounts, so
// no jobs or entries carry over and the tests can run in any order. They act through HTTP calls
// and then look at the server's stored entries directly, so a reply that claims the wrong thing is
// caught.
class TestDevServerImports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsFiles_data();
    void readsFiles();
    void refusesPreviews_data();
    void refusesPreviews();
    void appliesInChunks();
    void skipsImportedAndLockedRows();
    void applyRules();
    void statesAndOwnership();
    void repeatedIdempotencyKey();
    void reconciliationSeesChanges();
    void historyNewestFirst();
};

// An empty start means that the sample is not looked at, so stop and description count only beside
// a filled start. An empty error likewise skips the message check, leaving just the counts.
void TestDevServerImports::readsFiles_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("invalid");
    QTest::addColumn<QString>("start"); // the first row's start_at when it is valid
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("error"); // the first row's error when it is invalid

    const QString jerusalem = QStringLiteral("Asia/Jerusalem");
    const QString newYork = QStringLiteral("America/New_York");
    // Jerusalem is two hours ahead of UTC in January, so 09:00 becomes 07:00Z and 10:30 becomes
    // 08:30Z. This row also gives its times with seconds, where most others use HH:MM.
    QTest::newRow("plain row in winter") << kHeader + "Work,,Yes,2024-01-10,09:00:00,2024-01-10,10:30:00\r\n"
                                         << jerusalem << 1 << 0 << "2024-01-10T07:00:00Z"
                                         << "2024-01-10T08:30:00Z"
                                         << "Work"
                                         << "";
    // In July New York is four hours behind UTC, so 09:00 becomes 13:00Z; a fixed winter offset
    // would give 14:00Z. The row ends in a bare line feed after a header ending in CR LF, so both
    // endings must work within one file.
    QTest::newRow("summer time in New York") << kHeader + "Work,,No,2024-07-01,09:00,2024-07-01,17:00\n"
                                             << newYork << 1 << 0 << "2024-07-01T13:00:00Z"
                                             << "2024-07-01T21:00:00Z"
                                             << "Work"
                                             << "";
    // Inside quotes a comma and a line break belong to the field, and a doubled quote stands for
    // one. The total stays 1 because the inner CR LF does not end the record, and it must come
    // back unchanged in the description.
    QTest::newRow("quoted comma, doubled quote and line break")
        << kHeader + "\"Fix \"\"a, b\"\"\r\nthen test\",,No,2024-01-10,09:00,2024-01-10,10:00\r\n"
        << jerusalem << 1 << 0 << "2024-01-10T07:00:00Z"
        << "2024-01-10T08:00:00Z"
        << "Fix \"a, b\"\r\nthen test"
        << "";
    // The mark sits right against the first header name. The expected description "Work" comes out
    // only if that column is still recognised as Description.
    QTest::newRow("leading byte order mark")
        << QString(QChar(0xFEFF)) + kHeader + "Work,,No,2024-01-10,09:00,2024-01-10,10:00\r\n"
        << jerusalem << 1 << 0 << "2024-01-10T07:00:00Z"
        << "2024-01-10T08:00:00Z"
        << "Work"
        << "";
    // Columns are found by name after trimming and ignoring case, not by position. Description,
    // Project and Billable are absent here, so they are optional, and the description comes back
    // empty. The end, 09:15, stands first in the row and must still become the stop, 07:15Z.
    QTest::newRow("header in other case, order and spacing, other columns ignored")
        << QStringLiteral(" end TIME ,Start Date,Tags,start time,END DATE\n09:15,2024-01-10,a,08:00,2024-01-10\n")
        << jerusalem << 1 << 0 << "2024-01-10T06:00:00Z"
        << "2024-01-10T07:15:00Z"
        << ""
        << "";
    // Empty lines count neither as rows nor as invalid ones, hence a total of 2. The last row has
    // no line break after it and must still be read.
    QTest::newRow("blank records and no final line break") << kHeader
            + "\r\n\r\nWork,,No,2024-01-10,09:00,2024-01-10,10:00\r\n\r\nMore,,No,2024-01-11,09:00,2024-01-11,10:00"
                                                           << jerusalem << 2 << 0 << "2024-01-10T07:00:00Z"
                                                           << "2024-01-10T08:00:00Z"
                                                           << "Work"
                                                           << "";
    // The end has its own date, so 02:00 on the 11th is later than 22:00 on the 10th although its
    // clock time is smaller. In UTC the row runs from 20:00Z to midnight.
    QTest::newRow("overnight row") << kHeader + "Night,,No,2024-01-10,22:00,2024-01-11,02:00\r\n"
                                   << jerusalem << 1 << 0 << "2024-01-10T20:00:00Z"
                                   << "2024-01-11T00:00:00Z"
                                   << "Night"
                                   << "";
    // On 10 March 2024 New York clocks jump from 02:00 to 03:00, so 02:30 never occurs. The row is
    // reported instead of being moved to a nearby time, and it still counts in the total.
    QTest::newRow("a local time the clock skips")
        << kHeader + "Gap,,No,2024-03-10,02:30,2024-03-10,04:00\r\n"
        << newYork << 1 << 1 << ""
        << ""
        << ""
        << "Record 2 start names a local time that does not exist in America/New_York.";
    QTest::newRow("end before start") << kHeader + "Back,,No,2024-01-10,10:00,2024-01-10,09:00\r\n"
                                      << jerusalem << 1 << 1 << ""
                                      << ""
                                      << ""
                                      << "Record 2 ends before or when it starts.";
    // The end must be strictly later than the start, so a row of zero length is refused with the
    // same message as a reversed one.
    QTest::newRow("end equal to start") << kHeader + "Zero,,No,2024-01-10,10:00,2024-01-10,10:00\r\n"
                                        << jerusalem << 1 << 1 << ""
                                        << ""
                                        << ""
                                        << "Record 2 ends before or when it starts.";
    // The End time field is left out altogether, not left empty. A wrong field count spoils that
    // one row, and the preview is still created, unlike the broken quoting in
    // refusesPreviews_data.
    QTest::newRow("too few fields") << kHeader + "Short,,No,2024-01-10,10:00,2024-01-10\r\n"
                                    << jerusalem << 1 << 1 << ""
                                    << ""
                                    << ""
                                    << "Record 2 has 6 fields where the header has 7.";
    // 2023 is not a leap year, so 29 February has the right form but names no day. It gets the
    // same message as a date in the wrong form.
    QTest::newRow("impossible date") << kHeader + "Feb,,No,2023-02-29,10:00,2023-02-29,11:00\r\n"
                                     << jerusalem << 1 << 1 << ""
                                     << ""
                                     << ""
                                     << "Record 2 start needs a YYYY-MM-DD date and an HH:MM or HH:MM:SS time.";
    QTest::newRow("day-first date") << kHeader + "Eu,,No,10/01/2024,10:00,10/01/2024,11:00\r\n"
                                    << jerusalem << 1 << 1 << ""
                                    << ""
                                    << ""
                                    << "Record 2 start needs a YYYY-MM-DD date and an HH:MM or HH:MM:SS time.";
    QTest::newRow("billable neither yes nor no") << kHeader + "B,,Maybe,2024-01-10,10:00,2024-01-10,11:00\r\n"
                                                 << jerusalem << 1 << 1 << ""
                                                 << ""
                                                 << ""
                                                 << "Record 2 has a Billable value other than Yes or No.";
    // The bad row comes second, so the sample still begins with the good one. Its error text is
    // not compared; the row is there to show that an invalid row is counted without hiding valid
    // ones.
    QTest::newRow("one bad row among good ones")
        << kHeader + "Good,,No,2024-01-10,09:00,2024-01-10,10:00\r\nBad,,No,2024-01-10,25:00,2024-01-10,26:00\r\n"
        << jerusalem << 2 << 1 << "2024-01-10T07:00:00Z"
        << "2024-01-10T08:00:00Z"
        << "Good"
        << "";
}

void TestDevServerImports::readsFiles()
{
    QFETCH(QString, content);
    QFETCH(QString, zone);
    QFETCH(int, total);
    QFETCH(int, invalid);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, description);
    QFETCH(QString, error);

    DevServerFixture fixture;
    QVERIFY(fixture.isListening());
    const auto ada = fixture.addAccount();
    const auto reply = fixture.call("POST", previewPath(ada.workspaceId), previewBody(content, zone), ada.token);
    // Invalid rows do not fail the preview: the job is created with 201 in every case here, and
    // the errors are part of its content. Applying such a job is what gets refused, as applyRules
    // shows.
    QCOMPARE(reply.status, 201);
    QCOMPARE(reply.json.value(QStringLiteral("state")).toString(), QStringLiteral("preview"));
    QCOMPARE(reply.json.value(QStringLiteral("rollback_state")).toString(), QStringLiteral("none"));
    QCOMPARE(count(reply.json, "total"), total);
    QCOMPARE(count(reply.json, "invalid"), invalid);
    QCOMPARE(count(reply.json, "checkpoint"), 0);
    QVERIFY(reply.json.value(QStringLiteral("checksum")).toString().startsWith(QStringLiteral("sha256:")));
    // The invalid rows of the table leave start empty, so first() is not called on a sample that
    // may hold nothing.
    if (!start.isEmpty()) {
        const QJsonObject first = reply.json.value(QStringLiteral("sample")).toArray().first().toObject();
        QCOMPARE(first.value(QStringLiteral("start_at")).toString(), start);
        QCOMPARE(first.value(QStringLiteral("stop_at")).toString(), stop);
        QCOMPARE(first.value(QStringLiteral("description")).toString(), description);
    }
    if (!error.isEmpty())
        QCOMPARE(reply.json.value(QStringLiteral("errors"))
                     .toArray()
                     .first()
                     .toObject()
                     .value(QStringLiteral("message"))
                     .toString(),
            error);
    // A preview writes nothing.
    QVERIFY(fixture.server().entries(ada.workspaceId).isEmpty());
}

// These cases refuse the request as a whole, where readsFiles_data has faults confined to single
// rows. The code tells an unreadable file from a bad request field and from a file that is too
// big.
void TestDevServerImports::refusesPreviews_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    const QString one = hourRows(1);
    // End time is missing from the header. Without it no row could have an end, so the file is
    // turned down as a whole instead of row by row.
    QTest::newRow("required column missing")
        << previewBody(QStringLiteral("Start date,Start time,End date\n2024-01-01,09:00,2024-01-01\n")) << 422
        << "CSV_UNREADABLE";
    // The opening quote takes in everything up to the end of the file, so the record has no end
    // and its fields cannot be told apart.
    QTest::newRow("quoted field not closed")
        << previewBody(kHeader + "\"open,,No,2024-01-10,09:00,2024-01-10,10:00\r\n") << 422 << "CSV_UNREADABLE";
    QTest::newRow("text after a closing quote")
        << previewBody(kHeader + "\"a\"b,,No,2024-01-10,09:00,2024-01-10,10:00\r\n") << 422 << "CSV_UNREADABLE";
    // A file needs at least one data row; a valid header alone is refused with the same code as an
    // empty file.
    QTest::newRow("header only") << previewBody(kHeader) << 422 << "CSV_UNREADABLE";
    QTest::newRow("empty file") << previewBody(QString()) << 422 << "CSV_UNREADABLE";
    QTest::newRow("unknown zone") << previewBody(one, QStringLiteral("Mars/Olympus")) << 422 << "VALIDATION_FAILED";
    // The two spaces are not an empty string, so this passes only if the source is judged after
    // trimming.
    QTest::newRow("blank source") << previewBody(one, QStringLiteral("Asia/Jerusalem"), QStringLiteral("  ")) << 422
                                  << "VALIDATION_FAILED";
    QJsonObject unconfirmed = previewBody(one);
    unconfirmed.insert(QStringLiteral("assign_to_me"), false);
    QTest::newRow("ownership not confirmed") << unconfirmed << 422 << "ASSIGNMENT_NOT_CONFIRMED";
    // Leaving the key out is a fault of the request, hence VALIDATION_FAILED, while an empty
    // string under the same key is an unreadable file, as in the case above.
    QJsonObject noContent = previewBody(one);
    noContent.remove(QStringLiteral("content"));
    QTest::newRow("content missing") << noContent << 422 << "VALIDATION_FAILED";
    // The filler is ASCII, one byte per character in UTF-8, so it exceeds the limit even without
    // the header. The expected 413 must win over any complaint about what the text contains.
    QTest::newRow("over 900,000 bytes") << previewBody(kHeader + QString(900001, QLatin1Char('x'))) << 413
                                        << "IMPORT_TOO_LARGE";
}

void TestDevServerImports::refusesPreviews()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto reply = fixture.call("POST", previewPath(ada.workspaceId), body, ada.token);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
    QVERIFY(
        !reply.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString().isEmpty());
    // A refused preview must leave no job behind, so the workspace's import history stays empty.
    const auto history = fixture.call(
        "GET", QStringLiteral("/v1/workspaces/") + ada.workspaceId + QStringLiteral("/imports"), {}, ada.token);
    QCOMPARE(history.json.value(QStringLiteral("items")).toArray().size(), 0);
}

void TestDevServerImports::appliesInChunks()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    QJsonObject job = fixture.call("POST", previewPath(ada.workspaceId), previewBody(hourRows(7)), ada.token).json;
    QCOMPARE(count(job, "total"), 7);

    // Seven rows at three a time: the checkpoint goes 3, 6, 7, and the last chunk takes the single
    // row left.
    const QList<int> expected { 3, 6, 7 };
    for (int step = 0; step < expected.size(); ++step) {
        const auto reply = fixture.call("POST", jobPath(job, QStringLiteral("apply")), chunk(job, 3), ada.token);
        QCOMPARE(reply.status, 200);
        // The next request is built from this reply, so a reply has to carry the job's id and the
        // checksum still in force.
        job = reply.json;
        QCOMPARE(count(job, "checkpoint"), expected.at(step));
        QCOMPARE(job.value(QStringLiteral("has_more")).toBool(), step < 2);
        QCOMPARE(job.value(QStringLiteral("state")).toString(),
            step < 2 ? QStringLiteral("running") : QStringLiteral("completed"));
        // No row is skipped here, so the stored entries equal the checkpoint after every chunk.
        // With skipped rows the two would differ.
        QCOMPARE(fixture.server().entries(ada.workspaceId).size(), expected.at(step));
    }
    // This is the total for the whole job, not for the last chunk, which wrote only one row.
    QCOMPARE(count(job, "imported"), 7);

    // The entries are ordinary ones of the member, in the snapshot.
    const auto snapshot
        = fixture.call("GET", QStringLiteral("/v1/sync/snapshot?workspace_id=") + ada.workspaceId, {}, ada.token);
    const QJsonArray entries = snapshot.json.value(QStringLiteral("time_entries")).toArray();
    QCOMPARE(entries.size(), 7);
    const QJsonObject first = entries.first().toObject();
    QCOMPARE(first.value(QStringLiteral("user_id")).toString(), ada.userId);
    QCOMPARE(first.value(QStringLiteral("start_at")).toString(), QStringLiteral("2024-01-01T07:00:00Z"));
    QCOMPARE(first.value(QStringLiteral("duration_seconds")).toInteger(), 3600);
    QCOMPARE(first.value(QStringLiteral("version")).toInteger(), 1);
    QVERIFY(first.value(QStringLiteral("deleted_at")).isNull());

    // A completed job applies no more.
    const auto again = fixture.call("POST", jobPath(job, QStringLiteral("apply")), chunk(job, 3), ada.token);
    // The request is the same kind that succeeded before, with a matching checksum and an accepted
    // limit, so only the completed state can be what refuses it.
    QCOMPARE(again.status, 409);
    QCOMPARE(again.errorCode(), QStringLiteral("IMPORT_STATE_CONFLICT"));
    QCOMPARE(fixture.server().entries(ada.workspaceId).size(), 7);
}

void TestDevServerImports::skipsImportedAndLockedRows()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    // Days 0 and 1 are imported first under the same source.
    QJsonObject first = fixture.call("POST", previewPath(ada.workspaceId), previewBody(hourRows(2)), ada.token).json;
    QCOMPARE(fixture.call("POST", jobPath(first, QStringLiteral("apply")), chunk(first, 25), ada.token).status, 200);
    // Day 3 lies in a submitted period.
    fixture.server().addPeriod({ { QStringLiteral("workspace_id"), ada.workspaceId },
        { QStringLiteral("user_id"), ada.userId }, { QStringLiteral("status"), QStringLiteral("submitted") },
        { QStringLiteral("start_at"), QStringLiteral("2024-01-03T22:00:00Z") },
        { QStringLiteral("end_at"), QStringLiteral("2024-01-04T22:00:00Z") } });

    // Rows for 1 to 5 January. The first two repeat the earlier import, and the one for 4 January
    // runs from 07:00Z to 08:00Z, inside the submitted period, which covers that whole day in
    // Jerusalem.
    QJsonObject job = fixture.call("POST", previewPath(ada.workspaceId), previewBody(hourRows(5)), ada.token).json;
    const auto reply = fixture.call("POST", jobPath(job, QStringLiteral("apply")), chunk(job, 25), ada.token);
    QCOMPARE(reply.status, 200);
    job = reply.json;
    QCOMPARE(job.value(QStringLiteral("state")).toString(), QStringLiteral("completed"));
    // The checkpoint counts rows dealt with, not rows written: 2 imported, 2 duplicates and 1
    // locked make 5. Skipped rows therefore do not keep a job from completing.
    QCOMPARE(count(job, "checkpoint"), 5);
    QCOMPARE(count(job, "imported"), 2);
    QCOMPARE(count(job, "skipped_duplicate"), 2);
    QCOMPARE(count(job, "skipped_locked"), 1);
    QStringList starts;
    for (const QJsonValue &entry : fixture.server().entries(ada.workspaceId))
        starts.append(entry.toObject().value(QStringLiteral("start_at")).toString());
    // 4 January is the only day missing. The first two entries are from the earlier import and
    // appear once each, so the second import did not write them again.
    QCOMPARE(starts,
        QStringList({ QStringLiteral("2024-01-01T07:00:00Z"), QStringLiteral("2024-01-02T07:00:00Z"),
            QStringLiteral("2024-01-03T07:00:00Z"), QStringLiteral("2024-01-05T07:00:00Z") }));

    // The same rows from another source are other records.
    QJsonObject other
        = fixture
              .call("POST", previewPath(ada.workspaceId),
                  previewBody(hourRows(1), QStringLiteral("Asia/Jerusalem"), QStringLiteral("other-tool")), ada.token)
              .json;
    // This is the same text as a row already imported, and it is still written because its source
    // differs.
    QCOMPARE(count(fixture.call("POST", jobPath(other, QStringLiteral("apply")), chunk(other, 25), ada.token).json,
                 "imported"),
        1);

    // Two identical rows of one file are two records, and importing that file again writes neither.
    const QString twice
        = kHeader + "Same,,No,2024-02-01,09:00,2024-02-01,10:00\r\nSame,,No,2024-02-01,09:00,2024-02-01,10:00\r\n";
    for (int run = 0; run < 2; ++run) {
        QJsonObject pair = fixture.call("POST", previewPath(ada.workspaceId), previewBody(twice), ada.token).json;
        pair = fixture.call("POST", jobPath(pair, QStringLiteral("apply")), chunk(pair, 25), ada.token).json;
        // The first run must write both rows, so content alone cannot decide what a duplicate is,
        // or the second row would be skipped as a copy of the first. On the second run both must
        // be recognised.
        QCOMPARE(count(pair, "imported"), run == 0 ? 2 : 0);
        QCOMPARE(count(pair, "skipped_duplicate"), run == 0 ? 0 : 2);
    }
}

void TestDevServerImports::applyRules()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    QJsonObject job = fixture.call("POST", previewPath(ada.workspaceId), previewBody(hourRows(3)), ada.token).json;

    // The refused attempts that follow must not use up the job: the same one is applied
    // successfully further down.
    QJsonObject wrongChecksum = chunk(job, 25);
    wrongChecksum.insert(QStringLiteral("preview_checksum"), QStringLiteral("sha256:0"));
    auto reply = fixture.call("POST", jobPath(job, QStringLiteral("apply")), wrongChecksum, ada.token);
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.errorCode(), QStringLiteral("PREVIEW_CHECKSUM_MISMATCH"));
    // Both values are refused outright rather than brought into range, so a client learns that its
    // chunk size was not used.
    for (int limit : { 0, 501 }) {
        reply = fixture.call("POST", jobPath(job, QStringLiteral("apply")), chunk(job, limit), ada.token);
        QCOMPARE(reply.status, 422);
        QCOMPARE(reply.errorCode(), QStringLiteral("VALIDATION_FAILED"));
    }
    QVERIFY(fixture.server().entries(ada.workspaceId).isEmpty());

    // A file with an invalid row is never applied.
    QJsonObject broken = fixture
                             .call("POST", previewPath(ada.workspaceId),
                                 previewBody(hourRows(1) + "Bad,,No,2024-01-09,10:00,2024-01-09,09:00\r\n"), ada.token)
                             .json;
    QCOMPARE(count(broken, "invalid"), 1);
    // One of the two rows is good, yet nothing is written: the check covers the whole job, not
    // just the rows the chunk would reach.
    reply = fixture.call("POST", jobPath(broken, QStringLiteral("apply")), chunk(broken, 25), ada.token);
    QCOMPARE(reply.status, 422);
    QCOMPARE(reply.errorCode(), QStringLiteral("IMPORT_HAS_INVALID_ROWS"));
    QVERIFY(fixture.server().entries(ada.workspaceId).isEmpty());

    // A paused job waits for its resume.
    reply = fixture.call("POST", jobPath(job, QStringLiteral("apply")), chunk(job, 1), ada.token);
    QCOMPARE(reply.json.value(QStringLiteral("state")).toString(), QStringLiteral("running"));
    QCOMPARE(fixture.call("POST", jobPath(job, QStringLiteral("pause")), {}, ada.token)
                 .json.value(QStringLiteral("state"))
                 .toString(),
        QStringLiteral("paused"));
    reply = fixture.call("POST", jobPath(job, QStringLiteral("apply")), chunk(job, 25), ada.token);
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.errorCode(), QStringLiteral("IMPORT_PAUSED"));
    // The single entry is from the chunk before the pause; the refused apply added nothing.
    QCOMPARE(fixture.server().entries(ada.workspaceId).size(), 1);
}

void TestDevServerImports::statesAndOwnership()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    const QJsonObject job
        = fixture.call("POST", previewPath(ada.workspaceId), previewBody(hourRows(2)), ada.token).json;

    struct Step
    {
        QString action;
        int status;
        QString state; // after the step
    };
    // The steps act on one job in this order, and each begins in the state the last one left. The
    // first three are refused and leave it in preview, the first cancel ends it, and from then on
    // everything is refused, a second cancel included.
    const QList<Step> steps {
        { QStringLiteral("resume"), 409, QStringLiteral("preview") },
        { QStringLiteral("pause"), 409, QStringLiteral("preview") },
        { QStringLiteral("reconcile"), 409, QStringLiteral("preview") },
        { QStringLiteral("cancel"), 200, QStringLiteral("cancelled") },
        { QStringLiteral("cancel"), 409, QStringLiteral("cancelled") },
        { QStringLiteral("resume"), 409, QStringLiteral("cancelled") },
        { QStringLiteral("apply"), 409, QStringLiteral("cancelled") },
    };
    for (const Step &step : steps) {
        // Apply gets a proper body because a wrong checksum also answers 409, which would hide
        // whether the state was the reason.
        const QJsonObject body = step.action == u"apply" ? chunk(job, 25) : QJsonObject();
        const auto reply = fixture.call("POST", jobPath(job, step.action), body, ada.token);
        // The loop has no data row names, so the message says which action failed.
        QVERIFY2(reply.status == step.status, qPrintable(step.action));
        // The state is read afresh with GET, which also shows that a refused step changed nothing.
        const auto shown = fixture.call("GET", jobPath(job), {}, ada.token);
        QCOMPARE(shown.status, 200);
        QCOMPARE(shown.json.value(QStringLiteral("state")).toString(), step.state);
    }
    QVERIFY(fixture.server().entries(ada.workspaceId).isEmpty());

    // Another member's job, an id that is no UUID and no sign-in all find nothing.
    QCOMPARE(fixture.call("GET", jobPath(job), {}, bob.token).status, 404);
    // The owner's own cancel of this job now gives 409, so the 404 shows that ownership is settled
    // before the state is looked at. The answer does not reveal that the job exists.
    QCOMPARE(fixture.call("POST", jobPath(job, QStringLiteral("cancel")), {}, bob.token).status, 404);
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/imports/not-an-id"), {}, ada.token).status, 404);
    QCOMPARE(fixture.call("GET", jobPath(job)).status, 401);
    // Nor may a member preview into or list another's workspace.
    QCOMPARE(fixture.call("POST", previewPath(ada.workspaceId), previewBody(hourRows(1)), bob.token).status, 403);
    QCOMPARE(fixture
                 .call("GET", QStringLiteral("/v1/workspaces/") + ada.workspaceId + QStringLiteral("/imports"), {},
                     bob.token)
                 .status,
        403);
}

void TestDevServerImports::repeatedIdempotencyKey()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const QJsonObject job
        = fixture.call("POST", previewPath(ada.workspaceId), previewBody(hourRows(4)), ada.token).json;
    const HeaderList key { { QByteArrayLiteral("Idempotency-Key"), QByteArrayLiteral("chunk-1") } };
    const auto first = fixture.call("POST", jobPath(job, QStringLiteral("apply")), chunk(job, 2), ada.token, key);
    // Without the key this request would write rows 3 and 4. With it the first reply comes back
    // whole, and the entry count below stays at 2 instead of reaching 4.
    const auto replay = fixture.call("POST", jobPath(job, QStringLiteral("apply")), chunk(job, 2), ada.token, key);
    QCOMPARE(first.status, 200);
    QCOMPARE(replay.status, 200);
    QCOMPARE(replay.header("Idempotent-Replayed"), QByteArray("true"));
    QCOMPARE(replay.json, first.json);
    QCOMPARE(fixture.server().entries(ada.workspaceId).size(), 2);
    // Without a key, the same request commits the next rows only.
    const auto next = fixture.call("POST", jobPath(job, QStringLiteral("apply")), chunk(job, 2), ada.token);
    QCOMPARE(count(next.json, "checkpoint"), 4);
    QCOMPARE(fixture.server().entries(ada.workspaceId).size(), 4);
}

void TestDevServerImports::reconciliationSeesChanges()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    QJsonObject job = fixture.call("POST", previewPath(ada.workspaceId), previewBody(hourRows(4)), ada.token).json;
    job = fixture.call("POST", jobPath(job, QStringLiteral("apply")), chunk(job, 25), ada.token).json;
    QCOMPARE(job.value(QStringLiteral("state")).toString(), QStringLiteral("completed"));

    // One imported entry is deleted afterwards, another moved.
    QJsonArray entries = fixture.server().entries(ada.workspaceId);
    QJsonObject deleted = entries.at(0).toObject();
    deleted.insert(QStringLiteral("deleted_at"), QStringLiteral("2024-02-01T00:00:00Z"));
    // The copy keeps the id of the stored entry, and the test relies on it taking that entry's
    // place. Going to the server directly changes the data without touching the import job.
    fixture.server().addEntry(deleted);
    QJsonObject moved = entries.at(1).toObject();
    // The entry for 2 January ran from 07:00Z to 08:00Z, so the new stop makes it two hours long.
    moved.insert(QStringLiteral("stop_at"), QStringLiteral("2024-01-02T09:00:00Z"));
    fixture.server().addEntry(moved);

    const auto reply = fixture.call("POST", jobPath(job, QStringLiteral("reconcile")), {}, ada.token);
    QCOMPARE(reply.status, 200);
    // Of four rows, the deleted one and the moved one no longer agree with their entries, and the
    // other two do.
    QCOMPARE(count(reply.json, "matched"), 2);
    QCOMPARE(count(reply.json, "mismatched"), 2);
    QCOMPARE(count(reply.json, "invalid"), 0);
    QCOMPARE(count(reply.json, "source_duration_seconds"), 4 * 3600);
    // Only matched entries add to this sum. Counting the moved entry's two hours would give 4
    // hours, the same as the source, and the totals would hide the change.
    QCOMPARE(count(reply.json, "unique_target_duration_seconds"), 2 * 3600);
    QVERIFY(!reply.json.value(QStringLiteral("run_id")).toString().isEmpty());
}

void TestDevServerImports::historyNewestFirst()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    // A member of the workspace may preview into it; without this, the later call with bob's token
    // would get 403 and the test would prove nothing about whose jobs are listed.
    QVERIFY(fixture.server().addMember(ada.workspaceId, bob.userId, QStringLiteral("member")));
    const QJsonObject older
        = fixture.call("POST", previewPath(ada.workspaceId), previewBody(hourRows(1)), ada.token).json;
    const QJsonObject newer
        = fixture
              .call("POST", previewPath(ada.workspaceId),
                  previewBody(hourRows(2), QStringLiteral("Asia/Jerusalem"), QStringLiteral("tool-b")), ada.token)
              .json;
    // This is the latest preview in the workspace. The list below must still hold two items, so
    // the history shows the caller's own jobs and not those of other members.
    fixture.call("POST", previewPath(ada.workspaceId), previewBody(hourRows(1)), bob.token);

    const auto reply = fixture.call(
        "GET", QStringLiteral("/v1/workspaces/") + ada.workspaceId + QStringLiteral("/imports"), {}, ada.token);
    QCOMPARE(reply.status, 200);
    const QJsonArray items = reply.json.value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).toObject().value(QStringLiteral("id")), newer.value(QStringLiteral("id")));
    QCOMPARE(items.at(1).toObject().value(QStringLiteral("id")), older.value(QStringLiteral("id")));
    const QJsonObject row = items.at(0).toObject();
    QCOMPARE(row.value(QStringLiteral("source_namespace")).toString(), QStringLiteral("tool-b"));
    QCOMPARE(row.value(QStringLiteral("state")).toString(), QStringLiteral("preview"));
    QCOMPARE(row.value(QStringLiteral("created_at")), newer.value(QStringLiteral("created_at")));
    // The list is already limited to the caller, and its rows must not carry the owner's id.
    QVERIFY(!row.contains(QStringLiteral("user_id")));
}

// The include that follows is needed because a class with Q_OBJECT is defined in this .cpp file.
// Without it the meta-object code that lets Qt Test find the slots would be missing and the
// program would not link.
QTEST_MAIN(TestDevServerImports)
#include "tst_devserver_imports.moc"
