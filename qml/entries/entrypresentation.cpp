#include "entrypresentation.h"

#include "records/projectedentry.h"
#include "sync/backgroundrelease.h"

#include <QJsonObject>
#include <QMetaType>

#include <optional>

namespace {

// Keys as Latin-1 text, which a JSON object compares with its stored keys directly: a list of tens
// of thousands of entries is read key by key on every change.
constexpr QLatin1StringView kId("id");
constexpr QLatin1StringView kWorkspace("workspace_id");

QString text(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : value.isNull() ? QString() : value.toString();
}

const ProjectedEntry *projected(const QVariant &entry)
{
    return entry.metaType() == QMetaType::fromType<ProjectedEntry>()
        ? static_cast<const ProjectedEntry *>(entry.constData())
        : nullptr;
}

// One member of an entry. The Controller's rows are projected entries, read in place here, as is an
// entry given as a JSON object: turning each into a map first would copy all of its members for the
// one or two read.
QVariant member(const QVariant &entry, QLatin1StringView key)
{
    if (const ProjectedEntry *row = projected(entry))
        return row->value(key).toVariant();
    if (entry.typeId() == QMetaType::QJsonObject)
        return static_cast<const QJsonObject *>(entry.constData())->value(key).toVariant();
    return entry.toMap().value(key);
}

// Whether two entries are the very same data.
bool sameData(const QVariant &a, const QVariant &b)
{
    if (const ProjectedEntry *row = projected(a)) {
        const ProjectedEntry *other = projected(b);
        return other && row->same(*other);
    }
    // Entries given as JSON (by a script) are the same when equal.
    return a.typeId() == QMetaType::QJsonObject && b.typeId() == QMetaType::QJsonObject
        && *static_cast<const QJsonObject *>(a.constData()) == *static_cast<const QJsonObject *>(b.constData());
}

// Whether two lists hold the very same entries. A list handed over is a fresh copy of the
// Controller's list (its elements still share their data), so the list itself never compares at
// once; comparing the entries by value would read every entry on each changed() though nothing
// changed.
bool sameEntries(const QVariantList &a, const QVariantList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameData(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

// An entry as the window's scripts read it: a plain object.
QVariant forScript(const QVariant &entry)
{
    if (const ProjectedEntry *row = projected(entry))
        return QVariant(row->toJson());
    return entry;
}

} // namespace

EntryPresentation::EntryPresentation(QObject *parent)
    : QAbstractListModel(parent)
{
}

void EntryPresentation::setEntries(const QVariantList &entries)
{
    take(entries, std::nullopt);
}

void EntryPresentation::take(const QVariantList &entries, std::optional<QList<Row>> given)
{
    // Every changed() hands over the list again, mostly unchanged: equal lists change nothing and
    // keep the view where it is. The same entries are recognised without reading them.
    QVariantList &latest = m_pending ? m_pending->entries : m_entries;
    const bool same = sameEntries(entries, latest);
    if (same || entries == latest) {
        // Equal entries read anew (a snapshot parsed again): the rows stay, but the new list is the
        // one kept, so that the next changed() recognises it at once instead of comparing again.
        if (!same)
            latest = entries;
        if (!given)
            return;
        if (m_pending) {
            m_pending->rows = std::move(given);
            m_pending->given = true;
            return;
        }
        // The same entries with other figures (listed again in another zone): the rows that differ
        // change.
        if (m_rowsGiven && *given == m_rows)
            return;
        update(entries, std::move(given));
        return;
    }
    // A list that has not met the view yet is replaced as a whole.
    if (m_pending)
        takeAnew(entries, std::move(given));
    else
        update(entries, std::move(given));
    Q_EMIT entriesChanged();
}

void EntryPresentation::setProjects(const QVariantList &projects)
{
    if (projects == m_projects)
        return;
    m_projects = projects;
    Q_EMIT projectsChanged();
}

QVariant EntryPresentation::project(const QVariant &id) const
{
    // Strictly equal: a text id matches a text id only; a missing or null id matches nothing.
    if (id.typeId() != QMetaType::QString)
        return QVariant::fromValue(nullptr);
    for (const QVariant &item : m_projects) {
        const QVariant own = item.toMap().value(kId);
        if (own.typeId() == QMetaType::QString && own.toString() == id.toString())
            return item;
    }
    return QVariant::fromValue(nullptr);
}

void EntryPresentation::setZone(const QString &zone)
{
    if (zone == m_zone)
        return;
    m_zone = zone;
    m_days.reset();
    rebuild();
    Q_EMIT zoneChanged();
}

void EntryPresentation::setUnknownDay(const QString &label)
{
    if (label == m_unknownDay)
        return;
    m_unknownDay = label;
    // The rows hold no label where none can be worked out, and show this one there.
    qsizetype runStart = -1;
    for (qsizetype i = 0; i <= m_rows.size(); ++i) {
        const bool unknown = i < m_rows.size() && m_rows.at(i).day.isEmpty();
        if (unknown && runStart < 0)
            runStart = i;
        if (!unknown && runStart >= 0) {
            Q_EMIT dataChanged(index(int(runStart)), index(int(i - 1)), { DayRole });
            runStart = -1;
        }
    }
    Q_EMIT unknownDayChanged();
}

void EntryPresentation::setFormatter(QObject *formatter)
{
    if (formatter == m_formatter)
        return;
    m_formatter = formatter;
    m_entryDay = QMetaMethod();
    if (formatter) {
        const int index = formatter->metaObject()->indexOfMethod("entryDay(QString,QString)");
        if (index >= 0)
            m_entryDay = formatter->metaObject()->method(index);
    }
    m_days.reset();
    rebuild();
    Q_EMIT formatterChanged();
}

QString EntryPresentation::dayOf(const QString &start)
{
    return shownDay(Row { days().of(start) });
}

EntryDays &EntryPresentation::days()
{
    if (!m_days)
        m_days.emplace(m_zone, [this](const QString &start, const QString &zone) { return formattedDay(start, zone); });
    return *m_days;
}

QString EntryPresentation::formattedDay(const QString &start, const QString &zone) const
{
    QString day;
    if (m_formatter && m_entryDay.isValid())
        m_entryDay.invoke(m_formatter, Q_RETURN_ARG(QString, day), Q_ARG(QString, start), Q_ARG(QString, zone));
    return day;
}

void EntryPresentation::setSource(QObject *source)
{
    if (source == m_source)
        return;
    QObject::disconnect(m_sourceChanged);
    m_source = source;
    if (source && source->metaObject()->indexOfSignal("changed()") >= 0)
        m_sourceChanged = connect(source, SIGNAL(changed()), this, SLOT(readSource()));
    readSource();
    Q_EMIT sourceChanged();
}

void EntryPresentation::readSource()
{
    if (!m_source)
        return;
    // The property's own list, shared with the source's: an unchanged one compares at once.
    setProjects(m_source->property("projects").toList());
    // A source that offers its rows in place (`entryRows`) is read through them, and their day
    // figures (`entryDays`) with them where it has worked them out (a zone names their day labels).
    const QMetaObject *meta = m_source->metaObject();
    const bool rows = meta->indexOfProperty("entryRows") >= 0;
    const QVariantList entries = m_source->property(rows ? "entryRows" : "entries").toList();
    std::optional<QList<Row>> given;
    if (meta->indexOfProperty("entryDays") >= 0) {
        const QVariant days = m_source->property("entryDays");
        if (days.metaType() == QMetaType::fromType<EntryDayRows>()) {
            const auto &offered = *static_cast<const EntryDayRows *>(days.constData());
            if (!offered.zone.isEmpty() && offered.rows.size() == entries.size())
                given = offered.rows;
        }
    }
    take(entries, std::move(given));
}

void EntryPresentation::componentComplete()
{
    m_complete = true;
    if (!m_pending)
        return;
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    takeAnew(std::move(pending.entries), pending.given ? std::move(pending.rows) : std::nullopt);
}

QList<EntryPresentation::Row> EntryPresentation::deriveRows(const QVariantList &entries, const Kept &kept)
{
    QList<Row> rows;
    rows.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QVariant &value = entries.at(i);
        // A row kept from the last list whose entry is the very same data has its label and
        // duration already.
        const qsizetype was = kept.previousIndex(i, entries.size());
        if (was >= 0 && sameData(kept.entries->at(was), value))
            rows.append(Row { kept.rows->at(was).day, 0, kept.rows->at(was).seconds });
        else
            rows.append(days().rowOf(value));
    }
    EntryDays::addUp(rows);
    return rows;
}

qsizetype EntryPresentation::Kept::previousIndex(qsizetype index, qsizetype size) const
{
    if (!entries)
        return -1;
    if (index < head)
        return index;
    if (index >= size - tail)
        return index - size + entries->size();
    return -1;
}

void EntryPresentation::rebuild()
{
    // Rows the source gave are its own rule's in its own zone, and come again when those change.
    if (m_pending) {
        if (!m_pending->given)
            takeAnew(std::move(m_pending->entries), std::nullopt);
    } else if (!m_rowsGiven) {
        takeAnew(m_entries, std::nullopt);
    }
}

void EntryPresentation::takeAnew(QVariantList entries, std::optional<QList<Row>> given)
{
    const bool rowsGiven = given.has_value();
    m_pending = Pending { std::move(entries), std::move(given), rowsGiven };
    // Until the element is complete, the last list handed over waits.
    if (!m_complete)
        return;
    if (m_pending->entries.size() <= shortList)
        takePending();
    else
        postStep();
}

void EntryPresentation::postStep()
{
    if (m_stepPosted)
        return;
    m_stepPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_stepPosted = false;
            takePending();
        },
        Qt::QueuedConnection);
}

