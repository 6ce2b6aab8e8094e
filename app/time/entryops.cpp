#include "time/entryops.h"

#include "time/timerrules.h"

#include <QJsonValue>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

QString kStartAt()
{
    return QStringLiteral("start_at");
}
QString kStopAt()
{
    return QStringLiteral("stop_at");
}
QString kDeletedAt()
{
    return QStringLiteral("deleted_at");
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

QJsonValue idOrNull(const QString &id)
{
    return id.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(id);
}

// ISO 8601 with an explicit offset ("Z" or numeric); the local-time reading of a text without one
// would depend on the device's zone.
QDateTime withOffset(const QString &text)
{
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid() || moment.timeSpec() == Qt::LocalTime)
        return {};
    return moment.toUTC();
}

// An instant the user may write: explicit offset and no fraction of a second.
QDateTime instant(const QString &text)
{
    const QDateTime moment = withOffset(text);
    if (!moment.isValid() || moment.time().msec() != 0)
        return {};
    return moment;
}

QString utc(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

bool editable(const QJsonObject &entry, QString *error)
{
    if (entry.value(QStringLiteral("period_locked")).toBool(false)) {
        setError(error, QStringLiteral("This entry is submitted or approved; reopen its period first"));
        return false;
    }
    if (entry.value(kDeletedAt()).isString()) {
        setError(error, QStringLiteral("Restore the entry before changing it"));
        return false;
    }
    return true;
}

} // namespace

QString EntryOps::fenceError(const QJsonObject &entry, qint64 generation, qint64 scopeGeneration, qint64 version)
{
    if (generation >= 0 && generation != scopeGeneration)
        return QStringLiteral("Account, server or workspace changed since this dialog opened; nothing was changed.");
    if (version < 0)
        return {};
    if (entry.value(QStringLiteral("version")).toInteger(0) != version)
        return QStringLiteral(
            "This entry changed since the dialog opened; nothing was changed. Reopen it to see the current version.");
    return {};
}

QJsonObject EntryOps::manualPayload(const QString &description, const QString &projectId, const QString &from,
    const QString &to, bool billable, QString *error)
{
    const QDateTime start = withOffset(from);
    const QDateTime stop = withOffset(to);
    if (!start.isValid() || !stop.isValid() || start.secsTo(stop) <= 0)
        return refuse(
            error, QStringLiteral("Enter valid ISO timestamps with an explicit offset; end must be after start."));
    setError(error, QString());
    return QJsonObject {
        { QStringLiteral("description"), description },
        { QStringLiteral("project_id"), idOrNull(projectId) },
        { QStringLiteral("tag_ids"), QJsonArray() },
        { QStringLiteral("billable"), billable },
        { kStartAt(), utc(start) },
        { kStopAt(), utc(stop) },
    };
}

QJsonObject EntryOps::updatePayload(const QJsonObject &entry, const QString &description, const QString &projectId,
    bool billable, const QString &start, const QString &stop, QString *error)
{
    setError(error, QString());
    if (!editable(entry, error))
        return {};
    const QDateTime s = instant(start);
    const QDateTime e = instant(stop);
    if (!s.isValid() || !e.isValid() || s.secsTo(e) <= 0)
        return refuse(
            error, QStringLiteral("Enter whole-second times with an explicit UTC offset; end must be after start"));

    QJsonObject payload;
    if (entry.value(QStringLiteral("description")).toString() != description)
        payload.insert(QStringLiteral("description"), description);
    if (entry.value(QStringLiteral("project_id")).toString() != projectId) {
        payload.insert(QStringLiteral("project_id"), idOrNull(projectId));
        // A task belongs to its project; leaving it would pair the entry with another project's task.
        if (!entry.value(QStringLiteral("task_id")).toString().isEmpty())
            payload.insert(QStringLiteral("task_id"), QJsonValue(QJsonValue::Null));
    }
    if (entry.value(QStringLiteral("billable")).toBool(false) != billable)
        payload.insert(QStringLiteral("billable"), billable);

    // A stored time that is not a whole-second instant compares as changed, so the edit rewrites it.
    const QDateTime storedStart = instant(entry.value(kStartAt()).toString());
    if (!storedStart.isValid() || utc(storedStart) != utc(s))
        payload.insert(kStartAt(), utc(s));
    const QDateTime storedStop = instant(entry.value(kStopAt()).toString());
    if (!storedStop.isValid() || utc(storedStop) != utc(e))
        payload.insert(kStopAt(), utc(e));
    return payload;
}

QJsonObject EntryOps::splitBody(const QJsonObject &entry, const QString &at, QString *error)
{
    if (!editable(entry, error))
        return {};
    const QDateTime start = instant(entry.value(kStartAt()).toString());
    const QDateTime stop = instant(entry.value(kStopAt()).toString());
    if (!start.isValid() || !stop.isValid())
        return refuse(error, QStringLiteral("Only a stopped entry can be split"));
    const QDateTime moment = instant(at);
    if (!moment.isValid() || !(start < moment) || !(moment < stop))
        return refuse(error, QStringLiteral("The split time must be a whole second strictly inside the entry"));
    setError(error, QString());
    return QJsonObject { { QStringLiteral("split_at"), utc(moment) } };
}

