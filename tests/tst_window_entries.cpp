// The closed-entries list and the entry menu against a recording stand-in controller whose date
// rules are the real ones: the presentation of days (also across the user's midnight and both
// changes of daylight-saving time), the project look-ups, the avatars, the markers and the enabled
// rules, the reading position kept across reloads, markup kept as text, and screenshots of the list
// and of every entry dialog to look at. Every test fails on any QML warning.
#include "entrieswindow.h"
#include "fakecontroller.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QColor>
#include <QQuickItem>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

// Drives the loaded window from both ends: a test fills the fields of m_fake, calls open(), and
// then reads the outcome back, either by evaluating expressions inside the window or by looking up
// the items of a row. Data set before open() is there when the window loads; data changed later is
// followed by m_fake->touch(), which makes the window take it up. The expected days and times rest
// on the fake's default zone, which is two hours ahead of UTC in winter and three in summer. Texts
// are expected in English unless a test switches the language.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

using EntriesWindow::entry;
using EntriesWindow::project;

namespace {

// Brings a colour from the window and a colour written as text to one spelling, upper case with
// the alpha first, so that the two can be compared as strings: "#1a2b3c" becomes "#FF1A2B3C". Text
// that QColor cannot read comes out as opaque black, so the tests pass it only strings that are
// real colours.
QString argb(const QVariant &colour)
{
    return QColor(colour.toString()).name(QColor::HexArgb).toUpper();
}

// What the list shows of a row: its day label, whether it opens the day, the day's total, whether
// it closes the day.
struct ShownRow
{
    QString day;
    bool header;
    // The tests compare this only where header is true, because only the row that opens a day
    // shows the total. The tables still repeat the day's total on the other rows.
    QString total;
    bool last;
};

} // namespace

// The list travels through the test table as a meta type. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace, after the type is complete.
Q_DECLARE_METATYPE(QList<ShownRow>)

class TestWindowEntries : public EntriesWindowTest
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in the order of declaration and calls a slot named with "_data"
    // first, to build the table for the slot of the same name without that ending. The link is the
    // name alone, so both have to be renamed together.
    void presentation_data();
    void presentation();
    void emptyList_data();
    void emptyList();
    void hiddenWhileTheFirstWorkspaceIsMissing();
    void projectColor_data();
    void projectColor();
    void initial_data();
    void initial();
    void avatarsAndProjectNames();
    void projectsMatchTextIdsOnly_data();
    void projectsMatchTextIdsOnly();
    void dayHeadersFollowANewZone();
    void markers_data();
    void markers();
    void descriptionStartsAtTheLeadingEdge_data();
    void descriptionStartsAtTheLeadingEdge();
    void enabledRules_data();
    void enabledRules();
    void deletedEntriesButton_data();
    void deletedEntriesButton();
    void compactPutsTheActionsOnASecondLine();
    void reloadKeepsTheReadingPosition();
    void markupStaysText();
    void scrollBarKeepsClearOfTheRows_data();
    void scrollBarKeepsClearOfTheRows();
    void screenshots_data();
    void screenshots();
};

// ---- The list ----

void TestWindowEntries::presentation_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QVariantList>("entries");
    QTest::addColumn<QList<ShownRow>>("rows");
    // One element for each entry, in the same order, as in rows. presentation() walks rows and
    // indexes entries and stamps with the same number, so the three lists of a case must have
    // equal length.
    QTest::addColumn<QStringList>("stamps");

    // At UTC+2 the start 10:00Z shows as 12:00. The total of 1 March adds 30 and 60 minutes to
    // 01:30:00, and only the first of its two rows opens the day while only the second closes it.
    // A day with one entry, such as 28 February, does both in one row.
    QTest::newRow("two days, newest first")
        << "en"
        << QVariantList { entry("b", "2026-03-01T10:00:00Z", "2026-03-01T10:30:00Z"),
               entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z"),
               entry("c", "2026-02-28T08:00:00Z", "2026-02-28T08:10:00Z") }
        << QList<ShownRow> { { "2026-03-01", true, "01:30:00", false }, { "2026-03-01", false, "01:30:00", true },
               { "2026-02-28", true, "00:10:00", true } }
        << QStringList { "2026-03-01 12:00", "2026-03-01 10:00", "2026-02-28 10:00" };
    // The day comes from the local start: 22:30Z plus two hours is 00:30 on 2 March, although the
    // UTC date is still 1 March. Grouping by the UTC date would put both entries under one header.
    QTest::newRow("late in the UTC evening is the next local day")
        << "en"
        << QVariantList { entry("late", "2026-03-01T22:30:00Z", "2026-03-01T23:00:00Z"),
               entry("day", "2026-03-01T12:00:00Z", "2026-03-01T13:00:00Z") }
        << QList<ShownRow> { { "2026-03-02", true, "00:30:00", true }, { "2026-03-01", true, "01:00:00", true } }
        << QStringList { "2026-03-02 00:30", "2026-03-01 14:00" };
    // Summer time starts on 27 March 2026 at 02:00 (UTC+2 to UTC+3) and ends on 25 October.
    QTest::newRow("spring change of daylight-saving time")
        << "en"
        << QVariantList { entry("after", "2026-03-27T21:30:00Z", "2026-03-27T22:00:00Z"),
               entry("across", "2026-03-26T23:30:00Z", "2026-03-27T01:00:00Z"),
               entry("before", "2026-03-26T22:30:00Z", "2026-03-26T23:00:00Z") }
        << QList<ShownRow> { { "2026-03-28", true, "00:30:00", true }, { "2026-03-27", true, "02:00:00", false },
               { "2026-03-27", false, "02:00:00", true } }
        << QStringList { "2026-03-28 00:30", "2026-03-27 01:30", "2026-03-27 00:30" };
    // The offset has to be the one in force at each start. 21:30Z on 24 October is still at UTC+3
    // and gives 00:30 on the 25th; 22:30Z on 25 October is already at UTC+2 and gives 00:30 on the
    // 26th. With a fixed two hours the first would fall on the 24th at 23:30, and with a fixed
    // three the second would show 01:30.
    QTest::newRow("autumn change of daylight-saving time")
        << "en"
        << QVariantList { entry("winter", "2026-10-25T22:30:00Z", "2026-10-25T23:00:00Z"),
               entry("summer", "2026-10-24T21:30:00Z", "2026-10-24T22:00:00Z") }
        << QList<ShownRow> { { "2026-10-26", true, "00:30:00", true }, { "2026-10-25", true, "00:30:00", true } }
        << QStringList { "2026-10-26 00:30", "2026-10-25 00:30" };
    // The list keeps the order it was given, so the readable day splits the unreadable entries
    // into two runs, and each run opens with a header of its own. The total belongs to the label
    // and not to the run: 60 and 120 seconds make 00:03:00 under both headers. The stamp falls
    // back to the stored text, which may be empty.
    QTest::newRow("unreadable starts are summed under one label, per run")
        << "en"
        << QVariantList { entry("x", "garbage", "", { { "duration_seconds", 60 } }),
               entry("d", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z"),
               entry("y", "", "", { { "duration_seconds", 120 } }) }
        << QList<ShownRow> { { "Unknown date", true, "00:03:00", true }, { "2026-03-01", true, "01:00:00", true },
               { "Unknown date", true, "00:03:00", true } }
        << QStringList { "garbage", "2026-03-01 10:00", "" };
    QTest::newRow("unreadable start in Hebrew")
        << "he" << QVariantList { entry("x", "garbage", "", { { "duration_seconds", 60 } }) }
        << QList<ShownRow> { { "תאריך לא ידוע", true, "00:01:00", true } } << QStringList { "garbage" };
    // Only the hour of the first entry counts. The text "90" is not converted to a number, and an
    // empty value does not spoil the sum, so the total stays at 01:00:00 while all three rows are
    // still listed.
    QTest::newRow("a missing or non-numeric duration counts as nothing")
        << "en"
        << QVariantList { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z"),
               entry("b", "2026-03-01T07:00:00Z", "", { { "duration_seconds", "90" } }),
               entry("c", "2026-03-01T06:00:00Z", "", { { "duration_seconds", QVariant() } }) }
        << QList<ShownRow> { { "2026-03-01", true, "01:00:00", false }, { "2026-03-01", false, "01:00:00", false },
               { "2026-03-01", false, "01:00:00", true } }
        << QStringList { "2026-03-01 10:00", "2026-03-01 09:00", "2026-03-01 08:00" };
    // 360000 seconds are 100 hours. The hours are not carried over into days and may grow to three
    // digits.
    QTest::newRow("a hundred hours in a day")
        << "en" << QVariantList { entry("long", "2026-03-01T08:00:00Z", "", { { "duration_seconds", 360000 } }) }
        << QList<ShownRow> { { "2026-03-01", true, "100:00:00", true } } << QStringList { "2026-03-01 10:00" };
}

