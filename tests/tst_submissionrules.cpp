/*
 * Feeds tables of inputs to the static SubmissionRules functions and compares what they return,
 * with no server, files or shared state. The functions follow one timesheet period through its
 * life: a body and path to create it, a check whether it may be prepared, then a check, body,
 * version and path to submit it. Small helpers turn literal JSON into the objects these functions
 * take. Apart from one plain check, the slots come in pairs, a _data slot filling the table and
 * its partner running once per row.
 */
#include "timesheets/submissionrules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

const QString workspace = QStringLiteral("4b0e1c7a-0d2f-4c53-9a55-3c2b1f0e9d11");
const QString period = QStringLiteral("9f1d2c3b-4a5e-4f60-8a7b-6c5d4e3f2a10");
const QString me = QStringLiteral("11111111-2222-4333-8444-555555555555");
// A second user id, so that a period can belong to someone other than the signed-in user.
const QString colleague = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
// One text covers a bad date, a wrong order and a blank zone alike, so the refused rows can't tell
// which field was at fault.
const QString invalidText
    = QStringLiteral("Enter a valid period: YYYY-MM-DD dates, start not after end, and a timezone");

// Parses a JSON literal that must be an object. A typo ends the whole run through qFatal;
// returning an empty object instead would look like the valid "no preview" input and let a refusal
// row pass for the wrong reason.
QJsonObject object(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("test JSON does not parse: %s", json.constData());
    return document.object();
}

// Builds the reply shape that canPrepare reads: owner and status sit under "period", while
// "permissions" is a sibling of it and not part of it.
QJsonObject detail(const QString &owner, const QString &status, const QJsonObject &permissions)
{
    return QJsonObject { { "period", QJsonObject { { "id", period }, { "user_id", owner }, { "status", status } } },
        { "permissions", permissions } };
}

} // namespace

// Qt Test runs the private slots in declaration order and pairs a slot with the one of the same
// name plus _data.
class TestSubmissionRules : public QObject
{
    Q_OBJECT

private slots:
    void createBody_data();
    void createBody();
    void createBodyWithoutErrorText();
    void canPrepare_data();
    void canPrepare();
    void canSubmit_data();
    void canSubmit();
    void submitBody_data();
    void submitBody();
    void paths_data();
    void paths();
};

