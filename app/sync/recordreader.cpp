#include "sync/recordreader.h"

#include "network/replyshape.h"
#include "sync/backgroundrelease.h"
#include "sync/isoinstant.h"
#include "sync/jsontext.h"
#include "sync/keptlast.h"

#include <QHash>
#include <QJsonDocument>

// Every result is checked where it comes: without exceptions, a result used unchecked does not compile.
#define SIMDJSON_EXCEPTIONS 0
#include <simdjson.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace json = simdjson::ondemand;
using Member = TimeEntryRecord::Member;
using simdjson::SUCCESS;

// Below QJsonDocument's own limit, so that what is nested deeper is left to it. The parser itself
// does not count the depth of what it is not asked to read: the reader counts it.
constexpr int maximumDepth = 1000;

void erase(QByteArray &copy)
{
    if (!copy.isEmpty())
        OPENSSL_cleanse(copy.data(), size_t(copy.size()));
    copy.clear();
}

std::string_view trimmed(std::string_view token)
{
    while (
        !token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    return token;
}

// How deep the containers of a JSON text nest.
int nesting(std::string_view text)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The text the parser reads, with the room after its end that the parser reads ahead into: the
// caller's own when it has that room, else a copy (erased when done, as the text may be a secret).
class PaddedText
{
public:
    explicit PaddedText(const QByteArray &text)
    {
        static_assert(RecordReader::padding == qsizetype(simdjson::SIMDJSON_PADDING));
        if (text.capacity() - text.size() >= RecordReader::padding) {
            m_view = simdjson::padded_string_view(text.constData(), size_t(text.size()), size_t(text.capacity()));
            return;
        }
        m_copy.reserve(text.size() + qsizetype(simdjson::SIMDJSON_PADDING) + 1);
        m_copy.append(text);
        m_view = simdjson::padded_string_view(m_copy.constData(), size_t(m_copy.size()), size_t(m_copy.capacity()));
    }
    // A text made for reading it (with room after its end): held here, and erased when done.
    explicit PaddedText(QByteArray &&own)
        : m_copy(std::move(own))
    {
        if (m_copy.capacity() - m_copy.size() < RecordReader::padding)
            m_copy.reserve(m_copy.size() + RecordReader::padding + 1);
        m_view = simdjson::padded_string_view(m_copy.constData(), size_t(m_copy.size()), size_t(m_copy.capacity()));
    }
    ~PaddedText() { erase(m_copy); }
    PaddedText(const PaddedText &) = delete;
    PaddedText &operator=(const PaddedText &) = delete;

    simdjson::padded_string_view view() const { return m_view; }

private:
    QByteArray m_copy;
    simdjson::padded_string_view m_view;
};

// Walks a JSON text, whole or as it arrives in pieces, to find the entries of a snapshot: the array
// of its `time_entries` member, found below the members named on the way down from the top object,
// and each of its elements. The text is walked once, byte by byte (strings skipped to their closing
// quote); what it holds is checked by the parser later, this only finds where things are. The walk
// goes on only while the text plainly holds one such array, written with that very key, whose
// elements are all objects separated by single commas: for anything else the text is read whole.
//
// With `count`, the text's containers and values are counted on the way (ReplyShape's limits), and
// the walk stops once the text is past them.
class EntryWalk
{
public:
    EntryWalk(std::initializer_list<std::string_view> path, ReplyShape::Count *count)
        : m_path(path)
        , m_count(count)
    {
        m_levels.reserve(16);
    }

    // Walks on through the text [begin, end), which holds every byte from where the walk stopped
    // last (see shift()). `found` hears of the entries as they are found, by offsets from `begin`:
    // open(at) for the array's opening bracket, entry(start, end) for each element (false from it
    // stops the walk), close(at) for the closing bracket. False once the text is not plain; the walk
    // stops inside a string that the text does not close yet, and goes on from there.
    template<typename Found> bool walk(const char *begin, const char *end, Found &found)
    {
        if (m_failed)
            return false;
        const char *c = begin + m_at;
        while (c < end) {
            const char ch = *c;
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
                ++c;
                continue;
            }
            const bool inEntries = m_entriesDepth != 0 && m_levels.size() == m_entriesDepth;
            if (inEntries) {
                // Between the elements of the entries: only objects, separated by single commas.
                if (ch == ']') {
                    if (m_slot == Slot::Element)
                        return fail();
                    found.close(c - begin);
                    m_entriesDepth = 0;
                    m_levels.pop_back();
                    ++c;
                    continue;
                }
                if (ch == ',') {
                    if (m_slot != Slot::CommaOrEnd || (m_count && !m_count->separator()))
                        return fail();
                    m_slot = Slot::Element;
                    ++c;
                    continue;
                }
                if (ch != '{' || m_slot == Slot::CommaOrEnd)
                    return fail();
                m_elementStart = c - begin;
            }
            switch (ch) {
            case '"': {
                const char *const close
                    = ReplyShape::closingQuote(c, end, m_searchedTo >= 0 ? begin + m_searchedTo : nullptr);
                if (!close) {
                    // Not closed yet: the walk goes on from this string once more text came.
                    m_at = c - begin;
                    m_searchedTo = end - begin;
                    return true;
                }
                m_searchedTo = -1;
                if (!m_levels.empty() && m_levels.back().object && m_levels.back().expectKey) {
                    const size_t depth = m_levels.size();
                    m_levels.back().keyOnPath
                        = depth <= m_path.size() && std::string_view(c + 1, size_t(close - c - 1)) == m_path[depth - 1];
                    m_levels.back().expectKey = false;
                }
                c = close + 1;
                continue;
            }
            case '{':
            case '[': {
                if (m_levels.size() >= size_t(maximumDepth) || (m_count && !m_count->container()))
                    return fail();
                const Level *parent = m_levels.empty() ? nullptr : &m_levels.back();
                const bool onPath = parent ? parent->onPath && parent->object && parent->keyOnPath : ch == '{';
                if (onPath && ch == '[' && m_levels.size() == m_path.size()) {
                    if (m_foundOne)
                        return fail(); // twice: the reader decides
                    m_foundOne = true;
                    found.open(c - begin);
                    m_levels.push_back({ false, false, false, false });
                    m_entriesDepth = m_levels.size();
                    m_slot = Slot::ElementOrEnd;
                    ++c;
                    continue;
                }
                m_levels.push_back({ ch == '{', onPath && ch == '{', ch == '{', false });
                break;
            }
            case '}':
            case ']':
                if (m_levels.empty() || m_levels.back().object != (ch == '}'))
                    return fail();
                m_levels.pop_back();
                if (m_entriesDepth != 0 && m_levels.size() == m_entriesDepth) {
                    if (!found.entry(m_elementStart, c + 1 - begin))
                        return fail();
                    m_slot = Slot::CommaOrEnd;
                }
                break;
            case ',':
                if (m_count && !m_count->separator())
                    return fail();
                if (!m_levels.empty() && m_levels.back().object)
                    m_levels.back().expectKey = true;
                break;
            case ':':
                if (m_count && !m_count->separator())
                    return fail();
                break;
            default:
                break;
            }
            ++c;
        }
        m_at = c - begin;
        return true;
    }

    // Whether the text walked so far, taken as the whole text, plainly held the entries.
    bool complete() const { return !m_failed && m_searchedTo < 0 && m_foundOne && m_entriesDepth == 0; }

    // The caller dropped the first `bytes` of the text (all walked, none of an element or string not
    // yet complete): the offsets move with it.
    void shift(qsizetype bytes)
    {
        m_at -= bytes;
        m_elementStart -= bytes;
        if (m_searchedTo >= 0)
            m_searchedTo -= bytes;
    }

private:
    bool fail()
    {
        m_failed = true;
        return false;
    }

    struct Level
    {
        bool object = false;
        bool onPath = false; // whether this container is one on the way to the entries
        bool expectKey = false;
        bool keyOnPath = false; // whether the key of the member being read leads on to the entries
    };
    enum class Slot { ElementOrEnd, Element, CommaOrEnd };

    std::vector<std::string_view> m_path;
    ReplyShape::Count *m_count;
    std::vector<Level> m_levels;
    size_t m_entriesDepth = 0; // the depth of the entries array while inside it
    Slot m_slot = Slot::ElementOrEnd;
    qsizetype m_at = 0; // where the walk goes on
    qsizetype m_elementStart = -1;
    qsizetype m_searchedTo = -1; // how far a string not yet closed was looked through
    bool m_foundOne = false;
    bool m_failed = false;
};

