#include "controller/controller.h"
#include "time/timerrules.h"

// Voice dictation: the state map the dialog reads, the scope a dictation was started under, and the
// decision whether a recognised text is written at once, waits for review or is dropped.
//
// Dictation's signals arrive directly, inside the call that caused them, so cancelDictation,
// clearDictation and setupDictationModel see the handlers' changes before they return.

namespace {

QString kState()
{
    return QStringLiteral("state");
}
QString kCulture()
{
    return QStringLiteral("culture");
}
QString kReason()
{
    return QStringLiteral("reason");
}
QString kPercent()
{
    return QStringLiteral("percent");
}
QString kRate()
{
    return QStringLiteral("rate");
}
QString kSecondsLeft()
{
    return QStringLiteral("seconds_left");
}

// Between two percentages, the speed and the time left are given to the map once a second.
constexpr qint64 kRateEveryMs = 1000;
QString kTranscript()
{
    return QStringLiteral("transcript");
}

constexpr int kTranscriptLimit = 4096;

// The reasons for which downloading the model is offered. A model that the program could not load
// is one of them: the download replaces it.
bool setupReason(const QString &reason)
{
    static const QStringList reasons { QStringLiteral("no_model"), QStringLiteral("model_invalid"),
        QStringLiteral("download_failed"), QStringLiteral("checksum"), QStringLiteral("disk"),
        QStringLiteral("download_cancelled"), QStringLiteral("model_load"), QStringLiteral("model_set_aside") };
    return reasons.contains(reason);
}

// The first `limit` UTF-16 code units, without leaving half of a surrogate pair at the end.
QString cutText(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    int length = limit;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

} // namespace

bool Controller::dictationScopeCurrent() const
{
    const QString actor = actorId();
    return !actor.isEmpty() && m_dictationScope.value(QStringLiteral("generation")).toInt() == m_scopeGeneration
        && m_dictationScope.value(QStringLiteral("actor")).toString() == actor
        && m_dictationScope.value(QStringLiteral("workspace")).toString() == m_workspace
        && m_dictationScope.value(QStringLiteral("server")).toString() == m_server;
}

void Controller::probeDictation(const QString &culture)
{
    if (m_dictationClient.running() || m_dictationClient.downloading())
        return;
    m_dictationScope = QJsonObject();
    m_dictation = QJsonObject { { kState(), QStringLiteral("probing") }, { kCulture(), culture } };
    Q_EMIT changed();
    m_dictationClient.probe(culture);
}

void Controller::onDictationProbed(bool available, const QString &reason)
{
    if (m_dictation.value(kState()).toString() != QLatin1String("probing"))
        return;
    m_dictation.insert(kState(), available ? QStringLiteral("ready") : QStringLiteral("unavailable"));
    m_dictation.insert(kReason(), reason);
    Q_EMIT changed();
}

void Controller::setupDictationModel()
{
    if (m_dictation.value(kState()).toString() != QLatin1String("unavailable")
        || !setupReason(m_dictation.value(kReason()).toString()))
        return;
    if (m_dictationClient.running() || m_dictationClient.downloading())
        return;
    m_dictationScope = QJsonObject();
    m_dictation = QJsonObject { { kState(), QStringLiteral("downloading") },
        { kCulture(), m_dictation.value(kCulture()).toString() }, { kPercent(), 0 } };
    m_modelClock.start();
    m_modelRate.restart(0);
    m_modelRateToldAt = 0;
    Q_EMIT changed();
    m_dictationClient.setupModel();
}

void Controller::onDictationModelProgress(qlonglong received, qlonglong total)
{
    if (m_dictation.value(kState()).toString() != QLatin1String("downloading"))
        return;
    const qint64 at = m_modelClock.elapsed();
    m_modelRate.add(at, received);
    const int percent = total > 0 ? int(received * 100 / total) : 0;
    const qint64 rate = m_modelRate.bytesPerSecond();
    const bool percentMoved = percent != m_dictation.value(kPercent()).toInt();
    // Told with every new percentage, so that the three always agree, and once a second between.
    const bool tellRate = rate >= 0 && (percentMoved || at - m_modelRateToldAt >= kRateEveryMs);
    if (!percentMoved && !tellRate)
        return;
    m_dictation.insert(kPercent(), percent);
    if (tellRate) {
        m_modelRateToldAt = at;
        m_dictation.insert(kRate(), rate);
        // Without any speed there is no time left to tell.
        const qint64 left = m_modelRate.secondsLeft(total);
        if (left >= 0)
            m_dictation.insert(kSecondsLeft(), left);
        else
            m_dictation.remove(kSecondsLeft());
    }
    Q_EMIT changed();
}

void Controller::onDictationModelFinished(bool ok, const QString &reason)
{
    if (m_dictation.value(kState()).toString() != QLatin1String("downloading"))
        return;
    const QString culture = m_dictation.value(kCulture()).toString();
    // A new model is trusted only after a fresh probe has checked it.
    if (ok) {
        probeDictation(culture);
        return;
    }
    m_dictation
        = QJsonObject { { kState(), QStringLiteral("unavailable") }, { kCulture(), culture }, { kReason(), reason } };
    Q_EMIT changed();
}

void Controller::startDictation(
    int generation, const QString &draft, const QString &projectId, bool billable, const QString &culture)
{
    if (m_dictation.value(kState()).toString() != QLatin1String("ready")
        || culture != m_dictation.value(kCulture()).toString() || m_dictationClient.running())
        return;
    if (m_busy || m_readOnly || !secureStorage() || m_workspace.isEmpty() || actorId().isEmpty()) {
        fail(QStringLiteral("Connect, unlock secure storage and select a workspace before dictating; nothing was "
                            "recorded."));
        return;
    }
    if (generation != m_scopeGeneration) {
        fail(QStringLiteral("Account, server or workspace changed; dictation was not started."));
        return;
    }
    m_dictationScope = QJsonObject {
        { QStringLiteral("generation"), generation },
        { QStringLiteral("actor"), actorId() },
        { QStringLiteral("workspace"), m_workspace },
        { QStringLiteral("server"), m_server },
        { QStringLiteral("timer_id"), m_projectedTimer.value(QStringLiteral("id")).toString() },
        { QStringLiteral("version"), TimerRules::versionOf(m_projectedTimer) },
        { QStringLiteral("draft"), draft },
        { QStringLiteral("project"), projectId },
        { QStringLiteral("billable"), billable },
    };
    m_dictation = QJsonObject { { kState(), QStringLiteral("starting") }, { kCulture(), culture } };
    Q_EMIT changed();
    m_dictationClient.listen(culture);
}

void Controller::onDictationListening()
{
    if (m_dictation.value(kState()).toString() != QLatin1String("starting"))
        return;
    m_dictation.insert(kState(), QStringLiteral("listening"));
    Q_EMIT changed();
}

void Controller::onDictationProcessing()
{
    if (m_dictation.value(kState()).toString() != QLatin1String("listening"))
        return;
    m_dictation.insert(kState(), QStringLiteral("processing"));
    Q_EMIT changed();
}

void Controller::onDictationFinished(const QString &status, const QString &text, const QString &reason)
{
    const QString state = m_dictation.value(kState()).toString();
    if (state != QLatin1String("starting") && state != QLatin1String("listening")
        && state != QLatin1String("processing"))
        return;
    const QString transcript = text.trimmed();
    if (status == QLatin1String("final") && !transcript.isEmpty()) {
        m_dictation.insert(kState(), QStringLiteral("result"));
        m_dictation.insert(kTranscript(), cutText(transcript, kTranscriptLimit));
        m_dictation.remove(kReason());
        Q_EMIT changed();
        Q_EMIT dictationResult();
        return;
    }
    m_dictation.insert(kState(), status == QLatin1String("cancelled") ? QStringLiteral("ready") : status);
    m_dictation.insert(kReason(), reason);
    m_dictationScope = QJsonObject();
    Q_EMIT changed();
}

void Controller::completeDictation(const QString &draft, const QString &projectId, bool billable)
{
    if (m_dictation.value(kState()).toString() != QLatin1String("result"))
        return;
    if (!dictationScopeCurrent()) {
        m_dictationScope = QJsonObject();
        m_dictation = QJsonObject { { kState(), QStringLiteral("rejected") }, { kReason(), QStringLiteral("scope") } };
        Q_EMIT changed();
        return;
    }
    const QJsonObject &scope = m_dictationScope;
    const qint64 timerVersion = m_projectedTimer.value(QStringLiteral("version")).toInteger();
    const bool unchanged
        = m_projectedTimer.value(QStringLiteral("id")).toString() == scope.value(QStringLiteral("timer_id")).toString()
        && scope.value(QStringLiteral("version")).toInteger() == timerVersion
        && scope.value(QStringLiteral("draft")).toString() == draft
        && scope.value(QStringLiteral("project")).toString() == projectId
        && scope.value(QStringLiteral("billable")).toBool() == billable;
    // A state being written counts as busy: a change made now would wait for it.
    const bool busyNow = m_busy || committing();
    if (unchanged && !busyNow) {
        if (applyDictationText(m_dictation.value(kTranscript()).toString())) {
            m_dictationScope = QJsonObject();
            m_dictation = QJsonObject { { kState(), QStringLiteral("applied") } };
        } else {
            m_dictation.insert(kState(), QStringLiteral("review"));
            m_dictation.insert(kReason(), QStringLiteral("not_saved"));
        }
        Q_EMIT changed();
        return;
    }
    m_dictation.insert(kState(), QStringLiteral("review"));
    m_dictation.insert(kReason(), busyNow ? QStringLiteral("busy") : QStringLiteral("changed"));
    Q_EMIT changed();
}

void Controller::applyReviewedDictation(int generation, const QString &timerId, int version)
{
    if (m_dictation.value(kState()).toString() != QLatin1String("review") || m_busy || committing())
        return;
    if (!dictationScopeCurrent()) {
        m_dictationScope = QJsonObject();
        m_dictation = QJsonObject { { kState(), QStringLiteral("rejected") }, { kReason(), QStringLiteral("scope") } };
        Q_EMIT changed();
        return;
    }
    // A refused fence or write has put its own message on the status line; the text stays in review.
    if (timerId.isEmpty() || !timerFence(generation, timerId, version)
        || !applyDictationText(m_dictation.value(kTranscript()).toString()))
        return;
    m_dictationScope = QJsonObject();
    m_dictation = QJsonObject { { kState(), QStringLiteral("applied") } };
    Q_EMIT changed();
}

bool Controller::applyDictationText(const QString &text)
{
    const qsizetype before = m_queue.size();
    if (m_projectedTimer.isEmpty()) {
        start(text, m_dictationScope.value(QStringLiteral("project")).toString(),
            m_dictationScope.value(QStringLiteral("billable")).toBool());
        return m_queue.size() > before;
    }
    const QString id = m_projectedTimer.value(QStringLiteral("id")).toString();
    const qint64 version = TimerRules::versionOf(m_projectedTimer);
    if (!timerFence(m_scopeGeneration, id, int(version)))
        return false;
    if (SyncState::isLocked(m_projectedTimer, timesheetPeriods())) {
        fail(QStringLiteral("This time is submitted or approved; reopen its period first."));
        return false;
    }
    enqueue(QStringLiteral("entry.update"), id, version, QJsonObject { { QStringLiteral("description"), text } });
    return m_queue.size() > before;
}

void Controller::cancelDictation()
{
    m_dictationClient.cancel();
    m_dictationClient.cancelModel();
}

void Controller::clearDictation()
{
    m_dictationClient.cancel();
    m_dictationClient.cancelModel();
    m_dictationScope = QJsonObject();
    m_dictation = QJsonObject();
    Q_EMIT changed();
}
