// The reports screen against a recording stand-in controller: what the filter card sends to
// queryReport, the pickers keeping their values across a language switch and a new project list, the
// totals tiles, the rows with their names, bars and colours, "Load more" appending below the rows
// already shown, the export buttons, what busy disables, the compact layout, and screenshots of a report
// in both languages. Every test fails on any QML warning.
#include "fakecontroller.h"
#include "testutil.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QDate>
#include <QQuickItem>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

// A statically linked QML module's plugin is dropped by the linker unless something refers to it.
// This macro makes that reference, so that the QML import of the module resolves at run time.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

QVariantMap project(const QString &id, const QString &name, const QString &color)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("color"), color } };
}

// An invalid QVariant means "leave the key out", which is how the tests build a report whose
// rounded time is missing. Zero is a valid value and is stored, so totalsOf(2400, 0) gives both
// keys while totalsOf(600, {}) gives only the raw one.
QVariantMap totalsOf(const QVariant &raw, const QVariant &rounded)
{
    QVariantMap map;
    if (raw.isValid())
        map.insert(QStringLiteral("raw_duration_seconds"), raw);
    if (rounded.isValid())
        map.insert(QStringLiteral("rounded_duration_seconds"), rounded);
    return map;
}

// A grouped row: its labels, the group's key and its totals.
QVariantMap groupRow(const QString &key, const QStringList &labels, const QVariant &raw, const QVariant &rounded = {})
{
    // With the default for rounded, the totals carry no rounded key at all. rows_data() relies on
    // that for the rows whose rounded column must show a dash.
    return { { QStringLiteral("group_key"), key }, { QStringLiteral("labels"), labels },
        { QStringLiteral("totals"), totalsOf(raw, rounded) } };
}

// A row standing for one entry.
QVariantMap entryRow(const QString &key, const QString &description, const QVariant &raw)
{
    // The label here is a decoy: an entry's row must show its description, so a screen that took
    // the label instead would show "ignored" and fail rows(). The same figure is used for the raw
    // and the rounded time.
    return { { QStringLiteral("group_key"), key },
        { QStringLiteral("entry"), QVariantMap { { QStringLiteral("description"), description } } },
        { QStringLiteral("labels"), QStringList { QStringLiteral("ignored") } },
        { QStringLiteral("totals"), totalsOf(raw, raw) } };
}

// Builds consecutive rows whose names carry their absolute number, so a second page made with
// manyRows(500, 500) runs from "Row 500" to "Row 999" and can be told from the first. The times
// run from 60 to 5400 seconds and start again after 90 rows: row 0 has 60, row 89 has 5400, row 90
// has 60 again.
QVariantList manyRows(int from, int count)
{
    QVariantList rows;
    for (int i = from; i < from + count; ++i)
        rows.append(entryRow(QStringLiteral("p-1"), QStringLiteral("Row %1").arg(i), 60 * (i % 90 + 1)));
    return rows;
}

} // namespace

// Qt Test runs init() before each test function and again before each data row, so no row sees the
// state left by another. A test typically opens the window, goes to the reports screen, writes the
// report into the fields of m_fake and calls touch(). Only then does it read the screen back,
// because changing a field alone announces nothing to the QML.
class TestWindowReports : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void init();

    void generateSendsTheFilters_data();
    void generateSendsTheFilters();
    void pickersKeepTheirValues_data();
    void pickersKeepTheirValues();
    void totals_data();
    void totals();
    void rows_data();
    void rows();
    void namesStartBesideTheirDot_data();
    void namesStartBesideTheirDot();
    void coloursFollowTheGroupingShownNow();
    void loadMoreAppendsBelowTheRowsShown();
    void rowItemsExistOnlyOnScreen();
    void arrivingReportLeavesTheFocusAlone();
    void anotherReportReplacesTheRows();
    void busyDisablesGenerateAndLoadMoreOnly();
    void exportButtons_data();
    void exportButtons();
    void compactLayout();
    void screenshots_data();
    void screenshots();

private:
    void showReports();
    // changed(), then the list's next layout, where it takes in the rows it was told of.
    void touch();
    // Chooses the row with that value in a combo with the keyboard, as a user does.
    void choose(const QString &combo, const QString &value);
    void generate();
    FakeController::Call lastQuery() const;
    QQuickItem *row(int index) const;
    QVariant rowPart(int index, const QString &part, const char *property) const;
    int listCount() const;
};

// Both projects are in place before a test opens the window, so the project picker can offer p-1
// and p-2 from the start. The colour "teal" is deliberately not in #RRGGBB form:
// coloursFollowTheGroupingShownNow() expects the muted tone for it.
void TestWindowReports::init()
{
    FakeWindowTest::init();
    m_fake->m_projects = { project(QStringLiteral("p-1"), QStringLiteral("Docs"), QStringLiteral("#12AB34")),
        project(QStringLiteral("p-2"), QStringLiteral("Code"), QStringLiteral("teal")) };
}

// The wait matters because a list view creates and places its items when it is polished, not when
// its model changes. Reading a row straight after the signal could still find the earlier layout.
void TestWindowReports::touch()
{
    m_fake->touch();
    QVERIFY(QQuickTest::qWaitForPolish(m_harness->item(QStringLiteral("reportList"))));
}

// Needs an open window. The visibility is polled, so the screen may appear some time after the
// click.
void TestWindowReports::showReports()
{
    m_harness->click(m_harness->item(QStringLiteral("navigation1")));
    QTRY_VERIFY(m_harness->item(QStringLiteral("reportsScreen"))->isVisible());
}

