#include "records/recordreader.h"

#include "network/replyshape.h"
#include "records/entryreader.h"
#include "records/entrywalk.h"
#include "records/keptlast.h"
#include "records/recordwriter.h"

#include <QJsonDocument>

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

using Member = JsonSpans::Member;

constexpr qsizetype padding = EntryReader::padding;

void erase(QByteArray &copy)
{
    if (!copy.isEmpty())
        OPENSSL_cleanse(copy.data(), size_t(copy.size()));
    copy.clear();
}

// Gives `text` the room after its end that the parser reads into, leaving no copy of it behind (it
// may be a secret).
void makeRoom(QByteArray &text)
{
    if (text.capacity() - text.size() >= padding)
        return;
    QByteArray grown;
    grown.reserve(text.size() + padding + 1);
    grown.append(text);
    erase(text);
    text = std::move(grown);
}

std::string_view viewOf(const QByteArray &text)
{
    return std::string_view(text.constData(), size_t(text.size()));
}

// Where the readable memory after a text with room ends.
const char *roomOf(const QByteArray &text)
{
    return text.constData() + text.capacity();
}

// Qt's reading of an object's text; nothing when Qt refuses the text or reads no object.
std::optional<QJsonObject> qtObject(std::string_view text)
{
    QJsonParseError error;
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), qsizetype(text.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The index of the last member named `name` (the one Qt reads), -1 when there is none.
qsizetype lastNamed(const QList<Member> &members, QByteArrayView name)
{
    for (qsizetype i = members.size() - 1; i >= 0; --i) {
        if (JsonSpans::keyText(members.at(i).key) == name)
            return i;
    }
    return -1;
}

bool holds(std::string_view text, const char *at)
{
    return at >= text.data() && at < text.data() + text.size();
}

enum class Kind { Reply, State };

const std::initializer_list<std::string_view> replyPath { "time_entries" };
const std::initializer_list<std::string_view> statePath { "snapshot", "time_entries" };

// What a text was read as: a reply's snapshot, or a state's other members and its snapshot, if any.
struct Read
{
    QJsonObject members;
    std::optional<Snapshot> snapshot;
};

// The entries of a text, read apart from the rest of it, and their placeholder in the rest (an empty
// array in their place).
struct Apart
{
    std::shared_ptr<const Snapshot::Table> table;
    const char *placeholder;
};

// Reads texts of one kind: the entries one at a time (shared as `sharing` says), the rest as Qt
// reads it, each member kept as the text it came as.
class TextReader
{
public:
    TextReader(Kind kind, const EntryReader::Sharing &sharing)
        : m_kind(kind)
        , m_sharing(sharing)
    {
    }

    // The entries in a text whose readable memory ends at `room`, appended to `table`.
    bool readEntry(std::string_view entry, const char *room, Snapshot::Table &table)
    {
        return m_entries.read(entry, room, m_kind == Kind::Reply ? 3 : 4, m_sharing, table);
    }

    // The rest of a text, its entries (`table`) read apart, their placeholder at `placeholder`.
    std::optional<Read> readRest(QByteArray rest, qsizetype placeholder, std::shared_ptr<const Snapshot::Table> table)
    {
        std::optional<Read> read;
        if (const std::optional<QJsonObject> json = qtObject(viewOf(rest))) {
            const Apart apart { std::move(table), rest.constData() + placeholder };
            read = objectOf(viewOf(rest), *json, &apart, nullptr);
        }
        erase(rest);
        return read;
    }

    // A text whose entries were not found plainly (with room after it): as Qt reads it whole, then
    // split.
    std::optional<Read> readWhole(const QByteArray &text)
    {
        // Whatever was read of the entries one at a time is read again.
        if (m_sharing.read)
            m_sharing.read->clear();
        const std::optional<QJsonObject> json = qtObject(viewOf(text));
        if (!json)
            return std::nullopt;
        return objectOf(viewOf(text), *json, nullptr, roomOf(text));
    }

private:
    // The object `text`, which Qt read as `json`: a reply's snapshot, or a state with one.
    std::optional<Read> objectOf(std::string_view text, const QJsonObject &json, const Apart *apart, const char *room)
    {
        if (m_kind == Kind::Reply) {
            std::optional<Snapshot> snapshot = snapshotOf(text, json, apart, room);
            if (!snapshot)
                return std::nullopt;
            return Read { QJsonObject(), std::move(snapshot) };
        }
        const QList<Member> members = JsonSpans::members(text);
        const qsizetype at = lastNamed(members, "snapshot");
        // The entries read apart must be the snapshot's that Qt reads (the last of that name).
        if (apart && (at < 0 || !holds(members.at(at).value, apart->placeholder)))
            return std::nullopt;
        Read read { json, std::nullopt };
        if (at >= 0 && members.at(at).value.front() == '{') {
            read.snapshot
                = snapshotOf(members.at(at).value, json.value(QLatin1String("snapshot")).toObject(), apart, room);
            if (!read.snapshot)
                return std::nullopt;
            read.members.remove(QLatin1String("snapshot"));
        }
        return read;
    }

    // The snapshot `text`, which Qt read as `json`: its members kept as their text, its entries (the
    // last `time_entries`, when it is an array of objects) as records: read apart, or read here.
    std::optional<Snapshot> snapshotOf(std::string_view text, QJsonObject json, const Apart *apart, const char *room)
    {
        const QList<Member> members = JsonSpans::members(text);
        const qsizetype at = lastNamed(members, "time_entries");
        std::shared_ptr<const Snapshot::Table> table;
        if (apart) {
            if (at < 0 || members.at(at).value.data() != apart->placeholder)
                return std::nullopt;
            table = apart->table;
        } else if (at >= 0 && members.at(at).value.front() == '[') {
            const QList<std::string_view> entries = JsonSpans::elements(members.at(at).value);
            if (std::all_of(
                    entries.cbegin(), entries.cend(), [](std::string_view entry) { return entry.front() == '{'; })) {
                auto read = std::make_shared<Snapshot::Table>();
                read->reserve(entries.size());
                for (const std::string_view entry : entries) {
                    if (!readEntry(entry, room, *read))
                        return std::nullopt;
                }
                table = std::move(read);
            }
        }
        QByteArray kept("{");
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (table && i == at)
                continue;
            if (kept.size() > 1)
                kept.append(',');
            kept.append(members.at(i).key.data(), qsizetype(members.at(i).key.size()));
            kept.append(':');
            kept.append(members.at(i).value.data(), qsizetype(members.at(i).value.size()));
        }
        kept.append('}');
        if (table)
            json.remove(QLatin1String("time_entries"));
        return Snapshot(std::move(kept), std::move(json), std::move(table));
    }

    const Kind m_kind;
    EntryReader::Sharing m_sharing;
    EntryReader m_entries;
};

