#include "sync/syncstate.h"

#include "sync/forkjoin.h"
#include "sync/isoinstant.h"
#include "sync/jsoncompact.h"
#include "sync/jsonidentity.h"

#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <cmath>
#include <optional>
#include <vector>

namespace {

const QString kPending = QStringLiteral("pending");

// Fewer entries than this are not worth a thread of their own.
constexpr qsizetype minimumRange = 2048;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A base version read as an integer; anything that is not a number counts as 0.
qint64 integerOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::abs(number) >= 9.0e18)
        return 0;
    return value.toInteger(qint64(number));
}

// The periods that can lock anything, with their instants parsed once per projection instead of
// once per entry. Entries mostly share one workspace and user, so the periods of the last pair
// are kept and the per-entry work is a few integer comparisons.
class PeriodIndex
{
    Q_DISABLE_COPY_MOVE(PeriodIndex) // the matched list points into the period list

public:
    explicit PeriodIndex(const QJsonArray &periods)
    {
        for (const QJsonValue &value : periods) {
            const QJsonObject period = value.toObject();
            const QString status = period.value(QLatin1String("status")).toString();
            if (status != QLatin1String("submitted") && status != QLatin1String("approved"))
                continue;
            // An end that is not a valid instant counts as earlier than every start: it never locks.
            const std::optional<qint64> end = SyncState::instant(period.value(QLatin1String("end_at")));
            if (!end)
                continue;
            m_periods.push_back({period.value(QLatin1String("workspace_id")), period.value(QLatin1String("user_id")),
                                 SyncState::instant(period.value(QLatin1String("start_at"))), *end});
        }
    }

    bool locks(const QJsonObject &entry)
    {
        if (m_periods.empty())
            return false;
        const QJsonValue workspace = entry.value(QLatin1String("workspace_id"));
        const QJsonValue user = entry.value(QLatin1String("user_id"));
        if (!m_matchedValid || workspace != m_matchedWorkspace || user != m_matchedUser) {
            m_matched.clear();
            for (const Period &period : m_periods) {
                if (period.workspace == workspace && period.user == user)
                    m_matched.push_back(&period);
            }
            m_matchedWorkspace = workspace;
            m_matchedUser = user;
            m_matchedValid = true;
        }
        if (m_matched.empty())
            return false;
        const std::optional<qint64> start = SyncState::instant(entry.value(QLatin1String("start_at")));
        if (!start)
            return false;
        const std::optional<qint64> stop = SyncState::instant(entry.value(QLatin1String("stop_at")));
        for (const Period *period : m_matched) {
            // An invalid period start counts as earlier than every valid stop.
            if (*start < period->end && (!stop || !period->start || *stop > *period->start))
                return true;
        }
        return false;
    }

private:
    struct Period {
        QJsonValue workspace;
        QJsonValue user;
        std::optional<qint64> start;
        qint64 end;
    };
    std::vector<Period> m_periods;
    std::vector<const Period *> m_matched;
    QJsonValue m_matchedWorkspace;
    QJsonValue m_matchedUser;
    bool m_matchedValid = false;
};

// Moves a resumed timer's start forward by the whole seconds it was paused, so that a later stop
// counts only the time that ran. A resume before the pause, or any instant that does not parse,
// leaves the entry paused.
void applyResume(QJsonObject &entry, const QJsonObject &payload)
{
    const QDateTime paused = SyncState::stamp(entry.value(QLatin1String("paused_at")));
    const QDateTime resumed = SyncState::stamp(payload.value(QLatin1String("resume_at")));
    const QDateTime start = SyncState::stamp(entry.value(QLatin1String("start_at")));
    if (!paused.isValid() || !resumed.isValid() || !start.isValid() || resumed < paused)
        return;
    entry.insert(QLatin1String("start_at"), SyncState::utcStamp(start.addSecs(paused.secsTo(resumed))));
    entry.insert(QLatin1String("paused_at"), QJsonValue::Null);
}

} // namespace

