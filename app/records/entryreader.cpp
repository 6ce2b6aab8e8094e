#include "records/entryreader.h"

#include "records/entrywalk.h"
#include "records/isoinstant.h"
#include "records/jsontext.h"
#include "records/recordreader.h"

#include <QJsonArray>
#include <QJsonDocument>

// Every result is checked where it comes: without exceptions, a result used unchecked does not compile.
#define SIMDJSON_EXCEPTIONS 0
#include <simdjson.h>

#include <algorithm>
#include <cstring>

namespace {

namespace json = simdjson::ondemand;
using Member = TimeEntryRecord::Member;
using simdjson::SUCCESS;

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string_view trimmed(std::string_view token)
{
    while (
        !token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    return token;
}

// A string value's own text, quotes included, when it has no escape; empty otherwise.
std::string_view quotedToken(json::value &value)
{
    const std::string_view token = trimmed(value.raw_json_token());
    if (token.size() < 2 || token.front() != '"' || token.back() != '"' || token.find('\\') != std::string_view::npos)
        return {};
    return token;
}

// The text of a string value, read where it is when it has no escape. Its bytes are UTF-8 and free
// of control characters: the parser checks the whole text for both before it begins.
bool stringOf(json::value &value, std::string_view &text)
{
    const std::string_view token = quotedToken(value);
    if (!token.empty()) {
        text = token.substr(1, token.size() - 2);
        return true;
    }
    return value.get_string().get(text) == SUCCESS;
}

// The ids that many entries repeat (the workspace, the users, the projects, the tasks).
bool isShared(Member member)
{
    return member == TimeEntryRecord::WorkspaceId || member == TimeEntryRecord::UserId
        || member == TimeEntryRecord::ProjectId || member == TimeEntryRecord::TaskId;
}

enum class Outcome { Read, Kept, Failed };

bool allStrings(const QJsonArray &array)
{
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &value) { return value.isString(); });
}

} // namespace

struct EntryReader::Parser
{
    json::parser parser;
    json::document document;
    const char *end = nullptr; // of the entry's text
    TimeEntryRecord::Builder builder;
    QByteArray value; // a kept value being written
    QByteArray key; // a kept key being written
    // The texts of shared ids and the lists of tag ids read so far, each held once.
    QHash<QByteArray, QString> texts;
    QHash<QByteArray, QStringList> tagLists;
    QByteArray tagKey;

