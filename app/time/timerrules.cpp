#include "time/timerrules.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

QString kChangedSinceShown()
{
    return QStringLiteral("Account, server or workspace changed since this action was shown; nothing was changed.");
}
QString kBlocked()
{
    return QStringLiteral(
        "This timer has a blocked change. Inspect or export it in Settings first; nothing was changed.");
}
QString kLocked()
{
    return QStringLiteral("This time is submitted or approved; reopen its period first.");
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QJsonObject refuse(QString *error, const QString &text)
{
    setError(error, text);
    return {};
}

// Currency code to its number of minor digits; only two-digit currencies get an estimate.
const QHash<QString, int> &minorDigits()
{
    static const QHash<QString, int> table {
        { QStringLiteral("ILS"), 2 },
        { QStringLiteral("USD"), 2 },
        { QStringLiteral("EUR"), 2 },
        { QStringLiteral("GBP"), 2 },
    };
    return table;
}

const QRegularExpression &ratePattern()
{
    // \z rather than $: a trailing line feed must not pass as part of a rate.
    static const QRegularExpression pattern(QStringLiteral("^(0|[1-9][0-9]{0,9})(?:\\.([0-9]{1,2}))?\\z"));
    return pattern;
}

// A JSON string whose trimmed text is not empty, equal to the expected text.
bool nonBlankEquals(const QJsonValue &value, const QString &expected)
{
    return value.isString() && !value.toString().trimmed().isEmpty() && value.toString() == expected;
}

bool nonBlank(const QJsonValue &value)
{
    return value.isString() && !value.toString().trimmed().isEmpty();
}

QJsonObject unavailable()
{
    return QJsonObject { { QStringLiteral("status"), QStringLiteral("unavailable") } };
}

} // namespace

QDateTime TimerRules::currentInstant()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

