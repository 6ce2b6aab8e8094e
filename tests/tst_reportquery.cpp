/*
 * Checks, without a server, the functions that carry a report from request to last page: building
 * the filters and query body, forming the paths, joining later pages to the first, and wording the
 * status line. Most checks are tables: a slot ending in _data fills rows and QtTest runs the slot
 * of the same name once per row. The two forms of appendPage, rows inside the result and rows held
 * beside it, run through one shared table so that they must behave alike. Two longer walks then
 * chain the calls as a client would, feeding each page into the result that the next path and
 * message are read from.
 */
#include "reports/reportquery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <QUrl>

namespace {

// Holds just hex digits and hyphens, which percent-encoding leaves alone, so the expected paths
// below can join it in as it stands.
const QString workspace = QStringLiteral("4b0e1c7a-0d2f-4c53-9a55-3c2b1f0e9d11");
// A missing key reads as undefined, which differs from JSON null.
const QJsonValue none(QJsonValue::Undefined);
// Compared word for word at each refusal, so a change to this text in the code under test has to
// be made here too.
const QString notContinuing
    = QStringLiteral("Report page does not continue the current snapshot; regenerate the report");

// Stops the whole run on a malformed literal or one that is not an object. Without that, a typing
// slip would yield an empty object, and the many rows that expect nothing from an empty object
// would pass for the wrong reason.
QJsonObject object(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("test JSON does not parse: %s", json.constData());
    return document.object();
}

// Gives each row its absolute position as its key: numberedRows(2, 2) holds "2" and "3". After
// pages are joined, comparing key with index therefore exposes a gap, a repeat or a wrong order at
// once.
QJsonArray numberedRows(int first, int count)
{
    QJsonArray rows;
    for (int i = first; i < first + count; ++i)
        rows.append(QJsonObject { { "group_key", QString::number(i) } });
    return rows;
}

// Builds one page of a snapshot starting at row `first`. An undefined cursor leaves the key out
// altogether, as on a last page, while a JSON null would be stored as null.
QJsonObject page(const QString &snapshot, int first, int count, bool hasMore, const QJsonValue &cursor)
{
    QJsonObject answer { { "snapshot_id", snapshot }, { "rows", numberedRows(first, count) }, { "has_more", hasMore } };
    if (!cursor.isUndefined())
        answer.insert("next_cursor", cursor);
    return answer;
}

} // namespace

class TestReportQuery : public QObject
{
    Q_OBJECT

private slots:
    void filters_data();
    void filters();
    void queryBody_data();
    void queryBody();
    void encodeCursor_data();
    void encodeCursor();
    void nextPagePath_data();
    void nextPagePath();
    void paths();
    void appendPage_data();
    void appendPage();
    void appendPageRowsApart_data();
    void appendPageRowsApart();
    void pagesOfOneSnapshot();
    void pagesWithRowsApart();
    void loadedMessage_data();
    void loadedMessage();
    void failureMessage_data();
    void failureMessage();
};

