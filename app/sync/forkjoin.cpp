/*
 * Shares the indexes of a loop between the calling thread and a private thread pool. forRanges()
 * turns a size into ranges and passes them to run(), where the caller and its workers claim items
 * from one atomic counter. A latch holds one count per queued worker, released by running or by
 * withdrawal, so the locals they refer to outlive them.
 */
#include "sync/forkjoin.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <latch>
#include <memory>
#include <vector>

namespace {

// Above 0 it overrides the choice by width(). Workers read it too while computing bounds, so it
// must not change during a forRanges() call.
qsizetype fixedGrain = 0;

// A pool of its own: nothing else queues work here, so a worker is free whenever no call is running.
QThreadPool &pool()
{
    static QThreadPool *const threads = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return created;
    }();
    return *threads;
}

class Worker : public QRunnable
{
public:
    Worker(const std::function<void()> &drain, std::latch &done)
        : m_drain(drain)
        , m_done(done)
    {
        // run() owns the workers and may pass one to tryTake() after it has run, so the pool must
        // not delete it.
        setAutoDelete(false);
    }
    void run() override
    {
        m_drain();
        // Last, because the caller may return and destroy the latch and this worker right after.
        m_done.count_down();
    }

private:
    const std::function<void()> &m_drain;
    std::latch &m_done;
};

} // namespace

int ForkJoin::width()
{
    return std::max(1, QThread::idealThreadCount());
}

void ForkJoin::run(qsizetype count, const std::function<void(qsizetype)> &work)
{
    if (count <= 0)
        return;
    if (count == 1) {
        work(0);
        return;
    }
    std::atomic<qsizetype> next { 0 };
    const std::function<void()> drain = [&] {
        for (qsizetype item = next.fetch_add(1); item < count; item = next.fetch_add(1))
            work(item);
    };
    const qsizetype helpers = std::min<qsizetype>(count - 1, pool().maxThreadCount());
    std::latch done(helpers);
    std::vector<std::unique_ptr<Worker>> workers;
    workers.reserve(size_t(helpers));
    for (qsizetype i = 0; i < helpers; ++i) {
        workers.push_back(std::make_unique<Worker>(drain, done));
        pool().start(workers.back().get());
    }
    drain();
    // A worker that has not started yet has nothing left to claim: it is withdrawn instead of awaited.
    for (const auto &worker : workers) {
        if (pool().tryTake(worker.get()))
            done.count_down();
    }
    done.wait();
}

void ForkJoin::forRanges(qsizetype size, qsizetype minimum, const std::function<void(qsizetype, qsizetype)> &work)
{
    if (size <= 0)
        return;
    // Without a fixed grain the division rounds down, to keep ranges from falling below the
    // minimum: 10 elements at minimum 3 and width() 8 give 3 ranges, cut below as [0,3), [3,6) and
    // [6,10).
    const qsizetype ranges = fixedGrain > 0 ? (size + fixedGrain - 1) / fixedGrain
                                            : std::clamp<qsizetype>(size / std::max<qsizetype>(1, minimum), 1, width());
    if (fixedGrain > 0) {
        run(ranges, [&](qsizetype range) { work(range * fixedGrain, std::min(size, (range + 1) * fixedGrain)); });
        return;
    }
    run(ranges, [&](qsizetype range) { work(size * range / ranges, size * (range + 1) / ranges); });
}

ForkJoin::FixedGrain::FixedGrain(qsizetype elements)
    : m_previous(fixedGrain)
{
    fixedGrain = elements;
}

ForkJoin::FixedGrain::~FixedGrain()
{
    fixedGrain = m_previous;
}
