#pragma once

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class Store;

// The server's report computation: which entries a report covers, how they are grouped, rounded
// and summed. Pure over the entries and names it is given, so a report is computed once into the
// rows and totals of a snapshot, which pages and exports then only read.
namespace ReportEngine {

// The kinds and groupings a report may ask for.
const QStringList &kinds(); // "summary", "detailed", "weekly"
const QStringList &groups(); // "project", "client", "task", "user", "day", "week"

// Rows per page: what a query or page asks for when it names no limit, and the most it may ask.
constexpr int defaultLimit = 500;
constexpr int maximumLimit = 1000;
// The longest range a report may cover, in days, and the longest search text.
constexpr int maximumDays = 3660;
constexpr int maximumSearch = 4096;

struct Query
{
    QString kind;
    QDate from;
    QDate to;
    QString timezone;
    QString group;
    int limit = defaultLimit;
    QStringList projectIds; // empty: every project (and none)
    std::optional<bool> billable; // unset: both
    QString search; // compared without regard to case; empty: every description
};

// Reads a query body for that kind; an empty text when it is acceptable, otherwise what is wrong.
QString parseQuery(const QString &kind, const QJsonObject &body, Query *query);

// Per-entry rounding, configured on the workspace as
// "report_rounding": {"minutes": 1..1440, "mode": "up" | "down" | "nearest"}.
struct Rounding
{
    int minutes = 0;
    QString mode;
    bool active() const { return minutes > 0; }
    qint64 apply(qint64 seconds) const;
    static Rounding of(const QJsonObject &workspace);
};

// The names the rows show: projects and clients of the catalog, and members.
struct Names
{
    QHash<QString, QString> projects; // id -> name
    QHash<QString, QString> projectClient; // project id -> client id
    QHash<QString, QString> clients; // id -> name
    QHash<QString, QString> users; // id -> display name
    // The catalog of the workspace and the members who own one of the entries.
    static Names of(Store &store, const QString &workspaceId, const QJsonArray &entries);
};

struct Result
{
    QJsonArray rows;
    QJsonObject totals; // raw_duration_seconds, rounded_duration_seconds (when rounding), entry_count
};

// The rows and totals of a report over the entries given (any order; deleted and running ones
// are left out here too). An entry counts when it overlaps the local dates from..to in the
// query's zone, with the part inside them; it lands in the day (and week) of its counted start.
Result compute(const Query &query, const QJsonArray &entries, const Names &names, const Rounding &rounding);

} // namespace ReportEngine