// A choice left blank must drop its key instead of sending it empty. The whole object is compared,
// so an extra key fails a row just as a missing one does.
void TestReportQuery::filters_data()
{
    QTest::addColumn<QString>("projectId");
    QTest::addColumn<QString>("billable");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("nothing chosen") << ""
                                    << ""
                                    << "" << QByteArray("{}");
    // Spaces and a tab trim to nothing, so the search counts as not given.
    QTest::newRow("blank search only") << ""
                                       << ""
                                       << "  \t " << QByteArray("{}");
    QTest::newRow("project") << "p-1"
                             << ""
                             << "" << QByteArray(R"({"project_ids":["p-1"]})");
    QTest::newRow("billable true") << ""
                                   << "true"
                                   << "" << QByteArray(R"({"billable":true})");
    QTest::newRow("billable false") << ""
                                    << "false"
                                    << "" << QByteArray(R"({"billable":false})");
    // Only the exact texts "true" and "false" select a filter. Other case, padding or wording
    // leaves the key out, so neither value is guessed from it.
    QTest::newRow("billable True") << ""
                                   << "True"
                                   << "" << QByteArray("{}");
    QTest::newRow("billable FALSE") << ""
                                    << "FALSE"
                                    << "" << QByteArray("{}");
    QTest::newRow("billable padded") << ""
                                     << " true"
                                     << "" << QByteArray("{}");
    QTest::newRow("billable yes") << ""
                                  << "yes"
                                  << "" << QByteArray("{}");
    QTest::newRow("search trimmed") << ""
                                    << ""
                                    << "  design review \n"
                                    << QByteArray(R"({"search":"design review"})");
    // The expected column holds bytes and QJsonDocument reads UTF-8, so the text is turned back
    // into UTF-8 before it is parsed.
    QTest::newRow("Hebrew search") << ""
                                   << "" << QString::fromUtf8("עיצוב")
                                   << QString::fromUtf8(R"({"search":"עיצוב"})").toUtf8();
    QTest::newRow("all three") << "p-2"
                               << "false"
                               << "x" << QByteArray(R"({"project_ids":["p-2"],"billable":false,"search":"x"})");
}

void TestReportQuery::filters()
{
    QFETCH(QString, projectId);
    QFETCH(QString, billable);
    QFETCH(QString, search);
    QFETCH(QByteArray, expected);
    QCOMPARE(ReportQuery::filters(projectId, billable, search), object(expected));
}

// The search is capped at 4,096 UTF-16 units, the units QString counts in, not at 4,096 visible
// characters. The rows sit on and around that edge.
void TestReportQuery::queryBody_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("sent");

    const QString longText = QString(5000, QLatin1Char('a'));
    // One character of four UTF-8 bytes, which becomes a surrogate pair in a QString and so takes
    // two of the 4,096 units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("4,096 units kept") << QString(4096, QLatin1Char('b')) << QString(4096, QLatin1Char('b'));
    QTest::newRow("5,000 cut to 4,096") << longText << longText.left(4096);
    // Fixes the order of the steps: trimming first leaves 4,096 letters, while cutting first would
    // spend three units on the spaces and send only 4,093.
    QTest::newRow("cut after trimming") << "   " + longText << longText.left(4096);
    // The pair would fill units 4,096 and 4,097, so a plain cut would leave half of it, which is
    // not valid text. The result is one unit short of the cap, and "tail" is not moved up to fill
    // the place.
    QTest::newRow("pair at the cut dropped whole")
        << QString(4095, QLatin1Char('c')) + emoji + "tail" << QString(4095, QLatin1Char('c'));
    // Here 4,094 letters and the pair make exactly 4,096 units, so the pair fits and only "tail"
    // is lost.
    QTest::newRow("pair before the cut kept")
        << QString(4094, QLatin1Char('c')) + emoji + "tail" << QString(4094, QLatin1Char('c')) + emoji;
}

void TestReportQuery::queryBody()
{
    QFETCH(QString, search);
    QFETCH(QString, sent);

    const QJsonObject body
        = ReportQuery::queryBody("2024-03-01", "2024-03-31", "Asia/Jerusalem", "project", "", "", search);
    QCOMPARE(body.value("filters").toObject().value("search").toString(), sent);
    QCOMPARE(body.value("from_date").toString(), QStringLiteral("2024-03-01"));
    QCOMPARE(body.value("to_date").toString(), QStringLiteral("2024-03-31"));
    QCOMPARE(body.value("timezone").toString(), QStringLiteral("Asia/Jerusalem"));
    QCOMPARE(body.value("group_by").toArray(), QJsonArray { "project" });
    // The same page size appears in the limit of the next-page path; the two have to change
    // together for pages to stay the same length.
    QCOMPARE(body.value("limit").toInt(), 500);
    // The five members checked above and the filters make six, so a member added to the body fails
    // here until it is checked as well.
    QCOMPARE(body.size(), 6);
}

