/*
 * Turns a report request and a list of stored time entries into sorted rows with totals.
 * parseQuery() checks the request body and yields either a Query or a message for the caller.
 * Rounding::of() and Names::of() gather the workspace's rounding rule and the display names.
 * compute() takes all of these, clips each entry to the date range, filters, rounds and groups it.
 * A detailed report gets one row per entry; the other kinds add entries up per group, and weekly
 * also splits them by week.
 */
#include "reportengine.h"

#include "devhelpers.h"
#include "store.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace ReportEngine {

namespace {

// The pattern fixes the written form and fromString() checks the calendar: 2025-3-4 fails the
// first, 2025-02-30 the second. Both give an invalid date, which parseQuery() tests for.
QDate strictDate(const QJsonValue &value)
{
    static const QRegularExpression shape(QStringLiteral("\\A\\d{4}-\\d{2}-\\d{2}\\z"));
    if (!value.isString() || !shape.match(value.toString()).hasMatch())
        return QDate();
    return QDate::fromString(value.toString(), Qt::ISODate);
}

// A whole number in a JSON value, or nullopt.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Going through qint64 and back drops a fraction, so 2.5 comes back as 2 and is refused, while
    // 7.0 passes as 7.
    if (number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

// Returns an empty string on success, else the message to show. Filters are written to the query
// one by one, so a failure can leave it half filled; parseQuery() therefore passes its own local
// copy.
QString parseFilters(const QJsonValue &value, Query *query)
{
    // Leaving filters out is fine, but an explicit null is not: it is neither undefined nor an
    // object.
    if (value.isUndefined())
        return QString();
    if (!value.isObject())
        return QStringLiteral("filters must be an object.");
    const QJsonObject filters = value.toObject();
    for (auto it = filters.begin(); it != filters.end(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("project_ids")) {
            if (!it.value().isArray())
                return QStringLiteral("filters.project_ids must be an array of project ids.");
            const QJsonArray ids = it.value().toArray();
            if (ids.size() > 1000)
                return QStringLiteral("filters.project_ids may name at most 1,000 projects.");
            for (const QJsonValue &id : ids) {
                if (!id.isString() || id.toString().isEmpty())
                    return QStringLiteral("filters.project_ids must be an array of project ids.");
                // Duplicates are harmless, as compute() turns the list into a set. An empty array
                // filters nothing.
                query->projectIds.append(id.toString());
            }
        } else if (key == QLatin1String("billable")) {
            if (!it.value().isBool())
                return QStringLiteral("filters.billable must be true or false.");
            // Stays unset when the filter is absent, which lets both sorts of entry through; false
            // selects only the non-billable ones.
            query->billable = it.value().toBool();
        } else if (key == QLatin1String("search")) {
            if (!it.value().isString() || it.value().toString().size() > maximumSearch)
                return QStringLiteral("filters.search must be text of at most 4,096 characters.");
            // The length is checked before trimming. A search of spaces alone becomes empty and so
            // filters nothing.
            query->search = it.value().toString().trimmed();
        } else {
            // Refused, not skipped, so a misspelt filter cannot pass for a report that was
            // filtered.
            return QStringLiteral("Unknown filter ") + key + QLatin1Char('.');
        }
    }
    return QString();
}

// The group an entry falls into, and where that group sorts.
struct Group
{
    QString key;
    QStringList labels;
    bool none = false; // "No project" and the like sort last
    QString order; // labels in lower case, or the date

    // Real groups come before the "none" group, then the order text decides. The key breaks ties,
    // so two projects that are both called "Site" still have a fixed order.
    bool operator<(const Group &other) const
    {
        if (none != other.none)
            return !none;
        if (order != other.order)
            return order < other.order;
        return key < other.key;
    }
};

QString text(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

// The last branch handles "week" without testing for it, which relies on parseQuery() having
// admitted only the names in groups().
Group groupOf(const QString &grouping, const QJsonObject &entry, const QDate &day, const Names &names)
{
    Group group;
    // An empty id makes the "none" group. An id without a known name is shown as itself, so the
    // row still has a label.
    const auto named = [&group](const QString &id, const QString &name, const QString &nobody) {
        group.key = id;
        group.none = id.isEmpty();
        group.labels = QStringList { group.none ? nobody : (name.isEmpty() ? id : name) };
        group.order = group.labels.first().toLower();
    };
    if (grouping == QLatin1String("project")) {
        const QString id = text(entry.value(QStringLiteral("project_id")));
        named(id, names.projects.value(id), QStringLiteral("No project"));
    } else if (grouping == QLatin1String("client")) {
        // An entry without a project and a project without a client both end in an empty id here,
        // so they share "No client".
        const QString id = names.projectClient.value(text(entry.value(QStringLiteral("project_id"))));
        named(id, names.clients.value(id), QStringLiteral("No client"));
    } else if (grouping == QLatin1String("task")) {
        const QString id = text(entry.value(QStringLiteral("task_id")));
        // No task names are gathered, so the id serves as the label.
        named(id, QString(), QStringLiteral("No task"));
    } else if (grouping == QLatin1String("user")) {
        const QString id = text(entry.value(QStringLiteral("user_id")));
        named(id, names.users.value(id), QStringLiteral("Unknown member"));
    } else if (grouping == QLatin1String("day")) {
        // ISO dates sort by time when compared as text, so the key doubles as the order.
        group.key = day.toString(Qt::ISODate);
        group.labels = QStringList { group.key };
        group.order = group.key;
    } else {
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday. Wednesday 2025-03-05 moves by 1 - 3
        // = -2 days to Monday 2025-03-03.
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        int year = 0;
        // The year must come from weekNumber(), as it can differ from the date's own: 2024-12-30
        // is labelled 2025-W01. Sorting uses the Monday, not this label.
        const int week = day.weekNumber(&year);
        group.key = monday.toString(Qt::ISODate);
        group.labels = QStringList { QStringLiteral("%1-W%2").arg(year).arg(week, 2, 10, QLatin1Char('0')) };
        group.order = group.key;
    }
    return group;
}

// The rounded figure appears only while rounding is active. A negative count, the default, leaves
// entry_count out, as in the rows of a detailed report.
QJsonObject totalsObject(qint64 raw, qint64 rounded, const Rounding &rounding, qint64 count = -1)
{
    QJsonObject totals { { QStringLiteral("raw_duration_seconds"), raw } };
    if (rounding.active())
        totals.insert(QStringLiteral("rounded_duration_seconds"), rounded);
    if (count >= 0)
        totals.insert(QStringLiteral("entry_count"), count);
    return totals;
}

// Running totals for one row of a summary or weekly report. weekStart and days are filled for both
// but shown only in the weekly one.
struct Sum
{
    Group group;
    qint64 raw = 0;
    qint64 rounded = 0;
    qint64 count = 0;
    QDate weekStart;
    // Raw seconds per weekday, Monday first; rounding is not applied to them.
    qint64 days[7] = { 0, 0, 0, 0, 0, 0, 0 };
};

// A finished row of a detailed report, kept beside the values it is sorted by so that the sort
// need not dig them out of the JSON.
struct Counted
{
    Group group;
    QDateTime start;
    QString id;
    QJsonObject row;
};

} // namespace

const QStringList &kinds()
{
    static const QStringList list { QStringLiteral("summary"), QStringLiteral("detailed"), QStringLiteral("weekly") };
    return list;
}

// parseQuery() accepts just these names. A new one also needs its own branch in groupOf(), or it
// would be grouped by week.
const QStringList &groups()
{
    static const QStringList list { QStringLiteral("project"), QStringLiteral("client"), QStringLiteral("task"),
        QStringLiteral("user"), QStringLiteral("day"), QStringLiteral("week") };
    return list;
}

// Returns an empty string on success, else the message to show. *query is assigned only at the
// very end, so a refused body leaves the caller's object untouched. The kind is stored unchecked,
// and compute() treats anything but "detailed" or "weekly" as a summary.
QString parseQuery(const QString &kind, const QJsonObject &body, Query *query)
{
    static const QSet<QString> known { QStringLiteral("from_date"), QStringLiteral("to_date"),
        QStringLiteral("timezone"), QStringLiteral("group_by"), QStringLiteral("limit"), QStringLiteral("filters") };
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (!known.contains(it.key()))
            return QStringLiteral("Unknown field ") + it.key() + QLatin1Char('.');
    }
    Query read;
    read.kind = kind;
    read.from = strictDate(body.value(QStringLiteral("from_date")));
    read.to = strictDate(body.value(QStringLiteral("to_date")));
    if (!read.from.isValid() || !read.to.isValid())
        return QStringLiteral("from_date and to_date must be dates such as 2025-03-04.");
    if (read.to < read.from)
        return QStringLiteral("to_date lies before from_date.");
    // Both end days count, hence the + 1: the same date twice is a report of one day.
    if (read.from.daysTo(read.to) + 1 > maximumDays)
        return QStringLiteral("A report covers at most 3,660 days.");
    read.timezone = text(body.value(QStringLiteral("timezone")));
    if (!Dev::validTimezone(read.timezone))
        return QStringLiteral("Unknown time zone.");
    const QJsonArray groupBy = body.value(QStringLiteral("group_by")).toArray();
    // The size test has to come before first(), which needs a non-empty array.
    if (!body.value(QStringLiteral("group_by")).isArray() || groupBy.size() != 1 || !groupBy.first().isString()
        || !groups().contains(groupBy.first().toString()))
        return QStringLiteral("group_by must hold one of project, client, task, user, day or week.");
    read.group = groupBy.first().toString();
    if (body.contains(QStringLiteral("limit"))) {
        const std::optional<qint64> limit = wholeNumber(body.value(QStringLiteral("limit")));
        if (!limit || *limit < 1 || *limit > maximumLimit)
            return QStringLiteral("limit must be a whole number from 1 to 1,000.");
        // Without a limit in the body the default in Query stands. compute() does not read this
        // value and returns all its rows.
        read.limit = int(*limit);
    }
    const QString problem = parseFilters(body.value(QStringLiteral("filters")), &read);
    if (!problem.isEmpty())
        return problem;
    *query = read;
    return QString();
}

// With 15 minutes the unit is 900 seconds. 1000 seconds become 900 for "down", 1800 for "up" and
// 900 for "nearest", as the 100 left over are below 450. An exact half goes up: 1350 becomes 1800.
qint64 Rounding::apply(qint64 seconds) const
{
    if (!active() || seconds <= 0)
        return seconds;
    const qint64 unit = qint64(minutes) * 60;
    const qint64 below = seconds / unit * unit;
    // An exact multiple has to leave here, or "up" would add a whole unit to it and turn 1800 into
    // 2700.
    if (below == seconds || mode == QLatin1String("down"))
        return below;
    if (mode == QLatin1String("up"))
        return below + unit;
    return seconds - below >= (unit + 1) / 2 ? below + unit : below;
}

Rounding Rounding::of(const QJsonObject &workspace)
{
    const QJsonObject config = workspace.value(QStringLiteral("report_rounding")).toObject();
    const std::optional<qint64> minutes = wholeNumber(config.value(QStringLiteral("minutes")));
    const QString mode = text(config.value(QStringLiteral("mode")));
    Rounding rounding;
    // Minutes and mode are taken together or not at all; one bad value leaves both at their
    // defaults.
    if (minutes && *minutes >= 1 && *minutes <= 1440
        && (mode == QLatin1String("up") || mode == QLatin1String("down") || mode == QLatin1String("nearest"))) {
        rounding.minutes = int(*minutes);
        rounding.mode = mode;
    }
    return rounding;
}

Names Names::of(Store &store, const QString &workspaceId, const QJsonArray &entries)
{
    Names names;
    for (const QJsonValue &value : store.catalog(workspaceId, QStringLiteral("projects"))) {
        const QJsonObject project = value.toObject();
        const QString id = text(project.value(QStringLiteral("id")));
        names.projects.insert(id, text(project.value(QStringLiteral("name"))));
        // Only projects with a client are entered, so looking up any other gives the empty id that
        // groupOf() reads as "No client".
        const QString client = text(project.value(QStringLiteral("client_id")));
        if (!client.isEmpty())
            names.projectClient.insert(id, client);
    }
    for (const QJsonValue &value : store.catalog(workspaceId, QStringLiteral("clients"))) {
        const QJsonObject client = value.toObject();
        names.clients.insert(text(client.value(QStringLiteral("id"))), text(client.value(QStringLiteral("name"))));
    }
    // Users are taken from the entries and looked up once each. Where display name and email are
    // both empty, groupOf() falls back to the id.
    for (const QJsonValue &value : entries) {
        const QString userId = text(value.toObject().value(QStringLiteral("user_id")));
        if (userId.isEmpty() || names.users.contains(userId))
            continue;
        const Store::User user = store.user(userId);
        names.users.insert(userId, user.displayName.isEmpty() ? user.email : user.displayName);
    }
    return names;
}

Result compute(const Query &query, const QJsonArray &entries, const Names &names, const Rounding &rounding)
{
    const QTimeZone zone(query.timezone.toUtf8());
    // Where a zone skips midnight, a day starts at its first moment.
    const QDateTime rangeStart = query.from.startOfDay(zone).toUTC();
    // The end is exclusive, at the start of the day after the last one. Asking the zone for it,
    // not adding 24 hours, keeps days of 23 or 25 hours right.
    const QDateTime rangeEnd = query.to.addDays(1).startOfDay(zone).toUTC();
    const QSet<QString> projects(query.projectIds.cbegin(), query.projectIds.cend());
    const bool detailed = query.kind == QLatin1String("detailed");
    const bool weekly = query.kind == QLatin1String("weekly");

    QMap<QString, Sum> sums; // by group key (and week for a weekly report)
    QList<Counted> counted;
    qint64 totalRaw = 0;
    qint64 totalRounded = 0;
    qint64 totalCount = 0;

    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        // A null and a missing deleted_at both mean that the entry still stands.
        if (!entry.value(QStringLiteral("deleted_at")).isNull()
            && !entry.value(QStringLiteral("deleted_at")).isUndefined())
            continue;
        const QDateTime start = Dev::storedInstant(text(entry.value(QStringLiteral("start_at"))));
        const QDateTime stop = Dev::storedInstant(text(entry.value(QStringLiteral("stop_at"))));
        if (!start.isValid() || !stop.isValid() || stop <= start)
            continue;
        // Only the part inside the range counts. An entry from 23:00 to 01:00, in a report
        // starting at that midnight, adds 3600 seconds. One that merely touches the edge has no
        // length left and is skipped.
        const QDateTime from = std::max(start, rangeStart);
        const QDateTime to = std::min(stop, rangeEnd);
        if (to <= from)
            continue;
        const QString projectId = text(entry.value(QStringLiteral("project_id")));
        // parseFilters() refuses empty ids, so any project filter also drops entries without a
        // project.
        if (!projects.isEmpty() && !projects.contains(projectId))
            continue;
        // An entry without a billable flag counts as not billable.
        if (query.billable && entry.value(QStringLiteral("billable")).toBool(false) != *query.billable)
            continue;
        if (!query.search.isEmpty()
            && !text(entry.value(QStringLiteral("description"))).contains(query.search, Qt::CaseInsensitive))
            continue;

        const qint64 raw = from.secsTo(to);
        // Each entry is rounded by itself and the results are added. Two of 1000 seconds, rounded
        // up to 15 minutes, give 3600, whereas rounding their sum would give 2700.
        const qint64 rounded = rounding.apply(raw);
        // The whole entry belongs to the day of its clipped start in the report's zone, even when
        // it runs past midnight.
        const QDate day = from.toTimeZone(zone).date();
        const Group group = groupOf(query.group, entry, day, names);
        totalRaw += raw;
        totalRounded += rounded;
        ++totalCount;

        if (detailed) {
            // start_at and stop_at show the full entry, while the row's totals hold the clipped
            // time, so the two can differ at the edges of the range.
            const QJsonObject shown { { QStringLiteral("id"), entry.value(QStringLiteral("id")) },
                { QStringLiteral("description"), entry.value(QStringLiteral("description")) },
                { QStringLiteral("project_id"), entry.value(QStringLiteral("project_id")) },
                { QStringLiteral("task_id"), entry.value(QStringLiteral("task_id")) },
                { QStringLiteral("user_id"), entry.value(QStringLiteral("user_id")) },
                { QStringLiteral("user_name"), names.users.value(text(entry.value(QStringLiteral("user_id")))) },
                { QStringLiteral("billable"), entry.value(QStringLiteral("billable")) },
                { QStringLiteral("tag_ids"), entry.value(QStringLiteral("tag_ids")) },
                { QStringLiteral("start_at"), Dev::stamp(start) }, { QStringLiteral("stop_at"), Dev::stamp(stop) },
                { QStringLiteral("date"), day.toString(Qt::ISODate) } };
            counted.append({ group, from, text(entry.value(QStringLiteral("id"))),
                QJsonObject { { QStringLiteral("group_key"), group.key },
                    { QStringLiteral("labels"), QJsonArray::fromStringList(group.labels) },
                    { QStringLiteral("entry"), shown },
                    { QStringLiteral("totals"), totalsObject(raw, rounded, rounding) } } });
            continue;
        }
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        // The Monday in front of the key gives a project worked on in two weeks two separate rows.
        const QString slot = weekly ? monday.toString(Qt::ISODate) + QLatin1Char('\n') + group.key : group.key;
        // The first entry of a slot creates a Sum that starts at zero.
        Sum &sum = sums[slot];
        sum.group = group;
        sum.raw += raw;
        sum.rounded += rounded;
        ++sum.count;
        sum.weekStart = monday;
        sum.days[day.dayOfWeek() - 1] += raw;
    }

