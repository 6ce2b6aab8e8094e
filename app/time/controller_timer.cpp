#include "controller/controller.h"
#include "time/timerrules.h"

#include <QUuid>

namespace {

const QString lockedText()
{
    return QStringLiteral("This time is submitted or approved; reopen its period first.");
}

} // namespace

bool Controller::timerFence(int generation, const QString &timerId, int version)
{
    const QString error = TimerRules::fenceError(generation, m_scopeGeneration, actorId(), m_projectedTimer, timerId,
        version, m_workspace, entityBlocked(timerId));
    if (error.isEmpty())
        return true;
    fail(error);
    return false;
}

void Controller::startTimerWithMetadata(
    int generation, const QString &description, const QString &projectId, bool billable, const QStringList &tagIds)
{
    if (m_busy)
        return;
    if (waitForCommit([=, this] { startTimerWithMetadata(generation, description, projectId, billable, tagIds); }))
        return;
    const QString error = TimerRules::startError(generation, m_scopeGeneration, actorId(), m_projectedTimer);
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    const QDateTime moment = now();
    const auto [from, to] = TimerRules::startSpan(moment);
    if (timeLocked(from, to)) {
        fail(lockedText());
        return;
    }
    enqueue(QStringLiteral("timer.start"), QUuid::createUuid().toString(QUuid::WithoutBraces), 0,
        TimerRules::startPayload(description, projectId, billable, tagIds, moment));
}

void Controller::startTimer(int generation, const QString &description, const QString &projectId, bool billable)
{
    if (m_busy)
        return;
    if (waitForCommit([=, this] { startTimer(generation, description, projectId, billable); }))
        return;
    const QString error = TimerRules::startError(generation, m_scopeGeneration, actorId(), m_projectedTimer);
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    start(description, projectId, billable);
}

void Controller::start(const QString &description, const QString &projectId, bool billable)
{
    if (m_busy)
        return;
    if (waitForCommit([=, this] { start(description, projectId, billable); }))
        return;
    if (!m_projectedTimer.isEmpty())
        return;
    const QDateTime moment = now();
    const auto [from, to] = TimerRules::startSpan(moment);
    if (timeLocked(from, to)) {
        fail(lockedText());
        return;
    }
    enqueue(QStringLiteral("timer.start"), QUuid::createUuid().toString(QUuid::WithoutBraces), 0,
        TimerRules::startPayload(description, projectId, billable, QStringList(), moment));
}

void Controller::stopTimer(int generation, const QString &timerId, int version)
{
    if (m_busy)
        return;
    if (waitForCommit([=, this] { stopTimer(generation, timerId, version); }))
        return;
    if (!timerFence(generation, timerId, version))
        return;
    stop();
}

void Controller::stop()
{
    if (m_busy)
        return;
    if (waitForCommit([this] { stop(); }))
        return;
    if (m_projectedTimer.isEmpty())
        return;
    const QString id = m_projectedTimer.value(QStringLiteral("id")).toString();
    QString error;
    // The blocked-entity test applies here too, so the tray's stop cannot queue a change that the
    // projection would never show.
    const QJsonObject payload
        = TimerRules::stopPayload(m_projectedTimer, m_workspace, entityBlocked(id), now(), &error);
    if (payload.isEmpty()) {
        fail(error);
        return;
    }
    enqueue(QStringLiteral("timer.stop"), id, TimerRules::versionOf(m_projectedTimer), payload);
}

void Controller::pauseTimer(int generation, const QString &timerId, int version)
{
    fencedTimerChange(QStringLiteral("timer.pause"), generation, timerId, version, &TimerRules::pausePayload);
}

void Controller::resumeTimer(int generation, const QString &timerId, int version)
{
    fencedTimerChange(QStringLiteral("timer.resume"), generation, timerId, version, &TimerRules::resumePayload);
}

// Pause and resume: the fence, then the rule's own refusals (which test the running timer against
// locked periods), then one queued change.
void Controller::fencedTimerChange(
    const QString &operation, int generation, const QString &timerId, int version, TimerPayload payloadFor)
{
    if (m_busy)
        return;
    if (waitForCommit([=, this] { fencedTimerChange(operation, generation, timerId, version, payloadFor); }))
        return;
    if (!timerFence(generation, timerId, version))
        return;
    QString error;
    const QJsonObject payload
        = payloadFor(m_projectedTimer, SyncState::isLocked(m_projectedTimer, timesheetPeriods()), now(), &error);
    if (payload.isEmpty()) {
        fail(error);
        return;
    }
    enqueue(operation, timerId, version, payload);
}

void Controller::pauseOrResumeCurrent()
{
    if (m_projectedTimer.isEmpty())
        return;
    const QString id = m_projectedTimer.value(QStringLiteral("id")).toString();
    const int version = int(TimerRules::versionOf(m_projectedTimer));
    if (TimerRules::isPaused(m_projectedTimer))
        resumeTimer(m_scopeGeneration, id, version);
    else
        pauseTimer(m_scopeGeneration, id, version);
}

QString Controller::formatSeconds(qint64 seconds)
{
    return TimerRules::formatSeconds(seconds);
}

QString Controller::elapsed() const
{
    if (m_projectedTimer.isEmpty())
        return QStringLiteral("00:00:00");
    const QDateTime current = now();
    if (TimerRules::clockBehindStart(m_projectedTimer, current))
        return QString::fromLatin1(TimerRules::clockUnknownText);
    return formatSeconds(TimerRules::elapsedSeconds(m_projectedTimer, current));
}

QVariantMap Controller::earnings() const
{
    if (m_projectedTimer.isEmpty())
        return QVariantMap { { QStringLiteral("status"), QStringLiteral("none") } };
    const QJsonObject project
        = catalogItem(QStringLiteral("projects"), m_projectedTimer.value(QStringLiteral("project_id")).toString());
    const bool financial = m_snapshot.value(QStringLiteral("permissions"))
                               .toObject()
                               .value(QStringLiteral("financial:billable"))
                               .toBool();
    return TimerRules::estimate(m_projectedTimer, project, financial, m_workspace, actorId(), now()).toVariantMap();
}