// Everything outside the unreserved set of letters, digits and "-._~" must be escaped, since a
// cursor is opaque text put into a query string.
void TestReportQuery::encodeCursor_data()
{
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("unreserved") << "AZaz09-._~"
                                << "AZaz09-._~";
    // A bare plus is read as a space by many query decoders, which would hand the server a
    // different cursor.
    QTest::newRow("base64 with plus, slash, equals") << "ab+c/d=="
                                                     << "ab%2Bc%2Fd%3D%3D";
    QTest::newRow("query characters") << "a&b?c#d"
                                      << "a%26b%3Fc%23d";
    QTest::newRow("space and percent") << "a b%"
                                       << "a%20b%25";
    QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("é") << "%C3%A9";
}

void TestReportQuery::encodeCursor()
{
    QFETCH(QString, cursor);
    QFETCH(QString, encoded);
    QCOMPARE(ReportQuery::encodeCursor(cursor), encoded);
    // The server decodes it back to exactly what it sent.
    QCOMPARE(QUrl::fromPercentEncoding(encoded.toLatin1()), cursor);
}

// A path is given only when has_more is the JSON value true, the cursor is non-empty text and a
// snapshot is named. Otherwise the path is empty, which tells the caller there is nothing to
// fetch.
void TestReportQuery::nextPagePath_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("path");

    const QString base = "/workspaces/" + workspace + "/report-snapshots/snap-1?limit=500&cursor=";
    QTest::newRow("more with cursor") << QByteArray(R"({"snapshot_id":"snap-1","has_more":true,"next_cursor":"c/2+"})")
                                      << base + "c%2F2%2B";
    QTest::newRow("has_more false") << QByteArray(R"({"snapshot_id":"snap-1","has_more":false,"next_cursor":"c"})")
                                    << QString();
    QTest::newRow("has_more absent") << QByteArray(R"({"snapshot_id":"snap-1","next_cursor":"c"})") << QString();
    // QJsonValue::toBool does not convert text, so "true" in quotes counts as false.
    QTest::newRow("has_more as text") << QByteArray(R"({"snapshot_id":"snap-1","has_more":"true","next_cursor":"c"})")
                                      << QString();
    QTest::newRow("empty cursor") << QByteArray(R"({"snapshot_id":"snap-1","has_more":true,"next_cursor":""})")
                                  << QString();
    QTest::newRow("cursor not text") << QByteArray(R"({"snapshot_id":"snap-1","has_more":true,"next_cursor":5})")
                                     << QString();
    QTest::newRow("no cursor") << QByteArray(R"({"snapshot_id":"snap-1","has_more":true})") << QString();
    QTest::newRow("no snapshot") << QByteArray(R"({"has_more":true,"next_cursor":"c"})") << QString();
    QTest::newRow("empty result") << QByteArray("{}") << QString();
    // Dots are unreserved and stay, but the slashes become %2F and the question mark %3F. The id
    // thus remains one path segment and cannot climb to another path or start the query early.
    QTest::newRow("snapshot id cannot leave its segment")
        << QByteArray(R"({"snapshot_id":"../../me?x=1","has_more":true,"next_cursor":"c"})")
        << "/workspaces/" + workspace + "/report-snapshots/..%2F..%2Fme%3Fx%3D1?limit=500&cursor=c";
}

void TestReportQuery::nextPagePath()
{
    QFETCH(QByteArray, result);
    QFETCH(QString, path);
    QCOMPARE(ReportQuery::nextPagePath(workspace, object(result)), path);
}

void TestReportQuery::paths()
{
    QCOMPARE(ReportQuery::queryPath(workspace, "detailed"), "/workspaces/" + workspace + "/reports/detailed/query");
    QCOMPARE(ReportQuery::exportPath(workspace, "snap-1", "xlsx"),
        "/workspaces/" + workspace + "/report-snapshots/snap-1/export?format=xlsx");
    QCOMPARE(ReportQuery::exportFileName("csv"), QStringLiteral("timer-report.csv"));
    // Values from the server or the window stay inside their own segment.
    QCOMPARE(ReportQuery::exportPath(workspace, "a/b", "csv&x=1"),
        "/workspaces/" + workspace + "/report-snapshots/a%2Fb/export?format=csv%26x%3D1");
    // The workspace id is escaped like the other parts; left raw, "w/../x" would resolve to a
    // different path.
    QCOMPARE(
        ReportQuery::queryPath("w/../x", "detailed"), QStringLiteral("/workspaces/w%2F..%2Fx/reports/detailed/query"));
}