// A reply read into `snapshot`, with the records of its entries by their texts.
RecordReader::Reply replyOf(Snapshot snapshot, std::shared_ptr<RecordReader::EntryTexts> read, int status)
{
    if (read)
        read->seal(snapshot.table());
    const bool wellFormed = status == 200 && snapshot.table() && ReplyShape::snapshotMembers(snapshot.members());
    return { std::move(snapshot), read && !read->isEmpty() ? std::move(read) : nullptr, status,
        RequestRoutine::Fault::None, wellFormed };
}

// The entries of a text that comes in pieces, read as soon as the text of each is complete, and that
// text let go. Where the text does not plainly hold its entries as EntryWalk finds them, the text is
// kept whole from there on, the entries read so far written back before it, for reading whole. With
// `count`, a text past its limits is dropped at once. A secret text (a stored state) leaves no copy
// of its bytes behind.
class EntryStream
{
public:
    EntryStream(Kind kind, ReplyShape::Count *count, const EntryReader::Sharing &sharing)
        : m_walk(kind == Kind::Reply ? replyPath : statePath, count)
        , m_reader(kind, sharing)
        , m_count(count)
        , m_secret(kind == Kind::State)
    {
    }
    ~EntryStream()
    {
        letGo(m_bytes);
        letGo(m_prefix);
    }
    EntryStream(const EntryStream &) = delete;
    EntryStream &operator=(const EntryStream &) = delete;

    // About `count` entries are made room for at once: a list grown as they come would hold up to
    // twice their room, and both lists while it moves.
    void expect(qsizetype count) { m_table->reserve(count + count / 32 + 16); }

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
                return;
            }
            keepWhole();
            return;
        }
        // The text of the entries read is let go.
        if (!m_prefix.isNull() && m_readUpTo > 0) {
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

    // What the text read as, once every piece came, when it plainly held its entries; nothing
    // otherwise, and whole() is then the whole text.
    std::optional<Read> finishPlainly()
    {
        if (!m_whole && m_walk.complete()) {
            // The rest of the text, the entries left out.
            QByteArray rest;
            rest.reserve(m_prefix.size() + m_bytes.size() - m_closeAt + padding + 1);
            rest.append(m_prefix);
            rest.append(QByteArrayView(m_bytes).sliced(m_closeAt));
            if (std::optional<Read> read = m_reader.readRest(std::move(rest), m_prefix.size() - 1, m_table))
                return read;
        }
        keepWhole();
        return std::nullopt;
    }
    const QByteArray &whole() const { return m_bytes; }
    // The whole text read as Qt reads it, then split (once finishPlainly() read nothing).
    std::optional<Read> readWhole()
    {
        makeRoom(m_bytes);
        return m_reader.readWhole(m_bytes);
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
                m_bytes.constData() + m_bytes.capacity(), *m_table))
            return false;
        m_readUpTo = end;
        return true;
    }
    void close(qsizetype at) { m_closeAt = at; }