// Checks each case twice: first what entryPresentation works out for a row, then what the row's
// delegate displays. A failure in the first half points at the grouping and the date rules, one in
// the second half alone at the bindings of the delegate.
void TestWindowEntries::presentation()
{
    QFETCH(QString, language);
    QFETCH(QVariantList, entries);
    QFETCH(QList<ShownRow>, rows);
    QFETCH(QStringList, stamps);

    m_fake->m_uiLanguage = language;
    m_fake->m_entries = entries;
    QVERIFY(open());
    QCOMPARE(m_harness->read(QStringLiteral("entriesCount"), "text").toString(), QString::number(rows.size()));
    QCOMPARE(m_harness->evaluate(QStringLiteral("entryPresentation.count")).toInt(), rows.size());
    QVERIFY(!m_harness->item(QStringLiteral("entriesEmpty"))->isVisible());
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap shown = m_harness->evaluate(QStringLiteral("entryPresentation.row(%1)").arg(i)).toMap();
        QCOMPARE(shown.value(QStringLiteral("day")).toString(), rows[i].day);
        QCOMPARE(shown.value(QStringLiteral("showHeader")).toBool(), rows[i].header);
        QCOMPARE(shown.value(QStringLiteral("lastOfDay")).toBool(), rows[i].last);
        // Comparing the ids shows that presentation neither sorts nor drops entries: row i is
        // entry i of the controller's list.
        QCOMPARE(shown.value(QStringLiteral("entry")).toMap().value(QStringLiteral("id")),
            entries[i].toMap().value(QStringLiteral("id")));

        // What the delegate shows of it.
        QQuickItem *delegate = row(i);
        // Without this check a row that has no delegate would crash the test at the next line
        // instead of failing it.
        QVERIFY(delegate);
        QCOMPARE(delegate->property("first").toBool(), rows[i].header);
        QCOMPARE(delegate->property("last").toBool(), rows[i].last);
        QCOMPARE(rowShows(i, "entryDay"), rows[i].header);
        if (rows[i].header) {
            QCOMPARE(rowText(i, "entryDay"), rows[i].day);
            // The total adds up durations, not the distance between clock times. In the spring
            // case the entry "across" runs from 01:30 to 04:00 local time, two and a half hours on
            // the clock, but lasts 90 minutes; with the 30 minutes of "before" the day comes to
            // 02:00:00.
            QCOMPARE(rowText(i, "entryDayTotal"), rows[i].total);
        }
        QCOMPARE(rowText(i, "entryStamp"), stamps[i]);
        // The row shows the entry's own duration_text as it was delivered. Only the day's total is
        // computed in the window.
        QCOMPARE(rowText(i, "entryDuration"), entries[i].toMap().value(QStringLiteral("duration_text")).toString());
    }
}

void TestWindowEntries::emptyList_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");

    QTest::newRow("English") << "en"
                             << "No closed entries yet. Start and stop a timer to see them here.";
    QTest::newRow("Hebrew") << "he"
                            << "אין עדיין רשומות סגורות. התחלה ועצירה של טיימר יציגו אותן כאן.";
}