// Where the entries of a snapshot lie in a whole JSON text, as EntryWalk finds them.
class EntrySpans
{
public:
    static std::optional<EntrySpans> find(
        std::string_view text, std::initializer_list<std::string_view> path, ReplyShape::Count *count = nullptr)
    {
        struct Collect
        {
            EntrySpans &spans;
            std::string_view text;
            void open(qsizetype at) { spans.m_open = at; }
            bool entry(qsizetype start, qsizetype end)
            {
                spans.m_entries.append(text.substr(size_t(start), size_t(end - start)));
                return true;
            }
            void close(qsizetype at) { spans.m_close = at; }
        };
        EntrySpans found;
        Collect collect { found, text };
        EntryWalk walk(path, count);
        if (!walk.walk(text.data(), text.data() + text.size(), collect) || !walk.complete())
            return std::nullopt;
        return found;
    }

    // The text with the entries left out (an empty array in their place), with room for the parser.
    QByteArray rest(std::string_view text) const
    {
        QByteArray rest;
        rest.reserve(qsizetype(text.size()) - (m_close - m_open - 1) + RecordReader::padding + 1);
        rest.append(text.data(), m_open + 1);
        rest.append(text.data() + m_close, qsizetype(text.size()) - m_close);
        return rest;
    }
    const QList<std::string_view> &entries() const { return m_entries; }

private:
    qsizetype m_open = 0;
    qsizetype m_close = 0;
    QList<std::string_view> m_entries;
};

class Reader
{
public:
    // Starts reading `text`; false when it is not even the start of a JSON object.
    bool open(const PaddedText &text)
    {
        m_end = text.view().data() + text.view().size();
        return m_parser.allocate(text.view().size(), size_t(maximumDepth)) == SUCCESS
            && m_parser.iterate(text.view()).get(m_document) == SUCCESS
            && m_document.get_object().get(m_top) == SUCCESS;
    }
    json::object &top() { return m_top; }

    // The text of a key. Most keys have no escape: they are read where they are, not unescaped into
    // the parser's buffer (which spares writing every key's bytes into fresh memory).
    bool keyOf(json::field &field, std::string_view &key) const
    {
        const char *start = field.key().raw();
        const char *quote = static_cast<const char *>(std::memchr(start, '"', size_t(m_end - start)));
        if (quote && !std::memchr(start, '\\', size_t(quote - start))) {
            key = std::string_view(start, size_t(quote - start));
            return true;
        }
        return field.unescaped_key().get(key) == SUCCESS;
    }

