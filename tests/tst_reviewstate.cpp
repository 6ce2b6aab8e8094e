/*
 * Table-driven checks of the timesheet review rules in ReviewState: which ids and scopes are
 * accepted, which paths and request bodies are built, and how a server answer changes what is
 * shown. Each slot ending in _data fills rows of inputs and expected results, and the slot of the
 * same name runs once per row, feeding them to one or two ReviewState functions. JSON inputs go
 * through object(), mostly by way of detail(), so a row states only what differs from an ordinary
 * period. The slots share nothing but constants and helpers, so they do not depend on the order in
 * which they run.
 */
#include "timesheets/reviewstate.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Four different ids of valid shape, so that a mix-up between workspace, period and user shows as
// a wrong value. Several raw JSON texts below spell period, me and colleague out again, so a
// change here has to be made there too.
const QString workspace = QStringLiteral("4b0e1c7a-0d2f-4c53-9a55-3c2b1f0e9d11");
const QString period = QStringLiteral("9f1d2c3b-4a5e-4f60-8a7b-6c5d4e3f2a10");
const QString me = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString colleague = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

// Stops the whole run on text that does not parse or whose top level is not an object. Returning
// an empty object instead would let a mistyped fixture pass for the rows that expect an empty
// answer.
QJsonObject object(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("test JSON does not parse: %s", json.constData());
    return document.object();
}

// A period detail of the test workspace and period, owned by owner. extra is appended to the
// period's keys, so a later duplicate key overrides an earlier one.
QJsonObject detail(
    const QString &status, const QString &owner, const QString &permissions, const QString &extra = QString())
{
    // All six values go into one arg() call, which replaces the markers in a single pass, so a
    // percent sign inside a value is not taken for a marker. %5 stands directly after the revision
    // number, so extra must be empty or begin with a comma: ,"version":0 gives
    // "submission_revision":2,"version":0. permissions is inserted unquoted and must itself be a
    // JSON object.
    const QString json = QStringLiteral(R"({"period":{"id":"%1","workspace_id":"%2","user_id":"%3","status":"%4",)"
                                        R"("version":4,"submission_revision":2%5},"permissions":%6})")
                             .arg(period, workspace, owner, status, extra, permissions);
    return object(json.toUtf8());
}

// Text of count code points but twice as many QChars: astral(2000) has a size() of 4,000. It
// separates a limit on characters from one on UTF-16 units.
QString astral(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two UTF-16 units
    return text;
}

// A row that is not an object, or has no text id, gives an empty string instead of being skipped,
// so a row that should have been filtered out still shows in the comparison.
QStringList ids(const QJsonArray &rows)
{
    QStringList list;
    for (const QJsonValue &row : rows)
        list << row.toObject().value(QLatin1String("id")).toString();
    return list;
}

} // namespace

// Qt Test pairs the slots by name, so renaming one means renaming its _data partner. A failed
// QCOMPARE returns from the slot, which ends that row only; the following rows still run.
// takeUserName has no table and runs once.
class TestReviewState : public QObject
{
    Q_OBJECT

private slots:
    void uuidShape_data();
    void uuidShape();
    void validScope_data();
    void validScope();
    void paths_data();
    void paths();
    void listRows_data();
    void listRows();
    void reasonProblem_data();
    void reasonProblem();
    void allowedActions_data();
    void allowedActions();
    void actionRequest_data();
    void actionRequest();
    void actionResult_data();
    void actionResult();
    void takeUserName();
    void applyDecision_data();
    void applyDecision();
};

void TestReviewState::uuidShape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("lower-case") << period << true;
    QTest::newRow("upper-case") << period.toUpper() << true;
    // In a regular expression a plain $ also matches just before a final newline, so a pattern
    // ending in it would let this text through.
    QTest::newRow("trailing newline") << period + QLatin1Char('\n') << false;
    QTest::newRow("trailing CRLF") << period + QStringLiteral("\r\n") << false;
    QTest::newRow("leading newline") << QLatin1Char('\n') + period << false;
    QTest::newRow("trailing space") << period + QLatin1Char(' ') << false;
    QTest::newRow("braces") << QLatin1Char('{') + period + QLatin1Char('}') << false;
    QTest::newRow("no hyphens") << QString(period).remove(QLatin1Char('-')) << false;
    // Replaces the first digit and keeps the length at 36, so the row can fail only on the
    // character itself.
    QTest::newRow("non-hex letter") << QString(period).replace(0, 1, QLatin1Char('g')) << false;
    QTest::newRow("one short") << period.left(35) << false;
    QTest::newRow("path appended") << period + QStringLiteral("/../x") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestReviewState::uuidShape()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(ReviewState::isUuid(text), valid);
    // The pattern is tested on its own as well as through isUuid(). hasMatch() is also true for a
    // match in the middle of a text, so the rows with braces or an appended path hold only if the
    // expression itself is anchored at both ends.
    QCOMPARE(ReviewState::uuidShape().match(text).hasMatch(), valid);
}

