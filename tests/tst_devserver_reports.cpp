// The stand-in server's report engine over loopback HTTP: which entries a report covers (stopped,
// not deleted, overlapping the local dates, the member's own unless they see everyone's), how it
// groups, filters and rounds, the snapshot's pages by cursor and who may read them, and the files
// it exports. Also the ZIP writer behind the workbook export.
#include "devhelpers.h"
#include "devserverfixture.h"
#include "exportfiles.h"
#include "store.h"
#include "ziparchive.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <QUrl>

namespace {

// Shared by the accounts the tests create. Requests carry the token from the returned account, so
// no test signs in with it.
const QString password = QStringLiteral("correct horse battery staple");

// Anything that is not an array is written as an object, so a bare string or number would come out
// as an empty object.
QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Text that does not parse gives an empty object and no error. A typo in a data table's JSON would
// therefore send an empty filter or rounding object instead of stopping the test.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Only the first label is read, which is enough because the queries group by a single field. A row
// without labels gives an empty string, so it shows up as a failed comparison.
QString labelOf(const QJsonObject &row)
{
    return row.value(QStringLiteral("labels")).toArray().first().toString();
}

// JSON numbers are read as doubles, which hold whole seconds exactly far beyond any duration here.
// A missing total reads as 0.
qint64 raw(const QJsonObject &row)
{
    return qint64(
        row.value(QStringLiteral("totals")).toObject().value(QStringLiteral("raw_duration_seconds")).toDouble());
}

// One text per row, as the data tables of the tests write it.
QString describe(const QString &kind, const QJsonArray &rows)
{
    QStringList parts;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QJsonObject totals = row.value(QStringLiteral("totals")).toObject();
        // One part per entry, as label:description:seconds, for example "Site:Design review:3600".
        if (kind == QLatin1String("detailed")) {
            parts.append(labelOf(row) + QLatin1Char(':')
                + row.value(QStringLiteral("entry")).toObject().value(QStringLiteral("description")).toString()
                + QLatin1Char(':') + QString::number(raw(row)));
        } else if (kind == QLatin1String("weekly")) {
            // One part per group and week, as label:week start:seven daily seconds, for example
            // "Internal:2025-03-03:0,2700,0,0,0,0,0" for 45 minutes on the Tuesday.
            QStringList days;
            for (const QJsonValue &day : row.value(QStringLiteral("days")).toArray())
                days.append(QString::number(day.toInteger()));
            parts.append(labelOf(row) + QLatin1Char(':') + row.value(QStringLiteral("week_start")).toString()
                + QLatin1Char(':') + days.join(QLatin1Char(',')));
        } else {
            // One part per group, as label:seconds:entries, for example "Site:4800:2". The other
            // kinds return before this only by their own branches, so a new kind would land here
            // too.
            parts.append(labelOf(row) + QLatin1Char(':') + QString::number(raw(row)) + QLatin1Char(':')
                + QString::number(totals.value(QStringLiteral("entry_count")).toInteger()));
        }
    }
    // No rows give an empty string, which is what the "nothing matches" case expects. Row order is
    // kept, so comparing the text also checks the sorting.
    return parts.join(QLatin1Char('|'));
}

} // namespace

// Qt Test calls the private slots by itself and pairs each test with the slot of the same name
// ending in _data. It runs init() and cleanup() around every data row, so each row gets a new
// server with the same entries, and a row may change the workspace or add entries without touching
// the next one.
class TestDevServerReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void computation_data();
    void computation();
    void dayWithoutMidnight();
    void rounding_data();
    void rounding();
    void refusedQueries_data();
    void refusedQueries();
    void pagesByCursor();
    void cursorRefusals_data();
    void cursorRefusals();
    void snapshotBelongsToItsMakerAndWorkspace();
    void exportCsv();
    void exportHtmlAndJson();
    void exportWorkbook();
    void exportRefusals_data();
    void exportRefusals();
    void zipArchive();

private:
    // Posts a report query for the test week and returns the answer's JSON. An empty token means
    // Ada's; the HTTP status is handed out only when a pointer is given, so callers without one
    // rely on later checks to notice a refusal.
    QJsonObject query(const QString &kind, const QString &group, const QJsonObject &extra = {},
        const QString &token = QString(), int *status = nullptr);
    QString base() const { return QStringLiteral("/v1/workspaces/") + m_workspace; }

    // Rebuilt by init() for each run; the accounts and ids below belong to this server and mean
    // nothing to the next one.
    std::unique_ptr<DevServerFixture> m_fixture;
    // Ada is the user both workspaces are created for and sees everyone's entries. Bob joins only
    // the first one, as a plain member, and sees just his own.
    DevServer::Account m_ada;
    DevServer::Account m_bob;
    // The reports run on m_workspace. The other one exists to show that entries and snapshots do
    // not cross from one workspace to another.
    QString m_workspace;
    QString m_otherWorkspace;
    QString m_site;
    QString m_internal;
};

