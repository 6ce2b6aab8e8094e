#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace DictationHelper {

// How long one read of the record stream may wait for its frame. A source whose stream opens but
// that delivers nothing (a suspended or broken device, a pipe nobody writes) would otherwise hold
// the run until the application's one-minute limit.
inline constexpr int kFrameWaitMs = 4000;

// Watches the blocking reads of the capture loop from a thread of its own. When one read has waited
// longer than its limit, the watch prints the closing line "unavailable" with the reason
// "microphone_silent" and ends the process with status 0 at once: the read cannot be interrupted, and
// the stream cannot be freed while a read blocks in it. Nothing of the run is left behind, since the
// program writes nothing but its status lines; the system releases the stream and the memory.
class FrameWatch
{
public:
    FrameWatch(std::FILE *out, int limitMs);
    ~FrameWatch();
    FrameWatch(const FrameWatch &) = delete;
    FrameWatch &operator=(const FrameWatch &) = delete;

    // A read begins; its limit starts now.
    void readStarts();
    // The read returned, with or without a frame.
    void readEnded();

private:
    void watch();

    std::FILE *m_out;
    int m_limitMs;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reading = false;
    unsigned long m_read = 0; // counts the reads, so that a new one is never mistaken for the last
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace DictationHelper
