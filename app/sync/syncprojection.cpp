// The projection of the queue onto the snapshot's records, and the period-lock rule it applies.
#include "sync/syncstate.h"

#include "records/keptlast.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

using Record = TimeEntryRecord;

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

// A text member read as QJsonValue::toString() reads it, without a copy when it is plain text.
QString textOf(const Record &record, Record::Member member)
{
    return record.form(member) == Record::Form::Typed ? record.text(member) : record.textOf(member);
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
            m_periods.push_back({ period.value(QLatin1String("workspace_id")), period.value(QLatin1String("user_id")),
                SyncState::instant(period.value(QLatin1String("start_at"))), *end });
        }
    }

    bool locks(const QJsonObject &entry)
    {
        if (m_periods.empty())
            return false;
        match(entry.value(QLatin1String("workspace_id")), entry.value(QLatin1String("user_id")));
        return overlaps(SyncState::instant(entry.value(QLatin1String("start_at"))),
            SyncState::instant(entry.value(QLatin1String("stop_at"))));
    }

    bool locks(const Record &entry)
    {
        if (m_periods.empty())
            return false;
        // JSON values compared with their types: texts with texts, without making values of them.
        if (entry.form(Record::WorkspaceId) == Record::Form::Typed && entry.form(Record::UserId) == Record::Form::Typed)
            matchTexts(entry.text(Record::WorkspaceId), entry.text(Record::UserId));
        else
            match(entry.value(Record::WorkspaceId), entry.value(Record::UserId));
        return overlaps(entry.instant(Record::StartAt), entry.instant(Record::StopAt));
    }

private:
    struct Period
    {
        QJsonValue workspace;
        QJsonValue user;
        std::optional<qint64> start;
        qint64 end;
    };

    void match(const QJsonValue &workspace, const QJsonValue &user)
    {
        if (m_matchedBy == By::Values && workspace == m_matchedWorkspace && user == m_matchedUser)
            return;
        m_matched.clear();
        for (const Period &period : m_periods) {
            if (period.workspace == workspace && period.user == user)
                m_matched.push_back(&period);
        }
        m_matchedWorkspace = workspace;
        m_matchedUser = user;
        m_matchedBy = By::Values;
    }

    void matchTexts(const QString &workspace, const QString &user)
    {
        if (m_matchedBy == By::Texts && workspace == m_matchedWorkspaceText && user == m_matchedUserText)
            return;
        m_matched.clear();
        for (const Period &period : m_periods) {
            if (period.workspace.isString() && period.user.isString() && period.workspace.toString() == workspace
                && period.user.toString() == user)
                m_matched.push_back(&period);
        }
        m_matchedWorkspaceText = workspace;
        m_matchedUserText = user;
        m_matchedBy = By::Texts;
    }

    bool overlaps(std::optional<qint64> start, std::optional<qint64> stop) const
    {
        if (m_matched.empty() || !start)
            return false;
        for (const Period *period : m_matched) {
            // An invalid period start counts as earlier than every valid stop.
            if (*start < period->end && (!stop || !period->start || *stop > *period->start))
                return true;
        }
        return false;
    }

    std::vector<Period> m_periods;
    std::vector<const Period *> m_matched;
    enum class By { Nothing, Values, Texts };
    By m_matchedBy = By::Nothing;
    QJsonValue m_matchedWorkspace;
    QJsonValue m_matchedUser;
    QString m_matchedWorkspaceText;
    QString m_matchedUserText;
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

// The entry a queued change starts from, as JSON.
QJsonObject entryOf(const Snapshot::Record &record)
{
    return record ? record->toJson() : QJsonObject();
}

// The own entries of a projection before the queue: ordered by id, one per id.
using OwnEntries = QList<Snapshot::Record>;

// A record's id as QJsonValue::toString() reads it: the typed text itself (sorting compares ids
// tens of thousands of times, without copying them), else the text made into `spare`.
const QString &idOf(const Record &record, QString &spare)
{
    if (record.form(Record::Id) == Record::Form::Typed)
        return record.text(Record::Id);
    spare = record.textOf(Record::Id);
    return spare;
}