// Works from the value and not from the visible text, so the same call serves both interface
// languages.
void TestWindowReports::choose(const QString &combo, const QString &value)
{
    QQuickItem *box = m_harness->item(combo);
    QVERIFY(box);
    int target = -1;
    // The combo box has no public C++ class, so its QML method is called through the meta-object
    // system. It answers -1 when no row has the value, which the next check turns into a message
    // naming the combo and the value.
    QVERIFY(QMetaObject::invokeMethod(box, "indexOfValue", Q_RETURN_ARG(int, target), Q_ARG(QVariant, value)));
    QVERIFY2(target >= 0, qPrintable(combo + QLatin1String(": no row ") + value));
    // Key events are sent to the window, which hands them to the item with active focus. Without
    // this line the arrow keys would go to another control.
    box->forceActiveFocus();
    // One key press moves one row: from index 0 to target 2 takes two presses of Down, and from 2
    // to 0 two of Up. A box already on its target gets no key at all. The check at the end of the
    // loop stops it when a press leaves the index unchanged, which would otherwise repeat for
    // ever.
    while (box->property("currentIndex").toInt() != target) {
        const int before = box->property("currentIndex").toInt();
        QTest::keyClick(m_harness->window(), before < target ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(box->property("currentIndex").toInt() != before);
    }
    QCOMPARE(box->property("currentValue").toString(), value);
}

// The log is cleared before the click, so what callsOf() and lastQuery() find afterwards comes
// from this click or from later steps, not from opening the window or choosing filters. The click
// brings no report by itself: the test supplies the rows and then calls touch().
void TestWindowReports::generate()
{
    m_fake->clearCalls();
    m_harness->click(m_harness->item(QStringLiteral("generateReport")));
}

// With no query in the log this returns an empty Call, since constLast() may not be used on an
// empty list. A caller that indexes the arguments has to check their number first, as
// pickersKeepTheirValues() does.
FakeController::Call TestWindowReports::lastQuery() const
{
    const QList<FakeController::Call> made = m_fake->callsOf(QStringLiteral("queryReport"));
    return made.isEmpty() ? FakeController::Call() : made.constLast();
}

// Returns null for an index whose item does not exist at the moment, which is normal for a row far
// outside the view. Scroll there first and poll with QTRY_VERIFY(row(i)). The item belongs to the
// list, so the pointer should not be kept across a scroll or a change of report.
QQuickItem *TestWindowReports::row(int index) const
{
    QQuickItem *list = m_harness->item(QStringLiteral("reportList"));
    QQuickItem *found = nullptr;
    if (list)
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, found), Q_ARG(int, index));
    return found;
}

// Looks for the named part in the row itself and then anywhere below it. When the row or the part
// does not exist the result is an invalid QVariant, which reads as "" or 0; for that reason rows()
// checks row(i) before it compares the parts.
QVariant TestWindowReports::rowPart(int index, const QString &part, const char *property) const
{
    QQuickItem *item = row(index);
    if (!item)
        return {};
    // The row's root item can be asked for by its own name too, which findChild() would not return
    // because it searches only the descendants.
    QObject *child = item->objectName() == part ? item : item->findChild<QObject *>(part);
    return child ? WindowHarness::plain(child->property(property)) : QVariant();
}

int TestWindowReports::listCount() const
{
    return m_harness->read(QStringLiteral("reportList"), "count").toInt();
}

// The expected arguments stand in the order kind, from, to, time zone, grouping, project,
// billable, search. No filter on the card changes the zone, so it is the same in each row. An
// empty value for project or billable means no restriction.
void TestWindowReports::generateSendsTheFilters_data()
{
    QTest::addColumn<QVariantMap>("choices"); // combo objectName -> value to choose
    QTest::addColumn<QVariantMap>("typed"); // field objectName -> text to type
    QTest::addColumn<QVariantList>("expected"); // the eight arguments, the dates as "" to mean the defaults

    const QString zone = QStringLiteral("Asia/Jerusalem");
    QTest::newRow("defaults") << QVariantMap() << QVariantMap()
                              << QVariantList { "summary", "", "", zone, "project", "", "", "" };
    // The spaces around "design" are intended: the search text has to reach queryReport untrimmed.
    QTest::newRow("every filter chosen") << QVariantMap { { "reportKind", "detailed" }, { "reportGroup", "client" },
        { "reportProject", "p-2" }, { "reportBillable", "true" } }
                                         << QVariantMap { { "reportFrom", "2026-02-01" }, { "reportTo", "2026-02-28" },
                                                { "reportSearch", "  design  " } }
                                         << QVariantList { "detailed", "2026-02-01", "2026-02-28", zone, "client",
                                                "p-2", "true", "  design  " };
    QTest::newRow("non-billable, weekly by day")
        << QVariantMap { { "reportKind", "weekly" }, { "reportGroup", "day" }, { "reportBillable", "false" } }
        << QVariantMap() << QVariantList { "weekly", "", "", zone, "day", "", "false", "" };
    // An empty value is a real row in these two combos, not a missing choice. It is also their
    // starting value, so the test moves them away first.
    QTest::newRow("back to all projects and both kinds of time")
        << QVariantMap { { "reportProject", "" }, { "reportBillable", "" }, { "reportGroup", "week" } } << QVariantMap()
        << QVariantList { "summary", "", "", zone, "week", "", "", "" };
    // Neither text is a date, and both must arrive letter for letter: the screen passes on what
    // was typed and does not correct or refuse it.
    QTest::newRow("dates go as typed") << QVariantMap()
                                       << QVariantMap { { "reportFrom", "2026-13-45" }, { "reportTo", "soon" } }
                                       << QVariantList { "summary", "2026-13-45", "soon", zone, "project", "", "", "" };
}

