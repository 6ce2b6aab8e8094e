#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <utility>

// Pure rules of the running timer: the clock text, the earnings estimate, the guards that the
// Controller's timer actions apply and the payloads of the "timer.*" mutations they queue.
//
// Every function is static, reads plain JSON values and takes the current time as an argument, so
// the Controller passes its clock and tests pass theirs. "now" is always the device clock in whole
// seconds, UTC (currentInstant()). A refusal is an empty result plus the exact sentence for the
// status line in the optional error out-parameter; on success the error text is emptied.
class TimerRules
{
public:
    // The device clock in whole seconds since the epoch, as a UTC date-time. The Controller reads
    // "now" through this so that every stamp it writes carries no fraction.
    static QDateTime currentInstant();

    // A moment written the way the device writes instants: UTC, whole seconds, suffix Z
    // ("2025-03-04T08:15:09Z"). Any fraction of a second is dropped.
    static QString stampText(const QDateTime &moment);

    // A stored stamp: a JSON string parsed as ISO 8601 with optional milliseconds. Any other JSON
    // value, or a text that does not parse, gives an invalid date-time ("no time").
    static QDateTime readStamp(const QJsonValue &value);

    // Whether the timer is paused: its `paused_at` is a JSON string.
    static bool isPaused(const QJsonObject &timer);

    // The timer's `version` read as an integer, 0 when absent or not a whole number.
    static qint64 versionOf(const QJsonObject &timer);

    // "%1:%2:%3" hours, minutes and seconds, each at least two digits; hours are unbounded
    // (360000 gives "100:00:00") and a negative count reads as 0 ("00:00:00").
    static QString formatSeconds(qint64 seconds);

    // Whole seconds from `start_at` to the end of the span: `stop_at`, else `paused_at`, else now.
    // 0 when `start_at` is no time or the span is negative. Pauses are not subtracted: a queued
    // resume moves `start_at` forward by the paused span, so this already is the running time.
    static qint64 elapsedSeconds(const QJsonObject &entry, const QDateTime &now);

    // True when the timer still runs (no usable `stop_at` or `paused_at`) and its `start_at` lies
    // after now: the device clock is behind the timer's start (set back, or behind the device that
    // started it), so the running time cannot be told from it. The clock then shows
    // clockUnknownText rather than a zero that looks like a fresh timer, the estimate is
    // "unavailable", and pause and stop are refused.
    static bool clockBehindStart(const QJsonObject &timer, const QDateTime &now);
    static constexpr char clockUnknownText[] = "--:--:--";

    // The earnings estimate of the running timer, an `EarningsEstimate` object:
    //   {"status": "non_billable"}  the timer's `billable` is the JSON bool false;
    //   {"status": "estimate", "amount", "rate", "currency"}  all strings; `amount` in major units
    //       with exactly two decimals, truncated to a whole minor unit; `rate` is the project's
    //       `hourly_rate` text as stored;
    //   {"status": "unavailable"}  anything else: an empty timer, no financial permission, a blank
    //       workspace or user id, a timer or project of another workspace or user, a `billable`
    //       that is not a bool, no matching project, a currency other than "ILS", "USD", "EUR" and
    //       "GBP", an `hourly_rate` that is not a string matching
    //       ^(0|[1-9][0-9]{0,9})(?:\.([0-9]{1,2}))?$ (a JSON number is refused too), a timer
    //       without a usable `start_at`, or an amount that overflows 64-bit minor units.
    // Never returns "none": the caller gives that when no timer runs.
    static QJsonObject estimate(const QJsonObject &timer, const QJsonObject &project, bool financialPermission,
        const QString &workspace, const QString &userId, const QDateTime &now);