// Covers both directions of the placeholder: it is visible with the language's text while the list
// is empty, and it goes away when the first entry arrives in a window that is already open.
void TestWindowEntries::emptyList()
{
    QFETCH(QString, language);
    QFETCH(QString, text);

    m_fake->m_uiLanguage = language;
    QVERIFY(open());
    QCOMPARE(m_harness->read(QStringLiteral("entriesCount"), "text").toString(), QStringLiteral("0"));
    QQuickItem *empty = m_harness->item(QStringLiteral("entriesEmpty"));
    QVERIFY(empty && empty->isVisible());
    QCOMPARE(empty->property("text").toString(), text);

    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z") };
    // The checks below do not wait, so the new list has to be in place by the time they read the
    // window. The item fetched above is looked at again, which shows that it is hidden and not
    // merely replaced.
    m_fake->touch();
    QCOMPARE(m_harness->read(QStringLiteral("entriesCount"), "text").toString(), QStringLiteral("1"));
    QVERIFY(!empty->isVisible());
}

void TestWindowEntries::hiddenWhileTheFirstWorkspaceIsMissing()
{
    // An entry is present on purpose: the card has something to show, so its disappearance further
    // down can only come from the missing workspace.
    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z") };
    QVERIFY(open());
    QQuickItem *card = m_harness->item(QStringLiteral("entriesCard"));
    QVERIFY(card->isVisible());
    m_fake->m_needsFirstWorkspace = true;
    m_fake->touch();
    QVERIFY(!card->isVisible());
}

void TestWindowEntries::projectColor_data()
{
    QTest::addColumn<QVariant>("color");
    QTest::addColumn<QString>("shown");

    // A marker, not a colour. The theme's value is known only once the window has loaded, so
    // projectColor() replaces this word by the colour it reads from the theme.
    const QString muted = QStringLiteral("inkMuted");
    QTest::newRow("six digits") << QVariant("#1A2B3C") << "#1A2B3C";
    // The mixed case also serves the check at the end of projectColor(), which expects the stored
    // spelling back unchanged.
    QTest::newRow("six digits in mixed case") << QVariant("#a1B2c3") << "#a1B2c3";
    QTest::newRow("three digits") << QVariant("#abc") << muted;
    // QColor itself would accept "red", "#abc" and "#FF1A2B3C". The window's rule is narrower:
    // text made of a hash and exactly six hexadecimal digits. Anything else falls back to the
    // muted colour.
    QTest::newRow("a colour name") << QVariant("red") << muted;
    QTest::newRow("six characters, not all digits") << QVariant("#12345G") << muted;
    QTest::newRow("seven digits") << QVariant("#1234567") << muted;
    QTest::newRow("no hash") << QVariant("1A2B3C") << muted;
    QTest::newRow("eight digits") << QVariant("#FF1A2B3C") << muted;
    // Six digits, but a number and not text, so the type alone makes it unusable.
    QTest::newRow("a number") << QVariant(123456) << muted;
    QTest::newRow("no colour") << QVariant() << muted;
}

void TestWindowEntries::projectColor()
{
    QFETCH(QVariant, color);
    QFETCH(QString, shown);

    m_fake->m_projects = { project(QStringLiteral("p-9"), QStringLiteral("Nine"), color) };
    QVERIFY(open());
    // Both sides of the comparison go through argb(), so a difference in letter case or in a
    // written alpha does not matter here. The exact spelling is checked separately at the end.
    const QString expected
        = shown == u"inkMuted" ? argb(m_harness->evaluate(QStringLiteral("theme.inkMuted"))) : argb(shown);
    QCOMPARE(argb(m_harness->evaluate(QStringLiteral("projectColor('p-9')"))), expected);
    // Without that project, and without any project, the avatar is muted.
    const QString muted = argb(m_harness->evaluate(QStringLiteral("theme.inkMuted")));
    QCOMPARE(argb(m_harness->evaluate(QStringLiteral("projectColor('p-1')"))), muted);
    QCOMPARE(argb(m_harness->evaluate(QStringLiteral("projectColor(null)"))), muted);
    // A stored colour is never corrected.
    if (shown != u"inkMuted")
        QCOMPARE(m_harness->evaluate(QStringLiteral("String(projectColor('p-9'))")).toString(), shown);
}

// Each expression is run as it stands inside the window. That lets the table pass null, undefined
// and no argument at all, which a C++ value could not tell apart as clearly.
void TestWindowEntries::initial_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a word") << "initial('docs')"
                            << "D";
    // The doubled backslashes survive the C++ compiler as JavaScript escapes, so the function
    // receives a real tab and a real newline. White space is trimmed before the first character is
    // taken and put in upper case; without the trimming the result would be a blank.
    QTest::newRow("white space around") << "initial('  \\t ada lovelace\\n')"
                                        << "A";
    QTest::newRow("Hebrew") << "initial('שלום')"
                            << "ש";
    QTest::newRow("an accented letter") << "initial('éclair')"
                                        << "É";
    QTest::newRow("a digit") << "initial('42 things')"
                             << "4";
    QTest::newRow("empty") << "initial('')"
                           << "·";
    QTest::newRow("only spaces") << "initial('   ')"
                                 << "·";
    QTest::newRow("null") << "initial(null)"
                          << "·";
    QTest::newRow("undefined") << "initial(undefined)"
                               << "·";
    QTest::newRow("nothing") << "initial()"
                             << "·";
    // Follows the order the rows use, where the project's name comes first and the description
    // stands in for it. With neither of them the avatar shows the middle dot.
    QTest::newRow("no project and a null description") << "initial(projectName(null) || null)"
                                                       << "·";
}

void TestWindowEntries::initial()
{
    QFETCH(QString, expression);
    QFETCH(QString, shown);

    QVERIFY(open());
    QCOMPARE(m_harness->evaluate(expression).toString(), shown);
}