void TestWindowReports::generateSendsTheFilters()
{
    QFETCH(QVariantMap, choices);
    QFETCH(QVariantMap, typed);
    QFETCH(QVariantList, expected);

    QVERIFY(open());
    showReports();
    // The dates start at the first of this month and today.
    const QDate today = QDate::currentDate();
    // The format keeps 01 as literal text, so on 14 March 2026 the field must read 2026-03-01
    // while the end field reads 2026-03-14.
    QCOMPARE(
        m_harness->read(QStringLiteral("reportFrom"), "text").toString(), today.toString(QStringLiteral("yyyy-MM-01")));
    QCOMPARE(m_harness->read(QStringLiteral("reportTo"), "text").toString(), today.toString(Qt::ISODate));
    // The table cannot know the day of the run, so an empty date in it is a placeholder that is
    // filled in here, from the same value of today that the fields were compared with.
    if (expected.at(1).toString().isEmpty())
        expected[1] = today.toString(QStringLiteral("yyyy-MM-01"));
    if (expected.at(2).toString().isEmpty())
        expected[2] = today.toString(Qt::ISODate);

    // Only the row that chooses the empty project gets here. Without the detour choose() would
    // find the combo already on its target and press no key, and the row would show nothing about
    // returning to the first state.
    if (choices.contains(QStringLiteral("reportProject"))
        && choices.value(QStringLiteral("reportProject")).toString().isEmpty()) {
        // Leave a filter first, so that going back to "All projects" is a choice of its own.
        choose(QStringLiteral("reportProject"), QStringLiteral("p-1"));
        choose(QStringLiteral("reportBillable"), QStringLiteral("false"));
    }
    // A QVariantMap is walked in the order of its keys, so the combos are set as reportBillable,
    // reportGroup, reportKind, reportProject, whatever the order in the table. The result must not
    // depend on that order.
    for (auto it = choices.cbegin(); it != choices.cend(); ++it)
        choose(it.key(), it.value().toString());
    // The text is set as a property and not typed key by key, so it replaces the default date
    // instead of being added to it.
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        m_harness->write(it.key(), "text", it.value());

    generate();
    // One click makes exactly one query. Checking only the last call would let a doubled request
    // pass.
    QCOMPARE(m_fake->callsOf(QStringLiteral("queryReport")).size(), 1);
    QCOMPARE(lastQuery().arguments, expected);
}

// The start language is always the opposite of the one named by toEnglish, so the switch really
// changes the texts. With projectStays false the chosen p-2 is missing from the new list.
void TestWindowReports::pickersKeepTheirValues_data()
{
    QTest::addColumn<bool>("toEnglish");
    QTest::addColumn<bool>("projectStays");

    QTest::newRow("Hebrew to English, project moves in the list") << true << true;
    QTest::newRow("English to Hebrew, project moves in the list") << false << true;
    QTest::newRow("chosen project disappears") << true << false;
}

void TestWindowReports::pickersKeepTheirValues()
{
    QFETCH(bool, toEnglish);
    QFETCH(bool, projectStays);

    m_fake->m_uiLanguage = toEnglish ? QStringLiteral("he") : QStringLiteral("en");
    QVERIFY(open());
    showReports();
    // Each of the four choices differs from the default (summary, project, no billable filter, no
    // project), so a picker that fell back to its first state during the switch would be noticed.
    choose(QStringLiteral("reportKind"), QStringLiteral("weekly"));
    choose(QStringLiteral("reportGroup"), QStringLiteral("day"));
    choose(QStringLiteral("reportBillable"), QStringLiteral("false"));
    choose(QStringLiteral("reportProject"), QStringLiteral("p-2"));

    // The language flips, then a snapshot brings another project list.
    m_harness->window()->setProperty("hebrew", !toEnglish);
    QVariantList projects { project(QStringLiteral("p-0"), QStringLiteral("Admin"), QStringLiteral("#000000")),
        project(QStringLiteral("p-1"), QStringLiteral("Docs"), QStringLiteral("#12AB34")) };
    // In the controller's list p-2 moves from second to third place and gets a new name. A picker
    // that remembered its index or its text would lose the project; one that remembers the id
    // shows "Code v2".
    if (projectStays)
        projects.append(project(QStringLiteral("p-2"), QStringLiteral("Code v2"), QStringLiteral("#345678")));
    m_fake->m_projects = projects;
    touch();
    // And an unrelated change follows, as every sync brings one.
    m_fake->m_message = QStringLiteral("Connected to PostgreSQL");
    // This second round catches a picker that survives the new list once but is reset by the next
    // change signal, even though its own data is the same.
    touch();

    // The displayed text is compared as well as the value sent below, because the two can part: a
    // combo may keep its value while it still shows the earlier language.
    const auto shown
        = [this](const char *combo) { return m_harness->read(QString::fromLatin1(combo), "displayText").toString(); };
    QCOMPARE(shown("reportKind"), toEnglish ? QStringLiteral("Weekly") : QStringLiteral("שבועי"));
    QCOMPARE(shown("reportGroup"), toEnglish ? QStringLiteral("Day") : QStringLiteral("יום"));
    QCOMPARE(
        shown("reportBillable"), toEnglish ? QStringLiteral("Non-billable only") : QStringLiteral("שלא לחיוב בלבד"));
    // A project that is gone must fall back to the unrestricted choice in the language now shown,
    // not to a blank field or to a neighbouring project.
    QCOMPARE(shown("reportProject"),
        projectStays    ? QStringLiteral("Code v2")
            : toEnglish ? QStringLiteral("All projects")
                        : QStringLiteral("כל הפרויקטים"));
    // The extra row is "All projects", which the screen adds to the controller's list.
    QCOMPARE(m_harness->read(QStringLiteral("reportProject"), "count").toInt(), projects.size() + 1);

    generate();
    const QVariantList sent = lastQuery().arguments;
    // The size is checked first because at() on a list that is too short is a fatal error, which
    // would end the whole run instead of failing this test.
    QCOMPARE(sent.size(), 8);
    QCOMPARE(sent.at(0).toString(), QStringLiteral("weekly"));
    QCOMPARE(sent.at(4).toString(), QStringLiteral("day"));
    QCOMPARE(sent.at(5).toString(), projectStays ? QStringLiteral("p-2") : QString());
    QCOMPARE(sent.at(6).toString(), QStringLiteral("false"));
}

