/*
 * Checks how past entries become suggestions: one row for each distinct description, filled from
 * its newest entry, filtered by a query and cut to a limit. The same question can be put to the
 * raw JSON entries or to an index built from them once, and both ways must give the same rows.
 * Results are turned back into JSON arrays so that a whole list, its order included, is compared
 * in one step. The last test builds the index from records instead of JSON and expects the same
 * order.
 */
#include "time/entrysuggestionrules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Text that does not parse gives an empty array and no error, so a slip in a JSON literal shows up
// as missing rows.
QJsonArray array(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

QJsonArray rows(const QVariantList &list)
{
    return QJsonArray::fromVariantList(list);
}

// Lists the whole row, so an extra key such as a start or an id in a suggestion would fail the
// comparison. Without a project the value is an empty string and not JSON null, even where the
// entry itself holds null.
QJsonObject row(const QString &description, const QString &projectId = QString(),
    const QJsonArray &tagIds = QJsonArray(), bool billable = false)
{
    return QJsonObject { { "description", description }, { "project_id", projectId }, { "tag_ids", tagIds },
        { "billable", billable } };
}

} // namespace

class EntrySuggestionRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void matching_data();
    void matching();
    void atMostLimitRows();
    void recentIsTheEmptyQuery();
    void indexKeepsNewestPerDescription();
    void recordsOrderAsTheirTexts();
};

void EntrySuggestionRulesTest::matching_data()
{
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QJsonArray>("expected");

    // The three descriptions are equal once trimmed and case-folded. Entry 2 is the newest, so its
    // spelling, project, tags and billable flag make up the row, and the 7 and the null among its
    // tags are dropped.
    const QJsonArray variants = array(R"([
        {"id": "1", "description": "write REPORT", "start_at": "2025-03-01T08:00:00Z", "project_id": "old", "billable": false},
        {"id": "2", "description": "  Write report ", "start_at": "2025-03-04T08:00:00Z", "project_id": "p1",
         "tag_ids": ["t1", 7, null, "t2"], "billable": true},
        {"id": "3", "description": "Write Report", "start_at": "2025-03-02T08:00:00Z", "project_id": "p3", "billable": true}
    ])");
    QTest::newRow("case and space variants give one row from the newest")
        << variants << "" << QJsonArray { row("Write report", "p1", { "t1", "t2" }, true) };
    QTest::newRow("query in another case matches")
        << variants << "REPORT" << QJsonArray { row("Write report", "p1", { "t1", "t2" }, true) };
    // Only the outer spaces go: "rite rep" keeps its inner space and is found inside "write
    // report".
    QTest::newRow("query is trimmed") << variants << "  rite rep  "
                                      << QJsonArray { row("Write report", "p1", { "t1", "t2" }, true) };
    QTest::newRow("query that matches nothing") << variants << "invoice" << QJsonArray {};

    // The blank, missing and numeric descriptions give no row, although two of them are among the
    // newest entries. The other five run from 6 March back to 3 March, with the undated one last.
    const QJsonArray mixed = array(R"([
        {"description": "Design review", "start_at": "2025-03-03T08:00:00Z", "project_id": null},
        {"description": "   ", "start_at": "2025-03-09T08:00:00Z", "project_id": "p1"},
        {"description": "Code review", "start_at": "2025-03-05T08:00:00Z", "deleted_at": "2025-03-06T00:00:00Z"},
        {"description": "Standup", "start_at": "2025-03-04T08:00:00Z", "merged_into_id": "m1"},
        {"start_at": "2025-03-08T08:00:00Z"},
        {"description": 42, "start_at": "2025-03-07T08:00:00Z"},
        {"description": "Queued note", "local_pending": true, "start_at": "2025-03-06T08:00:00Z", "workspace_id": "other"},
        {"description": "Undated"}
    ])");
    QTest::newRow("blank descriptions never appear; deleted, merged and queued count")
        << mixed << ""
        << QJsonArray { row("Queued note"), row("Code review"), row("Standup"), row("Design review"), row("Undated") };
    QTest::newRow("white-space query matches everything")
        << mixed << " \t "
        << QJsonArray { row("Queued note"), row("Code review"), row("Standup"), row("Design review"), row("Undated") };
    QTest::newRow("query inside the words")
        << mixed << "VIEW" << QJsonArray { row("Code review"), row("Design review") };
    QTest::newRow("entry without start comes last")
        << mixed << "n" << QJsonArray { row("Queued note"), row("Standup"), row("Design review"), row("Undated") };

    // The first two entries differ only in case and fold to one key. The capitals are from 2 March
    // and the small letters from 1 March, so the capital spelling is the one shown.
    const QJsonArray unicode = array(R"([
        {"description": "ΣΥΝΑΝΤΗΣΗ", "start_at": "2025-03-02T08:00:00Z"},
        {"description": "συναντηση", "start_at": "2025-03-01T08:00:00Z"},
        {"description": "פגישה עם לקוח", "start_at": "2025-03-03T08:00:00Z"}
    ])");
    QTest::newRow("Greek capitals fold to the same key")
        << unicode << QString::fromUtf8("Συν") << QJsonArray { row(QString::fromUtf8("ΣΥΝΑΝΤΗΣΗ")) };
    QTest::newRow("Hebrew text matches") << unicode << QString::fromUtf8("לקוח")
                                         << QJsonArray { row(QString::fromUtf8("פגישה עם לקוח")) };

    QTest::newRow("no entries") << QJsonArray {} << "" << QJsonArray {};
}

