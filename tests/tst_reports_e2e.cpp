// Reports end to end: a real Controller (real Vault, stand-in server in open mode over loopback)
// runs a report that the server computes into a snapshot, pages through it by cursor and exports
// it in every format; every way an export can fail leaves the chosen file as it was; a report kept
// across a workspace or server switch still talks to the workspace and server it was made in.
#include "accountflow.h"
#include "controllerprobe.h"
#include "e2e.h"
#include "exportfiles.h"
#include "livecontroller.h"
#include "reports/reportquery.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <QXmlStreamReader>

namespace {

// Entries are seeded at 06:00 to 12:00 UTC from fromDate on, which is morning and afternoon of the
// same day in this zone. No seeded entry crosses local midnight, so the date range alone decides
// which ones the report counts.
const QString fromDate = QStringLiteral("2025-01-01");
const QString toDate = QStringLiteral("2025-06-30");
const QString zone = QStringLiteral("Asia/Jerusalem");
const QString firstPageText
    = QStringLiteral("First 500 rows shown; load more to continue. Exports contain the complete snapshot.");
const QString savedText = QStringLiteral("Report exported from its server snapshot");
const QString failedText = QStringLiteral("Export failed");
const QString unsavedText = QStringLiteral("Unable to save the export");
// Written to the target before an export. It is not empty, so a file that was truncated, removed
// or replaced never compares equal to it.
const QByteArray previous("previous export, must survive\n");
// Chosen against the page size of 500: the query brings 500 rows, the next page makes 1000 and the
// last, short page makes 1234. Changing it also means changing the literal message texts and row
// indexes in firstPageThenTheRest.
constexpr int matching = 1234;

// Descriptions that must come back as the text they are: formulas, markup, quotes, separators,
// a line break and Hebrew.
const QStringList awkward { QStringLiteral("=SUM(A1:A9)"), QStringLiteral("+1 555 0100"), QStringLiteral("-5 minutes"),
    QStringLiteral("@admin ping"), QStringLiteral("<script>alert(1)</script> & <b>bold</b>"),
    QStringLiteral("He said \"ok\", then left"), QStringLiteral("line one\nline two"),
    QString::fromUtf8("עיצוב דף הבית") };

// Maps a row index to its text for both seeding and checking. Indexes 0 to 7 give the awkward
// texts, and from 8 on the index is in the text ("Task 8", "Task 9"), so a missing, doubled or
// misplaced row shows up as a wrong description.
QString description(int i)
{
    return i < awkward.size() ? awkward.at(i) : QStringLiteral("Task %1").arg(i);
}

// What a spreadsheet cell of the CSV holds for a description.
QString guarded(const QString &text)
{
    // Only the first character counts: "=SUM(A1:A9)" becomes "'=SUM(A1:A9)" and "-5 minutes"
    // becomes "'-5 minutes", while "Task 8" stays as it is. The isEmpty() test must come first,
    // because at(0) needs at least one character.
    static const QString formulaStarts = QStringLiteral("=+-@");
    return !text.isEmpty() && formulaStarts.contains(text.at(0)) ? QLatin1Char('\'') + text : text;
}

// `matching` closed entries of the development user in the home workspace, ten a day from
// fromDate, 30 minutes each; and entries the report must leave out: a deleted one and one of the
// day before the range.
void seedReportEntries(LiveController &live, const QString &workspaceId = QString())
{
    const QDateTime first(QDate::fromString(fromDate, Qt::ISODate), QTime(6, 0), Qt::UTC);
    // One object is reused for all calls: each pass overwrites the description, and workspace_id,
    // once set, stays in for every entry including the two that must be left out.
    QJsonObject fields;
    if (!workspaceId.isEmpty())
        fields.insert(QStringLiteral("workspace_id"), workspaceId);
    for (int i = 0; i < matching; ++i) {
        // Integer division picks the day and the remainder the slot of 40 minutes. For i = 1233
        // that is day 123 and slot 3, so 2025-05-04 at 08:00 UTC, well before toDate. Starts rise
        // with i, so the order by start equals the order by index, which the row checks rely on.
        const QDateTime start = first.addDays(i / 10).addSecs((i % 10) * 40 * 60);
        fields.insert(QStringLiteral("description"), description(i));
        live.seedEntry(SyncState::utcStamp(start), SyncState::utcStamp(start.addSecs(1800)), fields);
    }
    // The deleted entry lies inside the range, so nothing but its deleted_at can keep it out of
    // the report.
    fields.insert(QStringLiteral("description"), QStringLiteral("deleted"));
    fields.insert(QStringLiteral("deleted_at"), QStringLiteral("2025-01-03T12:00:00Z"));
    live.seedEntry(QStringLiteral("2025-01-02T10:00:00Z"), QStringLiteral("2025-01-02T11:00:00Z"), fields);
    // Has to go before the next entry is seeded; otherwise that one would be left out for being
    // deleted and would no longer test the start of the range.
    fields.remove(QStringLiteral("deleted_at"));
    fields.insert(QStringLiteral("description"), QStringLiteral("the day before"));
    live.seedEntry(QStringLiteral("2024-12-31T08:00:00Z"), QStringLiteral("2024-12-31T09:00:00Z"), fields);
}

// Sends the one query that all cases share. It returns before the answer is in, so callers follow
// it with waitIdle().
void runQuery(Controller &c)
{
    c.queryReport(QStringLiteral("detailed"), fromDate, toDate, zone, QStringLiteral("project"));
}

// Runs the event loop through the E2E helper until the Controller is no longer busy and passes on
// the helper's verdict. Idle says nothing about success: a refused request ends idle too, so
// callers check the message or the rows afterwards.
bool waitIdle(Controller &c)
{
    return E2E::waitUntil([&c] { return !c.busy(); });
}

// Starts an export into path and waits for its outcome on the status line.
QString exportTo(Controller &c, const QString &format, const QString &path)
{
    // The path is captured by value, so the chooser does not depend on this function's parameters
    // however long the Controller keeps it.
    c.setSaveFileChooser([path](const QString &, const QString &, const QString &) { return path; });
    // Without this, the "Report exported..." text of an earlier export would satisfy the wait
    // below at once, before the new export had done anything.
    ControllerProbe::setMessage(c, QString());
    c.downloadReport(format);
    // An export does not set busy, so waitIdle() would return too early here; one of the three
    // outcome texts is the signal. If none appears in time, whatever the message then holds is
    // returned and the caller's comparison fails.
    E2E::waitUntil(
        [&c] { return c.message() == savedText || c.message() == failedText || c.message() == unsavedText; });
    return c.message();
}

// A file that cannot be opened reads as empty. Comparing with the non-empty `previous` therefore
// also notices a file that has vanished.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the file or truncates an existing one, but does not create folders. It reports through
// its result, so that callers can wrap it in QVERIFY, which returns from the test function itself.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Reads the id from the report the Controller holds now. A missing id gives an empty string, so
// callers need a loaded report before they build a path from it.
QString snapshotOf(const Controller &c)
{
    return ControllerProbe::report(c).value(QStringLiteral("snapshot_id")).toString();
}

// The cursor belongs to the last page received and is replaced by the next one, so a test must
// read it before it asks for that page.
QString cursorOf(const Controller &c)
{
    return ControllerProbe::report(c).value(QStringLiteral("next_cursor")).toString();
}

// Walks the worksheet once and collects the text of each t element while counting row and f
// elements. For a sheet with one row holding one t with "a" and no f, it returns ["a"] with
// rowCount 1, formulas 0 and wellFormed true. The counters are reset here, so callers need not
// initialise them.
QStringList inlineTexts(const QByteArray &sheet, int *rowCount, int *formulas, bool *wellFormed)
{
    QStringList texts;
    QXmlStreamReader xml(sheet);
    *rowCount = 0;
    *formulas = 0;
    // atEnd() also turns true on a parse error, so a broken sheet ends the loop. That is why
    // hasError() is asked afterwards, and why the texts and counts mean little when wellFormed is
    // false.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // name() is the local name without a namespace prefix. The readElementText() call further
        // down moves the reader on to the closing t tag, so a text is not visited twice.
        if (xml.name() == QLatin1String("row"))
            ++*rowCount;
        else if (xml.name() == QLatin1String("f"))
            ++*formulas;
        else if (xml.name() == QLatin1String("t"))
            texts.append(xml.readElementText());
    }
    *wellFormed = !xml.hasError();
    return texts;
}