QJsonObject SyncState::durableState(const Durable &members)
{
    return QJsonObject{
        {QLatin1String("auth"), members.auth},
        {QLatin1String("signed_out"), members.signedOut},
        {QLatin1String("me"), members.me},
        {QLatin1String("workspaces"), members.workspaces},
        {QLatin1String("workspace"), members.workspace},
        {QLatin1String("snapshot"), members.snapshot},
        {QLatin1String("timer"), members.timer},
        {QLatin1String("queue"), members.queue},
        {QLatin1String("recovery_history"), members.recoveryHistory},
        {QLatin1String("norvel_native_pending"), members.norvelNativePending},
        {QLatin1String("first_workspace_request"), members.firstWorkspaceRequest},
    };
}

SyncState::Durable SyncState::durableMembers(const QJsonObject &state)
{
    // QJsonValue's conversions already give the empty value for a missing key or another type.
    Durable members;
    members.auth = state.value(QLatin1String("auth")).toObject();
    members.signedOut = state.value(QLatin1String("signed_out")).toBool(false);
    members.queue = state.value(QLatin1String("queue")).toArray();
    members.recoveryHistory = state.value(QLatin1String("recovery_history")).toArray();
    members.me = state.value(QLatin1String("me")).toObject();
    members.workspaces = state.value(QLatin1String("workspaces")).toArray();
    members.workspace = state.value(QLatin1String("workspace")).toString();
    members.snapshot = state.value(QLatin1String("snapshot")).toObject();
    members.timer = state.value(QLatin1String("timer")).toObject();
    members.norvelNativePending = state.value(QLatin1String("norvel_native_pending")).toObject();
    members.firstWorkspaceRequest = state.value(QLatin1String("first_workspace_request")).toObject();
    return members;
}

QJsonArray SyncState::snapshotProjects(const QJsonObject &snapshot)
{
    return snapshot.value(QLatin1String("catalog")).toObject().value(QLatin1String("projects")).toArray();
}

QJsonObject SyncState::mutation(const QString &operation, const QString &entityId, qint64 baseVersion,
                                const QJsonObject &payload, const QString &deviceId, const QString &workspaceId,
                                const QString &mutationId)
{
    return QJsonObject{
        {QLatin1String("mutation_id"),
         mutationId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : mutationId},
        {QLatin1String("device_id"), deviceId},
        {QLatin1String("workspace_id"), workspaceId},
        {QLatin1String("entity_id"), entityId},
        {QLatin1String("base_version"), baseVersion},
        {QLatin1String("operation"), operation},
        {QLatin1String("payload"), payload},
    };
}

QJsonObject SyncState::pendingItem(const QJsonObject &mutation)
{
    return QJsonObject{{QLatin1String("status"), kPending}, {QLatin1String("mutation"), mutation}};
}

bool SyncState::isBlocked(const QJsonValue &item)
{
    return item.toObject().value(QLatin1String("status")).toString() != kPending;
}

bool SyncState::entityBlocked(const QJsonArray &queue, const QString &entityId)
{
    for (const QJsonValue &item : queue) {
        if (isBlocked(item)
            && item.toObject().value(QLatin1String("mutation")).toObject().value(QLatin1String("entity_id")).toString()
                == entityId)
            return true;
    }
    return false;
}

QString SyncState::conflictDetails(const QJsonArray &queue)
{
    QJsonArray blocked;
    for (const QJsonValue &item : queue) {
        if (isBlocked(item))
            blocked.append(item);
    }
    QByteArray text = QJsonDocument(blocked).toJson(QJsonDocument::Indented);
    if (text.endsWith('\n'))
        text.chop(1);
    return QString::fromUtf8(text);
}

QByteArray SyncState::pendingExport(const QJsonArray &queue, const QJsonArray &recoveryHistory)
{
    const QJsonObject file{
        {QLatin1String("format"), QStringLiteral("timer-native-pending-v1")},
        {QLatin1String("queue"), queue},
        {QLatin1String("recovery_history"), recoveryHistory},
    };
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

QString SyncState::utcStamp(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODate);
}

