/*
 * Builds the JSON that the queue's rules work on from the bottom up: entry(), item() and period()
 * make single records, and state() puts them into one durable state. Their defaults share one
 * user, one workspace and one version, so records made without further arguments belong together,
 * and a test spells out just what differs. The functions return new objects and keep nothing
 * between calls.
 */
#pragma once

// Records for the tests of the offline queue's rules: time entries of one user and workspace,
// queue items and durable states built from them, compared as compact JSON text so that a
// failure shows both sides.
#include "sync/syncstate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace SyncFixtures {

inline const QString W = QStringLiteral("ws-1");
inline const QString U = QStringLiteral("user-1");

// A JSON document holds an object or an array at its top, so a plain value is wrapped: 3 becomes
// [3].
inline QByteArray text(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
}

// On a key present in both, `extra` wins; a null in it is stored as null and does not remove the
// key.
inline QJsonObject with(QJsonObject base, const QJsonObject &extra)
{
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

inline QJsonObject without(QJsonObject base, const QString &key)
{
    base.remove(key);
    return base;
}

// The day is fixed, so tests give just the time: "09:00:00" becomes 2024-03-04T09:00:00Z.
inline QString at(const QString &clock)
{
    return QStringLiteral("2024-03-04T") + clock + QLatin1Char('Z');
}

// An entry of the signed-in user in the selected workspace; without a stop it runs.
inline QJsonObject entry(
    const QString &id, const QString &start, const QString &stop = QString(), const QJsonObject &extra = {})
{
    // `extra` is merged last and can replace any default, the id and the version included.
    return with(QJsonObject { { "id", id }, { "workspace_id", W }, { "user_id", U }, { "start_at", at(start) },
                    { "stop_at", stop.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(at(stop)) },
                    { "deleted_at", QJsonValue::Null }, { "version", 3 }, { "description", "work " + id } },
        extra);
}

// The default base of 3 equals the version entry() gives, so an item is based on the current entry
// unless told otherwise. The mutation's id is made from operation and entity: two items alike in
// both share it.
inline QJsonObject item(const QString &operation, const QString &entity, const QJsonObject &payload, qint64 base = 3,
    const QString &status = QStringLiteral("pending"), const QString &workspace = W)
{
    QJsonObject result = SyncState::pendingItem(
        SyncState::mutation(operation, entity, base, payload, "device-1", workspace, "m-" + operation + "-" + entity));
    result.insert("status", status);
    return result;
}

inline QJsonObject state(
    const QJsonArray &entries, const QJsonArray &queue, const QJsonObject &timer = {}, const QJsonArray &periods = {})
{
    return QJsonObject { { "workspace", W }, { "me", QJsonObject { { "id", U } } },
        { "snapshot", QJsonObject { { "time_entries", entries }, { "timesheet_periods", periods } } },
        { "timer", timer }, { "queue", queue }, { "recovery_history", QJsonArray() } };
}

// Start and end are full stamps used as given, not times for at(). User and workspace are JSON
// values so that a test can pass null. The id is fixed, so two periods in one state share it.
inline QJsonObject period(const QString &status, const QString &start, const QString &end, const QJsonValue &user = U,
    const QJsonValue &workspace = W)
{
    return QJsonObject { { "id", "p-1" }, { "workspace_id", workspace }, { "user_id", user }, { "status", status },
        { "start_at", start }, { "end_at", end } };
}

} // namespace SyncFixtures