// Answers every request with a body of `size` bytes in chunked transfer encoding, so that no
// length is announced before the body.
class ChunkedServer : public QTcpServer
{
public:
    explicit ChunkedServer(qint64 size)
        : m_size(size)
    {
        // Takes every connection that is pending, not just one per signal. The sockets belong to
        // this server until they delete themselves on disconnect.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }
    // First line of the latest complete request, without the line break. It stays empty if no
    // request arrived, which lets the test prove that the export really came here.
    QByteArray requestLine;

private:
    void serve(QTcpSocket *socket)
    {
        // Each connection has its own buffer. The shared pointer is held by the handler below, so
        // the buffer lives as long as the socket's connection to it.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            // The request may arrive in several pieces; nothing is answered until the blank line
            // that ends the headers is there. The requests served here are GETs without a body, so
            // that line is also the end of the request.
            if (!received->contains("\r\n\r\n"))
                return;
            requestLine = received->left(received->indexOf("\r\n"));
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nTransfer-Encoding: chunked\r\n"
                          "Connection: close\r\n\r\n");
            // Sends the body in chunks of at most 65536 bytes, each preceded by its size in
            // hexadecimal. For 100001 bytes these are "10000" (65536) and "86a1" (34465). The sum
            // of the chunks must be exactly m_size, since the limit test turns on a single byte.
            for (qint64 left = m_size; left > 0;) {
                const qint64 size = qMin<qint64>(left, 65536);
                socket->write(QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'x') + "\r\n");
                left -= size;
            }
            // The zero-length chunk marks a complete body. Without it the client would see a
            // broken transfer, and a failed export would no longer prove anything about the limit.
            socket->write("0\r\n\r\n");
            // Closes only after the pending data has been written, so the large body is not cut
            // off.
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
    qint64 m_size;
};

} // namespace

// Most cases share one Controller and its server through m_live, while those that switch workspace
// or server or sign in build their own. Slots run in the order declared here. A case that changes
// limits, faults, the selected workspace or the report's server on the shared Controller has to
// put them back before its first check on the outcome, because a failing check leaves the function
// at once.
class TestReportsEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void firstPageThenTheRest();
    void exportFormats_data();
    void exportFormats();
    void exportFailuresKeepTheFile_data();
    void exportFailuresKeepTheFile();
    void exportWithoutAnnouncedLength_data();
    void exportWithoutAnnouncedLength();
    void refusedQueryAndPage_data();
    void refusedQueryAndPage();
    void pageAfterTheWorkspaceChangedIsDropped();
    void reportStaysBoundAcrossAWorkspaceSwitch();
    void reportStaysBoundAcrossAServerSwitch();
    void signedInRequestsCarryTheSession();
    void exportKeepsTheSessionWithItsServer();

private:
    // Ensures the shared report holds every row of a fresh snapshot.
    bool loadWholeReport();

    // A pointer, so that the Controller is built in initTestCase(), after the application names
    // are set, and not together with the test object.
    std::unique_ptr<LiveController> m_live;
    // Holds the files of exportFormats(); the other cases that write files make a folder of their
    // own.
    QTemporaryDir m_folder;
};

void TestReportsEndToEnd::initTestCase()
{
    // Qt derives settings and data locations from these names, so they have to be set before the
    // Controller is created.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    QVERIFY(m_folder.isValid());
    m_live = std::make_unique<LiveController>();
    // The shared Controller lives through every case; its periodic sync must not start a load (and
    // set busy) in the middle of one, which a slow machine otherwise sees.
    ControllerProbe::stopSyncTimer(m_live->controller());
    // The shared server gets its entries once, before the Controller connects, and no case adds
    // more to it. Each query on it can therefore expect the same 1234 rows.
    seedReportEntries(*m_live);
    QVERIFY(m_live->connect());
}

void TestReportsEndToEnd::cleanupTestCase()
{
    // Ends the Controller and its server here and not in the destructor of the test object, where
    // m_folder, declared later, would be removed before them.
    m_live.reset();
}

// Leaves the shared Controller with all 1234 rows, whatever the case before did to the report. It
// returns a bool because QVERIFY cannot be used in a function that returns a value.
bool TestReportsEndToEnd::loadWholeReport()
{
    Controller &c = m_live->controller();
    // The periodic sync may be running: every step below expects an idle Controller.
    if (!waitIdle(c))
        return false;
    // A report that is already complete is kept, so the rows of a data-driven case do not each
    // load three pages again. Both conditions are needed: the row count alone does not tell
    // whether the Controller still expects a further page.
    if (ControllerProbe::reportRowCount(c) == matching && !c.reportHasMore())
        return true;
    runQuery(c);
    if (!waitIdle(c))
        return false;
    // Pages have to be fetched one after the other, as each request needs the cursor from the
    // answer before it. Starting from 500 rows this takes two passes, to 1000 and to 1234.
    while (c.reportHasMore()) {
        c.loadMoreReport();
        if (!waitIdle(c))
            return false;
    }
    // Having no further page is not enough, since a failed query could also end there; the count
    // is what decides.
    return ControllerProbe::reportRowCount(c) == matching;
}

