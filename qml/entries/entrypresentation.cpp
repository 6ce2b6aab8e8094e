#include "entrypresentation.h"

#include "records/isoinstant.h"
#include "records/projectedentry.h"
#include "sync/backgroundrelease.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaType>
#include <QTimeZone>

#include <cmath>
#include <optional>

namespace {

// Keys as Latin-1 text, which a JSON object compares with its stored keys directly: a list of tens
// of thousands of entries is read key by key on every change.
constexpr QLatin1StringView kStart("start_at");
constexpr QLatin1StringView kDuration("duration_seconds");
constexpr QLatin1StringView kId("id");
constexpr QLatin1StringView kWorkspace("workspace_id");

// A JSON number of seconds; anything else (missing, text, a flag) counts as nothing.
double seconds(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        return std::isfinite(number) ? number : 0;
    }
    default:
        return 0;
    }
}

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
    // Every changed() hands over the list again, mostly unchanged: equal lists change nothing and
    // keep the view where it is. The same entries are recognised without reading them.
    QVariantList &latest = m_pending ? m_pending->entries : m_entries;
    if (sameEntries(entries, latest))
        return;
    if (entries == latest) {
        // Equal entries read anew (a snapshot parsed again): the rows stay, but the new list is the
        // one kept, so that the next changed() recognises it at once instead of comparing again.
        latest = entries;
        return;
    }
    // A list that has not met the view yet is replaced as a whole.
    if (m_pending)
        takeAnew(entries);
    else
        update(entries);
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
    forgetDays();
    rebuild();
    Q_EMIT zoneChanged();
}

void EntryPresentation::setUnknownDay(const QString &label)
{
    if (label == m_unknownDay)
        return;
    m_unknownDay = label;
    rebuild();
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
    forgetDays();
    rebuild();
    Q_EMIT formatterChanged();
}

QString EntryPresentation::dayOf(const QString &start)
{
    if (const auto known = m_days.constFind(start); known != m_days.constEnd())
        return known->isEmpty() ? m_unknownDay : *known;
    const std::optional<qint64> instant = IsoInstant::read(start, IsoInstant::Offsets::Taken);
    if (instant) {
        if (const QString *day = spannedDay(*instant))
            return *day;
    }
    return newDay(start, instant);
}

QString EntryPresentation::dayAt(qint64 instant)
{
    if (const QString *day = spannedDay(instant))
        return *day;
    const QString text = IsoInstant::canonicalText(instant);
    if (text.isEmpty())
        return m_unknownDay;
    if (const auto known = m_days.constFind(text); known != m_days.constEnd())
        return known->isEmpty() ? m_unknownDay : *known;
    return newDay(text, instant);
}

const QString *EntryPresentation::spannedDay(qint64 instant)
{
    if (m_lastSpan != m_daySpans.cend() && m_lastSpan->first <= instant && instant < m_lastSpan->second.end)
        return &m_lastSpan->second.day;
    auto span = m_daySpans.upper_bound(instant);
    if (span == m_daySpans.begin() || instant >= (--span)->second.end)
        return nullptr;
    m_lastSpan = span;
    return &span->second.day;
}

QString EntryPresentation::newDay(const QString &start, std::optional<qint64> instant)
{
    const QString day = formattedDay(start);
    if (day.isEmpty() || !instant || !learnDaySpan(*instant, day))
        m_days.insert(start, day);
    return day.isEmpty() ? m_unknownDay : day;
}

QString EntryPresentation::formattedDay(const QString &start) const
{
    QString day;
    if (!start.isEmpty() && m_formatter && m_entryDay.isValid())
        m_entryDay.invoke(m_formatter, Q_RETURN_ARG(QString, day), Q_ARG(QString, start), Q_ARG(QString, m_zone));
    return day;
}