    // Whether nothing but white space follows the top object, once it was read to its end.
    bool atEnd() { return atEnd(m_document); }

    // The entries that `spans` found in `whole` (the text this reader did not open: it opened the
    // rest), each read on its own at `depth`, each the equal record of `previous` where there is one.
    // The parser then indexes one entry at a time, never the whole text.
    // With `texts`, an entry whose text is there is that record; `read` receives every record by its
    // text.
    bool readEntries(const EntrySpans &spans, const PaddedText &whole, int depth, Snapshot::Table &table,
        const Snapshot::Previous *previous, const RecordReader::EntryTexts *texts = nullptr,
        RecordReader::EntryTexts *read = nullptr)
    {
        const char *const room = whole.view().data() + whole.view().capacity();
        table.reserve(spans.entries().size());
        if (read)
            read->reserve(spans.entries().size());
        for (const std::string_view entry : spans.entries()) {
            if (!readEntry(entry, room, depth, table, previous, texts, read))
                return false;
        }
        return true;
    }

    // One entry's text, read on its own as readEntries reads each; `room` is where the memory after
    // the text ends, the parser reading ahead into it.
    bool readEntry(std::string_view entry, const char *room, int depth, Snapshot::Table &table,
        const Snapshot::Previous *previous, const RecordReader::EntryTexts *texts, RecordReader::EntryTexts *read)
    {
        RecordReader::EntryTextDigest digest;
        if (read) {
            const size_t seed = QHashSeed::globalSeed();
            digest = { quint64(qHashBits(entry.data(), entry.size(), seed)),
                quint32(qHashBits(entry.data(), entry.size(), ~seed)) };
            if (texts) {
                if (Snapshot::Record known = texts->find(digest)) {
                    table.append(std::move(known));
                    read->add(digest, table.size() - 1);
                    return true;
                }
            }
        }
        const char *const restEnd = std::exchange(m_end, entry.data() + entry.size());
        json::object object;
        TimeEntryRecord record;
        const bool ok
            = m_entryParser
                    .iterate(simdjson::padded_string_view(entry.data(), entry.size(), size_t(room - entry.data())))
                    .get(m_entryDocument)
                == SUCCESS
            && m_entryDocument.get_object().get(object) == SUCCESS && readEntry(object, depth, record)
            && atEnd(m_entryDocument);
        m_end = restEnd;
        if (!ok)
            return false;
        Snapshot::Record known = previous ? previous->same(record) : nullptr;
        table.append(known ? std::move(known) : std::make_shared<const TimeEntryRecord>(std::move(record)));
        if (read)
            read->add(digest, table.size() - 1);
        return true;
    }

    // The members of a snapshot object at `depth` (1 for the top object), the entries as records.
    // `members` receives the other members as the text of a JSON object, which the caller reads with
    // QJsonDocument.
    bool snapshot(json::object &object, int depth, QByteArray &members, std::shared_ptr<const Snapshot::Table> &entries,
        const Snapshot::Previous *previous = nullptr)
    {
        members.append('{');
        bool first = true;
        for (auto result : object) {
            json::field field;
            std::string_view key;
            if (std::move(result).get(field) != SUCCESS || !keyOf(field, key))
                return false;
            if (key == "time_entries") {
                json::array array;
                if (entries || field.value().get_array().get(array) != SUCCESS)
                    return false;
                auto table = std::make_shared<Snapshot::Table>();
                if (!readEntries(array, depth + 1, *table, previous))
                    return false;
                entries = std::move(table);
                continue;
            }
            if (!first)
                members.append(',');
            first = false;
            if (!member(key, field.value(), depth, members))
                return false;
        }
        members.append('}');
        return true;
    }

    // A member of an object at `depth` as "key":value, the value as it came (QJsonDocument checks
    // it, but at a depth of its own, so the depth it has here is checked first).
    static bool member(std::string_view key, json::value &value, int depth, QByteArray &out)
    {
        JsonText::appendString(out, key);
        out.append(':');
        json::json_type type;
        if (value.type().get(type) != SUCCESS)
            return false;
        std::string_view text;
        if (type == json::json_type::object) {
            json::object object;
            if (value.get_object().get(object) != SUCCESS || object.raw_json().get(text) != SUCCESS)
                return false;
        } else if (type == json::json_type::array) {
            json::array array;
            if (value.get_array().get(array) != SUCCESS || array.raw_json().get(text) != SUCCESS)
                return false;
        } else {
            text = trimmed(value.raw_json_token());
        }
        if (depth + nesting(text) > maximumDepth)
            return false;
        out.append(text.data(), qsizetype(text.size()));
        return true;
    }

private:
    static bool atEnd(json::document &document)
    {
        const char *next = nullptr;
        return document.current_location().get(next) != SUCCESS;
    }

    // The entries of an array at `depth`, each the equal record of `previous` where there is one.
    bool readEntries(json::array &array, int depth, Snapshot::Table &table, const Snapshot::Previous *previous)
    {
        for (auto result : array) {
            json::object object;
            if (result.get_object().get(object) != SUCCESS)
                return false;
            TimeEntryRecord record;
            if (!readEntry(object, depth + 1, record))
                return false;
            Snapshot::Record known = previous ? previous->same(record) : nullptr;
            table.append(known ? std::move(known) : std::make_shared<const TimeEntryRecord>(std::move(record)));
        }
        return true;
    }

