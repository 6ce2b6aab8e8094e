#include "sync/timeentryrecord.h"

#include "sync/isoinstant.h"
#include "sync/jsontext.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

namespace {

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

const QString &emptyText()
{
    static const QString empty;
    return empty;
}

int instantSlot(TimeEntryRecord::Member member)
{
    return member - TimeEntryRecord::StartAt;
}

// The canonical instant of a text, as IsoInstant::readCanonical, for UTF-16 text.
std::optional<qint64> canonicalInstant(QStringView text)
{
    if (text.size() != IsoInstant::canonicalLength)
        return std::nullopt;
    char bytes[IsoInstant::canonicalLength];
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() >= 0x80)
            return std::nullopt;
        bytes[i] = char(text[i].unicode());
    }
    return IsoInstant::readCanonical(std::string_view(bytes, sizeof bytes));
}

// The compact JSON text of one value.
QByteArray valueText(const QJsonValue &value)
{
    const QByteArray text = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return text.sliced(1, text.size() - 2);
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

const QString &TimeEntryRecord::text(Member member) const
{
    if (!isText(member) || form(member) != Form::Typed)
        return emptyText();
    if (member == Id)
        return m_id;
    if (member == Description)
        return m_description;
    return m_shared ? const_cast<Shared &>(*m_shared).text(member) : emptyText();
}

const QStringList &TimeEntryRecord::tagIds() const
{
    static const QStringList none;
    return m_shared ? m_shared->tagIds : none;
}

TimeEntryRecord::RawText::RawText(QByteArrayView text)
{
    if (text.isEmpty())
        return;
    const qsizetype length = text.size();
    m_block = static_cast<char *>(::operator new(sizeof length + size_t(length)));
    std::memcpy(m_block, &length, sizeof length);
    std::memcpy(m_block + sizeof length, text.data(), size_t(length));
}

TimeEntryRecord::RawText::~RawText()
{
    ::operator delete(m_block);
}

QByteArrayView TimeEntryRecord::RawText::view() const
{
    if (!m_block)
        return {};
    qsizetype length = 0;
    std::memcpy(&length, m_block, sizeof length);
    return QByteArrayView(m_block + sizeof length, length);
}

bool TimeEntryRecord::operator==(const TimeEntryRecord &other) const
{
    return m_id == other.m_id && m_description == other.m_description
        && (m_shared == other.m_shared || (m_shared && other.m_shared && *m_shared == *other.m_shared))
        && m_raw == other.m_raw && std::equal(std::begin(m_instants), std::end(m_instants), other.m_instants)
        && m_version == other.m_version && m_duration == other.m_duration && m_forms == other.m_forms
        && m_rawInstants == other.m_rawInstants && m_billable == other.m_billable;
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

QString TimeEntryRecord::textOf(Member member) const
{
    switch (form(member)) {
    case Form::Typed:
        if (isText(member))
            return text(member);
        if (isInstant(member))
            return IsoInstant::canonicalText(m_instants[instantSlot(member)]);
        return QString();
    case Form::Raw:
        return value(member).toString();
    default:
        return QString();
    }
}

std::optional<qint64> TimeEntryRecord::instant(Member member) const
{
    const int slot = instantSlot(member);
    const Form how = form(member);
    if (how == Form::Typed || (how == Form::Raw && (m_rawInstants & (1 << slot))))
        return m_instants[slot];
    return std::nullopt;
}

bool TimeEntryRecord::isString(Member member) const
{
    switch (form(member)) {
    case Form::Typed:
        return isText(member) || isInstant(member);
    case Form::Raw:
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
    case Form::Raw:
        return QJsonDocument::fromJson('{' + m_raw.view().toByteArray() + '}').object().value(key(member));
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
    QJsonObject entry;
    if (!m_raw.isEmpty())
        entry = QJsonDocument::fromJson('{' + m_raw.view().toByteArray() + '}').object();
    for (int member = 0; member < MemberCount; ++member) {
        const Form how = form(Member(member));
        if (how == Form::Null || how == Form::Typed)
            entry.insert(keys[member], value(Member(member)));
    }
    return entry;
}

// What a record writes goes through one of these twice: first to count its exact length, then to
// write it in place, so that a snapshot's tens of thousands of records are written without growing
// any buffer or making any value on the way.
struct TimeEntryRecord::Measure
{
    qsizetype length = 0;
    void bytes(const char *, qsizetype size) { length += size; }
    void string(QStringView text) { length += JsonText::stringLength(text); }
    void integer(qint64 value) { length += JsonText::integerLength(value); }
};

struct TimeEntryRecord::Write
{
    char *at;
    void bytes(const char *data, qsizetype size)
    {
        std::memcpy(at, data, size_t(size));
        at += size;
    }
    void string(QStringView text) { at = JsonText::writeString(at, text); }
    void integer(qint64 value) { at = JsonText::writeInteger(at, value); }
};

template<typename Out> void TimeEntryRecord::printValue(Member member, Out &out) const
{
    if (form(member) == Form::Null) {
        out.bytes("null", 4);
    } else if (isText(member)) {
        out.string(text(member));
    } else if (isInstant(member)) {
        char quoted[IsoInstant::canonicalLength + 2];
        quoted[0] = '"';
        IsoInstant::writeCanonical(m_instants[instantSlot(member)], quoted + 1);
        quoted[IsoInstant::canonicalLength + 1] = '"';
        out.bytes(quoted, sizeof quoted);
    } else if (isInteger(member)) {
        out.integer(integer(member));
    } else if (member == Billable) {
        if (m_billable)
            out.bytes("true", 4);
        else
            out.bytes("false", 5);
    } else {
        out.bytes("[", 1);
        const QStringList &tags = tagIds();
        for (qsizetype i = 0; i < tags.size(); ++i) {
            if (i > 0)
                out.bytes(",", 1);
            out.string(tags.at(i));
        }
        out.bytes("]", 1);
    }
}

template<typename Out> void TimeEntryRecord::print(Out &out) const
{
    out.bytes("{", 1);
    bool first = true;
    for (int member = 0; member < MemberCount; ++member) {
        const Form how = form(Member(member));
        if (how != Form::Null && how != Form::Typed)
            continue;
        if (!first)
            out.bytes(",", 1);
        first = false;
        out.bytes("\"", 1);
        out.bytes(keys[member].data(), keys[member].size());
        out.bytes("\":", 2);
        printValue(Member(member), out);
    }
    if (!m_raw.isEmpty()) {
        if (!first)
            out.bytes(",", 1);
        out.bytes(m_raw.view().data(), m_raw.view().size());
    }
    out.bytes("}", 1);
}

void TimeEntryRecord::writeValue(Member member, QByteArray &out) const
{
    Measure measure;
    printValue(member, measure);
    const qsizetype start = out.size();
    out.resize(start + measure.length);
    Write write { out.data() + start };
    printValue(member, write);
}

qsizetype TimeEntryRecord::textSize() const
{
    Measure measure;
    print(measure);
    return measure.length;
}

void TimeEntryRecord::write(QByteArray &out) const
{
    Measure measure;
    print(measure);
    const qsizetype start = out.size();
    out.resize(start + measure.length);
    Write write { out.data() + start };
    print(write);
    Q_ASSERT(write.at == out.constData() + out.size());
}

QByteArray TimeEntryRecord::text() const
{
    QByteArray out;
    write(out);
    return out;
}

TimeEntryRecord TimeEntryRecord::fromJson(const QJsonObject &entry)
{
    Builder builder;
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) {
        const QString name = it.key();
        const QJsonValue value = it.value();
        const QByteArray utf8 = name.toUtf8();
        const std::optional<Member> member = memberOf(std::string_view(utf8.constData(), size_t(utf8.size())));
        if (member && value.isNull()) {
            builder.null(*member);
            continue;
        }
        if (member && isText(*member) && value.isString()) {
            builder.text(*member, value.toString());
            continue;
        }
        std::optional<qint64> rawInstant;
        if (member && isInstant(*member) && value.isString()) {
            const QString text = value.toString();
            if (const std::optional<qint64> canonical = canonicalInstant(text)) {
                builder.instant(*member, *canonical);
                continue;
            }
            rawInstant = IsoInstant::readAny(text);
        }
        if (member && isInteger(*member) && value.isDouble()) {
            // Qt holds a whole number as an integer however it was written; one that compares equal
            // to its integer is written as that integer.
            const qint64 whole = value.toInteger();
            if (QJsonValue(whole) == value) {
                builder.integer(*member, whole);
                continue;
            }
        }
        if (member == Billable && value.isBool()) {
            builder.billable(value.toBool());
            continue;
        }
        if (member == TagIds && value.isArray()) {
            const QJsonArray tags = value.toArray();
            QStringList ids;
            ids.reserve(tags.size());
            for (const QJsonValue &tag : tags) {
                if (!tag.isString())
                    break;
                ids.append(tag.toString());
            }
            if (ids.size() == tags.size()) {
                builder.tagIds(std::move(ids));
                continue;
            }
        }
        builder.raw(name, valueText(value), member, rawInstant);
    }
    return builder.take();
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
    const quint32 bit = quint32(1) << member;
    if (!(m_seen & bit)) {
        m_seen |= bit;
        return true;
    }
    const Form how = m_record.form(member);
    if (how == Form::Null || how == Form::Typed)
        moveToRaw(member);
    return false;
}

void TimeEntryRecord::Builder::appendRawKey(QByteArrayView quotedKey)
{
    if (!m_raw.isEmpty())
        m_raw.append(',');
    m_raw.append(quotedKey).append(':');
}

void TimeEntryRecord::Builder::moveToRaw(Member member)
{
    const QLatin1String name = keys[member];
    appendRawKey('"' + QByteArray(name.data(), name.size()) + '"');
    m_record.writeValue(member, m_raw);
    if (isInstant(member)) {
        const int slot = instantSlot(member);
        if (m_record.form(member) == Form::Typed)
            m_record.m_rawInstants |= quint8(1 << slot);
        else
            m_record.m_rawInstants &= quint8(~(1 << slot));
    }
    if (isText(member))
        textField(member) = QString();
    else if (member == TagIds)
        m_shared->tagIds = QStringList();
    else if (isInteger(member))
        (member == Version ? m_record.m_version : m_record.m_duration) = 0;
    else if (member == Billable)
        m_record.m_billable = false;
    m_record.setForm(member, Form::Raw);
}

void TimeEntryRecord::Builder::text(Member member, QString value)
{
    const bool again = !first(member);
    textField(member) = std::move(value);
    m_record.setForm(member, Form::Typed);
    if (again)
        moveToRaw(member);
}

void TimeEntryRecord::Builder::null(Member member)
{
    const bool again = !first(member);
    m_record.setForm(member, Form::Null);
    if (again)
        moveToRaw(member);
}

void TimeEntryRecord::Builder::instant(Member member, qint64 milliseconds)
{
    const bool again = !first(member);
    m_record.m_instants[instantSlot(member)] = milliseconds;
    m_record.setForm(member, Form::Typed);
    if (again)
        moveToRaw(member);
}

void TimeEntryRecord::Builder::integer(Member member, qint64 value)
{
    const bool again = !first(member);
    (member == Version ? m_record.m_version : m_record.m_duration) = value;
    m_record.setForm(member, Form::Typed);
    if (again)
        moveToRaw(member);
}

void TimeEntryRecord::Builder::billable(bool value)
{
    const bool again = !first(Billable);
    m_record.m_billable = value;
    m_record.setForm(Billable, Form::Typed);
    if (again)
        moveToRaw(Billable);
}

void TimeEntryRecord::Builder::tagIds(QStringList value)
{
    const bool again = !first(TagIds);
    m_shared->tagIds = std::move(value);
    m_record.setForm(TagIds, Form::Typed);
    if (again)
        moveToRaw(TagIds);
}

void TimeEntryRecord::Builder::rawMember(
    const QByteArray &quotedKey, QByteArrayView value, std::optional<Member> known, std::optional<qint64> instant)
{
    if (known) {
        first(*known);
        m_record.setForm(*known, Form::Raw);
        if (isInstant(*known)) {
            const int slot = instantSlot(*known);
            if (instant) {
                m_record.m_instants[slot] = *instant;
                m_record.m_rawInstants |= quint8(1 << slot);
            } else {
                m_record.m_rawInstants &= quint8(~(1 << slot));
            }
        }
    }
    appendRawKey(quotedKey);
    m_raw.append(value);
}

void TimeEntryRecord::Builder::raw(
    std::string_view key, QByteArrayView value, std::optional<Member> known, std::optional<qint64> instant)
{
    m_key.resize(0);
    JsonText::appendString(m_key, key);
    rawMember(m_key, value, known, instant);
}

void TimeEntryRecord::Builder::raw(
    const QString &key, QByteArrayView value, std::optional<Member> known, std::optional<qint64> instant)
{
    m_key.resize(0);
    JsonText::appendString(m_key, QStringView(key));
    rawMember(m_key, value, known, instant);
}

TimeEntryRecord::Builder::Builder()
{
    m_record.m_shared = m_shared;
}

TimeEntryRecord TimeEntryRecord::Builder::take()
{
    m_seen = 0;
    // The record gets a copy of exactly its length; the buffer stays for the next record.
    if (!m_raw.isEmpty())
        m_record.m_raw = RawText(m_raw);
    m_raw.resize(0);
    TimeEntryRecord record = std::exchange(m_record, TimeEntryRecord());
    // The record's shared fields: the block given to a record before with the same, else its own.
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