void EntryPresentation::takePending()
{
    if (!m_pending)
        return;
    // Working out the rows of a long list takes a while, and making the view's rows for it as long
    // again: a long list's rows are worked out in a turn of the event loop of their own, and the
    // view meets the list in another, while the window goes on drawing and answering in between.
    if (!m_pending->rows) {
        m_pending->rows = deriveRows(m_pending->entries, Kept());
        if (m_pending->entries.size() > shortList) {
            postStep();
            return;
        }
    }
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    const int before = count();
    beginResetModel();
    // The list replaced is mostly the last reference to its entries, let go elsewhere.
    BackgroundRelease::replace(m_entries, std::move(pending.entries));
    BackgroundRelease::replace(m_rows, std::move(*pending.rows));
    m_rowsGiven = pending.given;
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

void EntryPresentation::update(const QVariantList &entries, std::optional<QList<Row>> given)
{
    // Most new lists differ from the last in a few rows: an edited or acknowledged entry, a stopped
    // timer's new row at the top, a removed one. The rows that only moved along keep their
    // delegates, and the view its place; only a list that differs in many places is taken in anew.
    constexpr qsizetype mostReplaced = 64;
    if (!m_complete) {
        takeAnew(entries, std::move(given));
        return;
    }
    const auto sameEntry = [](const QVariant &a, const QVariant &b) {
        if (sameData(a, b))
            return true;
        const QString id = text(member(a, kId));
        return !id.isEmpty() && id == text(member(b, kId));
    };
    const qsizetype oldSize = m_entries.size();
    const qsizetype newSize = entries.size();
    const qsizetype common = std::min(oldSize, newSize);
    qsizetype head = 0;
    while (head < common && sameEntry(m_entries.at(head), entries.at(head)))
        ++head;
    qsizetype tail = 0;
    while (tail < common - head && sameEntry(m_entries.at(oldSize - 1 - tail), entries.at(newSize - 1 - tail)))
        ++tail;
    const qsizetype removed = oldSize - head - tail;
    const qsizetype added = newSize - head - tail;
    if (removed + added > mostReplaced) {
        takeAnew(entries, std::move(given));
        return;
    }

    const bool rowsGiven = given.has_value();
    QList<Row> rows = rowsGiven ? std::move(*given) : deriveRows(entries, Kept { &m_entries, &m_rows, head, tail });
    const QVariantList oldEntries = m_entries;
    const QList<Row> oldRows = m_rows;
    m_rowsGiven = rowsGiven;
    if (removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        m_entries.remove(head, removed);
        m_rows.remove(head, removed);
        endRemoveRows();
    }
    if (added > 0) {
        beginInsertRows({}, int(head), int(head + added - 1));
        m_entries = entries;
        m_rows = std::move(rows);
        endInsertRows();
    } else {
        m_entries = entries;
        m_rows = std::move(rows);
    }
    // The rows kept whose entry or day figures changed, in runs.
    qsizetype runStart = -1;
    for (qsizetype i = 0; i <= newSize; ++i) {
        bool changed = false;
        if (i < newSize && (i < head || i >= head + added)) {
            const qsizetype was = i < head ? i : i - added + removed;
            changed = !sameData(oldEntries.at(was), m_entries.at(i)) || !(oldRows.at(was) == m_rows.at(i));
        }
        if (changed && runStart < 0)
            runStart = i;
        if (!changed && runStart >= 0) {
            Q_EMIT dataChanged(index(int(runStart)), index(int(i - 1)));
            runStart = -1;
        }
    }
    BackgroundRelease::release(oldEntries);
    BackgroundRelease::release(oldRows);
    if (newSize != oldSize)
        Q_EMIT countChanged();
}

int EntryPresentation::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant EntryPresentation::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case EntryRole:
        return forScript(m_entries.at(index.row()));
    case DayRole:
        return shownDay(row);
    case ShowHeaderRole:
        return row.showHeader;
    case DayTotalRole:
        return row.dayTotal;
    case LastOfDayRole:
        return row.lastOfDay;
    default:
        return {};
    }
}