    bool readEntry(json::object &object, int depth, TimeEntryRecord &record)
    {
        for (auto result : object) {
            json::field field;
            std::string_view key;
            if (std::move(result).get(field) != SUCCESS || !keyOf(field, key))
                return false;
            json::value &value = field.value();
            json::json_type type;
            if (value.type().get(type) != SUCCESS)
                return false;
            const std::optional<Member> member = TimeEntryRecord::memberOf(key);
            Outcome outcome = member ? typed(*member, type, value) : Outcome::OtherForm;
            if (outcome == Outcome::OtherForm && member == TimeEntryRecord::TagIds && type == json::json_type::array)
                outcome = tagIds(key, value, depth + 1);
            if (outcome == Outcome::OtherForm) {
                // In a form no field holds: kept as it came.
                m_value.resize(0);
                std::optional<qint64> instant;
                const bool isInstant = member && TimeEntryRecord::isInstant(*member);
                if (!copy(value, type, depth + 1, m_value, isInstant ? &instant : nullptr))
                    return false;
                m_builder.raw(key, m_value, member, instant);
            } else if (outcome == Outcome::Failed) {
                return false;
            }
        }
        record = m_builder.take();
        return true;
    }

    enum class Outcome { Read, OtherForm, Failed };

    // Reads a known member into its field when its value has the field's form.
    Outcome typed(Member member, json::json_type type, json::value &value)
    {
        if (type == json::json_type::null) {
            bool null = false;
            if (value.is_null().get(null) != SUCCESS || !null)
                return Outcome::Failed;
            m_builder.null(member);
            return Outcome::Read;
        }
        if (TimeEntryRecord::isText(member) && type == json::json_type::string) {
            std::string_view text;
            if (!stringOf(value, text))
                return Outcome::Failed;
            m_builder.text(member, isShared(member) ? shared(text) : fromUtf8(text));
            return Outcome::Read;
        }
        if (TimeEntryRecord::isInstant(member) && type == json::json_type::string) {
            // Only the canonical form, which has no escapes: any other is kept as it came, with the
            // instant it reads as.
            const std::string_view token = trimmed(value.raw_json_token());
            if (token.size() != size_t(IsoInstant::canonicalLength) + 2)
                return Outcome::OtherForm;
            const std::optional<qint64> instant = IsoInstant::readCanonical(token.substr(1, token.size() - 2));
            if (!instant)
                return Outcome::OtherForm;
            m_builder.instant(member, *instant);
            return Outcome::Read;
        }
        if (TimeEntryRecord::isInteger(member) && type == json::json_type::number) {
            const std::optional<qint64> number = JsonText::canonicalInteger(trimmed(value.raw_json_token()));
            if (!number)
                return Outcome::OtherForm;
            m_builder.integer(member, *number);
            return Outcome::Read;
        }
        if (member == TimeEntryRecord::Billable && type == json::json_type::boolean) {
            bool flag = false;
            if (value.get_bool().get(flag) != SUCCESS)
                return Outcome::Failed;
            m_builder.billable(flag);
            return Outcome::Read;
        }
        return Outcome::OtherForm;
    }

    // Tag ids that are all texts, as one list that every entry with the same ids shares; any other
    // array is kept as it came.
    Outcome tagIds(std::string_view key, json::value &value, int depth)
    {
        json::array array;
        if (value.get_array().get(array) != SUCCESS)
            return Outcome::Failed;
        QStringList ids;
        m_tagKey.resize(0);
        bool allTexts = true;
        m_value.resize(0);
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
                m_tagKey.append(id.data(), qsizetype(id.size())).append('\0');
                continue;
            }
            if (allTexts) {
                // The texts so far are written out, and the rest copied after them.
                allTexts = false;
                m_value.append('[');
                for (const QString &id : std::as_const(ids)) {
                    JsonText::appendString(m_value, id);
                    m_value.append(',');
                }
            } else {
                m_value.append(',');
            }
            if (!copy(element, type, depth + 1, m_value))
                return Outcome::Failed;
        }
        if (!allTexts) {
            m_value.append(']');
            m_builder.raw(key, m_value, TimeEntryRecord::TagIds);
            return Outcome::Read;
        }
        const auto known = m_tagLists.constFind(m_tagKey);
        m_builder.tagIds(known != m_tagLists.constEnd() ? *known : *m_tagLists.insert(m_tagKey, ids));
        return Outcome::Read;
    }

    // The value at `depth` as compact JSON text, every part of it checked. `instant`, when given,
    // receives the instant of a string value that reads as one.
    bool copy(
        json::value &value, json::json_type type, int depth, QByteArray &out, std::optional<qint64> *instant = nullptr)
    {
        if ((type == json::json_type::object || type == json::json_type::array) && depth > maximumDepth)
            return false;
        switch (type) {
        case json::json_type::object: {
            json::object object;
            if (value.get_object().get(object) != SUCCESS)
                return false;
            out.append('{');
            bool first = true;
            for (auto result : object) {
                json::field field;
                std::string_view key;
                json::json_type inner;
                if (std::move(result).get(field) != SUCCESS || !keyOf(field, key)
                    || field.value().type().get(inner) != SUCCESS)
                    return false;
                if (!first)
                    out.append(',');
                first = false;
                JsonText::appendString(out, key);
                out.append(':');
                if (!copy(field.value(), inner, depth + 1, out))
                    return false;
            }
            out.append('}');
            return true;
        }
        case json::json_type::array: {
            json::array array;
            if (value.get_array().get(array) != SUCCESS)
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
            const std::string_view token = quotedToken(value);
            std::string_view text;
            if (!token.empty()) {
                out.append(token.data(), qsizetype(token.size()));
                text = token.substr(1, token.size() - 2);
            } else if (value.get_string().get(text) == SUCCESS) {
                JsonText::appendString(out, text);
            } else {
                return false;
            }
            if (instant)
                *instant = IsoInstant::readAny(fromUtf8(text));
            return true;
        }
        case json::json_type::number: {
            const std::string_view token = trimmed(value.raw_json_token());
            if (!JsonText::plainNumber(token))
                return false;
            out.append(token.data(), qsizetype(token.size()));
            return true;
        }
        case json::json_type::boolean: {
            bool flag = false;
            if (value.get_bool().get(flag) != SUCCESS)
                return false;
            out.append(flag ? "true" : "false");
            return true;
        }
        case json::json_type::null: {
            bool null = false;
            if (value.is_null().get(null) != SUCCESS || !null)
                return false;
            out.append("null");
            return true;
        }
        }
        return false;
    }

    // The ids that many entries repeat (the workspace, the users, the projects, the tags) are held
    // once.
    static bool isShared(Member member)
    {
        return member == TimeEntryRecord::WorkspaceId || member == TimeEntryRecord::UserId
            || member == TimeEntryRecord::ProjectId || member == TimeEntryRecord::TaskId;
    }
    QString shared(std::string_view text)
    {
        const auto known = m_texts.constFind(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
        if (known != m_texts.constEnd())
            return *known;
        return *m_texts.insert(QByteArray(text.data(), qsizetype(text.size())), fromUtf8(text));
    }

    // The text of a string value, read where it is when it has no escape. Its bytes are UTF-8 and
    // free of control characters: the parser checks the whole text for both before it begins.
    static bool stringOf(json::value &value, std::string_view &text)
    {
        const std::string_view token = quotedToken(value);
        if (!token.empty()) {
            text = token.substr(1, token.size() - 2);
            return true;
        }
        return value.get_string().get(text) == SUCCESS;
    }

    // A string value's own text, quotes included, when it has no escape; empty otherwise.
    static std::string_view quotedToken(json::value &value)
    {
        const std::string_view token = trimmed(value.raw_json_token());
        if (token.size() < 2 || token.front() != '"' || token.back() != '"'
            || token.find('\\') != std::string_view::npos)
            return {};
        return token;
    }

    const char *m_end = nullptr;
    json::parser m_parser;
    json::document m_document;
    json::parser m_entryParser;
    json::document m_entryDocument;
    json::object m_top;
    TimeEntryRecord::Builder m_builder;
    QByteArray m_value;
    QHash<QByteArray, QString> m_texts;
    QHash<QByteArray, QStringList> m_tagLists;
    QByteArray m_tagKey;
};