bool idBefore(const Snapshot::Record &a, const Snapshot::Record &b)
{
    QString spareA;
    QString spareB;
    return idOf(*a, spareA) < idOf(*b, spareB);
}

// Where the entry of `id` is or would go.
OwnEntries::const_iterator ownPosition(const OwnEntries &own, const QString &id)
{
    return std::lower_bound(own.cbegin(), own.cend(), id, [](const Snapshot::Record &record, const QString &key) {
        QString spare;
        return idOf(*record, spare) < key;
    });
}

// Whether the entry at `at` has the id `id`.
bool holdsId(const OwnEntries &own, OwnEntries::const_iterator at, const QString &id)
{
    QString spare;
    return at != own.cend() && idOf(**at, spare) == id;
}

// The own entry of `id`, null when there is none.
Snapshot::Record ownEntry(const OwnEntries &own, const QString &id)
{
    const auto at = ownPosition(own, id);
    return holdsId(own, at, id) ? *at : nullptr;
}

// The entries that differ between two tables of records: those of `before` that `after` no longer
// holds (`gone`) and those of `after` that `before` did not hold (`come`). A record in both is the
// same entry. Tables read from one reply after another mostly hold the very same records in the
// same order, so only the stretch between their common start and common end is looked at; false
// when that stretch holds more than `most` records of either.
bool differences(const Snapshot::Table &before, const Snapshot::Table &after, qsizetype most,
    QList<Snapshot::Record> &gone, QList<Snapshot::Record> &come)
{
    const qsizetype common = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < common && before.at(head) == after.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < common - head && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    const qsizetype beforeCount = before.size() - head - tail;
    const qsizetype afterCount = after.size() - head - tail;
    if (beforeCount > most || afterCount > most)
        return false;
    // A record can also have moved within the stretch.
    QSet<const TimeEntryRecord *> held;
    for (qsizetype i = head; i < head + afterCount; ++i)
        held.insert(after.at(i).get());
    QSet<const TimeEntryRecord *> had;
    for (qsizetype i = head; i < head + beforeCount; ++i) {
        had.insert(before.at(i).get());
        if (!held.contains(before.at(i).get()))
            gone.append(before.at(i));
    }
    for (qsizetype i = head; i < head + afterCount; ++i) {
        if (!had.contains(after.at(i).get()))
            come.append(after.at(i));
    }
    return true;
}

// The user's entries of the selected workspace before the queue: ordered by id, one per id.
struct Own
{
    OwnEntries entries;
    // Whether they were taken from the cache: its table is this one, or differs from it in a few
    // records, whose ids `changed` are (the last projection's entries stand but for those).
    bool fromCache = false;
    QSet<QString> changed;
    // Whether no two of them share an id.
    bool unique = false;
};

