#pragma once

#include "records/timeentryrecord.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <memory>

// The workspace snapshot as the device holds it: its time entries as one shared, immutable table of
// records, and every other member (the workspace, the catalog, the timesheet periods, the
// permissions, …) as the exact text it came as, with that text as Qt reads it beside it.
//
// A Snapshot is a value that is cheap to copy and safe to read from several threads. A change makes
// a new table (an acknowledgement replaces or appends one record), so two snapshots that hold the
// very same table hold the same entries, and a record that is the very same in two tables is the
// same entry: that is how the projection and the save recognise what did not change without
// comparing it.
//
// Entries are held as records only when `time_entries` is an array of objects; anything else (which
// no well-formed reply holds, but a stored state might) stays among the other members as it came.
class Snapshot
{
public:
    // Each record is shared too: a snapshot read from a reply that repeats most of the one before
    // holds the records it repeats, not copies, and a table changed in one entry shares the rest.
    using Record = std::shared_ptr<const TimeEntryRecord>;
    using Table = QList<Record>;

    // The empty snapshot, {}.
    Snapshot() = default;
    // `membersText` is the text of an object holding the members other than the entries held as
    // records, `members` that text as Qt reads it (without `time_entries` when there is a table).
    Snapshot(QByteArray membersText, QJsonObject members, std::shared_ptr<const Table> entries);

    // No member at all, not even an empty list of entries.
    bool isEmpty() const { return m_members.isEmpty() && !m_entries; }
    // Every member but the time entries held as records, as Qt reads them.
    const QJsonObject &members() const { return m_members; }
    // The same members as the text they came as: an object, "{}" when there are none.
    const QByteArray &membersText() const { return m_membersText; }
    // The time entries as records; null when there is no array of entry objects.
    const std::shared_ptr<const Table> &table() const { return m_entries; }
    // The records, none when there is no table.
    const Table &entries() const;
    QJsonArray periods() const { return m_members.value(QLatin1String("timesheet_periods")).toArray(); }
    // A member other than the entries held as records.
    QJsonValue value(const QString &key) const { return m_members.value(key); }

    // The same members with other entries.
    Snapshot withEntries(std::shared_ptr<const Table> entries) const;

    // The records of a snapshot read before, by id, so that a record read anew that is equal to the
    // one of its id there is that one (and the one read goes at once). For the first reply after a
    // restart, whose entries have no texts to be recognised by (RecordReader::EntryTexts).
    class Previous
    {
    public:
        explicit Previous(const Snapshot &previous);
        Record same(const TimeEntryRecord &record) const;

    private:
        std::shared_ptr<const Table> m_table;
        // Made at the first look: most replies are recognised by their texts and never look.
        mutable QHash<QString, Record> m_byId;
    };

    // Whether both hold the very same table of entries and the same other members.
    bool same(const Snapshot &other) const;

    // The snapshot as Qt reads its text.
    QJsonObject toJson() const;
    // The snapshot of a JSON object, read from its compact text by RecordReader.
    static Snapshot fromJson(const QJsonObject &snapshot);

    // The compact JSON text of the snapshot, as pieces of about `pieceSize` bytes that joined make it.
    QList<QByteArray> text(qsizetype pieceSize = 1 << 20) const;
    // The same text made a piece at a time (below).
    class Text;

private:
    QByteArray m_membersText = QByteArrayLiteral("{}");
    QJsonObject m_members;
    std::shared_ptr<const Table> m_entries;
};

// The compact JSON text of a snapshot, between a text before it and one after it, made a piece at a
// time by RecordWriter: its size is known from the start, counted without making it, and about one
// piece of it is held at any time. It holds the snapshot's table, so it may outlive the snapshot.
class Snapshot::Text
{
public:
    explicit Text(const Snapshot &snapshot, QByteArray before = QByteArray(), QByteArray after = QByteArray(),
        qsizetype pieceSize = 256 * 1024);
    qsizetype size() const { return m_size; }
    // Gives the next piece, valid until the next call; false once every piece was given.
    bool next(QByteArrayView &piece);
    // Every piece left, as copies.
    QList<QByteArray> rest();

private:
    enum class Stage { Head, Entries, Tail, Done };
    std::shared_ptr<const Table> m_entries;
    // `before` and the members up to the entries; the end of the entries and `after`.
    QByteArray m_head;
    QByteArray m_tail;
    QByteArray m_piece;
    qsizetype m_pieceSize = 0;
    qsizetype m_size = 0;
    qsizetype m_nextEntry = 0;
    Stage m_stage = Stage::Head;
};
