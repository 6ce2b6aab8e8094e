#include "sync/snapshot.h"

#include <QJsonDocument>

#include <algorithm>

namespace {

const QLatin1String entriesKey("time_entries");

} // namespace

Snapshot::Snapshot(QJsonObject members, std::shared_ptr<const Table> entries)
    : m_members(std::move(members))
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
    const QString &id = record.text(TimeEntryRecord::Id);
    const auto holds = [&](qsizetype place) {
        const TimeEntryRecord &entry = *m_table->at(place);
        return entry.form(TimeEntryRecord::Id) == TimeEntryRecord::Form::Typed && entry.text(TimeEntryRecord::Id) == id;
    };
    // Ids are unique in a sound snapshot; where one repeats, the one found is compared, and a
    // record that is not equal to it is simply not shared.
    if (m_next < m_table->size() && holds(m_next))
        return at(m_next, record);

    // A reply that brings a few changed entries has them looked for one by one; the places are
    // indexed only for one that brings more.
    constexpr int mostWalks = 8;
    if (!m_indexed && m_walks < mostWalks) {
        ++m_walks;
        for (qsizetype place = m_table->size() - 1; place >= 0; --place) {
            if (holds(place))
                return at(place, record);
        }
        return nullptr;
    }
    const auto placeBefore = [](Place a, Place b) { return a.hash != b.hash ? a.hash < b.hash : a.place < b.place; };
    if (!m_indexed) {
        m_indexed = true;
        m_places.reserve(size_t(m_table->size()));
        for (qsizetype i = 0; i < m_table->size(); ++i) {
            const TimeEntryRecord &entry = *m_table->at(i);
            if (entry.form(TimeEntryRecord::Id) == TimeEntryRecord::Form::Typed)
                m_places.push_back({ qHash(entry.text(TimeEntryRecord::Id)), i });
        }
        std::sort(m_places.begin(), m_places.end(), placeBefore);
    }
    const size_t hash = qHash(id);
    auto place = std::upper_bound(m_places.cbegin(), m_places.cend(), Place { hash, m_table->size() }, placeBefore);
    while (place != m_places.cbegin() && (place - 1)->hash == hash) {
        --place;
        if (holds(place->place))
            return at(place->place, record);
    }
    return nullptr;
}

Snapshot::Record Snapshot::Previous::at(qsizetype place, const TimeEntryRecord &record) const
{
    m_next = place + 1;
    const Record &entry = m_table->at(place);
    return *entry == record ? entry : nullptr;
}

bool Snapshot::same(const Snapshot &other) const
{
    return m_entries == other.m_entries && m_members == other.m_members;
}

QJsonObject Snapshot::toJson() const
{
    QJsonObject snapshot = m_members;
    if (m_entries) {
        QJsonArray entries;
        for (const Record &record : *m_entries)
            entries.append(record->toJson());
        snapshot.insert(entriesKey, entries);
    }
    return snapshot;
}

Snapshot Snapshot::fromJson(const QJsonObject &snapshot)
{
    const QJsonValue entries = snapshot.value(entriesKey);
    if (!entries.isArray())
        return Snapshot(snapshot, nullptr);
    const QJsonArray list = entries.toArray();
    auto table = std::make_shared<Table>();
    table->reserve(list.size());
    for (const QJsonValue &entry : list) {
        if (!entry.isObject())
            return Snapshot(snapshot, nullptr);
        table->append(std::make_shared<const TimeEntryRecord>(TimeEntryRecord::fromJson(entry.toObject())));
    }
    QJsonObject members = snapshot;
    members.remove(entriesKey);
    return Snapshot(std::move(members), std::move(table));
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
    QByteArray members = QJsonDocument(snapshot.m_members).toJson(QJsonDocument::Compact);
    if (m_entries) {
        members.chop(1); // the closing brace
        if (!snapshot.m_members.isEmpty())
            members.append(',');
        members.append("\"time_entries\":[");
        m_tail.prepend("]}");
        m_size = std::max<qsizetype>(m_entries->size() - 1, 0); // the commas between entries
        for (const Record &record : std::as_const(*m_entries))
            m_size += record->textSize();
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
            m_entries->at(m_nextEntry++)->write(m_piece);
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