void EntrySuggestionRulesTest::matching()
{
    QFETCH(QJsonArray, entries);
    QFETCH(QString, query);
    QFETCH(QJsonArray, expected);
    // The limit of 5 equals the longest list expected in the table, so it cuts nothing here;
    // atMostLimitRows covers the cutting.
    QCOMPARE(rows(EntrySuggestionRules::matching(entries, query, 5)), expected);
    // Asks again through an index, to hold both overloads to the same expected rows.
    const EntrySuggestionRules::Index index = EntrySuggestionRules::buildIndex(entries);
    QCOMPARE(rows(EntrySuggestionRules::matching(index, query, 5)), expected);
}

// The days run from 10 to 21, so they have two digits and sort as text in date order; Task 11 is
// the newest. A limit of 0 gives no rows, and one of 50 gives just the 12 there are.
void EntrySuggestionRulesTest::atMostLimitRows()
{
    QJsonArray entries;
    for (int i = 0; i < 12; ++i)
        entries.append(QJsonObject { { "description", QStringLiteral("Task %1").arg(i) },
            { "start_at", QStringLiteral("2025-03-%1T08:00:00Z").arg(i + 10) } });
    const QJsonArray five = rows(EntrySuggestionRules::matching(entries, "task", 5));
    QCOMPARE(five, (QJsonArray { row("Task 11"), row("Task 10"), row("Task 9"), row("Task 8"), row("Task 7") }));
    QCOMPARE(EntrySuggestionRules::matching(entries, "task", 1).size(), 1);
    QVERIFY(EntrySuggestionRules::matching(entries, "task", 0).isEmpty());
    QCOMPARE(EntrySuggestionRules::matching(entries, "task", 50).size(), 12);
}

void EntrySuggestionRulesTest::recentIsTheEmptyQuery()
{
    const QJsonArray entries = array(R"([
        {"description": "b", "start_at": "2025-03-02T08:00:00Z"},
        {"description": "a", "start_at": "2025-03-03T08:00:00Z"},
        {"description": "c", "start_at": "2025-03-01T08:00:00Z"}
    ])");
    QCOMPARE(rows(EntrySuggestionRules::recent(entries, 5)), (QJsonArray { row("a"), row("b"), row("c") }));
    // The index holds three descriptions, and the limit of 2 drops the oldest, c.
    QCOMPARE(rows(EntrySuggestionRules::recent(EntrySuggestionRules::buildIndex(entries), 2)),
        (QJsonArray { row("a"), row("b") }));
}

// The three lists of the index run in parallel, newest first. "deploy " from the 3rd replaces
// "Deploy" from the 1st, so the first position is 1; Review follows at 2 and the blank entry is
// left out. Positions count in the input array, descriptions are trimmed but keep their case, and
// keys are folded.
void EntrySuggestionRulesTest::indexKeepsNewestPerDescription()
{
    const QJsonArray entries = array(R"([
        {"description": "Deploy", "start_at": "2025-03-01T08:00:00Z"},
        {"description": "deploy ", "start_at": "2025-03-03T08:00:00Z"},
        {"description": "Review", "start_at": "2025-03-02T08:00:00Z"},
        {"description": "", "start_at": "2025-03-04T08:00:00Z"}
    ])");
    const EntrySuggestionRules::Index index = EntrySuggestionRules::buildIndex(entries);
    QCOMPARE(index.positions, (QList<qsizetype> { 1, 2 }));
    QCOMPARE(index.descriptions, (QStringList { "deploy", "Review" }));
    QCOMPARE(index.keys, (QStringList { "deploy", "review" }));
}

// Entries held as records order by their starts' instants where they have canonical ones, and by
// their texts otherwise: the same order as the same entries read as JSON, where every start is text.
void EntrySuggestionRulesTest::recordsOrderAsTheirTexts()
{
    // The starts are picked so that text and instant disagree: c at 10:00+02:00 is the same moment
    // as a at 08:00Z, but its text sorts as later. Records must still follow the text order there.
    const QJsonArray entries = QJsonDocument::fromJson(R"([
        {"id": "a", "description": "canonical", "start_at": "2025-03-02T08:00:00Z"},
        {"id": "b", "description": "fraction", "start_at": "2025-03-02T08:00:00.500Z"},
        {"id": "c", "description": "offset", "start_at": "2025-03-02T10:00:00+02:00"},
        {"id": "d", "description": "no start"},
        {"id": "e", "description": "equal text", "start_at": "2025-03-02T08:00:00Z"},
        {"id": "f", "description": "later", "start_at": "2025-03-03T08:00:00Z"},
        {"id": "g", "description": "not an instant", "start_at": "soon"},
        {"id": "h", "description": "number", "start_at": 5}
    ])")
                                   .array();
    // The records are made from the same objects in the same order, so the positions in the two
    // indexes can be compared directly.
    ProjectedEntries records;
    for (const QJsonValue &entry : entries)
        records.append(ProjectedEntry::own(
            std::make_shared<const TimeEntryRecord>(TimeEntryRecord::fromJson(entry.toObject())), false, nullptr));
    const EntrySuggestionRules::Index fromRecords = EntrySuggestionRules::buildIndex(records);
    const EntrySuggestionRules::Index fromJson = EntrySuggestionRules::buildIndex(entries);
    QCOMPARE(fromRecords.positions, fromJson.positions);
    QCOMPARE(fromRecords.descriptions, fromJson.descriptions);
    // "soon" sorts above the dates because the letter s comes after the digit 2, so a start that
    // is no time lands at the newest end.
    QCOMPARE(fromJson.descriptions.first(), QStringLiteral("not an instant"));
    // A numeric start counts as no start. It ties with "no start", which comes earlier in the
    // input, and ties keep the input order, so "number" ends up last.
    QCOMPARE(fromJson.descriptions.last(), QStringLiteral("number"));
}

QTEST_GUILESS_MAIN(EntrySuggestionRulesTest)
#include "tst_entrysuggestionrules.moc"