Own ownEntries(const SyncState::Durable &state, const QString &userId, const SyncState::ProjectionCache *cache)
{
    const std::shared_ptr<const Snapshot::Table> &table = state.snapshot.table();
    const auto isOwn = [&](const Record &record) {
        return textOf(record, Record::UserId) == userId && textOf(record, Record::WorkspaceId) == state.workspace;
    };
    Own own;
    const bool sameScope = cache && cache->table && cache->user == userId && cache->workspace == state.workspace;
    if (sameScope && cache->table == table) {
        own.entries = cache->own;
        own.unique = cache->ownUnique;
        own.fromCache = true;
        return own;
    }
    // The next reply, with a colleague's new entry or an acknowledged change: only the records that
    // differ are looked at, as long as no id repeats (which one counts would depend on the order).
    constexpr qsizetype mostChanged = 64; // each one moves the projected entries along
    QList<Snapshot::Record> gone;
    QList<Snapshot::Record> come;
    if (sameScope && table && cache->ownUnique && differences(*cache->table, *table, mostChanged, gone, come)) {
        own.entries = cache->own;
        bool known = true;
        for (const Snapshot::Record &record : std::as_const(gone)) {
            if (!isOwn(*record))
                continue;
            const QString id = textOf(*record, Record::Id);
            const auto at = ownPosition(own.entries, id);
            known = at != own.entries.cend() && *at == record;
            if (!known)
                break;
            own.entries.removeAt(at - own.entries.cbegin());
            own.changed.insert(id);
        }
        for (qsizetype i = 0; known && i < come.size(); ++i) {
            const Snapshot::Record &record = come.at(i);
            if (!isOwn(*record))
                continue;
            const QString id = textOf(*record, Record::Id);
            const auto at = ownPosition(own.entries, id);
            known = !holdsId(own.entries, at, id);
            if (known) {
                own.entries.insert(at - own.entries.cbegin(), record);
                own.changed.insert(id);
            }
        }
        if (known) {
            own.unique = true;
            own.fromCache = true;
            return own;
        }
        own = Own();
    }
    for (const Snapshot::Record &record : state.snapshot.entries()) {
        if (isOwn(*record))
            own.entries.append(record);
    }
    // Of the entries that share an id, the one that came last stays.
    const qsizetype found = own.entries.size();
    sortKeepingLast(own.entries, idBefore);
    own.unique = own.entries.size() == found;
    return own;
}

// What the queue makes of the entities it touches (kept apart from the own entries), and the
// projected timer.
struct Queued
{
    QMap<QString, QJsonObject> entries;
    QSet<QString> touched;
    QJsonObject timer;
    // Whether every entry the queue made carries the id it is kept under (a change could rename
    // one), so that the entries come out ordered by the ids they carry.
    bool sorted = true;
};

// The stored server timer of this user, unless it is a leftover of a local projection, replaced by
// the snapshot's copy of the same entry when there is one.
QJsonObject startingTimer(const SyncState::Durable &state, const QString &userId, const OwnEntries &own)
{
    QJsonObject timer = state.timer;
    if (timer.value(QLatin1String("user_id")).toString() != userId
        || timer.value(QLatin1String("local_pending")).toBool())
        return QJsonObject();
    if (timer.isEmpty())
        return timer;
    if (const Snapshot::Record snapshotCopy = ownEntry(own, timer.value(QLatin1String("id")).toString())) {
        if (snapshotCopy->isString(Record::StopAt) || snapshotCopy->isString(Record::DeletedAt))
            return QJsonObject();
        return snapshotCopy->toJson();
    }
    return timer;
}

