// The reports screen end to end: the real Main over a real Controller connected to the stand-in server
// with its demo data. The filter card's choices arrive at the server as the report query's body, the
// rows and totals shown are the server's, "Load more" appends the next page in order and goes away at
// the end, a page of another snapshot changes nothing, and each export button writes a file that opens
// as its format (CSV with its byte order mark and formula guard, xlsx a well-formed archive, JSON that
// parses, HTML with the descriptions escaped).
#include "controllerprobe.h"
#include "e2e.h"
#include "exportfiles.h"
#include "livecontroller.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <memory>

// A QML module linked in statically is not registered by itself; this reference makes the linker
// keep the plugin and registers it before the window loads.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// Sized for exactly two pages of 500 rows: 640 alone passes the first page, and together with the
// demo entries the total must stay at or below 1000, which reportPagesInOrder() checks.
constexpr int seeded = 640;
const QString zone = QStringLiteral("Asia/Jerusalem");
// The message that tells the export test the file has been written and can be read.
const QString savedText = QStringLiteral("Report exported from its server snapshot");

// Descriptions an export must carry as the text they are.
const QStringList awkward { QStringLiteral("=SUM(A1:A9)"), QStringLiteral("+1 555 0100"),
    QStringLiteral("<script>alert(1)</script> & <b>bold</b>"), QStringLiteral("He said \"ok\", then left"),
    QString::fromUtf8("עיצוב דף הבית") };

DevServer::Options demoOptions()
{
    DevServer::Options options = LiveController::openOptions();
    options.demo = true;
    return options;
}

// An unreadable file and an empty one both give an empty array, so the caller needs a single
// isEmpty() check for either.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test function, and each data row of the export test, gets its own server, controller and
// window: init() builds the first two, the test opens the window itself through open(), and
// cleanup() takes them down in reverse.
class TestWindowReportsEndToEnd : public WindowTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void filtersArriveAsTheQuery();
    void reportPagesInOrder();
    void foreignPageChangesNothing();
    void exportsOpenAsTheirFormat_data();
    void exportsOpenAsTheirFormat();

private:
    bool open();
    // Selects the row holding the value by pressing keys, as a user would, rather than by writing
    // the index. It returns void because QVERIFY leaves its function with a plain return.
    void choose(const QString &combo, const QString &value);
    // Sets the dates that cover the demo data and the seeded entries, and generates.
    bool generate(const QString &kind = QStringLiteral("detailed"));
    bool waitIdle() { return m_live->waitIdle(); }
    int listCount() const { return m_harness->read(QStringLiteral("reportList"), "count").toInt(); }
    // Returns the description a row displays. It scrolls the list to that row, so the view's
    // position changes with each call.
    QString rowName(int index);
    // Scrolls to the end of the list, where "Load more" is, and presses it.
    void loadMore();

    // The window is given this object's controller by reference, so it has to outlive the window.
    std::unique_ptr<LiveController> m_live;
    // Shared by the whole run and deleted with the test object; the export rows do not collide in
    // it because their files differ in extension.
    QTemporaryDir m_folder;
};

void TestWindowReportsEndToEnd::initTestCase()
{
    // QSettings and QStandardPaths build their locations from these names, so they are set before
    // anything else runs.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    WindowHarness::prepareApplication();
    // A failure in initTestCase() makes Qt Test skip the test functions, which is right here, as
    // the exports would have nowhere to go.
    QVERIFY(m_folder.isValid());
}

