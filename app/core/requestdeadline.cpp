/*
 * Aborts a network reply that outlives its limit, first marking it with a dynamic property, so
 * that code handling the finished reply can tell this abort from other failures.
 */
#include "requestdeadline.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

constexpr char expiredProperty[] = "tallywayDeadlineExpired";

} // namespace

void RequestDeadline::arm(QNetworkReply *reply, int milliseconds)
{
    if (!reply || milliseconds <= 0 || reply->isFinished())
        return;
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    // Never before the limit (a coarse timer may fire up to 5% early).
    limit->setTimerType(Qt::PreciseTimer);
    QObject::connect(limit, &QTimer::timeout, reply, [reply] {
        if (reply->isFinished())
            return;
        // Set before abort(), because abort() emits finished() and the slots that run then must
        // already see expired() return true.
        reply->setProperty(expiredProperty, true);
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, limit, &QTimer::stop);
    limit->start(milliseconds);
}

bool RequestDeadline::expired(const QNetworkReply *reply)
{
    return reply && reply->property(expiredProperty).toBool();
}
