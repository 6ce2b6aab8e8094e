#pragma once

#include <QtGlobal>

#include <functional>

// Data parallelism inside one call: work(0) .. work(count - 1) run on a small pool of worker threads
// and on the calling thread, and run() returns only when every one of them has finished. The caller
// sees no threads at all: nothing outlives the call, and what the work produces is read after it.
//
// The work must be pure: it reads shared data only through const access (Qt's implicit sharing
// counts references atomically), writes only to its own slot of a result the caller prepared, and
// touches no QObject, database, file or signal. Items left unclaimed when the workers are busy are
// run by the calling thread, so a call never waits for a worker that has not started.
namespace ForkJoin {

// How many items are worth making: the threads that can run at once (at least 1).
int width();

void run(qsizetype count, const std::function<void(qsizetype)> &work);

// Splits [0, size) into at most width() ranges of at least `minimum` elements each and calls
// work(begin, end) for each range through run(); no call when size is 0.
void forRanges(qsizetype size, qsizetype minimum, const std::function<void(qsizetype, qsizetype)> &work);

// While one lives, forRanges() cuts ranges of exactly `elements` (the last one shorter) whatever
// the number of threads, so that tests can put range boundaries everywhere on small inputs. Only
// for tests, and only on the thread that calls forRanges().
class FixedGrain
{
public:
    explicit FixedGrain(qsizetype elements);
    ~FixedGrain();
    FixedGrain(const FixedGrain &) = delete;
    FixedGrain &operator=(const FixedGrain &) = delete;

private:
    qsizetype m_previous;
};

} // namespace ForkJoin