void TestDevServerReports::init()
{
    m_fixture = std::make_unique<DevServerFixture>();
    // A failed check in init() makes Qt Test skip the test body, so the tests need not ask again
    // whether the server is up.
    QVERIFY(m_fixture->isListening());
    DevServer &server = m_fixture->server();
    m_ada = server.createUser(QStringLiteral("ada@tallyway.example"), password, QStringLiteral("Ada"));
    m_bob = server.createUser(QStringLiteral("bob@tallyway.example"), password, QStringLiteral("Bob"));
    m_workspace = server.createWorkspace(QStringLiteral("Team"), m_ada.userId);
    m_otherWorkspace = server.createWorkspace(QStringLiteral("Other"), m_ada.userId);
    QVERIFY(server.addMember(m_workspace, m_bob.userId, QStringLiteral("member")));
    const QJsonObject acme
        = server.addCatalogItem(QStringLiteral("clients"), { { "workspace_id", m_workspace }, { "name", "Acme" } });
    // Site belongs to the client Acme and Internal to none. Grouping by client therefore puts
    // Internal's time together with the entries that have no project.
    m_site = server
                 .addCatalogItem(QStringLiteral("projects"),
                     { { "workspace_id", m_workspace }, { "name", "Site" }, { "client_id", acme.value("id") } })
                 .value("id")
                 .toString();
    m_internal
        = server.addCatalogItem(QStringLiteral("projects"), { { "workspace_id", m_workspace }, { "name", "Internal" } })
              .value("id")
              .toString();

    // The range is 2025-03-03..2025-03-09 in Asia/Jerusalem (UTC+2 then): 2025-03-02T22:00Z to
    // 2025-03-09T22:00Z.
    const auto add = [&](const QString &user, const QJsonValue &project, const QString &text, const QString &start,
                         const QJsonValue &stop, QJsonObject more = {}) {
        // The main workspace is only the default: toString() falls back to it when the caller gave
        // no workspace_id, which lets the "elsewhere" entry name the other one.
        more.insert("workspace_id", more.value("workspace_id").toString(m_workspace));
        more.insert("user_id", user);
        more.insert("project_id", project);
        more.insert("description", text);
        more.insert("start_at", start);
        more.insert("stop_at", stop);
        // Inside a lambda this check returns from the lambda only. The failure is still recorded,
        // but init() goes on with the next entry.
        QVERIFY(!server.addEntry(more).isEmpty());
    };
    // Stands for both "no project" and "no stop time", the latter being what makes an entry a
    // running one.
    const QJsonValue none = QJsonValue::Null;
    // 60 minutes, 10:00 to 11:00 local time. With the 45, 20, 30 and 20 minutes counted from the
    // next four entries this makes 175 minutes, the 10500 seconds the tests expect in total.
    add(m_ada.userId, m_site, "Design review", "2025-03-03T08:00:00Z", "2025-03-03T09:00:00Z",
        { { "billable", true } });
    // Leaves out the billable flag, and the "not billable" case expects such an entry to count as
    // not billable.
    add(m_ada.userId, m_internal, "Planning", "2025-03-04T10:00:00Z", "2025-03-04T10:45:00Z");
    // The lower-case "design" tests the search, and it is the only entry of Bob's. No task t-1 is
    // added to the catalog, and the grouping by task expects the bare id as its label.
    add(m_bob.userId, m_site, "design sketch", "2025-03-05T07:00:00Z", "2025-03-05T07:20:00Z",
        { { "billable", true }, { "task_id", "t-1" } });
    // Runs past the range's end at local midnight: 30 of its 90 minutes count.
    add(m_ada.userId, none, "Email", "2025-03-09T21:30:00Z", "2025-03-09T23:00:00Z");
    // Starts before the range: the 20 minutes after local midnight count, on its first day.
    add(m_ada.userId, none, "Late night", "2025-03-02T21:40:00Z", "2025-03-02T22:20:00Z");
    // Left out: deleted, running, before the range, after it, another workspace.
    add(m_ada.userId, m_site, "deleted", "2025-03-04T12:00:00Z", "2025-03-04T13:00:00Z",
        { { "deleted_at", "2025-03-04T14:00:00Z" } });
    // Its start lies inside the range, so only the missing stop time can keep it out.
    add(m_ada.userId, m_site, "running", "2025-03-06T12:00:00Z", none);
    // Stops at 22:00Z, the very moment the range begins. Touching the edge is not overlapping, so
    // it must add neither seconds nor an entry to the count.
    add(m_ada.userId, m_site, "before", "2025-03-02T20:00:00Z", "2025-03-02T22:00:00Z");
    // The same edge at the other end: it starts at the moment the range ends, which is no longer
    // part of it.
    add(m_ada.userId, m_site, "after", "2025-03-09T22:00:00Z", "2025-03-09T23:00:00Z");
    add(m_ada.userId, none, "elsewhere", "2025-03-04T08:00:00Z", "2025-03-04T09:00:00Z",
        { { "workspace_id", m_otherWorkspace } });
}

void TestDevServerReports::cleanup()
{
    // Runs after a failed test as well, so no server outlives its data row.
    m_fixture.reset();
}

QJsonObject TestDevServerReports::query(
    const QString &kind, const QString &group, const QJsonObject &extra, const QString &token, int *status)
{
    // The range that init() built its entries around. The limit of 500 puts all rows on one page
    // unless a test asks for less.
    QJsonObject body { { "from_date", "2025-03-03" }, { "to_date", "2025-03-09" }, { "timezone", "Asia/Jerusalem" },
        { "group_by", QJsonArray { group } }, { "limit", 500 } };
    // Inserting an existing key replaces its value, so a caller can override a default such as the
    // limit as well as add filters.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body.insert(it.key(), it.value());
    const auto reply
        = m_fixture->call("POST", base() + "/reports/" + kind + "/query", body, token.isEmpty() ? m_ada.token : token);
    if (status)
        *status = reply.status;
    // Returned for refusals too, in which case the report fields read as empty.
    return reply.json;
}

