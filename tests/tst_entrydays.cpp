// The day labels of entry starts in the user's zone, and the day figures of a list's rows. A label
// is remembered by the span of instants its day covers, so a later start is placed by the spans
// already known: each row asks for starts in an order that places the later ones by those spans, at
// and beside the spans' ends, in zones east and west of UTC, on days a clock change makes 23 or 25
// hours long, a midnight a clock change skips and a day a zone left out.
#include "records/projectedentry.h"
#include "time/entrydays.h"
#include "time/entryops.h"

#include <QJsonObject>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// One row's figures as text, so that a failure shows both sides.
QString shown(const EntryDayRow &row)
{
    return QStringLiteral("%1 %2s of %3s%4%5")
        .arg(row.day.isEmpty() ? QStringLiteral("(none)") : row.day)
        .arg(row.seconds)
        .arg(row.dayTotal)
        .arg(row.showHeader ? QStringLiteral(" opens") : QString())
        .arg(row.lastOfDay ? QStringLiteral(" closes") : QString());
}

QStringList shown(const QList<EntryDayRow> &rows)
{
    QStringList lines;
    for (const EntryDayRow &row : rows)
        lines.append(shown(row));
    return lines;
}

QJsonObject entry(const QString &start, const QJsonValue &seconds)
{
    QJsonObject made { { QStringLiteral("id"), start }, { QStringLiteral("start_at"), start },
        { QStringLiteral("stop_at"), QStringLiteral("2030-01-01T00:00:00Z") } };
    if (!seconds.isUndefined())
        made.insert(QStringLiteral("duration_seconds"), seconds);
    return made;
}

// An entry as each caller hands it over: JSON, a map, a record of the snapshot or an entry the queue
// made.
QVariant as(const QString &form, const QJsonObject &entry)
{
    if (form == u"map")
        return entry.toVariantMap();
    if (form == u"record")
        return QVariant::fromValue(
            ProjectedEntry::own(std::make_shared<const TimeEntryRecord>(TimeEntryRecord::fromJson(entry)), false, {}));
    if (form == u"made")
        return QVariant::fromValue(ProjectedEntry::made(entry, false, {}));
    return entry;
}

} // namespace

class TestEntryDays : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labels_data();
    void labels();
    void rows_data();
    void rows();
    void durationsThatAreNotNumbers_data();
    void durationsThatAreNotNumbers();
    void ruleAskedOncePerDay_data();
    void ruleAskedOncePerDay();
};