void TestReviewState::validScope_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<bool>("valid");

    QTest::newRow("review") << "review" << true;
    QTest::newRow("mine") << "mine" << true;
    // Scopes are compared exactly: neither case nor a trailing space is forgiven, and the empty
    // text below does not fall back to a default scope.
    QTest::newRow("capitalised Mine") << "Mine" << false;
    QTest::newRow("trailing space") << "mine " << false;
    QTest::newRow("other") << "all" << false;
    QTest::newRow("empty") << "" << false;
}

void TestReviewState::validScope()
{
    QFETCH(QString, scope);
    QFETCH(bool, valid);
    QCOMPARE(ReviewState::validScope(scope), valid);
}

void TestReviewState::paths_data()
{
    QTest::addColumn<QString>("workspaceId");
    // Given to listPath() as the scope and to detailPath() as the period id. A row valid for one
    // is thereby a refusal case for the other, and a refusal is expected as an empty path.
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("listPath");
    QTest::addColumn<QString>("detailPath");

    QTest::newRow("detail") << workspace << period << QString() << "/workspaces/" + workspace + "/timesheets/" + period;
    QTest::newRow("scope review") << workspace << "review"
                                  << "/workspaces/" + workspace + "/timesheets?scope=review" << QString();
    QTest::newRow("scope mine") << workspace << "mine"
                                << "/workspaces/" + workspace + "/timesheets?scope=mine" << QString();
    QTest::newRow("invalid scope") << workspace << "Mine" << QString() << QString();
    QTest::newRow("workspace with newline") << workspace + "\n"
                                            << "review" << QString() << QString();
    QTest::newRow("no workspace") << QString() << period << QString() << QString();
    QTest::newRow("period with newline") << workspace << period + "\n" << QString() << QString();
    // The id becomes a path segment, so text after a well-formed id would otherwise address a
    // different resource.
    QTest::newRow("period with a path") << workspace << period + "/submit" << QString() << QString();
}

void TestReviewState::paths()
{
    QFETCH(QString, workspaceId);
    QFETCH(QString, second);
    QFETCH(QString, listPath);
    QFETCH(QString, detailPath);
    QCOMPARE(ReviewState::listPath(workspaceId, second), listPath);
    QCOMPARE(ReviewState::detailPath(workspaceId, second), detailPath);
}

void TestReviewState::listRows_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("onlySubmitted");
    QTest::addColumn<QStringList>("expected");

    // Each row tests one reason to keep or drop. In a raw string the \n stays a backslash and a
    // letter, which the JSON parser then turns into a real newline within the id. The last row
    // repeats that id without the newline, but with a capitalised status.
    const QByteArray mixed = R"({"items":[
        {"id":"9f1d2c3b-4a5e-4f60-8a7b-6c5d4e3f2a10","status":"submitted"},
        {"id":"not-a-uuid","status":"submitted"},
        {"id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","status":"approved"},
        {"id":"11111111-2222-4333-8444-555555555555\n","status":"submitted"},
        "a string row",
        {"status":"submitted"},
        {"id":12,"status":"submitted"},
        {"id":"11111111-2222-4333-8444-555555555555","status":"Submitted"}]})";

    // Without the filter the status does not matter, so three of the eight rows remain: submitted,
    // approved and the capitalised one, in the order of the answer.
    QTest::newRow("every UUID-shaped row") << mixed << false << QStringList { period, colleague, me };
    // The status must be exactly "submitted", which drops the approved row and also the one
    // reading "Submitted".
    QTest::newRow("only submitted") << mixed << true << QStringList { period };
    QTest::newRow("no items") << QByteArray("{}") << false << QStringList();
    QTest::newRow("items not an array") << QByteArray(R"({"items":{}})") << false << QStringList();
}

void TestReviewState::listRows()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, onlySubmitted);
    QFETCH(QStringList, expected);
    QCOMPARE(ids(ReviewState::listRows(object(answer), onlySubmitted)), expected);
}