std::optional<QJsonObject> objectOf(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::string_view viewOf(const PaddedText &padded)
{
    return std::string_view(padded.view().data(), padded.view().size());
}

// Reads `rest`, a snapshot's text with its entries left out (an empty list in their place): its
// other members, as the text of an object, into `members`.
bool readRest(Reader &reader, const PaddedText &rest, QByteArray &members)
{
    std::shared_ptr<const Snapshot::Table> entries;
    return reader.open(rest) && reader.snapshot(reader.top(), 1, members, entries) && reader.atEnd() && entries
        && entries->isEmpty();
}

// The snapshot of `members` (the text of an object) and `entries`; members equal to the previous
// snapshot's are those, shared.
std::optional<Snapshot> snapshotOf(
    const QByteArray &members, std::shared_ptr<const Snapshot::Table> entries, const Snapshot *previous)
{
    std::optional<QJsonObject> others = objectOf(members);
    if (!others)
        return std::nullopt;
    if (previous && *others == previous->members())
        others = previous->members();
    return Snapshot(std::move(*others), std::move(entries));
}

// A reply read into `snapshot`, with the records of the entries read one at a time by their texts.
RecordReader::Reply replyOf(Snapshot snapshot, std::shared_ptr<RecordReader::EntryTexts> read, int status)
{
    if (read)
        read->seal(snapshot.table());
    const bool wellFormed = status == 200 && snapshot.table() && ReplyShape::snapshotMembers(snapshot.members());
    return { std::move(snapshot), read && !read->isEmpty() ? std::move(read) : nullptr, status,
        RequestRoutine::Fault::None, wellFormed };
}

// A snapshot read from `padded`, whose entries `spans` found there, if it plainly holds them; with
// `read`, the records of entries read one at a time by their texts.
std::optional<Snapshot> readSnapshot(const PaddedText &padded, const std::optional<EntrySpans> &spans,
    const Snapshot *previous, const RecordReader::EntryTexts *texts, RecordReader::EntryTexts *read)
{
    QByteArray members;
    std::shared_ptr<const Snapshot::Table> entries;
    const std::optional<Snapshot::Previous> before
        = previous && previous->table() ? std::optional<Snapshot::Previous>(std::in_place, *previous) : std::nullopt;
    const Snapshot::Previous *const known = before ? &*before : nullptr;
    bool split = false;
    if (spans) {
        // The entries read one at a time, the rest of the text as a snapshot whose entries are none.
        const PaddedText rest(spans->rest(viewOf(padded)));
        Reader reader;
        auto table = std::make_shared<Snapshot::Table>();
        split = readRest(reader, rest, members) && reader.readEntries(*spans, padded, 3, *table, known, texts, read);
        if (split)
            entries = std::move(table);
    }
    if (!split) {
        if (read)
            read->clear();
        members.clear();
        Reader reader;
        if (!reader.open(padded) || !reader.snapshot(reader.top(), 1, members, entries, known) || !reader.atEnd())
            return std::nullopt;
    }
    return snapshotOf(members, std::move(entries), previous);
}

// A durable state read by `reader` from `text`; `apart`, when given, are the snapshot's entries, read
// apart and left out of `text` (an empty list stands in their place).
std::optional<RecordReader::State> readState(
    Reader &reader, const PaddedText &text, std::shared_ptr<const Snapshot::Table> apart = nullptr)
{
    if (!reader.open(text))
        return std::nullopt;
    QByteArray members("{");
    QByteArray snapshotMembers;
    std::shared_ptr<const Snapshot::Table> entries;
    bool hasSnapshot = false;
    bool first = true;
    bool read = true;
    for (auto result : reader.top()) {
        json::field field;
        std::string_view key;
        if (std::move(result).get(field) != SUCCESS || !reader.keyOf(field, key)) {
            read = false;
            break;
        }
        if (key == "snapshot") {
            json::object object;
            if (hasSnapshot || field.value().get_object().get(object) != SUCCESS
                || !reader.snapshot(object, 2, snapshotMembers, entries)) {
                read = false;
                break;
            }
            hasSnapshot = true;
            continue;
        }
        if (!first)
            members.append(',');
        first = false;
        if (!Reader::member(key, field.value(), 1, members)) {
            read = false;
            break;
        }
    }
    members.append('}');
    read = read && reader.atEnd();
    if (read && apart) {
        read = entries && entries->isEmpty();
        entries = std::move(apart);
    }
    std::optional<QJsonObject> others = read ? objectOf(members) : std::nullopt;
    erase(members);
    std::optional<QJsonObject> snapshotOthers = others && hasSnapshot ? objectOf(snapshotMembers) : std::nullopt;
    erase(snapshotMembers);
    if (!others || (hasSnapshot && !snapshotOthers))
        return std::nullopt;
    RecordReader::State state;
    state.members = std::move(*others);
    if (hasSnapshot)
        state.snapshot = Snapshot(std::move(*snapshotOthers), std::move(entries));
    return state;
}

// A snapshot's entries read from a text that comes in pieces, the entries array found where `path`
// leads and each entry read at `depth`: each is read as soon as its text is complete, and its text
// let go. Where the text does not plainly hold its entries as EntryWalk finds them, or an entry is
// one the reader declines, the text is kept whole from there on, the entries read so far written
// back before it as text of the same meaning, for the caller to read whole. With `count`, a text past
// its limits is dropped at once. A secret text (a stored state) leaves no copy of its bytes behind.
class EntryStream
{
public:
    EntryStream(std::initializer_list<std::string_view> path, int depth, bool secret, ReplyShape::Count *count)
        : m_walk(path, count)
        , m_count(count)
        , m_depth(depth)
        , m_secret(secret)
    {
    }
    ~EntryStream()
    {
        letGo(m_bytes);
        letGo(m_prefix);
    }
    EntryStream(const EntryStream &) = delete;
    EntryStream &operator=(const EntryStream &) = delete;

    // Entries shared with records read before, as Reader::readEntry shares them; with `byTexts`, the
    // records read are kept by their texts (texts()).
    // About `expected` entries are made room for at once: a list grown as they come would hold up
    // to twice their room, and both lists while it moves.
    void share(
        const Snapshot::Previous *previous, const RecordReader::EntryTexts *texts, bool byTexts, qsizetype expected = 0)
    {
        m_previous = previous;
        m_texts = texts;
        if (byTexts)
            m_read = std::make_shared<RecordReader::EntryTexts>();
        if (expected > 0) {
            const qsizetype room = expected + expected / 32 + 16;
            m_table->reserve(room);
            if (m_read)
                m_read->reserve(room);
        }
    }

    void feed(QByteArrayView piece)
    {
        if (m_tooLarge)
            return;
        append(piece);
        if (m_whole)
            return;
        if (!m_walk.walk(m_bytes.constData(), m_bytes.constData() + m_bytes.size(), *this)) {
            if (m_count && m_count->exceeded()) {
                m_tooLarge = true;
                letGo(m_bytes);
                letGo(m_prefix);
                m_table.reset();
                m_read.reset();
                return;
            }
            keepWhole();
            return;
        }
        // The text of the entries read is let go.
        if (opened() && m_readUpTo > 0) {
            const qsizetype drop = std::exchange(m_readUpTo, 0);
            const qsizetype left = m_bytes.size() - drop;
            std::memmove(m_bytes.data(), m_bytes.constData() + drop, size_t(left));
            if (m_secret)
                OPENSSL_cleanse(m_bytes.data() + left, size_t(drop));
            m_bytes.resize(left);
            m_walk.shift(drop);
            if (m_closeAt >= 0)
                m_closeAt -= drop;
        }
    }

    bool tooLarge() const { return m_tooLarge; }
    // Whether the whole text was walked plainly, its entries read: then rest() and entries() hold it.
    bool walked() const { return !m_whole && !m_tooLarge && m_walk.complete(); }
    // The text with the entries left out (an empty array in their place), with room for the parser.
    QByteArray rest() const
    {
        QByteArray rest;
        rest.reserve(m_prefix.size() + m_bytes.size() - m_closeAt + RecordReader::padding + 1);
        rest.append(m_prefix);
        rest.append(QByteArrayView(m_bytes).sliced(m_closeAt));
        return rest;
    }
    const std::shared_ptr<Snapshot::Table> &entries() const { return m_table; }
    std::shared_ptr<RecordReader::EntryTexts> texts() { return std::move(m_read); }
    // The whole text, with room for the parser after it: the entries read written back into it.
    QByteArray &whole()
    {
        if (!m_whole)
            keepWhole();
        if (m_bytes.capacity() - m_bytes.size() < RecordReader::padding)
            grow(m_bytes.size() + RecordReader::padding);
        return m_bytes;
    }

    // EntryWalk's listener.
    void open(qsizetype at)
    {
        m_prefix = m_bytes.left(at + 1);
        m_readUpTo = at + 1;
    }
    bool entry(qsizetype start, qsizetype end)
    {
        if (!m_reader.readEntry(std::string_view(m_bytes.constData() + start, size_t(end - start)),
                m_bytes.constData() + m_bytes.capacity(), m_depth, *m_table, m_previous, m_texts, m_read.get()))
            return false;
        m_readUpTo = end;
        return true;
    }
    void close(qsizetype at) { m_closeAt = at; }

private:
    bool opened() const { return !m_prefix.isNull(); }

    void letGo(QByteArray &text)
    {
        if (m_secret)
            erase(text);
        else
            text = QByteArray();
    }

    // Room for at least `size` bytes, the buffer doubled at least; no copy is left behind.
    void grow(qsizetype size)
    {
        QByteArray grown;
        grown.reserve(std::max(size, m_bytes.capacity() * 2));
        grown.append(m_bytes);
        letGo(m_bytes);
        m_bytes = std::move(grown);
    }

    // Appends a piece, keeping room for the parser after the text.
    void append(QByteArrayView piece)
    {
        const qsizetype needed = m_bytes.size() + piece.size() + RecordReader::padding;
        if (m_bytes.capacity() < needed)
            grow(needed);
        m_bytes.append(piece);
    }

    // From here on the text is kept whole: the entries read so far written back as text.
    void keepWhole()
    {
        if (opened()) {
            QByteArray entries;
            const Snapshot::Table &records = *m_table;
            for (qsizetype i = 0; i < records.size(); ++i) {
                if (i > 0)
                    entries.append(',');
                records.at(i)->write(entries);
            }
            const QByteArrayView after = QByteArrayView(m_bytes).sliced(m_readUpTo);
            QByteArray text;
            text.reserve(m_prefix.size() + entries.size() + after.size() + RecordReader::padding + 1);
            text.append(m_prefix).append(entries).append(after);
            letGo(entries);
            letGo(m_prefix);
            letGo(m_bytes);
            m_bytes = std::move(text);
        }
        m_table.reset();
        m_read.reset();
        m_whole = true;
    }

    EntryWalk m_walk;
    ReplyShape::Count *m_count;
    const int m_depth;
    const bool m_secret;
    const Snapshot::Previous *m_previous = nullptr;
    const RecordReader::EntryTexts *m_texts = nullptr;
    Reader m_reader;
    // The text from the end of the entries read so far on (all of it until the entries were found).
    QByteArray m_bytes;
    // The text up to the entries' opening bracket, with it; null until found.
    QByteArray m_prefix;
    std::shared_ptr<Snapshot::Table> m_table = std::make_shared<Snapshot::Table>();
    std::shared_ptr<RecordReader::EntryTexts> m_read;
    qsizetype m_readUpTo = 0; // in `m_bytes`
    qsizetype m_closeAt = -1; // the entries' closing bracket in `m_bytes`, once found
    bool m_whole = false;
    bool m_tooLarge = false;
};

} // namespace