void TestEntryDays::labels_data()
{
    QTest::addColumn<QString>("zone");
    // Asked in this order of one object; each start's label.
    QTest::addColumn<QStringList>("starts");
    QTest::addColumn<QStringList>("days");

    // Jerusalem is two hours ahead of UTC in winter, three in summer.
    QTest::newRow("Jerusalem: a day's end, learnt from its noon")
        << "Asia/Jerusalem"
        << QStringList { "2025-03-05T10:00:00Z", "2025-03-05T21:59:59.999Z", "2025-03-05T22:00:00Z",
               "2025-03-05T23:30:00Z", "2025-03-04T22:00:00Z", "2025-03-04T21:59:59Z" }
        << QStringList { "2025-03-05", "2025-03-05", "2025-03-06", "2025-03-06", "2025-03-05", "2025-03-04" };
    QTest::newRow("Jerusalem: a day's end, a known day beyond it")
        << "Asia/Jerusalem"
        << QStringList { "2025-03-05T10:00:00Z", "2025-03-07T10:00:00Z", "2025-03-05T22:00:00Z", "2025-03-05T21:59:59Z",
               "2025-03-06T22:00:00Z", "2025-03-06T21:59:59Z" }
        << QStringList { "2025-03-05", "2025-03-07", "2025-03-06", "2025-03-05", "2025-03-07", "2025-03-06" };
    QTest::newRow("Jerusalem, newest first: each day learnt beside the one after it")
        << "Asia/Jerusalem"
        << QStringList { "2025-03-06T10:00:00Z", "2025-03-05T10:00:00Z", "2025-03-04T10:00:00Z", "2025-03-05T22:00:00Z",
               "2025-03-05T21:59:59Z", "2025-03-04T22:00:00Z", "2025-03-03T22:00:00Z", "2025-03-03T21:59:59Z" }
        << QStringList { "2025-03-06", "2025-03-05", "2025-03-04", "2025-03-06", "2025-03-05", "2025-03-05",
               "2025-03-04", "2025-03-03" };
    // The clocks go forward at 02:00 on 28 March 2025: that day lasts 23 hours.
    QTest::newRow("Jerusalem: the day the clocks go forward")
        << "Asia/Jerusalem"
        << QStringList { "2025-03-27T10:00:00Z", "2025-03-28T10:00:00Z", "2025-03-28T20:59:59Z", "2025-03-28T21:00:00Z",
               "2025-03-28T21:30:00Z", "2025-03-27T21:59:59Z", "2025-03-27T22:00:00Z" }
        << QStringList { "2025-03-27", "2025-03-28", "2025-03-28", "2025-03-29", "2025-03-29", "2025-03-27",
               "2025-03-28" };
    QTest::newRow("Jerusalem: the day the clocks go forward, newest first")
        << "Asia/Jerusalem"
        << QStringList { "2025-03-29T10:00:00Z", "2025-03-28T10:00:00Z", "2025-03-27T10:00:00Z", "2025-03-28T21:00:00Z",
               "2025-03-28T20:59:59Z", "2025-03-27T22:00:00Z", "2025-03-27T21:59:59Z" }
        << QStringList { "2025-03-29", "2025-03-28", "2025-03-27", "2025-03-29", "2025-03-28", "2025-03-28",
               "2025-03-27" };
    // They go back at 02:00 on 26 October 2025: that day lasts 25 hours, 01:30 comes twice.
    QTest::newRow("Jerusalem: the day the clocks go back")
        << "Asia/Jerusalem"
        << QStringList { "2025-10-25T10:00:00Z", "2025-10-26T10:00:00Z", "2025-10-27T10:00:00Z", "2025-10-25T22:30:00Z",
               "2025-10-25T23:30:00Z", "2025-10-26T21:30:00Z", "2025-10-26T21:59:59Z", "2025-10-26T22:00:00Z",
               "2025-10-25T20:59:59Z", "2025-10-25T21:00:00Z" }
        << QStringList { "2025-10-25", "2025-10-26", "2025-10-27", "2025-10-26", "2025-10-26", "2025-10-26",
               "2025-10-26", "2025-10-27", "2025-10-25", "2025-10-26" };
    QTest::newRow("Jerusalem: the day the clocks go back, newest first")
        << "Asia/Jerusalem"
        << QStringList { "2025-10-27T10:00:00Z", "2025-10-26T10:00:00Z", "2025-10-25T10:00:00Z", "2025-10-26T22:00:00Z",
               "2025-10-26T21:59:59Z", "2025-10-25T21:00:00Z", "2025-10-25T20:59:59Z" }
        << QStringList { "2025-10-27", "2025-10-26", "2025-10-25", "2025-10-27", "2025-10-26", "2025-10-26",
               "2025-10-25" };
    // New York is five hours behind UTC in winter: a UTC morning is the day before there.
    QTest::newRow("New York: a day's ends")
        << "America/New_York"
        << QStringList { "2025-01-15T15:00:00Z", "2025-01-16T04:59:59Z", "2025-01-16T05:00:00Z", "2025-01-15T05:00:00Z",
               "2025-01-15T04:59:59Z" }
        << QStringList { "2025-01-15", "2025-01-15", "2025-01-16", "2025-01-15", "2025-01-14" };
    // The clocks go forward at 02:00 on 9 March 2025, back at 02:00 on 2 November.
    QTest::newRow("New York: the day the clocks go forward")
        << "America/New_York"
        << QStringList { "2025-03-08T17:00:00Z", "2025-03-09T17:00:00Z", "2025-03-10T03:59:59Z", "2025-03-10T04:00:00Z",
               "2025-03-09T04:59:59Z", "2025-03-09T05:00:00Z" }
        << QStringList { "2025-03-08", "2025-03-09", "2025-03-09", "2025-03-10", "2025-03-08", "2025-03-09" };
    QTest::newRow("New York: the day the clocks go back")
        << "America/New_York"
        << QStringList { "2025-11-01T17:00:00Z", "2025-11-02T17:00:00Z", "2025-11-03T04:59:59Z", "2025-11-03T05:00:00Z",
               "2025-11-02T03:59:59Z", "2025-11-02T04:00:00Z", "2025-11-02T06:30:00Z" }
        << QStringList { "2025-11-01", "2025-11-02", "2025-11-02", "2025-11-03", "2025-11-01", "2025-11-02",
               "2025-11-02" };
    // Havana's clocks go from 00:00 to 01:00 on 9 March 2025: that day begins at 01:00.
    QTest::newRow("Havana: a midnight the clocks skip")
        << "America/Havana"
        << QStringList { "2025-03-08T17:00:00Z", "2025-03-09T17:00:00Z", "2025-03-10T17:00:00Z", "2025-03-09T04:59:59Z",
               "2025-03-09T05:00:00Z", "2025-03-10T03:59:59Z", "2025-03-10T04:00:00Z" }
        << QStringList { "2025-03-08", "2025-03-09", "2025-03-10", "2025-03-08", "2025-03-09", "2025-03-09",
               "2025-03-10" };
    QTest::newRow("Havana: the day that begins late, learnt first")
        << "America/Havana"
        << QStringList { "2025-03-09T17:00:00Z", "2025-03-09T05:00:00Z", "2025-03-09T04:59:59Z", "2025-03-10T03:59:59Z",
               "2025-03-10T04:00:00Z" }
        << QStringList { "2025-03-09", "2025-03-09", "2025-03-08", "2025-03-09", "2025-03-10" };
    // Apia went from 29 to 31 December 2011: the 29th ends where the 31st begins.
    QTest::newRow("Apia: a day the zone left out")
        << "Pacific/Apia"
        << QStringList { "2011-12-29T12:00:00Z", "2011-12-30T12:00:00Z", "2011-12-30T09:59:59Z", "2011-12-30T10:00:00Z",
               "2011-12-29T09:59:59Z", "2011-12-29T10:00:00Z" }
        << QStringList { "2011-12-29", "2011-12-31", "2011-12-29", "2011-12-31", "2011-12-28", "2011-12-29" };
    QTest::newRow("Kathmandu, 5:45 ahead")
        << "Asia/Kathmandu"
        << QStringList { "2025-03-05T06:00:00Z", "2025-03-05T18:14:59Z", "2025-03-05T18:15:00Z", "2025-03-04T18:15:00Z",
               "2025-03-04T18:14:59.999Z" }
        << QStringList { "2025-03-05", "2025-03-05", "2025-03-06", "2025-03-05", "2025-03-04" };
    QTest::newRow("UTC") << "UTC"
                         << QStringList { "2025-03-05T10:00:00Z", "2025-03-05T23:59:59Z", "2025-03-06T00:00:00Z",
                                "2025-03-04T23:59:59.999Z" }
                         << QStringList { "2025-03-05", "2025-03-05", "2025-03-06", "2025-03-04" };
    // Starts written otherwise are placed by the instant they name; texts that name none have none.
    QTest::newRow("starts in other forms")
        << "Asia/Jerusalem"
        << QStringList { "2025-03-05T10:00:00Z", "2025-03-06T00:30:00+02:00", "2025-03-05T23:59:00+02:00",
               "2025-03-05T17:00:00-05:00", "2025-03-05T21:59:59.500Z", "2025-03-05T22:00:00.000Z", "garbage", "",
               "2025-02-30T10:00:00Z" }
        << QStringList { "2025-03-05", "2025-03-06", "2025-03-05", "2025-03-06", "2025-03-05", "2025-03-06", "", "",
               "" };
    QTest::newRow("a zone that does not exist")
        << "Not/AZone" << QStringList { "2025-03-05T10:00:00Z", "2025-03-05T10:00:00Z", "2025-03-06T10:00:00Z" }
        << QStringList { "", "", "" };
    QTest::newRow("no zone") << "" << QStringList { "2025-03-05T10:00:00Z" } << QStringList { "" };
}

