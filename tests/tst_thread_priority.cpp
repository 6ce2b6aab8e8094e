// The threads that work in the background yield to the GUI thread: each runs its jobs at a lower
// priority than the thread that started it.
#include "store/storethread.h"
#include "store/threadpriority.h"
#include "sync/backgroundrelease.h"
#include "sync/syncengine.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

class TestThreadPriority : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backgroundThreadsYieldToTheWindow();
};

void TestThreadPriority::backgroundThreadsYieldToTheWindow()
{
    const int window = ThreadPriority::niceness();
    const int expected = std::min(window + ThreadPriority::backgroundNiceness, 19);

    int engine = window;
    bool engineDone = false;
    {
        SyncEngine syncEngine(this);
        syncEngine.run([] { return ThreadPriority::niceness(); },
            [&](int niceness) {
                engine = niceness;
                engineDone = true;
            });
        QTRY_VERIFY(engineDone);
    }

    StoreThread store;
    int stored = window;
    store.call([&stored] { stored = ThreadPriority::niceness(); });

    auto released = std::make_shared<std::atomic<int>>(window);
    // A value whose last reference goes on the release thread.
    std::shared_ptr<int> value(new int(0), [released](int *held) {
        released->store(ThreadPriority::niceness());
        delete held;
    });
    BackgroundRelease::release(std::move(value));
    BackgroundRelease::pool().waitForDone();

    QCOMPARE(engine, expected);
    QCOMPARE(stored, expected);
    QCOMPARE(released->load(), expected);
    // The thread that asked is left as it was.
    QCOMPARE(ThreadPriority::niceness(), window);
}

QTEST_GUILESS_MAIN(TestThreadPriority)
#include "tst_thread_priority.moc"