    QString shared(std::string_view text)
    {
        const auto known = texts.constFind(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
        if (known != texts.constEnd())
            return *known;
        return *texts.insert(QByteArray(text.data(), qsizetype(text.size())), fromUtf8(text));
    }

    // The text of a key. Most keys have no escape: they are read where they are, not unescaped into
    // the parser's buffer.
    bool keyOf(json::field &field, std::string_view &text) const
    {
        const char *start = field.key().raw();
        const char *quote = static_cast<const char *>(std::memchr(start, '"', size_t(end - start)));
        if (quote && !std::memchr(start, '\\', size_t(quote - start))) {
            text = std::string_view(start, size_t(quote - start));
            return true;
        }
        return field.unescaped_key().get(text) == SUCCESS;
    }

    bool entry(json::object &object, int depth, TimeEntryRecord &record)
    {
        for (auto result : object) {
            json::field field;
            std::string_view name;
            json::json_type type;
            if (std::move(result).get(field) != SUCCESS || !keyOf(field, name)
                || field.value().type().get(type) != SUCCESS)
                return false;
            json::value &content = field.value();
            const std::optional<Member> member = TimeEntryRecord::memberOf(name);
            Outcome outcome = member ? typed(*member, type, content) : Outcome::Kept;
            if (outcome == Outcome::Kept && member == TimeEntryRecord::TagIds && type == json::json_type::array)
                outcome = tagIds(name, content, depth + 1);
            if (outcome == Outcome::Kept) {
                value.resize(0);
                std::optional<qint64> instant;
                const bool isInstant = member && TimeEntryRecord::isInstant(*member);
                if (!copy(content, type, depth + 1, value, isInstant ? &instant : nullptr))
                    return false;
                key.resize(0);
                JsonText::appendString(key, name);
                builder.kept(key, value, member, instant);
            } else if (outcome == Outcome::Failed) {
                return false;
            }
        }
        record = builder.take();
        return true;
    }

    // Reads a known member into its field when its value has the field's form.
    Outcome typed(Member member, json::json_type type, json::value &content)
    {
        if (type == json::json_type::null) {
            bool null = false;
            if (content.is_null().get(null) != SUCCESS || !null)
                return Outcome::Failed;
            builder.null(member);
            return Outcome::Read;
        }
        if (TimeEntryRecord::isText(member) && type == json::json_type::string) {
            std::string_view text;
            if (!stringOf(content, text))
                return Outcome::Failed;
            builder.text(member, isShared(member) ? shared(text) : fromUtf8(text));
            return Outcome::Read;
        }
        if (TimeEntryRecord::isInstant(member) && type == json::json_type::string) {
            // Only the canonical form, which has no escapes: any other is kept as it came, with the
            // instant it reads as.
            const std::string_view token = trimmed(content.raw_json_token());
            if (token.size() != size_t(IsoInstant::canonicalLength) + 2)
                return Outcome::Kept;
            const std::optional<qint64> instant = IsoInstant::readCanonical(token.substr(1, token.size() - 2));
            if (!instant)
                return Outcome::Kept;
            builder.instant(member, *instant);
            return Outcome::Read;
        }
        if (TimeEntryRecord::isInteger(member) && type == json::json_type::number) {
            const std::optional<qint64> number = JsonText::canonicalInteger(trimmed(content.raw_json_token()));
            if (!number)
                return Outcome::Kept;
            builder.integer(member, *number);
            return Outcome::Read;
        }
        if (member == TimeEntryRecord::Billable && type == json::json_type::boolean) {
            bool flag = false;
            if (content.get_bool().get(flag) != SUCCESS)
                return Outcome::Failed;
            builder.billable(flag);
            return Outcome::Read;
        }
        return Outcome::Kept;
    }

    // Tag ids that are all texts, as one list that every entry with the same ids shares; any other
    // array is kept as text.
    Outcome tagIds(std::string_view name, json::value &content, int depth)
    {
        json::array array;
        if (content.get_array().get(array) != SUCCESS)
            return Outcome::Failed;
        QStringList ids;
        tagKey.resize(0);
        bool allTexts = true;
        value.resize(0);
        for (auto result : array) {
            json::value element;
            json::json_type type;
            if (result.get(element) != SUCCESS || element.type().get(type) != SUCCESS)
                return Outcome::Failed;
            if (allTexts && type == json::json_type::string) {
                std::string_view id;
                if (!stringOf(element, id))
                    return Outcome::Failed;
                ids.append(shared(id));
                tagKey.append(id.data(), qsizetype(id.size())).append('\0');
                continue;
            }
            if (allTexts) {
                // The texts so far are written out, and the rest copied after them.
                allTexts = false;
                value.append('[');
                for (const QString &id : std::as_const(ids)) {
                    JsonText::appendString(value, id);
                    value.append(',');
                }
            } else {
                value.append(',');
            }
            if (!copy(element, type, depth + 1, value))
                return Outcome::Failed;
        }
        if (!allTexts) {
            value.append(']');
            key.resize(0);
            JsonText::appendString(key, name);
            builder.kept(key, value, TimeEntryRecord::TagIds);
            return Outcome::Read;
        }
        const auto known = tagLists.constFind(tagKey);
        builder.tagIds(known != tagLists.constEnd() ? *known : *tagLists.insert(tagKey, ids));
        return Outcome::Read;
    }

    // The value at `depth` as compact JSON text, every part of it checked. `instant`, when given,
    // receives the instant of a string value that reads as one.
    bool copy(json::value &content, json::json_type type, int depth, QByteArray &out,
        std::optional<qint64> *instant = nullptr)
    {
        if ((type == json::json_type::object || type == json::json_type::array) && depth > walkNestingLimit)
            return false;
        switch (type) {
        case json::json_type::object: {
            json::object object;
            if (content.get_object().get(object) != SUCCESS)
                return false;
            out.append('{');
            bool first = true;
            for (auto result : object) {
                json::field field;
                std::string_view name;
                json::json_type inner;
                if (std::move(result).get(field) != SUCCESS || !keyOf(field, name)
                    || field.value().type().get(inner) != SUCCESS)
                    return false;
                if (!first)
                    out.append(',');
                first = false;
                JsonText::appendString(out, name);
                out.append(':');
                if (!copy(field.value(), inner, depth + 1, out))
                    return false;
            }
            out.append('}');
            return true;
        }
        case json::json_type::array: {
            json::array array;
            if (content.get_array().get(array) != SUCCESS)
                return false;
            out.append('[');
            bool first = true;
            for (auto result : array) {
                json::value element;
                json::json_type inner;
                if (result.get(element) != SUCCESS || element.type().get(inner) != SUCCESS)
                    return false;
                if (!first)
                    out.append(',');
                first = false;
                if (!copy(element, inner, depth + 1, out))
                    return false;
            }
            out.append(']');
            return true;
        }
        case json::json_type::string: {
            // Copied as it is when it has no escape, else written anew from its text.
            const std::string_view token = quotedToken(content);
            std::string_view text;
            if (!token.empty()) {
                out.append(token.data(), qsizetype(token.size()));
                text = token.substr(1, token.size() - 2);
            } else if (content.get_string().get(text) == SUCCESS) {
                JsonText::appendString(out, text);
            } else {
                return false;
            }
            if (instant)
                *instant = IsoInstant::readAny(fromUtf8(text));
            return true;
        }
        case json::json_type::number: {
            // Copied as it came, digit for digit.
            const std::string_view token = trimmed(content.raw_json_token());
            if (!JsonText::plainNumber(token))
                return false;
            out.append(token.data(), qsizetype(token.size()));
            return true;
        }
        case json::json_type::boolean: {
            bool flag = false;
            if (content.get_bool().get(flag) != SUCCESS)
                return false;
            out.append(flag ? "true" : "false");
            return true;
        }
        case json::json_type::null: {
            bool null = false;
            if (content.is_null().get(null) != SUCCESS || !null)
                return false;
            out.append("null");
            return true;
        }
        }
        return false;
    }

    // An entry the parser declined, read as Qt reads it on its own, kept whole as `text`; nothing
    // when Qt would not read it at `depth`.
    std::optional<TimeEntryRecord> fallback(std::string_view text, int depth)
    {
        if (depth - 1 + JsonSpans::nesting(text) > qtNestingLimit)
            return std::nullopt;
        QJsonParseError error;
        const QJsonDocument document
            = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), qsizetype(text.size())), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        const QJsonObject object = document.object();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QByteArray name = it.key().toUtf8();
            const std::optional<Member> member = TimeEntryRecord::memberOf(std::string_view(name.data(), name.size()));
            if (member)
                typedAsQtReads(*member, it.value());
        }
        return builder.takeWhole(QByteArrayView(text.data(), qsizetype(text.size())));
    }

    // The fallback's reading of one known member: into its field where the value has its form.
    void typedAsQtReads(Member member, const QJsonValue &content)
    {
        if (content.isNull()) {
            builder.null(member);
        } else if (TimeEntryRecord::isText(member) && content.isString()) {
            builder.text(member, content.toString());
        } else if (TimeEntryRecord::isInstant(member) && content.isString()) {
            const QString text = content.toString();
            const QByteArray latin = text.toLatin1();
            const std::optional<qint64> canonical
                = IsoInstant::readCanonical(std::string_view(latin.data(), latin.size()));
            if (canonical && text.size() == IsoInstant::canonicalLength)
                builder.instant(member, *canonical);
            else
                builder.keptInWhole(member, IsoInstant::readAny(text));
        } else if (TimeEntryRecord::isInteger(member) && content.isDouble()
            && QJsonValue(content.toInteger()) == content) {
            builder.integer(member, content.toInteger());
        } else if (member == TimeEntryRecord::Billable && content.isBool()) {
            builder.billable(content.toBool());
        } else if (member == TimeEntryRecord::TagIds && content.isArray() && allStrings(content.toArray())) {
            builder.tagIds(content.toVariant().toStringList());
        } else {
            builder.keptInWhole(member);
        }
    }
};