// Four entries take the avatar through its fallbacks: a listed project gives its name's initial
// and its colour, an unlisted one gives the description's initial in the muted colour, and a null
// or blank description without a project leaves the middle dot. The rows stand in the order of the
// list below, so row 0 is "listed" and row 3 is "spaces".
void TestWindowEntries::avatarsAndProjectNames()
{
    m_fake->m_projects = { project(QStringLiteral("p-1"), QStringLiteral("docs"), QStringLiteral("#1A2B3C")) };
    m_fake->m_entries = { entry("listed", "2026-03-01T12:00:00Z", "2026-03-01T13:00:00Z",
                              { { "project_id", "p-1" }, { "description", "writing" } }),
        entry("unlisted", "2026-03-01T11:00:00Z", "2026-03-01T12:00:00Z",
            { { "project_id", "p-gone" }, { "description", "reading" } }),
        entry("null", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z", { { "description", QVariant() } }),
        entry("spaces", "2026-03-01T09:00:00Z", "2026-03-01T10:00:00Z", { { "description", "   " } }) };
    QVERIFY(open());
    const QString muted = argb(m_harness->evaluate(QStringLiteral("theme.inkMuted")));

    QCOMPARE(rowText(0, "entryInitial"), QStringLiteral("D"));
    QCOMPARE(rowText(0, "entryProject"), QStringLiteral("docs"));
    QVERIFY(rowShows(0, "entryProject"));
    // The border is a grouped property: reading it yields an object, and the colour has to be read
    // from that object in a second step.
    QCOMPARE(argb(inRow(0, "entryAvatar")->property("border").value<QObject *>()->property("color")),
        argb(QStringLiteral("#1A2B3C")));
    // The avatar's fill is the project's colour, faint.
    const QColor fill = inRow(0, "entryAvatar")->property("color").value<QColor>();
    // The alpha sits in the top byte of the packed value and differs on purpose, since the fill is
    // translucent and the stored colour is opaque. The mask leaves red, green and blue to compare.
    QCOMPARE(fill.rgb() & 0xFFFFFF, QColor(QStringLiteral("#1A2B3C")).rgb() & 0xFFFFFF);
    // QColor stores its alpha as an integer, so 0.18 does not come back exactly. Rounding to whole
    // per cent absorbs that difference.
    QCOMPARE(qRound(fill.alphaF() * 100), 18);

    // The "R" is from "reading". The id p-gone is not in the list of projects, so the row has no
    // name to show and hides the project label instead of showing the bare id.
    QCOMPARE(rowText(1, "entryInitial"), QStringLiteral("R"));
    QVERIFY(!rowShows(1, "entryProject"));
    QCOMPARE(argb(inRow(1, "entryAvatar")->property("border").value<QObject *>()->property("color")), muted);

    // The placeholder "No description" is for display only and does not feed the avatar, which
    // would otherwise show an "N".
    QCOMPARE(rowText(2, "entryInitial"), QStringLiteral("·"));
    QCOMPARE(rowText(2, "entryDescription"), QStringLiteral("No description"));
    // A description of spaces is shown as it is.
    QCOMPARE(rowText(3, "entryInitial"), QStringLiteral("·"));
    QCOMPARE(rowText(3, "entryDescription"), QStringLiteral("   "));
}

void TestWindowEntries::projectsMatchTextIdsOnly_data()
{
    QTest::addColumn<QVariant>("projectId"); // the entry's project_id
    QTest::addColumn<QVariant>("listedId"); // the listed project's id
    QTest::addColumn<bool>("matches");
    // This arrives in the window as a JavaScript null. An invalid QVariant() has another role in
    // this table: as projectId it means that the entry has no such key at all.
    const QVariant null = QVariant::fromValue(nullptr);
    QTest::newRow("the same text") << QVariant("7") << QVariant("7") << true;
    QTest::newRow("a number beside the same digits as text") << QVariant(7) << QVariant("7") << false;
    QTest::newRow("text beside a number id") << QVariant("7") << QVariant(7) << false;
    QTest::newRow("a number beside the same number") << QVariant(7) << QVariant(7) << false;
    QTest::newRow("null beside a null id") << null << null << false;
    QTest::newRow("null beside the text null") << null << QVariant("null") << false;
    QTest::newRow("missing beside an empty id") << QVariant() << QVariant("") << false;
    QTest::newRow("true beside the text true") << QVariant(true) << QVariant("true") << false;
}

// A row names a project only when its project_id is text and the same text as the project's id:
// a number, a null or another type never matches, whatever it reads as.
void TestWindowEntries::projectsMatchTextIdsOnly()
{
    QFETCH(QVariant, projectId);
    QFETCH(QVariant, listedId);
    QFETCH(bool, matches);

    // The id is overwritten afterwards because the table also needs ids that are numbers or null,
    // while the helper is called with text here.
    QVariantMap listed = project(QStringLiteral("x"), QStringLiteral("docs"), QStringLiteral("#1A2B3C"));
    listed.insert(QStringLiteral("id"), listedId);
    m_fake->m_projects = { listed };
    QVariantMap shown = entry("a", "2026-03-01T12:00:00Z", "2026-03-01T13:00:00Z",
        { { "project_id", projectId }, { "description", "writing" } });
    // An invalid value left in the map would still be a key. Removing it makes the field truly
    // absent, which is what the "missing" case is about.
    if (!projectId.isValid())
        shown.remove(QStringLiteral("project_id"));
    m_fake->m_entries = { shown };
    QVERIFY(open());

    QCOMPARE(rowShows(0, "entryProject"), matches);
    if (matches)
        QCOMPARE(rowText(0, "entryProject"), QStringLiteral("docs"));
    // Asks the window's look-up function directly, besides the label above. A label hidden for
    // some other reason would therefore not pass for a refused match.
    QCOMPARE(m_harness->evaluate(QStringLiteral("project(entrySnapshot[0].project_id) !== null")).toBool(), matches);
}

// A new time zone from the server while the window is open labels every day anew, also when the
// list itself did not change: no day of the old zone stays.
void TestWindowEntries::dayHeadersFollowANewZone()
{
    m_fake->m_entries = { entry("late", "2026-03-01T22:30:00Z", "2026-03-01T23:00:00Z"),
        entry("day", "2026-03-01T12:00:00Z", "2026-03-01T13:00:00Z") };
    QVERIFY(open());
    QCOMPARE(rowText(0, "entryDay"), QStringLiteral("2026-03-02"));
    QVERIFY(rowShows(1, "entryDay"));
    QCOMPARE(rowText(1, "entryDay"), QStringLiteral("2026-03-01"));

    // The steps build on each other, each starting from the zone of the one before. 22:30Z and
    // 12:00Z share 1 March in UTC; in Auckland, at UTC+13, they are 11:30 and 01:00 on 2 March, so
    // they share that day and 30 plus 60 minutes give 01:30:00. The last step returns to the first
    // division into two days, which shows that headers and totals split again after having been
    // joined.
    const struct
    {
        QString zone;
        QList<ShownRow> rows;
    } changes[] {
        { QStringLiteral("UTC"),
            { { "2026-03-01", true, "01:30:00", false }, { "2026-03-01", false, "01:30:00", true } } },
        { QStringLiteral("Pacific/Auckland"),
            { { "2026-03-02", true, "01:30:00", false }, { "2026-03-02", false, "01:30:00", true } } },
        { QStringLiteral("Asia/Jerusalem"),
            { { "2026-03-02", true, "00:30:00", true }, { "2026-03-01", true, "01:00:00", true } } },
    };
    for (const auto &change : changes) {
        m_fake->m_timezone = change.zone;
        // Only the zone has changed; the entries are the same list as before. Labels that were
        // renewed only along with the entries would keep the old days here.
        m_fake->touch();
        QCOMPARE(m_harness->evaluate(QStringLiteral("entryPresentation.zone")).toString(), change.zone);
        for (int i = 0; i < change.rows.size(); ++i) {
            const ShownRow &expected = change.rows[i];
            const QVariantMap shown = m_harness->evaluate(QStringLiteral("entryPresentation.row(%1)").arg(i)).toMap();
            QCOMPARE(shown.value(QStringLiteral("day")).toString(), expected.day);
            QCOMPARE(shown.value(QStringLiteral("showHeader")).toBool(), expected.header);
            QCOMPARE(shown.value(QStringLiteral("lastOfDay")).toBool(), expected.last);
            QCOMPARE(rowShows(i, "entryDay"), expected.header);
            if (expected.header) {
                QCOMPARE(rowText(i, "entryDay"), expected.day);
                QCOMPARE(rowText(i, "entryDayTotal"), expected.total);
            }
        }
    }
}

void TestWindowEntries::markers_data()
{
    QTest::addColumn<QVariantMap>("flags");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("conflict");
    QTest::addColumn<bool>("locked");

    QTest::newRow("none") << QVariantMap() << false << false << false;
    QTest::newRow("pending") << QVariantMap { { "local_pending", true } } << true << false << false;
    QTest::newRow("conflict") << QVariantMap { { "local_conflict", true } } << false << true << false;
    // The two flags can be set together, but the markers for them exclude each other: the conflict
    // takes the place of "pending". The lock is independent and may stand beside either.
    QTest::newRow("conflict beats pending")
        << QVariantMap { { "local_pending", true }, { "local_conflict", true } } << false << true << false;
    QTest::newRow("locked") << QVariantMap { { "period_locked", true } } << false << false << true;
    QTest::newRow("locked beside pending")
        << QVariantMap { { "period_locked", true }, { "local_pending", true } } << true << false << true;
    QTest::newRow("locked beside conflict")
        << QVariantMap { { "period_locked", true }, { "local_pending", true }, { "local_conflict", true } } << false
        << true << true;
}

void TestWindowEntries::markers()
{
    QFETCH(QVariantMap, flags);
    QFETCH(bool, pending);
    QFETCH(bool, conflict);
    QFETCH(bool, locked);

    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", flags) };
    QVERIFY(open());
    QCOMPARE(rowShows(0, "entryPending"), pending);
    QCOMPARE(rowShows(0, "entryConflict"), conflict);
    QCOMPARE(rowShows(0, "entryLocked"), locked);
    // The texts are read whether or not the marker is visible, so each case checks all three
    // wordings.
    QCOMPARE(rowText(0, "entryPending"), QStringLiteral("Pending sync"));
    QCOMPARE(rowText(0, "entryConflict"), QStringLiteral("Sync conflict · see Settings"));
    QCOMPARE(rowText(0, "entryLocked"), QStringLiteral("Submitted / locked"));

    // The language is switched in the open window, without a reload, so the texts have to follow
    // the property by themselves.
    m_harness->evaluate(QStringLiteral("hebrew = true"));
    QCOMPARE(rowText(0, "entryPending"), QStringLiteral("ממתין לסנכרון"));
    QCOMPARE(rowText(0, "entryConflict"), QStringLiteral("התנגשות סנכרון · ראה הגדרות"));
    QCOMPARE(rowText(0, "entryLocked"), QStringLiteral("נעול לאישור"));
}

// A description in the other script than the window's language still starts where the row starts
// (the right in Hebrew, the left in English), beside the project and time under it, instead of at the
// far side of its column.
void TestWindowEntries::descriptionStartsAtTheLeadingEdge_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("description");

    QTest::newRow("Latin text in Hebrew") << true << QStringLiteral("Imported task");
    QTest::newRow("Hebrew text in Hebrew") << true << QStringLiteral("פגישת צוות");
    QTest::newRow("Latin text in English") << false << QStringLiteral("Imported task");
    QTest::newRow("Hebrew text in English") << false << QStringLiteral("פגישת צוות");
}

