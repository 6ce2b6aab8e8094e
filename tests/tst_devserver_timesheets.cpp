// The stand-in server's timesheet endpoints over real loopback HTTP: who may create, preview,
// submit, list, open and decide on a period, the checks on dates, versions, checksums, revisions
// and reasons, and what a submission does to the member's time (boundary splits, the lock that
// later pushes run into).
#include "devhelpers.h"
#include "devserverfixture.h"
#include "store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Each test builds its own Office, which starts a server fixture and seeds accounts, two
// workspaces and three periods straight into it, then talks to it over HTTP as one of three named
// callers. Paths are written with placeholders such as {draft}, which are filled with the
// generated ids just before a request is sent. Replies are checked for status, error code and
// JSON, and some tests also look into the server's store to see what a request changed or left
// alone. The refusal cases are table rows run by one function, while the other tests walk through
// longer sequences in which versions, revisions and checksums from one step are needed by the
// next.
const QString marchStart = QStringLiteral("2024-02-29T22:00:00Z");
// The bounds are local midnights in Asia/Jerusalem written in UTC. 1 March 00:00 at UTC+2 is 22:00
// on 29 February, and 1 April 00:00 at UTC+3 is 21:00 on 31 March. An end is the first moment
// after the last day, so this value both closes March and opens April without the two overlapping.
const QString marchEnd = QStringLiteral("2024-03-31T21:00:00Z");
const QString aprilEnd = QStringLiteral("2024-04-30T21:00:00Z");
const QString mayEnd = QStringLiteral("2024-05-31T21:00:00Z");

// Gives an empty string when the object has no id, or one that is not a string.
QString idOf(const QJsonObject &object)
{
    return object.value(QStringLiteral("id")).toString();
}

// Unwraps the period that create, submit and decision replies carry beside permissions and
// history. An error reply has no such key and yields an empty object.
QJsonObject periodOf(const DevServerFixture::Reply &reply)
{
    return reply.json.value(QStringLiteral("period")).toObject();
}

} // namespace

// A workspace with a member, an admin who reviews and an outsider, and three periods: the member's
// March draft, the member's April submission and the admin's own May submission.
class Office
{
public:
    // Order matters here: the accounts supply the user ids, the workspace is created for the
    // reviewer before the member joins it, and period() reads workspaceId, so the periods come
    // last.
    Office()
    {
        DevServer &s = fixture.server();
        const DevServer::Account m = s.createUser(QStringLiteral("mira@tallyway.example"),
            QStringLiteral("correct horse battery staple"), QStringLiteral("Mira Member"));
        const DevServer::Account r = s.createUser(QStringLiteral("rafi@tallyway.example"),
            QStringLiteral("correct horse battery staple"), QStringLiteral("Rafi Reviewer"));
        const DevServer::Account o
            = s.createUser(QStringLiteral("oded@tallyway.example"), QStringLiteral("correct horse battery staple"));
        memberId = m.userId;
        reviewerId = r.userId;
        // The keys are the names that call() takes as its caller. A name that is not in this hash
        // yields an empty token.
        tokens = { { QStringLiteral("member"), m.token }, { QStringLiteral("reviewer"), r.token },
            { QStringLiteral("outsider"), o.token } };
        workspaceId = s.createWorkspace(QStringLiteral("Studio"), reviewerId, QStringLiteral("admin"));
        s.addMember(workspaceId, memberId, QStringLiteral("member"));
        // The outsider has a valid account and a workspace too, so a refusal in Studio comes from
        // not belonging there and not from a bad login.
        s.createWorkspace(QStringLiteral("Elsewhere"), o.userId);
        // Version 1 and revision 0 are what the create endpoint gives a new draft, so this seeded
        // period looks like one that was never submitted.
        draft = period(memberId, QStringLiteral("draft"), QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31"),
            marchStart, marchEnd, 1, 0);
        // Version 2 and revision 1 match a draft that was submitted once. Requests on this period
        // therefore send "2" as If-Match and 1 as the expected revision.
        submitted = period(memberId, QStringLiteral("submitted"), QStringLiteral("2024-04-01"),
            QStringLiteral("2024-04-30"), marchEnd, aprilEnd, 2, 1);
        // It belongs to the reviewer, which lets the tests tell the rule against judging one's own
        // time from the rule about roles.
        own = period(reviewerId, QStringLiteral("submitted"), QStringLiteral("2024-05-01"),
            QStringLiteral("2024-05-31"), aprilEnd, mayEnd, 2, 1);
    }