// Follows one report from the query through both further pages to the attempt to load beyond the
// end, comparing what the Controller shows with what the server logged at each step.
void TestReportsEndToEnd::firstPageThenTheRest()
{
    Controller &c = m_live->controller();
    DevServer &server = m_live->server();
    const QString base = QStringLiteral("/v1/workspaces/") + m_live->workspaceId();
    // The counts below mean "since here", so earlier traffic on the shared server must go first.
    server.clearRequestLog();

    runQuery(c);
    // Busy is set within the call itself. Were it set later, waitIdle() could return before the
    // request had even started.
    QVERIFY(c.busy());
    QVERIFY(waitIdle(c));
    QCOMPARE(c.message(), firstPageText);
    QCOMPARE(c.reportRows().size(), 500);
    QVERIFY(c.reportHasMore());
    // Kept for the comparison after the last page: the totals cover the whole snapshot from the
    // first page on and must not change as rows are added.
    const QVariantMap totals = c.reportTotals();
    QCOMPARE(totals.value(QStringLiteral("entry_count")).toInt(), matching);
    // 1234 entries of 1800 seconds each make 2221200. The deleted entry and the one from the day
    // before last an hour each, so either slipping in would add 3600.
    QCOMPARE(totals.value(QStringLiteral("raw_duration_seconds")).toLongLong(), qint64(matching) * 1800);
    // The query asks for no rounding, so the totals must not offer a rounded figure.
    QVERIFY(!totals.contains(QStringLiteral("rounded_duration_seconds")));
    // Rows come in the order the server computed them: here by start.
    QCOMPARE(c.reportRows()
                 .at(4)
                 .toMap()
                 .value(QStringLiteral("entry"))
                 .toMap()
                 .value(QStringLiteral("description"))
                 .toString(),
        awkward.at(4));

    // The query as sent: the body, no filters, a fresh idempotency key.
    const QList<LoggedRequest> queries = E2E::requests(server, "POST", base + QStringLiteral("/reports/"));
    QCOMPARE(queries.size(), 1);
    QCOMPARE(queries.first().target, base + QStringLiteral("/reports/detailed/query"));
    // QJsonDocument writes object keys in alphabetical order, so the compact text can be compared
    // as a whole. This also catches a field that should not be sent, such as a filter.
    QCOMPARE(QJsonDocument(queries.first().json()).toJson(QJsonDocument::Compact),
        QByteArray(
            R"({"from_date":"2025-01-01","group_by":["project"],"limit":500,"timezone":"Asia/Jerusalem","to_date":"2025-06-30"})"));
    QVERIFY(!queries.first().header("Idempotency-Key").isEmpty());

    // Two pages by cursor. Every cursor of this server holds "+", "/" and "=", which must travel
    // percent-encoded and arrive byte for byte.
    const QString snapshot = snapshotOf(c);
    for (int page = 1; page <= 2; ++page) {
        // Read before the request, because the answer replaces it with the cursor of the page
        // after.
        const QString cursor = cursorOf(c);
        QVERIFY(cursor.contains(QLatin1Char('+')) && cursor.contains(QLatin1Char('/'))
            && cursor.contains(QLatin1Char('=')));
        // Cleared in each pass, so that exactly one request per page can be demanded.
        server.clearRequestLog();
        c.loadMoreReport();
        QVERIFY(c.busy());
        QVERIFY(waitIdle(c));
        const QList<LoggedRequest> pages = E2E::requests(server, "GET", base + QStringLiteral("/report-snapshots/"));
        QCOMPARE(pages.size(), 1);
        const QString target = pages.first().target;
        QCOMPARE(target,
            base + QStringLiteral("/report-snapshots/") + snapshot + QStringLiteral("?limit=500&cursor=")
                + ReportQuery::encodeCursor(cursor));
        // The 7 is the length of "cursor=", so what remains is the encoded cursor alone. It is the
        // last parameter, hence nothing has to be cut off behind it.
        const QString sentCursor = target.mid(target.indexOf(QStringLiteral("cursor=")) + 7);
        QVERIFY(!sentCursor.contains(QLatin1Char('+')) && !sentCursor.contains(QLatin1Char('/'))
            && !sentCursor.contains(QLatin1Char('=')));
        // Decoding what was sent must give back the original cursor. An unencoded "+" in
        // particular could be read as a space by a server.
        QCOMPARE(QUrl::fromPercentEncoding(sentCursor.toLatin1()), cursor);
        // Only the first pass leaves rows behind; the state after the second one, with 1234 rows,
        // is checked below the loop.
        if (page == 1) {
            QCOMPARE(c.message(), QStringLiteral("1000 rows loaded; more remain"));
            QCOMPARE(c.reportRows().size(), 1000);
            QVERIFY(c.reportHasMore());
        }
    }
    QCOMPARE(c.message(), QStringLiteral("All 1234 rows loaded"));
    QCOMPARE(c.reportRows().size(), matching);
    QVERIFY(!c.reportHasMore());
    QCOMPARE(c.reportTotals(), totals);
    // The indexes are the first and last rows of the three pages. A row lost or repeated where two
    // pages meet would shift the descriptions from there on, for example at 500 or 1000.
    for (int i : { 0, 499, 500, 999, 1000, 1233 })
        QCOMPARE(c.reportRows()
                     .at(i)
                     .toMap()
                     .value(QStringLiteral("entry"))
                     .toMap()
                     .value(QStringLiteral("description"))
                     .toString(),
            description(i));

    // Nothing further to load: no request, no message.
    server.clearRequestLog();
    // The call must return without becoming busy. Waiting for quiet afterwards gives a request
    // that was wrongly sent time to reach the log before it is searched.
    c.loadMoreReport();
    QVERIFY(!c.busy());
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(E2E::requests(server, "GET", base + QStringLiteral("/report-snapshots/")).isEmpty());
    QCOMPARE(c.message(), QStringLiteral("All 1234 rows loaded"));
}

void TestReportsEndToEnd::exportFormats_data()
{
    // The one value serves as the argument of downloadReport(), as the file extension and as the
    // format parameter expected in the request.
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("xlsx") << "xlsx";
    QTest::newRow("json") << "json";
    QTest::newRow("html") << "html";
}

