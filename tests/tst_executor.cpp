// The one way work runs off the GUI thread: jobs one at a time in the order given, results on the
// receiver's thread in that order, and what stopping does with the jobs still waiting.
#include "store/executor.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Holds the executor's thread in a job until opened, so that jobs pile up behind it.
class Gate
{
public:
    void hold(Executor &executor)
    {
        executor.run([this] {
            std::unique_lock lock(m_mutex);
            m_reached = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
            m_left = true;
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_reached; });
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Whether the held job has ended.
    bool left()
    {
        const std::lock_guard lock(m_mutex);
        return m_left;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
    bool m_left = false;
};

} // namespace

class TestExecutor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultsArriveInOrderOnTheReceiversThread();
    void jobsRunOneAtATimeOnTheirOwnThread();
    void waitForDoneWaitsForEveryJobGivenBefore();
    void stopping_data();
    void stopping();
};

void TestExecutor::resultsArriveInOrderOnTheReceiversThread()
{
    Executor executor(QStringLiteral("test"), this, Executor::AtStop::Drop);
    Gate gate;
    gate.hold(executor);
    QList<int> arrived;
    QList<bool> onReceiversThread;
    // Results of every kind: a value, one that can only be moved, and none at all.
    for (int n = 0; n < 20; ++n) {
        if (n % 3 == 0) {
            executor.run([n] { return n; },
                [&, n](int value) {
                    arrived.append(value == n ? n : -1);
                    onReceiversThread.append(QThread::currentThread() == thread());
                });
        } else if (n % 3 == 1) {
            executor.run([n] { return std::make_unique<int>(n); },
                [&](std::unique_ptr<int> value) {
                    arrived.append(*value);
                    onReceiversThread.append(QThread::currentThread() == thread());
                });
        } else {
            executor.run([] {},
                [&, n] {
                    arrived.append(n);
                    onReceiversThread.append(QThread::currentThread() == thread());
                });
        }
    }
    // Nothing arrives before the receiver's event loop runs, even when the jobs have ended.
    gate.open();
    executor.waitForDone();
    QVERIFY(arrived.isEmpty());
    QTRY_COMPARE(arrived.size(), 20);
    for (int n = 0; n < 20; ++n)
        QCOMPARE(arrived.at(n), n);
    QVERIFY(!onReceiversThread.contains(false));
}

void TestExecutor::jobsRunOneAtATimeOnTheirOwnThread()
{
    Executor executor(QStringLiteral("test"), this, Executor::AtStop::Run);
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::atomic<int> elsewhere = 0;
    std::atomic<int> ran = 0;
    // Given from two threads at once, as the GUI thread and the store's own jobs both give work.
    const auto give = [&] {
        for (int n = 0; n < 200; ++n) {
            executor.run([&] {
                const int now = ++running;
                most = std::max(most.load(), now);
                if (!executor.isOwnThread() || QThread::currentThread()->objectName() != u"test")
                    ++elsewhere;
                QThread::yieldCurrentThread();
                --running;
                ++ran;
            });
        }
    };
    std::unique_ptr<QThread> other(QThread::create(give));
    other->start();
    give();
    QVERIFY(other->wait(20000));
    executor.waitForDone();
    QCOMPARE(ran.load(), 400);
    QCOMPARE(most.load(), 1);
    QCOMPARE(elsewhere.load(), 0);
    QVERIFY(!executor.isOwnThread());
}

void TestExecutor::waitForDoneWaitsForEveryJobGivenBefore()
{
    Executor executor(QStringLiteral("test"), nullptr, Executor::AtStop::Drop);
    std::atomic<int> ran = 0;
    for (int n = 0; n < 50; ++n) {
        executor.run([&ran] {
            QThread::usleep(200);
            ++ran;
        });
    }
    executor.waitForDone();
    QCOMPARE(ran.load(), 50);
}

void TestExecutor::stopping_data()
{
    QTest::addColumn<Executor::AtStop>("atStop");
    QTest::addColumn<int>("ranWhenStopped");

    QTest::newRow("every job given still runs") << Executor::AtStop::Run << 10;
    QTest::newRow("the job in hand ends, the rest are dropped") << Executor::AtStop::Drop << 0;
}

void TestExecutor::stopping()
{
    QFETCH(Executor::AtStop, atStop);
    QFETCH(int, ranWhenStopped);

    auto executor = std::make_unique<Executor>(QStringLiteral("test"), this, atStop);
    Gate gate;
    gate.hold(*executor);
    std::atomic<int> ran = 0;
    std::atomic<int> results = 0;
    for (int n = 0; n < 10; ++n)
        executor->run([&ran] { return ++ran; }, [&results](int) { ++results; });
    // stop() returns once the job in hand, which the gate holds until stop() was called, has ended.
    std::unique_ptr<QThread> opener(QThread::create([&] {
        while (!executor->stopped())
            QThread::yieldCurrentThread();
        gate.open();
    }));
    opener->start();
    executor->stop();
    QVERIFY(gate.left());
    QVERIFY(opener->wait(20000));
    QCOMPARE(ran.load(), ranWhenStopped);

    // After stop() nothing runs, and waiting returns at once.
    executor->run([&ran] { ++ran; });
    executor->waitForDone();
    executor->stop();
    QCOMPARE(ran.load(), ranWhenStopped);
    // The results of the jobs that ran still arrive, while the receiver is there.
    executor.reset();
    QTRY_COMPARE(results.load(), ranWhenStopped);
}

QTEST_GUILESS_MAIN(TestExecutor)
#include "tst_executor.moc"