void TestReviewState::reasonProblem_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("reason");
    // A null string means that nothing is wrong with the reason; otherwise it is the error code.
    QTest::addColumn<QString>("problem");

    QTest::newRow("reject without reason") << "reject"
                                           << ""
                                           << "reason_required";
    QTest::newRow("reject with blanks only") << "reject"
                                             << " \t\n "
                                             << "reason_required";
    QTest::newRow("reopen without reason") << "reopen"
                                           << ""
                                           << "reason_required";
    // Even an action nobody knows needs a reason, so approval is the exception here, not rejection
    // and reopening the listed cases.
    QTest::newRow("unknown action without reason") << "delete"
                                                   << ""
                                                   << "reason_required";
    QTest::newRow("approve without reason") << "approve"
                                            << "" << QString();
    QTest::newRow("approve with reason") << "approve"
                                         << "fine" << QString();
    QTest::newRow("reject with reason") << "reject"
                                        << "missing Friday" << QString();
    // The limit is inclusive: 2,000 passes and 2,001 does not.
    QTest::newRow("2,000 ASCII") << "reject" << QString(2000, QLatin1Char('x')) << QString();
    QTest::newRow("2,001 ASCII") << "reject" << QString(2001, QLatin1Char('x')) << "reason_too_long";
    // The limit counts code points. A test on size() would see 4,000 and refuse this reason.
    QTest::newRow("2,000 astral, 4,000 units") << "reject" << astral(2000) << QString();
    QTest::newRow("2,001 astral") << "reject" << astral(2001) << "reason_too_long";
    // A reason is optional on an approval, but one that is given still has to keep to the limit.
    QTest::newRow("2,001 on an approval") << "approve" << QString(2001, QLatin1Char('x')) << "reason_too_long";
    // Both problems apply here. The expected code shows that the length is judged on the text as
    // typed, before blanks are trimmed; trimming first would leave nothing and report
    // reason_required.
    QTest::newRow("2,001 blanks: length first") << "reject" << QString(2001, QLatin1Char(' ')) << "reason_too_long";
    // Each of these letters takes two bytes in UTF-8, so a limit counted in bytes would see 4,000
    // and refuse.
    QTest::newRow("2,000 Hebrew") << "reopen" << QString(2000, QChar(0x05D0)) << QString();
}

void TestReviewState::reasonProblem()
{
    QFETCH(QString, action);
    QFETCH(QString, reason);
    QFETCH(QString, problem);
    const QString got = ReviewState::reasonProblem(action, reason);
    QCOMPARE(got, problem);
    // QCOMPARE treats a null and an empty QString as equal, so this second check is what tells "no
    // problem" as null from an empty code.
    QCOMPARE(got.isNull(), problem.isNull());
}

void TestReviewState::allowedActions_data()
{
    QTest::addColumn<QJsonObject>("detail");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QStringList>("expected");

    const QString all = QStringLiteral(R"({"submit":true,"review":true,"reopen":true})");
    const QString reviewOnly = QStringLiteral(R"({"review":true})");
    const QString reopenOnly = QStringLiteral(R"({"reopen":true})");

    QTest::newRow("submitted, another's, all permissions")
        << detail("submitted", colleague, all) << me << QStringList { "approve", "reject", "reopen" };
    // Owning the period takes away approve and reject even with the review permission, but leaves
    // reopen.
    QTest::newRow("submitted, own, all permissions") << detail("submitted", me, all) << me << QStringList { "reopen" };
    QTest::newRow("submitted, own, review only") << detail("submitted", me, reviewOnly) << me << QStringList();
    QTest::newRow("submitted, another's, review only")
        << detail("submitted", colleague, reviewOnly) << me << QStringList { "approve", "reject" };
    // An empty user id matches no owner, so the period counts as another's and the permissions
    // alone decide.
    QTest::newRow("submitted, nobody signed in")
        << detail("submitted", colleague, reviewOnly) << QString() << QStringList { "approve", "reject" };
    // Approve and reject belong to a submitted period only, so the review permission adds nothing
    // once it is approved, while reopen applies to both states.
    QTest::newRow("approved, another's") << detail("approved", colleague, all) << me << QStringList { "reopen" };
    QTest::newRow("approved, own, reopen only") << detail("approved", me, reopenOnly) << me << QStringList { "reopen" };
    QTest::newRow("approved, review only") << detail("approved", colleague, reviewOnly) << me << QStringList();
    QTest::newRow("draft") << detail("draft", colleague, all) << me << QStringList();
    QTest::newRow("rejected") << detail("rejected", colleague, all) << me << QStringList();
    QTest::newRow("status in capitals") << detail("SUBMITTED", colleague, all) << me << QStringList();
    QTest::newRow("no permissions") << detail("submitted", colleague, "{}") << me << QStringList();
    // Only a JSON true grants a permission; the text "true" and the number 1 count as absent.
    QTest::newRow("permissions not booleans")
        << detail("submitted", colleague, R"({"review":"true","reopen":1})") << me << QStringList();
    QTest::newRow("empty detail") << QJsonObject() << me << QStringList();
}