private:
    void letGo(QByteArray &text)
    {
        if (m_secret)
            erase(text);
        else
            text = QByteArray();
    }

    // Appends a piece, keeping room for the parser after the text; no copy is left behind.
    void append(QByteArrayView piece)
    {
        const qsizetype needed = m_bytes.size() + piece.size() + padding;
        if (m_bytes.capacity() < needed) {
            QByteArray grown;
            grown.reserve(std::max(needed, m_bytes.capacity() * 2));
            grown.append(m_bytes);
            letGo(m_bytes);
            m_bytes = std::move(grown);
        }
        m_bytes.append(piece);
    }

    // From here on the text is kept whole: the entries read so far written back as text.
    void keepWhole()
    {
        if (m_whole)
            return;
        m_whole = true;
        if (m_prefix.isNull())
            return;
        QByteArray text;
        text.reserve(m_prefix.size() + m_bytes.size() + padding + 1);
        text.append(m_prefix);
        for (qsizetype i = 0; i < m_table->size(); ++i) {
            if (i > 0)
                text.append(',');
            RecordWriter::write(*m_table->at(i), text);
        }
        text.append(QByteArrayView(m_bytes).sliced(m_readUpTo));
        letGo(m_prefix);
        letGo(m_bytes);
        m_bytes = std::move(text);
        m_table = std::make_shared<Snapshot::Table>();
    }

    EntryWalk m_walk;
    TextReader m_reader;
    ReplyShape::Count *m_count;
    const bool m_secret;
    // The text from the end of the entries read so far on (all of it until the entries were found).
    QByteArray m_bytes;
    // The text up to the entries' opening bracket, with it; null until found.
    QByteArray m_prefix;
    std::shared_ptr<Snapshot::Table> m_table = std::make_shared<Snapshot::Table>();
    qsizetype m_readUpTo = 0; // in `m_bytes`
    qsizetype m_closeAt = -1; // the entries' closing bracket in `m_bytes`, once found
    bool m_whole = false;
    bool m_tooLarge = false;
};

// Feeds a whole text to a stream a piece at a time, as if it arrived so: the stream holds about one
// piece of it at a time.
template<typename Stream> void feedWhole(Stream &stream, const QByteArray &text)
{
    constexpr qsizetype pieceSize = 1 << 20;
    for (qsizetype at = 0; at < text.size(); at += pieceSize)
        stream.feed(QByteArrayView(text).sliced(at, std::min(pieceSize, text.size() - at)));
}

} // namespace

std::optional<TimeEntryRecord> RecordReader::entry(const QByteArray &text)
{
    QByteArray readable = text;
    makeRoom(readable);
    Snapshot::Table table;
    EntryReader reader;
    if (!reader.read(viewOf(readable), roomOf(readable), 1, {}, table))
        return std::nullopt;
    return *table.first();
}

std::optional<Snapshot> RecordReader::snapshot(const QByteArray &text, const Snapshot *previous)
{
    const std::optional<Snapshot::Previous> before
        = previous ? std::optional<Snapshot::Previous>(std::in_place, *previous) : std::nullopt;
    EntryStream stream(Kind::Reply, nullptr, { nullptr, before ? &*before : nullptr, nullptr });
    feedWhole(stream, text);
    std::optional<Read> read = stream.finishPlainly();
    if (!read)
        read = stream.readWhole();
    return read ? std::move(read->snapshot) : std::nullopt;
}

std::optional<RecordReader::State> RecordReader::state(const QByteArray &text)
{
    StateStream stream;
    feedWhole(stream, text);
    return stream.finish();
}

RecordReader::EntryTextDigest RecordReader::EntryTextDigest::of(std::string_view text)
{
    const size_t seed = QHashSeed::globalSeed();
    return { quint64(qHashBits(text.data(), text.size(), seed)), quint32(qHashBits(text.data(), text.size(), ~seed)) };
}

void RecordReader::EntryTexts::add(EntryTextDigest digest, qsizetype place)
{
    m_entries.push_back({ digest.first, digest.second, qint32(place) });
}

void RecordReader::EntryTexts::seal(std::shared_ptr<const Snapshot::Table> table)
{
    m_table = std::move(table);
    // Without a table there is nothing the places could be found in.
    if (!m_table)
        m_entries.clear();
    sortKeepingLast(m_entries, [](Entry a, Entry b) { return a.digest() < b.digest(); });
    m_entries.shrink_to_fit();
}