std::optional<Snapshot> RecordReader::snapshot(const QByteArray &text, const Snapshot *previous)
{
    const PaddedText padded(text);
    return readSnapshot(padded, EntrySpans::find(viewOf(padded), { "time_entries" }), previous, nullptr, nullptr);
}

std::optional<RecordReader::State> RecordReader::state(const QByteArray &text)
{
    const PaddedText padded(text);
    const std::string_view whole = viewOf(padded);
    if (const std::optional<EntrySpans> spans = EntrySpans::find(whole, { "snapshot", "time_entries" })) {
        // The entries read one at a time, the rest of the text as a state whose snapshot has none.
        auto table = std::make_shared<Snapshot::Table>();
        Reader reader;
        if (reader.readEntries(*spans, padded, 4, *table, nullptr)) {
            const PaddedText rest(spans->rest(whole));
            if (std::optional<State> read = readState(reader, rest, std::move(table)))
                return read;
        }
    }
    Reader reader;
    return readState(reader, padded);
}

void RecordReader::EntryTexts::add(EntryTextDigest digest, qsizetype place)
{
    m_entries.push_back({ digest.first, digest.second, qint32(place) });
    m_sealed = false;
}

void RecordReader::EntryTexts::seal(std::shared_ptr<const Snapshot::Table> table)
{
    if (m_sealed)
        return;
    m_sealed = true;
    m_table = std::move(table);
    // Without a table there is nothing the places could be found in.
    if (!m_table)
        m_entries.clear();
    sortKeepingLast(m_entries, [](Entry a, Entry b) { return a.digest() < b.digest(); });
    m_entries.shrink_to_fit();
}