void TestEntryDays::labels()
{
    QFETCH(QString, zone);
    QFETCH(QStringList, starts);
    QFETCH(QStringList, days);
    QCOMPARE(days.size(), starts.size());
    EntryDays entryDays(zone);
    QCOMPARE(entryDays.zone(), zone);
    QStringList labels;
    for (const QString &start : starts)
        labels.append(entryDays.of(start));
    QCOMPARE(labels, days);

    // A list's rows carry the same labels, whether its entries come as JSON or as records (which
    // hold a canonical start as an instant, placed without its text), and in either order.
    for (const char *form : { "json", "record" }) {
        for (const bool reversed : { false, true }) {
            QVariantList entries;
            QStringList expected;
            for (qsizetype i = 0; i < starts.size(); ++i) {
                const qsizetype at = reversed ? starts.size() - 1 - i : i;
                entries.append(as(QLatin1String(form), entry(starts.at(at), 60)));
                expected.append(days.at(at));
            }
            QStringList listed;
            for (const EntryDayRow &row : EntryDays(zone).rows(entries))
                listed.append(row.day);
            QVERIFY2(listed == expected,
                qPrintable(QStringLiteral("%1%2: %3")
                               .arg(QLatin1String(form), reversed ? QStringLiteral(", reversed") : QString(),
                                   listed.join(u','))));
        }
    }
}

