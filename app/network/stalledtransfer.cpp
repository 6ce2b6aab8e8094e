#include "network/stalledtransfer.h"

#include <QNetworkReply>
#include <QTimer>

#include <array>

namespace {

constexpr char stalledProperty[] = "tallywayTransferStalled";

// The window is looked at this many times over its length: a stall is noticed at most one slice
// after the window that shows it has passed.
constexpr int slices = 6;

// Counts the bytes a reply moves and compares, once a slice, the count with the one a whole window
// ago.
class StallWatch : public QObject
{
    Q_OBJECT

public:
    StallWatch(QNetworkReply *reply, StalledTransfer::Rule rule)
        : QObject(reply)
        , m_reply(reply)
        , m_rule(rule)
    {
        connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { count(received, m_lastReceived); });
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) { count(sent, m_lastSent); });
        connect(reply, &QNetworkReply::finished, &m_slice, &QTimer::stop);
        connect(&m_slice, &QTimer::timeout, this, &StallWatch::look);
        // A coarse timer may fire up to 5% early, which would judge a window shorter than the rule's.
        m_slice.setTimerType(Qt::PreciseTimer);
        m_slice.start(qMax(1, m_rule.windowMs / slices));
    }

private:
    // Progress counts restart at 0 when a redirect is followed; only growth is added.
    void count(qint64 now, qint64 &last)
    {
        if (now > last)
            m_moved += now - last;
        last = now;
    }

    void look()
    {
        if (m_reply->isFinished()) {
            m_slice.stop();
            return;
        }
        // m_marks holds the counts of the last `slices` looks, oldest at m_next.
        ++m_looks;
        const qint64 windowStart = m_looks > slices ? m_marks[m_next] : 0;
        m_marks[m_next] = m_moved;
        m_next = (m_next + 1) % slices;
        if (m_looks < slices || m_moved - windowStart >= m_rule.minimumBytes)
            return;
        m_slice.stop();
        m_reply->setProperty(stalledProperty, true);
        m_reply->abort();
    }

    QNetworkReply *m_reply;
    StalledTransfer::Rule m_rule;
    QTimer m_slice;
    qint64 m_moved = 0;
    qint64 m_lastReceived = 0;
    qint64 m_lastSent = 0;
    std::array<qint64, slices> m_marks {};
    int m_next = 0;
    int m_looks = 0;
};

} // namespace

void StalledTransfer::watch(QNetworkReply *reply, Rule rule)
{
    if (!reply || rule.windowMs <= 0 || rule.minimumBytes <= 0 || reply->isFinished())
        return;
    new StallWatch(reply, rule);
}

bool StalledTransfer::stalled(const QNetworkReply *reply)
{
    return reply && reply->property(stalledProperty).toBool();
}

#include "stalledtransfer.moc"
