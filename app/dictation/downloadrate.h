#pragma once

#include <QList>
#include <QtGlobal>

// The speed of a download over its last few seconds, and the time it still needs at that speed: what
// the dictation dialog shows beside the percentage of the speech model, so that a slow link reads as
// slow rather than stuck.
class DownloadRate
{
public:
    // The span the speed is measured over, and the least time it needs before it is told at all.
    static constexpr qint64 spanMs = 5000;
    static constexpr qint64 leastMs = 1000;

    // A new download: `received` is 0 at `atMs`.
    void restart(qint64 atMs);
    // `received` bytes had arrived in all at `atMs` (milliseconds on the clock restart() was given).
    void add(qint64 atMs, qint64 received);

    // Bytes per second over the last span; -1 until `leastMs` of the download lie behind it.
    qint64 bytesPerSecond() const;
    // Whole seconds, rounded up, that the rest of `total` needs at that speed; -1 when the speed is
    // unknown or 0.
    qint64 secondsLeft(qint64 total) const;

private:
    struct Mark
    {
        qint64 atMs;
        qint64 received;
    };
    // Oldest first; the first mark is the last one at or before the start of the span.
    QList<Mark> m_marks;
};