void TestReviewState::allowedActions()
{
    QFETCH(QJsonObject, detail);
    QFETCH(QString, userId);
    QFETCH(QStringList, expected);
    // Lists compare in order, so the actions must come as approve, reject, reopen, with the
    // missing ones left out.
    QCOMPARE(ReviewState::allowedActions(detail, userId), expected);
}

void TestReviewState::actionRequest_data()
{
    QTest::addColumn<QJsonObject>("detail");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<qint64>("version");

    const QString all = QStringLiteral(R"({"review":true,"reopen":true})");
    const QString base = "/workspaces/" + workspace + "/timesheets/" + period;
    // Built by hand because detail() always writes a submission revision. Its version is 9 rather
    // than 4, which shows that the request takes the version from the period given.
    const QJsonObject noRevision { { "period",
                                       QJsonObject { { "id", period }, { "workspace_id", workspace },
                                           { "user_id", colleague }, { "status", "submitted" }, { "version", 9 } } },
        { "permissions", QJsonObject { { "review", true } } } };

    // An empty reason leaves the key out of the body instead of sending an empty text. The
    // revision 2 travels in the body, while the version 4 is returned beside it and not sent
    // there.
    QTest::newRow("approve without reason")
        << detail("submitted", colleague, all) << "approve"
        << "" << QString() << base + "/approve" << object(R"({"expected_submission_revision":2})") << qint64(4);
    // The blanks around the reason are trimmed before it goes into the body.
    QTest::newRow("approve with padded reason")
        << detail("submitted", colleague, all) << "approve"
        << "  looks right " << QString() << base + "/approve"
        << object(R"({"expected_submission_revision":2,"reason":"looks right"})") << qint64(4);
    QTest::newRow("reject with reason") << detail("submitted", colleague, all) << "reject"
                                        << "Friday missing" << QString() << base + "/reject"
                                        << object(R"({"expected_submission_revision":2,"reason":"Friday missing"})")
                                        << qint64(4);
    QTest::newRow("reopen own approved") << detail("approved", me, all) << "reopen"
                                         << "fix Monday" << QString() << base + "/reopen"
                                         << object(R"({"expected_submission_revision":2,"reason":"fix Monday"})")
                                         << qint64(4);
    // A missing submission revision does not block the request; it is sent as 0.
    QTest::newRow("no submission revision")
        << noRevision << "approve"
        << "" << QString() << base + "/approve" << object(R"({"expected_submission_revision":0})") << qint64(9);
    // A refused request carries only its error: path, body and version stay empty or 0, as in the
    // refusal rows that follow.
    QTest::newRow("reject with blanks only") << detail("submitted", colleague, all) << "reject"
                                             << "   "
                                             << "reason_required" << QString() << QJsonObject() << qint64(0);
    QTest::newRow("reject, 2,001 astral") << detail("submitted", colleague, all) << "reject" << astral(2001)
                                          << "reason_too_long" << QString() << QJsonObject() << qint64(0);
    QTest::newRow("reviewer's own period") << detail("submitted", me, all) << "approve"
                                           << ""
                                           << "not_allowed" << QString() << QJsonObject() << qint64(0);
    QTest::newRow("action in capitals") << detail("submitted", colleague, all) << "Approve"
                                        << ""
                                        << "not_allowed" << QString() << QJsonObject() << qint64(0);
    QTest::newRow("unknown action") << detail("submitted", colleague, all) << "delete"
                                    << "x"
                                    << "not_allowed" << QString() << QJsonObject() << qint64(0);
    // The appended key overrides the 4 that detail() writes. A version has to be above zero, so 0
    // and the -3 of the next row both count as no opened period.
    QTest::newRow("version 0") << detail("submitted", colleague, all, R"(,"version":0)") << "approve"
                               << ""
                               << "no_period" << QString() << QJsonObject() << qint64(0);
    QTest::newRow("negative version") << detail("submitted", colleague, all, R"(,"version":-3)") << "approve"
                                      << ""
                                      << "no_period" << QString() << QJsonObject() << qint64(0);
    QTest::newRow("no opened period") << QJsonObject() << "approve"
                                      << ""
                                      << "no_period" << QString() << QJsonObject() << qint64(0);
    QTest::newRow("period id with newline")
        << detail("submitted", colleague, all, R"(,"id":"9f1d2c3b-4a5e-4f60-8a7b-6c5d4e3f2a10\n")") << "approve"
        << ""
        << "no_period" << QString() << QJsonObject() << qint64(0);
    // Both ids of the path come from the detail itself, so the workspace id is held to the same
    // shape as the period id.
    QTest::newRow("workspace not UUID-shaped")
        << detail("submitted", colleague, all, R"(,"workspace_id":"../admin")") << "approve"
        << ""
        << "no_period" << QString() << QJsonObject() << qint64(0);
    // A draft without permissions and with version 0 fails two checks; the period is looked at
    // first.
    QTest::newRow("no_period before not_allowed") << detail("draft", colleague, "{}", R"(,"version":0)") << "approve"
                                                  << ""
                                                  << "no_period" << QString() << QJsonObject() << qint64(0);
    // A draft cannot be rejected and the reason is empty too. With the row above this fixes the
    // order: period, then permission, then reason.
    QTest::newRow("not_allowed before reason") << detail("draft", colleague, all) << "reject"
                                               << ""
                                               << "not_allowed" << QString() << QJsonObject() << qint64(0);
}