    // Seeds a period through the server object and not through the create endpoint, so a test can
    // start from any status, version and revision. The caller must pass start and end that agree
    // with the local dates, because both are handed over as given.
    QJsonObject period(const QString &userId, const QString &status, const QString &from, const QString &to,
        const QString &start, const QString &end, int version, int revision)
    {
        return fixture.server().addPeriod(
            { { QStringLiteral("workspace_id"), workspaceId }, { QStringLiteral("user_id"), userId },
                { QStringLiteral("status"), status }, { QStringLiteral("from_date"), from },
                { QStringLiteral("to_date"), to }, { QStringLiteral("timezone"), QStringLiteral("Asia/Jerusalem") },
                { QStringLiteral("start_at"), start }, { QStringLiteral("end_at"), end },
                { QStringLiteral("version"), version }, { QStringLiteral("submission_revision"), revision } });
    }

    // Seeds time for the member, never for the reviewer. The returned object is the entry as it
    // was at seeding, so a test that needs its later state must ask the server again by id.
    QJsonObject entry(const QString &start, const QString &stop)
    {
        return fixture.server().addEntry(
            { { QStringLiteral("workspace_id"), workspaceId }, { QStringLiteral("user_id"), memberId },
                { QStringLiteral("start_at"), start }, { QStringLiteral("stop_at"), stop } });
    }

    // The pattern is taken by value because replace() edits the string in place. The ids come from
    // the objects stored at seeding and a period keeps its id, so {draft} still leads to the March
    // period after it has been submitted.
    QString path(QString pattern) const
    {
        return pattern.replace(QLatin1String("{ws}"), workspaceId)
            .replace(QLatin1String("{draft}"), idOf(draft))
            .replace(QLatin1String("{submitted}"), idOf(submitted))
            .replace(QLatin1String("{own}"), idOf(own));
    }

    // Sends one request as the named caller to a path below the workspace's timesheets. An empty
    // pattern reaches the collection itself, which is how periods are created.
    DevServerFixture::Reply call(const QString &who, const QByteArray &method, const QString &pattern,
        const QJsonObject &body = {}, const QByteArray &ifMatch = QByteArray())
    {
        HeaderList headers;
        // Without a value the header is left out altogether instead of being sent empty, so such a
        // request states no expected version. Values must carry their own quotes, as in "\"2\"".
        if (!ifMatch.isEmpty())
            headers.append({ QByteArrayLiteral("If-Match"), ifMatch });
        return fixture.call(method,
            QStringLiteral("/v1/workspaces/{ws}/timesheets").replace(QLatin1String("{ws}"), workspaceId)
                + path(pattern),
            body, tokens.value(who), headers);
    }

    // Owns the running server, so ids and tokens held below are of use only as long as this object
    // lives.
    DevServerFixture fixture;
    QHash<QString, QString> tokens;
    QString memberId;
    QString reviewerId;
    QString workspaceId;
    // These three are copies from the moment of seeding. Their ids stay good, but status and
    // version go stale once a request changes the period.
    QJsonObject draft;
    QJsonObject submitted;
    QJsonObject own;
};

class TestDevServerTimesheets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with refusals() by the _data suffix and runs that function once for each
    // row.
    void refusals_data();
    void refusals();
    void createComputesTheSpan();
    void listsByScope();
    void submissionSplitsAndLocks();
    void decisionsMoveThePeriod();
};