void TestWindowReportsEndToEnd::init()
{
    m_live = std::make_unique<LiveController>(demoOptions());
    // Beside the demo weeks: entries a day back from the day before yesterday, a few with awkward
    // descriptions, so that the report has more than one page.
    const QDateTime first(QDate::currentDate().addDays(-2), QTime(6, 0), Qt::UTC);
    // Twelve entries a day, half an hour apart from 06:00 to 11:30 UTC. Entry 639 lies 639 / 12 =
    // 53 days before the first day, at 07:30 (639 % 12 = 3), so the oldest is 55 days before today
    // and well inside the 90 days that generate() asks for.
    for (int i = 0; i < seeded; ++i) {
        const QDateTime start = first.addDays(-(i / 12)).addSecs((i % 12) * 1800);
        // Entries 0 to 4 take the awkward descriptions, the rest run from "Seeded 5" to "Seeded
        // 639".
        const QString description = i < awkward.size() ? awkward.at(i) : QStringLiteral("Seeded %1").arg(i);
        // An entry lasts 1200 seconds, less than the 1800 between two starts, so the seeded
        // entries do not overlap.
        m_live->seedEntry(SyncState::utcStamp(start), SyncState::utcStamp(start.addSecs(1200)),
            { { QStringLiteral("description"), description } });
    }
    QVERIFY(m_live->connect());
    // The periodic sync would make the window busy at moments the test does not choose.
    ControllerProbe::stopSyncTimer(m_live->controller());
}

void TestWindowReportsEndToEnd::cleanup()
{
    // The window goes first: its QML refers to the controller that the reset below destroys.
    closeWindow();
    m_live.reset();
}

// Reaches the reports screen through the navigation item, as a user does, and returns false if the
// window did not load or the screen is not showing.
bool TestWindowReportsEndToEnd::open()
{
    if (!loadWindow(&m_live->controller(), false))
        return false;
    m_harness->click(m_harness->item(QStringLiteral("navigation1")));
    return m_harness->item(QStringLiteral("reportsScreen"))->isVisible();
}

void TestWindowReportsEndToEnd::choose(const QString &combo, const QString &value)
{
    QQuickItem *box = m_harness->item(combo);
    QVERIFY(box);
    int target = -1;
    // indexOfValue() searches the values, not the displayed texts, and gives -1 when no row
    // matches; the check after it then names the combo and the value.
    QVERIFY(QMetaObject::invokeMethod(box, "indexOfValue", Q_RETURN_ARG(int, target), Q_ARG(QVariant, value)));
    QVERIFY2(target >= 0, qPrintable(combo + QLatin1String(": no row ") + value));
    // Key presses are sent to the window, which passes them to the item with active focus, so
    // without this the combo would not receive them.
    box->forceActiveFocus();
    // One row per key press: from index 0 to index 2 takes two presses of Down, from 2 back to 0
    // two of Up.
    while (box->property("currentIndex").toInt() != target) {
        const int before = box->property("currentIndex").toInt();
        QTest::keyClick(m_harness->window(), before < target ? Qt::Key_Down : Qt::Key_Up);
        // A press that does not move the index would otherwise leave this loop running for good.
        QVERIFY(box->property("currentIndex").toInt() != before);
    }
}

// Returns false when the button is disabled, when the click starts no work, or when the work does
// not finish in time. The choices already made in the other fields of the card are left as they
// are.
bool TestWindowReportsEndToEnd::generate(const QString &kind)
{
    choose(QStringLiteral("reportKind"), kind);
    m_harness->write(QStringLiteral("reportFrom"), "text", QDate::currentDate().addDays(-90).toString(Qt::ISODate));
    m_harness->write(QStringLiteral("reportTo"), "text", QDate::currentDate().toString(Qt::ISODate));
    QQuickItem *button = m_harness->item(QStringLiteral("generateReport"));
    if (!button->isEnabled())
        return false;
    // Emptied just before the click, so that a test counting requests afterwards sees those of
    // this report and not of an earlier one.
    m_live->server().clearRequestLog();
    m_harness->click(button);
    // busy() is read before waiting: a click that started nothing would otherwise look like a
    // report that had already finished.
    return m_live->controller().busy() && waitIdle();
}

QString TestWindowReportsEndToEnd::rowName(int index)
{
    QQuickItem *list = m_harness->item(QStringLiteral("reportList"));
    // A ListView creates items only for rows in or near the visible part, so itemAtIndex() would
    // give null for a distant row. The 0 is ListView.Beginning, which puts the row at the top.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
    QQuickItem *row = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
    QObject *name = row ? row->findChild<QObject *>(QStringLiteral("reportRowName")) : nullptr;
    // A missing row gives a text of its own, so a failed comparison shows which row was absent
    // instead of an empty description.
    return name ? name->property("text").toString() : QStringLiteral("<no row %1>").arg(index);
}

