#include "records/timeentryrecord.h"

#include "records/isoinstant.h"
#include "records/recordreader.h"
#include "records/recordwriter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using Member = TimeEntryRecord::Member;

const QLatin1String keys[TimeEntryRecord::MemberCount] = {
    QLatin1String("id"),
    QLatin1String("workspace_id"),
    QLatin1String("user_id"),
    QLatin1String("description"),
    QLatin1String("project_id"),
    QLatin1String("task_id"),
    QLatin1String("merged_into_id"),
    QLatin1String("start_at"),
    QLatin1String("stop_at"),
    QLatin1String("paused_at"),
    QLatin1String("deleted_at"),
    QLatin1String("created_at"),
    QLatin1String("updated_at"),
    QLatin1String("version"),
    QLatin1String("duration_seconds"),
    QLatin1String("billable"),
    QLatin1String("tag_ids"),
};

int instantSlot(Member member)
{
    return member - TimeEntryRecord::StartAt;
}

} // namespace

QLatin1String TimeEntryRecord::key(Member member)
{
    return keys[member];
}

std::optional<TimeEntryRecord::Member> TimeEntryRecord::memberOf(std::string_view key)
{
    for (int member = 0; member < MemberCount; ++member) {
        if (key == std::string_view(keys[member].data(), size_t(keys[member].size())))
            return Member(member);
    }
    return std::nullopt;
}

QString &TimeEntryRecord::Shared::text(Member member)
{
    switch (member) {
    case WorkspaceId:
        return workspaceId;
    case UserId:
        return userId;
    case ProjectId:
        return projectId;
    case TaskId:
        return taskId;
    default:
        return mergedIntoId;
    }
}

const QString &TimeEntryRecord::text(Member member) const
{
    static const QString none;
    if (!isText(member) || form(member) != Form::Typed)
        return none;
    if (member == Id)
        return m_id;
    if (member == Description)
        return m_description;
    return m_shared ? const_cast<Shared &>(*m_shared).text(member) : none;
}

QString TimeEntryRecord::textOf(Member member) const
{
    switch (form(member)) {
    case Form::Typed:
        if (isText(member))
            return text(member);
        return isInstant(member) ? IsoInstant::canonicalText(m_instants[instantSlot(member)]) : QString();
    case Form::Kept:
        return value(member).toString();
    default:
        return QString();
    }
}

std::optional<qint64> TimeEntryRecord::instant(Member member) const
{
    const int slot = instantSlot(member);
    if (form(member) == Form::Typed || (form(member) == Form::Kept && m_keptInstant[slot]))
        return m_instants[slot];
    return std::nullopt;
}

qint64 TimeEntryRecord::integer(Member member) const
{
    if (form(member) != Form::Typed)
        return 0;
    return member == Version ? m_version : m_duration;
}

const QStringList &TimeEntryRecord::tagIds() const
{
    static const QStringList none;
    return form(TagIds) == Form::Typed && m_shared ? m_shared->tagIds : none;
}

bool TimeEntryRecord::isString(Member member) const
{
    switch (form(member)) {
    case Form::Typed:
        return isText(member) || isInstant(member);
    case Form::Kept:
        return value(member).isString();
    default:
        return false;
    }
}

QJsonValue TimeEntryRecord::value(Member member) const
{
    switch (form(member)) {
    case Form::Absent:
        return QJsonValue(QJsonValue::Undefined);
    case Form::Null:
        return QJsonValue(QJsonValue::Null);
    case Form::Kept:
        // Kept members are seldom asked for (the fields hold what the client reads).
        return QJsonDocument::fromJson(m_whole ? m_kept : '{' + m_kept + '}').object().value(key(member));
    case Form::Typed:
        break;
    }
    if (isText(member))
        return text(member);
    if (isInstant(member))
        return textOf(member);
    if (isInteger(member))
        return integer(member);
    if (member == Billable)
        return m_billable;
    return QJsonArray::fromStringList(tagIds());
}

QJsonObject TimeEntryRecord::toJson() const
{
    return QJsonDocument::fromJson(m_whole ? m_kept : RecordWriter::text(*this)).object();
}

TimeEntryRecord TimeEntryRecord::fromJson(const QJsonObject &entry)
{
    return RecordReader::entry(QJsonDocument(entry).toJson(QJsonDocument::Compact)).value_or(TimeEntryRecord());
}

bool TimeEntryRecord::operator==(const TimeEntryRecord &other) const
{
    return m_id == other.m_id && m_description == other.m_description
        && (m_shared == other.m_shared || (m_shared && other.m_shared && *m_shared == *other.m_shared))
        && m_kept == other.m_kept && m_instants == other.m_instants && m_version == other.m_version
        && m_duration == other.m_duration && m_forms == other.m_forms && m_keptInstant == other.m_keptInstant
        && m_billable == other.m_billable && m_whole == other.m_whole;
}