// In the refused rows the last three columns repeat what `current` already holds, because a
// refusal must change nothing. In the accepted rows they give the state after joining.
void TestReportQuery::appendPage_data()
{
    QTest::addColumn<QJsonObject>("current");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("hasMore");
    QTest::addColumn<QJsonValue>("cursor");

    const QJsonObject totals { { "raw_duration_seconds", 7200 }, { "entry_count", 3 } };
    QJsonObject loaded = page("snap-1", 0, 2, true, QJsonValue("c1"));
    loaded.insert("totals", totals);
    // Keeps its cursor "c1" although nothing remains, so the refusal has to come from has_more and
    // not from a missing cursor.
    QJsonObject finished = loaded;
    finished.insert("has_more", false);
    // Paired below with a page whose id is empty too: two equal but empty ids do not make one
    // snapshot.
    QJsonObject unnamed = loaded;
    unnamed.insert("snapshot_id", "");
    QJsonObject noMoreKey = loaded;
    noMoreKey.remove("has_more");

    QTest::newRow("continues, more remain")
        << loaded << page("snap-1", 2, 2, true, QJsonValue("c2")) << true << 4 << true << QJsonValue("c2");
    // The old "c1" must go when the last page brings no cursor; left behind, it would point at a
    // page already loaded.
    QTest::newRow("last page") << loaded << page("snap-1", 2, 1, false, none) << true << 3 << false << none;
    // The cursor is taken over with its type unchanged. A number is still no usable cursor for
    // nextPagePath, which gives an empty path for it.
    QTest::newRow("cursor of another type kept")
        << loaded << page("snap-1", 2, 1, true, QJsonValue(42)) << true << 3 << true << QJsonValue(42);
    // Accepted because the snapshot matches. It adds no rows, and since has_more is missing it
    // also ends the snapshot and clears the cursor.
    QTest::newRow("page without rows") << loaded << QJsonObject { { "snapshot_id", "snap-1" } } << true << 2 << false
                                       << none;
    QTest::newRow("another snapshot") << loaded << page("snap-2", 2, 2, true, QJsonValue("c2")) << false << 2 << true
                                      << QJsonValue("c1");
    QTest::newRow("page without snapshot")
        << loaded << QJsonObject { { "rows", numberedRows(2, 1) } } << false << 2 << true << QJsonValue("c1");
    QTest::newRow("snapshot already ended")
        << finished << page("snap-1", 2, 2, false, none) << false << 2 << false << QJsonValue("c1");
    QTest::newRow("has_more absent") << noMoreKey << page("snap-1", 2, 2, false, none) << false << 2 << false
                                     << QJsonValue("c1");
    QTest::newRow("current snapshot empty")
        << unnamed << page("", 2, 2, false, none) << false << 2 << true << QJsonValue("c1");
    QTest::newRow("no current result") << QJsonObject() << page("snap-1", 0, 2, false, none) << false << 0 << false
                                       << none;
    // Null rows read as an empty array, hence the count of 0, but the refusal must leave the null
    // in place and not write an empty list over it.
    QJsonObject nullRows = finished;
    nullRows.insert("rows", QJsonValue::Null);
    QTest::newRow("rows null, snapshot ended")
        << nullRows << page("snap-1", 2, 2, false, none) << false << 0 << false << QJsonValue("c1");
}