// Raw and rounded times differ when absent: a missing raw time reads 00:00:00, a missing rounded
// time reads as a dash. For the figures, 3725 seconds are 1 hour, 2 minutes and 5 seconds.
void TestWindowReports::totals_data()
{
    QTest::addColumn<QVariantMap>("reportTotals");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("rounded");
    QTest::addColumn<QString>("count");

    const QString raw = QStringLiteral("raw_duration_seconds");
    const QString rounded = QStringLiteral("rounded_duration_seconds");
    const QString entries = QStringLiteral("entry_count");
    QTest::newRow("no report") << QVariantMap() << "00:00:00"
                               << "—"
                               << "0";
    QTest::newRow("full totals") << QVariantMap { { raw, 3725 }, { rounded, 3600 }, { entries, 7 } } << "01:02:05"
                                 << "01:00:00"
                                 << "7";
    QTest::newRow("rounded missing") << QVariantMap { { raw, 90 }, { entries, 1 } } << "00:01:30"
                                     << "—"
                                     << "1";
    // Here the key is present but holds null, unlike the row above where it is absent. Both must
    // give a dash.
    QTest::newRow("rounded null") << QVariantMap { { raw, 90 }, { rounded, QVariant::fromValue(nullptr) },
        { entries, 1 } } << "00:01:30"
                                  << "—"
                                  << "1";
    // Zero is a real result and must not be treated like a missing value: it reads 00:00:00, not a
    // dash.
    QTest::newRow("rounded zero") << QVariantMap { { raw, 0 }, { rounded, 0 }, { entries, 0 } } << "00:00:00"
                                  << "00:00:00"
                                  << "0";
    // Hours are not wrapped into days and may take three digits: 360000 seconds are exactly 100
    // hours, and 900 more make 100:15:00.
    QTest::newRow("over a hundred hours")
        << QVariantMap { { raw, 360000 }, { rounded, 360900 }, { entries, 20000 } } << "100:00:00"
        << "100:15:00"
        << "20000";
}

void TestWindowReports::totals()
{
    QFETCH(QVariantMap, reportTotals);
    QFETCH(QString, raw);
    QFETCH(QString, rounded);
    QFETCH(QString, count);

    QVERIFY(open());
    showReports();
    // The totals are set without any rows or a click on the generate button, so the tiles are
    // shown to follow the controller's totals alone.
    m_fake->m_reportTotals = reportTotals;
    touch();
    QCOMPARE(m_harness->read(QStringLiteral("reportRawTotal"), "text").toString(), raw);
    QCOMPARE(m_harness->read(QStringLiteral("reportRoundedTotal"), "text").toString(), rounded);
    QCOMPARE(m_harness->read(QStringLiteral("reportEntryCount"), "text").toString(), count);
}

// A bar's share is the row's raw time divided by the largest raw time in the report.
void TestWindowReports::rows_data()
{
    QTest::addColumn<QVariantList>("reportRows");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("raws");
    QTest::addColumn<QStringList>("roundeds");
    QTest::addColumn<QList<double>>("barShares"); // bar width over track width

    // Several labels are joined with " / ". The largest raw time is 7200, so the second bar is
    // 1800 / 7200 = 0.25 of its track. The tags in the description must appear as typed
    // characters.
    QTest::newRow("labels joined, entries by description")
        << QVariantList { groupRow(
                              QStringLiteral("p-1"), { QStringLiteral("Acme"), QStringLiteral("Website") }, 7200, 7500),
               entryRow(QStringLiteral("p-2"), QStringLiteral("Fix <b>login</b>"), 1800) }
        << QStringList { QStringLiteral("Acme / Website"), QStringLiteral("Fix <b>login</b>") }
        << QStringList { QStringLiteral("02:00:00"), QStringLiteral("00:30:00") }
        << QStringList { QStringLiteral("02:05:00"), QStringLiteral("00:30:00") } << QList<double> { 1.0, 0.25 };
    // With no time above zero there is no largest row to divide by, and the bars must be empty
    // rather than take an undefined width. The text "soon" counts as zero in the raw column.
    QTest::newRow("every raw time zero or unreadable")
        << QVariantList { groupRow(QStringLiteral("p-1"), { QStringLiteral("A") }, 0),
               groupRow(QStringLiteral("p-2"), { QStringLiteral("B") }, QStringLiteral("soon")) }
        << QStringList { QStringLiteral("A"), QStringLiteral("B") }
        << QStringList { QStringLiteral("00:00:00"), QStringLiteral("00:00:00") }
        << QStringList { QStringLiteral("—"), QStringLiteral("—") } << QList<double> { 0.0, 0.0 };
    // The largest raw time, 2400, is in the middle row, so the scale cannot come from the first
    // one: 600 / 2400 = 0.25 and 1200 / 2400 = 0.5.
    QTest::newRow("the largest row fills its track; a missing rounded time is a dash, zero is zero")
        << QVariantList { groupRow(QStringLiteral("d-1"), { QStringLiteral("2026-03-01") }, 600),
               groupRow(QStringLiteral("d-2"), { QStringLiteral("2026-03-02") }, 2400, 0),
               groupRow(QStringLiteral("d-3"), { QStringLiteral("2026-03-03") }, 1200, 720) }
        << QStringList { QStringLiteral("2026-03-01"), QStringLiteral("2026-03-02"), QStringLiteral("2026-03-03") }
        << QStringList { QStringLiteral("00:10:00"), QStringLiteral("00:40:00"), QStringLiteral("00:20:00") }
        << QStringList { QStringLiteral("—"), QStringLiteral("00:00:00"), QStringLiteral("00:12:00") }
        << QList<double> { 0.25, 1.0, 0.5 };
}