// Exports the complete report over an existing file, then reads the result with tools of its own
// for each format. It does not go through exportTo(), because the title and the proposed name
// given to the chooser are checked as well.
void TestReportsEndToEnd::exportFormats()
{
    QFETCH(QString, format);
    QVERIFY(loadWholeReport());
    Controller &c = m_live->controller();
    DevServer &server = m_live->server();
    const QString path = m_folder.filePath(QStringLiteral("report.") + format);
    QVERIFY(writeFile(path, previous));

    QString title;
    QString proposed;
    // Captures locals by reference, so this chooser is good only for the export below. A later
    // export on the shared Controller must install its own first, as exportTo() does.
    c.setSaveFileChooser([&](const QString &t, const QString &name, const QString &) {
        title = t;
        proposed = name;
        return path;
    });
    server.clearRequestLog();
    ControllerProbe::setMessage(c, QString());
    c.downloadReport(format);
    // Exporting leaves the Controller free for other work, unlike a query or a page. The end is
    // therefore recognised by the message, which was cleared just before.
    QVERIFY(!c.busy());
    QVERIFY(E2E::waitUntil([&c] { return !c.message().isEmpty(); }));
    QCOMPARE(c.message(), savedText);
    QCOMPARE(title, QStringLiteral("Save report"));
    QCOMPARE(proposed, QStringLiteral("timer-report.") + format);

    const QList<LoggedRequest> sent = E2E::requests(server, "GET", QStringLiteral("/v1/workspaces/"));
    // Exactly one request also shows that the export comes from the server's snapshot and does not
    // fetch the pages again.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().target,
        QStringLiteral("/v1/workspaces/") + m_live->workspaceId() + QStringLiteral("/report-snapshots/") + snapshotOf(c)
            + QStringLiteral("/export?format=") + format);
    // A GET without a body has no content type to declare, and as it changes nothing it needs no
    // idempotency key.
    QVERIFY(!sent.first().hasHeader("Content-Type"));
    QVERIFY(!sent.first().hasHeader("Idempotency-Key"));
    QVERIFY(!sent.first().hasHeader("Authorization")); // open mode, nobody signed in

    const QByteArray bytes = readAll(path);
    QVERIFY(bytes != previous);
    // The filter matches part of a name, so a temporary file such as "report.csv.abc" left beside
    // the result would be counted and make this 2.
    QCOMPARE(QDir(m_folder.path()).entryList(QDir::Files).filter(QStringLiteral("report.") + format).size(), 1);

    if (format == QLatin1String("csv")) {
        // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
        // the encoding. They are cut off with mid(3) before parsing, or they would stick to the
        // first header cell.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        bool ok = false;
        const QList<QStringList> lines = ExportFiles::parseCsv(QString::fromUtf8(bytes.mid(3)), &ok);
        QVERIFY(ok);
        // One header, 1234 entries and one total line: 1236. The description with a line break
        // must not add a line, which holds only if its cell is quoted.
        QCOMPARE(lines.size(), 1 + matching + 1);
        const QStringList header = lines.first();
        // Columns are looked up by title, so their order may change without breaking the test.
        // indexOf() gives -1 for a missing title, which has to be ruled out before at() uses it.
        const qsizetype descriptionColumn = header.indexOf(QStringLiteral("Description"));
        const qsizetype secondsColumn = header.indexOf(QStringLiteral("Duration (seconds)"));
        QVERIFY(descriptionColumn >= 0 && secondsColumn >= 0);
        for (int i = 0; i < matching; ++i) {
            QCOMPARE(lines.at(i + 1).size(), header.size());
            QCOMPARE(lines.at(i + 1).at(descriptionColumn), guarded(description(i)));
            QCOMPARE(lines.at(i + 1).at(secondsColumn), QStringLiteral("1800"));
        }
        QCOMPARE(lines.last().first(), QStringLiteral("Total"));
        QCOMPARE(lines.last().at(secondsColumn), QString::number(qint64(matching) * 1800));
    } else if (format == QLatin1String("xlsx")) {
        QString problem;
        const QList<ExportFiles::ZipEntry> entries = ExportFiles::readZip(bytes, &problem);
        QVERIFY2(!entries.isEmpty(), qPrintable(problem));
        QStringList names;
        for (const ExportFiles::ZipEntry &entry : entries)
            names.append(entry.name);
        // Sorted because the order of the parts in the archive is not what is tested; the set of
        // names is, and a surplus part fails too.
        names.sort();
        QCOMPARE(names,
            QStringList({ QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels/.rels"),
                QStringLiteral("xl/_rels/workbook.xml.rels"), QStringLiteral("xl/styles.xml"),
                QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/worksheets/sheet1.xml") }));
        // The archive has to be accepted by Python and unzip as well as by the reader above, which
        // could share a misunderstanding with the writer.
        QVERIFY2(ExportFiles::pythonZipAccepts(path, &problem), qPrintable(problem));
        QVERIFY2(ExportFiles::unzipAccepts(path, &problem), qPrintable(problem));
        const QByteArray sheet
            = ExportFiles::pythonZipMember(path, QStringLiteral("xl/worksheets/sheet1.xml"), &problem);
        QVERIFY2(!sheet.isEmpty(), qPrintable(problem));
        int rows = 0;
        int formulas = 0;
        bool wellFormed = false;
        const QStringList texts = inlineTexts(sheet, &rows, &formulas, &wellFormed);
        QVERIFY(wellFormed);
        QCOMPARE(rows, 1 + matching + 1);
        // Text that starts with "=" must be stored as text and not as a formula.
        QCOMPARE(formulas, 0);
        // Unlike in the CSV, the texts are expected without the leading apostrophe: the cells
        // carry their type, so "=SUM(A1:A9)" comes back exactly as entered.
        for (const QString &text : awkward)
            QVERIFY2(texts.contains(text), qPrintable(text));
        for (const QString &part : { QStringLiteral("[Content_Types].xml"), QStringLiteral("xl/workbook.xml") }) {
            QXmlStreamReader xml(ExportFiles::pythonZipMember(path, part));
            while (!xml.atEnd())
                xml.readNext();
            QVERIFY2(!xml.hasError(), qPrintable(part));
        }
    } else if (format == QLatin1String("json")) {
        // Anything that is not a JSON object becomes an empty one here, and the comparison of the
        // snapshot id then fails.
        const QJsonObject document = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(document.value(QStringLiteral("snapshot_id")).toString(), snapshotOf(c));
        // Both sides are compared as variant maps, so the file must hold the same totals that the
        // Controller shows, key by key.
        QCOMPARE(document.value(QStringLiteral("totals")).toObject().toVariantMap(), c.reportTotals());
        const QJsonArray rows = document.value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), matching);
        for (int i = 0; i < matching; ++i)
            QCOMPARE(rows.at(i)
                         .toObject()
                         .value(QStringLiteral("entry"))
                         .toObject()
                         .value(QStringLiteral("description"))
                         .toString(),
                description(i));
    } else {
        const QString page = QString::fromUtf8(bytes);
        QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
        // The description has to appear with its markup escaped, and the two checks that follow
        // make sure that no raw form of it is present anywhere in the page.
        QVERIFY(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &lt;b&gt;bold&lt;/b&gt;")));
        QVERIFY(!page.contains(QStringLiteral("<script")));
        QVERIFY(!page.contains(QStringLiteral("<b>")));
        QVERIFY(page.contains(QStringLiteral("He said &quot;ok&quot;, then left")));
        QVERIFY(page.contains(QString::fromUtf8("עיצוב דף הבית")));
        // Header, entries and total again make 1236. Only tr tags without attributes are counted.
        QCOMPARE(page.count(QStringLiteral("<tr>")), 1 + matching + 1);
    }
}

// The expected text separates two groups: "Export failed" when the answer is unusable, "Unable to
// save the export" when the answer is fine but the chosen place cannot be written.
void TestReportsEndToEnd::exportFailuresKeepTheFile_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("expected");

    QTest::newRow("404") << "404" << failedText;
    QTest::newRow("redirect not followed") << "redirect" << failedText;
    QTest::newRow("no answer until the transfer time-out") << "hang" << failedText;
    QTest::newRow("part of the body, then silence") << "stall" << failedText;
    QTest::newRow("one byte at a time: given up as stalled") << "drip" << failedText;
    QTest::newRow("proxy error page") << "html" << failedText;
    QTest::newRow("empty 200") << "empty" << failedText;
    QTest::newRow("larger than the limit") << "limit" << failedText;
    QTest::newRow("folder missing") << "missing folder" << unsavedText;
    QTest::newRow("a file stands where the folder should be") << "file for folder" << unsavedText;
    QTest::newRow("no user can write there: a path under the previous export") << "under a file" << unsavedText;
    QTest::newRow("a folder has the chosen name") << "target is a folder" << unsavedText;
}

