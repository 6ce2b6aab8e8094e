// The entry list's model. Day labels for a large list: every row carries the label that the
// Controller's rule gives its own start, in zones with clock changes, offsets of half and quarter
// hours, a midnight that the clock skips and a day a zone left out, whichever way each start is
// written and whether the entry comes as JSON or as the Controller's record. A new list: the model reports only the
// rows that changed, and ends as a fresh one would; a long one reaches the model some turns of the event loop later, as
// one reset, whatever came before it. Rows a source works out with its list (as the Controller does on its engine) are
// shown as given, the same as rows worked out here, and a list listed again in another zone changes only the rows
// whose figures differ.
#include "entrypresentation.h"
#include "records/projectedentry.h"
#include "time/entryops.h"
#include "time/workspaceprojection.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The Controller's rule, as the window's formatter offers it.
class Formatter : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE QString entryDay(const QString &timestamp, const QString &zone) const
    {
        return EntryOps::entryDay(timestamp, zone);
    }
};

QString utc(qint64 seconds, const QString &form)
{
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    if (form == u"offset")
        return moment.toOffsetFromUtc(-(3 * 3600 + 30 * 60)).toString(Qt::ISODate);
    if (form == u"milliseconds")
        return moment.addMSecs(seconds % 1000).toString(Qt::ISODateWithMs);
    if (form == u"local")
        return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return moment.toString(Qt::ISODate);
}

QJsonObject listed(const QString &id, int hour, int minutes = 60, const QString &description = QString())
{
    const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC).addSecs(-qint64(hour) * 3600);
    return QJsonObject { { "id", id }, { "start_at", start.toString(Qt::ISODate) },
        { "duration_seconds", minutes * 60 }, { "description", description } };
}

// Each entry given as JSON turned into a projected record, as the Controller lists them.
void asRecords(QVariantList &entries)
{
    for (QVariant &entry : entries) {
        const auto record = std::make_shared<const TimeEntryRecord>(TimeEntryRecord::fromJson(entry.toJsonObject()));
        entry = QVariant::fromValue(ProjectedEntry::own(record, false, &EntryOps::addDurationText));
    }
}

// A presentation over the Controller's rule in Jerusalem (two hours ahead of UTC in March).
class InJerusalem : public EntryPresentation
{
public:
    explicit InJerusalem(const QVariantList &entries = {})
    {
        setFormatter(&m_formatter);
        setZone(QStringLiteral("Asia/Jerusalem"));
        setEntries(entries);
    }

private:
    Formatter m_formatter;
};

// A source that offers its list with the rows' day figures, as the Controller does.
class Source : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList entryRows MEMBER m_entries NOTIFY changed)
    Q_PROPERTY(EntryDayRows entryDays MEMBER m_days NOTIFY changed)
    Q_PROPERTY(QVariantList projects MEMBER m_projects NOTIFY changed)

public:
    // Lists the entries (given as JSON) in `zone` as the Controller's engine does, and offers them.
    void list(const QVariantList &entries, const QString &zone)
    {
        ProjectedEntries projected;
        for (const QVariant &entry : entries) {
            projected.append(ProjectedEntry::own(
                std::make_shared<const TimeEntryRecord>(TimeEntryRecord::fromJson(entry.toJsonObject())), false,
                &EntryOps::addDurationText));
        }
        const EntryOps::Lists lists = WorkspaceProjection::list(projected, zone).lists;
        m_entries = lists.entries;
        m_days = lists.days;
        Q_EMIT changed();
    }
    QVariantList m_entries;
    EntryDayRows m_days;
    QVariantList m_projects;

Q_SIGNALS:
    void changed();
};

// Every role of every row.
QList<QVariantList> shownRows(const EntryPresentation &presentation)
{
    QList<QVariantList> rows;
    for (int i = 0; i < presentation.rowCount(); ++i) {
        QVariantList row;
        for (const int role : { EntryPresentation::EntryRole, EntryPresentation::DayRole,
                 EntryPresentation::ShowHeaderRole, EntryPresentation::DayTotalRole, EntryPresentation::LastOfDayRole })
            row.append(presentation.data(presentation.index(i), role));
        rows.append(row);
    }
    return rows;
}

