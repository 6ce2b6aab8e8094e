// The window's day labels for a large list: every row carries the label that the Controller's rule
// gives its own start, in zones with clock changes, offsets of half and quarter hours, a midnight
// that the clock skips and a day a zone left out, whichever way each start is written.
#include "entryops.h"
#include "entrypresentation.h"

#include <QJsonObject>
#include <QRandomGenerator>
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

} // namespace

class TestEntryDays : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labelsFollowTheRule_data();
    void labelsFollowTheRule();
};

void TestEntryDays::labelsFollowTheRule_data()
{
    QTest::addColumn<QString>("zone");
    for (const char *zone : { "Asia/Jerusalem", "Asia/Kathmandu", "Australia/Lord_Howe", "America/Havana",
             "America/St_Johns", "Pacific/Apia", "Pacific/Kiritimati", "UTC" })
        QTest::newRow(zone) << QString::fromLatin1(zone);
}

void TestEntryDays::labelsFollowTheRule()
{
    QFETCH(QString, zone);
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
    const QStringList forms { "utc", "offset", "milliseconds", "local" };
    QVariantList entries;
    QStringList starts;
    for (qsizetype i = 0; i < instants.size(); ++i) {
        starts.append(utc(instants.at(i), forms.at(i % forms.size())));
        entries.append(QJsonObject { { "id", QString::number(i) }, { "start_at", starts.last() },
            { "duration_seconds", 60 } });
    }
    for (const char *odd : { "garbage", "", "2026-02-30T10:00:00Z", "2026-03-01T24:00:00Z", "2026-03-01T10:00:00+25:00",
             "2026-03-01T10:00:00.5Z", "2026-03-01 10:00:00Z" }) {
        starts.append(QString::fromLatin1(odd));
        entries.append(QJsonObject { { "id", QString::fromLatin1(odd) }, { "start_at", starts.last() } });
    }

    Formatter formatter;
    EntryPresentation presentation;
    presentation.setFormatter(&formatter);
    presentation.setUnknownDay(QStringLiteral("unknown"));
    presentation.setZone(zone);
    presentation.setEntries(entries);
    QCOMPARE(presentation.count(), entries.size());
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const QString expected = EntryOps::entryDay(starts.at(i), zone);
        const QString shown = presentation.data(presentation.index(int(i)), EntryPresentation::DayRole).toString();
        QVERIFY2(shown == (expected.isEmpty() ? QStringLiteral("unknown") : expected),
            qPrintable(QStringLiteral("%1 in %2: %3, the rule says %4").arg(starts.at(i), zone, shown, expected)));
    }
}

QTEST_MAIN(TestEntryDays)
#include "tst_entry_days.moc"