void TestWindowEntries::descriptionStartsAtTheLeadingEdge()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, description);

    m_fake->m_entries
        = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", { { "description", description } }) };
    QVERIFY(open());
    // Both languages are set explicitly, so that the cases do not depend on the language the
    // window starts with.
    m_harness->evaluate(hebrew ? QStringLiteral("hebrew = true") : QStringLiteral("hebrew = false"));
    QObject *label = inRow(0, "entryDescription");
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(), description);
    // The effective alignment is the one after mirroring for right-to-left layouts, and so the
    // side where the text really stands. A Text without an alignment of its own follows the
    // direction of its content, which would put Latin text on the left in a Hebrew row.
    QCOMPARE(label->property("effectiveHorizontalAlignment").toInt(), int(hebrew ? Qt::AlignRight : Qt::AlignLeft));
}

void TestWindowEntries::enabledRules_data()
{
    QTest::addColumn<QVariantMap>("flags");
    QTest::addColumn<bool>("busy");
    // The number of changes the controller still has queued, for any entry. It is separate from
    // local_pending in the flags, which marks this one entry.
    QTest::addColumn<int>("pending");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<bool>("remove");

    QTest::newRow("editable") << QVariantMap() << false << 0 << true << true << true << true;
    // Queued changes elsewhere block only the actions split and merge. Editing and deleting this
    // entry remain possible, since the entry itself is not pending.
    QTest::newRow("queued changes keep only delete") << QVariantMap() << false << 2 << true << false << false << true;
    QTest::newRow("busy") << QVariantMap() << true << 0 << false << false << false << false;
    QTest::newRow("locked") << QVariantMap { { "period_locked", true } } << false << 0 << false << false << false
                            << false;
    QTest::newRow("pending") << QVariantMap { { "local_pending", true } } << false << 0 << false << false << false
                             << false;
    QTest::newRow("a conflict alone does not stop editing")
        << QVariantMap { { "local_conflict", true } } << false << 0 << true << true << true << true;
    // The flag overwrites the id that entry() was given. Editing stays enabled, while the three
    // menu actions need an id and are off.
    QTest::newRow("no id") << QVariantMap { { "id", "" } } << false << 0 << true << false << false << false;
}