// Each row sets up one obstacle, exports to `target` and compares the folder before and after. The
// situation is told apart by its text, and the last else takes whatever is left, so a new row
// needs a branch of its own in the set-up and, where the old bytes lie elsewhere, in the checks at
// the end.
void TestReportsEndToEnd::exportFailuresKeepTheFile()
{
    QFETCH(QString, situation);
    QFETCH(QString, expected);
    QVERIFY(loadWholeReport());
    Controller &c = m_live->controller();
    DevServer &server = m_live->server();
    const QString exportPath = QStringLiteral("/v1/workspaces/") + m_live->workspaceId()
        + QStringLiteral("/report-snapshots/") + snapshotOf(c) + QStringLiteral("/export");

    // A new folder for each row keeps the listings free of what other rows left.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString target = folder.filePath(QStringLiteral("report.csv"));
    QVERIFY(writeFile(target, previous));

    // The fault's path also serves as a switch: the branches in which the server answers normally
    // clear it, and then no fault is added.
    DevFault fault;
    fault.path = exportPath;
    if (situation == QLatin1String("404")) {
        fault.status = 404;
        fault.content = R"({"error":{"code":"REPORT_SNAPSHOT_NOT_FOUND","message":"gone"}})";
    } else if (situation == QLatin1String("redirect")) {
        fault.kind = DevFault::Kind::Redirect;
        // Points to an address on the same server, so a redirect that was followed would be logged
        // and break the count of one request at the end.
        fault.location = (E2E::address(server) + exportPath + QStringLiteral("?format=json")).toUtf8();
    } else if (situation == QLatin1String("hang")) {
        fault.kind = DevFault::Kind::Hang;
        // Shortened so that the silent server costs 300 ms and not the full time-out of 12000 ms.
        ControllerProbe::setReportExportTimeout(c, 300);
    } else if (situation == QLatin1String("stall")) {
        fault.kind = DevFault::Kind::PartialThenStall;
        ControllerProbe::setReportExportTimeout(c, 300);
    } else if (situation == QLatin1String("drip")) {
        // Every byte restarts the transfer time-out; the export is given up as stalled.
        fault.kind = DevFault::Kind::Drip;
        // A byte every 200 ms keeps arriving well within the transfer time-out, which is left as
        // it is here. Only the stall rule, tightened on the next line, can end this export.
        fault.intervalMs = 200;
        ControllerProbe::setStallRule(c, { 64, 1500 });
    } else if (situation == QLatin1String("html")) {
        fault.status = 502;
        fault.body = DevFault::Body::Html;
    } else if (situation == QLatin1String("empty")) {
        // The status alone reports success, so this shows that an answer without content must not
        // replace the file.
        fault.status = 200;
        fault.body = DevFault::Body::Empty;
    } else if (situation == QLatin1String("limit")) {
        // The server gives its normal answer. With 1234 entries the CSV is longer than 1000 bytes
        // in any case, since the line ends alone exceed that.
        fault.path.clear();
        ControllerProbe::setReportExportLimit(c, 1000);
    } else {
        fault.path.clear();
        if (situation == QLatin1String("missing folder")) {
            target = folder.filePath(QStringLiteral("missing/report.csv"));
        } else if (situation == QLatin1String("file for folder")) {
            // Refused whatever the permissions, also to root.
            QVERIFY(writeFile(folder.filePath(QStringLiteral("blocked")), previous));
            target = folder.filePath(QStringLiteral("blocked/report.csv"));
        } else if (situation == QLatin1String("under a file")) {
            // Folder permissions do not bind root, who runs the tests in CI; a path under a regular
            // file cannot be written by anyone.
            target = folder.filePath(QStringLiteral("report.csv/report.csv"));
        } else {
            // The folder under the chosen name is given content, so the check at the end can also
            // tell that it was not emptied or replaced.
            target = folder.filePath(QStringLiteral("taken"));
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("taken")));
            QVERIFY(writeFile(target + QStringLiteral("/keep.txt"), previous));
        }
    }
    if (!fault.path.isEmpty())
        server.addFault(fault);
    // Taken after the set-up, so files and folders made for the situation are part of it. Hidden
    // entries are included, because a temporary file could be one.
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    server.clearRequestLog();

    const QString outcome = exportTo(c, QStringLiteral("csv"), target);
    // Faults and limits are put back before the first comparison. A failing QCOMPARE returns at
    // once and would otherwise pass them on to the next row through the shared Controller.
    server.clearFaults();
    ControllerProbe::setReportExportTimeout(c, 12000);
    ControllerProbe::setReportExportLimit(c, 268435456);
    ControllerProbe::setStallRule(c, StalledTransfer::standardRule);

    QCOMPARE(outcome, expected);
    QVERIFY(!c.busy());
    // The chosen name holds what it held before, and nothing was left beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    // The old bytes lie in a different place in each situation. For the missing folder there was
    // no file under the chosen name, and the equal listings already show that none was created.
    if (situation == QLatin1String("target is a folder"))
        QCOMPARE(readAll(target + QStringLiteral("/keep.txt")), previous);
    else if (situation == QLatin1String("file for folder"))
        QCOMPARE(readAll(folder.filePath(QStringLiteral("blocked"))), previous);
    else if (situation == QLatin1String("under a file"))
        QCOMPARE(readAll(folder.filePath(QStringLiteral("report.csv"))), previous);
    else if (situation != QLatin1String("missing folder"))
        QCOMPARE(readAll(target), previous);
    // One request, never a second one to where a redirect pointed.
    QCOMPARE(E2E::requests(server, "GET", QStringLiteral("/v1/workspaces/")).size(), 1);
}