void TestWindowReports::rows()
{
    QFETCH(QVariantList, reportRows);
    QFETCH(QStringList, names);
    QFETCH(QStringList, raws);
    QFETCH(QStringList, roundeds);
    QFETCH(QList<double>, barShares);

    QVERIFY(open());
    showReports();
    // Before any report the list is replaced by a hint. The test sets no language, so the text is
    // expected in Hebrew.
    QVERIFY(m_harness->item(QStringLiteral("reportEmpty"))->isVisible());
    QCOMPARE(m_harness->read(QStringLiteral("reportEmpty"), "text").toString(),
        QStringLiteral("בחר מסננים והפק דוח כדי להציג תוצאות."));

    generate();
    m_fake->m_reportRows = reportRows;
    // The total of one second has nothing to do with the rows on purpose: bars scaled by the
    // report's total instead of by its largest row would come out with the wrong widths.
    m_fake->m_reportTotals = totalsOf(1, 1);
    touch();
    QCOMPARE(listCount(), reportRows.size());
    QVERIFY(!m_harness->item(QStringLiteral("reportEmpty"))->isVisible());
    for (int i = 0; i < reportRows.size(); ++i) {
        QVERIFY(row(i));
        QCOMPARE(rowPart(i, QStringLiteral("reportRowName"), "text").toString(), names.at(i));
        // Plain text keeps a description such as "Fix <b>login</b>" from being rendered as markup.
        QCOMPARE(rowPart(i, QStringLiteral("reportRowName"), "textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(rowPart(i, QStringLiteral("reportRowRaw"), "text").toString(), raws.at(i));
        QCOMPARE(rowPart(i, QStringLiteral("reportRowRounded"), "text").toString(), roundeds.at(i));
        // The bar is measured against its own track, so the check holds at whatever width the
        // layout gives. The minimum of 120 rules out a collapsed track, on which the shares would
        // mean nothing.
        const double track = rowPart(i, QStringLiteral("reportRowTrack"), "width").toDouble();
        QVERIFY(track >= 120);
        QCOMPARE(rowPart(i, QStringLiteral("reportRowBar"), "width").toDouble(), track * barShares.at(i));
    }
}

// A row's name starts beside its dot, at the row's leading edge, whatever its own script; a very long
// name is cut to two lines (the whole of it stays the label's text, which is its accessible name).
void TestWindowReports::namesStartBesideTheirDot_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");

    const QString latin = QStringLiteral("Acme Ltd / Website");
    const QString hebrew = QStringLiteral("אתר חדש");
    // The phrase has 26 characters, so 240 copies make 6240, which are then cut to exactly 6000.
    const QString longName = QStringLiteral("Website redesign for Acme ").repeated(240).left(6000);
    QTest::newRow("Latin name in Hebrew") << "he" << latin;
    QTest::newRow("Hebrew name in Hebrew") << "he" << hebrew;
    QTest::newRow("Hebrew name in English") << "en" << hebrew;
    QTest::newRow("Latin name in English") << "en" << latin;
    QTest::newRow("6,000 characters in Hebrew") << "he" << longName;
    QTest::newRow("6,000 characters in English") << "en" << longName;
}

void TestWindowReports::namesStartBesideTheirDot()
{
    QFETCH(QString, language);
    QFETCH(QString, name);

    m_fake->m_uiLanguage = language;
    QVERIFY(open());
    showReports();
    generate();
    m_fake->m_reportRows = { groupRow(QStringLiteral("p-1"), { name }, 3600) };
    m_fake->m_reportTotals = totalsOf(3600, 3600);
    touch();
    QVERIFY(row(0));
    auto *label = qobject_cast<QQuickItem *>(row(0)->findChild<QObject *>(QStringLiteral("reportRowName")));
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(), name);
    // The side depends on the interface language and not on the script of the name. A QML text
    // with no alignment set follows its own content, which would put a Latin name on the left of a
    // Hebrew row, away from its dot.
    const bool rightToLeft = language == u"he";
    QCOMPARE(
        label->property("effectiveHorizontalAlignment").toInt(), int(rightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    // The two lines and the height below 100 apply to the 6,000 characters as well, so one huge
    // name cannot push the other rows off the screen.
    QVERIFY(label->property("lineCount").toInt() <= 2);
    QVERIFY(row(0)->height() < 100);
    // The limit of 1000 only separates the two kinds of names in the table: the short ones must
    // fit uncut, the one of 6000 characters must be cut.
    QCOMPARE(label->property("truncated").toBool(), name.size() > 1000);
}

void TestWindowReports::coloursFollowTheGroupingShownNow()
{
    QVERIFY(open());
    showReports();
    generate();
    // p-1 has a valid colour, p-2 a stored colour that is not #RRGGBB, p-9 is no project of the workspace.
    m_fake->m_reportRows = { groupRow(QStringLiteral("p-1"), { QStringLiteral("Docs") }, 100),
        groupRow(QStringLiteral("p-2"), { QStringLiteral("Code") }, 50),
        groupRow(QStringLiteral("p-9"), { QStringLiteral("Gone") }, 25) };
    m_fake->m_reportTotals = totalsOf(175, 175);
    touch();
    QCOMPARE(listCount(), 3);

    // The expected colours are read from the running theme, so a change of palette does not break
    // the test.
    const QColor blue = m_harness->evaluate(QStringLiteral("theme.blue")).value<QColor>();
    const QColor muted = m_harness->evaluate(QStringLiteral("theme.inkMuted")).value<QColor>();
    // Collects the tones of the three rows. When a bar's colour differs from its row's tone, an
    // invalid colour is put in its place, so one comparison covers both and fails in either case.
    const auto tones = [this] {
        QList<QColor> found;
        for (int i = 0; i < 3; ++i) {
            found.append(row(i)->property("tone").value<QColor>());
            // The bar carries the row's colour.
            if (rowPart(i, QStringLiteral("reportRowBar"), "color").value<QColor>() != found.constLast())
                found.last() = QColor();
        }
        return found;
    };
    // In order: the project's own colour, the muted tone for a colour that cannot be used, and the
    // theme's blue for a key that matches no project.
    QCOMPARE(tones(), (QList<QColor> { QColor(QStringLiteral("#12AB34")), muted, blue }));

    // No new report is requested here. The rows keep their project keys, yet under another
    // grouping they must not be coloured as projects; going back to the project grouping restores
    // the tones.
    choose(QStringLiteral("reportGroup"), QStringLiteral("client"));
    QCOMPARE(tones(), (QList<QColor> { blue, blue, blue }));
    choose(QStringLiteral("reportGroup"), QStringLiteral("project"));
    QCOMPARE(tones(), (QList<QColor> { QColor(QStringLiteral("#12AB34")), muted, blue }));
    // Nothing was asked of the server by recolouring.
    QCOMPARE(m_fake->callsOf(QStringLiteral("queryReport")).size(), 1);
}

void TestWindowReports::loadMoreAppendsBelowTheRowsShown()
{
    m_fake->m_uiLanguage = QStringLiteral("en");
    QVERIFY(open());
    showReports();
    QQuickItem *loadMore = m_harness->item(QStringLiteral("loadMoreReport"));
    QVERIFY(!loadMore->isVisible());

    generate();
    // The entry count of 1500 is larger than the 500 rows of the first page, so a count taken from
    // the loaded rows would be noticed at the end.
    const QVariantMap reportTotals { { QStringLiteral("raw_duration_seconds"), 999 },
        { QStringLiteral("rounded_duration_seconds"), 1000 }, { QStringLiteral("entry_count"), 1500 } };
    m_fake->m_reportRows = manyRows(0, 500);
    m_fake->m_reportTotals = reportTotals;
    m_fake->m_reportHasMore = true;
    touch();
    QCOMPARE(listCount(), 500);
    QTRY_VERIFY(loadMore->isVisible());
    QVERIFY(loadMore->isEnabled());
    QCOMPARE(loadMore->property("text").toString(), QStringLiteral("Load more rows from the same snapshot"));

    // At the end of the first page, where "Load more" is, the next page arrives.
    QQuickItem *list = m_harness->item(QStringLiteral("reportList"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_VERIFY(row(499));
    // The item and the scroll position are kept for comparison. If the list were rebuilt on the
    // next page, row 499 would be a different item, and the view could jump back to the top.
    QQuickItem *shownBefore = row(499);
    const double at = list->property("contentY").toDouble();
    m_fake->clearCalls();
    m_harness->click(loadMore);
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadMoreReport")).size(), 1);
    // Plays the request in two steps: first busy without new rows, when a second click must be
    // impossible, then the rows together with the end of busy.
    m_fake->m_busy = true;
    touch();
    QVERIFY(!loadMore->isEnabled());
    m_fake->m_reportRows.append(manyRows(500, 500));
    m_fake->m_busy = false;
    m_fake->m_message = QStringLiteral("1000 rows loaded; more remain");
    touch();

    QCOMPARE(listCount(), 1000);
    // The rows already shown stay where they were, as they were, and the new ones follow below.
    QCOMPARE(list->property("contentY").toDouble(), at);
    QCOMPARE(row(499), shownBefore);
    QCOMPARE(rowPart(499, QStringLiteral("reportRowName"), "text").toString(), QStringLiteral("Row 499"));
    QVERIFY(row(500));
    QVERIFY(row(500)->y() > row(499)->y());
    // The mode 0 is ListView.Beginning, which puts row 500 at the top of the view. The seam
    // between the pages is then read from both sides, so a lost or doubled row would show.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 500), Q_ARG(int, 0));
    QTRY_VERIFY(row(500));
    QCOMPARE(rowPart(500, QStringLiteral("reportRowName"), "text").toString(), QStringLiteral("Row 500"));
    QCOMPARE(rowPart(499, QStringLiteral("reportRowName"), "text").toString(), QStringLiteral("Row 499"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_VERIFY(row(999));
    QCOMPARE(rowPart(999, QStringLiteral("reportRowName"), "text").toString(), QStringLiteral("Row 999"));
    // The totals are the report's, not the page's.
    QCOMPARE(m_harness->read(QStringLiteral("reportEntryCount"), "text").toString(), QStringLiteral("1500"));
    QVERIFY(loadMore->isVisible());

    // The last page: every row is there and the button goes away.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_VERIFY(row(999));
    m_harness->click(loadMore);
    m_fake->m_reportRows.append(manyRows(1000, 500));
    // The button depends on this flag and not on the number of rows, so it is cleared along with
    // the last page.
    m_fake->m_reportHasMore = false;
    touch();
    QCOMPARE(listCount(), 1500);
    QTRY_VERIFY(!loadMore->isVisible());
    // The log was last cleared before the first click on the button, so both clicks are counted.
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadMoreReport")).size(), 2);
}

void TestWindowReports::rowItemsExistOnlyOnScreen()
{
    QVERIFY(open());
    showReports();
    generate();
    m_fake->m_reportRows = manyRows(0, 20000);
    m_fake->m_reportTotals = totalsOf(1, 1);
    touch();
    QCOMPARE(listCount(), 20000);

    QQuickItem *list = m_harness->item(QStringLiteral("reportList"));
    // Counts the row items under the list's content item. Hidden ones are left out, because a list
    // may keep items that it is not showing.
    const auto made = [list] {
        int rows = 0;
        for (QQuickItem *child : list->property("contentItem").value<QQuickItem *>()->childItems())
            rows += child->objectName() == u"reportRow" && child->isVisible() ? 1 : 0;
        return rows;
    };
    // The limit of 60 is far below the 20000 rows but leaves room for items made just outside the
    // view. The lower bound rules out an empty list passing the test.
    QVERIFY2(made() > 0 && made() < 60, qPrintable(QString::number(made())));
    // Jumps to the middle, the last row and back to the first. At each stop the right row must be
    // there and the number of items must stay small, so items do not pile up while scrolling.
    for (const int index : { 10000, 19999, 0 }) {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
        QTRY_VERIFY(row(index));
        QCOMPARE(
            rowPart(index, QStringLiteral("reportRowName"), "text").toString(), QStringLiteral("Row %1").arg(index));
        QVERIFY2(made() < 60, qPrintable(QString::number(made())));
    }
}

void TestWindowReports::arrivingReportLeavesTheFocusAlone()
{
    QVERIFY(open());
    showReports();
    generate();
    // While the report is on its way, the member goes on typing the next search.
    QQuickItem *search = m_harness->item(QStringLiteral("reportSearch"));
    search->forceActiveFocus();
    for (const char key : { 'd', 'e', 's' })
        QTest::keyClick(m_harness->window(), key);
    m_fake->m_reportRows = manyRows(0, 40);
    m_fake->m_reportTotals = totalsOf(1, 1);
    touch();
    QTRY_VERIFY(row(0));
    // Typing goes on where it was: no row took the keyboard focus.
    QCOMPARE(m_harness->window()->activeFocusItem(), search);
    // The second half of the word completes "des" to "design". That works only if the field kept
    // its focus, its text and its cursor position while the 40 rows arrived.
    for (const char key : { 'i', 'g', 'n' })
        QTest::keyClick(m_harness->window(), key);
    QCOMPARE(search->property("text").toString(), QStringLiteral("design"));
}

void TestWindowReports::anotherReportReplacesTheRows()
{
    QVERIFY(open());
    showReports();
    generate();
    m_fake->m_reportRows = { groupRow(QStringLiteral("p-1"), { QStringLiteral("Docs") }, 100),
        groupRow(QStringLiteral("p-2"), { QStringLiteral("Code") }, 50) };
    // The totals stay at 150 for the next report too. A screen that recognised a new report only
    // by changed totals would keep the rows of the old one.
    m_fake->m_reportTotals = totalsOf(150, 150);
    touch();
    QCOMPARE(rowPart(0, QStringLiteral("reportRowName"), "text").toString(), QStringLiteral("Docs"));

    // The same totals by another grouping: the rows are the new report's.
    generate();
    m_fake->m_busy = true;
    touch();
    // The new report has one row where the old one had two, so the test covers both a changed
    // first row and a removed second one. As the only row it is also the largest, so its bar must
    // fill the track.
    m_fake->m_reportRows = { groupRow(QStringLiteral("c-1"), { QStringLiteral("Acme") }, 150) };
    m_fake->m_busy = false;
    touch();
    QCOMPARE(listCount(), 1);
    QCOMPARE(rowPart(0, QStringLiteral("reportRowName"), "text").toString(), QStringLiteral("Acme"));
    QCOMPARE(rowPart(0, QStringLiteral("reportRowBar"), "width").toDouble(),
        rowPart(0, QStringLiteral("reportRowTrack"), "width").toDouble());

    // A sign-out empties the report.
    m_fake->m_reportRows.clear();
    m_fake->m_reportTotals.clear();
    touch();
    QCOMPARE(listCount(), 0);
    QVERIFY(m_harness->item(QStringLiteral("reportEmpty"))->isVisible());
    QCOMPARE(m_harness->read(QStringLiteral("reportRoundedTotal"), "text").toString(), QStringLiteral("—"));
}

void TestWindowReports::busyDisablesGenerateAndLoadMoreOnly()
{
    m_fake->m_reportRows = manyRows(0, 3);
    m_fake->m_reportHasMore = true;
    QVERIFY(open());
    showReports();
    // Exports stay available while the controller is busy; exportButtons() also clicks them in
    // that state.
    const QStringList always { QStringLiteral("exportCsv"), QStringLiteral("exportXlsx"), QStringLiteral("exportJson"),
        QStringLiteral("exportHtml") };
    // The last false shows that the buttons come back after a busy period and do not only go off.
    for (const bool busy : { false, true, false }) {
        m_fake->m_busy = busy;
        touch();
        QCOMPARE(m_harness->item(QStringLiteral("generateReport"))->isEnabled(), !busy);
        QCOMPARE(m_harness->item(QStringLiteral("loadMoreReport"))->isEnabled(), !busy);
        for (const QString &name : always)
            QVERIFY2(m_harness->item(name)->isEnabled(), qPrintable(name));
    }
    // The second part tries real clicks on the two disabled buttons, since a control may look
    // disabled and still pass its click on.
    m_fake->m_busy = true;
    touch();
    m_fake->clearCalls();
    m_harness->click(m_harness->item(QStringLiteral("generateReport")));
    QMetaObject::invokeMethod(m_harness->item(QStringLiteral("reportList")), "positionViewAtEnd");
    // The list lays the end out when it is polished.
    QVERIFY(QQuickTest::qWaitForPolish(m_harness->window()));
    m_harness->click(m_harness->item(QStringLiteral("loadMoreReport")));
    QVERIFY(TestUtil::drainPosted());
    // The whole log has to be empty, not just the entries for queryReport and loadMoreReport, so a
    // click that set off something else is caught as well.
    QVERIFY(m_fake->calls().isEmpty());
}

// Only the HTML button has a translated label; the other three are format names that read the same
// in both languages. The format is the single argument that downloadReport must receive.
void TestWindowReports::exportButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("hebrew");

    QTest::newRow("CSV") << "exportCsv"
                         << "csv"
                         << "CSV"
                         << "CSV";
    QTest::newRow("Excel") << "exportXlsx"
                           << "xlsx"
                           << "Excel"
                           << "Excel";
    QTest::newRow("JSON") << "exportJson"
                          << "json"
                          << "JSON"
                          << "JSON";
    QTest::newRow("HTML") << "exportHtml"
                          << "html"
                          << "Save printable HTML"
                          << "שמור דוח HTML להדפסה";
}

void TestWindowReports::exportButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, format);
    QFETCH(QString, english);
    QFETCH(QString, hebrew);

    // The controller is busy for the whole test, so a button that was disabled by busy could not
    // make the call expected at the end.
    m_fake->m_busy = true;
    QVERIFY(open());
    showReports();
    QCOMPARE(m_harness->read(button, "text").toString(), hebrew);
    m_harness->window()->setProperty("hebrew", false);
    QCOMPARE(m_harness->read(button, "text").toString(), english);
    m_fake->clearCalls();
    m_harness->click(m_harness->item(button));
    // The count covers calls of any name, so the click must start the download and nothing else,
    // such as a new query.
    QCOMPARE(m_fake->calls().size(), 1);
    QCOMPARE(m_fake->calls().constFirst().name, QStringLiteral("downloadReport"));
    QCOMPARE(m_fake->calls().constFirst().arguments, QVariantList { format });
}

void TestWindowReports::compactLayout()
{
    m_fake->m_reportRows = manyRows(0, 3);
    QVERIFY(open());
    showReports();
    // The wide layout is checked first, so the values after the resize are known to be a change:
    // the bar track disappears and the three totals tiles go from one row into one column.
    QVERIFY(rowPart(0, QStringLiteral("reportRowTrack"), "visible").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("reportTotals"), "columns").toInt(), 3);

    m_harness->window()->setWidth(900);
    // Resizing may reach the QML later than this call, so the property is polled before the layout
    // is read.
    QTRY_VERIFY(m_harness->window()->property("compact").toBool());
    QVERIFY(!rowPart(0, QStringLiteral("reportRowTrack"), "visible").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("reportTotals"), "columns").toInt(), 1);
    // The search field spans both columns of the filter grid.
    QQuickItem *search = m_harness->item(QStringLiteral("reportSearch"));
    QQuickItem *kind = m_harness->item(QStringLiteral("reportKind"));
    QQuickItem *group = m_harness->item(QStringLiteral("reportGroup"));
    // Being wider than the two combos together is possible only when the field takes both columns
    // and the gap between them.
    QVERIFY(search->width() > kind->width() + group->width());
}

// The row's tag is also the name given to the screenshot, so tags must stay unique. The ending
// "empty" has a meaning too: screenshots() generates no report for such a row.
void TestWindowReports::screenshots_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");

    for (const char *language : { "he", "en" }) {
        QTest::addRow("reports-%s-light-wide", language) << QString::fromLatin1(language) << false << 1180;
        QTest::addRow("reports-%s-dark-compact", language) << QString::fromLatin1(language) << true << 900;
    }
    QTest::newRow("reports-en-empty") << "en" << false << 1180;
}

