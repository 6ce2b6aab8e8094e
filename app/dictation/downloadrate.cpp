#include "dictation/downloadrate.h"

namespace {

constexpr qint64 markMs = 100;

} // namespace

void DownloadRate::restart(qint64 atMs)
{
    m_marks = { Mark { atMs, 0 } };
}

void DownloadRate::add(qint64 atMs, qint64 received)
{
    if (m_marks.isEmpty())
        m_marks.append(Mark { atMs, 0 });
    // Chunks arrive far more often than the speed needs; marks stay a tenth of a second apart, the
    // newest always holding the latest count.
    if (m_marks.size() > 1 && atMs - m_marks.at(m_marks.size() - 2).atMs < markMs)
        m_marks.last() = Mark { atMs, received };
    else
        m_marks.append(Mark { atMs, received });
    // Keep one mark at or before the start of the span, so that the span is always covered whole.
    while (m_marks.size() > 2 && m_marks.at(1).atMs <= atMs - spanMs)
        m_marks.removeFirst();
}

qint64 DownloadRate::bytesPerSecond() const
{
    if (m_marks.size() < 2)
        return -1;
    const Mark &first = m_marks.first();
    const Mark &last = m_marks.last();
    const qint64 span = last.atMs - first.atMs;
    if (span < leastMs)
        return -1;
    return qMax<qint64>(0, last.received - first.received) * 1000 / span;
}

qint64 DownloadRate::secondsLeft(qint64 total) const
{
    const qint64 rate = bytesPerSecond();
    if (rate <= 0 || m_marks.isEmpty())
        return -1;
    const qint64 rest = qMax<qint64>(0, total - m_marks.last().received);
    return (rest + rate - 1) / rate;
}