void TestDevServerReports::computation_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QByteArray>("filters");
    QTest::addColumn<bool>("asBob");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("total");

    // Rows come sorted by label, but the group without a project goes last, although "No project"
    // would sort before "Site". Site is 3600 + 1200 seconds, and no project is the clipped 1200 +
    // 1800.
    QTest::newRow("summary by project") << "summary"
                                        << "project" << QByteArray() << false
                                        << "Internal:2700:1|Site:4800:2|No project:3000:2" << 5 << 10500;
    // The 5700 seconds without a client are Internal's 2700 plus the 3000 of the two entries
    // without a project.
    QTest::newRow("summary by client") << "summary"
                                       << "client" << QByteArray() << false << "Acme:4800:2|No client:5700:3" << 5
                                       << 10500;
    QTest::newRow("summary by task") << "summary"
                                     << "task" << QByteArray() << false << "t-1:1200:1|No task:9300:4" << 5 << 10500;
    QTest::newRow("summary by member") << "summary"
                                       << "user" << QByteArray() << false << "Ada:9300:4|Bob:1200:1" << 5 << 10500;
    // 3 March holds the 3600 seconds of the design review and the 1200 that "Late night" runs past
    // local midnight. Days without entries get no row.
    QTest::newRow("summary by local day")
        << "summary"
        << "day" << QByteArray() << false << "2025-03-03:4800:2|2025-03-04:2700:1|2025-03-05:1200:1|2025-03-09:1800:1"
        << 5 << 10500;
    // 3 March 2025 is the Monday of ISO week 10, so the whole range falls into one group.
    QTest::newRow("summary by week") << "summary"
                                     << "week" << QByteArray() << false << "2025-W10:10500:5" << 5 << 10500;
    // Within a group the entries follow their start time: "Late night" comes before "Email" though
    // it was added after it. Both show their clipped seconds, not their full length.
    QTest::newRow("detailed by project") << "detailed"
                                         << "project" << QByteArray() << false
                                         << "Internal:Planning:2700|Site:Design review:3600|Site:design sketch:1200|No "
                                            "project:Late night:1200|No project:Email:1800"
                                         << 5 << 10500;
    // The seven numbers are Monday to Sunday, zeros included. The entries without a project fall
    // on the first and the last day, so a shift by one day at either edge would show.
    QTest::newRow("weekly by project") << "weekly"
                                       << "project" << QByteArray() << false
                                       << "Internal:2025-03-03:0,2700,0,0,0,0,0|Site:2025-03-03:3600,0,1200,0,0,0,0|No "
                                          "project:2025-03-03:1200,0,0,0,0,0,1800"
                                       << 5 << 10500;
    // SITE is a placeholder that computation() swaps for the project's id. Qt Test calls this slot
    // before init(), so the id of the run's own server is not known yet.
    QTest::newRow("one project") << "summary"
                                 << "user" << QByteArray(R"({"project_ids":["SITE"]})") << false
                                 << "Ada:3600:1|Bob:1200:1" << 2 << 4800;
    QTest::newRow("billable only") << "summary"
                                   << "project" << QByteArray(R"({"billable":true})") << false << "Site:4800:2" << 2
                                   << 4800;
    QTest::newRow("not billable") << "summary"
                                  << "project" << QByteArray(R"({"billable":false})") << false
                                  << "Internal:2700:1|No project:3000:2" << 3 << 5700;
    QTest::newRow("search ignores case") << "detailed"
                                         << "project" << QByteArray(R"({"search":"DESIGN"})") << false
                                         << "Site:Design review:3600|Site:design sketch:1200" << 2 << 4800;
    // Filters narrow each other. Two entries pass the project and billable filters, and only
    // "Design review" also passes the search.
    QTest::newRow("all filters") << "summary"
                                 << "project"
                                 << QByteArray(R"({"project_ids":["SITE"],"billable":true,"search":"review"})") << false
                                 << "Site:3600:1" << 1 << 3600;
    QTest::newRow("nothing matches") << "summary"
                                     << "project" << QByteArray(R"({"search":"nothing like this"})") << false << "" << 0
                                     << 0;
    // The same query as the first row, sent with Bob's token: the rows, the entry count and the
    // total all shrink to his one entry of 1200 seconds.
    QTest::newRow("a member sees only their own") << "summary"
                                                  << "project" << QByteArray() << true << "Site:1200:1" << 1 << 1200;
}

void TestDevServerReports::computation()
{
    QFETCH(QString, kind);
    QFETCH(QString, group);
    QFETCH(QByteArray, filters);
    QFETCH(bool, asBob);
    QFETCH(QString, rows);
    QFETCH(int, count);
    QFETCH(int, total);

    QJsonObject extra;
    // Filters are sent only when the row has some, so the other rows also cover a body without
    // that key.
    if (!filters.isEmpty())
        extra.insert("filters", object(filters.replace("SITE", m_site.toUtf8())));
    int status = 0;
    const QJsonObject answer = query(kind, group, extra, asBob ? m_bob.token : QString(), &status);
    QCOMPARE(status, 200);
    QCOMPARE(describe(kind, answer.value("rows").toArray()), rows);
    const QJsonObject totals = answer.value("totals").toObject();
    QCOMPARE(totals.value("entry_count").toInt(), count);
    QCOMPARE(totals.value("raw_duration_seconds").toInt(), total);
    // The workspace has no rounding set up, so the rounded figure must be absent, not merely equal
    // to the raw one.
    QVERIFY(!totals.contains("rounded_duration_seconds"));
    // The default of true makes a missing has_more fail here instead of passing as false.
    QCOMPARE(answer.value("has_more").toBool(true), false);
    QVERIFY(!answer.contains("next_cursor"));
    QVERIFY(Dev::isUuid(answer.value("snapshot_id").toString()));
    QCOMPARE(answer.value("kind").toString(), kind);
    QCOMPARE(answer.value("group_by").toArray(), QJsonArray { group });
    // Labels are only for display, so the key must carry the project's id. The condition picks the
    // rows of the table whose first group is Internal.
    if (group == QLatin1String("project") && !rows.isEmpty() && !asBob && filters.isEmpty())
        QCOMPARE(answer.value("rows").toArray().first().toObject().value("group_key").toString(), m_internal);
}