Snapshot::Record RecordReader::EntryTexts::find(EntryTextDigest digest) const
{
    Q_ASSERT(m_sealed);
    if (m_entries.empty())
        return nullptr;
    // The digests are keyed hashes, spread evenly over their range: the place the first word points
    // at is a few dozen entries from where the digest is, so the search starts there and widens
    // outwards, instead of halving the whole list (most of whose steps miss the cache).
    const auto before = [](Entry entry, EntryTextDigest key) { return entry.digest() < key; };
    const size_t count = m_entries.size();
    const size_t guess = size_t(((digest.first >> 32) * count) >> 32); // places fit in 31 bits
    size_t low = 0;
    size_t high = count;
    if (before(m_entries[guess], digest)) {
        low = guess + 1;
        for (size_t step = 1;; step *= 2) {
            const size_t probe = low + step - 1;
            if (probe >= count)
                break;
            if (!before(m_entries[probe], digest)) {
                high = probe;
                break;
            }
            low = probe + 1;
        }
    } else {
        high = guess;
        for (size_t step = 1; step <= high; step *= 2) {
            const size_t probe = high - step;
            if (before(m_entries[probe], digest)) {
                low = probe + 1;
                break;
            }
            high = probe;
        }
    }
    const auto at
        = std::lower_bound(m_entries.cbegin() + qsizetype(low), m_entries.cbegin() + qsizetype(high), digest, before);
    return at != m_entries.cend() && at->digest() == digest && at->place < m_table->size() ? m_table->at(at->place)
                                                                                           : nullptr;
}