QJsonObject EntryOps::mergeBody(const QJsonArray &entries, const QString &metadataFrom, QString *error)
{
    if (entries.size() < 2 || entries.size() > 50)
        return refuse(error, QStringLiteral("Select between 2 and 50 entries"));

    const QString workspace = entries.first().toObject().value(QStringLiteral("workspace_id")).toString();
    QSet<QString> ids;
    QJsonArray selected;
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        if (!editable(entry, error))
            return {};
        if (entry.value(QStringLiteral("workspace_id")).toString() != workspace || !entry.value(kStopAt()).isString())
            return refuse(error, QStringLiteral("Merge stopped entries from one workspace only"));
        ids.insert(entry.value(QStringLiteral("id")).toString());
        selected.append(QJsonObject {
            { QStringLiteral("id"), entry.value(QStringLiteral("id")) },
            { QStringLiteral("expected_version"), entry.value(QStringLiteral("version")).toInteger(0) },
        });
    }
    if (ids.size() != entries.size() || !ids.contains(metadataFrom))
        return refuse(error, QStringLiteral("Choose which selected entry keeps its details"));
    setError(error, QString());
    return QJsonObject {
        { QStringLiteral("entries"), selected },
        { QStringLiteral("metadata_from_entry_id"), metadataFrom },
    };
}

void EntryOps::addDurationText(QJsonObject &entry)
{
    entry.insert(QStringLiteral("duration_text"), durationText(entry));
}

QString EntryOps::durationText(const QJsonObject &entry)
{
    const QJsonValue value = entry.value(QStringLiteral("duration_seconds"));
    qint64 seconds = 0;
    if (value.isDouble()) {
        const double number = value.toDouble();
        // 2^63 is exactly representable; anything at or past it does not fit a signed 64-bit value.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0
            && number < 9223372036854775808.0)
            seconds = static_cast<qint64>(number);
    }
    return TimerRules::formatSeconds(seconds);
}

EntryOps::Lists EntryOps::buildLists(const QJsonArray &projectedEntries)
{
    return buildLists(ProjectedEntry::plain(projectedEntries, &EntryOps::addDurationText));
}

EntryOps::Lists EntryOps::buildLists(const ProjectedEntries &projectedEntries)
{
    using Member = TimeEntryRecord::Member;
    Lists lists;
    std::vector<std::pair<qsizetype, ProjectedEntry::StartKey>> listed;
    listed.reserve(size_t(projectedEntries.size()));
    for (qsizetype i = 0; i < projectedEntries.size(); ++i) {
        const ProjectedEntry &entry = projectedEntries.at(i);
        if (entry.isString(Member::DeletedAt)) {
            if (!entry.isString(Member::MergedIntoId))
                lists.deletedEntries.append(QVariant(entry.toJson()));
            continue;
        }
        if (!entry.isNull(Member::StopAt))
            listed.emplace_back(i, entry.startKey());
    }
    std::stable_sort(listed.begin(), listed.end(),
        [](const auto &a, const auto &b) { return ProjectedEntry::StartKey::compare(a.second, b.second) > 0; });
    lists.entries.reserve(qsizetype(listed.size()));
    for (const auto &[index, start] : listed)
        lists.entries.append(QVariant::fromValue(projectedEntries.at(index)));
    return lists;
}

QDateTime EntryOps::inZone(const QString &timestamp, const QString &zone)
{
    if (zone.isEmpty())
        return {};
    const QDateTime moment = QDateTime::fromString(timestamp, Qt::ISODateWithMs);
    if (!moment.isValid())
        return {};
    // The window asks for every visible row with the same zone, and the engine for every day of the
    // entry list; loading a zone's rules is not free. One remembered zone per thread needs no lock.
    thread_local QString cachedId;
    thread_local QTimeZone cachedZone;
    if (zone != cachedId) {
        cachedZone = QTimeZone(zone.toUtf8());
        cachedId = zone;
    }
    if (!cachedZone.isValid())
        return {};
    return moment.toTimeZone(cachedZone);
}

QString EntryOps::entryDay(const QString &timestamp, const QString &zone)
{
    const QDateTime local = inZone(timestamp, zone);
    return local.isValid() ? local.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString EntryOps::entryStamp(const QString &timestamp, const QString &zone)
{
    const QDateTime local = inZone(timestamp, zone);
    return local.isValid() ? local.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

QString EntryOps::entryInputStamp(const QString &timestamp, const QString &zone)
{
    const QDateTime local = inZone(timestamp, zone);
    if (!local.isValid())
        return {};
    const int offset = local.offsetFromUtc();
    const int magnitude = offset < 0 ? -offset : offset;
    const QChar zero(u'0');
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
        + QStringLiteral("%1%2:%3")
              .arg(QChar(offset < 0 ? u'-' : u'+'))
              .arg(magnitude / 3600, 2, 10, zero)
              .arg((magnitude / 60) % 60, 2, 10, zero);
}