// In Havana the clocks went from 00:00 straight to 01:00 on 2025-03-09; that day starts at 01:00
// (05:00 UTC) and ends at the next midnight (04:00 UTC).
void TestDevServerReports::dayWithoutMidnight()
{
    // A workspace of its own keeps the entries of init() out; "Email" would otherwise overlap this
    // day as well.
    DevServer &server = m_fixture->server();
    const QString workspace = server.createWorkspace(QStringLiteral("Havana"), m_ada.userId);
    // The first entry counts from 05:00Z, 30 of its 60 minutes, and the second until 04:00Z, 60 of
    // its 120. That makes 1800 + 3600 = 5400 seconds. A day taken to start at 04:00Z would count
    // the whole first entry and give 7200.
    for (const auto &[start, stop] : { std::pair { "2025-03-09T04:30:00Z", "2025-03-09T05:30:00Z" },
             std::pair { "2025-03-10T03:00:00Z", "2025-03-10T05:00:00Z" } }) {
        QVERIFY(!server
                     .addEntry({ { "workspace_id", workspace }, { "user_id", m_ada.userId }, { "start_at", start },
                         { "stop_at", stop } })
                     .isEmpty());
    }
    const QJsonObject body { { "from_date", "2025-03-09" }, { "to_date", "2025-03-09" },
        { "timezone", "America/Havana" }, { "group_by", QJsonArray { "day" } } };
    const auto reply
        = m_fixture->call("POST", "/v1/workspaces/" + workspace + "/reports/summary/query", body, m_ada.token);
    QCOMPARE(reply.status, 200);
    QCOMPARE(describe("summary", reply.json.value("rows").toArray()), QStringLiteral("2025-03-09:5400:2"));
}

void TestDevServerReports::rounding_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("rounded"); // -1: not rounded at all
    QTest::addColumn<QString>("perRow");

    // The entries last 60, 45, 20, 30 (clipped) and 20 (clipped) minutes.
    QTest::newRow("up to 15 minutes") << QByteArray(R"({"minutes":15,"mode":"up"})") << 11700 << "2700|5400|3600";
    // In minutes: 60, 45, 15, 30 and 15, together 165 or 9900 seconds. Entries that are already
    // whole multiples stay as they are in both directions.
    QTest::newRow("down to 15 minutes") << QByteArray(R"({"minutes":15,"mode":"down"})") << 9900 << "2700|4500|2700";
    // 60 and 45 minutes become an hour, both 20s become nothing, and the clipped 30 sits exactly
    // on the half and goes up. Three hours remain, one in each group.
    QTest::newRow("nearest hour, half up")
        << QByteArray(R"({"minutes":60,"mode":"nearest"})") << 10800 << "3600|3600|3600";
    // This and the next two rows expect no rounded figure anywhere: a configuration that cannot be
    // used counts as none, and the query still succeeds.
    QTest::newRow("no rounding configured") << QByteArray() << -1 << "";
    QTest::newRow("unknown mode") << QByteArray(R"({"minutes":15,"mode":"sideways"})") << -1 << "";
    QTest::newRow("zero minutes") << QByteArray(R"({"minutes":0,"mode":"up"})") << -1 << "";
}

void TestDevServerReports::rounding()
{
    QFETCH(QByteArray, config);
    QFETCH(int, rounded);
    QFETCH(QString, perRow);

    // The setting is written straight into the store: the workspace's JSON is read, extended and
    // put back whole, so its other fields survive. This has to happen before the query, which is
    // where the rounding is applied.
    QJsonObject workspace = m_fixture->server().store().workspace(m_workspace);
    if (!config.isEmpty())
        workspace.insert("report_rounding", object(config));
    QSqlQuery update(m_fixture->server().store().database());
    update.prepare("UPDATE workspaces SET data = ? WHERE id = ?");
    update.addBindValue(QString::fromUtf8(compact(workspace)));
    update.addBindValue(m_workspace);
    QVERIFY(update.exec());

    const QJsonObject answer = query("summary", "project");
    const QJsonObject totals = answer.value("totals").toObject();
    // Rounding never touches the raw total, whatever the configuration.
    QCOMPARE(totals.value("raw_duration_seconds").toInt(), 10500);
    // The negative marker means the key must be missing from the totals and from each row; there
    // is nothing further to compare then.
    if (rounded < 0) {
        QVERIFY(!totals.contains("rounded_duration_seconds"));
        for (const QJsonValue &row : answer.value("rows").toArray())
            QVERIFY(!row.toObject().value("totals").toObject().contains("rounded_duration_seconds"));
        return;
    }
    QCOMPARE(totals.value("rounded_duration_seconds").toInt(), rounded);
    QStringList rows;
    int sum = 0;
    for (const QJsonValue &row : answer.value("rows").toArray()) {
        const int value = row.toObject().value("totals").toObject().value("rounded_duration_seconds").toInt();
        rows.append(QString::number(value));
        sum += value;
    }
    QCOMPARE(rows.join(QLatin1Char('|')), perRow);
    // Rounded per entry, then summed: the groups add up to the total.
    QCOMPARE(sum, rounded);
}