// Rows marked invalid leave sentZone null, because createBody() compares it for valid rows alone.
void TestSubmissionRules::createBody_data()
{
    QTest::addColumn<QString>("fromDate");
    QTest::addColumn<QString>("toDate");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("sentZone");

    QTest::newRow("one month") << "2024-03-01"
                               << "2024-03-31"
                               << "Asia/Jerusalem" << true << "Asia/Jerusalem";
    QTest::newRow("one day") << "2024-03-01"
                             << "2024-03-01"
                             << "UTC" << true << "UTC";
    // 2024 is a leap year, so 29 February exists; the 2023 row below uses the same day and month
    // and is refused.
    QTest::newRow("leap day") << "2024-02-29"
                              << "2024-03-06"
                              << "UTC" << true << "UTC";
    // Spaces and a tab around the zone are removed before sending, so sentZone differs from the
    // typed zone here.
    QTest::newRow("zone trimmed") << "2024-03-01"
                                  << "2024-03-07"
                                  << "  Europe/London \t" << true << "Europe/London";
    QTest::newRow("across a year") << "2024-12-30"
                                   << "2025-01-05"
                                   << "UTC" << true << "UTC";
    // The shape and digits are right but there is no such day, so matching a pattern is not
    // enough: the calendar has to be asked too.
    QTest::newRow("30 February") << "2024-02-30"
                                 << "2024-03-31"
                                 << "UTC" << false << QString();
    QTest::newRow("29 February of a common year") << "2023-02-29"
                                                  << "2023-03-31"
                                                  << "UTC" << false << QString();
    QTest::newRow("month 13") << "2024-13-01"
                              << "2024-13-02"
                              << "UTC" << false << QString();
    // This names a real day, yet months and days must have two digits.
    QTest::newRow("no leading zeros") << "2024-3-1"
                                      << "2024-03-31"
                                      << "UTC" << false << QString();
    QTest::newRow("slashes") << "2024/03/01"
                             << "2024-03-31"
                             << "UTC" << false << QString();
    QTest::newRow("slashes in end") << "2024-03-01"
                                    << "2024/03/31"
                                    << "UTC" << false << QString();
    QTest::newRow("dots") << "2024.03.01"
                          << "2024-03-31"
                          << "UTC" << false << QString();
    QTest::newRow("with time") << "2024-03-01T00:00"
                               << "2024-03-31"
                               << "UTC" << false << QString();
    // The blank makes up for the digit left out, giving ten characters as in a correct date. A
    // length check alone would let it through.
    QTest::newRow("leading blank") << " 2024-03-1"
                                   << "2024-03-31"
                                   << "UTC" << false << QString();
    // In many regular expressions "$" also matches just before a final newline, so a pattern must
    // cover the entire text to refuse this.
    QTest::newRow("trailing newline") << "2024-03-01\n"
                                      << "2024-03-31"
                                      << "UTC" << false << QString();
    // These characters are digits in Unicode and read 2024-03-01, so a general digit test would
    // accept them. The rule wants ASCII digits.
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٢٠٢٤-٠٣-٠١") << "2024-03-31"
                                         << "UTC" << false << QString();
    // Both dates are valid and one day apart in the wrong order; the "one day" row shows that
    // equal dates pass.
    QTest::newRow("start after end") << "2024-03-02"
                                     << "2024-03-01"
                                     << "UTC" << false << QString();
    QTest::newRow("empty zone") << "2024-03-01"
                                << "2024-03-31"
                                << "" << false << QString();
    // Trimming turns three blanks into an empty zone, so the check for emptiness has to count the
    // trimmed text.
    QTest::newRow("blank zone") << "2024-03-01"
                                << "2024-03-31"
                                << "   " << false << QString();
    QTest::newRow("empty dates") << ""
                                 << ""
                                 << "UTC" << false << QString();
}

void TestSubmissionRules::createBody()
{
    QFETCH(QString, fromDate);
    QFETCH(QString, toDate);
    QFETCH(QString, zone);
    QFETCH(bool, valid);
    QFETCH(QString, sentZone);

    // Starts with old text so that a valid call must clear it; a function that wrote errors but
    // left success alone would fail here.
    QString error = QStringLiteral("left over from before");
    const QJsonObject body = SubmissionRules::createBody(fromDate, toDate, zone, &error);
    if (valid) {
        QVERIFY(error.isNull());
        // Dates go out exactly as typed. The extra parentheses keep the commas inside the braces
        // from being read as further macro arguments.
        QCOMPARE(body, (QJsonObject { { "from_date", fromDate }, { "to_date", toDate }, { "timezone", sentZone } }));
    } else {
        QCOMPARE(error, invalidText);
        QVERIFY(body.isEmpty());
    }
}

void TestSubmissionRules::createBodyWithoutErrorText()
{
    // The error pointer may be left out. Both outcomes are tried, since a refusal wants to write
    // the text and a success wants to clear it.
    QVERIFY(SubmissionRules::createBody("2024/03/01", "2024-03-31", "UTC").isEmpty());
    QVERIFY(!SubmissionRules::createBody("2024-03-01", "2024-03-31", "UTC").isEmpty());
}