// Rows are built before an Office exists, so paths can only name periods by placeholder. Many
// bodies are wrong in one respect and right in the rest, and where two things are wrong the
// expected code fixes which check comes first.
void TestDevServerTimesheets::refusals_data()
{
    // Column types must match the values streamed into a row. A bare literal is stored as a
    // QString, which is why the QByteArray columns get explicit QByteArray values.
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path"); // below …/timesheets
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("ifMatch");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    // A valid request, so the row that uses it can fail over the caller alone.
    const QByteArray june = R"({"from_date":"2024-06-01","to_date":"2024-06-30","timezone":"Asia/Jerusalem"})";
    const QByteArray approve = R"({"expected_submission_revision":1})";
    QTest::newRow("create with slashes")
        << "member" << QByteArray("POST") << ""
        << QByteArray(R"({"from_date":"2024/06/01","to_date":"2024-06-30","timezone":"Asia/Jerusalem"})")
        << QByteArray() << 422 << "VALIDATION_FAILED";
    // June has 30 days, so the text has the right shape but names no real date.
    QTest::newRow("create 31 June")
        << "member" << QByteArray("POST") << ""
        << QByteArray(R"({"from_date":"2024-06-01","to_date":"2024-06-31","timezone":"Asia/Jerusalem"})")
        << QByteArray() << 422 << "VALIDATION_FAILED";
    // The end is one day before the start. Equal dates are allowed and make a one-day period, as
    // createComputesTheSpan() shows.
    QTest::newRow("create ending before it starts")
        << "member" << QByteArray("POST") << ""
        << QByteArray(R"({"from_date":"2024-06-02","to_date":"2024-06-01","timezone":"UTC"})") << QByteArray() << 422
        << "VALIDATION_FAILED";
    QTest::newRow("create in an unknown zone")
        << "member" << QByteArray("POST") << ""
        << QByteArray(R"({"from_date":"2024-06-01","to_date":"2024-06-30","timezone":"Mars/Base"})") << QByteArray()
        << 422 << "VALIDATION_FAILED";
    // In UTC this span runs from 00:00 on 31 March to 00:00 on 3 April. The March draft ends at
    // 21:00 on 31 March, so they share 21 hours, and the comparison has to be made on moments
    // because the two periods use different zones.
    QTest::newRow("create overlapping one's March")
        << "member" << QByteArray("POST") << ""
        << QByteArray(R"({"from_date":"2024-03-31","to_date":"2024-04-02","timezone":"UTC"})") << QByteArray() << 409
        << "PERIOD_OVERLAP";
    QTest::newRow("create outside one's workspaces")
        << "outsider" << QByteArray("POST") << "" << june << QByteArray() << 403 << "WORKSPACE_FORBIDDEN";
    // Scope names are matched with their case, so "Mine" is refused just as a missing scope is.
    QTest::newRow("list in another spelling")
        << "member" << QByteArray("GET") << "?scope=Mine" << QByteArray() << QByteArray() << 400 << "INVALID_SCOPE";
    QTest::newRow("list without a scope")
        << "member" << QByteArray("GET") << "" << QByteArray() << QByteArray() << 400 << "INVALID_SCOPE";
    QTest::newRow("open an id that is not one")
        << "member" << QByteArray("GET") << "/not-an-id" << QByteArray() << QByteArray() << 404 << "PERIOD_NOT_FOUND";
    // The answer is the same as for an id that does not exist, so the member does not learn that
    // the period is there.
    QTest::newRow("member opens the reviewer's period")
        << "member" << QByteArray("GET") << "/{own}" << QByteArray() << QByteArray() << 404 << "PERIOD_NOT_FOUND";
    // Membership of the workspace decides here: the period exists, yet the answer is 403 and not
    // 404.
    QTest::newRow("outsider opens a period") << "outsider" << QByteArray("GET") << "/{draft}" << QByteArray()
                                             << QByteArray() << 403 << "WORKSPACE_FORBIDDEN";
    // Reviewing does not extend to preparing: the reviewer sees this draft in the review list but
    // may not preview it for its owner.
    QTest::newRow("reviewer previews the member's period")
        << "reviewer" << QByteArray("POST") << "/{draft}/preview" << QByteArray("{}") << QByteArray() << 403
        << "PERIOD_FORBIDDEN";
    // The draft is at version 1. The checksum "x" is wrong as well, so the 412 shows that the
    // version is compared before the checksum.
    QTest::newRow("submit with a stale version") << "member" << QByteArray("POST") << "/{draft}/submit"
                                                 << QByteArray(R"({"entries_checksum":"x","local_queue_empty":true})")
                                                 << QByteArray("\"7\"") << 412 << "VERSION_MISMATCH";
    QTest::newRow("submit without a checksum")
        << "member" << QByteArray("POST") << "/{draft}/submit" << QByteArray(R"({"local_queue_empty":true})")
        << QByteArray("\"1\"") << 422 << "VALIDATION_FAILED";
    // The version is right this time, which lets the request get as far as the checksum
    // comparison.
    QTest::newRow("submit with another checksum") << "member" << QByteArray("POST") << "/{draft}/submit"
                                                  << QByteArray(R"({"entries_checksum":"x","local_queue_empty":true})")
                                                  << QByteArray("\"1\"") << 409 << "ENTRIES_CHANGED";
    // The checksum is wrong here too, so the row also fixes that unsent local work is reported
    // ahead of changed entries.
    QTest::newRow("submit with work still on the device")
        << "member" << QByteArray("POST") << "/{draft}/submit"
        << QByteArray(R"({"entries_checksum":"x","local_queue_empty":false})") << QByteArray() << 409
        << "LOCAL_QUEUE_NOT_EMPTY";
    // The lock is reported ahead of the wrong checksum, since no checksum could make a submitted
    // period acceptable.
    QTest::newRow("submit a submitted period") << "member" << QByteArray("POST") << "/{submitted}/submit"
                                               << QByteArray(R"({"entries_checksum":"x","local_queue_empty":true})")
                                               << QByteArray() << 409 << "PERIOD_ALREADY_LOCKED";
    // The member owns this period as well, but the missing review role is reported, not the
    // self-review.
    QTest::newRow("member approves") << "member" << QByteArray("POST") << "/{submitted}/approve" << approve
                                     << QByteArray() << 403 << "REVIEW_FORBIDDEN";
    QTest::newRow("member reopens") << "member" << QByteArray("POST") << "/{submitted}/reopen"
                                    << QByteArray(R"({"expected_submission_revision":1,"reason":"x"})") << QByteArray()
                                    << 403 << "REVIEW_FORBIDDEN";
    // The caller is an admin, so the role check passes and ownership is what stops the approval.
    QTest::newRow("reviewer approves their own") << "reviewer" << QByteArray("POST") << "/{own}/approve" << approve
                                                 << QByteArray() << 403 << "SELF_REVIEW_FORBIDDEN";
    // The period is at version 2 and the expected revision is right, leaving the old version as
    // the cause.
    QTest::newRow("approve with a stale version") << "reviewer" << QByteArray("POST") << "/{submitted}/approve"
                                                  << approve << QByteArray("\"1\"") << 412 << "VERSION_MISMATCH";
    // If-Match agrees with version 2, but the period is at submission revision 1. Version and
    // revision are separate counters, and a decision has to name the submission it was made on.
    QTest::newRow("approve another submission") << "reviewer" << QByteArray("POST") << "/{submitted}/approve"
                                                << QByteArray(R"({"expected_submission_revision":2})")
                                                << QByteArray("\"2\"") << 409 << "SUBMISSION_REVISION_MISMATCH";
    QTest::newRow("approve without a revision") << "reviewer" << QByteArray("POST") << "/{submitted}/approve"
                                                << QByteArray("{}") << QByteArray() << 422 << "VALIDATION_FAILED";
    // Revision 0 is correct for a draft never submitted, so the refusal comes from its status.
    QTest::newRow("approve a draft") << "reviewer" << QByteArray("POST") << "/{draft}/approve"
                                     << QByteArray(R"({"expected_submission_revision":0})") << QByteArray() << 409
                                     << "REVIEW_ALREADY_CLOSED";
    // A reason of blanks counts as none, so it takes more than a non-empty string to pass.
    QTest::newRow("reject without a reason") << "reviewer" << QByteArray("POST") << "/{submitted}/reject"
                                             << QByteArray(R"({"expected_submission_revision":1,"reason":"  "})")
                                             << QByteArray() << 422 << "REASON_REQUIRED";
    // The body is joined from three pieces: the text up to the opening quote of the reason, 2,001
    // letters, and the closing quote and brace.
    QTest::newRow("reject with 2,001 characters")
        << "reviewer" << QByteArray("POST") << "/{submitted}/reject"
        << QByteArray(R"({"expected_submission_revision":1,"reason":")") + QByteArray(2001, 'r') + QByteArray(R"("})")
        << QByteArray() << 422 << "REASON_TOO_LONG";
    QTest::newRow("reopen a draft") << "reviewer" << QByteArray("POST") << "/{draft}/reopen"
                                    << QByteArray(R"({"expected_submission_revision":0,"reason":"x"})") << QByteArray()
                                    << 409 << "PERIOD_NOT_LOCKED";
}