// Applies one queued mutation to the entry it starts from; false when it changes nothing there (a
// change of an entity that is neither the user's nor created earlier in the queue).
bool applyMutation(QJsonObject &entry, const QJsonObject &mutation, const QString &entityId, const QString &workspace,
    const QString &userId)
{
    const QLatin1String stopKey("stop_at");
    const QLatin1String deletedKey("deleted_at");
    const QString operation = mutation.value(QLatin1String("operation")).toString();
    const QJsonObject payload = mutation.value(QLatin1String("payload")).toObject();
    if (operation == QLatin1String("entry.create") || operation == QLatin1String("timer.start")) {
        entry = payload;
        entry.insert(QLatin1String("id"), entityId);
        entry.insert(QLatin1String("workspace_id"), workspace);
        entry.insert(QLatin1String("user_id"), userId);
        entry.insert(QLatin1String("version"), 1);
        entry.insert(deletedKey, QJsonValue::Null);
        if (!payload.contains(stopKey))
            entry.insert(stopKey, QJsonValue::Null);
        return true;
    }
    if (entry.isEmpty())
        return false;
    if (operation == QLatin1String("entry.update")) {
        for (auto key = payload.constBegin(); key != payload.constEnd(); ++key)
            entry.insert(key.key(), key.value());
    } else if (operation == QLatin1String("timer.stop")) {
        // A paused timer stops at the moment it was paused.
        const QJsonValue paused = entry.value(QLatin1String("paused_at"));
        entry.insert(stopKey, paused.isString() && !paused.toString().isEmpty() ? paused : payload.value(stopKey));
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
    return true;
}

Queued applyQueue(const SyncState::Durable &state, const QString &userId, const OwnEntries &own)
{
    Queued queued;
    queued.timer = startingTimer(state, userId, own);
    QSet<QString> blocked;
    for (const QJsonValue &item : state.queue) {
        if (SyncState::isBlocked(item))
            blocked.insert(item.toObject()
                               .value(QLatin1String("mutation"))
                               .toObject()
                               .value(QLatin1String("entity_id"))
                               .toString());
    }
    for (const QJsonValue &item : state.queue) {
        const QJsonObject mutation = item.toObject().value(QLatin1String("mutation")).toObject();
        if (mutation.value(QLatin1String("workspace_id")).toString() != state.workspace)
            continue;
        const QString entityId = mutation.value(QLatin1String("entity_id")).toString();
        const auto earlier = queued.entries.constFind(entityId);
        QJsonObject entry = earlier != queued.entries.constEnd() ? *earlier : entryOf(ownEntry(own, entityId));
        if (!applyMutation(entry, mutation, entityId, state.workspace, userId))
            continue;

        // Whole seconds, truncated toward zero as QDateTime::secsTo counts them; without a valid
        // start there is no duration to speak of either.
        const std::optional<qint64> start = SyncState::instant(entry.value(QLatin1String("start_at")));
        const std::optional<qint64> stop = SyncState::instant(entry.value(QLatin1String("stop_at")));
        entry.insert(QLatin1String("duration_seconds"),
            start && stop ? QJsonValue((*stop - *start) / 1000) : QJsonValue(QJsonValue::Null));
        entry.insert(QLatin1String("local_pending"), true);
        const bool entityIsBlocked = blocked.contains(entityId);
        entry.insert(QLatin1String("local_conflict"), entityIsBlocked);
        queued.entries.insert(entityId, entry);
        queued.touched.insert(entityId);

        // A refused change must not move the timer: it shows as the server (or an earlier change
        // of another entity) left it.
        if (entityIsBlocked)
            continue;
        if (entry.value(QLatin1String("stop_at")).isNull() && !entry.value(QLatin1String("deleted_at")).isString())
            queued.timer = entry;
        else if (queued.timer.value(QLatin1String("id")).toString() == entityId)
            queued.timer = QJsonObject();
    }
    for (auto entry = queued.entries.cbegin(); entry != queued.entries.cend() && queued.sorted; ++entry)
        queued.sorted = entry->value(QLatin1String("id")).toString() == entry.key();
    return queued;
}

// How each entry is projected: an own record, or what the queue made of it, with its lock.
struct Projector
{
    PeriodIndex &periods;
    SyncState::EntryFinish finish;
    ProjectedEntry own(const Snapshot::Record &record)
    {
        return ProjectedEntry::own(record, periods.locks(*record), finish);
    }
    ProjectedEntry queued(const QJsonObject &entry)
    {
        return ProjectedEntry::made(entry, periods.locks(entry), finish);
    }
};

// Every entry projected: the own entries and those the queue made, in the order of their ids; a
// queued entry takes the place of the own entry of its id.
ProjectedEntries projectAll(const OwnEntries &own, const Queued &queued, Projector project)
{
    ProjectedEntries entries;
    entries.reserve(own.size() + queued.entries.size());
    auto ownAt = own.cbegin();
    auto queuedEntry = queued.entries.cbegin();
    while (ownAt != own.cend() || queuedEntry != queued.entries.cend()) {
        QString spare;
        const QString *ownId = ownAt != own.cend() ? &idOf(**ownAt, spare) : nullptr;
        const bool takeQueued = queuedEntry != queued.entries.cend() && (!ownId || !(*ownId < queuedEntry.key()));
        if (takeQueued) {
            if (ownId && *ownId == queuedEntry.key())
                ++ownAt;
            entries.append(project.queued(*queuedEntry));
            ++queuedEntry;
        } else {
            entries.append(project.own(*ownAt));
            ++ownAt;
        }
    }
    return entries;
}

// The last projection's entries with the entries of the ids in `redo` projected again: replaced,
// put in their place by id, or removed where neither the snapshot nor the queue has one now.
ProjectedEntries projectAgain(
    ProjectedEntries entries, const QSet<QString> &redo, const OwnEntries &own, const Queued &queued, Projector project)
{
    for (const QString &id : redo) {
        std::optional<ProjectedEntry> value;
        if (const auto made = queued.entries.constFind(id); made != queued.entries.constEnd())
            value = project.queued(*made);
        else if (const Snapshot::Record entry = ownEntry(own, id))
            value = project.own(entry);
        const auto place = std::lower_bound(entries.cbegin(), entries.cend(), id,
            [](const ProjectedEntry &entry, const QString &key) { return entry.id() < key; });
        const qsizetype at = place - entries.cbegin();
        const bool present = at < entries.size() && entries.at(at).id() == id;
        if (value && present)
            entries.replace(at, *value);
        else if (value)
            entries.insert(at, *value);
        else if (present)
            entries.removeAt(at);
    }
    return entries;
}

} // namespace