// The edit button is checked in the row itself, the other three actions in the menu, which has to
// be open first.
void TestWindowEntries::enabledRules()
{
    QFETCH(QVariantMap, flags);
    QFETCH(bool, busy);
    QFETCH(int, pending);
    QFETCH(bool, edit);
    QFETCH(bool, split);
    QFETCH(bool, merge);
    QFETCH(bool, remove);

    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", flags) };
    m_fake->m_busy = busy;
    m_fake->m_pending = pending;
    QVERIFY(open());
    QCOMPARE(qobject_cast<QQuickItem *>(inRow(0, "editEntry"))->isEnabled(), edit);

    // "⋯" always opens the menu, also while busy.
    auto *more = qobject_cast<QQuickItem *>(inRow(0, "entryMore"));
    QVERIFY(more->isEnabled());
    m_harness->click(more);
    QObject *menu = m_harness->object(QStringLiteral("entryMenu"));
    // The menu opens through the event loop, so the state is polled. Its items are looked up only
    // after that.
    QTRY_VERIFY(menu->property("opened").toBool());
    QCOMPARE(m_harness->item(QStringLiteral("splitEntry"))->isEnabled(), split);
    QCOMPARE(m_harness->item(QStringLiteral("mergeEntry"))->isEnabled(), merge);
    QCOMPARE(m_harness->item(QStringLiteral("deleteEntry"))->isEnabled(), remove);
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    // Waits for "visible" and not for "opened", because a popup stops counting as opened as soon
    // as it begins to close.
    QTRY_VERIFY(!menu->property("visible").toBool());
    // Opening the menu and leaving it with Escape must not ask the controller to change anything.
    // On failure the message lists what was asked.
    QVERIFY2(writes().isEmpty(), qPrintable(writes().join(u',')));
}

void TestWindowEntries::deletedEntriesButton_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("idle with a workspace") << false << "ws-1" << true;
    QTest::newRow("busy") << true << "ws-1" << false;
    QTest::newRow("no workspace") << false << "" << false;
}

// The click is tried only where the button is enabled, and then it has to open the dialog of
// deleted entries.
void TestWindowEntries::deletedEntriesButton()
{
    QFETCH(bool, busy);
    QFETCH(QString, workspace);
    QFETCH(bool, enabled);

    m_fake->m_busy = busy;
    m_fake->m_workspace = workspace;
    QVERIFY(open());
    QQuickItem *button = m_harness->item(QStringLiteral("deletedEntries"));
    QCOMPARE(button->property("text").toString(), QStringLiteral("Deleted entries"));
    QCOMPARE(button->isEnabled(), enabled);
    if (enabled) {
        m_harness->click(button);
        QVERIFY(waitOpened(QStringLiteral("deletedDialog")));
    }
}

// Compares the top edges of items within one row, first in the wide window and then in the compact
// one. The entry is pending so that its marker is visible and can serve as a reference for the
// first line.
void TestWindowEntries::compactPutsTheActionsOnASecondLine()
{
    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", { { "local_pending", true } }) };
    QVERIFY(open());
    // The top edge in scene coordinates, since the items have different parents and their own y
    // values could not be compared. An item that is not found gives -1, which lies above the
    // window's content.
    const auto line = [&](const char *name) {
        auto *item = qobject_cast<QQuickItem *>(inRow(0, name));
        return item ? item->mapToScene(QPointF(0, 0)).y() : -1.0;
    };
    QTRY_VERIFY(!m_harness->window()->property("compact").toBool());
    // Items on one line differ in height and are centred differently, so their tops need not be
    // equal. Less than 30 pixels apart counts as the same line.
    QVERIFY(qAbs(line("entryDuration") - line("entryDescription")) < 30);
    QVERIFY(qAbs(line("editEntry") - line("entryAvatar")) < 30);

    m_harness->window()->setWidth(900);
    QTRY_VERIFY(m_harness->window()->property("compact").toBool());
    // The new arrangement may come a moment after the property has changed, so the first position
    // is polled. The ones after it belong to the same layout and are read directly.
    QTRY_VERIFY(line("entryDuration") > line("entryPending") + 10);
    QVERIFY(line("editEntry") > line("entryAvatar") + 20);
    QVERIFY(line("entryMore") > line("entryAvatar") + 20);
    // The markers stand on the first line.
    QVERIFY(qAbs(line("entryPending") - line("entryAvatar")) < 30);
}

void TestWindowEntries::reloadKeepsTheReadingPosition()
{
    QVariantList entries;
    // The starts lie five hours apart, going back from 1 March, so a day holds four or five
    // entries and rows with a day header alternate with rows without one. Rows of different height
    // are the harder case for keeping a position.
    for (int i = 0; i < 400; ++i) {
        const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs(-qint64(i) * 5 * 3600);
        entries.append(entry(
            QStringLiteral("e%1").arg(i), start.toString(Qt::ISODate), start.addSecs(3600).toString(Qt::ISODate)));
    }
    m_fake->m_entries = entries;
    QVERIFY(open());
    QObject *view = m_harness->object(QStringLiteral("entryList"));
    // The last argument, 0, is ListView.Beginning: row 250 is placed at the top edge of the view.
    QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, 250), Q_ARG(int, 0));
    // Finds the row one pixel below the top edge of what is visible and returns the id of its
    // entry, or an empty string if no row lies there. The id is the right measure and not the
    // index: once an entry is put in front, e250 sits at index 251.
    const auto topId = [&] {
        int index = -1;
        QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 100),
            Q_ARG(qreal, view->property("contentY").toReal() + 1));
        return index < 0
            ? QString()
            : m_harness->evaluate(QStringLiteral("entryPresentation.row(%1).entry.id").arg(index)).toString();
    };
    const QString before = topId();
    // Makes sure that the starting position is the intended one. Otherwise the later comparisons
    // could hold for a view that never left the top.
    QCOMPARE(before, QStringLiteral("e250"));

    // A reload of the same list, then one that brings a new entry at the top.
    m_fake->touch();
    QTRY_COMPARE(topId(), before);
    // The fake holds its own copy of the list, so this changes nothing for the window until the
    // list is assigned and touch() is called.
    entries.prepend(entry("new", "2026-03-02T08:00:00Z", "2026-03-02T09:00:00Z"));
    m_fake->m_entries = entries;
    m_fake->touch();
    QCOMPARE(m_harness->read(QStringLiteral("entriesCount"), "text").toString(), QStringLiteral("401"));
    QTRY_COMPARE(topId(), before);
}

