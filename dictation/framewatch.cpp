/*
 * Runs a second thread that sleeps until a read begins, then waits for it to end or to outlast the
 * limit. The flags and the read counter are shared under m_mutex, and every change is followed by
 * a notification.
 */
#include "framewatch.h"

#include "statusline.h"

#include <chrono>
#include <cstdlib>

namespace DictationHelper {

FrameWatch::FrameWatch(std::FILE *out, int limitMs)
    : m_out(out)
    , m_limitMs(limitMs)
    , m_thread([this] { watch(); })
{
}

FrameWatch::~FrameWatch()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void FrameWatch::readStarts()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reading = true;
        ++m_read;
    }
    m_changed.notify_all();
}

void FrameWatch::readEnded()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reading = false;
    }
    m_changed.notify_all();
}

void FrameWatch::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        m_changed.wait(lock, [this] { return m_stop || m_reading; });
        if (m_stop)
            return;
        const unsigned long read = m_read;
        // False only when the time ran out on the same read. If read 5 ends and read 6 begins
        // before this thread wakes, the changed counter starts a fresh limit.
        const bool moved = m_changed.wait_for(lock, std::chrono::milliseconds(m_limitMs),
            [this, read] { return m_stop || !m_reading || m_read != read; });
        if (moved)
            continue;
        // The main thread is blocked inside the read and never touches the output meanwhile.
        unavailable(m_out, "microphone_silent");
        std::_Exit(0);
    }
}

} // namespace DictationHelper