// Preparing needs three things at once: the period belongs to the user, its status is draft or
// rejected, and "submit" is the boolean true. Most refused rows break one of them.
void TestSubmissionRules::canPrepare_data()
{
    QTest::addColumn<QJsonObject>("detail");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<bool>("allowed");

    const QJsonObject submit { { "submit", true } };
    QTest::newRow("own draft") << detail(me, "draft", submit) << me << true;
    QTest::newRow("own rejected") << detail(me, "rejected", submit) << me << true;
    QTest::newRow("own submitted") << detail(me, "submitted", submit) << me << false;
    QTest::newRow("own approved") << detail(me, "approved", submit) << me << false;
    QTest::newRow("another member's draft") << detail(colleague, "draft", submit) << me << false;
    QTest::newRow("no submit permission") << detail(me, "draft", QJsonObject { { "review", true } }) << me << false;
    QTest::newRow("submit permission false") << detail(me, "draft", QJsonObject { { "submit", false } }) << me << false;
    // The text "true" is not a JSON boolean and gives no permission.
    QTest::newRow("submit permission as text")
        << detail(me, "draft", QJsonObject { { "submit", "true" } }) << me << false;
    // Owner and user id are both empty and therefore equal, so comparing them is not enough; an
    // empty user id has to be refused by itself.
    QTest::newRow("nobody signed in") << detail(QString(), "draft", submit) << QString() << false;
    QTest::newRow("status in capitals") << detail(me, "Draft", submit) << me << false;
    QTest::newRow("no opened period") << QJsonObject() << me << false;
}

void TestSubmissionRules::canPrepare()
{
    QFETCH(QJsonObject, detail);
    QFETCH(QString, userId);
    QFETCH(bool, allowed);
    QCOMPARE(SubmissionRules::canPrepare(detail, userId), allowed);
}

// The refusal column matters for refused rows only, hence the null text beside the allowed ones.
void TestSubmissionRules::canSubmit_data()
{
    QTest::addColumn<QByteArray>("preview");
    QTest::addColumn<bool>("queueEmpty");
    QTest::addColumn<bool>("confirmLock");
    QTest::addColumn<bool>("confirmSplits");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("refusal");

    const QByteArray clean = R"({"can_submit":true,"entries_checksum":"abc","blockers":[],"boundary_splits":[]})";
    const QByteArray bare = R"({"can_submit":true,"entries_checksum":"abc"})";
    // The split is an empty object: its presence in the array is what asks for the second
    // confirmation, whatever it contains.
    const QByteArray split = R"({"can_submit":true,"entries_checksum":"abc","blockers":[],"boundary_splits":[{}]})";
    const QByteArray blocked = R"({"can_submit":true,"entries_checksum":"abc",
        "blockers":[{"code":"RUNNING_TIMER","message":"A timer is running"}]})";

    QTest::newRow("nothing confirmed") << clean << true << false << false << false << "not_allowed";
    QTest::newRow("lock confirmed") << clean << true << true << false << true << QString();
    QTest::newRow("only splits confirmed") << clean << true << false << true << false << "not_allowed";
    // Absent lists count as empty, unlike the "blockers null" row further down, where a value of
    // the wrong type refuses submission.
    QTest::newRow("blockers and splits absent") << bare << true << true << false << true << QString();
    QTest::newRow("split, lock only") << split << true << true << false << false << "not_allowed";
    QTest::newRow("split, both confirmed") << split << true << true << true << true << QString();
    QTest::newRow("split, splits only") << split << true << false << true << false << "not_allowed";
    QTest::newRow("queue pending") << clean << false << true << true << false << "queue_pending";
    // Two reasons to refuse apply here, and the pending queue is the one reported.
    QTest::newRow("queue pending, nothing confirmed") << clean << false << false << false << false << "queue_pending";
    QTest::newRow("blocker") << blocked << true << true << true << false << "not_allowed";
    QTest::newRow("empty checksum") << QByteArray(R"({"can_submit":true,"entries_checksum":""})") << true << true
                                    << true << false << "not_allowed";
    QTest::newRow("checksum not text") << QByteArray(R"({"can_submit":true,"entries_checksum":7})") << true << true
                                       << true << false << "not_allowed";
    QTest::newRow("can_submit false") << QByteArray(R"({"can_submit":false,"entries_checksum":"abc"})") << true << true
                                      << true << false << "not_allowed";
    QTest::newRow("can_submit as text") << QByteArray(R"({"can_submit":"true","entries_checksum":"abc"})") << true
                                        << true << true << false << "not_allowed";
    QTest::newRow("blockers null") << QByteArray(R"({"can_submit":true,"entries_checksum":"abc","blockers":null})")
                                   << true << true << true << false << "not_allowed";
    QTest::newRow("no preview") << QByteArray("{}") << true << true << true << false << "not_allowed";
}