void TestReportsEndToEnd::exportWithoutAnnouncedLength_data()
{
    // A size is 64 bits wide, as in ChunkedServer. QFETCH needs the same type as the column, hence
    // the explicit qint64 in each row.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("expected");
    QTest::newRow("under the limit") << qint64(90000) << savedText;
    QTest::newRow("at the limit") << qint64(100000) << savedText;
    // Together with the row above this fixes the limit as inclusive: 100000 bytes are saved,
    // 100001 are not.
    QTest::newRow("one byte over the limit") << qint64(100001) << failedText;
    QTest::newRow("far over the limit") << qint64(400000) << failedText;
}

// A server that announces no length is held to the limit while the body is written out.
void TestReportsEndToEnd::exportWithoutAnnouncedLength()
{
    QFETCH(qint64, size);
    QFETCH(QString, expected);
    QVERIFY(loadWholeReport());
    Controller &c = m_live->controller();
    // Answers whatever path is asked for, so the snapshot id of the real server can be used in the
    // request although this server knows no snapshots.
    ChunkedServer chunked(size);
    QVERIFY(chunked.listen(QHostAddress::LocalHost));
    // Only the server recorded for the report is changed; the Controller stays connected to its
    // own. The port is known only after listen() has picked a free one.
    ControllerProbe::setReportServer(c, QStringLiteral("http://127.0.0.1:%1").arg(chunked.serverPort()));
    ControllerProbe::setReportExportLimit(c, 100000);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report.csv"));
    QVERIFY(writeFile(path, previous));
    const QString outcome = exportTo(c, QStringLiteral("csv"), path);
    // Put back before the checks, since later cases use the same report and `chunked` ends with
    // this function.
    ControllerProbe::setReportServer(c, E2E::address(m_live->server()));
    ControllerProbe::setReportExportLimit(c, 268435456);

    QCOMPARE(outcome, expected);
    QVERIFY(chunked.requestLine.startsWith("GET /v1/workspaces/"));
    // On success the file must hold each byte of the body and nothing of the old content. On
    // failure the old content must be intact, although part of the new body had already arrived.
    QCOMPARE(readAll(path), expected == savedText ? QByteArray(size, 'x') : previous);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("report.csv") });
}

void TestReportsEndToEnd::refusedQueryAndPage_data()
{
    // `page` selects whether the further page or the query itself is refused, and `html` whether
    // the answer is a proxy's page or the server's JSON error.
    QTest::addColumn<bool>("page");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QString>("expected");

    // A message in the JSON error is shown as it is; when the answer holds none, a fixed text for
    // the kind of request takes its place.
    QTest::newRow("query, server message") << false << 422 << false << "Range too large";
    QTest::newRow("query, proxy page") << false << 502 << true << "Report request failed";
    QTest::newRow("page, server message") << true << 500 << false << "Range too large";
    QTest::newRow("page, proxy page") << true << 502 << true << "Report page unavailable";
}

void TestReportsEndToEnd::refusedQueryAndPage()
{
    QFETCH(bool, page);
    QFETCH(int, status);
    QFETCH(bool, html);
    QFETCH(QString, expected);

    Controller &c = m_live->controller();
    DevServer &server = m_live->server();
    // Starts each row from a first page with more to come, since loading a page needs a cursor and
    // the checks below expect 500 rows.
    runQuery(c);
    QVERIFY(waitIdle(c));
    QCOMPARE(c.message(), firstPageText);
    const QString snapshot = snapshotOf(c);
    const QVariantMap totals = c.reportTotals();

    DevFault fault;
    // The path has no query part, so the fault applies to a page request whatever cursor it
    // carries.
    fault.path = QStringLiteral("/v1/workspaces/") + m_live->workspaceId()
        + (page ? QStringLiteral("/report-snapshots/") + snapshot : QStringLiteral("/reports/detailed/query"));
    fault.status = status;
    fault.body = html ? DevFault::Body::Html : DevFault::Body::Json;
    fault.content
        = html ? QByteArray() : QByteArray(R"({"error":{"code":"RANGE_TOO_LARGE","message":"Range too large"}})");
    server.addFault(fault);
    if (page)
        c.loadMoreReport();
    else
        runQuery(c);
    QVERIFY(c.busy());
    QVERIFY(waitIdle(c));
    server.clearFaults();

    QCOMPARE(c.message(), expected);
    // The previous result stays as it was.
    QCOMPARE(snapshotOf(c), snapshot);
    QCOMPARE(c.reportRows().size(), 500);
    QCOMPARE(c.reportTotals(), totals);
    // The cursor has survived the refusal, so the same page can be asked for again.
    QVERIFY(c.reportHasMore());
}