    // The timer fence of the fenced actions (stop, pause, resume). Returns the refusal, or the
    // empty text when the action may go on; the first failing test decides:
    //   generation differs from scopeGeneration, or userId is empty:
    //       "Account, server or workspace changed since this action was shown; nothing was changed."
    //   no timer, an empty timerId, another timer id or another `version`:
    //       "The timer changed since this action was shown; nothing was changed."
    //   the timer's `workspace_id` or `user_id` text differs from workspace / userId:
    //       "Select the running timer's workspace before changing it."
    //   blocked (the caller's entityBlocked of the timer id):
    //       "This timer has a blocked change. Inspect or export it in Settings first; nothing was changed."
    static QString fenceError(qint64 generation, qint64 scopeGeneration, const QString &userId,
        const QJsonObject &timer, const QString &timerId, qint64 version, const QString &workspace, bool blocked);

    // The guard of the fenced starts. Returns the refusal or the empty text:
    //   generation differs from scopeGeneration, or userId is empty:
    //       "Account, server or workspace changed since this action was shown; nothing was started."
    //   a timer runs (timer not empty): "A timer is already running; nothing was started."
    // The period-lock test of the start span (startSpan) follows it in the Controller.
    static QString startError(
        qint64 generation, qint64 scopeGeneration, const QString &userId, const QJsonObject &timer);

    // The span that a start is tested against for locked periods: now and one second later, both
    // in stampText form. A locked span is refused with
    // "This time is submitted or approved; reopen its period first."
    static std::pair<QString, QString> startSpan(const QDateTime &now);

    // The distinct tag ids of a start: ids whose trimmed text is empty are skipped, the others
    // kept untrimmed in their first position; a repeated id (equal string) is dropped.
    static QStringList uniqueTagIds(const QStringList &tagIds);

    // The payload of "timer.start": `description` exactly as passed (not trimmed), `project_id`
    // (null when projectId is empty), `tag_ids` (uniqueTagIds), `billable` and `start_at` (now,
    // stampText form). Never refuses.
    static QJsonObject startPayload(const QString &description, const QString &projectId, bool billable,
        const QStringList &tagIds, const QDateTime &now);

    // The payload of "timer.stop" {`stop_at`}, or an empty object with the refusal:
    //   the timer's `workspace_id` text differs from workspace:
    //       "Select the running timer's workspace before stopping it."
    //   blocked (a refused queued change of this timer, the same test the fence applies):
    //       "This timer has a blocked change. Inspect or export it in Settings first; nothing was changed."
    //   a running (not paused) timer whose `start_at` lies ahead of the device clock:
    //       "Stop cannot precede the start; check the device clock."
    // A stop in the second the timer started is accepted (an entry of no duration).
    // A paused timer stops at its stored `paused_at` text whatever the clock says; a running one
    // at now. A `start_at` that does not parse is not tested. No period-lock test and no test of
    // the timer's `user_id` apply to a stop.
    static QJsonObject stopPayload(const QJsonObject &timer, const QString &workspace, bool blocked,
        const QDateTime &now, QString *error = nullptr);

    // The payload of "timer.pause" {`pause_at`: now}, or an empty object with the refusal, in
    // this order:
    //   already paused: "The timer is already paused."
    //   periodLocked (SyncState::isLocked of the timer itself):
    //       "This time is submitted or approved; reopen its period first."
    //   `start_at` lies after now (clockBehindStart):
    //       "The device clock is behind the timer's start; check the device clock."
    //   `start_at` does not parse, or fewer than one whole second lies between it and now:
    //       "Wait at least one second before pausing."
    static QJsonObject pausePayload(
        const QJsonObject &timer, bool periodLocked, const QDateTime &now, QString *error = nullptr);

    // The payload of "timer.resume" {`resume_at`: now}, or an empty object with the refusal, in
    // this order:
    //   not paused: "The timer is not paused."
    //   periodLocked: "This time is submitted or approved; reopen its period first."
    //   `paused_at` does not parse, or now is earlier than it:
    //       "Resume cannot precede the pause; check the device clock."
    // Resuming in the very second of the pause is accepted.
    static QJsonObject resumePayload(
        const QJsonObject &timer, bool periodLocked, const QDateTime &now, QString *error = nullptr);
};