// The rows of a presentation given `entries` and nothing before, once they reached it.
QList<QVariantList> freshRows(const QVariantList &entries)
{
    InJerusalem fresh(entries);
    if (!QTest::qWaitFor([&] { return fresh.count() == entries.size(); }))
        return {};
    return shownRows(fresh);
}

// The same, the rows worked out by the presentation itself in `zone`.
QList<QVariantList> rowsWorkedOutIn(const QVariantList &entries, const QString &zone, const QString &unknown)
{
    Formatter formatter;
    EntryPresentation fresh;
    fresh.setFormatter(&formatter);
    fresh.setZone(zone);
    fresh.setUnknownDay(unknown);
    fresh.setEntries(entries);
    if (!QTest::qWaitFor([&] { return fresh.count() == entries.size(); }))
        return {};
    return shownRows(fresh);
}

} // namespace

class TestEntryPresentation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labelsFollowTheRule_data();
    void labelsFollowTheRule();
    void newListsReportTheirChanges_data();
    void newListsReportTheirChanges();
    void rowsCarryTheirDayFigures_data();
    void rowsCarryTheirDayFigures();
    void longListsMeetTheViewLater_data();
    void longListsMeetTheViewLater();
    void rowsListedWithTheEntries_data();
    void rowsListedWithTheEntries();
    void listedAgainInAnotherZone();
};

void TestEntryPresentation::labelsFollowTheRule_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<bool>("records");
    QTest::addColumn<bool>("newestFirst");
    for (const char *zone : { "Asia/Jerusalem", "Asia/Kathmandu", "Australia/Lord_Howe", "America/Havana",
             "America/St_Johns", "Pacific/Apia", "Pacific/Kiritimati", "UTC" }) {
        QTest::addRow("%s, JSON", zone) << QString::fromLatin1(zone) << false << false;
        QTest::addRow("%s, records", zone) << QString::fromLatin1(zone) << true << false;
        // As the window lists them: each day learnt next to the one after it.
        QTest::addRow("%s, records, newest first", zone) << QString::fromLatin1(zone) << true << true;
    }
}

