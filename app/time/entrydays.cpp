#include "time/entrydays.h"

#include "records/isoinstant.h"
#include "records/projectedentry.h"
#include "time/entryops.h"

#include <QDateTime>
#include <QJsonObject>

#include <cmath>

namespace {

// Keys as Latin-1 text, which a JSON object compares with its stored keys directly.
constexpr QLatin1StringView kStart("start_at");
constexpr QLatin1StringView kDuration("duration_seconds");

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

// One member of an entry given as JSON or as a map.
QVariant member(const QVariant &entry, QLatin1StringView key)
{
    if (entry.typeId() == QMetaType::QJsonObject)
        return static_cast<const QJsonObject *>(entry.constData())->value(key).toVariant();
    return entry.toMap().value(key);
}

} // namespace

EntryDays::EntryDays(QString zone, Rule rule)
    : m_zone(std::move(zone))
    , m_rule(rule ? std::move(rule) : Rule(&EntryOps::entryDay))
{
}

EntryDayRow EntryDays::rowOf(const QVariant &entry)
{
    EntryDayRow row;
    if (entry.metaType() == QMetaType::fromType<ProjectedEntry>()) {
        const auto *projected = static_cast<const ProjectedEntry *>(entry.constData());
        const ProjectedEntry::StartKey start = projected->startKey();
        row.day = start.instant ? at(*start.instant) : of(start.text);
        row.seconds = seconds(projected->value(TimeEntryRecord::DurationSeconds).toVariant());
    } else {
        row.day = of(text(member(entry, kStart)));
        row.seconds = seconds(member(entry, kDuration));
    }
    return row;
}

QList<EntryDayRow> EntryDays::rows(const QVariantList &entries)
{
    QList<EntryDayRow> rows;
    rows.reserve(entries.size());
    for (const QVariant &entry : entries)
        rows.append(rowOf(entry));
    addUp(rows);
    return rows;
}

void EntryDays::addUp(QList<EntryDayRow> &rows)
{
    // Added up a run of one label at a time, as a list's entries come a day at a time.
    QHash<QString, double> totals;
    const auto eachRun = [&rows](const auto &take) {
        for (qsizetype first = 0, next = 0; first < rows.size(); first = next) {
            double total = 0;
            for (next = first; next < rows.size() && rows.at(next).day == rows.at(first).day; ++next)
                total += rows.at(next).seconds;
            take(first, next, total);
        }
    };
    eachRun([&](qsizetype first, qsizetype, double total) { totals[rows.at(first).day] += total; });
    eachRun([&](qsizetype first, qsizetype next, double) {
        const double total = totals.value(rows.at(first).day);
        for (qsizetype i = first; i < next; ++i) {
            EntryDayRow &row = rows[i];
            row.showHeader = i == first;
            row.dayTotal = total;
            row.lastOfDay = i == next - 1;
        }
    });
}

QString EntryDays::of(const QString &start)
{
    if (const auto known = m_days.constFind(start); known != m_days.constEnd())
        return *known;
    const std::optional<qint64> instant = IsoInstant::read(start, IsoInstant::Offsets::Taken);
    if (instant) {
        if (const QString *day = spannedDay(*instant))
            return *day;
    }
    return newDay(start, instant);
}

QString EntryDays::at(qint64 instant)
{
    if (const QString *day = spannedDay(instant))
        return *day;
    const QString text = IsoInstant::canonicalText(instant);
    if (text.isEmpty())
        return {};
    if (const auto known = m_days.constFind(text); known != m_days.constEnd())
        return *known;
    return newDay(text, instant);
}

const QString *EntryDays::spannedDay(qint64 instant)
{
    if (m_lastSpan != m_daySpans.cend() && m_lastSpan->first <= instant && instant < m_lastSpan->second.end)
        return &m_lastSpan->second.day;
    auto span = m_daySpans.upper_bound(instant);
    if (span == m_daySpans.begin() || instant >= (--span)->second.end)
        return nullptr;
    m_lastSpan = span;
    return &span->second.day;
}

QString EntryDays::newDay(const QString &start, std::optional<qint64> instant)
{
    const QString day = start.isEmpty() ? QString() : m_rule(start, m_zone);
    if (day.isEmpty() || !instant || !learnDaySpan(*instant, day))
        m_days.insert(start, day);
    return day;
}

bool EntryDays::learnDaySpan(qint64 instant, const QString &day)
{
    // The rule's labels are "yyyy-MM-dd".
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
    if (!m_timeZone)
        m_timeZone = QTimeZone(m_zone.toUtf8());
    const QTimeZone &zone = *m_timeZone;
    if (!date.isValid() || !zone.isValid())
        return false;
    // From the day's first moment to the next day's, as the zone's rules place them (a midnight that a
    // clock change skips starts the day a little later). Both ends must fall on that date in the zone
    // (the rule's), and the span must not overlap one already known; otherwise the day is only
    // remembered by its text.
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