QDateTime SyncState::stamp(const QJsonValue &value)
{
    if (!value.isString())
        return QDateTime();
    const QString text = value.toString();
    if (text.isEmpty())
        return QDateTime();
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

std::optional<qint64> SyncState::instant(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return IsoInstant::readAny(value.toString());
}

QJsonObject SyncState::project(const QJsonObject &state)
{
    return project(state, nullptr);
}

QJsonObject SyncState::project(const QJsonObject &state, ProjectionCache *cache, EntryFinish finish)
{
    const QString workspace = state.value(QLatin1String("workspace")).toString();
    const QString userId = state.value(QLatin1String("me")).toObject().value(QLatin1String("id")).toString();
    const QJsonObject snapshot = state.value(QLatin1String("snapshot")).toObject();
    const QLatin1String idKey("id");
    const QLatin1String stopKey("stop_at");
    const QLatin1String deletedKey("deleted_at");

    // Own entries, keyed and ordered by id (QString orders by UTF-16 code unit); a repeated id
    // keeps the later entry.
    // With a cache, an entry read by the last projection for the same user and workspace is not
    // read again.
    QMap<QString, QJsonObject> own;
    const bool sourcesReusable = cache && cache->user == userId && cache->workspace == workspace;
    QHash<const void *, ProjectionCache::Source> sources;
    const QJsonArray snapshotEntries = snapshot.value(QLatin1String("time_entries")).toArray();
    const bool ownReusable = sourcesReusable && JsonIdentity::same(cache->snapshotEntries, snapshotEntries);
    if (ownReusable) {
        own = cache->own;
        sources = cache->sources;
    } else {
        // Reading one entry depends on no other: the entries the cache does not know (all of them
        // after a load) are read in ranges on several threads, then gathered in their order.
        const qsizetype count = snapshotEntries.size();
        std::vector<ProjectionCache::Source> read(static_cast<size_t>(count));
        std::vector<qsizetype> unknown;
        for (qsizetype i = 0; i < count; ++i) {
            if (sourcesReusable) {
                const auto known = cache->sources.constFind(JsonIdentity::dataOf(snapshotEntries.at(i).toObject()));
                if (known != cache->sources.constEnd()) {
                    read[size_t(i)] = *known;
                    continue;
                }
            }
            unknown.push_back(i);
        }
        ForkJoin::forRanges(qsizetype(unknown.size()), minimumRange, [&](qsizetype begin, qsizetype end) {
            for (qsizetype k = begin; k < end; ++k) {
                const qsizetype i = unknown[size_t(k)];
                const QJsonObject entry = snapshotEntries.at(i).toObject();
                ProjectionCache::Source &source = read[size_t(i)];
                source.entry = entry;
                source.own = entry.value(QLatin1String("user_id")).toString() == userId
                    && entry.value(QLatin1String("workspace_id")).toString() == workspace;
                if (source.own)
                    source.id = entry.value(idKey).toString();
            }
        });
        if (cache)
            sources.reserve(count);
        for (ProjectionCache::Source &source : read) {
            if (source.own)
                own.insert(source.id, source.entry);
            if (cache)
                sources.insert(JsonIdentity::dataOf(source.entry), std::move(source));
        }
    }

    const QMap<QString, QJsonObject> ownBeforeQueue = own;

    // The starting timer: the stored server timer of this user, unless it is a leftover of a
    // local projection, replaced by the snapshot's copy of the same entry when there is one.
    QJsonObject timer = state.value(QLatin1String("timer")).toObject();
    if (timer.value(QLatin1String("user_id")).toString() != userId
        || timer.value(QLatin1String("local_pending")).toBool())
        timer = QJsonObject();
    if (!timer.isEmpty()) {
        const auto snapshotCopy = own.constFind(timer.value(idKey).toString());
        if (snapshotCopy != own.constEnd()) {
            if (snapshotCopy->value(stopKey).isString() || snapshotCopy->value(deletedKey).isString())
                timer = QJsonObject();
            else
                timer = *snapshotCopy;
        }
    }

    const QJsonArray queue = state.value(QLatin1String("queue")).toArray();
    QSet<QString> blocked;
    for (const QJsonValue &item : queue) {
        if (isBlocked(item))
            blocked.insert(
                item.toObject().value(QLatin1String("mutation")).toObject().value(QLatin1String("entity_id")).toString());
    }

    // What the queue makes of each entity it touches, kept apart from the snapshot's own entries.
    QSet<QString> touched;
    QMap<QString, QJsonObject> queued;
    for (const QJsonValue &item : queue) {
        const QJsonObject mutation = item.toObject().value(QLatin1String("mutation")).toObject();
        if (mutation.value(QLatin1String("workspace_id")).toString() != workspace)
            continue;
        const QString entityId = mutation.value(QLatin1String("entity_id")).toString();
        const QString operation = mutation.value(QLatin1String("operation")).toString();
        const QJsonObject payload = mutation.value(QLatin1String("payload")).toObject();
        const auto earlier = queued.constFind(entityId);
        QJsonObject entry = earlier != queued.constEnd() ? *earlier : own.value(entityId);

        if (operation == QLatin1String("entry.create") || operation == QLatin1String("timer.start")) {
            entry = payload;
            entry.insert(idKey, entityId);
            entry.insert(QLatin1String("workspace_id"), workspace);
            entry.insert(QLatin1String("user_id"), userId);
            entry.insert(QLatin1String("version"), 1);
            entry.insert(deletedKey, QJsonValue::Null);
            if (!payload.contains(stopKey))
                entry.insert(stopKey, QJsonValue::Null);
        } else {
            // A change of an entity that is neither the user's nor created earlier in the queue.
            if (entry.isEmpty())
                continue;
            if (operation == QLatin1String("entry.update")) {
                for (auto key = payload.constBegin(); key != payload.constEnd(); ++key)
                    entry.insert(key.key(), key.value());
            } else if (operation == QLatin1String("timer.stop")) {
                // A paused timer stops at the moment it was paused.
                const QJsonValue paused = entry.value(QLatin1String("paused_at"));
                entry.insert(stopKey, paused.isString() && !paused.toString().isEmpty()
                                          ? paused
                                          : payload.value(stopKey));
                entry.insert(QLatin1String("paused_at"), QJsonValue::Null);
            } else if (operation == QLatin1String("timer.pause")) {
                entry.insert(QLatin1String("paused_at"), payload.value(QLatin1String("pause_at")));
            } else if (operation == QLatin1String("timer.resume")) {
                applyResume(entry, payload);
            } else if (operation == QLatin1String("entry.delete")) {
                entry.insert(deletedKey, QStringLiteral("pending-deletion"));
            } else if (operation == QLatin1String("entry.restore")) {
                entry.insert(deletedKey, QJsonValue::Null);
            }
            entry.insert(QLatin1String("version"), integerOf(mutation.value(QLatin1String("base_version"))) + 1);
        }

        // Whole seconds, truncated toward zero as QDateTime::secsTo counts them; without a valid
        // start there is no duration to speak of either.
        const std::optional<qint64> start = instant(entry.value(QLatin1String("start_at")));
        const std::optional<qint64> stop = instant(entry.value(stopKey));
        entry.insert(QLatin1String("duration_seconds"),
                     start && stop ? QJsonValue((*stop - *start) / 1000) : QJsonValue(QJsonValue::Null));
        entry.insert(QLatin1String("local_pending"), true);
        const bool entityIsBlocked = blocked.contains(entityId);
        entry.insert(QLatin1String("local_conflict"), entityIsBlocked);
        queued.insert(entityId, entry);
        touched.insert(entityId);

        // A refused change must not move the timer: it shows as the server (or an earlier change
        // of another entity) left it.
        if (entityIsBlocked)
            continue;
        if (entry.value(stopKey).isNull() && !entry.value(deletedKey).isString())
            timer = entry;
        else if (timer.value(idKey).toString() == entityId)
            timer = QJsonObject();
    }

    const QJsonArray periodList = snapshot.value(QLatin1String("timesheet_periods")).toArray();
    // Adding `period_locked` copies the entry; an untouched entry whose copy the last projection
    // made from the same data, against the same periods, is taken from the cache instead.
    const bool reusable = cache && JsonIdentity::same(cache->periods, periodList) && cache->finish == finish;
    const auto projectOne = [finish](const QJsonObject &entry, PeriodIndex &periods) {
        QJsonObject projected = entry;
        projected.insert(QLatin1String("period_locked"), periods.locks(entry));
        if (finish) {
            // A key added to a copy of one's own grows its member list to twice its length; added
            // while the copy is shared, it comes with a list of the exact length instead.
            const QJsonObject shared = projected;
            finish(projected);
        }
        // The copy is kept as long as the projection: without the room its keys grew into.
        JsonCompact::trim(projected);
        return projected;
    };
    // Whether every entry the queue made carries the id it is kept under (a queued change could in
    // principle rename one), so that the entries come out ordered by the ids they carry.
    bool queuedSorted = true;
    for (auto entry = queued.cbegin(); entry != queued.cend() && queuedSorted; ++entry)
        queuedSorted = entry->value(idKey).toString() == entry.key();

    if (ownReusable && reusable && cache->sorted && queuedSorted) {
        // Only the queue changed since the last projection: its entries stay, but for those the
        // queue touched then or touches now, each redone and put in its place by id.
        QJsonArray entries = cache->projected;
        PeriodIndex periods(periodList);
        const auto position = [&entries, idKey](const QString &id) {
            qsizetype low = 0;
            qsizetype high = entries.size();
            while (low < high) {
                const qsizetype middle = low + (high - low) / 2;
                if (entries.at(middle).toObject().value(idKey).toString() < id)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low;
        };
        QSet<QString> redo = touched;
        redo.unite(cache->touched);
        for (const QString &id : std::as_const(redo)) {
            std::optional<QJsonObject> value;
            if (const auto made = queued.constFind(id); made != queued.constEnd()) {
                value = projectOne(*made, periods);
            } else if (const auto entry = own.constFind(id); entry != own.constEnd()) {
                const auto slot = cache->entries.constFind(id);
                if (slot != cache->entries.constEnd() && JsonIdentity::same(slot->source, *entry)) {
                    value = slot->projected;
                } else {
                    value = projectOne(*entry, periods);
                    cache->entries.insert(id, ProjectionCache::Slot { *entry, *value });
                }
            }
            const qsizetype at = position(id);
            const bool present = at < entries.size() && entries.at(at).toObject().value(idKey).toString() == id;
            if (value && present)
                entries.replace(at, *value);
            else if (value)
                entries.insert(at, *value);
            else if (present)
                entries.removeAt(at);
        }
        cache->projected = entries;
        cache->touched = touched;
        return QJsonObject{{QLatin1String("entries"), entries}, {QLatin1String("timer"), timer}};
    }

    for (auto entry = queued.cbegin(); entry != queued.cend(); ++entry)
        own.insert(entry.key(), *entry);
    ProjectionCache next;
    if (cache) {
        next.periods = periodList;
        next.finish = finish;
        next.entries.reserve(own.size());
    }
    // Each copy is made from its entry alone: those the cache does not hold (all of them after a
    // load) are made in ranges on several threads; the results are gathered in the map's order.
    struct Projected
    {
        ProjectionCache::Slot slot;
        bool cacheable = false;
    };
    std::vector<QMap<QString, QJsonObject>::const_iterator> positions;
    positions.reserve(size_t(own.size()));
    for (auto entry = own.cbegin(); entry != own.cend(); ++entry)
        positions.push_back(entry);
    std::vector<Projected> projected(positions.size());
    std::vector<qsizetype> unmade;
    for (size_t i = 0; i < positions.size(); ++i) {
        const auto entry = positions[i];
        Projected &result = projected[i];
        result.cacheable = cache && !touched.contains(entry.key());
        if (result.cacheable && reusable) {
            const auto slot = cache->entries.constFind(entry.key());
            if (slot != cache->entries.constEnd() && JsonIdentity::same(slot->source, *entry)) {
                result.slot = *slot;
                continue;
            }
        }
        unmade.push_back(qsizetype(i));
    }
    ForkJoin::forRanges(qsizetype(unmade.size()), minimumRange, [&](qsizetype begin, qsizetype end) {
        PeriodIndex periods(periodList);
        for (qsizetype k = begin; k < end; ++k) {
            const qsizetype i = unmade[size_t(k)];
            const auto entry = positions[size_t(i)];
            ProjectionCache::Slot &slot = projected[size_t(i)].slot;
            slot.source = *entry;
            slot.projected = projectOne(*entry, periods);
        }
    });
    QJsonArray entries;
    for (size_t i = 0; i < positions.size(); ++i) {
        entries.append(projected[i].slot.projected);
        if (projected[i].cacheable)
            next.entries.insert(positions[i].key(), std::move(projected[i].slot));
    }
    positions.clear();
    projected.clear();
    if (cache) {
        next.user = userId;
        next.workspace = workspace;
        next.sources = std::move(sources);
        next.snapshotEntries = snapshotEntries;
        next.own = ownBeforeQueue;
        next.projected = entries;
        next.touched = touched;
        next.sorted = queuedSorted;
        *cache = std::move(next);
    }
    return QJsonObject{{QLatin1String("entries"), entries}, {QLatin1String("timer"), timer}};
}

bool SyncState::isLocked(const QJsonObject &entry, const QJsonArray &periods)
{
    return PeriodIndex(periods).locks(entry);
}

bool SyncState::spanLocked(const QJsonObject &snapshot, const QString &workspace, const QJsonObject &me,
                           const QString &start, const QString &stop)
{
    const QJsonObject span{
        {QLatin1String("workspace_id"), workspace},
        {QLatin1String("user_id"), me.value(QLatin1String("id"))},
        {QLatin1String("start_at"), start},
        {QLatin1String("stop_at"), stop},
    };
    return isLocked(span, snapshot.value(QLatin1String("timesheet_periods")).toArray());
}

QJsonObject SyncState::pushBody(const QJsonObject &me, const QJsonObject &mutation)
{
    return QJsonObject{
        {QLatin1String("expected_user_id"), me.value(QLatin1String("id"))},
        {QLatin1String("mutations"), QJsonArray{mutation}},
    };
}

SyncState::PushVerdict SyncState::judgePush(int status, const QJsonObject &reply, const QJsonObject &head,
                                            QJsonObject *acknowledgement)
{
    if (status >= 400 && status < 500 && status != 401 && status != 408 && status != 429) {
        if (acknowledgement) {
            *acknowledgement = QJsonObject{
                {QLatin1String("mutation_id"),
                 head.value(QLatin1String("mutation")).toObject().value(QLatin1String("mutation_id"))},
                {QLatin1String("status"), QStringLiteral("rejected")},
                {QLatin1String("http_status"), status},
                {QLatin1String("error"), reply.value(QLatin1String("error")).toObject()},
            };
        }
        return PushVerdict::Rejected;
    }
    if (status != 200)
        return PushVerdict::Retry;
    const QJsonValue results = reply.value(QLatin1String("results"));
    if (!results.isArray() || results.toArray().size() != 1)
        return PushVerdict::UnexpectedCount;
    const QJsonObject element = results.toArray().first().toObject();
    if (acknowledgement)
        *acknowledgement = element;
    const QString verdict = element.value(QLatin1String("status")).toString();
    if (verdict == QLatin1String("accepted"))
        return PushVerdict::Accepted;
    if (verdict == QLatin1String("conflict"))
        return PushVerdict::Conflict;
    if (verdict == QLatin1String("rejected"))
        return PushVerdict::Rejected;
    return PushVerdict::UnknownStatus;
}

bool SyncState::acknowledge(QJsonObject &state, const QJsonObject &head, const QJsonObject &acknowledgement,
                            const SaveCallback &save, QString *error)
{
    QJsonArray queue = state.value(QLatin1String("queue")).toArray();
    const QJsonObject mutation = head.value(QLatin1String("mutation")).toObject();
    if (queue.isEmpty() || queue.first() != QJsonValue(head)
        || mutation.value(QLatin1String("mutation_id")) != acknowledgement.value(QLatin1String("mutation_id"))) {
        setError(error, QStringLiteral("Sync acknowledgement does not match the retained queue head"));
        return false;
    }
    const QString status = acknowledgement.value(QLatin1String("status")).toString();
    const bool accepted = status == QLatin1String("accepted");
    if (!accepted && status != QLatin1String("conflict") && status != QLatin1String("rejected")) {
        setError(error, QStringLiteral("Unknown acknowledgement status; queue retained"));
        return false;
    }
    const QJsonObject canonical = acknowledgement.value(QLatin1String("canonical")).toObject();
    const QJsonValue canonicalId = canonical.value(QLatin1String("id"));
    if (!canonical.isEmpty()
        && (canonicalId != mutation.value(QLatin1String("entity_id"))
            || canonical.value(QLatin1String("workspace_id")) != mutation.value(QLatin1String("workspace_id"))
            || canonical.value(QLatin1String("user_id"))
                != state.value(QLatin1String("me")).toObject().value(QLatin1String("id")))) {
        setError(error, QStringLiteral("Canonical entry scope mismatch; queue retained"));
        return false;
    }
    if (accepted && canonical.isEmpty()) {
        setError(error, QStringLiteral("Accepted mutation has no canonical entry; queue retained"));
        return false;
    }

    QJsonObject copy = state;
    if (accepted) {
        queue.removeFirst();
    } else {
        QJsonObject refused = head;
        refused.insert(QLatin1String("status"), status);
        refused.insert(QLatin1String("result"), acknowledgement);
        queue.replace(0, refused);
    }
    copy.insert(QLatin1String("queue"), queue);

    if (!canonical.isEmpty()) {
        if (state.value(QLatin1String("workspace")) == canonical.value(QLatin1String("workspace_id"))) {
            QJsonObject snapshot = copy.value(QLatin1String("snapshot")).toObject();
            QJsonArray entries = snapshot.value(QLatin1String("time_entries")).toArray();
            qsizetype found = -1;
            for (qsizetype i = 0; i < entries.size(); ++i) {
                if (entries.at(i).toObject().value(QLatin1String("id")) == canonicalId) {
                    found = i;
                    break;
                }
            }
            if (found >= 0)
                entries.replace(found, canonical);
            else
                entries.append(canonical);
            snapshot.insert(QLatin1String("time_entries"), entries);
            copy.insert(QLatin1String("snapshot"), snapshot);
        }
        const bool running = !canonical.value(QLatin1String("stop_at")).isString()
                             && !canonical.value(QLatin1String("deleted_at")).isString();
        if (accepted && running)
            copy.insert(QLatin1String("timer"), canonical);
        else if (copy.value(QLatin1String("timer")).toObject().value(QLatin1String("id")) == canonicalId)
            copy.insert(QLatin1String("timer"), QJsonObject());
    }

    if (!save || !save(copy)) {
        setError(error, QStringLiteral("Secure local acknowledgement save failed; original queue retained for replay"));
        return false;
    }
    state = copy;
    if (error)
        error->clear();
    return true;
}

bool SyncState::discardBlocked(QJsonObject &state, const QString &mutationId, const QString &at,
                               const SaveCallback &save, QString *error)
{
    const QJsonArray queue = state.value(QLatin1String("queue")).toArray();
    if (queue.isEmpty()) {
        setError(error, QStringLiteral("No blocked change to resolve"));
        return false;
    }
    const QJsonObject head = queue.first().toObject();
    const QJsonObject headMutation = head.value(QLatin1String("mutation")).toObject();
    if (mutationId.isEmpty() || headMutation.value(QLatin1String("mutation_id")).toString() != mutationId
        || head.value(QLatin1String("status")).toString() == kPending) {
        setError(error,
                 QStringLiteral("Only the blocked change at the head of the queue can be discarded; queue retained"));
        return false;
    }

    const QJsonValue entity = headMutation.value(QLatin1String("entity_id"));
    QJsonArray removed;
    QJsonArray kept;
    for (const QJsonValue &item : queue) {
        if (item.toObject().value(QLatin1String("mutation")).toObject().value(QLatin1String("entity_id")) == entity)
            removed.append(item);
        else
            kept.append(item);
    }

    QJsonObject copy = state;
    copy.insert(QLatin1String("queue"), kept);
    QJsonArray history = state.value(QLatin1String("recovery_history")).toArray();
    history.append(QJsonObject{
        {QLatin1String("kind"), QStringLiteral("discard_blocked")},
        {QLatin1String("at"), at},
        {QLatin1String("mutation_id"), mutationId},
        {QLatin1String("originals"), removed},
    });
    copy.insert(QLatin1String("recovery_history"), history);

    if (!save || !save(copy)) {
        setError(error, QStringLiteral("Secure local save failed; blocked change retained"));
        return false;
    }
    state = copy;
    if (error)
        error->clear();
    return true;
}

QJsonObject SyncState::conflictAcknowledgementBody()
{
    return QJsonObject{
        {QLatin1String("reason"), QStringLiteral("Discarded explicitly in the desktop app; the original change is "
                                                 "kept in this device's recovery journal.")},
        {QLatin1String("local_queue_empty"), true},
    };
}

bool SyncState::conflictReviewClosed(int status, const QJsonObject &reply)
{
    return status == 200 || status == 404
           || reply.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toString()
                  == QLatin1String("REVIEW_ALREADY_CLOSED");
}