// Runs one row against a fresh Office, so no row can depend on what an earlier one did.
void TestDevServerTimesheets::refusals()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, ifMatch);
    QFETCH(int, status);
    QFETCH(QString, code);

    Office office;
    QVERIFY(office.fixture.isListening());
    // Taken from the store before the request, so that the later comparison covers all fields of
    // the period, including version and status.
    const QJsonObject before = office.fixture.server().store().period(idOf(office.submitted));
    // An empty body in a row parses to a null document, whose object() is empty, so such a row
    // passes the same body as one written as {}.
    const DevServerFixture::Reply reply
        = office.call(who, method, path, QJsonDocument::fromJson(body).object(), ifMatch);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
    // The wording is left free; it just has to be there.
    QVERIFY(
        !reply.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString().isEmpty());
    // A refusal changes nothing.
    QCOMPARE(office.fixture.server().store().period(idOf(office.submitted)), before);
    // Three periods were seeded, so a refused create that still stored its period would show up as
    // a fourth.
    QCOMPARE(office.fixture.server().store().periods(office.workspaceId).size(), 3);
}

// Creates October as the member, a month in which the clock changes, so that the two bounds need
// different offsets.
void TestDevServerTimesheets::createComputesTheSpan()
{
    Office office;
    const DevServerFixture::Reply reply = office.call(QStringLiteral("member"), "POST", QString(),
        { { QStringLiteral("from_date"), QStringLiteral("2024-10-01") },
            { QStringLiteral("to_date"), QStringLiteral("2024-10-31") },
            { QStringLiteral("timezone"), QStringLiteral("Asia/Jerusalem") } });
    QCOMPARE(reply.status, 201);
    const QJsonObject period = periodOf(reply);
    QCOMPARE(period.value(QStringLiteral("status")).toString(), QStringLiteral("draft"));
    // Summer time (UTC+3) at the start, winter time (UTC+2) after the change of 27 October.
    QCOMPARE(period.value(QStringLiteral("start_at")).toString(), QStringLiteral("2024-09-30T21:00:00Z"));
    // The end is midnight at the start of 1 November, two hours behind in UTC. The span is 745
    // hours, one more than 31 days of 24, so adding whole days to the start would miss it.
    QCOMPARE(period.value(QStringLiteral("end_at")).toString(), QStringLiteral("2024-10-31T22:00:00Z"));
    QCOMPARE(period.value(QStringLiteral("user_id")).toString(), office.memberId);
    QCOMPARE(period.value(QStringLiteral("user_name")).toString(), QStringLiteral("Mira Member"));
    QCOMPARE(period.value(QStringLiteral("version")).toInteger(), 1);
    QCOMPARE(period.value(QStringLiteral("submission_revision")).toInteger(), 0);
    QVERIFY(Dev::isUuid(idOf(period)));
    // These are the rights of the caller, here the owner of a new draft, who may submit it but has
    // nothing to review or reopen.
    const QJsonObject permissions = reply.json.value(QStringLiteral("permissions")).toObject();
    QCOMPARE(permissions.value(QStringLiteral("submit")).toBool(), true);
    QCOMPARE(permissions.value(QStringLiteral("review")).toBool(), false);
    QCOMPARE(permissions.value(QStringLiteral("reopen")).toBool(), false);
    // The key is absent, not null or empty, until the period has been submitted.
    QVERIFY(!reply.json.contains(QStringLiteral("submission")));
    const QJsonArray history = reply.json.value(QStringLiteral("history")).toArray();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().toObject().value(QStringLiteral("action")).toString(), QStringLiteral("create"));
    QCOMPARE(history.first().toObject().value(QStringLiteral("actor_name")).toString(), QStringLiteral("Mira Member"));

    // A period that only touches it is no overlap.
    const DevServerFixture::Reply next = office.call(QStringLiteral("member"), "POST", QString(),
        { { QStringLiteral("from_date"), QStringLiteral("2024-11-01") },
            { QStringLiteral("to_date"), QStringLiteral("2024-11-01") },
            { QStringLiteral("timezone"), QStringLiteral("Asia/Jerusalem") } });
    // 1 November starts at 22:00 UTC on 31 October, exactly where the first period ends. This
    // holds because the end is not part of a period.
    QCOMPARE(next.status, 201);
}