bool EntryPresentation::learnDaySpan(qint64 instant, const QString &day)
{
    // The formatter's labels are "yyyy-MM-dd".
    const auto number = [&day](qsizetype at, qsizetype count) {
        int value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = day[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    if (day.size() != 10 || day[4] != u'-' || day[7] != u'-')
        return false;
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    // Reading a zone's rules is not free: once per zone.
    if (m_timeZoneId != m_zone) {
        m_timeZone = QTimeZone(m_zone.toUtf8());
        m_timeZoneId = m_zone;
    }
    const QTimeZone &zone = m_timeZone;
    if (!date.isValid() || !zone.isValid())
        return false;
    // From the day's first moment to the next day's, as the zone's rules place them (a midnight that a
    // clock change skips starts the day a little later). Both ends must fall on that date in the zone
    // (the formatter's rule), and the span must not overlap one already known; otherwise the day is
    // only remembered by its text.
    //
    // Placing a date's midnight in a zone costs ten times what reading an instant's date does, and a
    // list brings its days one after another: a midnight the neighbouring day's span already starts
    // or ends at is taken from it, and the other end is looked for 24 hours away first (where the
    // date turns there, that is the midnight).
    const auto dateAt = [&zone](qint64 at) { return QDateTime::fromMSecsSinceEpoch(at, zone).date(); };
    constexpr qint64 dayLength = 24 * 3600 * 1000;
    const auto after = m_daySpans.upper_bound(instant);
    const auto before = after == m_daySpans.begin() ? m_daySpans.end() : std::prev(after);
    std::optional<qint64> begin;
    std::optional<qint64> end;
    if (before != m_daySpans.end() && before->second.date == date.addDays(-1))
        begin = before->second.end;
    if (after != m_daySpans.end() && after->second.date == date.addDays(1))
        end = after->first;
    if (begin && !end && dateAt(*begin + dayLength - 1) == date && dateAt(*begin + dayLength) == date.addDays(1))
        end = *begin + dayLength;
    if (end && !begin && dateAt(*end - dayLength) == date && dateAt(*end - dayLength - 1) == date.addDays(-1))
        begin = *end - dayLength;
    if (!begin)
        begin = QDateTime(date, QTime(0, 0), zone).toMSecsSinceEpoch();
    if (!end)
        end = QDateTime(date.addDays(1), QTime(0, 0), zone).toMSecsSinceEpoch();
    if (!(*begin <= instant && instant < *end) || dateAt(*begin) != date || dateAt(*end - 1) != date)
        return false;
    if (after != m_daySpans.end() && after->first < *end)
        return false;
    if (before != m_daySpans.end() && before->second.end > *begin)
        return false;
    m_lastSpan = m_daySpans.emplace_hint(after, *begin, DaySpan { *end, day, date });
    return true;
}

void EntryPresentation::forgetDays()
{
    m_days.clear();
    m_daySpans.clear();
    m_lastSpan = m_daySpans.cend();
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
    // A source that offers its rows in place (`entryRows`) is read through them.
    const bool rows = m_source->metaObject()->indexOfProperty("entryRows") >= 0;
    setEntries(m_source->property(rows ? "entryRows" : "entries").toList());
}

void EntryPresentation::componentComplete()
{
    m_complete = true;
    rebuild();
}

QList<EntryPresentation::Row> EntryPresentation::rowsOf(const QVariantList &entries, const Kept &kept)
{
    QList<Row> rows;
    rows.reserve(entries.size());
    deriveRows(entries, kept, rows, entries.size());
    addUpDays(rows);
    return rows;
}

void EntryPresentation::deriveRows(const QVariantList &entries, const Kept &kept, QList<Row> &rows, qsizetype until)
{
    for (qsizetype i = rows.size(); i < until; ++i) {
        const QVariant &value = entries.at(i);
        Row row;
        // A row kept from the last list whose entry is the very same data has its label and
        // duration already.
        const qsizetype was = kept.previousIndex(i, entries.size());
        if (was >= 0 && sameData(kept.entries->at(was), value)) {
            row.day = kept.rows->at(was).day;
            row.seconds = kept.rows->at(was).seconds;
        } else if (const ProjectedEntry *entry = projected(value)) {
            const ProjectedEntry::StartKey start = entry->startKey();
            row.day = start.instant ? dayAt(*start.instant) : dayOf(start.text);
            row.seconds = seconds(entry->value(TimeEntryRecord::DurationSeconds).toVariant());
        } else {
            row.day = dayOf(text(member(value, kStart)));
            row.seconds = seconds(member(value, kDuration));
        }
        row.showHeader = rows.isEmpty() || rows.constLast().day != row.day;
        rows.append(std::move(row));
    }
}

void EntryPresentation::addUpDays(QList<Row> &rows)
{
    // Totals are keyed by the label, not by position: two separate runs of one label both show the
    // sum over every row that carries it. They are added up a run of one label at a time, as a
    // list's entries come a day at a time.
    QHash<QString, double> totals;
    const auto eachRun = [&rows](const auto &take) {
        for (qsizetype first = 0, next = 0; first < rows.size(); first = next) {
            double total = 0;
            for (next = first; next < rows.size() && (next == first || !rows.at(next).showHeader); ++next)
                total += rows.at(next).seconds;
            take(first, next, total);
        }
    };
    eachRun([&](qsizetype first, qsizetype, double total) { totals[rows.at(first).day] += total; });
    eachRun([&](qsizetype first, qsizetype next, double) {
        const double total = totals.value(rows.at(first).day);
        for (qsizetype i = first; i < next; ++i) {
            rows[i].dayTotal = total;
            rows[i].lastOfDay = i == next - 1;
        }
    });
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
    takeAnew(m_pending ? m_pending->entries : m_entries);
}

void EntryPresentation::takeAnew(QVariantList entries)
{
    if (!m_complete) {
        // The rows are derived once the element is complete.
        BackgroundRelease::replace(m_entries, std::move(entries));
        return;
    }
    const bool posted = m_pending.has_value();
    m_pending = Pending { std::move(entries), {} };
    m_pending->rows.reserve(m_pending->entries.size());
    if (m_pending->entries.size() <= shortList) {
        takePending();
    } else if (!posted) {
        // Whenever a list is pending, one step of taking it in is posted.
        QMetaObject::invokeMethod(this, &EntryPresentation::takePending, Qt::QueuedConnection);
    }
}

void EntryPresentation::takePending()
{
    if (!m_pending)
        return;
    // Deriving the rows of a long list takes a while, and making the view's rows for it as long
    // again: a long list is derived a share at a time, as many rows as a few milliseconds allow
    // per turn of the event loop, and the view meets it in a turn of its own, while the window
    // goes on drawing and answering in between.
    QList<Row> &rows = m_pending->rows;
    const qsizetype size = m_pending->entries.size();
    const bool long_ = size > shortList;
    if (rows.size() < size) {
        // A short list is derived whole, however long that takes.
        constexpr qsizetype rowsBetweenLooks = 256;
        QElapsedTimer share;
        share.start();
        do {
            deriveRows(m_pending->entries, Kept(), rows, std::min(size, rows.size() + rowsBetweenLooks));
        } while (rows.size() < size && (!long_ || share.elapsed() < shareMs));
        if (rows.size() == size)
            addUpDays(rows);
        if (long_) {
            QMetaObject::invokeMethod(this, &EntryPresentation::takePending, Qt::QueuedConnection);
            return;
        }
    }
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    const int before = count();
    beginResetModel();
    // The list replaced is mostly the last reference to its entries, let go elsewhere.
    BackgroundRelease::replace(m_entries, std::move(pending.entries));
    m_rows = std::move(pending.rows);
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

void EntryPresentation::update(const QVariantList &entries)
{
    // Most new lists differ from the last in a few rows: an edited or acknowledged entry, a stopped
    // timer's new row at the top, a removed one. The rows that only moved along keep their
    // delegates, and the view its place; only a list that differs in many places is taken in anew.
    constexpr qsizetype mostReplaced = 64;
    if (!m_complete) {
        takeAnew(entries);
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
        takeAnew(entries);
        return;
    }

    QList<Row> rows = rowsOf(entries, Kept { &m_entries, &m_rows, head, tail });
    const QVariantList oldEntries = m_entries;
    const QList<Row> oldRows = m_rows;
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
        return row.day;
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
    return { { QStringLiteral("entry"), forScript(m_entries.at(index)) }, { QStringLiteral("day"), row.day },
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
        if (m_rows.at(i).day == day && text(member(m_entries.at(i), kWorkspace)) == workspaceId)
            found.append(forScript(m_entries.at(i)));
    }
    return found;
}