QList<Snapshot::Record> RecordReader::EntryTexts::records() const
{
    QList<Snapshot::Record> records;
    records.reserve(size());
    for (const Entry &entry : m_entries) {
        if (entry.place < m_table->size())
            records.append(m_table->at(entry.place));
    }
    return records;
}

RecordReader::Reply RecordReader::snapshotReply(
    const QByteArray &body, int status, bool oversized, const Snapshot *previous, const EntryTexts *texts)
{
    const Reply tooLarge { Snapshot(), nullptr, 0, RequestRoutine::Fault::TooLarge, false };
    if (oversized)
        return tooLarge;
    const PaddedText padded(body);
    // The entries are looked for in the same walk that counts the reply against its limits.
    ReplyShape::Count count;
    const std::optional<EntrySpans> spans = EntrySpans::find(viewOf(padded), { "time_entries" }, &count);
    if (count.exceeded() || (!spans && !ReplyShape::withinLimits(body)))
        return tooLarge;
    auto read = std::make_shared<EntryTexts>();
    if (std::optional<Snapshot> snapshot = readSnapshot(padded, spans, previous, texts, read.get()))
        return replyOf(std::move(*snapshot), std::move(read), status);
    const RequestRoutine::Reply decoded = RequestRoutine::decode(body, status, false);
    const bool wellFormed = decoded.status == 200 && ReplyShape::snapshot(decoded.object);
    return { Snapshot::fromJson(decoded.object), nullptr, decoded.status, decoded.fault, wellFormed };
}

struct RecordReader::ReplyStream::State
{
    State(Snapshot previousSnapshot, std::shared_ptr<const EntryTexts> knownTexts)
        : previous(std::move(previousSnapshot))
        , texts(std::move(knownTexts))
        , stream({ "time_entries" }, 3, false, &count)
    {
        if (previous.table())
            before.emplace(previous);
        // A workspace seldom changes by more than a few entries from one reply to the next.
        stream.share(before ? &*before : nullptr, texts.get(), true, previous.table() ? previous.table()->size() : 0);
    }

    Snapshot previous;
    std::optional<Snapshot::Previous> before;
    std::shared_ptr<const EntryTexts> texts;
    ReplyShape::Count count;
    EntryStream stream;
};

RecordReader::ReplyStream::ReplyStream(Snapshot previous, std::shared_ptr<const EntryTexts> texts)
    : d(std::make_unique<State>(std::move(previous), std::move(texts)))
{
}

RecordReader::ReplyStream::~ReplyStream()
{
    // What was read of a reply that was not finished may be most of a workspace's records.
    if (d)
        BackgroundRelease::release(std::shared_ptr<State>(std::move(d)));
}

void RecordReader::ReplyStream::feed(QByteArrayView piece)
{
    d->stream.feed(piece);
}

RecordReader::Reply RecordReader::ReplyStream::finish()
{
    const std::unique_ptr<State> state = std::move(d);
    EntryStream &stream = state->stream;
    if (stream.tooLarge())
        return { Snapshot(), nullptr, 0, RequestRoutine::Fault::TooLarge, false };
    if (stream.walked()) {
        // The rest of the body, the entries left out, read as a snapshot whose entries are none.
        const PaddedText rest(stream.rest());
        Reader reader;
        QByteArray members;
        std::optional<Snapshot> snapshot;
        if (readRest(reader, rest, members))
            snapshot = snapshotOf(members, stream.entries(), &state->previous);
        if (snapshot)
            return replyOf(std::move(*snapshot), stream.texts(), 200);
    }
    return snapshotReply(stream.whole(), 200, false, &state->previous, state->texts.get());
}

struct RecordReader::StateStream::Reading
{
    EntryStream stream { { "snapshot", "time_entries" }, 4, true, nullptr };
};

RecordReader::StateStream::StateStream()
    : d(std::make_unique<Reading>())
{
}

RecordReader::StateStream::~StateStream() = default;

void RecordReader::StateStream::feed(QByteArrayView piece)
{
    d->stream.feed(piece);
}

std::optional<RecordReader::State> RecordReader::StateStream::finish(QByteArray &declined)
{
    const std::unique_ptr<Reading> reading = std::move(d);
    EntryStream &stream = reading->stream;
    if (stream.walked()) {
        // The rest of the text, the entries left out, read as a state whose snapshot has none.
        const PaddedText rest(stream.rest());
        Reader reader;
        if (std::optional<State> read = readState(reader, rest, stream.entries()))
            return read;
    }
    QByteArray &whole = stream.whole();
    if (std::optional<State> read = state(whole))
        return read;
    declined = std::move(whole);
    return std::nullopt;
}
