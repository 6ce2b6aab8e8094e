#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The one large workspace that every benchmark and `tallyway-devserver --fixture N` use, so that
// every figure is about the same data. For N entries (50,000 by default): two in five belong to the
// signed-in user (20,000 of 50,000), the others to 29 colleagues, all in one workspace; one entry
// in a hundred (all of them the user's) is deleted; 100 timesheet periods (half the user's, of every status, so some of
// the user's entries are locked); a catalog of 5 clients, 20 projects and 10 tags; and, on the device's side, 500
// queued edits of the user's entries.
//
// Everything is derived from the workspace id, the user id and the last day, so the same names give
// the same data byte for byte. Entries are written the way the stand-in server stores them (every
// key it fills in, `duration_seconds` computed).
namespace Workload {

constexpr int defaultEntries = 50000;
constexpr int periodCount = 100;
constexpr int queuedChanges = 500;
constexpr int colleagueCount = 29;

struct Names
{
    QString workspace;
    QString user;
    QDate lastDay; // the newest entries start on this day
};

// The names the benchmarks use when no server is involved.
Names benchmarkNames();

// The id of the n-th colleague, a stable UUID derived from the workspace id.
QString colleague(const Names &names, int n);
// Whether the n-th entry is the signed-in user's own.
bool ownEntry(int n);

QJsonArray clients(const Names &names);
QJsonArray projects(const Names &names);
QJsonArray tags(const Names &names);

// The n-th time entry (0-based), complete as the server sends it.
QJsonObject entry(const Names &names, int n);
QJsonArray entries(const Names &names, int count = defaultEntries);
// The n-th timesheet period (0-based), complete as the server sends it.
QJsonObject period(const Names &names, int n);
QJsonArray periods(const Names &names);

// The reply to GET /sync/snapshot for the workspace, as the stand-in server writes it for its owner.
QJsonObject snapshot(const Names &names, int count = defaultEntries);
// Edits of the user's entries, as the device queues them ("entry.update" of the description).
QJsonArray queue(const Names &names, int count = queuedChanges, int entryCount = defaultEntries);
// The device's durable state after a load of that workspace, with the queued changes.
QJsonObject durableState(const Names &names, int count = defaultEntries, int queued = queuedChanges);

} // namespace Workload