QHash<int, QByteArray> EntryPresentation::roleNames() const
{
    return { { EntryRole, "entry" }, { DayRole, "day" }, { ShowHeaderRole, "showHeader" }, { DayTotalRole, "dayTotal" },
        { LastOfDayRole, "lastOfDay" } };
}

QVariantMap EntryPresentation::row(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const Row &row = m_rows.at(index);
    return { { QStringLiteral("entry"), forScript(m_entries.at(index)) }, { QStringLiteral("day"), shownDay(row) },
        { QStringLiteral("showHeader"), row.showHeader }, { QStringLiteral("dayTotal"), row.dayTotal },
        { QStringLiteral("lastOfDay"), row.lastOfDay } };
}

int EntryPresentation::indexOfEntry(const QString &id) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (text(member(m_entries.at(i), kId)) == id)
            return int(i);
    }
    return -1;
}

QVariantList EntryPresentation::entries() const
{
    const QVariantList &latest = m_pending ? m_pending->entries : m_entries;
    QVariantList entries;
    entries.reserve(latest.size());
    for (const QVariant &entry : latest)
        entries.append(forScript(entry));
    return entries;
}

QVariantList EntryPresentation::entriesOfDay(const QString &day, const QString &workspaceId) const
{
    QVariantList found;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (shownDay(m_rows.at(i)) == day && text(member(m_entries.at(i), kWorkspace)) == workspaceId)
            found.append(forScript(m_entries.at(i)));
    }
    return found;
}