void TestDevServerReports::refusedQueries_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    // The first row sends this body and expects success. Most later rows change or add one thing
    // in it, so their refusal can be put down to that one thing.
    const QByteArray good = R"({"from_date":"2025-03-03","to_date":"2025-03-09","timezone":"UTC","group_by":["day"]})";
    QTest::newRow("accepted without a limit") << "summary" << good << 200 << "";
    // The kind is part of the path, so an unknown one is a 404, while faults in the body are a
    // 422.
    QTest::newRow("unknown kind") << "monthly" << good << 404 << "REPORT_KIND_NOT_FOUND";
    QTest::newRow("date not ISO")
        << "summary"
        << QByteArray(R"({"from_date":"03/03/2025","to_date":"2025-03-09","timezone":"UTC","group_by":["day"]})") << 422
        << "VALIDATION_FAILED";
    // Well formed, but February has no 30th: the date must exist as well as match the pattern.
    QTest::newRow("no such day")
        << "summary"
        << QByteArray(R"({"from_date":"2025-02-30","to_date":"2025-03-09","timezone":"UTC","group_by":["day"]})") << 422
        << "VALIDATION_FAILED";
    QTest::newRow("range backwards")
        << "summary"
        << QByteArray(R"({"from_date":"2025-03-10","to_date":"2025-03-09","timezone":"UTC","group_by":["day"]})") << 422
        << "VALIDATION_FAILED";
    // Both end dates count: from 2015-01-01 to 2025-01-08 is 3660 days apart, hence a range of
    // 3661.
    QTest::newRow("range of 3,661 days")
        << "summary"
        << QByteArray(R"({"from_date":"2015-01-01","to_date":"2025-01-08","timezone":"UTC","group_by":["day"]})") << 422
        << "VALIDATION_FAILED";
    QTest::newRow("unknown zone")
        << "summary"
        << QByteArray(R"({"from_date":"2025-03-03","to_date":"2025-03-09","timezone":"Mars/Base","group_by":["day"]})")
        << 422 << "VALIDATION_FAILED";
    QTest::newRow("two groups")
        << "summary"
        << QByteArray(R"({"from_date":"2025-03-03","to_date":"2025-03-09","timezone":"UTC","group_by":["day","user"]})")
        << 422 << "VALIDATION_FAILED";
    QTest::newRow("empty group")
        << "summary"
        << QByteArray(R"({"from_date":"2025-03-03","to_date":"2025-03-09","timezone":"UTC","group_by":[""]})") << 422
        << "VALIDATION_FAILED";
    QTest::newRow("limit 0")
        << "summary"
        << QByteArray(
               R"({"from_date":"2025-03-03","to_date":"2025-03-09","timezone":"UTC","group_by":["day"],"limit":0})")
        << 422 << "VALIDATION_FAILED";
    // A limit must be a whole number; it is refused and not cut down to 1.
    QTest::newRow("limit 1.5")
        << "summary"
        << QByteArray(
               R"({"from_date":"2025-03-03","to_date":"2025-03-09","timezone":"UTC","group_by":["day"],"limit":1.5})")
        << 422 << "VALIDATION_FAILED";
    // An unknown filter is refused even with an empty list, so a client learns that the server
    // does not apply it.
    QTest::newRow("unknown filter")
        << "summary"
        << QByteArray(
               R"({"from_date":"2025-03-03","to_date":"2025-03-09","timezone":"UTC","group_by":["day"],"filters":{"tag_ids":[]}})")
        << 422 << "VALIDATION_FAILED";
    // The text "true" is not taken for the boolean.
    QTest::newRow("billable as text")
        << "summary"
        << QByteArray(
               R"({"from_date":"2025-03-03","to_date":"2025-03-09","timezone":"UTC","group_by":["day"],"filters":{"billable":"true"}})")
        << 422 << "VALIDATION_FAILED";
}

void TestDevServerReports::refusedQueries()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    // Sends the bytes of the table as they are, so the server sees exactly the body written there.
    const auto reply = m_fixture->callRaw("POST", base() + "/reports/" + kind + "/query", body, m_ada.token);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
    // Every refusal must also carry a message; its wording is left open.
    if (status != 200)
        QVERIFY(!reply.json.value("error").toObject().value("message").toString().isEmpty());
}

void TestDevServerReports::pagesByCursor()
{
    // The expected order, taken from a separate query that fits on one page. Each query makes its
    // own snapshot, so the comparison below also needs the sorting to be the same from one query
    // to the next.
    const QJsonArray whole = query("detailed", "project").value("rows").toArray();
    QCOMPARE(whole.size(), 5);

    const QJsonObject first = query("detailed", "project", { { "limit", 2 } });
    QCOMPARE(first.value("rows").toArray().size(), 2);
    QVERIFY(first.value("has_more").toBool());
    // Totals and row count describe the whole report, not the page of two rows.
    QCOMPARE(first.value("totals").toObject().value("entry_count").toInt(), 5);
    QCOMPARE(first.value("row_count").toInt(), 5);
    const QString snapshot = first.value("snapshot_id").toString();
    QString cursor = first.value("next_cursor").toString();
    // Opaque, but always holding the characters that need percent-encoding.
    QVERIFY(cursor.startsWith("++//"));
    // The padding matters as much as the plus signs and slashes in front, since "=" also separates
    // names from values in a query string.
    QVERIFY(cursor.endsWith('='));
    QCOMPARE(cursor.size(), 32);

    QJsonArray all = first.value("rows").toArray();
    int pages = 0;
    // Ends when an answer has no next_cursor, which reads as an empty string. Five rows at two per
    // page leave three after the first answer, so two more requests: two rows, then one.
    while (!cursor.isEmpty()) {
        const auto reply = m_fixture->call("GET",
            base() + "/report-snapshots/" + snapshot
                + "?limit=2&cursor=" + QString::fromLatin1(QUrl::toPercentEncoding(cursor)),
            {}, m_ada.token);
        // A refused page leaves the test at once, so the loop cannot go on with a bad answer.
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json.value("snapshot_id").toString(), snapshot);
        // The totals come with the query's answer only; the pages carry rows.
        QVERIFY(!reply.json.contains("totals"));
        for (const QJsonValue &row : reply.json.value("rows").toArray())
            all.append(row);
        const bool more = reply.json.value("has_more").toBool();
        // The cursor must be there exactly when more rows follow, so a client may go by either
        // field.
        QCOMPARE(reply.json.contains("next_cursor"), more);
        cursor = reply.json.value("next_cursor").toString();
        ++pages;
    }
    QCOMPARE(pages, 2);
    QCOMPARE(all.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(all.at(i).toObject().value("entry").toObject().value("description"),
            whole.at(i).toObject().value("entry").toObject().value("description"));
    }

    // Without a cursor the page starts at the first row; without a limit it holds up to 500.
    const auto start = m_fixture->call("GET", base() + "/report-snapshots/" + snapshot, {}, m_ada.token);
    QCOMPARE(start.status, 200);
    QCOMPARE(start.json.value("rows").toArray().size(), 5);
    QCOMPARE(start.json.value("has_more").toBool(true), false);
}

