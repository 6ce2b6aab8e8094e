#pragma once

#include "records/snapshot.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

// One entry as the window and the Controller's rules see it: an entry of the snapshot as it is, or
// one the queue made, with `period_locked` and what the caller's finish adds (the list row's
// `duration_text`) worked out when asked for.
//
// Projecting tens of thousands of entries used to copy each into a JSON object of its own (well
// over a kilobyte an entry) that was the same as its record but for a flag or two. An entry here is
// a shared pointer to the record and the flag: nothing is copied, and what reads one member reads
// the record's field. Its JSON object is made only for the few entries that are shown or edited.
//
// A value of three words, cheap to copy and safe to read from several threads; a variant holds one
// in place, without a copy on the heap of its own (the entry lists hold one variant per entry). A
// variant holding one converts to the entry's JSON (QVariant::toJsonObject(), toMap()).
class ProjectedEntry
{
public:
    // Adds what a projected entry carries beyond the entry itself (see SyncState::project).
    using Finish = void (*)(QJsonObject &entry);
    using Member = TimeEntryRecord::Member;

    ProjectedEntry() = default;
    // An entry of the snapshot, locked by a period or not.
    static ProjectedEntry own(Snapshot::Record record, bool locked, Finish finish);
    // An entry the queue made (as JSON, with its local flags), locked by a period or not.
    static ProjectedEntry made(QJsonObject entry, bool locked, Finish finish);
    // An entry given as JSON, without `period_locked`: for rules run over plain entries.
    static ProjectedEntry plain(QJsonObject entry, Finish finish);
    // Each element of `entries` as plain() makes it.
    static QList<ProjectedEntry> plain(const QJsonArray &entries, Finish finish);

    bool isEmpty() const { return !m_entry; }

    // The entry's `id` as QJsonValue::toString() reads it.
    QString id() const { return textOf(Member::Id); }
    // A member of the entry as its JSON holds it: undefined when absent.
    QJsonValue value(QLatin1String key) const;
    QJsonValue value(Member member) const;
    // A member as QJsonValue::toString() reads it, without making a value of it when it can.
    QString textOf(Member member) const;
    bool isString(Member member) const;
    bool isNull(Member member) const;

    // The entry's `start_at` as a key that orders as its text does (QString::compare, UTF-16; the
    // empty text when it is not a string): the instant of a canonical text, for which integers
    // order as the texts do, else the text itself.
    struct StartKey
    {
        std::optional<qint64> instant;
        QString text;
        // As QString::compare of the two texts.
        static int compare(const StartKey &a, const StartKey &b);
    };
    StartKey startKey() const;

    // The whole entry as JSON, with `period_locked` and the finish.
    QJsonObject toJson() const;

    // Whether both are the very same entry: the same record or made entry, flag and finish. What is
    // the same is certainly equal; what is equal need not be the same.
    bool same(const ProjectedEntry &other) const
    {
        return m_entry == other.m_entry && m_isRecord == other.m_isRecord && m_lock == other.m_lock
            && m_finish == other.m_finish;
    }
    // Equal as JSON.
    bool operator==(const ProjectedEntry &other) const;

private:
    enum class Lock : quint8 { Absent, Unlocked, Locked };

    // The snapshot's record, or null when the entry is made.
    const TimeEntryRecord *record() const
    {
        return m_isRecord ? static_cast<const TimeEntryRecord *>(m_entry.get()) : nullptr;
    }
    // The entry the queue made, or null when it is a record.
    const QJsonObject *made() const { return m_isRecord ? nullptr : static_cast<const QJsonObject *>(m_entry.get()); }
    Finish finish() const;

    // A record of the snapshot or a QJsonObject the queue made (m_isRecord says which).
    std::shared_ptr<const void> m_entry;
    // The finish by its number (see finish()), 0 for none.
    quint8 m_finish = 0;
    Lock m_lock = Lock::Absent;
    bool m_isRecord = false;
};

Q_DECLARE_TYPEINFO(ProjectedEntry, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(ProjectedEntry)

using ProjectedEntries = QList<ProjectedEntry>;