void TestEntryDays::rows_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QVariantList>("entries"); // as JSON
    QTest::addColumn<QStringList>("rows");

    const auto add = [](const char *name, const QList<QJsonObject> &entries, const QStringList &rows) {
        for (const char *form : { "json", "map", "record", "made" }) {
            QVariantList given;
            for (const QJsonObject &each : entries)
                given.append(each);
            QTest::addRow("%s, %s", name, form) << QString::fromLatin1(form) << given << rows;
        }
    };
    add("an empty list", {}, {});
    add("one entry", { entry("2025-03-05T10:00:00Z", 600) }, { "2025-03-05 600s of 600s opens closes" });
    // Newest first, as the list shows them, in Jerusalem: 22:00 UTC is midnight there.
    add("two days",
        { entry("2025-03-06T08:00:00Z", 1800), entry("2025-03-05T22:00:00Z", 60), entry("2025-03-05T21:59:59Z", 7200),
            entry("2025-03-05T06:00:00Z", 3600) },
        { "2025-03-06 1800s of 1860s opens", "2025-03-06 60s of 1860s closes", "2025-03-05 7200s of 10800s opens",
            "2025-03-05 3600s of 10800s closes" });
    // An entry across midnight counts whole to the day it started on.
    add("an entry across midnight", { entry("2025-03-06T01:00:00Z", 600), entry("2025-03-05T21:00:00Z", 3 * 3600) },
        { "2025-03-06 600s of 600s opens closes", "2025-03-05 10800s of 10800s opens closes" });
    // The day that lasts 23 hours, and the one that lasts 25.
    add("around the clock changes",
        { entry("2025-10-26T21:30:00Z", 60), entry("2025-10-25T22:30:00Z", 60), entry("2025-10-25T20:30:00Z", 60),
            entry("2025-03-28T21:00:00Z", 60), entry("2025-03-28T20:30:00Z", 60), entry("2025-03-27T22:00:00Z", 60) },
        { "2025-10-26 60s of 120s opens", "2025-10-26 60s of 120s closes", "2025-10-25 60s of 60s opens closes",
            "2025-03-29 60s of 60s opens closes", "2025-03-28 60s of 120s opens", "2025-03-28 60s of 120s closes" });
    // A day that comes in two separate runs opens each of them, and both show the day's whole total.
    add("one day in two runs",
        { entry("2025-03-05T10:00:00Z", 60), entry("2025-03-04T10:00:00Z", 120), entry("2025-03-05T09:00:00Z", 180) },
        { "2025-03-05 60s of 240s opens closes", "2025-03-04 120s of 120s opens closes",
            "2025-03-05 180s of 240s opens closes" });
    // Starts that give no label are a day of their own, added up as any other.
    add("starts without a day",
        { entry("garbage", 60), entry("", 120), entry("2025-03-05T10:00:00Z", 180),
            entry("2025-02-30T10:00:00Z", 240) },
        { "(none) 60s of 420s opens", "(none) 120s of 420s closes", "2025-03-05 180s of 180s opens closes",
            "(none) 240s of 420s opens closes" });
}

void TestEntryDays::rows()
{
    QFETCH(QString, form);
    QFETCH(QVariantList, entries);
    QFETCH(QStringList, rows);
    QVariantList given;
    for (const QVariant &each : std::as_const(entries))
        given.append(as(form, each.toJsonObject()));
    EntryDays days(QStringLiteral("Asia/Jerusalem"));
    const QList<EntryDayRow> made = days.rows(given);
    QCOMPARE(shown(made), rows);

    // Rows whose labels and durations are there get the same figures from addUp alone.
    QList<EntryDayRow> bare;
    for (const EntryDayRow &row : made)
        bare.append(EntryDayRow { row.day, 0, row.seconds, false, false });
    EntryDays::addUp(bare);
    QCOMPARE(shown(bare), rows);
}