void TestReviewState::actionRequest()
{
    QFETCH(QJsonObject, detail);
    QFETCH(QString, action);
    QFETCH(QString, reason);
    QFETCH(QString, error);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(qint64, version);

    const ReviewState::Request request = ReviewState::actionRequest(detail, me, action, reason);
    // ready and error must agree in every row: a request is ready exactly when its error is empty.
    QCOMPARE(request.ready, error.isEmpty());
    QCOMPARE(request.error, error);
    QCOMPARE(request.path, path);
    // Objects compare by keys and values whatever their order, so a surplus key fails, such as an
    // empty reason.
    QCOMPARE(request.body, body);
    QCOMPARE(request.version, version);
}

void TestReviewState::actionResult_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("reload");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");

    const QByteArray conflict = R"({"error":{"code":"REVIEW_ALREADY_CLOSED","message":"Already decided"}})";
    QTest::newRow("200 with period") << 200 << QByteArray(R"({"period":{"id":"x"}})") << true << false << QString()
                                     << QString();
    // Success takes both status 200 and a period that is an object. Without it the answer counts
    // as a failure, and with no message of its own the text becomes the status, "HTTP 200".
    QTest::newRow("200 without period") << 200 << QByteArray("{}") << false << false << "HTTP 200"
                                        << "server";
    QTest::newRow("200 with period not an object")
        << 200 << QByteArray(R"({"period":"x"})") << false << false << "HTTP 200"
        << "server";
    // Another success status is not accepted even when a period is present.
    QTest::newRow("201 with period") << 201 << QByteArray(R"({"period":{}})") << false << false << "HTTP 201"
                                     << "server";
    // 409, 412 and 404 ask for a reload, whether or not the answer has a message; the 403 and 500
    // rows do not.
    QTest::newRow("409 with message") << 409 << conflict << false << true << "Already decided"
                                      << "server";
    QTest::newRow("412 with empty object") << 412 << QByteArray("{}") << false << true << "HTTP 412"
                                           << "server";
    QTest::newRow("404 with message") << 404 << QByteArray(R"({"error":{"message":"Not found"}})") << false << true
                                      << "Not found"
                                      << "server";
    QTest::newRow("500 with empty object") << 500 << QByteArray("{}") << false << false << "HTTP 500"
                                           << "server";
    QTest::newRow("500 with message") << 500 << QByteArray(R"({"error":{"message":"Boom"}})") << false << false
                                      << "Boom"
                                      << "server";
    // A message that is a number, or empty as in the next row, is passed over for the status text.
    QTest::newRow("403, message not text")
        << 403 << QByteArray(R"({"error":{"message":7}})") << false << false << "HTTP 403"
        << "server";
    QTest::newRow("403, empty message") << 403 << QByteArray(R"({"error":{"message":""}})") << false << false
                                        << "HTTP 403"
                                        << "server";
    // An empty or non-JSON body, also of a 500, reaches the rules as status 0 with an empty object.
    QTest::newRow("status 0, empty 500 body") << 0 << QByteArray("{}") << false << false << QString() << "network";
    // With status 0 there is no "HTTP 0" to fall back on, but a message in the answer is still
    // used.
    QTest::newRow("status 0 with message")
        << 0 << QByteArray(R"({"error":{"message":"Offline"}})") << false << false << "Offline"
        << "network";
}

