/*
 * Brings time entries and timesheet periods into their full shape and decides whether a period
 * freezes an entry's time. The normalising functions work on their own copy and add only missing
 * keys, except that an entry's duration is computed anew each time. Nothing is read from or
 * written to a store here, so callers supply the periods to judge against and save the results
 * themselves.
 */
#include "timeentries.h"

#include "devhelpers.h"

namespace TimeEntries {

namespace {

// Goes by the key's presence, not its value: a key explicitly set to null is kept.
void fill(QJsonObject &object, const QString &key, const QJsonValue &value)
{
    if (!object.contains(key))
        object.insert(key, value);
}

} // namespace

QJsonValue duration(const QJsonValue &start, const QJsonValue &stop)
{
    const QDateTime from = start.isString() ? Dev::storedInstant(start.toString()) : QDateTime();
    const QDateTime to = stop.isString() ? Dev::storedInstant(stop.toString()) : QDateTime();
    if (!from.isValid() || !to.isValid())
        return QJsonValue(QJsonValue::Null);
    // From 09:00:00 to 10:30:00 gives 5400.
    return QJsonValue(from.secsTo(to));
}

QJsonObject normalised(QJsonObject entry)
{
    const QString now = Dev::stamp(Dev::now());
    fill(entry, QStringLiteral("id"), Dev::newId());
    fill(entry, QStringLiteral("description"), QString());
    fill(entry, QStringLiteral("project_id"), QJsonValue::Null);
    fill(entry, QStringLiteral("task_id"), QJsonValue::Null);
    fill(entry, QStringLiteral("tag_ids"), QJsonArray());
    fill(entry, QStringLiteral("billable"), false);
    fill(entry, QStringLiteral("stop_at"), QJsonValue::Null);
    fill(entry, QStringLiteral("paused_at"), QJsonValue::Null);
    fill(entry, QStringLiteral("deleted_at"), QJsonValue::Null);
    fill(entry, QStringLiteral("merged_into_id"), QJsonValue::Null);
    fill(entry, QStringLiteral("version"), 1);
    fill(entry, QStringLiteral("created_at"), now);
    // Must follow created_at, whose value it copies: an entry that brings its own created_at gets
    // the same updated_at, not the current time.
    fill(entry, QStringLiteral("updated_at"), entry.value(QStringLiteral("created_at")));
    // Overwrites rather than fills, so a duration left from before start_at or stop_at moved
    // cannot survive.
    entry.insert(QStringLiteral("duration_seconds"),
        duration(entry.value(QStringLiteral("start_at")), entry.value(QStringLiteral("stop_at"))));
    return entry;
}

bool locked(const QJsonObject &entry, const QJsonArray &periods)
{
    const QDateTime start = Dev::storedInstant(entry.value(QStringLiteral("start_at")).toString());
    if (!start.isValid())
        return false;
    const QDateTime stop = Dev::storedInstant(entry.value(QStringLiteral("stop_at")).toString());
    for (const QJsonValue &value : periods) {
        const QJsonObject period = value.toObject();
        if (period.value(QStringLiteral("workspace_id")) != entry.value(QStringLiteral("workspace_id"))
            || period.value(QStringLiteral("user_id")) != entry.value(QStringLiteral("user_id")))
            continue;
        const QString status = period.value(QStringLiteral("status")).toString();
        if (status != QLatin1String("submitted") && status != QLatin1String("approved"))
            continue;
        const QDateTime periodStart = Dev::storedInstant(period.value(QStringLiteral("start_at")).toString());
        const QDateTime periodEnd = Dev::storedInstant(period.value(QStringLiteral("end_at")).toString());
        // Both ends are exclusive: an entry starting at 17:00 is not touched by a period ending at
        // 17:00.
        if (!periodEnd.isValid() || !(start < periodEnd))
            continue;
        // A missing stop counts as reaching forward without end, and a missing period start as
        // reaching back without end.
        if (!stop.isValid() || !periodStart.isValid() || stop > periodStart)
            return true;
    }
    return false;
}

QJsonObject normalisedPeriod(QJsonObject period)
{
    fill(period, QStringLiteral("id"), Dev::newId());
    fill(period, QStringLiteral("user_name"), QString());
    fill(period, QStringLiteral("status"), QStringLiteral("draft"));
    fill(period, QStringLiteral("timezone"), QStringLiteral("Asia/Jerusalem"));
    fill(period, QStringLiteral("version"), 1);
    fill(period, QStringLiteral("submission_revision"), 0);
    fill(period, QStringLiteral("last_reason"), QString());
    fill(period, QStringLiteral("reviewed_at"), QJsonValue::Null);
    fill(period, QStringLiteral("reviewed_by"), QJsonValue::Null);
    return period;
}

} // namespace TimeEntries
