#include "records/projectedentry.h"

#include "records/isoinstant.h"

#include <QVariantMap>

#include <array>
#include <atomic>

namespace {

constexpr QLatin1String lockKey("period_locked");

std::optional<TimeEntryRecord::Member> memberOf(QLatin1String key)
{
    return TimeEntryRecord::memberOf(std::string_view(key.data(), size_t(key.size())));
}

// A variant holding an entry reads as its JSON wherever a JSON object or a map is asked of it.
[[maybe_unused]] const bool conversionsRegistered = [] {
    QMetaType::registerConverter<ProjectedEntry, QJsonObject>(&ProjectedEntry::toJson);
    QMetaType::registerConverter<ProjectedEntry, QVariantMap>(
        [](const ProjectedEntry &entry) { return entry.toJson().toVariantMap(); });
    return true;
}();

// The finishes entries are made with, by number. They are few (one per kind of list the window
// shows), so an entry keeps its finish's number here rather than the pointer, and stays small enough
// for a variant to hold in place. Slot 0 stands for no finish.
std::array<std::atomic<ProjectedEntry::Finish>, 16> finishes {};

quint8 numberOf(ProjectedEntry::Finish finish)
{
    if (!finish)
        return 0;
    for (size_t number = 1; number < finishes.size(); ++number) {
        ProjectedEntry::Finish held = finishes[number].load(std::memory_order_acquire);
        if (!held && finishes[number].compare_exchange_strong(held, finish, std::memory_order_acq_rel))
            return quint8(number);
        if (held == finish)
            return quint8(number);
    }
    qFatal("ProjectedEntry: more kinds of finish than it has room for");
}

} // namespace

ProjectedEntry::Finish ProjectedEntry::finish() const
{
    return m_finish ? finishes[m_finish].load(std::memory_order_acquire) : nullptr;
}

ProjectedEntry ProjectedEntry::own(Snapshot::Record record, bool locked, Finish finish)
{
    static_assert(sizeof(ProjectedEntry) <= 3 * sizeof(void *));
    ProjectedEntry entry;
    entry.m_entry = std::move(record);
    entry.m_isRecord = true;
    entry.m_lock = locked ? Lock::Locked : Lock::Unlocked;
    entry.m_finish = numberOf(finish);
    return entry;
}

ProjectedEntry ProjectedEntry::made(QJsonObject made, bool locked, Finish finish)
{
    ProjectedEntry entry = plain(std::move(made), finish);
    entry.m_lock = locked ? Lock::Locked : Lock::Unlocked;
    return entry;
}

ProjectedEntry ProjectedEntry::plain(QJsonObject made, Finish finish)
{
    ProjectedEntry entry;
    entry.m_entry = std::make_shared<const QJsonObject>(std::move(made));
    entry.m_finish = numberOf(finish);
    return entry;
}

QList<ProjectedEntry> ProjectedEntry::plain(const QJsonArray &entries, Finish finish)
{
    QList<ProjectedEntry> made;
    made.reserve(entries.size());
    for (const QJsonValue &entry : entries)
        made.append(plain(entry.toObject(), finish));
    return made;
}

QJsonValue ProjectedEntry::value(QLatin1String key) const
{
    // As toJson() would hold it: the lock over the entry's own member, the entry's members, and
    // only what is neither from the finish (which adds members of its own).
    if (key == lockKey && m_lock != Lock::Absent)
        return m_lock == Lock::Locked;
    if (const TimeEntryRecord *entry = record()) {
        if (const std::optional<Member> member = memberOf(key))
            return entry->value(*member);
    } else if (const QJsonObject *entry = made()) {
        const QJsonValue own = entry->value(key);
        if (!m_finish || !own.isUndefined())
            return own;
    }
    return isEmpty() ? QJsonValue(QJsonValue::Undefined) : toJson().value(key);
}

QJsonValue ProjectedEntry::value(Member member) const
{
    if (const TimeEntryRecord *entry = record())
        return entry->value(member);
    const QJsonObject *entry = made();
    return entry ? entry->value(TimeEntryRecord::key(member)) : QJsonValue(QJsonValue::Undefined);
}

QString ProjectedEntry::textOf(Member member) const
{
    const TimeEntryRecord *entry = record();
    return entry ? entry->textOf(member) : value(member).toString();
}

bool ProjectedEntry::isString(Member member) const
{
    const TimeEntryRecord *entry = record();
    return entry ? entry->isString(member) : value(member).isString();
}

bool ProjectedEntry::isNull(Member member) const
{
    const TimeEntryRecord *entry = record();
    return entry ? entry->form(member) == TimeEntryRecord::Form::Null : value(member).isNull();
}

ProjectedEntry::StartKey ProjectedEntry::startKey() const
{
    const TimeEntryRecord *entry = record();
    if (entry && entry->form(Member::StartAt) == TimeEntryRecord::Form::Typed)
        return { entry->instant(Member::StartAt), QString() };
    return { std::nullopt, textOf(Member::StartAt) };
}

int ProjectedEntry::StartKey::compare(const StartKey &a, const StartKey &b)
{
    if (a.instant && b.instant)
        return *a.instant < *b.instant ? -1 : *a.instant > *b.instant ? 1 : 0;
    const auto textOf
        = [](const StartKey &key) { return key.instant ? IsoInstant::canonicalText(*key.instant) : key.text; };
    return QString::compare(textOf(a), textOf(b), Qt::CaseSensitive);
}

QJsonObject ProjectedEntry::toJson() const
{
    QJsonObject entry = record() ? record()->toJson() : made() ? *made() : QJsonObject();
    if (m_lock != Lock::Absent)
        entry.insert(lockKey, m_lock == Lock::Locked);
    if (const Finish finishing = finish())
        finishing(entry);
    return entry;
}

bool ProjectedEntry::operator==(const ProjectedEntry &other) const
{
    if (same(other))
        return true;
    const TimeEntryRecord *entry = record();
    const TimeEntryRecord *otherEntry = other.record();
    if (m_lock == other.m_lock && m_finish == other.m_finish && entry && otherEntry)
        return *entry == *otherEntry || entry->toJson() == otherEntry->toJson();
    return toJson() == other.toJson();
}
