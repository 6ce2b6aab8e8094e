#pragma once

#include "network/requestroutine.h"
#include "sync/snapshot.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>

#include <memory>
#include <optional>
#include <vector>

// Reads a workspace snapshot (a server's reply) or the durable state that holds one straight into
// records, with simdjson's on-demand parser: no JSON tree of the entries is ever built.
//
// The reader takes only text whose meaning it can hold exactly; for anything else it declines, and
// QJsonDocument::fromJson then decides, as it did before records: what it refuses is refused with
// its own error, and what it reads is turned into records from its JSON. Declined are text that is
// not JSON or is JSON beyond this reader (nesting deeper than 1,000, a lone surrogate escape, a
// control character left unescaped in a string, a number Qt reads differently or refuses: out of
// range, or below the smallest normal double), a top level that is not an object, and a `snapshot`
// or `time_entries` member that comes twice, or entries that are not all objects. So the results,
// and the errors, are exactly QJsonDocument's.
//
// The parser indexes the text it reads as a whole before reading it, four bytes for every brace,
// bracket, comma, colon and string: for tens of thousands of entries that is tens of megabytes. So
// the entries are found first (one walk over the bytes) and read one at a time; the parser indexes
// only one entry, then the rest of the text without them. A text in which the entries cannot be
// told apart that plainly is read whole, with the same results.
//
// The members other than the entries are small and handed to QJsonDocument as text; in a stored
// state they hold the session, so every copy of them made here is erased once read.
namespace RecordReader {

// The snapshot that `text` holds, nothing when declined. The text is read where it is when it has
// room for the parser after its end (SIMDJSON_PADDING, 64 bytes), else copied. Every record equal to
// the record of the same id in `previous` (the snapshot read before) is that record, shared: a
// periodic sync that brings back a workspace in which a colleague changed one entry then holds one
// new record, and the projection recognises the others.
std::optional<Snapshot> snapshot(const QByteArray &text, const Snapshot *previous = nullptr);

// A digest of an entry's text: two keyed hashes of its bytes, 96 bits together (a text taken for
// another by chance less than once in 10^18 syncs of 100,000 entries).
struct EntryTextDigest
{
    quint64 first = 0;
    quint32 second = 0;
    friend auto operator<=>(EntryTextDigest, EntryTextDigest) = default;
};

// The records read from entries of a snapshot reply, by the digests of their texts: an entry that
// comes again in the very same text is that record, without being parsed again. A text always
// reads as the same record, so a pair never goes stale.
//
// Kept from one reply to the next, for every entry of the workspace, so held as one list of digests
// and places in the table of records, ordered by digest: 16 bytes an entry, a fifth of what a hash
// table of digests and records takes.
class EntryTexts
{
public:
    void reserve(qsizetype count) { m_entries.reserve(size_t(count)); }
    // The record at `place` of the table being read was read from a text of this digest. Of places
    // added under one digest, the last one counts.
    void add(EntryTextDigest digest, qsizetype place);
    // Ready for find(), once the table is read: the table the places are in.
    void seal(std::shared_ptr<const Snapshot::Table> table);
    Snapshot::Record find(EntryTextDigest digest) const;

    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    void clear()
    {
        m_entries.clear();
        m_table.reset();
    }
    // The records, in the order of their digests.
    QList<Snapshot::Record> records() const;

private:
    // The digest's words laid out beside the place, without the digest's own padding.
    struct Entry
    {
        quint64 first;
        quint32 second;
        qint32 place;
        EntryTextDigest digest() const { return { first, second }; }
    };
    static_assert(sizeof(Entry) == 16);
    std::vector<Entry> m_entries;
    std::shared_ptr<const Snapshot::Table> m_table;
    bool m_sealed = true;
};

// The room a text needs after its end to be read where it is.
constexpr qsizetype padding = 64;

// A durable state: its members but the snapshot as JSON, and the snapshot, if any.
struct State
{
    QJsonObject members;
    std::optional<Snapshot> snapshot;
};
std::optional<State> state(const QByteArray &text);

// A durable state read as it comes, a piece at a time (as the store opens it), for state()'s result
// without the text ever being whole in memory: the snapshot's entries are read as ReplyStream reads
// a reply's, and the text of each let go. The text is a secret: no copy of it is left behind.
class StateStream
{
public:
    StateStream();
    ~StateStream();
    StateStream(const StateStream &) = delete;
    StateStream &operator=(const StateStream &) = delete;

    // The next piece of the text.
    void feed(QByteArrayView piece);
    // state() of the text the pieces made. When that declines it, `declined` receives the whole text,
    // for the caller to read otherwise and erase. The stream is used up.
    std::optional<State> finish(QByteArray &declined);

private:
    struct Reading;
    std::unique_ptr<Reading> d;
};

// A snapshot reply read as RequestRoutine::decode reads every reply (the byte cap, the counts of
// containers and values, the status and fault for a body that is not JSON), with the shape of a
// snapshot checked as ReplyShape::snapshot does.
struct Reply
{
    Snapshot snapshot;
    // The records read, by their entries' texts, when the entries were read one at a time.
    std::shared_ptr<const EntryTexts> texts;
    int status = 0;
    RequestRoutine::Fault fault = RequestRoutine::Fault::None;
    // Status 200 and the shape of a snapshot.
    bool wellFormed = false;
};
// `texts` are those of the reply read before: an entry whose text is among them is not parsed.
Reply snapshotReply(const QByteArray &body, int status, bool oversized, const Snapshot *previous = nullptr,
    const EntryTexts *texts = nullptr);

// A snapshot reply of status 200 read as it arrives, for snapshotReply's result without the body
// ever being whole in memory: each entry is read as soon as its text is complete, and its text let
// go. Entries are shared with `previous` and `texts` as snapshotReply shares them. Where the body
// does not plainly hold its entries as the walk finds them, or an entry is one the reader declines,
// the rest of the body is kept whole from there on, the entries read so far are written back before
// it as text of the same meaning, and snapshotReply reads that.
class ReplyStream
{
public:
    ReplyStream(Snapshot previous, std::shared_ptr<const EntryTexts> texts);
    ~ReplyStream();
    ReplyStream(const ReplyStream &) = delete;
    ReplyStream &operator=(const ReplyStream &) = delete;

    // The next piece of the body.
    void feed(QByteArrayView piece);
    // The body read, once every piece came: snapshotReply(body, 200, false, &previous, texts). The
    // stream is used up.
    Reply finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace RecordReader