void TestDevServerReports::cursorRefusals_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    // The control case: the same request with a properly encoded cursor works, so the refusals
    // below come from what each row changes.
    QTest::newRow("encoded") << "encoded" << 200 << "";
    QTest::newRow("plus, slash and equals sent bare") << "bare" << 400 << "INVALID_CURSOR";
    QTest::newRow("one character changed") << "tampered" << 400 << "INVALID_CURSOR";
    QTest::newRow("cursor of another snapshot") << "foreign" << 400 << "INVALID_CURSOR";
    QTest::newRow("not base64") << "garbage" << 400 << "INVALID_CURSOR";
    QTest::newRow("limit 0") << "limit 0" << 422 << "VALIDATION_FAILED";
    QTest::newRow("limit 1001") << "limit 1001" << 422 << "VALIDATION_FAILED";
    QTest::newRow("limit not a number") << "limit x" << 422 << "VALIDATION_FAILED";
}

void TestDevServerReports::cursorRefusals()
{
    QFETCH(QString, how);
    QFETCH(int, status);
    QFETCH(QString, code);

    // Two equal queries give two snapshots whose cursors stand at the same position. The "foreign"
    // case thus differs in nothing but the snapshot it came from. The limit of 1 leaves rows over,
    // without which there would be no cursor.
    const QJsonObject first = query("detailed", "project", { { "limit", 1 } });
    const QJsonObject second = query("detailed", "project", { { "limit", 1 } });
    const QString snapshot = first.value("snapshot_id").toString();
    QString cursor = first.value("next_cursor").toString();
    QString limit = QStringLiteral("1");
    bool encode = true;
    if (how == QLatin1String("bare")) {
        encode = false;
    } else if (how == QLatin1String("tampered")) {
        // Swaps in a different letter whatever stood there. Position 10 is well inside the 32
        // characters, so the text is still valid base64 and has to be refused for its content.
        cursor[10] = cursor.at(10) == u'A' ? u'B' : u'A';
    } else if (how == QLatin1String("foreign")) {
        cursor = second.value("next_cursor").toString();
    } else if (how == QLatin1String("garbage")) {
        // Spaces and the exclamation mark lie outside the base64 alphabet, so this fails earlier
        // than the changed cursor.
        cursor = QStringLiteral("not a cursor!");
    } else if (how.startsWith(QLatin1String("limit "))) {
        // Takes what follows the six characters of "limit ", so "limit 1001" sends 1001. The
        // cursor stays valid, which leaves the limit as the only reason to refuse.
        limit = how.mid(6);
    }
    // Sent bare, a plus sign in a query string is commonly read as a space, so the cursor does not
    // arrive as it was issued.
    const QString sent = encode ? QString::fromLatin1(QUrl::toPercentEncoding(cursor)) : cursor;
    const auto reply = m_fixture->call(
        "GET", base() + "/report-snapshots/" + snapshot + "?limit=" + limit + "&cursor=" + sent, {}, m_ada.token);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
}

void TestDevServerReports::snapshotBelongsToItsMakerAndWorkspace()
{
    const QString snapshot = query("summary", "project").value("snapshot_id").toString();
    const QString page = "/report-snapshots/" + snapshot;
    // The maker's own access comes first; without it the 404s below could just as well mean a
    // broken path.
    QCOMPARE(m_fixture->call("GET", base() + page, {}, m_ada.token).status, 200);
    QCOMPARE(m_fixture->call("GET", base() + page + "/export?format=csv", {}, m_ada.token).status, 200);

    // Another member of the same workspace does not see it.
    auto reply = m_fixture->call("GET", base() + page, {}, m_bob.token);
    // The answer is the same as for an id that does not exist, so it does not tell Bob that the
    // snapshot is there.
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.errorCode(), QStringLiteral("REPORT_SNAPSHOT_NOT_FOUND"));
    QCOMPARE(m_fixture->call("GET", base() + page + "/export?format=csv", {}, m_bob.token).status, 404);
    // Nor does the maker through another workspace.
    reply = m_fixture->call("GET", "/v1/workspaces/" + m_otherWorkspace + page, {}, m_ada.token);
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.errorCode(), QStringLiteral("REPORT_SNAPSHOT_NOT_FOUND"));
    // An unknown id, and a workspace the caller does not belong to.
    QCOMPARE(m_fixture->call("GET", base() + "/report-snapshots/" + Dev::newId(), {}, m_ada.token).status, 404);
    // Eve belongs to no workspace, so she is stopped at the workspace, with another code than a
    // member who asks for someone else's snapshot.
    const DevServer::Account eve = m_fixture->server().createUser("eve@tallyway.example", password, "Eve");
    QCOMPARE(m_fixture->call("GET", base() + page, {}, eve.token).errorCode(), QStringLiteral("WORKSPACE_FORBIDDEN"));
    // No token at all is a 401, ahead of any question about membership.
    QCOMPARE(m_fixture->call("GET", base() + page).status, 401);
}

