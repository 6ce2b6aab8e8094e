#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <map>
#include <optional>

// The day figures of one row of the closed-entries list.
struct EntryDayRow
{
    QString day; // the entry's local day label; empty when none can be worked out
    double dayTotal = 0; // the seconds of every row carrying the same label
    double seconds = 0; // the entry's own duration
    bool showHeader = false; // the row opens a day
    bool lastOfDay = false; // the row closes a day
    bool operator==(const EntryDayRow &other) const = default;
};

// The day figures of a whole list, row by row, worked out in `zone`. Made on the engine with the
// entry lists, so that the window only takes them in.
struct EntryDayRows
{
    QString zone;
    QList<EntryDayRow> rows;
    bool operator==(const EntryDayRows &other) const = default;
};
Q_DECLARE_METATYPE(EntryDayRows)

// The day labels of entry starts in one zone, and the rows of a list with their day figures. A
// label is what `rule(start, zone)` gives (EntryOps::entryDay unless another rule is given), and is
// remembered: by the span of instants the day covers in the zone, so that tens of thousands of
// starts over a few hundred days ask the rule only a few hundred times, or by the start's text where
// no span can be worked out. One object is used by one thread at a time.
class EntryDays
{
public:
    using Rule = std::function<QString(const QString &start, const QString &zone)>;

    explicit EntryDays(QString zone, Rule rule = {});

    const QString &zone() const { return m_zone; }

    // The label of one start text; empty when the rule gives none.
    QString of(const QString &start);
    // The label and the duration of one entry of a list: a ProjectedEntry, a JSON object or a map
    // (its `start_at` and `duration_seconds`; a duration that is not a JSON number counts as
    // nothing).
    EntryDayRow rowOf(const QVariant &entry);
    // The rows of `entries`, in their order, with their day figures.
    QList<EntryDayRow> rows(const QVariantList &entries);

    // Sets the headers and the day figures of rows whose labels and durations are there. Totals are
    // keyed by the label, not by position: two separate runs of one label both show the sum over
    // every row that carries it.
    static void addUp(QList<EntryDayRow> &rows);

private:
    QString m_zone;
    Rule m_rule;
    // Labels by start text; an empty label is one that cannot be worked out.
    QHash<QString, QString> m_days;
    // The days worked out so far as spans of instants in m_zone (milliseconds since the epoch), by
    // first instant: each runs until `end` (excluded), where the next day begins.
    struct DaySpan
    {
        qint64 end = 0;
        QString day;
        QDate date; // the day's date in m_zone
    };
    std::map<qint64, DaySpan> m_daySpans;
    // The span the last entry placed fell in: a list's entries come a day at a time.
    std::map<qint64, DaySpan>::const_iterator m_lastSpan = m_daySpans.cend();
    // Read when first needed: reading a zone's rules is not free.
    std::optional<QTimeZone> m_timeZone;

    // of() for a start held as an instant whose text is canonical: placed by the known day spans
    // without making its text.
    QString at(qint64 instant);
    // The label of the known span `instant` falls in (the last one found is tried first), or null.
    const QString *spannedDay(qint64 instant);
    // The rule's label for a start no known day holds, remembered by its day's span where one can be
    // worked out (`instant` is the start's), else by the start's text.
    QString newDay(const QString &start, std::optional<qint64> instant);
    // Remembers the span of instants whose day, in m_zone, is `day` (the label of `instant`), when
    // the rule gives that label at both of its ends; whether it did.
    bool learnDaySpan(qint64 instant, const QString &day);
};