// ---- Markup and screenshots ----

void TestWindowEntries::markupStaysText()
{
    FetchListener listener;
    // If the listener were not running, finding no request at the end would prove nothing.
    QVERIFY(listener.listening());
    const QString image = listener.image();
    // The same markup is used as a project name, as descriptions in the list and as the
    // description of a deleted entry, so that it reaches the rows, the project selector and three
    // dialogs.
    m_fake->m_projects = { FakeController::named(QStringLiteral("p-1"), image) };
    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z",
                              { { "description", image }, { "project_id", "p-1" } }),
        entry("b", "2026-03-01T06:00:00Z", "2026-03-01T07:00:00Z", { { "description", image } }) };
    m_fake->m_deletedEntries
        = { entry("d", "2026-03-01T04:00:00Z", "2026-03-01T05:00:00Z", { { "description", image } }) };
    QVERIFY(open());
    QCOMPARE(rowText(0, "entryDescription"), image);
    QCOMPARE(rowText(0, "entryProject"), image);
    // The text comparisons above would hold for a rich text label too, because "text" returns the
    // source. The format is what decides whether markup is interpreted.
    QCOMPARE(inRow(0, "entryDescription")->property("textFormat").toInt(), int(Qt::PlainText));

    QVERIFY(pressMenu(0, QStringLiteral("mergeEntry")));
    QVERIFY(waitOpened(QStringLiteral("mergeDialog")));
    m_harness->click(candidates().value(1));
    // Grabbing the window renders it, so the texts of the dialog are really laid out and drawn.
    // The result only has to exist; its content is not compared.
    QVERIFY(!m_harness->window()->grabWindow().isNull());
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    QTRY_VERIFY(!m_harness->read(QStringLiteral("mergeDialog"), "visible").toBool());

    m_harness->click(qobject_cast<QQuickItem *>(inRow(0, "editEntry")));
    QVERIFY(waitOpened(QStringLiteral("editDialog")));
    QCOMPARE(m_harness->read(QStringLiteral("editProject"), "displayText").toString(), image);
    QVERIFY(!m_harness->window()->grabWindow().isNull());
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    QTRY_VERIFY(!m_harness->read(QStringLiteral("editDialog"), "visible").toBool());

    m_harness->click(m_harness->item(QStringLiteral("deletedEntries")));
    QVERIFY(waitOpened(QStringLiteral("deletedDialog")));
    QVERIFY(!m_harness->window()->grabWindow().isNull());
    // Whatever the texts drawn asked for has been asked of the network by now.
    QVERIFY(m_harness->imagesAskedFor(listener.url(QStringLiteral("control"))));
    // The order of these checks matters. The control address has just been seen, which proves that
    // requests from this window are recorded, and only then does the absence of the other address
    // mean that the markup was not loaded. The connection count below shows that the listener was
    // reachable as well.
    QVERIFY(!m_harness->requested().contains(listener.url(QStringLiteral("x"))));
    QVERIFY(listener.connections() > 0);
}

// While the list is longer than its view, its scroll bar stands beside the rows, on the trailing side
// in both languages, never over a row's card or its buttons; a list that fits keeps its full width.
void TestWindowEntries::scrollBarKeepsClearOfTheRows_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("count");
    QTest::newRow("hebrew, long list") << "he" << 40;
    QTest::newRow("english, long list") << "en" << 40;
    QTest::newRow("english, short list") << "en" << 1;
}

void TestWindowEntries::scrollBarKeepsClearOfTheRows()
{
    QFETCH(QString, language);
    QFETCH(int, count);

    m_fake->m_uiLanguage = language;
    QVariantList entries;
    for (int i = 0; i < count; ++i) {
        // One entry a day, so each row carries a day header, and 40 of them are far more than the
        // view can hold.
        const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addDays(-i);
        entries.append(entry(QStringLiteral("e%1").arg(i), start.toString(Qt::ISODate),
            start.addSecs(3600).toString(Qt::ISODate), { { "description", "Design review" } }));
    }
    m_fake->m_entries = entries;
    QVERIFY(open());
    QQuickItem *list = m_harness->item(QStringLiteral("entryList"));
    QQuickItem *bar = m_harness->item(QStringLiteral("entryScrollBar"));
    // Sizes and positions set by layouts are final only after the polish step. Rectangles taken
    // earlier could belong to an unfinished layout.
    QVERIFY(QQuickTest::qWaitForPolish(m_harness->window()));
    // Maps items with different parents into the scene, so that their rectangles can be compared
    // and intersected.
    const auto sceneRect = [](QQuickItem *item) { return QRectF(item->mapToScene(QPointF(0, 0)), item->size()); };
    const QRectF listRect = sceneRect(list);
    QQuickItem *first = row(0);
    QVERIFY(first);
    const QRectF rowRect = sceneRect(first);
    if (count == 1) {
        // The bar's size is the visible share of the content, so 1.0 means that nothing is left to
        // scroll. The row must then use the full width, without a gap reserved for the bar.
        QCOMPARE(bar->property("size").toReal(), 1.0);
        QCOMPARE(rowRect.width(), listRect.width());
        return;
    }
    QVERIFY(bar->property("size").toReal() < 1);
    const QRectF barRect = sceneRect(bar);
    QVERIFY(barRect.width() > 0);
    // The bar on the trailing side: the right in English, the left in Hebrew.
    if (language == u"he")
        QCOMPARE(barRect.left(), listRect.left());
    else
        QCOMPARE(barRect.right(), listRect.right());
    // The row is fetched and measured anew on each attempt, because its width may settle after the
    // bar has appeared. Rectangles that merely share an edge do not intersect, so a row may end
    // exactly where the bar begins.
    QTRY_VERIFY2(!sceneRect(row(0)).intersects(barRect),
        qPrintable(QStringLiteral("row %1 to %2, bar %3 to %4")
                       .arg(sceneRect(row(0)).left())
                       .arg(sceneRect(row(0)).right())
                       .arg(barRect.left())
                       .arg(barRect.right())));
    for (const char *button : { "editEntry", "entryMore" })
        QVERIFY2(!sceneRect(qobject_cast<QQuickItem *>(inRow(0, button))).intersects(barRect), button);
    QVERIFY(!m_harness->screenshot(QStringLiteral("entries-scrolled-%1").arg(language)).isEmpty());
}