void TestEntryPresentation::labelsFollowTheRule()
{
    QFETCH(QString, zone);
    QFETCH(bool, records);
    QFETCH(bool, newestFirst);
    // Starts a few minutes to a few hours apart over two and a half years, and one every 20 minutes
    // through the days around Samoa's skipped day, in the forms the server and older clients write.
    QList<qint64> instants;
    QRandomGenerator random(7);
    for (qint64 at = QDateTime(QDate(2024, 12, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
         at < QDateTime(QDate(2027, 6, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
         at += 60 + random.bounded(4 * 3600))
        instants.append(at);
    for (qint64 at = QDateTime(QDate(2011, 12, 28), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
         at < QDateTime(QDate(2012, 1, 2), QTime(0, 0), Qt::UTC).toSecsSinceEpoch(); at += 1200)
        instants.append(at);
    if (newestFirst)
        std::reverse(instants.begin(), instants.end());
    const QStringList forms { "utc", "offset", "milliseconds", "local" };
    QVariantList entries;
    QStringList starts;
    for (qsizetype i = 0; i < instants.size(); ++i) {
        starts.append(utc(instants.at(i), forms.at(i % forms.size())));
        entries.append(
            QJsonObject { { "id", QString::number(i) }, { "start_at", starts.last() }, { "duration_seconds", 60 } });
    }
    for (const char *odd : { "garbage", "", "2026-02-30T10:00:00Z", "2026-03-01T24:00:00Z", "2026-03-01T10:00:00+25:00",
             "2026-03-01T10:00:00.5Z", "2026-03-01 10:00:00Z" }) {
        starts.append(QString::fromLatin1(odd));
        entries.append(QJsonObject { { "id", QString::fromLatin1(odd) }, { "start_at", starts.last() } });
    }

    if (records)
        asRecords(entries);

    Formatter formatter;
    EntryPresentation presentation;
    presentation.setFormatter(&formatter);
    presentation.setUnknownDay(QStringLiteral("unknown"));
    presentation.setZone(zone);
    presentation.setEntries(entries);
    QTRY_COMPARE(presentation.count(), entries.size());
    // Scripts get each entry as a plain object, `duration_text` included for a record.
    const QVariant first = presentation.data(presentation.index(0), EntryPresentation::EntryRole);
    QCOMPARE(first.typeId(), QMetaType::QJsonObject);
    QCOMPARE(first.toJsonObject().value(QStringLiteral("id")).toString(), QStringLiteral("0"));
    QCOMPARE(first.toJsonObject().contains(QStringLiteral("duration_text")), records);
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const QString expected = EntryOps::entryDay(starts.at(i), zone);
        const QString shown = presentation.data(presentation.index(int(i)), EntryPresentation::DayRole).toString();
        QVERIFY2(shown == (expected.isEmpty() ? QStringLiteral("unknown") : expected),
            qPrintable(QStringLiteral("%1 in %2: %3, the rule says %4").arg(starts.at(i), zone, shown, expected)));
    }
}

void TestEntryPresentation::newListsReportTheirChanges_data()
{
    // Entries newest first, five hours apart (several a day), as the Controller lists them.
    QVariantList base;
    for (int i = 0; i < 300; ++i)
        base.append(listed(QStringLiteral("e%1").arg(i), i * 5));
    QTest::addColumn<QVariantList>("before");
    QTest::addColumn<QVariantList>("after");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    // At most the rows whose entry is new data, and the neighbours whose day figures changed.
    QTest::addColumn<int>("mostChanged");

    QTest::newRow("unchanged") << base << base << false << 0 << 0 << 0;
    QVariantList edited = base;
    edited[40] = listed("e40", 200, 60, "Edited");
    QTest::newRow("one entry edited") << base << edited << false << 0 << 0 << 1;
    QVariantList longer = base;
    longer[41] = listed("e41", 205, 90);
    QTest::newRow("a duration changes its day's total") << base << longer << false << 0 << 0 << 5;
    QVariantList stopped = base;
    stopped.prepend(listed("new", -2));
    QTest::newRow("a stopped timer's row at the top") << base << stopped << false << 1 << 0 << 5;
    QVariantList deleted = base;
    deleted.removeAt(150);
    QTest::newRow("one entry deleted") << base << deleted << false << 0 << 1 << 5;
    QVariantList moved = base;
    moved.removeAt(10);
    moved.insert(20, listed("e10", 98));
    QTest::newRow("a start moved later") << base << moved << false << 11 << 11 << 10;
    QVariantList lastGone = base;
    lastGone.removeLast();
    QTest::newRow("the oldest gone") << base << lastGone << false << 0 << 1 << 5;
    QTest::newRow("emptied") << base << QVariantList() << true << 0 << 0 << 0;
    QVariantList other;
    for (int i = 0; i < 300; ++i)
        other.append(listed(QStringLiteral("o%1").arg(i), i * 5));
    QTest::newRow("another workspace's list") << base << other << true << 0 << 0 << 0;
    QVariantList parsedAgain;
    for (int i = 0; i < 300; ++i)
        parsedAgain.append(listed(QStringLiteral("e%1").arg(i), i * 5, i == 7 ? 30 : 60));
    QTest::newRow("read anew, one changed") << base << parsedAgain << false << 0 << 0 << 300;
}

void TestEntryPresentation::newListsReportTheirChanges()
{
    QFETCH(QVariantList, before);
    QFETCH(QVariantList, after);
    QFETCH(bool, reset);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(int, mostChanged);

    InJerusalem presentation(before);
    QHash<QString, QVariantList> shownBefore;
    for (const QVariantList &row : shownRows(presentation))
        shownBefore.insert(row.at(0).toJsonObject().value("id").toString(), row);
    QAbstractItemModelTester tester(&presentation, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&presentation, &QAbstractItemModel::modelReset);
    QSignalSpy insertions(&presentation, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&presentation, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&presentation, &QAbstractItemModel::dataChanged);
    presentation.setEntries(after);

    QCOMPARE(shownRows(presentation), freshRows(after));
    QCOMPARE(resets.size(), reset ? 1 : 0);
    int insertedRows = 0;
    for (const QList<QVariant> &signal : std::as_const(insertions))
        insertedRows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
    int removedRows = 0;
    for (const QList<QVariant> &signal : std::as_const(removals))
        removedRows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
    QCOMPARE(insertedRows, inserted);
    QCOMPARE(removedRows, removed);
    QSet<int> reported;
    for (const QList<QVariant> &signal : std::as_const(changes)) {
        for (int row = signal.at(0).toModelIndex().row(); row <= signal.at(1).toModelIndex().row(); ++row)
            reported.insert(row);
    }
    for (const QList<QVariant> &signal : std::as_const(insertions)) {
        for (int row = signal.at(1).toInt(); row <= signal.at(2).toInt(); ++row)
            reported.insert(row);
    }
    // Every row that shows something else than before was reported, unless the model was reset.
    const QList<QVariantList> shownAfter = shownRows(presentation);
    for (int row = 0; row < shownAfter.size() && !reset; ++row) {
        const auto was = shownBefore.constFind(shownAfter.at(row).at(0).toJsonObject().value("id").toString());
        if (was == shownBefore.constEnd() || *was != shownAfter.at(row))
            QVERIFY2(reported.contains(row), qPrintable(QStringLiteral("row %1 changed unreported").arg(row)));
    }
    const int changedRows = int(reported.size()) - insertedRows;
    QVERIFY2(changedRows <= mostChanged, qPrintable(QString::number(changedRows)));
}

void TestEntryPresentation::rowsCarryTheirDayFigures_data()
{
    QTest::addColumn<bool>("records");
    QTest::newRow("entries as JSON") << false;
    QTest::newRow("entries as records") << true;
}

// Each row's day total is the sum over every row of its label, also when the label comes back after
// another; a day's first row shows the header and its last closes it. Durations that are not
// numbers count as nothing.
void TestEntryPresentation::rowsCarryTheirDayFigures()
{
    QFETCH(bool, records);
    // Jerusalem is two hours ahead of UTC on these days: an hour before 2026-03-01T00:00Z is still
    // the first of March there, four hours before is the 28th of February.
    QJsonObject notANumber = listed("e", 2);
    notANumber.insert("duration_seconds", "600");
    QJsonObject flag = listed("f", 1);
    flag.insert("duration_seconds", true);
    QVariantList entries;
    for (const QJsonObject &entry : { listed("a", 1, 60), listed("b", 2, 30), listed("c", 4, 45), listed("d", 1, 15),
             notANumber, listed("g", 5, 10), flag })
        entries.append(entry);
    if (records)
        asRecords(entries);
    InJerusalem presentation(entries);
    const QList<QVariantList> rows = shownRows(presentation);
    QCOMPARE(rows.size(), 7);
    const QString first = rows.at(0).at(1).toString();
    const QString before = rows.at(2).at(1).toString();
    QVERIFY(!first.isEmpty() && !before.isEmpty() && first != before);
    const QStringList days { first, first, before, first, first, before, first };
    const QList<bool> headers { true, false, true, true, false, true, true };
    const QList<bool> lasts { false, true, true, false, true, true, true };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString where = QStringLiteral("row %1").arg(i);
        QVERIFY2(rows.at(i).at(1).toString() == days.at(i), qPrintable(where));
        QVERIFY2(rows.at(i).at(2).toBool() == headers.at(i), qPrintable(where));
        QVERIFY2(rows.at(i).at(3).toDouble() == (days.at(i) == first ? 105 * 60 : 55 * 60), qPrintable(where));
        QVERIFY2(rows.at(i).at(4).toBool() == lasts.at(i), qPrintable(where));
    }
}

void TestEntryPresentation::longListsMeetTheViewLater_data()
{
    const auto list = [](const QString &prefix, int size) {
        QVariantList entries;
        for (int i = 0; i < size; ++i)
            entries.append(listed(prefix + QString::number(i), i));
        return entries;
    };
    const QVariantList shown = list(QStringLiteral("s"), 20);
    const QVariantList first = list(QStringLiteral("a"), 12000);
    QTest::addColumn<QVariantList>("shown");
    QTest::addColumn<QVariantList>("first");
    // Handed over after `first`, in the same turn or once its rows are worked out but before the view
    // meets it; empty for none.
    QTest::addColumn<QVariantList>("second");
    QTest::addColumn<bool>("secondLater");
    // What the model shows at once, and in the end.
    QTest::addColumn<int>("countAtOnce");
    QTest::addColumn<QVariantList>("finally");

    QTest::newRow("a long list") << shown << first << QVariantList() << false << 20 << first;
    QTest::newRow("from nothing") << QVariantList() << first << QVariantList() << false << 0 << first;
    for (const bool later : { false, true }) {
        const char *when = later ? "worked out, not shown yet" : "at once";
        QTest::addRow("read again, %s", when) << shown << first << QVariantList(first) << later << 20 << first;
        // The list shown comes back (the change that made the long one taken back): it wins.
        QTest::addRow("the shown one again, %s", when) << shown << first << QVariantList(shown) << later << 20 << shown;
        const QVariantList other = list(QStringLiteral("b"), 8000);
        QTest::addRow("another long one, %s", when) << shown << first << other << later << 20 << other;
        const QVariantList short_ = list(QStringLiteral("c"), 5);
        QTest::addRow("a short one, %s", when) << shown << first << short_ << later << 5 << short_;
        // Taken in whole at once, however long it takes.
        const QVariantList longestShort = list(QStringLiteral("d"), 5000);
        QTest::addRow("the longest taken at once, %s", when)
            << shown << first << longestShort << later << 5000 << longestShort;
        QVariantList edited = first;
        edited[3] = listed(QStringLiteral("a3"), 3, 20, QStringLiteral("Edited"));
        QTest::addRow("edited, %s", when) << shown << first << edited << later << 20 << edited;
    }
}

// A long list taken in anew reaches the model some turns of the event loop later, as one reset; the
// `entries` property is the new list at once, and whatever list comes before that turn is the one
// the model then shows.
void TestEntryPresentation::longListsMeetTheViewLater()
{
    QFETCH(QVariantList, shown);
    QFETCH(QVariantList, first);
    QFETCH(QVariantList, second);
    QFETCH(bool, secondLater);
    QFETCH(int, countAtOnce);
    QFETCH(QVariantList, finally);

    InJerusalem presentation(shown);
    QCOMPARE(presentation.count(), shown.size());
    QAbstractItemModelTester tester(&presentation, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&presentation, &QAbstractItemModel::modelReset);
    presentation.setEntries(first);
    if (secondLater) {
        // One step: the step it posts comes in a later turn.
        QCoreApplication::sendPostedEvents(&presentation, QEvent::MetaCall);
        QCOMPARE(presentation.count(), shown.size());
    }
    if (!second.isEmpty())
        presentation.setEntries(second);
    QCOMPARE(presentation.count(), countAtOnce);
    QCOMPARE(presentation.entries().size(), finally.size());

    QTRY_COMPARE(presentation.count(), finally.size());
    // Every step the presentation still had posted runs now, and so does every step those post in
    // turn, over far more turns of the event loop than deriving any of these lists again would take:
    // none resets again.
    for (int turn = 0; turn < 1000; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(resets.size(), 1);
    QCOMPARE(shownRows(presentation), freshRows(finally));
}

void TestEntryPresentation::rowsListedWithTheEntries_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<int>("size");
    for (const char *zone : { "Asia/Jerusalem", "Asia/Kathmandu", "Australia/Lord_Howe", "Pacific/Apia", "UTC" }) {
        QTest::addRow("%s, a short list", zone) << QString::fromLatin1(zone) << 300;
        QTest::addRow("%s, a long list", zone) << QString::fromLatin1(zone) << 12000;
    }
}

// The rows a source lists with its entries carry the labels the Controller's rule gives in the zone
// they were listed in, and the presentation shows them as they are, as it would have worked them out
// itself in that zone: not in its own zone, nor with its own formatter (it has none here). A long list
// reaches the view in a later turn, as one reset.
void TestEntryPresentation::rowsListedWithTheEntries()
{
    QFETCH(QString, zone);
    QFETCH(int, size);
    // Starts 97 minutes apart (several a day, a day's last late in the evening), durations that
    // differ, and starts that give no label.
    QVariantList entries;
    QRandomGenerator random(11);
    const QDateTime first(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < size; ++i) {
        const QDateTime start = first.addSecs(-qint64(i) * 97 * 60);
        entries.append(QJsonObject { { "id", QStringLiteral("e%1").arg(i) },
            { "start_at", start.toString(Qt::ISODate) }, { "stop_at", start.addSecs(600).toString(Qt::ISODate) },
            { "duration_seconds", 60 * int(random.bounded(1, 90)) } });
    }
    for (const char *odd : { "garbage", "2026-02-30T10:00:00Z" })
        entries.append(QJsonObject { { "id", QString::fromLatin1(odd) }, { "start_at", QString::fromLatin1(odd) },
            { "stop_at", "2026-03-01T00:00:00Z" }, { "duration_seconds", 30 } });

    Source source;
    source.list(entries, zone);
    QCOMPARE(source.m_days.zone, zone);
    QCOMPARE(source.m_days.rows.size(), entries.size());
    for (qsizetype i = 0; i < source.m_entries.size(); ++i) {
        const QString start = source.m_entries.at(i).toJsonObject().value(QStringLiteral("start_at")).toString();
        QVERIFY2(source.m_days.rows.at(i).day == EntryOps::entryDay(start, zone), qPrintable(start));
    }

    EntryPresentation presentation;
    presentation.setZone(zone == u"UTC" ? QStringLiteral("Asia/Jerusalem") : QStringLiteral("UTC"));
    presentation.setUnknownDay(QStringLiteral("unknown"));
    QSignalSpy resets(&presentation, &QAbstractItemModel::modelReset);
    presentation.setSource(&source);
    QCOMPARE(presentation.count(), size > 5000 ? 0 : entries.size());
    QTRY_COMPARE(presentation.count(), entries.size());
    QCOMPARE(resets.size(), 1);
    QCOMPARE(shownRows(presentation), rowsWorkedOutIn(source.m_entries, zone, QStringLiteral("unknown")));
}

// The same entries listed again in another zone, as the Controller lists them once it learns the
// user's zone: only the rows whose figures differ change, in place, and the view keeps its rows.
// The label of rows without a day follows the language, in place too.
void TestEntryPresentation::listedAgainInAnotherZone()
{
    QVariantList entries;
    for (int i = 0; i < 200; ++i) {
        QJsonObject entry = listed(QStringLiteral("e%1").arg(i), i * 3, 20 + i % 7);
        entry.insert("stop_at", "2026-03-02T00:00:00Z");
        entries.append(entry);
    }
    entries.append(QJsonObject { { "id", "odd" }, { "start_at", "garbage" }, { "stop_at", "2026-03-02T00:00:00Z" } });
    Source source;
    source.list(entries, QStringLiteral("Asia/Jerusalem"));
    EntryPresentation presentation;
    presentation.setUnknownDay(QStringLiteral("unknown"));
    presentation.setSource(&source);
    QCOMPARE(presentation.count(), entries.size());
    const QList<QVariantList> before = shownRows(presentation);
    QAbstractItemModelTester tester(&presentation, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&presentation, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&presentation, &QAbstractItemModel::dataChanged);

    const QVariantList shown = source.m_entries;
    source.list(entries, QStringLiteral("America/St_Johns"));
    // The very same entries, as a relisting of an unchanged projection gives them.
    source.m_entries = shown;
    Q_EMIT source.changed();
    const QList<QVariantList> after = shownRows(presentation);
    QCOMPARE(after, rowsWorkedOutIn(shown, QStringLiteral("America/St_Johns"), QStringLiteral("unknown")));
    QCOMPARE(resets.size(), 0);
    QSet<int> reported;
    for (const QList<QVariant> &signal : std::as_const(changes)) {
        for (int row = signal.at(0).toModelIndex().row(); row <= signal.at(1).toModelIndex().row(); ++row)
            reported.insert(row);
    }
    int differing = 0;
    for (int row = 0; row < after.size(); ++row) {
        if (after.at(row) != before.at(row)) {
            ++differing;
            QVERIFY2(reported.contains(row), qPrintable(QStringLiteral("row %1 changed unreported").arg(row)));
        }
    }
    QVERIFY(differing > 0);
    QCOMPARE(reported.size(), differing);

    changes.clear();
    presentation.setUnknownDay(QStringLiteral("not known"));
    const int odd = presentation.indexOfEntry(QStringLiteral("odd"));
    QCOMPARE(
        presentation.data(presentation.index(odd), EntryPresentation::DayRole).toString(), QStringLiteral("not known"));
    QCOMPARE(resets.size(), 0);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().at(0).toModelIndex().row(), odd);
    QCOMPARE(changes.first().at(1).toModelIndex().row(), odd);
}

QTEST_MAIN(TestEntryPresentation)
#include "tst_entry_presentation.moc"