// The page asked for belongs to a workspace that is no longer selected when it arrives, so it must
// end the busy state without adding rows or touching the message.
void TestReportsEndToEnd::pageAfterTheWorkspaceChangedIsDropped()
{
    Controller &c = m_live->controller();
    DevServer &server = m_live->server();
    runQuery(c);
    QVERIFY(waitIdle(c));
    const QString home = m_live->workspaceId();

    DevFault slow;
    // The answer is the real one, only 300 ms late. That leaves time to move the selection, and
    // the rows are dropped for that reason and not because of an error.
    slow.kind = DevFault::Kind::PassThrough;
    slow.path = QStringLiteral("/v1/workspaces/") + home + QStringLiteral("/report-snapshots/") + snapshotOf(c);
    slow.delayMs = 300;
    server.addFault(slow);
    // A text that no report step sets, so any message from the late page would be noticed.
    ControllerProbe::setMessage(c, QStringLiteral("before"));
    c.loadMoreReport();
    QVERIFY(c.busy());
    // The selection moves while the page is on its way.
    ControllerProbe::setWorkspace(c, QStringLiteral("00000000-0000-4000-8000-000000000001"));
    QVERIFY(waitIdle(c));
    // Restored before the checks, because the Controller is shared.
    ControllerProbe::setWorkspace(c, home);

    QCOMPARE(c.message(), QStringLiteral("before"));
    QCOMPARE(c.reportRows().size(), 500);
    QVERIFY(c.reportHasMore());
}

void TestReportsEndToEnd::reportStaysBoundAcrossAWorkspaceSwitch()
{
    // Uses its own Controller and server, as a real switch reloads the workspace and would disturb
    // the shared ones.
    LiveController live;
    const QString home = live.homeWorkspace();
    // Created before connecting, so that the Controller can learn of both workspaces when it
    // loads.
    const QString second = live.server().createWorkspace(QStringLiteral("Second"), live.userId());
    QVERIFY(!second.isEmpty());
    seedReportEntries(live);
    QVERIFY(live.connect());
    Controller &c = live.controller();
    QCOMPARE(c.workspace(), home);

    runQuery(c);
    QVERIFY(waitIdle(c));
    const QString snapshot = snapshotOf(c);
    QVERIFY(!snapshot.isEmpty());

    // Counted before the switch, so that settle() waits for a load that follows it and is not
    // satisfied by an earlier one.
    int before = live.readyCount();
    c.selectWorkspace(second);
    QVERIFY(live.settle(before));
    QCOMPARE(c.workspace(), second);
    // The report of the first workspace is still shown...
    QCOMPARE(c.reportRows().size(), 500);

    // ...and its next page comes from the workspace it was made in.
    live.server().clearRequestLog();
    c.loadMoreReport();
    QVERIFY(waitIdle(c));
    QCOMPARE(c.message(), QStringLiteral("1000 rows loaded; more remain"));
    QList<LoggedRequest> sent = E2E::requests(live.server(), "GET", QStringLiteral("/v1/workspaces/"));
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().target.startsWith(QStringLiteral("/v1/workspaces/") + home
        + QStringLiteral("/report-snapshots/") + snapshot + QStringLiteral("?limit=500&cursor=")));

    // So does its export.
    QTemporaryDir folder;
    live.server().clearRequestLog();
    const QString path = folder.filePath(QStringLiteral("bound.json"));
    QCOMPARE(exportTo(c, QStringLiteral("json"), path), savedText);
    sent = E2E::requests(live.server(), "GET", QStringLiteral("/v1/workspaces/"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().target,
        QStringLiteral("/v1/workspaces/") + home + QStringLiteral("/report-snapshots/") + snapshot
            + QStringLiteral("/export?format=json"));
    // Only 1000 rows are loaded at this point, yet the file has all 1234: the export is made from
    // the snapshot and not from the rows shown.
    QCOMPARE(QJsonDocument::fromJson(readAll(path)).object().value(QStringLiteral("rows")).toArray().size(), matching);

    // A new query belongs to the workspace selected now, which has no entries.
    before = live.readyCount();
    runQuery(c);
    QVERIFY(waitIdle(c));
    // When the first page already holds everything, this text takes the place of the one about the
    // first 500 rows.
    QCOMPARE(c.message(), QStringLiteral("Server snapshot loaded"));
    QCOMPARE(c.reportRows().size(), 0);
    QCOMPARE(c.reportTotals().value(QStringLiteral("entry_count")).toInt(), 0);
}

void TestReportsEndToEnd::reportStaysBoundAcrossAServerSwitch()
{
    // Declared first, so it outlives the Controller that talks to it.
    DevServer other(LiveController::openOptions());
    // Both servers run at the same time, so a request sent to the wrong one would be answered and
    // logged there, not just fail.
    QVERIFY(other.isReady() && other.listen());
    LiveController live;
    seedReportEntries(live);
    QVERIFY(live.connect());
    Controller &c = live.controller();
    const QString first = live.workspaceId();
    runQuery(c);
    QVERIFY(waitIdle(c));
    const QString snapshot = snapshotOf(c);

    QVERIFY(E2E::connectAndWait(c, other));
    QCOMPARE(c.server(), E2E::address(other));
    QVERIFY(waitIdle(c));
    QCOMPARE(c.reportRows().size(), 500);
    // Connecting has left requests in both logs. They are cleared so that only the page and the
    // export are counted.
    live.server().clearRequestLog();
    other.clearRequestLog();

    c.loadMoreReport();
    QVERIFY(c.busy());
    QVERIFY(waitIdle(c));
    QCOMPARE(c.message(), QStringLiteral("1000 rows loaded; more remain"));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bound.csv"));
    QCOMPARE(exportTo(c, QStringLiteral("csv"), path), savedText);

    const QList<LoggedRequest> sent = E2E::requests(live.server(), "GET", QStringLiteral("/v1/workspaces/"));
    // The page comes first and the export second, in the order in which they were started.
    QCOMPARE(sent.size(), 2);
    QVERIFY(sent.at(0).target.startsWith(QStringLiteral("/v1/workspaces/") + first
        + QStringLiteral("/report-snapshots/") + snapshot + QStringLiteral("?limit=500&cursor=")));
    QCOMPARE(sent.at(1).target,
        QStringLiteral("/v1/workspaces/") + first + QStringLiteral("/report-snapshots/") + snapshot
            + QStringLiteral("/export?format=csv"));
    for (const LoggedRequest &request : sent)
        QVERIFY(!request.hasHeader("Authorization"));
    QVERIFY(E2E::requests(other, "GET", QStringLiteral("/v1/workspaces/")).isEmpty());
    bool ok = false;
    QCOMPARE(ExportFiles::parseCsv(QString::fromUtf8(readAll(path).mid(3)), &ok).size(), 1 + matching + 1);
    QVERIFY(ok);
}