EntryReader::EntryReader()
    : d(std::make_unique<Parser>())
{
    static_assert(padding == qsizetype(simdjson::SIMDJSON_PADDING));
    // copy() declines a container deeper than walkNestingLimit in the whole text, and the parser
    // counts its depth from the entry, so its iterator never goes as deep as its own limit: a debug
    // build of simdjson asserts on that, and its on-demand parser reports no depth error of its own.
    static_assert(walkNestingLimit < int(simdjson::DEFAULT_MAX_DEPTH));
}

EntryReader::~EntryReader() = default;

bool EntryReader::read(
    std::string_view entry, const char *room, int depth, const Sharing &sharing, Snapshot::Table &table)
{
    RecordReader::EntryTextDigest digest;
    if (sharing.read) {
        digest = RecordReader::EntryTextDigest::of(entry);
        if (sharing.texts) {
            if (Snapshot::Record known = sharing.texts->find(digest)) {
                table.append(std::move(known));
                sharing.read->add(digest, table.size() - 1);
                return true;
            }
        }
    }
    d->end = entry.data() + entry.size();
    json::object object;
    TimeEntryRecord record;
    const char *next = nullptr;
    const bool parsed
        = d->parser.iterate(simdjson::padded_string_view(entry.data(), entry.size(), size_t(room - entry.data())))
                .get(d->document)
            == SUCCESS
        && d->document.get_object().get(object) == SUCCESS && d->entry(object, depth, record)
        && d->document.current_location().get(next) != SUCCESS; // nothing after the entry
    if (!parsed) {
        // What was read of it before the parser declined goes.
        (void)d->builder.take();
        std::optional<TimeEntryRecord> whole = d->fallback(entry, depth);
        if (!whole)
            return false;
        record = std::move(*whole);
    }
    Snapshot::Record known = sharing.previous ? sharing.previous->same(record) : nullptr;
    table.append(known ? std::move(known) : std::make_shared<const TimeEntryRecord>(std::move(record)));
    if (sharing.read)
        sharing.read->add(digest, table.size() - 1);
    return true;
}
