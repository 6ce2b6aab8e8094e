// The one staleness type: a result is current only while no newer work of its concern was given.
#include "network/epoch.h"

#include <QtTest>

class TestEpoch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultsOvertaken_data();
    void resultsOvertaken();
};

void TestEpoch::resultsOvertaken_data()
{
    QTest::addColumn<int>("raisesBefore");
    QTest::addColumn<int>("raisesAfter");
    QTest::addColumn<bool>("current");

    QTest::newRow("nothing given since") << 0 << 0 << true;
    QTest::newRow("given after earlier work") << 3 << 0 << true;
    QTest::newRow("one newer request") << 0 << 1 << false;
    QTest::newRow("many newer requests") << 2 << 5 << false;
}

void TestEpoch::resultsOvertaken()
{
    QFETCH(int, raisesBefore);
    QFETCH(int, raisesAfter);
    QFETCH(bool, current);

    Epoch epoch;
    Epoch other;
    for (int n = 0; n < raisesBefore; ++n)
        epoch.raise();
    const Epoch::Token given = epoch.token();
    Epoch::Token newest = given;
    for (int n = 0; n < raisesAfter; ++n) {
        const Epoch::Token raised = epoch.raise();
        QVERIFY(raised != newest);
        newest = raised;
    }
    // Another concern's epoch moving on leaves this one's results alone.
    other.raise();
    QCOMPARE(epoch.isCurrent(given), current);
    QCOMPARE(epoch.token(), newest);
    QVERIFY(epoch.isCurrent(epoch.token()));
}

QTEST_APPLESS_MAIN(TestEpoch)
#include "tst_epoch.moc"
