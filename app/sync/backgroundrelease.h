#pragma once

#include "store/executor.h"

#include <utility>

// Lets go of a large implicitly shared value (an old snapshot, an old entry list) on a background
// thread. Freeing tens of thousands of JSON objects takes tens of milliseconds, which the GUI thread
// must not spend; whatever else still refers to the value keeps it alive as usual, and then only
// the reference count changes there. Values are let go one at a time, in the order given.
namespace BackgroundRelease {

// One thread keeps the order and leaves the other cores to the work that waits for them. It is
// destroyed at exit, after letting go of what was given to it.
inline Executor &executor()
{
    static Executor releaser(QStringLiteral("Tallyway release"), nullptr, Executor::AtStop::Run);
    return releaser;
}

template<typename T> void release(T &&value)
{
    executor().run([held = std::forward<T>(value)]() mutable { held = std::decay_t<T>(); });
}

// Replaces `target` with `value`, letting the old value go in the background.
template<typename T, typename U> void replace(T &target, U &&value)
{
    release(std::exchange(target, std::forward<U>(value)));
}

} // namespace BackgroundRelease