void TestWindowEntries::screenshots_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("dialog");

    // For each language there are two pictures of the plain list, light and wide or dark and
    // compact, and one for each of the seven popups, 18 in all. The row's name is also the
    // screenshot's name, so it has to stay unique.
    for (const char *language : { "he", "en" }) {
        QTest::addRow("entries-%s-light-wide", language) << QString::fromLatin1(language) << false << 1180 << QString();
        QTest::addRow("entries-%s-dark-compact", language) << QString::fromLatin1(language) << true << 900 << QString();
        for (const char *dialog : { "editDialog", "splitDialog", "deleteEntryDialog", "mergeDialog", "deletedDialog",
                 "manualDialog", "entryMenu" }) {
            QTest::addRow("entries-%s-%s", language, dialog)
                << QString::fromLatin1(language) << false << 1180 << QString::fromLatin1(dialog);
        }
    }
}

// Fills the window with one entry for each kind of marker, sets size and appearance, brings up the
// popup named in the table and saves a picture. Only the existence of the picture is checked. An
// empty dialog name matches none of the branches and leaves the plain list.
void TestWindowEntries::screenshots()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, dialog);

    m_fake->m_uiLanguage = language;
    m_fake->m_message = QStringLiteral("Saved securely on this device");
    m_fake->m_pending = 1;
    // The third project has a colour of three digits on purpose, so the picture also shows the
    // muted fallback.
    m_fake->m_projects = { project(QStringLiteral("p-1"), QStringLiteral("Docs"), QStringLiteral("#4D6FD6")),
        project(QStringLiteral("p-2"), QStringLiteral("Client work"), QStringLiteral("#D9534D")),
        project(QStringLiteral("p-3"), QStringLiteral("Admin"), QStringLiteral("#abc")) };
    m_fake->m_entries = {
        entry("a", "2026-03-01T12:00:00Z", "2026-03-01T13:30:00Z",
            { { "description", "Writing the quarterly report for the board, with the figures" },
                { "project_id", "p-1" }, { "local_pending", true } }),
        entry("b", "2026-03-01T09:00:00Z", "2026-03-01T11:15:00Z",
            { { "description", "Call with the client" }, { "project_id", "p-2" }, { "local_pending", true },
                { "local_conflict", true } }),
        entry("c", "2026-03-01T06:30:00Z", "2026-03-01T08:45:00Z", { { "description", "" } }),
        entry("d", "2026-02-27T07:00:00Z", "2026-02-27T15:30:00Z",
            { { "description", "Design review" }, { "project_id", "p-3" }, { "period_locked", true } }),
        entry("e", "2026-02-26T08:00:00Z", "2026-02-26T09:00:00Z",
            { { "description", "Email" }, { "period_locked", true }, { "local_pending", true } }),
    };
    m_fake->m_deletedEntries
        = { entry("x", "2026-02-25T08:00:00Z", "2026-02-25T08:20:00Z", { { "description", "Old draft" } }),
              entry("y", "2026-02-24T08:00:00Z", "2026-02-24T09:20:00Z", { { "local_pending", true } }) };
    QVERIFY(open());
    m_harness->window()->setWidth(width);
    m_harness->setDarkAppearance(dark);
    // The window turns compact below a width of 1100: 1180 stays wide, 900 does not.
    QTRY_COMPARE(m_harness->window()->property("compact").toBool(), width < 1100);
    // The branches work on row 2, because entry "c" is the only one that is neither pending nor
    // locked. The actions of the other rows are disabled.
    if (dialog == u"editDialog") {
        m_harness->click(qobject_cast<QQuickItem *>(inRow(2, "editEntry")));
    } else if (dialog == u"splitDialog") {
        // The picture starts with one queued change, and that disables split and merge. The count
        // has to be zero before the menu item can be pressed; the branch for merging does the
        // same, while edit and delete work with the change still queued.
        m_fake->m_pending = 0;
        m_fake->touch();
        QVERIFY(pressMenu(2, QStringLiteral("splitEntry")));
    } else if (dialog == u"deleteEntryDialog") {
        QVERIFY(pressMenu(2, QStringLiteral("deleteEntry")));
    } else if (dialog == u"mergeDialog") {
        m_fake->m_pending = 0;
        m_fake->touch();
        QVERIFY(pressMenu(2, QStringLiteral("mergeEntry")));
        m_harness->click(candidates().value(0));
    } else if (dialog == u"deletedDialog") {
        m_harness->click(m_harness->item(QStringLiteral("deletedEntries")));
    } else if (dialog == u"manualDialog") {
        // This dialog is opened by an expression built from its name, "manualDialog.get().open()",
        // and not by a click. It then gets a description so that the picture does not show an
        // empty form.
        m_harness->evaluate(dialog + QStringLiteral(".get().open()"));
        m_harness->write(QStringLiteral("manualDescription"), "text", QStringLiteral("Workshop"));
    } else if (dialog == u"entryMenu") {
        m_harness->click(qobject_cast<QQuickItem *>(inRow(2, "entryMore")));
    }
    // Let the style's colour transitions and the dialog's opening finish.
    QTest::qWait(400);
    const QString path = m_harness->screenshot(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(!path.isEmpty(), "no screenshot was written");
}

// Supplies main() with an application object and runs the slots. The class is declared in this
// source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestWindowEntries)
#include "tst_window_entries.moc"