// With an account signed in, the query and pages (through the common routine) and the export
// (built apart) carry its session; after signing out there is no report left to export.
void TestReportsEndToEnd::signedInRequestsCarryTheSession()
{
    AccountFlow::AccountSetup setup;
    QVERIFY(setup.listening());
    QString workspace;
    const QString userId = setup.addUser(QStringLiteral("ada@tallyway.example"), true, &workspace);
    // One entry an hour for 600 hours, from 1 to 26 February, all inside the range. That makes a
    // first page of 500 and a second of 100, enough to test a page request without seeding 1234.
    for (int i = 0; i < 600; ++i) {
        const QDateTime start = QDateTime(QDate(2025, 2, 1), QTime(6, 0), Qt::UTC).addSecs(i * 3600);
        QVERIFY(!setup.server()
                     .addEntry({ { "workspace_id", workspace }, { "user_id", userId },
                         { "description", description(i) }, { "start_at", SyncState::utcStamp(start) },
                         { "stop_at", SyncState::utcStamp(start.addSecs(1800)) } })
                     .isEmpty());
    }
    Controller &c = setup.controller();
    QVERIFY(AccountFlow::connectTo(c, setup.server()));
    // Set up before signing in, so that a ready signal sent early is not missed.
    QSignalSpy ready(&c, &Controller::ready);
    QVERIFY(AccountFlow::signIn(c, QStringLiteral("ada@tallyway.example"), AccountFlow::password()));
    QVERIFY(AccountFlow::waitFor([&ready] { return ready.count() > 0; }));
    QVERIFY(AccountFlow::settle(c));
    QCOMPARE(c.workspace(), workspace);
    // Taken from what the Controller stored, so the header is compared with the session it really
    // holds.
    const QString token = AccountFlow::storedToken(setup.storedState());
    QVERIFY(!token.isEmpty());

    setup.server().clearRequestLog();
    runQuery(c);
    QVERIFY(waitIdle(c));
    QCOMPARE(c.message(), firstPageText);
    c.loadMoreReport();
    QVERIFY(waitIdle(c));
    QCOMPARE(c.message(), QStringLiteral("All 600 rows loaded"));
    QTemporaryDir folder;
    QCOMPARE(exportTo(c, QStringLiteral("json"), folder.filePath(QStringLiteral("mine.json"))), savedText);

    const QString base = QStringLiteral("/v1/workspaces/") + workspace;
    const QList<LoggedRequest> queries
        = AccountFlow::requests(setup.server(), "POST", base + QStringLiteral("/reports/"));
    const QList<LoggedRequest> reads
        = AccountFlow::requests(setup.server(), "GET", base + QStringLiteral("/report-snapshots/"));
    QCOMPARE(queries.size(), 1);
    // One page and one export. The export is the last, which the next check makes sure of before
    // the headers of all three requests are compared.
    QCOMPARE(reads.size(), 2);
    QVERIFY(reads.last().target.endsWith(QStringLiteral("/export?format=json")));
    for (const LoggedRequest &request : queries + reads)
        QVERIFY2(request.header("Authorization") == AccountFlow::bearer(token), qPrintable(request.target));

    c.logoutAccount();
    QVERIFY(AccountFlow::settle(c));
    QVERIFY(!c.accountSignedIn());
    QVERIFY(c.reportRows().isEmpty());
    // Stays false only if the export is turned down before the user is asked for a file name.
    bool asked = false;
    c.setSaveFileChooser([&asked](const QString &, const QString &, const QString &) {
        asked = true;
        return QString();
    });
    c.downloadReport(QStringLiteral("csv"));
    c.loadMoreReport();
    QVERIFY(!asked);
    QVERIFY(!c.busy());
}

// A report made on one server, exported after moving to another server where an account is signed
// in (its session kept from an earlier run, then renewed by password, which keeps the report): the
// export goes to the report's own server, and the other server's session never goes with it.
void TestReportsEndToEnd::exportKeepsTheSessionWithItsServer()
{
    AccountFlow::AccountSetup accounts;
    QVERIFY(accounts.listening());
    DevServer &other = accounts.server();
    const QString email = QStringLiteral("bob@tallyway.example");
    accounts.addUser(email, true);
    // An earlier run signed in on the other server; its store keeps that session.
    QVERIFY(AccountFlow::connectTo(accounts.controller(), other));
    QVERIFY(AccountFlow::signIn(accounts.controller(), email, AccountFlow::password()));
    QVERIFY(AccountFlow::settle(accounts.controller()));
    accounts.restart();

    LiveController live;
    seedReportEntries(live);
    QVERIFY(live.connect());
    Controller &c = live.controller();
    runQuery(c);
    QVERIFY(waitIdle(c));
    const QString snapshot = snapshotOf(c);
    QVERIFY(!snapshot.isEmpty());

    QVERIFY(E2E::connectAndWait(c, other));
    // This Controller never called signIn(): the session is the one kept from the earlier run,
    // picked up on connecting to that server.
    QVERIFY(c.accountSignedIn());
    c.reauthenticateAccount(email, AccountFlow::password());
    QVERIFY(AccountFlow::settle(c));
    // The renewal's result outlives the reload that follows it.
    QCOMPARE(c.message(), QStringLiteral("Same-account session renewed; protected local work retained"));
    QVERIFY(c.accountSignedIn());
    // Read after the renewal, so it is the token now in force and not the one from the earlier
    // run.
    const QString token = AccountFlow::storedToken(ControllerProbe::durableState(c));
    QVERIFY(!token.isEmpty());
    QCOMPARE(c.reportRows().size(), 500);
    // The session is live: the other server's own requests carry it.
    QVERIFY(!AccountFlow::requests(other, "GET", QStringLiteral("/v1/me")).isEmpty());
    QVERIFY(AccountFlow::requests(other, "GET", QStringLiteral("/v1/me")).last().header("Authorization")
        == AccountFlow::bearer(token));

    // Cleared only after the check on /v1/me, which needs the requests logged so far.
    live.server().clearRequestLog();
    other.clearRequestLog();
    QTemporaryDir folder;
    QCOMPARE(exportTo(c, QStringLiteral("json"), folder.filePath(QStringLiteral("elsewhere.json"))), savedText);
    const QList<LoggedRequest> sent = E2E::requests(live.server(), "GET", QStringLiteral("/v1/workspaces/"));
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().target.endsWith(snapshot + QStringLiteral("/export?format=json")));
    // By now the Controller does hold a valid session, so the header is missing because the report
    // belongs to another server, not because nobody is signed in.
    QVERIFY2(!sent.first().hasHeader("Authorization"), "the other server's session went to the report's server");
    QVERIFY(E2E::requests(other, "GET", QStringLiteral("/v1/workspaces/")).isEmpty());
}

// Creates the application object and runs the slots. The moc file has to be included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestReportsEndToEnd)
#include "tst_reports_e2e.moc"