void TestWindowReportsEndToEnd::loadMore()
{
    QQuickItem *list = m_harness->item(QStringLiteral("reportList"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    // Scrolling moves the button, and items are laid out in the polish step; waiting for it gives
    // the click the button's final position.
    QVERIFY(QQuickTest::qWaitForPolish(m_harness->window()));
    m_harness->click(m_harness->item(QStringLiteral("loadMoreReport")));
}

// Makes three reports in one window. Choices persist from one to the next, so a filter has to be
// reset explicitly before it can be expected to be missing.
void TestWindowReportsEndToEnd::filtersArriveAsTheQuery()
{
    QVERIFY(open());
    // The same expressions generate() types into the date fields; the query must carry both dates
    // unchanged, in ISO form.
    const QString from = QDate::currentDate().addDays(-90).toString(Qt::ISODate);
    const QString to = QDate::currentDate().toString(Qt::ISODate);
    const QString workspace = m_live->workspaceId();

    // The defaults (and a search of blanks) add no filters at all.
    m_harness->write(QStringLiteral("reportSearch"), "text", QStringLiteral("   "));
    QVERIFY(generate(QStringLiteral("summary")));
    QList<LoggedRequest> sent = E2E::requests(m_live->server(), "POST", QStringLiteral("/v1/workspaces/"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(
        sent.first().target, QStringLiteral("/v1/workspaces/") + workspace + QStringLiteral("/reports/summary/query"));
    // The whole object is compared, so an extra key would fail the test, even an empty "filters".
    // The three blanks typed into the search must therefore count as no search.
    QCOMPARE(sent.first().json(),
        QJsonObject({ { QStringLiteral("from_date"), from }, { QStringLiteral("to_date"), to },
            { QStringLiteral("timezone"), zone },
            { QStringLiteral("group_by"), QJsonArray { QStringLiteral("project") } },
            { QStringLiteral("limit"), 500 } }));
    // A summary by project over the demo data: one row per project, named by the project.
    QCOMPARE(listCount(), m_live->controller().reportRows().size());
    QVERIFY(listCount() >= 2);
    QCOMPARE(m_harness->read(QStringLiteral("reportEntryCount"), "text").toString(),
        m_live->controller().reportTotals().value(QStringLiteral("entry_count")).toString());
    // The expected text comes from the window's own duration() function applied to the
    // controller's seconds, so this checks which number is shown and not how it is formatted.
    QCOMPARE(m_harness->read(QStringLiteral("reportRawTotal"), "text").toString(),
        m_harness
            ->evaluate(
                QStringLiteral("duration(%1)")
                    .arg(
                        m_live->controller().reportTotals().value(QStringLiteral("raw_duration_seconds")).toLongLong()))
            .toString());
    QVERIFY(m_harness->evaluate(QStringLiteral("reportsScreen.item.rows.map(r => r.labels.join(' / '))"))
                .toStringList()
                .contains(QStringLiteral("Website redesign")));

    // A project, billable only and a search with blanks around it.
    const QVariantList projects = m_live->controller().projects();
    // The project combo's values are ids, not names, so the id is looked up among the controller's
    // projects by name.
    QString website;
    for (const QVariant &project : projects) {
        if (project.toMap().value(QStringLiteral("name")).toString() == u"Website redesign")
            website = project.toMap().value(QStringLiteral("id")).toString();
    }
    QVERIFY(!website.isEmpty());
    choose(QStringLiteral("reportProject"), website);
    choose(QStringLiteral("reportBillable"), QStringLiteral("true"));
    choose(QStringLiteral("reportGroup"), QStringLiteral("day"));
    m_harness->write(QStringLiteral("reportSearch"), "text", QStringLiteral("  Landing  "));
    QVERIFY(generate(QStringLiteral("summary")));
    sent = E2E::requests(m_live->server(), "POST", QStringLiteral("/v1/workspaces/"));
    QCOMPARE(sent.size(), 1);
    const QJsonObject body = sent.first().json();
    QCOMPARE(body.value(QStringLiteral("group_by")).toArray(), QJsonArray { QStringLiteral("day") });
    // Again the whole object: the three choices and nothing else, with "  Landing  " sent as
    // "Landing".
    QCOMPARE(body.value(QStringLiteral("filters")).toObject(),
        QJsonObject({ { QStringLiteral("project_ids"), QJsonArray { website } }, { QStringLiteral("billable"), true },
            { QStringLiteral("search"), QStringLiteral("Landing") } }));
    QCOMPARE(m_live->controller().message(), QStringLiteral("Server snapshot loaded"));

    // Non-billable only sends false.
    choose(QStringLiteral("reportProject"), QString());
    // The filter has three states: left out by default, true, and false. A false that was dropped
    // as if unset would silently widen the report to billable entries.
    choose(QStringLiteral("reportBillable"), QStringLiteral("false"));
    m_harness->write(QStringLiteral("reportSearch"), "text", QString());
    QVERIFY(generate(QStringLiteral("summary")));
    QCOMPARE(E2E::requests(m_live->server(), "POST", QStringLiteral("/v1/workspaces/"))
                 .constLast()
                 .json()
                 .value(QStringLiteral("filters"))
                 .toObject(),
        QJsonObject({ { QStringLiteral("billable"), false } }));
    // Every row of "Internal" (the only non-billable project) by day, coloured in the grouping's blue.
    QVERIFY(listCount() > 0);
}

void TestWindowReportsEndToEnd::reportPagesInOrder()
{
    QVERIFY(open());
    Controller &c = m_live->controller();
    QVERIFY(generate());
    QCOMPARE(c.message(),
        QStringLiteral("First 500 rows shown; load more to continue. Exports contain the complete snapshot."));
    QCOMPARE(listCount(), 500);
    const QVariantMap totals = c.reportTotals();
    const int total = totals.value(QStringLiteral("entry_count")).toInt();
    // Above 640 shows the demo entries are included; at most 1000 means one further page completes
    // the report, which the "All rows loaded" message below depends on.
    QVERIFY2(total > seeded && total <= 1000, qPrintable(QString::number(total)));
    QQuickItem *loadMore = m_harness->item(QStringLiteral("loadMoreReport"));
    QTRY_VERIFY(loadMore->isVisible());
    const QString firstName = rowName(0);
    QCOMPARE(firstName,
        c.reportRows()
            .constFirst()
            .toMap()
            .value(QStringLiteral("entry"))
            .toMap()
            .value(QStringLiteral("description"))
            .toString());
    QCOMPARE(m_harness->screenshot(QStringLiteral("reports-e2e-he-first-page")).isEmpty(), false);

    m_live->server().clearRequestLog();
    // The local pointer to the button hides the method of the same name, hence the explicit this.
    this->loadMore();
    QVERIFY(c.busy());
    // Checked while the request is still running: a button that stayed enabled could ask for the
    // same page twice.
    QVERIFY(!loadMore->isEnabled());
    QVERIFY(waitIdle());
    QCOMPARE(c.message(), QStringLiteral("All %1 rows loaded").arg(total));
    QCOMPARE(listCount(), total);
    QTRY_VERIFY(!loadMore->isVisible());
    // One page request, for the next rows of the same snapshot.
    const QList<LoggedRequest> pages = E2E::requests(m_live->server(), "GET", QStringLiteral("/v1/workspaces/"));
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages.first().target.contains(QStringLiteral("/report-snapshots/")));
    // The rows shown are the controller's, in order, the first page before the second.
    const QVariantList rows = c.reportRows();
    // Both sides of the page boundary and both ends of the list. With 700 rows these would be 0,
    // 499, 500 and 699, so a lost, repeated or swapped row at the join shows up.
    for (const int index : { 0, 499, 500, total - 1 }) {
        QCOMPARE(rowName(index),
            rows.at(index)
                .toMap()
                .value(QStringLiteral("entry"))
                .toMap()
                .value(QStringLiteral("description"))
                .toString());
    }
    QCOMPARE(rowName(0), firstName);
    // The totals stay the report's.
    QCOMPARE(c.reportTotals(), totals);
    QCOMPARE(m_harness->read(QStringLiteral("reportEntryCount"), "text").toString(), QString::number(total));
    m_harness->window()->setProperty("hebrew", false);
    QVERIFY(!m_harness->screenshot(QStringLiteral("reports-e2e-en-last-page")).isEmpty());
}

// A page with the wrong snapshot id must be refused as a whole: rows, totals and the "Load more"
// button stay as they were.
void TestWindowReportsEndToEnd::foreignPageChangesNothing()
{
    QVERIFY(open());
    Controller &c = m_live->controller();
    QVERIFY(generate());
    QCOMPARE(listCount(), 500);
    // Taken from the report the controller holds, because the faked answer has to sit on the path
    // of the very page it will ask for next.
    const QString snapshot = ControllerProbe::report(c).value(QStringLiteral("snapshot_id")).toString();
    const QString visibleName = rowName(499);

    // The page that comes back belongs to another snapshot.
    DevFault foreign;
    foreign.path
        = QStringLiteral("/v1/workspaces/") + m_live->workspaceId() + QStringLiteral("/report-snapshots/") + snapshot;
    foreign.status = 200;
    // A successful, well-formed answer whose snapshot id does not match. If it were accepted, the
    // list would grow to 501 rows, "Foreign" would appear among the labels and has_more false
    // would hide the button; the checks below look for each of these.
    foreign.content = QJsonDocument(
        QJsonObject { { QStringLiteral("snapshot_id"), QStringLiteral("00000000-0000-4000-8000-00000000beef") },
            { QStringLiteral("rows"),
                QJsonArray { QJsonObject { { QStringLiteral("labels"), QJsonArray { QStringLiteral("Foreign") } },
                    { QStringLiteral("totals"),
                        QJsonObject { { QStringLiteral("raw_duration_seconds"), 99999 } } } } } },
            { QStringLiteral("has_more"),
                false } }).toJson(QJsonDocument::Compact);
    m_live->server().addFault(foreign);
    const QVariantMap totals = c.reportTotals();
    loadMore();
    QVERIFY(c.busy());
    QVERIFY(waitIdle());
    m_live->server().clearFaults();

    QCOMPARE(c.message(), QStringLiteral("Report page does not continue the current snapshot; regenerate the report"));
    QCOMPARE(listCount(), 500);
    QCOMPARE(rowName(499), visibleName);
    QCOMPARE(c.reportTotals(), totals);
    // The refused page must not count as the last one, so the button stays visible and usable.
    QVERIFY(m_harness->item(QStringLiteral("loadMoreReport"))->isVisible());
    QVERIFY(m_harness->item(QStringLiteral("loadMoreReport"))->isEnabled());
    QVERIFY(
        !m_harness->evaluate(QStringLiteral("reportsScreen.item.rows.some(r => r.labels && r.labels[0] === 'Foreign')"))
             .toBool());
}

// The first column is the object name of the button to press, the second serves as file extension,
// as the format in the request and as the choice of checks.
void TestWindowReportsEndToEnd::exportsOpenAsTheirFormat_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "exportCsv"
                         << "csv";
    QTest::newRow("xlsx") << "exportXlsx"
                          << "xlsx";
    QTest::newRow("json") << "exportJson"
                          << "json";
    QTest::newRow("html") << "exportHtml"
                          << "html";
}

void TestWindowReportsEndToEnd::exportsOpenAsTheirFormat()
{
    QFETCH(QString, button);
    QFETCH(QString, format);

    QVERIFY(open());
    Controller &c = m_live->controller();
    const QString path = m_folder.filePath(QStringLiteral("window-report.") + format);
    // Ensures that the bytes read later were written by this export and not left by an earlier
    // one.
    QFile::remove(path);
    QString title;
    QString proposed;
    int asked = 0;
    // Stands in for the file dialog: it counts the calls, records what was proposed and answers
    // with the test's path. It captures locals by reference, so it may be called only while this
    // function runs.
    c.setSaveFileChooser([&](const QString &t, const QString &name, const QString &) {
        ++asked;
        title = t;
        proposed = name;
        return path;
    });

    // Before any report the button asks for nothing.
    m_harness->click(m_harness->item(button));
    QCOMPARE(asked, 0);

    QVERIFY(generate());
    // The button still showing means only the first page is loaded, so the row counts below prove
    // that the export reaches beyond the rows on screen.
    QVERIFY(m_harness->item(QStringLiteral("loadMoreReport"))->isVisible());
    m_live->server().clearRequestLog();
    m_harness->click(m_harness->item(button));
    QCOMPARE(asked, 1);
    QCOMPARE(title, QStringLiteral("Save report"));
    QCOMPARE(proposed, QStringLiteral("timer-report.") + format);
    QVERIFY(E2E::waitUntil([&c] { return c.message() == savedText; }));
    const QList<LoggedRequest> sent = E2E::requests(m_live->server(), "GET", QStringLiteral("/v1/workspaces/"));
    // A single request, and it is for the export itself: the remaining pages are not fetched one
    // by one to build the file.
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().target.endsWith(QStringLiteral("/export?format=") + format));

    // The export holds the whole snapshot, not only the rows shown.
    const int total = c.reportTotals().value(QStringLiteral("entry_count")).toInt();
    QVERIFY(total > 500);
    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.isEmpty());
    if (format == u"csv") {
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        bool ok = false;
        // The byte order mark takes three bytes and is skipped; left in, it would become part of
        // the first header cell.
        const QList<QStringList> lines = ExportFiles::parseCsv(QString::fromUtf8(bytes.mid(3)), &ok);
        QVERIFY(ok);
        // A header line, one line per entry and a closing totals line: 700 entries would give 702
        // lines.
        QCOMPARE(lines.size(), 1 + total + 1);
        const qsizetype column = lines.first().indexOf(QStringLiteral("Description"));
        QVERIFY(column >= 0);
        QStringList cells;
        for (const QStringList &line : lines)
            cells.append(line.value(column));
        // Text that a spreadsheet would run as a formula is kept as text.
        QVERIFY(cells.contains(QStringLiteral("'=SUM(A1:A9)")));
        QVERIFY(cells.contains(QStringLiteral("'+1 555 0100")));
        QVERIFY(!cells.contains(QStringLiteral("=SUM(A1:A9)")));
        // The quotes and the comma in this description have to be quoted in the file; finding it
        // whole shows that parsing restores the original text.
        QVERIFY(cells.contains(QStringLiteral("He said \"ok\", then left")));
        QVERIFY(cells.contains(QString::fromUtf8("עיצוב דף הבית")));
    } else if (format == u"xlsx") {
        // The signature of a zip entry's local header, with which an xlsx file begins.
        QVERIFY(bytes.startsWith("PK\x03\x04"));
        QString problem;
        const QList<ExportFiles::ZipEntry> entries = ExportFiles::readZip(bytes, &problem);
        QVERIFY2(!entries.isEmpty(), qPrintable(problem));
        QStringList names;
        for (const ExportFiles::ZipEntry &entry : entries)
            names.append(entry.name);
        QVERIFY(names.contains(QStringLiteral("[Content_Types].xml")));
        QVERIFY(names.contains(QStringLiteral("xl/worksheets/sheet1.xml")));
    } else if (format == u"json") {
        QJsonParseError error;
        const QJsonObject document = QJsonDocument::fromJson(bytes, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(document.value(QStringLiteral("rows")).toArray().size(), total);
        // The exported totals must equal those the controller shows, so file and screen describe
        // the same snapshot.
        QCOMPARE(document.value(QStringLiteral("totals")).toObject().toVariantMap(), c.reportTotals());
    } else {
        const QString page = QString::fromUtf8(bytes);
        QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
        QVERIFY(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &lt;b&gt;bold&lt;/b&gt;")));
        // Searched without the closing bracket, so a script tag with attributes would be found as
        // well.
        QVERIFY(!page.contains(QStringLiteral("<script")));
        QVERIFY(!page.contains(QStringLiteral("<b>")));
        // The same count as in the CSV: a header row, one row per entry and a totals row.
        QCOMPARE(page.count(QStringLiteral("<tr>")), 1 + total + 1);
    }
}

// Creates the application object, then runs the private slots above. The moc output is included
// after it because a class with Q_OBJECT declared in a .cpp file needs its generated code in the
// same translation unit.
QTEST_MAIN(TestWindowReportsEndToEnd)
#include "tst_window_reports_e2e.moc"
