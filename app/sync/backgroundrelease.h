#pragma once

#include "store/threadpriority.h"

#include <QThreadPool>

#include <utility>

// Lets go of a large implicitly shared value (an old snapshot, an old entry list) on a background
// thread. Freeing tens of thousands of JSON objects takes tens of milliseconds, which the GUI thread
// must not spend; whatever else still refers to the value keeps it alive as usual, and then only
// the reference count changes there. Values are let go one at a time, in the order given.
namespace BackgroundRelease {

// One thread keeps the order and leaves the other cores to the work that waits for them. It is
// destroyed at exit, after waiting for what was given to it.
inline QThreadPool &pool()
{
    struct Releaser
    {
        Releaser()
        {
            threads.setMaxThreadCount(1);
            threads.setExpiryTimeout(-1);
            threads.setObjectName(QStringLiteral("Tallyway release"));
        }
        QThreadPool threads;
    };
    static Releaser releaser;
    return releaser.threads;
}

template<typename T> void release(T &&value)
{
    pool().start([held = std::forward<T>(value)]() mutable {
        ThreadPriority::background();
        held = std::decay_t<T>();
    });
}

// Replaces `target` with `value`, letting the old value go in the background.
template<typename T, typename U> void replace(T &target, U &&value)
{
    release(std::exchange(target, std::forward<U>(value)));
}

} // namespace BackgroundRelease