void TestDevServerReports::exportCsv()
{
    // Numbers stay numbers, the summary's total last.
    const QString summary = query("summary", "project").value("snapshot_id").toString();
    auto reply
        = m_fixture->call("GET", base() + "/report-snapshots/" + summary + "/export?format=csv", {}, m_ada.token);
    // The file starts with the UTF-8 byte order mark and ends its lines with CR LF. The literal
    // may go straight from \xBF to "Group" only because G is not a hex digit; a header starting
    // with A to F would be swallowed by the escape. 10500 seconds read as 2:55:00.
    QCOMPARE(reply.body,
        QByteArray("\xEF\xBB\xBFGroup,Entries,Duration (seconds),Duration\r\nInternal,1,2700,0:45:00\r\n"
                   "Site,2,4800,1:20:00\r\nNo project,2,3000,0:50:00\r\nTotal,5,10500,2:55:00\r\n"));

    DevServer &server = m_fixture->server();
    // The first five start with a character that spreadsheets may act on. The last has a comma,
    // quotes and a line break, which need CSV quoting but no change to the text.
    for (const QString &text : { QStringLiteral("=HYPERLINK(\"http://x\")"), QStringLiteral("+1"), QStringLiteral("-2"),
             QStringLiteral("@SUM(1)"), QStringLiteral("\tTab"), QStringLiteral("a, \"b\"\nc") }) {
        QVERIFY(!server
                     .addEntry({ { "workspace_id", m_workspace }, { "user_id", m_ada.userId }, { "description", text },
                         { "start_at", "2025-03-07T08:00:00Z" }, { "stop_at", "2025-03-07T08:01:00Z" } })
                     .isEmpty());
    }
    // The search leaves only "Design review", so the exact bytes can be compared although six more
    // entries were just added.
    const QString snapshot = query("detailed", "project", { { "filters", QJsonObject { { "search", "review" } } } })
                                 .value("snapshot_id")
                                 .toString();
    reply = m_fixture->call("GET", base() + "/report-snapshots/" + snapshot + "/export?format=csv", {}, m_ada.token);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Type"), QByteArray("text/csv; charset=utf-8"));
    // The name carries the report's dates. Only the beginning is compared, so further parameters
    // may follow the file name.
    QVERIFY(reply.header("Content-Disposition")
                .startsWith("attachment; filename=\"tallyway-report-2025-03-03-2025-03-09.csv\""));
    // Date and times are local: the 08:00Z start appears as 10:00. The total line keeps its empty
    // cells, so its seconds stay under the right heading.
    QCOMPARE(reply.body,
        QByteArray("\xEF\xBB\xBFGroup,Date,Start,Stop,Description,Member,Billable,Duration (seconds),Duration\r\n"
                   "Site,2025-03-03,2025-03-03 10:00:00,2025-03-03 11:00:00,Design review,Ada,yes,3600,1:00:00\r\n"
                   "Total,,,,,,,3600,1:00:00\r\n"));

    // Cells a spreadsheet would run as formulas come back as text.
    const QString all = query("detailed", "day").value("snapshot_id").toString();
    reply = m_fixture->call("GET", base() + "/report-snapshots/" + all + "/export?format=csv", {}, m_ada.token);
    bool ok = false;
    // Skips the three bytes of the byte order mark, then reads the file back with a parser, since
    // a quoted cell may span lines and splitting at line breaks would tear it.
    const QList<QStringList> lines = ExportFiles::parseCsv(QString::fromUtf8(reply.body.mid(3)), &ok);
    QVERIFY(ok);
    QStringList descriptions;
    // Leaves out the header and the total line; column 4 is the description.
    for (const QStringList &line : lines.mid(1, lines.size() - 2))
        descriptions.append(line.at(4));
    // The leading apostrophe makes the cell text. The last two come back unchanged, which shows
    // that ordinary text is not marked.
    for (const QString &expected : { QStringLiteral("'=HYPERLINK(\"http://x\")"), QStringLiteral("'+1"),
             QStringLiteral("'-2"), QStringLiteral("'@SUM(1)"), QStringLiteral("'\tTab"), QStringLiteral("a, \"b\"\nc"),
             QStringLiteral("Design review") })
        QVERIFY2(descriptions.contains(expected), qPrintable(expected));
}