void TestSubmissionRules::canSubmit()
{
    QFETCH(QByteArray, preview);
    QFETCH(bool, queueEmpty);
    QFETCH(bool, confirmLock);
    QFETCH(bool, confirmSplits);
    QFETCH(bool, allowed);
    QFETCH(QString, refusal);

    QCOMPARE(SubmissionRules::canSubmit(object(preview), queueEmpty, confirmLock, confirmSplits), allowed);
    // submitRefusal is given nothing but the queue flag, so its answer has meaning only after
    // canSubmit has said no.
    if (!allowed)
        QCOMPARE(SubmissionRules::submitRefusal(queueEmpty), refusal);
}

// The expected bodies state local_queue_empty as true although submitBody receives no queue flag,
// so a caller must have passed canSubmit with an empty queue first.
void TestSubmissionRules::submitBody_data()
{
    QTest::addColumn<QByteArray>("preview");
    QTest::addColumn<bool>("confirmSplits");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("version");

    QTest::newRow("without splits")
        << QByteArray(R"({"entries_checksum":"sha256:01ab","period":{"version":7}})") << false
        << QByteArray(R"({"entries_checksum":"sha256:01ab","local_queue_empty":true,"confirm_boundary_splits":false})")
        << qint64(7);
    QTest::newRow("splits confirmed")
        << QByteArray(R"({"entries_checksum":"x","period":{"version":3}})") << true
        << QByteArray(R"({"entries_checksum":"x","local_queue_empty":true,"confirm_boundary_splits":true})")
        << qint64(3);
    // Without a "period" object the version falls back to 0 and the body is still built.
    QTest::newRow("no version") << QByteArray(R"({"entries_checksum":"x"})") << false
                                << QByteArray(R"({"entries_checksum":"x","local_queue_empty":true,)"
                                              R"("confirm_boundary_splits":false})")
                                << qint64(0);
}

void TestSubmissionRules::submitBody()
{
    QFETCH(QByteArray, preview);
    QFETCH(bool, confirmSplits);
    QFETCH(QByteArray, body);
    QFETCH(qint64, version);

    // Comparing parsed objects makes the order of keys irrelevant. The version is returned
    // separately and is not part of the body.
    QCOMPARE(SubmissionRules::submitBody(object(preview), confirmSplits), object(body));
    QCOMPARE(SubmissionRules::submitVersion(object(preview)), version);
}

// An empty expected path means that the ids can't be used in an address.
void TestSubmissionRules::paths_data()
{
    QTest::addColumn<QString>("workspaceId");
    QTest::addColumn<QString>("periodId");
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("submit");

    const QString base = "/workspaces/" + workspace + "/timesheets";
    QTest::newRow("UUID ids") << workspace << period << base << base + "/" + period + "/preview"
                              << base + "/" + period + "/submit";
    // The text starts with a valid UUID, but the rest would change which address is meant.
    // createPath takes no period id and still answers.
    QTest::newRow("period id with a path") << workspace << period + "/../x" << base << QString() << QString();
    QTest::newRow("period id with newline") << workspace << period + "\n" << base << QString() << QString();
    QTest::newRow("no workspace") << QString() << period << QString() << QString() << QString();
}

void TestSubmissionRules::paths()
{
    QFETCH(QString, workspaceId);
    QFETCH(QString, periodId);
    QFETCH(QString, create);
    QFETCH(QString, preview);
    QFETCH(QString, submit);

    // QString treats null and empty as equal, so either form counts as "no path" in these
    // comparisons.
    QCOMPARE(SubmissionRules::createPath(workspaceId), create);
    QCOMPARE(SubmissionRules::previewPath(workspaceId, periodId), preview);
    QCOMPARE(SubmissionRules::submitPath(workspaceId, periodId), submit);
}

// The rules need no window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestSubmissionRules)
#include "tst_submissionrules.moc"