Snapshot::Record RecordReader::EntryTexts::find(EntryTextDigest digest) const
{
    const auto at = std::lower_bound(m_entries.cbegin(), m_entries.cend(), digest,
        [](Entry entry, EntryTextDigest key) { return entry.digest() < key; });
    if (at == m_entries.cend() || at->digest() != digest || !m_table || at->place >= m_table->size())
        return nullptr;
    return m_table->at(at->place);
}

void RecordReader::EntryTexts::clear()
{
    m_entries.clear();
    m_table.reset();
}

QList<Snapshot::Record> RecordReader::EntryTexts::records() const
{
    QList<Snapshot::Record> records;
    records.reserve(size());
    for (const Entry &entry : m_entries) {
        if (m_table && entry.place < m_table->size())
            records.append(m_table->at(entry.place));
    }
    return records;
}

RecordReader::Reply RecordReader::snapshotReply(const QByteArray &body, int status, bool oversized,
    const Snapshot *previous, std::shared_ptr<const EntryTexts> texts)
{
    if (status != 200 || oversized) {
        // No snapshot: what the reply says, as every reply is read.
        const RequestRoutine::Reply decoded = RequestRoutine::decode(body, status, oversized);
        return { Snapshot::fromJson(decoded.object), nullptr, decoded.status, decoded.fault, false };
    }
    ReplyStream stream(previous ? *previous : Snapshot(), std::move(texts));
    feedWhole(stream, body);
    return stream.finish();
}

struct RecordReader::ReplyStream::Reading
{
    Reading(Snapshot previousSnapshot, std::shared_ptr<const EntryTexts> knownTexts)
        : previous(std::move(previousSnapshot))
        , texts(std::move(knownTexts))
        , before(previous.table() && !texts ? std::optional<Snapshot::Previous>(std::in_place, previous) : std::nullopt)
        , stream(Kind::Reply, &count, { texts.get(), before ? &*before : nullptr, read.get() })
    {
        // A workspace seldom changes by more than a few entries from one reply to the next.
        const qsizetype expected = previous.entries().size();
        stream.expect(expected);
        read->reserve(expected);
    }

    Snapshot previous;
    std::shared_ptr<const EntryTexts> texts;
    std::optional<Snapshot::Previous> before;
    std::shared_ptr<EntryTexts> read = std::make_shared<EntryTexts>();
    ReplyShape::Count count;
    EntryStream stream;
};

RecordReader::ReplyStream::ReplyStream(Snapshot previous, std::shared_ptr<const EntryTexts> texts)
    : d(std::make_unique<Reading>(std::move(previous), std::move(texts)))
{
}

RecordReader::ReplyStream::~ReplyStream() = default;
RecordReader::ReplyStream::ReplyStream(ReplyStream &&) noexcept = default;
RecordReader::ReplyStream &RecordReader::ReplyStream::operator=(ReplyStream &&) noexcept = default;

void RecordReader::ReplyStream::feed(QByteArrayView piece)
{
    d->stream.feed(piece);
}

RecordReader::Reply RecordReader::ReplyStream::finish()
{
    const std::unique_ptr<Reading> reading = std::move(d);
    EntryStream &stream = reading->stream;
    const Reply tooLarge { Snapshot(), nullptr, 0, RequestRoutine::Fault::TooLarge, false };
    if (stream.tooLarge())
        return tooLarge;
    if (std::optional<Read> read = stream.finishPlainly())
        return replyOf(std::move(*read->snapshot), std::move(reading->read), 200);
    // Counted whole, as a body not walked to its end was not.
    if (!ReplyShape::withinLimits(stream.whole()))
        return tooLarge;
    if (std::optional<Read> read = stream.readWhole())
        return replyOf(std::move(*read->snapshot), std::move(reading->read), 200);
    // Not JSON, or JSON but no object: as every reply is read.
    const RequestRoutine::Reply decoded = RequestRoutine::decode(stream.whole(), 200, false);
    return { Snapshot(), nullptr, decoded.status, decoded.fault, false };
}

struct RecordReader::StateStream::Reading
{
    EntryStream stream { Kind::State, nullptr, {} };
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

std::optional<RecordReader::State> RecordReader::StateStream::finish()
{
    const std::unique_ptr<Reading> reading = std::move(d);
    std::optional<Read> read = reading->stream.finishPlainly();
    if (!read)
        read = reading->stream.readWhole();
    if (!read)
        return std::nullopt;
    return State { std::move(read->members), std::move(read->snapshot) };
}
