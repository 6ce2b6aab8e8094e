#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

#include <map>
#include <optional>

// The closed-entries list as the window shows it: one row per entry, in the order of the
// Controller's list, with the entry's local day label, whether it opens a day (`showHeader`), the
// total of every entry carrying the same label (`dayTotal`) and whether it closes a day
// (`lastOfDay`). The window hands it the list it read once per changed(); the rows are derived then,
// and the list's delegates only read their row. A list that differs from the last in a few rows
// changes those rows at once; one taken in anew is derived at once when short, and a share per
// turn of the event loop when long, reaching the view in a turn of its own.
//
// It is a model rather than a script array because the list may hold tens of thousands of entries:
// a script that walks the Controller's list turns every entry into a script object (a large share
// of a second at 20,000 entries, on every changed()), while here the entries stay as they are and a
// delegate turns only its own entry into one. An unchanged list (the same shared data) changes
// nothing; a changed one resets the model.
//
// It also holds the workspace's projects, which every row looks up by id for its avatar and project
// name: a script list read from the Controller is tied to the Controller's property on this Qt
// version and reads the whole catalog again on every element access, which a lookup per row would
// pay many times over.
//
// The day labels come from `formatter.entryDay(start_at, zone)` (the Controller's rule, which the
// window's entryDay() uses too) and remembered for the zone, so that a reload of a mostly unchanged
// list does not ask again: by the span of instants the day covers in the zone, so that tens of
// thousands of starts over a few hundred days ask only a few hundred times, or by the start's text
// where no span can be worked out. A label that cannot be worked out is `unknownDay`.
class EntryPresentation : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QVariantList entries READ entries WRITE setEntries NOTIFY entriesChanged)
    Q_PROPERTY(QVariantList projects READ projects WRITE setProjects NOTIFY projectsChanged)
    Q_PROPERTY(QString zone READ zone WRITE setZone NOTIFY zoneChanged)
    Q_PROPERTY(QString unknownDay READ unknownDay WRITE setUnknownDay NOTIFY unknownDayChanged)
    Q_PROPERTY(QObject *formatter READ formatter WRITE setFormatter NOTIFY formatterChanged)
    // The object whose `entries` (or `entryRows`) and `projects` the presentation follows: read
    // here, in C++, on each of its changed(). Through a binding, every changed() would hand over a
    // copy made by the script engine, whose entries no longer share their data with the ones held,
    // and telling that copy from the list held would read every key of every entry.
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { EntryRole = Qt::UserRole + 1, DayRole, ShowHeaderRole, DayTotalRole, LastOfDayRole };

    explicit EntryPresentation(QObject *parent = nullptr);

    // The entries, each as a plain object to scripts.
    QVariantList entries() const;
    void setEntries(const QVariantList &entries);
    QVariantList projects() const { return m_projects; }
    void setProjects(const QVariantList &projects);
    QString zone() const { return m_zone; }
    void setZone(const QString &zone);
    QString unknownDay() const { return m_unknownDay; }
    void setUnknownDay(const QString &label);
    QObject *formatter() const { return m_formatter; }
    void setFormatter(QObject *formatter);
    QObject *source() const { return m_source; }
    void setSource(QObject *source);
    int count() const { return int(m_rows.size()); }

    // The rows are first derived once every property is set, not once per property.
    void classBegin() override { m_complete = false; }
    void componentComplete() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row {entry, day, showHeader, dayTotal, lastOfDay}; empty for an index out of range.
    Q_INVOKABLE QVariantMap row(int index) const;
    // The position of the row of the entry with that id, -1 when there is none.
    Q_INVOKABLE int indexOfEntry(const QString &id) const;
    // The entries whose day label is `day` and whose workspace is `workspaceId`, in list order.
    Q_INVOKABLE QVariantList entriesOfDay(const QString &day, const QString &workspaceId) const;
    // The first project whose `id` is the same text as `id`, or null when there is none.
    Q_INVOKABLE QVariant project(const QVariant &id) const;
    // The day label of one start text, as the rows carry it.
    Q_INVOKABLE QString dayOf(const QString &start);

Q_SIGNALS:
    void entriesChanged();
    void projectsChanged();
    void zoneChanged();
    void unknownDayChanged();
    void formatterChanged();
    void sourceChanged();
    void countChanged();

private:
    struct Row
    {
        QString day;
        double dayTotal = 0;
        double seconds = 0; // the entry's own duration
        bool showHeader = false;
        bool lastOfDay = false;
        bool operator==(const Row &other) const = default;
    };

    // The rows of the last list that a new one keeps: the first `head` and the last `tail` rows
    // stand for the same entries in both.
    struct Kept
    {
        const QVariantList *entries = nullptr;
        const QList<Row> *rows = nullptr;
        qsizetype head = 0;
        qsizetype tail = 0;
        // Where row `index` of a new list of `size` rows was in the last list, or -1.
        qsizetype previousIndex(qsizetype index, qsizetype size) const;
    };
    QList<Row> rowsOf(const QVariantList &entries, const Kept &kept);
    // Appends the rows of `entries` from rows.size() up to `until`, with their labels, durations
    // and headers; their day figures are added up once they are all there (addUpDays()).
    void deriveRows(const QVariantList &entries, const Kept &kept, QList<Row> &rows, qsizetype until);
    static void addUpDays(QList<Row> &rows);
    // Derives every row of the latest list anew and resets the model.
    void rebuild();
    // Takes in `entries` as a whole: derives their rows and resets the model with them, at once for
    // a short list and over later turns of the event loop for a long one (over `shortList`
    // entries). Until then the model shows the list before, and `entries` is already the new one.
    void takeAnew(QVariantList entries);
    // The next step of taking in m_pending: a share of its rows, or the reset once all are there.
    void takePending();
    static constexpr qsizetype shortList = 5000;
    // How long one turn derives the rows of a long list, in milliseconds.
    static constexpr qint64 shareMs = 8;
    struct Pending
    {
        QVariantList entries;
        QList<Row> rows; // derived so far
    };
    std::optional<Pending> m_pending;
    // Takes in a new list: rows that only moved along stay, the ones between are removed and
    // inserted, and kept rows whose entry or figures changed are reported changed.
    void update(const QVariantList &entries);
    Q_SLOT void readSource();

    QVariantList m_entries;
    QVariantList m_projects;
    QString m_zone;
    QString m_unknownDay;
    QPointer<QObject> m_formatter;
    QPointer<QObject> m_source;
    QMetaObject::Connection m_sourceChanged;
    bool m_complete = true;
    QList<Row> m_rows;
    // Day labels by start text, for m_zone; an empty label is one that cannot be worked out.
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
    QTimeZone m_timeZone;
    QString m_timeZoneId;
    void forgetDays();
    // Remembers the span of instants whose day, in m_zone, is `day` (the label of `instant`), when
    // the formatter gives that label at both of its ends; whether it did.
    bool learnDaySpan(qint64 instant, const QString &day);
    // dayOf() for a start held as an instant whose text is canonical: placed by the known day spans
    // without making its text.
    QString dayAt(qint64 instant);
    // The label of the known span `instant` falls in (the last one found is tried first), or null.
    const QString *spannedDay(qint64 instant);
    // The formatter's label for a start no known day holds, remembered by its day's span where one
    // can be worked out (`instant` is the start's), else by the start's text.
    QString newDay(const QString &start, std::optional<qint64> instant);
    QString formattedDay(const QString &start) const;
    // The formatter's entryDay(QString, QString), looked up once per formatter.
    QMetaMethod m_entryDay;
};