void TestReportQuery::appendPage()
{
    QFETCH(QJsonObject, current);
    QFETCH(QJsonObject, answer);
    QFETCH(bool, accepted);
    QFETCH(int, rows);
    QFETCH(bool, hasMore);
    QFETCH(QJsonValue, cursor);

    // appendPage changes `current` in place, so the state to compare with has to be copied before
    // the call.
    const QJsonObject before = current;
    // A marker that must survive success: the reason is written on refusal only.
    QString reason = QStringLiteral("unset");
    QCOMPARE(ReportQuery::appendPage(current, answer, &reason), accepted);
    if (accepted) {
        QCOMPARE(reason, QStringLiteral("unset"));
        const QJsonArray all = current.value("rows").toArray();
        QCOMPARE(all.size(), rows);
        for (int i = 0; i < all.size(); ++i)
            QCOMPARE(all.at(i).toObject().value("group_key").toString(), QString::number(i));
    } else {
        QCOMPARE(reason, notContinuing);
        QCOMPARE(current, before);
    }
    QCOMPARE(current.value("rows").toArray().size(), rows);
    QCOMPARE(current.value("has_more").toBool(), hasMore);
    QCOMPARE(current.value("next_cursor"), cursor);
    // The pages carry no totals of their own, so those of the first answer must outlast each join.
    QCOMPARE(current.value("totals"), before.value("totals"));
    QCOMPARE(current.value("snapshot_id"), before.value("snapshot_id"));
}

void TestReportQuery::appendPageRowsApart_data()
{
    // Called directly, it adds its columns and rows to the table of the slot now being prepared,
    // so a new case there is run against both forms.
    appendPage_data();
}

// The same cases with the rows held beside the result, as the Controller keeps them.
void TestReportQuery::appendPageRowsApart()
{
    QFETCH(QJsonObject, current);
    QFETCH(QJsonObject, answer);
    QFETCH(bool, accepted);
    QFETCH(int, rows);
    QFETCH(bool, hasMore);
    QFETCH(QJsonValue, cursor);

    // Takes the rows out before `before` is copied, so the copy has none either. A missing or null
    // "rows" gives an empty array.
    QJsonArray held = current.take("rows").toArray();
    const QJsonObject before = current;
    const QJsonArray heldBefore = held;
    QString reason = QStringLiteral("unset");
    QCOMPARE(ReportQuery::appendPage(current, held, answer, &reason), accepted);
    // The joined rows belong in `held` alone; putting them back into the result would keep them
    // twice.
    QVERIFY(!current.contains("rows"));
    if (accepted) {
        QCOMPARE(reason, QStringLiteral("unset"));
        for (int i = 0; i < held.size(); ++i)
            QCOMPARE(held.at(i).toObject().value("group_key").toString(), QString::number(i));
    } else {
        QCOMPARE(reason, notContinuing);
        QCOMPARE(current, before);
        QCOMPARE(held, heldBefore);
    }
    QCOMPARE(held.size(), rows);
    QCOMPARE(current.value("has_more").toBool(), hasMore);
    QCOMPARE(current.value("next_cursor"), cursor);
    QCOMPARE(current.value("totals"), before.value("totals"));
}

void TestReportQuery::pagesOfOneSnapshot()
{
    QJsonObject result = page("snap-9", 0, 500, true, QJsonValue("c1"));
    // The totals describe the whole snapshot, 1,500 entries, while the first page holds only 500
    // rows. Joining must neither add to them nor recount them.
    const QJsonObject totals { { "raw_duration_seconds", 540000 }, { "rounded_duration_seconds", 541800 },
        { "entry_count", 1500 } };
    result.insert("totals", totals);
    result.insert("kind", "detailed");

    // The reason is optional and left out here. Rows 0 to 499 are joined by 500 to 999, which
    // gives the 1,000 in the message.
    QVERIFY(ReportQuery::appendPage(result, page("snap-9", 500, 500, true, QJsonValue("c2"))));
    QCOMPARE(ReportQuery::pageMessage(result), QStringLiteral("1000 rows loaded; more remain"));
    QCOMPARE(ReportQuery::nextPagePath(workspace, result),
        "/workspaces/" + workspace + "/report-snapshots/snap-9?limit=500&cursor=c2");

    QVERIFY(ReportQuery::appendPage(result, page("snap-9", 1000, 500, false, none)));
    QCOMPARE(ReportQuery::pageMessage(result), QStringLiteral("All 1500 rows loaded"));
    QCOMPARE(result.value("rows").toArray().size(), 1500);
    QCOMPARE(result.value("totals").toObject(), totals);
    QCOMPARE(result.value("kind").toString(), QStringLiteral("detailed"));
    QVERIFY(!result.contains("next_cursor"));
    QVERIFY(ReportQuery::nextPagePath(workspace, result).isEmpty());

    // A repeated answer to the last page finds the snapshot ended.
    QString reason;
    // The snapshot id still matches, but has_more is now false. Accepting the page would append
    // rows 1,000 to 1,499 a second time.
    QVERIFY(!ReportQuery::appendPage(result, page("snap-9", 1000, 500, false, none), &reason));
    QCOMPARE(reason, notContinuing);
    QCOMPARE(result.value("rows").toArray().size(), 1500);
}