TimeEntryRecord::Builder::Builder()
{
    m_record.m_shared = m_shared;
}

QString &TimeEntryRecord::Builder::textField(Member member)
{
    if (member == Id)
        return m_record.m_id;
    if (member == Description)
        return m_record.m_description;
    return m_shared->text(member);
}

bool TimeEntryRecord::Builder::first(Member member)
{
    if (!m_seen[member]) {
        m_seen[member] = true;
        return true;
    }
    const Form how = m_record.form(member);
    if (how == Form::Null || how == Form::Typed)
        moveToKept(member);
    return false;
}

void TimeEntryRecord::Builder::appendKeptKey(QByteArrayView quotedKey)
{
    if (!m_kept.isEmpty())
        m_kept.append(',');
    m_kept.append(quotedKey).append(':');
}

void TimeEntryRecord::Builder::moveToKept(Member member)
{
    appendKeptKey('"' + QByteArray(keys[member].data(), keys[member].size()) + '"');
    RecordWriter::writeValue(m_record, member, m_kept);
    if (isInstant(member))
        m_record.m_keptInstant[instantSlot(member)] = m_record.form(member) == Form::Typed;
    if (isText(member))
        textField(member) = QString();
    else if (member == TagIds)
        m_shared->tagIds = QStringList();
    m_record.m_forms[member] = Form::Kept;
}

void TimeEntryRecord::Builder::text(Member member, QString value)
{
    const bool again = !first(member);
    textField(member) = std::move(value);
    m_record.m_forms[member] = Form::Typed;
    if (again)
        moveToKept(member);
}

void TimeEntryRecord::Builder::null(Member member)
{
    const bool again = !first(member);
    m_record.m_forms[member] = Form::Null;
    if (again)
        moveToKept(member);
}

void TimeEntryRecord::Builder::instant(Member member, qint64 milliseconds)
{
    const bool again = !first(member);
    m_record.m_instants[instantSlot(member)] = milliseconds;
    m_record.m_forms[member] = Form::Typed;
    if (again)
        moveToKept(member);
}

void TimeEntryRecord::Builder::integer(Member member, qint64 value)
{
    const bool again = !first(member);
    (member == Version ? m_record.m_version : m_record.m_duration) = value;
    m_record.m_forms[member] = Form::Typed;
    if (again)
        moveToKept(member);
}

void TimeEntryRecord::Builder::billable(bool value)
{
    const bool again = !first(Billable);
    m_record.m_billable = value;
    m_record.m_forms[Billable] = Form::Typed;
    if (again)
        moveToKept(Billable);
}

void TimeEntryRecord::Builder::tagIds(QStringList value)
{
    const bool again = !first(TagIds);
    m_shared->tagIds = std::move(value);
    m_record.m_forms[TagIds] = Form::Typed;
    if (again)
        moveToKept(TagIds);
}

void TimeEntryRecord::Builder::kept(
    QByteArrayView quotedKey, QByteArrayView value, std::optional<Member> known, std::optional<qint64> instant)
{
    if (known)
        keptInWhole(*known, instant);
    appendKeptKey(quotedKey);
    m_kept.append(value);
}

void TimeEntryRecord::Builder::keptInWhole(Member member, std::optional<qint64> instant)
{
    first(member);
    m_record.m_forms[member] = Form::Kept;
    if (isInstant(member)) {
        m_record.m_keptInstant[instantSlot(member)] = instant.has_value();
        m_record.m_instants[instantSlot(member)] = instant.value_or(0);
    }
}

TimeEntryRecord TimeEntryRecord::Builder::take()
{
    // The record gets a copy of exactly its length; the buffer stays for the next record.
    if (!m_kept.isEmpty())
        m_record.m_kept = QByteArray(m_kept.constData(), m_kept.size());
    m_kept.resize(0);
    m_seen = {};
    TimeEntryRecord record = std::exchange(m_record, TimeEntryRecord());
    // The shared ids: the block given to a record before with the same, else a block of their own.
    if (*m_shared == Shared()) {
        record.m_shared = nullptr;
    } else {
        std::shared_ptr<const Shared> &block = m_shareds[*m_shared];
        if (!block)
            block = std::make_shared<const Shared>(*m_shared);
        record.m_shared = block;
        *m_shared = Shared();
    }
    m_record.m_shared = m_shared;
    return record;
}

TimeEntryRecord TimeEntryRecord::Builder::takeWhole(QByteArrayView text)
{
    m_kept = text.toByteArray();
    m_record.m_whole = true;
    return take();
}
