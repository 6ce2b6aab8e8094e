// DownloadRate: the speed of a download over its last five seconds and the time the rest needs at
// that speed, fed with (milliseconds, bytes received in all) marks as the progress arrives.
#include "dictation/downloadrate.h"

#include <QtTest>

using Marks = QList<QPair<qint64, qint64>>;
Q_DECLARE_METATYPE(Marks)

class TestDownloadRate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rate_data();
    void rate();
};

void TestDownloadRate::rate_data()
{
    QTest::addColumn<Marks>("marks");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("bytesPerSecond");
    QTest::addColumn<qint64>("secondsLeft");

    QTest::newRow("nothing yet") << Marks {} << qint64(1000) << qint64(-1) << qint64(-1);
    QTest::newRow("under a second: not told yet")
        << Marks { { 999, 5000 } } << qint64(100000) << qint64(-1) << qint64(-1);
    QTest::newRow("one second at 5 kB/s")
        << Marks { { 500, 2500 }, { 1000, 5000 } } << qint64(100000) << qint64(5000) << qint64(19);
    QTest::newRow("the time left rounds up") << Marks { { 1000, 1000 } } << qint64(2001) << qint64(1000) << qint64(2);
    QTest::newRow("complete: nothing left") << Marks { { 2000, 4000 } } << qint64(4000) << qint64(2000) << qint64(0);
    // 100 kB/s for ten seconds, then 10 kB/s: five seconds later only the slow speed counts.
    Marks slowing;
    for (qint64 s = 1; s <= 10; ++s)
        slowing.append({ s * 1000, s * 100000 });
    for (qint64 s = 11; s <= 15; ++s)
        slowing.append({ s * 1000, 1000000 + (s - 10) * 10000 });
    QTest::newRow("the last five seconds count") << slowing << qint64(1050000 + 100000) << qint64(10000) << qint64(10);
    QTest::newRow("stalled: speed 0, no time left")
        << Marks { { 1000, 3000 }, { 7000, 3000 } } << qint64(10000) << qint64(0) << qint64(-1);
    // Many chunks within a tenth of a second keep one mark; the speed still uses the newest count.
    Marks chunks;
    for (qint64 ms = 1000; ms < 1100; ++ms)
        chunks.append({ ms, (ms - 999) * 100 });
    QTest::newRow("chunks close together")
        << chunks << qint64(100000) << qint64(10000 * 1000 / 1099) << qint64((100000 - 10000 + 9099 - 1) / 9099);
    QTest::newRow("the real model at 105 kB/s")
        << Marks { { 5000, 525000 } } << qint64(190085487) << qint64(105000) << qint64(1806);
}

void TestDownloadRate::rate()
{
    QFETCH(Marks, marks);
    QFETCH(qint64, total);
    QFETCH(qint64, bytesPerSecond);
    QFETCH(qint64, secondsLeft);
    DownloadRate rate;
    rate.restart(0);
    for (const auto &[atMs, received] : marks)
        rate.add(atMs, received);
    QCOMPARE(rate.bytesPerSecond(), bytesPerSecond);
    QCOMPARE(rate.secondsLeft(total), secondsLeft);
}

QTEST_GUILESS_MAIN(TestDownloadRate)
#include "tst_downloadrate.moc"
