#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

// The server's rules over time entries and timesheet periods, shared by the sync push, the set-up
// helpers and the seeding.
namespace TimeEntries {

// The entry with every key the API promises filled in (defaults for the missing ones: description
// "", project_id/task_id/stop_at/paused_at/deleted_at/merged_into_id null, tag_ids [], billable
// false, version 1, created_at/updated_at now) and duration_seconds recomputed: the whole seconds
// from start_at to stop_at, null while stop_at is not an instant.
QJsonObject normalised(QJsonObject entry);

// Whole seconds from start to stop, or null when either is not an instant.
QJsonValue duration(const QJsonValue &start, const QJsonValue &stop);

// Whether a submitted or approved period of the entry's own member and workspace overlaps it. An
// entry that only touches a period's boundary is not locked; an open entry is locked by every such
// period that ends after its start; an entry without a valid start is never locked.
bool locked(const QJsonObject &entry, const QJsonArray &periods);

// The period with defaults filled in (status "draft", version 1, submission_revision 0, …).
QJsonObject normalisedPeriod(QJsonObject period);

} // namespace TimeEntries