void TestReviewState::actionResult()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, accepted);
    QFETCH(bool, reload);
    QFETCH(QString, message);
    QFETCH(QString, code);

    const ReviewState::ActionOutcome outcome = ReviewState::actionResult(status, object(answer));
    QCOMPARE(outcome.accepted, accepted);
    QCOMPARE(outcome.reload, reload);
    QCOMPARE(outcome.message, message);
    // failureCode() is compared for failures only, so the empty code in the accepted row is never
    // checked.
    if (!accepted)
        QCOMPARE(ReviewState::failureCode(status), code);
}

void TestReviewState::takeUserName()
{
    const QJsonArray rows
        = ReviewState::listRows(object(R"({"items":[{"id":"9f1d2c3b-4a5e-4f60-8a7b-6c5d4e3f2a10","user_name":"Dana"},
                             {"id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","user_name":"Noa"}]})"),
            false);
    QJsonObject answer = detail("submitted", colleague, "{}");
    ReviewState::takeUserName(answer, rows, period);
    // The name is put at the top level of the answer, beside the period and not inside it.
    QCOMPARE(answer.value("user_name").toString(), QStringLiteral("Dana"));

    QJsonObject unknown = detail("submitted", colleague, "{}");
    ReviewState::takeUserName(unknown, rows, me);
    // An id without a row must add no key at all; comparing the value with an empty text would
    // miss a key that was added empty.
    QVERIFY(!unknown.contains("user_name"));
}

void TestReviewState::applyDecision_data()
{
    QTest::addColumn<QJsonObject>("answerPeriod");
    QTest::addColumn<QJsonObject>("expectedRow");

    // The answer's from_date differs from the row's on purpose: the old date must survive, as must
    // the user name, which the answer does not have.
    QTest::newRow("approval copies the decision keys only")
        << QJsonObject { { "id", period }, { "status", "approved" }, { "version", 5 }, { "submission_revision", 2 },
               { "last_reason", "ok" }, { "reviewed_at", "2024-03-04T09:00:00Z" }, { "reviewed_by", colleague },
               { "from_date", "2099-01-01" } }
        << QJsonObject { { "id", period }, { "user_name", "Dana" }, { "status", "approved" }, { "version", 5 },
               { "submission_revision", 2 }, { "last_reason", "ok" }, { "reviewed_at", "2024-03-04T09:00:00Z" },
               { "reviewed_by", colleague }, { "from_date", "2024-03-01" } };
    // This answer has no revision, reason or reviewer keys, while the row starts with all of them.
    // They have to disappear, or the list would go on showing the reason "first" from an earlier
    // decision.
    QTest::newRow("keys the answer lacks are removed")
        << QJsonObject { { "id", period }, { "status", "submitted" }, { "version", 6 } }
        << QJsonObject { { "id", period }, { "user_name", "Dana" }, { "status", "submitted" }, { "version", 6 },
               { "from_date", "2024-03-01" } };
}

void TestReviewState::applyDecision()
{
    QFETCH(QJsonObject, answerPeriod);
    QFETCH(QJsonObject, expectedRow);

    // Stands before the matching row, so a change applied by position instead of by id would
    // damage it and fail the check below.
    const QJsonObject other { { "id", colleague }, { "status", "submitted" }, { "version", 1 } };
    QJsonArray rows { other,
        QJsonObject { { "id", period }, { "user_name", "Dana" }, { "status", "submitted" }, { "version", 4 },
            { "submission_revision", 2 }, { "last_reason", "first" }, { "reviewed_at", "x" }, { "reviewed_by", "y" },
            { "from_date", "2024-03-01" } } };
    QJsonObject answer { { "period", answerPeriod } };

    // Changes both arguments in place: the row with this id takes over the decision, and the
    // answer receives the user name that only the row knew.
    ReviewState::applyDecision(rows, answer, period);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).toObject(), other);
    QCOMPARE(rows.at(1).toObject(), expectedRow);
    QCOMPARE(answer.value("user_name").toString(), QStringLiteral("Dana"));
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestReviewState)
#include "tst_reviewstate.moc"