void TestEntryDays::durationsThatAreNotNumbers_data()
{
    QTest::addColumn<QVariant>("duration");
    QTest::addColumn<double>("seconds");
    QTest::newRow("a whole number") << QVariant(3600) << 3600.0;
    QTest::newRow("a fraction") << QVariant(90.5) << 90.5;
    QTest::newRow("a large number") << QVariant(qlonglong(1) << 40) << double(qlonglong(1) << 40);
    QTest::newRow("text of a number") << QVariant(QStringLiteral("3600")) << 0.0;
    QTest::newRow("a flag") << QVariant(true) << 0.0;
    QTest::newRow("null") << QVariant::fromValue(nullptr) << 0.0;
    QTest::newRow("missing") << QVariant() << 0.0;
    QTest::newRow("not a number") << QVariant(std::nan("")) << 0.0;
    QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << 0.0;
}

// A duration counts only as a number (a map can hold any value; JSON holds no infinity).
void TestEntryDays::durationsThatAreNotNumbers()
{
    QFETCH(QVariant, duration);
    QFETCH(double, seconds);
    QVariantMap entry { { QStringLiteral("start_at"), QStringLiteral("2025-03-05T10:00:00Z") } };
    if (duration.isValid())
        entry.insert(QStringLiteral("duration_seconds"), duration);
    const QVariantList entries { entry, entry };
    const QList<EntryDayRow> rows = EntryDays(QStringLiteral("Asia/Jerusalem")).rows(entries);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).seconds, seconds);
    QCOMPARE(rows.at(0).dayTotal, seconds * 2);
}

void TestEntryDays::ruleAskedOncePerDay_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<bool>("newestFirst");
    QTest::addColumn<int>("days"); // the days the starts fall on in the zone
    for (const bool newestFirst : { false, true }) {
        const char *order = newestFirst ? "newest first" : "oldest first";
        // Ten days from 00:00 UTC: eleven local days in a zone ahead of UTC or behind it.
        QTest::addRow("Jerusalem, the clocks going forward, %s", order)
            << "Asia/Jerusalem" << QDateTime(QDate(2025, 3, 23), QTime(0, 0), Qt::UTC) << newestFirst << 11;
        QTest::addRow("Jerusalem, the clocks going back, %s", order)
            << "Asia/Jerusalem" << QDateTime(QDate(2025, 10, 21), QTime(0, 0), Qt::UTC) << newestFirst << 11;
        QTest::addRow("New York, the clocks going forward, %s", order)
            << "America/New_York" << QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::UTC) << newestFirst << 11;
        QTest::addRow("New York, the clocks going back, %s", order)
            << "America/New_York" << QDateTime(QDate(2025, 10, 28), QTime(0, 0), Qt::UTC) << newestFirst << 11;
        QTest::addRow("Havana, a skipped midnight, %s", order)
            << "America/Havana" << QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::UTC) << newestFirst << 11;
        QTest::addRow("UTC, %s", order) << "UTC" << QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::UTC) << newestFirst
                                        << 10;
    }
}

// A list brings hundreds of starts a day: the zone's rule is asked once for each day, and every
// other start is placed by the spans learnt. The labels stay the rule's.
void TestEntryDays::ruleAskedOncePerDay()
{
    QFETCH(QString, zone);
    QFETCH(QDateTime, from);
    QFETCH(bool, newestFirst);
    QFETCH(int, days);
    QStringList starts;
    for (qint64 at = 0; at < 10 * 24 * 3600; at += 7 * 60 + 13)
        starts.append(from.addSecs(at).toString(Qt::ISODate));
    if (newestFirst)
        std::reverse(starts.begin(), starts.end());
    for (const char *form : { "json", "record" }) {
        int asked = 0;
        QSet<QString> labels;
        EntryDays entryDays(zone, [&asked](const QString &start, const QString &inZone) {
            ++asked;
            return EntryOps::entryDay(start, inZone);
        });
        QVariantList entries;
        for (const QString &start : std::as_const(starts))
            entries.append(as(QLatin1String(form), entry(start, 60)));
        const QList<EntryDayRow> rows = entryDays.rows(entries);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QVERIFY2(rows.at(i).day == EntryOps::entryDay(starts.at(i), zone), qPrintable(starts.at(i)));
            labels.insert(rows.at(i).day);
        }
        QCOMPARE(labels.size(), days);
        QCOMPARE(asked, days);
    }
}

QTEST_GUILESS_MAIN(TestEntryDays)
#include "tst_entrydays.moc"
