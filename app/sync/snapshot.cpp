#include "sync/snapshot.h"

#include <QJsonDocument>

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
    if (!m_table)
        return;
    m_places.reserve(m_table->size());
    // Ids are unique in a sound snapshot; where one repeats, the last is found, and a record that is
    // not equal to it is simply not shared.
    for (qsizetype i = 0; i < m_table->size(); ++i) {
        const TimeEntryRecord &record = *m_table->at(i);
        if (record.form(TimeEntryRecord::Id) == TimeEntryRecord::Form::Typed)
            m_places.insert(record.text(TimeEntryRecord::Id), i);
    }
}

Snapshot::Record Snapshot::Previous::same(const TimeEntryRecord &record) const
{
    if (m_places.isEmpty() || record.form(TimeEntryRecord::Id) != TimeEntryRecord::Form::Typed)
        return nullptr;
    const qsizetype place = m_places.value(record.text(TimeEntryRecord::Id), -1);
    if (place < 0 || *m_table->at(place) != record)
        return nullptr;
    return m_table->at(place);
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
    QByteArray head = QJsonDocument(m_members).toJson(QJsonDocument::Compact);
    if (!m_entries)
        return { head };
    head.chop(1); // the closing brace
    if (!m_members.isEmpty())
        head.append(',');
    head.append("\"time_entries\":[");
    QList<QByteArray> pieces { head };
    QByteArray piece;
    piece.reserve(pieceSize + 4096);
    for (qsizetype i = 0; i < m_entries->size(); ++i) {
        if (i > 0)
            piece.append(',');
        m_entries->at(i)->write(piece);
        if (piece.size() >= pieceSize) {
            pieces.append(std::exchange(piece, QByteArray()));
            piece.reserve(pieceSize + 4096);
        }
    }
    piece.append("]}");
    pieces.append(piece);
    return pieces;
}