void TestReportQuery::pagesWithRowsApart()
{
    QJsonObject result = page("snap-7", 0, 500, true, QJsonValue("c1"));
    QJsonArray rows = result.take("rows").toArray();
    // Runs twice: at 500 the page says more remain and brings "c2", at 1,000 it is the last and
    // brings no cursor.
    for (int first = 500; first < 1500; first += 500) {
        const bool last = first == 1000;
        QVERIFY(
            ReportQuery::appendPage(result, rows, page("snap-7", first, 500, !last, last ? none : QJsonValue("c2"))));
        // With the rows held apart the result cannot be counted, so the caller passes the number
        // itself.
        QCOMPARE(ReportQuery::pageMessage(result, rows.size()),
            last ? QStringLiteral("All 1500 rows loaded") : QStringLiteral("1000 rows loaded; more remain"));
    }
    QCOMPARE(rows.size(), 1500);
    QCOMPARE(rows.at(1499).toObject().value("group_key").toString(), QStringLiteral("1499"));
    // The count given is the one told; the result's own (absent) rows are not counted.
    QCOMPARE(ReportQuery::pageMessage(result), QStringLiteral("All 0 rows loaded"));
}

void TestReportQuery::loadedMessage_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("message");

    // The answers below hold no rows at all, so the 500 is not counted from them; has_more alone
    // picks the text.
    const QString firstPage
        = QStringLiteral("First 500 rows shown; load more to continue. Exports contain the complete snapshot.");
    QTest::newRow("has_more true") << QByteArray(R"({"has_more":true})") << firstPage;
    QTest::newRow("has_more false") << QByteArray(R"({"has_more":false})") << "Server snapshot loaded";
    QTest::newRow("has_more absent") << QByteArray("{}") << "Server snapshot loaded";
    QTest::newRow("has_more as text") << QByteArray(R"({"has_more":"true"})") << "Server snapshot loaded";
}

void TestReportQuery::loadedMessage()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);
    QCOMPARE(ReportQuery::loadedMessage(object(answer)), message);
}

// The server's own message is used only if it is non-empty text. A missing, numeric or empty one
// gives the caller's fallback, so the user is not shown a blank line.
void TestReportQuery::failureMessage_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("message");

    QTest::newRow("server message") << QByteArray(R"({"error":{"code":"RANGE_TOO_LARGE","message":"Range too large"}})")
                                    << "Report request failed"
                                    << "Range too large";
    QTest::newRow("no error object") << QByteArray("{}") << "Report request failed"
                                     << "Report request failed";
    QTest::newRow("message not text") << QByteArray(R"({"error":{"message":12}})") << "Report page unavailable"
                                      << "Report page unavailable";
    QTest::newRow("empty message") << QByteArray(R"({"error":{"message":""}})") << "Report page unavailable"
                                   << "Report page unavailable";
}

void TestReportQuery::failureMessage()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, fallback);
    QFETCH(QString, message);
    QCOMPARE(ReportQuery::failureMessage(object(answer), fallback), message);
}

// Runs the slots under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestReportQuery)
#include "tst_reportquery.moc"
