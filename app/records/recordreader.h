#pragma once

#include "network/requestroutine.h"
#include "records/snapshot.h"

#include <QByteArray>
#include <QJsonObject>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The one reader of records: it reads a workspace snapshot (a server's reply) or the durable state
// that holds one into records, and nothing else makes a record.
//
// What it reads is what Qt's JSON reader (QJsonDocument) reads: a text Qt refuses is refused with
// Qt's verdict, and every value is the one Qt reads. But nothing is read into a double or an ordered
// map on the way: the entries are read one at a time (EntryReader) into their fields and the text of
// what their fields cannot hold exactly, and the snapshot's other members (the catalog, the
// timesheet periods, …) are kept as the exact text they came as, Qt's reading of them beside it. An
// entry the fast parser declines is kept as its own exact text, and nothing else changes because of
// it.
//
// Every text is read as it arrives, in pieces (a whole text is handed over a piece at a time): the
// entries are found by one walk over the bytes (EntryWalk), each read as soon as its text is complete
// and that text let go, and the rest of the text (without them) is read by Qt at the end. The parser
// indexes one entry at a time, never the whole text, which for tens of thousands of entries would
// take tens of megabytes. A text in which the entries cannot be told apart that plainly is kept whole
// from there on (the entries read so far written back before it, RecordWriter), read by Qt whole,
// and split by its brackets and quotes.
//
// In a stored state the members other than the snapshot hold the session: every copy of them made
// here is erased once read.
namespace RecordReader {

// The record of one entry's text; nothing when Qt does not read it as an object.
std::optional<TimeEntryRecord> entry(const QByteArray &text);

// The snapshot that `text` holds, nothing when Qt does not read it as an object. Every record equal
// to the record of the same id in `previous` (the snapshot read before) is that record, shared.
std::optional<Snapshot> snapshot(const QByteArray &text, const Snapshot *previous = nullptr);

// A digest of an entry's text: two keyed hashes of its bytes, 96 bits together (a text taken for
// another by chance less than once in 10^18 syncs of 100,000 entries).
struct EntryTextDigest
{
    quint64 first = 0;
    quint32 second = 0;
    friend auto operator<=>(EntryTextDigest, EntryTextDigest) = default;
    static EntryTextDigest of(std::string_view text);
};

// The records read from the entries of a snapshot reply, by the digests of their texts: an entry
// that comes again in the very same text is that record, without being read again (a periodic sync
// at 50,000 entries then reads the few that changed). A text always reads as the same record, so a
// pair never goes stale.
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
    void clear();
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
};

// A durable state: its members but the snapshot as JSON, and the snapshot, if any.
struct State
{
    QJsonObject members;
    std::optional<Snapshot> snapshot;
};
// Nothing when Qt does not read `text` as an object.
std::optional<State> state(const QByteArray &text);

// A durable state read as it comes, a piece at a time (as the store opens it), for state()'s result
// without the text ever being whole in memory. The text is a secret: no copy of it is left behind.
class StateStream
{
public:
    StateStream();
    ~StateStream();
    StateStream(const StateStream &) = delete;
    StateStream &operator=(const StateStream &) = delete;

    // The next piece of the text.
    void feed(QByteArrayView piece);
    // state() of the text the pieces made. The stream is used up.
    std::optional<State> finish();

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
    // The records read, by their entries' texts.
    std::shared_ptr<const EntryTexts> texts;
    int status = 0;
    RequestRoutine::Fault fault = RequestRoutine::Fault::None;
    // Status 200 and the shape of a snapshot.
    bool wellFormed = false;
};
// `texts` are those of the reply read before: an entry whose text is among them is not read again.
// Without them, an entry equal to the one of its id in `previous` is that one.
Reply snapshotReply(const QByteArray &body, int status, bool oversized, const Snapshot *previous = nullptr,
    std::shared_ptr<const EntryTexts> texts = nullptr);

// A snapshot reply of status 200 read as it arrives, for snapshotReply's result without the body
// ever being whole in memory.
class ReplyStream
{
public:
    ReplyStream(Snapshot previous, std::shared_ptr<const EntryTexts> texts);
    ~ReplyStream();
    ReplyStream(ReplyStream &&) noexcept;
    ReplyStream &operator=(ReplyStream &&) noexcept;

    // The next piece of the body.
    void feed(QByteArrayView piece);
    // The body read, once every piece came. The stream is used up.
    Reply finish();

private:
    struct Reading;
    std::unique_ptr<Reading> d;
};

} // namespace RecordReader
