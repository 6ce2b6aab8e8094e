// The threads that work in the background yield to the GUI thread: each runs its jobs at a lower
// priority than the thread that started it.
#include "fakesecretstore.h"
#include "store/threadpriority.h"
#include "store/vault.h"
#include "sync/backgroundrelease.h"
#include "sync/syncengine.h"
#include "threadgates.h"

#include <QtTest>

#include <atomic>
#include <memory>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

class TestThreadPriority : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backgroundThreadsYieldToTheWindow();
};

void TestThreadPriority::backgroundThreadsYieldToTheWindow()
{
    // A thread starts at the niceness of the thread that made it, which caps at 19: under a niceness
    // with less room than that above it (the tests run under `nice 19`), a thread that did not
    // lower itself would look the same as one that did. This thread, which makes every thread
    // here, goes back to 0 first where it may (as root, as CI runs); where it may not, nothing here
    // could be told apart.
    if (ThreadPriority::niceness() + ThreadPriority::backgroundNiceness > 19
        && setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 0) != 0)
        QSKIP("Under this niceness a lowered thread cannot be told from one that was not lowered");
    const int window = ThreadPriority::niceness();
    QVERIFY(window + ThreadPriority::backgroundNiceness <= 19);
    const int expected = window + ThreadPriority::backgroundNiceness;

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

    FakeSecretStore secrets;
    Vault vault(&secrets);
    int stored = window;
    VaultProbe::call(vault, [&stored] { stored = ThreadPriority::niceness(); });

    auto released = std::make_shared<std::atomic<int>>(window);
    // A value whose last reference goes on the release thread.
    std::shared_ptr<int> value(new int(0), [released](int *held) {
        released->store(ThreadPriority::niceness());
        delete held;
    });
    BackgroundRelease::release(std::move(value));
    BackgroundRelease::executor().waitForDone();

    QCOMPARE(engine, expected);
    QCOMPARE(stored, expected);
    QCOMPARE(released->load(), expected);
    // The thread that asked is left as it was.
    QCOMPARE(ThreadPriority::niceness(), window);
}

QTEST_GUILESS_MAIN(TestThreadPriority)
#include "tst_thread_priority.moc"
