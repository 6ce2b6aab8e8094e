#include "records/snapshot.h"

#include "records/recordreader.h"
#include "records/recordwriter.h"

#include <QJsonDocument>

#include <algorithm>

namespace {

const QLatin1String entriesKey("time_entries");

} // namespace

Snapshot::Snapshot(QByteArray membersText, QJsonObject members, std::shared_ptr<const Table> entries)
    : m_membersText(std::move(membersText))
    , m_members(std::move(members))
    , m_entries(std::move(entries))
{
}

const Snapshot::Table &Snapshot::entries() const
{
    static const Table none;
    return m_entries ? *m_entries : none;
}

Snapshot Snapshot::withEntries(std::shared_ptr<const Table> entries) const
{
    Snapshot changed = *this;
    // A `time_entries` member that was not a list of entries stays in the text, where the table
    // written after it stands for it.
    if (entries)
        changed.m_members.remove(entriesKey);
    changed.m_entries = std::move(entries);
    return changed;
}

Snapshot::Previous::Previous(const Snapshot &previous)
    : m_table(previous.table())
{
}

Snapshot::Record Snapshot::Previous::same(const TimeEntryRecord &record) const
{
    if (!m_table || record.form(TimeEntryRecord::Id) != TimeEntryRecord::Form::Typed)
        return nullptr;
    if (m_byId.isEmpty()) {
        m_byId.reserve(m_table->size());
        // Ids are unique in a sound snapshot; where one repeats, the last one is compared, and a
        // record that is not equal to it is simply not shared.
        for (const Record &entry : *m_table) {
            if (entry->form(TimeEntryRecord::Id) == TimeEntryRecord::Form::Typed)
                m_byId.insert(entry->text(TimeEntryRecord::Id), entry);
        }
    }
    const Record known = m_byId.value(record.text(TimeEntryRecord::Id));
    return known && *known == record ? known : nullptr;
}

bool Snapshot::same(const Snapshot &other) const
{
    return m_entries == other.m_entries && m_membersText == other.m_membersText;
}

QJsonObject Snapshot::toJson() const
{
    return QJsonDocument::fromJson(text().join()).object();
}

Snapshot Snapshot::fromJson(const QJsonObject &snapshot)
{
    return RecordReader::snapshot(QJsonDocument(snapshot).toJson(QJsonDocument::Compact)).value_or(Snapshot());
}

QList<QByteArray> Snapshot::text(qsizetype pieceSize) const
{
    return Text(*this, QByteArray(), QByteArray(), pieceSize).rest();
}

QList<QByteArray> Snapshot::Text::rest()
{
    QList<QByteArray> pieces;
    QByteArrayView piece;
    while (next(piece))
        pieces.append(piece.toByteArray());
    return pieces;
}

Snapshot::Text::Text(const Snapshot &snapshot, QByteArray before, QByteArray after, qsizetype pieceSize)
    : m_entries(snapshot.m_entries)
    , m_head(std::move(before))
    , m_tail(std::move(after))
    , m_pieceSize(pieceSize)
{
    QByteArray members = snapshot.m_membersText;
    if (m_entries) {
        // The entries last: after a `time_entries` member the text may hold, which they stand for.
        members.chop(1); // the closing brace
        if (members.size() > 1)
            members.append(',');
        members.append("\"time_entries\":[");
        m_tail.prepend("]}");
        m_size = std::max<qsizetype>(m_entries->size() - 1, 0); // the commas between entries
        for (const Record &record : std::as_const(*m_entries))
            m_size += RecordWriter::size(*record);
    }
    m_head.append(members);
    m_size += m_head.size() + m_tail.size();
}

bool Snapshot::Text::next(QByteArrayView &piece)
{
    switch (m_stage) {
    case Stage::Head:
        m_stage = m_entries && !m_entries->isEmpty() ? Stage::Entries : Stage::Tail;
        piece = m_head;
        return true;
    case Stage::Entries:
        m_piece.resize(0);
        if (m_piece.capacity() < m_pieceSize + 4096)
            m_piece.reserve(m_pieceSize + 4096);
        while (m_nextEntry < m_entries->size() && m_piece.size() < m_pieceSize) {
            if (m_nextEntry > 0)
                m_piece.append(',');
            RecordWriter::write(*m_entries->at(m_nextEntry++), m_piece);
        }
        if (m_nextEntry == m_entries->size())
            m_stage = Stage::Tail;
        piece = m_piece;
        return true;
    case Stage::Tail:
        m_stage = Stage::Done;
        if (m_tail.isEmpty())
            return false;
        piece = m_tail;
        return true;
    case Stage::Done:
        break;
    }
    return false;
}
