#pragma once

#include "time/entrydays.h"

#include <QAbstractListModel>
#include <QHash>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

#include <optional>

// The closed-entries list as the window shows it: one row per entry, in the order of the
// Controller's list, with the entry's local day label, whether it opens a day (`showHeader`), the
// total of every entry carrying the same label (`dayTotal`) and whether it closes a day
// (`lastOfDay`). The window hands it the list it read once per changed(); the list's delegates only
// read their row. A list that differs from the last in a few rows changes those rows at once; one
// taken in anew is taken in at once when short, and reaches the view in a later turn of the event
// loop of its own when long.
//
// A source that offers the rows' day figures with its list (`entryDays`, as the Controller works
// them out on its engine with the list) has them taken in as they are: its own rule in its own zone,
// whatever `zone` and `formatter` say here. For a list without them the day figures are worked out
// here (EntryDays) with `formatter.entryDay(start_at, zone)` (the Controller's rule, which the
// window's entryDay() uses too), remembered for the zone, so that a reload of a mostly unchanged
// list does not ask again. A label that cannot be worked out shows as `unknownDay`.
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
    // The object whose `entries` (or `entryRows`, with `entryDays` where it has them) and `projects`
    // the presentation follows: read here, in C++, on each of its changed(). Through a binding,
    // every changed() would hand over a copy made by the script engine, whose entries no longer
    // share their data with the ones held, and telling that copy from the list held would read
    // every key of every entry.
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

    // The rows are first taken in once every property is set, not once per property.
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
    // The day label of one start text, as the rows worked out here carry it.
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
    using Row = EntryDayRow;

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
    // The rows of `entries` worked out here, with their day figures; a row kept from the last list
    // whose entry is the very same data keeps its label and duration.
    QList<Row> deriveRows(const QVariantList &entries, const Kept &kept);
    // Takes in a new list, with its rows as the source gave them or none to work them out here.
    void take(const QVariantList &entries, std::optional<QList<Row>> given);
    // Works every row of the latest list out anew (unless the source gave them) and resets the model.
    void rebuild();
    // Takes in `entries` as a whole and resets the model with them: at once for a short list, in a
    // later turn of the event loop for a long one (over `shortList` entries), whose rows, when they
    // are to be worked out here, are worked out in a turn before that. Until then the model shows the
    // list before, and `entries` is already the new one.
    void takeAnew(QVariantList entries, std::optional<QList<Row>> given);
    // The next step of taking in m_pending: its rows, or the reset once they are there.
    void takePending();
    // Posts one step of taking in m_pending, unless one is posted already.
    void postStep();
    static constexpr qsizetype shortList = 5000;
    struct Pending
    {
        QVariantList entries;
        std::optional<QList<Row>> rows; // none until worked out, unless given
        bool given = false; // the rows are the source's
    };
    std::optional<Pending> m_pending;
    bool m_stepPosted = false;
    // Takes in a new list: rows that only moved along stay, the ones between are removed and
    // inserted, and kept rows whose entry or figures changed are reported changed.
    void update(const QVariantList &entries, std::optional<QList<Row>> given);
    Q_SLOT void readSource();
    // The label a row shows.
    QString shownDay(const Row &row) const { return row.day.isEmpty() ? m_unknownDay : row.day; }

    QVariantList m_entries;
    QVariantList m_projects;
    QString m_zone;
    QString m_unknownDay;
    QPointer<QObject> m_formatter;
    QPointer<QObject> m_source;
    QMetaObject::Connection m_sourceChanged;
    bool m_complete = true;
    QList<Row> m_rows;
    bool m_rowsGiven = false; // m_rows are the source's
    // The labels worked out here for m_zone and m_formatter, made when first needed.
    std::optional<EntryDays> m_days;
    EntryDays &days();
    QString formattedDay(const QString &start, const QString &zone) const;
    // The formatter's entryDay(QString, QString), looked up once per formatter.
    QMetaMethod m_entryDay;
};