QString TimerRules::stampText(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime TimerRules::readStamp(const QJsonValue &value)
{
    if (!value.isString())
        return {};
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

bool TimerRules::isPaused(const QJsonObject &timer)
{
    return timer.value(QStringLiteral("paused_at")).isString();
}

qint64 TimerRules::versionOf(const QJsonObject &timer)
{
    return timer.value(QStringLiteral("version")).toInteger(0);
}

QString TimerRules::formatSeconds(qint64 seconds)
{
    const qint64 s = seconds < 0 ? 0 : seconds;
    const QChar zero(u'0');
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, zero)
        .arg((s / 60) % 60, 2, 10, zero)
        .arg(s % 60, 2, 10, zero);
}

qint64 TimerRules::elapsedSeconds(const QJsonObject &entry, const QDateTime &now)
{
    const QDateTime start = readStamp(entry.value(QStringLiteral("start_at")));
    if (!start.isValid())
        return 0;
    QDateTime end = readStamp(entry.value(QStringLiteral("stop_at")));
    if (!end.isValid())
        end = readStamp(entry.value(QStringLiteral("paused_at")));
    if (!end.isValid())
        end = now;
    const qint64 seconds = start.secsTo(end);
    return seconds < 0 ? 0 : seconds;
}

bool TimerRules::clockBehindStart(const QJsonObject &timer, const QDateTime &now)
{
    const QDateTime start = readStamp(timer.value(QStringLiteral("start_at")));
    if (!start.isValid() || readStamp(timer.value(QStringLiteral("stop_at"))).isValid()
        || readStamp(timer.value(QStringLiteral("paused_at"))).isValid())
        return false;
    return now < start;
}

QJsonObject TimerRules::estimate(const QJsonObject &timer, const QJsonObject &project, bool financialPermission,
    const QString &workspace, const QString &userId, const QDateTime &now)
{
    if (timer.isEmpty() || !financialPermission)
        return unavailable();
    if (workspace.trimmed().isEmpty() || userId.trimmed().isEmpty())
        return unavailable();
    if (!nonBlankEquals(timer.value(QStringLiteral("workspace_id")), workspace))
        return unavailable();
    if (!nonBlankEquals(timer.value(QStringLiteral("user_id")), userId))
        return unavailable();

    const QJsonValue billable = timer.value(QStringLiteral("billable"));
    if (!billable.isBool())
        return unavailable();
    if (!billable.toBool())
        return QJsonObject { { QStringLiteral("status"), QStringLiteral("non_billable") } };

    const QJsonValue projectId = project.value(QStringLiteral("id"));
    const QJsonValue timerProject = timer.value(QStringLiteral("project_id"));
    if (project.isEmpty() || !nonBlank(projectId) || !nonBlank(timerProject) || projectId != timerProject)
        return unavailable();
    if (!nonBlankEquals(project.value(QStringLiteral("workspace_id")), workspace))
        return unavailable();

    const QString currency = project.value(QStringLiteral("currency")).toString();
    if (minorDigits().value(currency, -1) != 2)
        return unavailable();

    const QJsonValue rateValue = project.value(QStringLiteral("hourly_rate"));
    if (!rateValue.isString())
        return unavailable();
    const QString rate = rateValue.toString();
    const QRegularExpressionMatch match = ratePattern().match(rate);
    if (!match.hasMatch())
        return unavailable();

    if (!readStamp(timer.value(QStringLiteral("start_at"))).isValid() || clockBehindStart(timer, now))
        return unavailable();
    const qint64 seconds = elapsedSeconds(timer, now);

    // At most ten whole digits, so the whole part always fits; the overflow checks guard the
    // products, which grow with the elapsed span (a start stamp far in the past).
    bool ok = false;
    const qint64 whole = match.captured(1).toLongLong(&ok);
    if (!ok)
        return unavailable();
    const qint64 fraction = match.captured(2).leftJustified(2, u'0').toLongLong();
    qint64 rateMinor = 0;
    if (__builtin_mul_overflow(whole, qint64(100), &rateMinor)
        || __builtin_add_overflow(rateMinor, fraction, &rateMinor))
        return unavailable();

    qint64 hoursPart = 0;
    qint64 remainderPart = 0;
    qint64 amountMinor = 0;
    if (__builtin_mul_overflow(seconds / 3600, rateMinor, &hoursPart)
        || __builtin_mul_overflow(rateMinor, seconds % 3600, &remainderPart)
        || __builtin_add_overflow(hoursPart, remainderPart / 3600, &amountMinor))
        return unavailable();

    const QString amount = QStringLiteral("%1.%2").arg(amountMinor / 100).arg(amountMinor % 100, 2, 10, QChar(u'0'));
    return QJsonObject {
        { QStringLiteral("status"), QStringLiteral("estimate") },
        { QStringLiteral("amount"), amount },
        { QStringLiteral("rate"), rate },
        { QStringLiteral("currency"), currency },
    };
}

QString TimerRules::fenceError(qint64 generation, qint64 scopeGeneration, const QString &userId,
    const QJsonObject &timer, const QString &timerId, qint64 version, const QString &workspace, bool blocked)
{
    if (generation != scopeGeneration || userId.isEmpty())
        return kChangedSinceShown();
    if (timer.isEmpty() || timerId.isEmpty() || timer.value(QStringLiteral("id")).toString() != timerId
        || versionOf(timer) != version)
        return QStringLiteral("The timer changed since this action was shown; nothing was changed.");
    if (timer.value(QStringLiteral("workspace_id")).toString() != workspace
        || timer.value(QStringLiteral("user_id")).toString() != userId)
        return QStringLiteral("Select the running timer's workspace before changing it.");
    if (blocked)
        return kBlocked();
    return {};
}

QString TimerRules::startError(
    qint64 generation, qint64 scopeGeneration, const QString &userId, const QJsonObject &timer)
{
    if (generation != scopeGeneration || userId.isEmpty())
        return QStringLiteral("Account, server or workspace changed since this action was shown; nothing was started.");
    if (!timer.isEmpty())
        return QStringLiteral("A timer is already running; nothing was started.");
    return {};
}

std::pair<QString, QString> TimerRules::startSpan(const QDateTime &now)
{
    return { stampText(now), stampText(now.addSecs(1)) };
}

QStringList TimerRules::uniqueTagIds(const QStringList &tagIds)
{
    QStringList unique;
    for (const QString &id : tagIds) {
        if (id.trimmed().isEmpty() || unique.contains(id))
            continue;
        unique.append(id);
    }
    return unique;
}

QJsonObject TimerRules::startPayload(const QString &description, const QString &projectId, bool billable,
    const QStringList &tagIds, const QDateTime &now)
{
    return QJsonObject {
        { QStringLiteral("description"), description },
        { QStringLiteral("project_id"), projectId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(projectId) },
        { QStringLiteral("tag_ids"), QJsonArray::fromStringList(uniqueTagIds(tagIds)) },
        { QStringLiteral("billable"), billable },
        { QStringLiteral("start_at"), stampText(now) },
    };
}

QJsonObject TimerRules::stopPayload(
    const QJsonObject &timer, const QString &workspace, bool blocked, const QDateTime &now, QString *error)
{
    if (timer.value(QStringLiteral("workspace_id")).toString() != workspace)
        return refuse(error, QStringLiteral("Select the running timer's workspace before stopping it."));
    if (blocked)
        return refuse(error, kBlocked());

    // A paused timer ends where it was paused, so the clock plays no part.
    const QJsonValue pausedAt = timer.value(QStringLiteral("paused_at"));
    if (pausedAt.isString() && !pausedAt.toString().isEmpty()) {
        setError(error, QString());
        return QJsonObject { { QStringLiteral("stop_at"), pausedAt.toString() } };
    }

    // A timer started on a device whose clock runs ahead would otherwise be stopped before it began,
    // leaving an entry that ends before its start in the queue. A stop in the start's own second is
    // a timer that was started by mistake and is stopped at once: it is accepted.
    const QDateTime start = readStamp(timer.value(QStringLiteral("start_at")));
    if (start.isValid() && now < start)
        return refuse(error, QStringLiteral("Stop cannot precede the start; check the device clock."));
    setError(error, QString());
    return QJsonObject { { QStringLiteral("stop_at"), stampText(now) } };
}

QJsonObject TimerRules::pausePayload(const QJsonObject &timer, bool periodLocked, const QDateTime &now, QString *error)
{
    if (isPaused(timer))
        return refuse(error, QStringLiteral("The timer is already paused."));
    if (periodLocked)
        return refuse(error, kLocked());
    // A pause before the start would be refused by the server and block the queue; the clock, not
    // haste, is the reason to give.
    if (clockBehindStart(timer, now))
        return refuse(error, QStringLiteral("The device clock is behind the timer's start; check the device clock."));
    const QDateTime start = readStamp(timer.value(QStringLiteral("start_at")));
    if (!start.isValid() || start.secsTo(now) <= 0)
        return refuse(error, QStringLiteral("Wait at least one second before pausing."));
    setError(error, QString());
    return QJsonObject { { QStringLiteral("pause_at"), stampText(now) } };
}

QJsonObject TimerRules::resumePayload(const QJsonObject &timer, bool periodLocked, const QDateTime &now, QString *error)
{
    if (!isPaused(timer))
        return refuse(error, QStringLiteral("The timer is not paused."));
    if (periodLocked)
        return refuse(error, kLocked());
    const QDateTime pausedAt = readStamp(timer.value(QStringLiteral("paused_at")));
    if (!pausedAt.isValid() || now < pausedAt)
        return refuse(error, QStringLiteral("Resume cannot precede the pause; check the device clock."));
    setError(error, QString());
    return QJsonObject { { QStringLiteral("resume_at"), stampText(now) } };
}
