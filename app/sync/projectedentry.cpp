/*
 * Presents a time entry from one of two sources, a shared typed record or a ready JSON object,
 * with a lock state and an optional finish function on top. toJson() builds the full form in the
 * order source, lock, finish. value() by key answers early where it can and otherwise falls back
 * to toJson(), while the accessors that take a Member read the source alone, without lock or
 * finish.
 */
#include "sync/projectedentry.h"

#include "sync/isoinstant.h"

#include <QVariantMap>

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

} // namespace

ProjectedEntry ProjectedEntry::own(Snapshot::Record record, bool locked, Finish finish)
{
    ProjectedEntry entry;
    entry.m_record = std::move(record);
    entry.m_lock = locked ? Lock::Locked : Lock::Unlocked;
    entry.m_finish = finish;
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
    entry.m_made = std::make_shared<const QJsonObject>(std::move(made));
    entry.m_finish = finish;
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
    // A key with a typed member spares building JSON. Other keys, such as one the finish adds,
    // need the full form below.
    if (m_record) {
        if (const std::optional<Member> member = memberOf(key))
            return m_record->value(*member);
    } else if (m_made) {
        const QJsonValue own = m_made->value(key);
        // Without a finish the object's answer is final, even when undefined. With one, a missing
        // key may still be added, so the full form is built.
        if (!m_finish || !own.isUndefined())
            return own;
    }
    return isEmpty() ? QJsonValue(QJsonValue::Undefined) : toJson().value(key);
}

QJsonValue ProjectedEntry::value(Member member) const
{
    if (m_record)
        return m_record->value(member);
    return m_made ? m_made->value(TimeEntryRecord::key(member)) : QJsonValue(QJsonValue::Undefined);
}

QString ProjectedEntry::textOf(Member member) const
{
    return m_record ? m_record->textOf(member) : value(member).toString();
}

bool ProjectedEntry::isString(Member member) const
{
    return m_record ? m_record->isString(member) : value(member).isString();
}

bool ProjectedEntry::isNull(Member member) const
{
    return m_record ? m_record->form(member) == TimeEntryRecord::Form::Null : value(member).isNull();
}

ProjectedEntry::StartKey ProjectedEntry::startKey() const
{
    if (m_record && m_record->form(Member::StartAt) == TimeEntryRecord::Form::Typed)
        return { m_record->instant(Member::StartAt), QString() };
    return { std::nullopt, textOf(Member::StartAt) };
}

int ProjectedEntry::StartKey::compare(const StartKey &a, const StartKey &b)
{
    // Two instants compare as numbers, without building strings: 1000 against 2000 gives -1. If
    // either side has only text, an instant on the other side is written in canonical form and
    // both compare as strings.
    if (a.instant && b.instant)
        return *a.instant < *b.instant ? -1 : *a.instant > *b.instant ? 1 : 0;
    const auto textOf = [](const StartKey &key) { return key.instant ? IsoInstant::canonicalText(*key.instant) : key.text; };
    return QString::compare(textOf(a), textOf(b), Qt::CaseSensitive);
}

QJsonObject ProjectedEntry::toJson() const
{
    QJsonObject entry = m_record ? m_record->toJson() : m_made ? *m_made : QJsonObject();
    // Replaces any member of that name from the source, and comes before the finish so that the
    // finish sees the lock.
    if (m_lock != Lock::Absent)
        entry.insert(lockKey, m_lock == Lock::Locked);
    if (m_finish)
        m_finish(entry);
    return entry;
}

bool ProjectedEntry::operator==(const ProjectedEntry &other) const
{
    if (same(other))
        return true;
    // With equal lock and finish, the records alone decide. Records that compare unequal may still
    // give the same JSON, so that is tried before answering false.
    if (m_lock == other.m_lock && m_finish == other.m_finish && m_record && other.m_record)
        return *m_record == *other.m_record || m_record->toJson() == other.m_record->toJson();
    return toJson() == other.toJson();
}