// Asks for the same seeded periods as different callers and compares whole id lists, so a missing,
// extra or reordered period fails the test.
void TestDevServerTimesheets::listsByScope()
{
    Office office;
    const auto ids = [](const DevServerFixture::Reply &reply) {
        QStringList list;
        for (const QJsonValue &item : reply.json.value(QStringLiteral("items")).toArray())
            list << idOf(item.toObject());
        return list;
    };
    const DevServerFixture::Reply mine = office.call(QStringLiteral("member"), "GET", QStringLiteral("?scope=mine"));
    QCOMPARE(mine.status, 200);
    QCOMPARE(ids(mine), QStringList({ idOf(office.draft), idOf(office.submitted) }));
    QCOMPARE(mine.json.value(QStringLiteral("items"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("user_name"))
                 .toString(),
        QStringLiteral("Mira Member"));
    // A member reviews nobody; a reviewer reviews everyone else.
    QCOMPARE(ids(office.call(QStringLiteral("member"), "GET", QStringLiteral("?scope=review"))), QStringList());
    // The review list holds the member's draft along with the submission, and leaves out the
    // reviewer's own May.
    QCOMPARE(ids(office.call(QStringLiteral("reviewer"), "GET", QStringLiteral("?scope=review"))),
        QStringList({ idOf(office.draft), idOf(office.submitted) }));
    QCOMPARE(ids(office.call(QStringLiteral("reviewer"), "GET", QStringLiteral("?scope=mine"))),
        QStringList({ idOf(office.own) }));

    // The detail names the permissions of the one who asks.
    const DevServerFixture::Reply asReviewer
        = office.call(QStringLiteral("reviewer"), "GET", QStringLiteral("/{submitted}"));
    QCOMPARE(asReviewer.status, 200);
    QJsonObject permissions = asReviewer.json.value(QStringLiteral("permissions")).toObject();
    // Comparing the whole object also catches an added or missing permission, which three single
    // checks would not.
    QCOMPARE(permissions, QJsonObject({ { "submit", false }, { "review", true }, { "reopen", true } }));
    permissions = office.call(QStringLiteral("reviewer"), "GET", QStringLiteral("/{own}"))
                      .json.value(QStringLiteral("permissions"))
                      .toObject();
    // On their own submission the reviewer loses review but keeps reopen.
    QCOMPARE(permissions, QJsonObject({ { "submit", false }, { "review", false }, { "reopen", true } }));
    permissions = office.call(QStringLiteral("member"), "GET", QStringLiteral("/{draft}"))
                      .json.value(QStringLiteral("permissions"))
                      .toObject();
    QCOMPARE(permissions, QJsonObject({ { "submit", true }, { "review", false }, { "reopen", false } }));
}

// Follows the March draft from preview to lock. Each step relies on the one before: the preview
// yields the checksum, an edit makes it stale, a new preview renews it, and the submission then
// cuts the crossing entry and locks the period.
void TestDevServerTimesheets::submissionSplitsAndLocks()
{
    Office office;
    const QJsonObject inside
        = office.entry(QStringLiteral("2024-03-04T07:00:00Z"), QStringLiteral("2024-03-04T09:00:00Z"));
    // Crosses the start of March; its end would reach into the submitted April.
    const QJsonObject crossing
        = office.entry(QStringLiteral("2024-02-29T20:00:00Z"), QStringLiteral("2024-02-29T23:00:00Z"));
    office.entry(QStringLiteral("2024-02-10T07:00:00Z"), QStringLiteral("2024-02-10T08:00:00Z")); // outside

    const DevServerFixture::Reply preview
        = office.call(QStringLiteral("member"), "POST", QStringLiteral("/{draft}/preview"));
    QCOMPARE(preview.status, 200);
    QCOMPARE(preview.json.value(QStringLiteral("can_submit")).toBool(), true);
    QCOMPARE(preview.json.value(QStringLiteral("entries")).toArray().size(), 2);
    // Two hours lie wholly inside March. Of the three hours from 20:00 to 23:00 on 29 February,
    // the one after 22:00 belongs to March as well, which makes 3 hours or 10,800 seconds.
    QCOMPARE(preview.json.value(QStringLiteral("total_seconds")).toInteger(), 3 * 3600);
    const QJsonArray splits = preview.json.value(QStringLiteral("boundary_splits")).toArray();
    QCOMPARE(splits.size(), 1);
    QCOMPARE(splits.first().toObject().value(QStringLiteral("entry_id")).toString(), idOf(crossing));
    QCOMPARE(splits.first().toObject().value(QStringLiteral("split_at")).toArray(), QJsonArray { marchStart });
    const QString checksum = preview.json.value(QStringLiteral("entries_checksum")).toString();
    QVERIFY(!checksum.isEmpty());

    // The checksum holds the entries as previewed: once one changes, the submission is refused.
    QJsonObject edited = office.fixture.server().entry(idOf(inside));
    edited.insert(QStringLiteral("description"), QStringLiteral("Edited"));
    // The edit goes straight to the store, so the version is raised by hand. The push near the end
    // of this test names 2 as its base version for the same entry.
    edited.insert(QStringLiteral("version"), 2);
    QVERIFY(office.fixture.server().store().putEntry(edited));
    const QJsonObject submitBody { { QStringLiteral("entries_checksum"), checksum },
        { QStringLiteral("local_queue_empty"), true }, { QStringLiteral("confirm_boundary_splits"), true } };
    // If-Match is still "1" here and in the later attempts, because neither a preview nor a
    // refused submission raises the period's version.
    QCOMPARE(office.call(QStringLiteral("member"), "POST", QStringLiteral("/{draft}/submit"), submitBody, "\"1\"")
                 .errorCode(),
        QStringLiteral("ENTRIES_CHANGED"));

    QJsonObject body = submitBody;
    // The new checksum covers the edited entry, so what remains in the way is the confirmation set
    // to false below.
    body.insert(QStringLiteral("entries_checksum"),
        office.call(QStringLiteral("member"), "POST", QStringLiteral("/{draft}/preview"))
            .json.value(QStringLiteral("entries_checksum")));
    body.insert(QStringLiteral("confirm_boundary_splits"), false);
    QCOMPARE(
        office.call(QStringLiteral("member"), "POST", QStringLiteral("/{draft}/submit"), body, "\"1\"").errorCode(),
        QStringLiteral("BOUNDARY_SPLITS_UNCONFIRMED"));
    body.insert(QStringLiteral("confirm_boundary_splits"), true);
    const DevServerFixture::Reply submitted
        = office.call(QStringLiteral("member"), "POST", QStringLiteral("/{draft}/submit"), body, "\"1\"");
    QCOMPARE(submitted.status, 200);
    const QJsonObject period = periodOf(submitted);
    QCOMPARE(period.value(QStringLiteral("status")).toString(), QStringLiteral("submitted"));
    QCOMPARE(period.value(QStringLiteral("version")).toInteger(), 2);
    QCOMPARE(period.value(QStringLiteral("submission_revision")).toInteger(), 1);
    const QJsonObject submission = submitted.json.value(QStringLiteral("submission")).toObject();
    // The two hours before March become a separate entry, which is not counted, so count and total
    // agree with the preview.
    QCOMPARE(submission.value(QStringLiteral("entry_count")).toInteger(), 2);
    QCOMPARE(submission.value(QStringLiteral("total_seconds")).toInteger(), 3 * 3600);
    // In order of start: the part of the crossing entry inside March, then the edited one.
    const QJsonArray held = submission.value(QStringLiteral("entry_snapshot")).toArray();
    QCOMPARE(held.at(0).toObject().value(QStringLiteral("start_at")).toString(), marchStart);
    QCOMPARE(held.at(0).toObject().value(QStringLiteral("duration_seconds")).toInteger(), 3600);
    QCOMPARE(held.at(1).toObject().value(QStringLiteral("description")).toString(), QStringLiteral("Edited"));

    // The crossing entry now starts at the boundary, and the part before it is an entry of its own.
    const QJsonObject cut = office.fixture.server().entry(idOf(crossing));
    QCOMPARE(cut.value(QStringLiteral("start_at")).toString(), marchStart);
    // The split counts as a change to the entry and raises its version, so a device holding the
    // older version can notice it.
    QCOMPARE(cut.value(QStringLiteral("version")).toInteger(), 2);
    QCOMPARE(cut.value(QStringLiteral("duration_seconds")).toInteger(), 3600);
    // The new entry's id is not known in advance, so it is looked for by its bounds, 20:00 to
    // 22:00. The id comparison makes sure that it is not the original entry left uncut.
    bool remainder = false;
    for (const QJsonValue &value : office.fixture.server().entries(office.workspaceId)) {
        const QJsonObject entry = value.toObject();
        remainder = remainder
            || (entry.value(QStringLiteral("start_at")).toString() == QStringLiteral("2024-02-29T20:00:00Z")
                && entry.value(QStringLiteral("stop_at")).toString() == marchStart && idOf(entry) != idOf(crossing));
    }
    QVERIFY(remainder);

    // The snapshot shows the lock, and a push into the period runs into it.
    const DevServerFixture::Reply snapshot
        = office.fixture.call("GET", QStringLiteral("/v1/sync/snapshot?workspace_id=") + office.workspaceId, {},
            office.tokens.value(QStringLiteral("member")));
    bool listed = false;
    for (const QJsonValue &value : snapshot.json.value(QStringLiteral("timesheet_periods")).toArray())
        listed = listed
            || (idOf(value.toObject()) == idOf(office.draft)
                && value.toObject().value(QStringLiteral("status")).toString() == u"submitted");
    QVERIFY(listed);
    // The entry is at version 2 since the edit above, so the base version agrees and the lock is
    // left as the reason for the refusal.
    const QJsonObject mutation { { QStringLiteral("mutation_id"),
                                     QStringLiteral("0e9c6f4a-7d51-4c4e-a1f7-3b8c2d9e5f01") },
        { QStringLiteral("device_id"), QStringLiteral("device") },
        { QStringLiteral("workspace_id"), office.workspaceId }, { QStringLiteral("entity_id"), idOf(inside) },
        { QStringLiteral("base_version"), 2 }, { QStringLiteral("operation"), QStringLiteral("entry.update") },
        { QStringLiteral("payload"), QJsonObject { { QStringLiteral("description"), QStringLiteral("Later") } } } };
    const DevServerFixture::Reply push = office.fixture.call("POST", QStringLiteral("/v1/sync/push"),
        { { QStringLiteral("expected_user_id"), office.memberId },
            { QStringLiteral("mutations"), QJsonArray { mutation } } },
        office.tokens.value(QStringLiteral("member")));
    // The outcome is given for each mutation in the results, so the rejection is read there and
    // not from the HTTP status.
    const QJsonObject ack = push.json.value(QStringLiteral("results")).toArray().first().toObject();
    QCOMPARE(ack.value(QStringLiteral("status")).toString(), QStringLiteral("rejected"));
    QCOMPARE(ack.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(),
        QStringLiteral("PERIOD_LOCKED"));

    // A second preview says why it cannot be submitted again.
    const DevServerFixture::Reply again
        = office.call(QStringLiteral("member"), "POST", QStringLiteral("/{draft}/preview"));
    // The default of true makes a missing key fail the check instead of passing for false.
    QCOMPARE(again.json.value(QStringLiteral("can_submit")).toBool(true), false);
    // Without a checksum a client has nothing to submit with.
    QVERIFY(!again.json.contains(QStringLiteral("entries_checksum")));
    QCOMPARE(again.json.value(QStringLiteral("blockers"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("code"))
                 .toString(),
        QStringLiteral("PERIOD_ALREADY_LOCKED"));
}

// Takes two seeded submissions through a rejection and a reopening, checking the period, its
// permissions and the history entry that each decision adds.
void TestDevServerTimesheets::decisionsMoveThePeriod()
{
    Office office;
    const QString reviewer = QStringLiteral("reviewer");
    DevServerFixture::Reply reply = office.call(reviewer, "POST", QStringLiteral("/{submitted}/reject"),
        { { QStringLiteral("expected_submission_revision"), 1 },
            { QStringLiteral("reason"), QStringLiteral("  Missing Monday ") } },
        "\"2\"");
    QCOMPARE(reply.status, 200);
    QJsonObject period = periodOf(reply);
    QCOMPARE(period.value(QStringLiteral("status")).toString(), QStringLiteral("rejected"));
    // The blanks around the reason are trimmed before it is stored, and the history entry below
    // holds the same trimmed text.
    QCOMPARE(period.value(QStringLiteral("last_reason")).toString(), QStringLiteral("Missing Monday"));
    // The decision raises the version from 2 to 3, and the history entry records the version after
    // the change.
    QCOMPARE(period.value(QStringLiteral("version")).toInteger(), 3);
    QCOMPARE(period.value(QStringLiteral("reviewed_by")).toString(), office.reviewerId);
    // The time comes from the running server, so the test asks for its presence and not for a
    // fixed value.
    QVERIFY(!period.value(QStringLiteral("reviewed_at")).toString().isEmpty());
    QJsonObject event = reply.json.value(QStringLiteral("history")).toArray().last().toObject();
    QCOMPARE(event.value(QStringLiteral("action")).toString(), QStringLiteral("reject"));
    QCOMPARE(event.value(QStringLiteral("reason")).toString(), QStringLiteral("Missing Monday"));
    QCOMPARE(event.value(QStringLiteral("period_version")).toInteger(), 3);
    QCOMPARE(event.value(QStringLiteral("actor_name")).toString(), QStringLiteral("Rafi Reviewer"));
    // Rejected, the member may prepare it again and nobody decides on it.
    QCOMPARE(office.call(QStringLiteral("member"), "GET", QStringLiteral("/{submitted}"))
                 .json.value(QStringLiteral("permissions"))
                 .toObject()
                 .value(QStringLiteral("submit"))
                 .toBool(),
        true);
    // Revision 1 is still the latest submission and no If-Match is sent, so the closed review is
    // what refuses this.
    QCOMPARE(office
                 .call(reviewer, "POST", QStringLiteral("/{submitted}/approve"),
                     { { QStringLiteral("expected_submission_revision"), 1 } })
                 .errorCode(),
        QStringLiteral("REVIEW_ALREADY_CLOSED"));

    // The reviewer's own submission may be reopened by the reviewer.
    reply = office.call(reviewer, "POST", QStringLiteral("/{own}/reopen"),
        { { QStringLiteral("expected_submission_revision"), 1 }, { QStringLiteral("reason"), QStringLiteral("Typo") } },
        "\"2\"");
    QCOMPARE(reply.status, 200);
    period = periodOf(reply);
    QCOMPARE(period.value(QStringLiteral("status")).toString(), QStringLiteral("draft"));
    QCOMPARE(period.value(QStringLiteral("last_reason")).toString(), QStringLiteral("Typo"));
    // The caller owns this period, so once it is a draft again the permission to submit returns.
    // Before the reopening it was false, as listsByScope() shows.
    QCOMPARE(reply.json.value(QStringLiteral("permissions")).toObject().value(QStringLiteral("submit")).toBool(), true);
    event = reply.json.value(QStringLiteral("history")).toArray().last().toObject();
    QCOMPARE(event.value(QStringLiteral("action")).toString(), QStringLiteral("reopen"));
}

// Supplies main() and runs the private slots as tests. The include after it is needed because a
// class with Q_OBJECT is defined in a .cpp file, and the generated code must come after that
// definition.
QTEST_MAIN(TestDevServerTimesheets)
#include "tst_devserver_timesheets.moc"