QJsonObject SyncState::project(const QJsonObject &state)
{
    return project(durableMembers(state), nullptr);
}

QJsonObject SyncState::project(const QJsonObject &state, ProjectionCache *cache, EntryFinish finish)
{
    return project(durableMembers(state), cache, finish);
}

QJsonObject SyncState::project(const Durable &state, ProjectionCache *cache, EntryFinish finish)
{
    const Projection projection = projectEntries(state, cache, finish);
    QJsonArray entries;
    for (const ProjectedEntry &entry : projection.entries)
        entries.append(entry.toJson());
    return QJsonObject { { QLatin1String("entries"), entries }, { QLatin1String("timer"), projection.timer } };
}

SyncState::Projection SyncState::projectEntries(const Durable &state, ProjectionCache *cache, EntryFinish finish)
{
    const QString userId = state.me.value(QLatin1String("id")).toString();
    Own own = ownEntries(state, userId, cache);
    Queued queued = applyQueue(state, userId, own.entries);
    const QJsonArray periodList = state.snapshot.periods();
    PeriodIndex periods(periodList);
    const Projector project { periods, finish };
    ProjectedEntries entries;
    const bool again
        = own.fromCache && cache->finish == finish && cache->periods == periodList && cache->sorted && queued.sorted;
    if (again) {
        // Only the queue or a few records changed since the last projection: what it projected
        // stands but for the entries the queue touched then or touches now and the own entries
        // that changed.
        QSet<QString> redo = queued.touched;
        redo.unite(cache->touched);
        redo.unite(own.changed);
        entries = projectAgain(cache->projected, redo, own.entries, queued, project);
    } else {
        entries = projectAll(own.entries, queued, project);
    }
    if (cache) {
        cache->lastPath = again ? ProjectionCache::Path::Again : ProjectionCache::Path::All;
        cache->periods = periodList;
        cache->finish = finish;
        cache->user = userId;
        cache->workspace = state.workspace;
        cache->table = state.snapshot.table();
        cache->own = std::move(own.entries);
        cache->ownUnique = own.unique;
        cache->projected = entries;
        cache->touched = std::move(queued.touched);
        cache->sorted = queued.sorted;
    }
    return Projection { std::move(entries), std::move(queued.timer) };
}

bool SyncState::isLocked(const QJsonObject &entry, const QJsonArray &periods)
{
    return PeriodIndex(periods).locks(entry);
}

bool SyncState::spanLocked(const QJsonObject &snapshot, const QString &workspace, const QJsonObject &me,
    const QString &start, const QString &stop)
{
    const QJsonObject span {
        { QLatin1String("workspace_id"), workspace },
        { QLatin1String("user_id"), me.value(QLatin1String("id")) },
        { QLatin1String("start_at"), start },
        { QLatin1String("stop_at"), stop },
    };
    return isLocked(span, snapshot.value(QLatin1String("timesheet_periods")).toArray());
}