    Result result;
    if (detailed) {
        // Rows are ordered by group, then by clipped start. The id settles equal starts, which are
        // common where several entries are cut at the start of the range.
        std::sort(counted.begin(), counted.end(), [](const Counted &a, const Counted &b) {
            if (a.group < b.group || b.group < a.group)
                return a.group < b.group;
            if (a.start != b.start)
                return a.start < b.start;
            return a.id < b.id;
        });
        for (const Counted &row : std::as_const(counted))
            result.rows.append(row.row);
    } else {
        // The map yields its values by slot text, that is by id, so they are sorted again by week
        // and label.
        QList<Sum> ordered = sums.values();
        std::sort(ordered.begin(), ordered.end(), [weekly](const Sum &a, const Sum &b) {
            if (weekly && a.weekStart != b.weekStart)
                return a.weekStart < b.weekStart;
            return a.group < b.group;
        });
        for (const Sum &sum : std::as_const(ordered)) {
            QJsonObject row { { QStringLiteral("group_key"), sum.group.key },
                { QStringLiteral("labels"), QJsonArray::fromStringList(sum.group.labels) },
                { QStringLiteral("totals"), totalsObject(sum.raw, sum.rounded, rounding, sum.count) } };
            if (weekly) {
                QJsonArray days;
                for (const qint64 seconds : sum.days)
                    days.append(seconds);
                row.insert(QStringLiteral("week_start"), sum.weekStart.toString(Qt::ISODate));
                row.insert(QStringLiteral("days"), days);
            }
            result.rows.append(row);
        }
    }
    // These cover every counted entry in all kinds of report. With no entries the rows are empty
    // and entry_count is still given, as 0.
    result.totals = totalsObject(totalRaw, totalRounded, rounding, totalCount);
    return result;
}

} // namespace ReportEngine
