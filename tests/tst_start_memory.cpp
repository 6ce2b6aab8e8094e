// When the start lets its warmed heap go: once the window has drawn its entries list with rows, or
// when the time given runs out, whichever comes first, and only once.
#include "shell/startmemory.h"
#include "testutil.h"

#include <QQuickWindow>
#include <QStringListModel>
#include <QTest>
#include <QTimer>

namespace {

// Draws one more frame of `window` and waits for it, and for what was queued on it: a queued call
// made on its frameSwapped was posted before the frame was seen here, so it has run once the calls
// posted by then have.
bool drawFrame(QQuickWindow &window)
{
    bool swapped = false;
    const QMetaObject::Connection seen
        = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&swapped] { swapped = true; });
    window.update();
    const bool drawn = QTest::qWaitFor([&swapped] { return swapped; }, 10000);
    QObject::disconnect(seen);
    return drawn && TestUtil::drainPosted();
}

} // namespace

class TestStartMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onceListed_data();
    void onceListed();
};

void TestStartMemory::onceListed_data()
{
    QTest::addColumn<bool>("hasList");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("afterFrame");

    QTest::newRow("rows listed: after the frame that shows them") << true << 3 << true;
    QTest::newRow("an empty list: when the time runs out") << true << 0 << false;
    QTest::newRow("no list: when the time runs out") << false << 0 << false;
}

void TestStartMemory::onceListed()
{
    QFETCH(bool, hasList);
    QFETCH(int, rows);
    QFETCH(bool, afterFrame);

    QQuickWindow window;
    QStringListModel *list = nullptr;
    if (hasList) {
        list = new QStringListModel(&window);
        list->setObjectName(QStringLiteral("entryPresentation"));
    }
    window.resize(160, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(drawFrame(window));

    // The time left is long where the frame must end the wait, and short where only it can.
    const int atMostMs = afterFrame ? 60000 : 600;
    int runs = 0;
    StartMemory::onceListed(&window, atMostMs, [&runs] { ++runs; });
    // Frames drawn before the list has rows end nothing.
    QVERIFY(drawFrame(window));
    QCOMPARE(runs, 0);

    if (list)
        list->setStringList(QStringList(rows, QStringLiteral("entry")));
    // Listed, not yet drawn: what the listing set off, directly or queued, has run by now.
    QVERIFY(TestUtil::drainPosted());
    QCOMPARE(runs, 0);
    QVERIFY(drawFrame(window));
    QCOMPARE(runs, afterFrame ? 1 : 0);
    if (!afterFrame)
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 10000);

    // Once: neither a later listing and frame nor the time running out runs it again.
    if (list)
        list->setStringList(QStringList(rows + 1, QStringLiteral("entry")));
    QVERIFY(drawFrame(window));
    if (!afterFrame) {
        // A timer of the test's own, started after the wait's and due later than it would fire
        // again: once it has fired, so would have the wait's.
        bool due = false;
        QTimer::singleShot(2 * atMostMs, Qt::PreciseTimer, &window, [&due] { due = true; });
        QVERIFY(QTest::qWaitFor([&due] { return due; }, 2 * atMostMs + 20000));
    }
    QCOMPARE(runs, 1);
}

QTEST_MAIN(TestStartMemory)
#include "tst_start_memory.moc"