void TestDevServerReports::exportHtmlAndJson()
{
    QVERIFY(!m_fixture->server()
                 .addEntry({ { "workspace_id", m_workspace }, { "user_id", m_ada.userId },
                     { "description", "<img src=x onerror=alert(1)> & 'quoted'" },
                     { "start_at", "2025-03-07T08:00:00Z" }, { "stop_at", "2025-03-07T09:00:00Z" } })
                 .isEmpty());
    const QJsonObject answer = query("detailed", "project");
    const QString snapshot = answer.value("snapshot_id").toString();

    auto reply
        = m_fixture->call("GET", base() + "/report-snapshots/" + snapshot + "/export?format=html", {}, m_ada.token);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    const QString page = QString::fromUtf8(reply.body);
    // The text must survive in escaped form; the next check makes sure that no raw tag got through
    // beside it.
    QVERIFY(page.contains("&lt;img src=x onerror=alert(1)&gt; &amp; &#39;quoted&#39;"));
    QVERIFY(!page.contains("<img"));
    // The header, six entries (five from init() and the one added here) and the total.
    QCOMPARE(page.count("<tr>"), 1 + 6 + 1);

    reply = m_fixture->call("GET", base() + "/report-snapshots/" + snapshot + "/export?format=json", {}, m_ada.token);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Type"), QByteArray("application/json"));
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(reply.body, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The JSON export must repeat the query's answer value for value, so a client can use either
    // one.
    QCOMPARE(document.value("snapshot_id").toString(), snapshot);
    QCOMPARE(document.value("totals"), answer.value("totals"));
    QCOMPARE(document.value("rows"), answer.value("rows"));
}

void TestDevServerReports::exportWorkbook()
{
    const QString snapshot = query("weekly", "project").value("snapshot_id").toString();
    const auto reply
        = m_fixture->call("GET", base() + "/report-snapshots/" + snapshot + "/export?format=xlsx", {}, m_ada.token);
    QCOMPARE(reply.status, 200);
    QCOMPARE(
        reply.header("Content-Type"), QByteArray("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));
    QString problem;
    const QList<ExportFiles::ZipEntry> entries = ExportFiles::readZip(reply.body, &problem);
    QVERIFY2(!entries.isEmpty(), qPrintable(problem));
    // The content types part is expected as the first entry of the archive.
    QCOMPARE(entries.first().name, QStringLiteral("[Content_Types].xml"));

    QTemporaryDir folder;
    const QString path = folder.filePath("report.xlsx");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reply.body);
    // Closing writes out what is still buffered; the tools below open the file by its path and
    // would otherwise find it incomplete.
    file.close();
    // Other ZIP readers check the archive too, so a mistake shared by the writer and the test's
    // own reader would not go unseen.
    QVERIFY2(ExportFiles::unzipAccepts(path, &problem), qPrintable(problem));
    QVERIFY2(ExportFiles::pythonZipAccepts(path, &problem), qPrintable(problem));
    const QByteArray sheet = ExportFiles::pythonZipMember(path, "xl/worksheets/sheet1.xml", &problem);
    QVERIFY2(!sheet.isEmpty(), qPrintable(problem));
    // Numbers as numbers, texts inline, the header in bold.
    QVERIFY(sheet.contains(R"(<c r="A1" t="inlineStr" s="1"><is><t xml:space="preserve">Group</t></is></c>)"));
    QVERIFY(sheet.contains(R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve">Internal</t></is></c>)"));
    // 2700 is Internal's Tuesday figure in the weekly rows, written as a plain value with no text
    // type.
    QVERIFY(sheet.contains(R"(<c r="D2"><v>2700</v></c>)"));
    // The header, three groups and the total make five rows, and a sixth must not exist.
    QVERIFY(sheet.contains(R"(<row r="5">)"));
    QVERIFY(!sheet.contains(R"(<row r="6">)"));
}

void TestDevServerReports::exportRefusals_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("status");
    QTest::newRow("pdf") << "pdf" << 400;
    // Format names are matched exactly, with no folding of case.
    QTest::newRow("upper-case CSV") << "CSV" << 400;
    // Leaves "format=" empty in the URL; there is no default format.
    QTest::newRow("none") << "" << 400;
}

void TestDevServerReports::exportRefusals()
{
    QFETCH(QString, format);
    QFETCH(int, status);
    const QString snapshot = query("summary", "project").value("snapshot_id").toString();
    const auto reply = m_fixture->call(
        "GET", base() + "/report-snapshots/" + snapshot + "/export?format=" + format, {}, m_ada.token);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), QStringLiteral("UNSUPPORTED_FORMAT"));
}

void TestDevServerReports::zipArchive()
{
    // The standard check value of CRC-32: a wrong polynomial, bit order or final inversion would
    // give another number.
    QCOMPARE(ZipArchive::crc32("123456789"), 0xCBF43926u);
    QCOMPARE(ZipArchive::crc32(QByteArray()), 0u);

    // 5000 rows with 11 characters of tags and one to four digits each make 73890 bytes of very
    // repetitive text, which has to compress well.
    QByteArray large;
    for (int i = 0; i < 5000; ++i)
        large += "<row>" + QByteArray::number(i) + "</row>";
    // A fixed time keeps the archive independent of when the test runs.
    ZipArchive zip(QDateTime(QDate(2025, 3, 4), QTime(10, 20, 30)));
    QVERIFY(zip.add("small.txt", "tiny"));
    QVERIFY(zip.add("dir/large.xml", large));
    QVERIFY(zip.add("empty", QByteArray()));
    // An entry needs a name. The refused one must leave no trace, hence the three entries expected
    // below.
    QVERIFY(!zip.add(QString(), "no name"));
    const QByteArray archive = zip.finish();

    QString problem;
    const QList<ExportFiles::ZipEntry> entries = ExportFiles::readZip(archive, &problem);
    QVERIFY2(entries.size() == 3, qPrintable(problem));
    // Method 0 means stored, so the packed bytes are the text itself; 8 is deflate.
    QCOMPARE(entries.at(0).method, quint16(0));
    QCOMPARE(entries.at(0).packed, QByteArray("tiny"));
    QCOMPARE(entries.at(1).method, quint16(8));
    // A quarter of 73890 bytes is 18472, a loose bound that shows real compression without tying
    // the test to an exact size.
    QVERIFY(entries.at(1).packedSize < entries.at(1).size / 4);
    QCOMPARE(entries.at(1).size, quint32(large.size()));
    // Size and checksum refer to the unpacked data, also for a compressed entry.
    QCOMPARE(entries.at(1).crc, ZipArchive::crc32(large));
    QCOMPARE(entries.at(2).size, 0u);

    QTemporaryDir folder;
    const QString path = folder.filePath("test.zip");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(archive);
    file.close();
    QVERIFY2(ExportFiles::unzipAccepts(path, &problem), qPrintable(problem));
    QVERIFY2(ExportFiles::pythonZipAccepts(path, &problem), qPrintable(problem));
    // The full round trip: another reader unpacks the member and gets back the same bytes, folder
    // name included.
    QCOMPARE(ExportFiles::pythonZipMember(path, "dir/large.xml", &problem), large);
}

QTEST_GUILESS_MAIN(TestDevServerReports)
#include "tst_devserver_reports.moc"