void TestWindowReports::screenshots()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    QFETCH(int, width);

    m_fake->m_uiLanguage = language;
    m_fake->m_projects
        = { project(QStringLiteral("p-1"), QStringLiteral("Website redesign"), QStringLiteral("#2E7D32")),
              project(QStringLiteral("p-2"), QStringLiteral("Mobile app"), QStringLiteral("#1565C0")),
              project(QStringLiteral("p-3"), QStringLiteral("אתר חדש"), QStringLiteral("#EF6C00")),
              project(QStringLiteral("p-4"), QStringLiteral("Internal"), QStringLiteral("#6D4C41")) };
    QVERIFY(open());
    showReports();
    m_harness->window()->setWidth(width);
    m_harness->setDarkAppearance(dark);
    // The compact layout is expected below a width of 1100, so of the widths in the table 1180 is
    // wide and 900 compact. Waiting for it keeps the picture from showing the layout before the
    // resize.
    QTRY_COMPARE(m_harness->window()->property("compact").toBool(), width < 1100);
    QVERIFY(QQuickTest::qWaitForPolish(m_harness->window()));
    if (!QByteArray(QTest::currentDataTag()).endsWith("empty")) {
        generate();
        m_fake->m_reportRows = { groupRow(QStringLiteral("p-1"),
                                     { QStringLiteral("Acme Ltd"), QStringLiteral("Website redesign") }, 64800, 65700),
            groupRow(QStringLiteral("p-2"), { QStringLiteral("Globex"), QStringLiteral("Mobile app") }, 41400, 41400),
            groupRow(QStringLiteral("p-3"), { QStringLiteral("Acme Ltd"), QStringLiteral("אתר חדש") }, 27000, 27900),
            groupRow(QStringLiteral("p-4"), { QStringLiteral("Internal") }, 12600, 12600),
            entryRow(QStringLiteral("p-2"),
                QStringLiteral("A long description of an entry that needs more than one line when the window is "
                               "narrow, so the row grows"),
                5400) };
        // The totals agree with the five rows above: 64800 + 41400 + 27000 + 12600 + 5400 = 151200
        // raw, and 65700 + 41400 + 27900 + 12600 + 5400 = 153000 rounded. Change them together, so
        // that the picture stays consistent.
        m_fake->m_reportTotals = { { QStringLiteral("raw_duration_seconds"), 151200 },
            { QStringLiteral("rounded_duration_seconds"), 153000 }, { QStringLiteral("entry_count"), 58 } };
        m_fake->m_reportHasMore = true;
        m_fake->m_message
            = QStringLiteral("First 500 rows shown; load more to continue. Exports contain the complete snapshot.");
        touch();
    }
    QTest::qWait(300);
    QVERIFY2(
        !m_harness->screenshot(QString::fromLatin1(QTest::currentDataTag())).isEmpty(), "no screenshot was written");
    // A second picture is taken when a report with more rows was set above, because in the first
    // one the end of the list may lie below the window's edge.
    if (m_fake->m_reportHasMore) {
        // The bottom of the page: the last rows and "Load more".
        QQuickItem *list = m_harness->item(QStringLiteral("reportList"));
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTest::qWait(100);
        QVERIFY(
            !m_harness->screenshot(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral("-end")).isEmpty());
    }
}

// Supplies main(), which runs the private slots as tests. The include after it is needed because
// the class with Q_OBJECT is declared in a .cpp file, so its meta-object code has to be compiled
// into this same unit.
QTEST_MAIN(TestWindowReports)
#include "tst_window_reports.moc"
