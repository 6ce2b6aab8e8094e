// Splitting one closed entry in two and merging several into one. Both go to the server directly
// (the client waits for an empty queue first) and act only on the caller's own entries of the
// workspace. A split keeps the entry, now ending at the split moment, and creates the second part;
// a merge creates a new entry spanning the selection with the details of the chosen one and marks
// every selected entry as its merged source (deleted, with merged_into_id). The client reloads the
// snapshot afterwards.
#include "devhelpers.h"
#include "membership.h"
#include "routes.h"
#include "store.h"
#include "timeentries.h"

#include <QSet>

namespace {

using Access = DevServer::Access;

// Gives one and the same 404 for a malformed id, an unknown id and an entry of another workspace
// or member, because ownEntry returns an empty object for all of them. The answer therefore does
// not tell a caller which of these was the case.
DevReply entryMissing()
{
    return Dev::error(404, QStringLiteral("ENTRY_NOT_FOUND"), QStringLiteral("No such entry in this workspace."));
}

// The caller's own entry of the workspace with that id, or an empty object.
QJsonObject ownEntry(Store &store, const QString &workspaceId, const QString &userId, const QJsonValue &id)
{
    // The id of a split comes from the path and is text, but merge passes on whatever the JSON
    // body holds, so a number, null or absent id has to be turned away here before the store is
    // asked.
    if (!id.isString() || !Dev::isUuid(id.toString()))
        return {};
    const QJsonObject entry = store.entry(id.toString());
    // A field missing from the entry reads as an empty string and so fails the comparison. Both
    // fields must match: a colleague's entry in the same workspace is refused, and so is the
    // caller's own entry in another workspace.
    if (entry.value(QStringLiteral("workspace_id")).toString() != workspaceId
        || entry.value(QStringLiteral("user_id")).toString() != userId)
        return {};
    return entry;
}

// Why the entry may not be split or merged, or nullopt when it may.
std::optional<DevReply> unchangeable(Store &store, const QJsonObject &entry)
{
    // Only a string counts as a deletion time, so a null or absent deleted_at means the entry is
    // live. The same reading of stop_at below makes null or absent mean a running timer.
    if (entry.value(QStringLiteral("deleted_at")).isString())
        return Dev::error(
            409, QStringLiteral("ENTRY_DELETED"), QStringLiteral("Restore the entry before changing it."));
    if (!entry.value(QStringLiteral("stop_at")).isString())
        return Dev::error(
            409, QStringLiteral("ENTRY_RUNNING"), QStringLiteral("Stop the timer before changing this entry."));
    const QJsonArray periods = store.periods(
        entry.value(QStringLiteral("workspace_id")).toString(), entry.value(QStringLiteral("user_id")).toString());
    // Comes after the test for stop_at, so the lock is judged on a span that has both ends.
    if (TimeEntries::locked(entry, periods))
        return Dev::error(
            409, QStringLiteral("PERIOD_LOCKED"), QStringLiteral("This entry is in a submitted or approved period."));
    return std::nullopt;
}

// Works on its own copy and returns the record ready to store, leaving the caller's object as it
// was. Version 4 becomes 5, and a missing version counts as 0 and becomes 1. Normalising comes
// last so that it sees the changed fields.
QJsonObject nextVersion(QJsonObject entry, const QString &now)
{
    entry.insert(QStringLiteral("version"), entry.value(QStringLiteral("version")).toInteger() + 1);
    entry.insert(QStringLiteral("updated_at"), now);
    return TimeEntries::normalised(entry);
}

// Every check returns before the first write. An entry from 09:00 to 12:00 split at 10:30 keeps
// its id, ends at 10:30 and moves to the next version, while a new entry with the same details
// runs from 10:30 to 12:00.
DevReply split(DevServer &server, DevRequest &request)
{
    const QString workspaceId = request.params.value(QStringLiteral("ws"));
    if (const auto refusal = Membership::resolve(server, workspaceId, request.userId, nullptr))
        return *refusal;
    Store &store = server.store();
    const QJsonObject entry = ownEntry(store, workspaceId, request.userId, request.params.value(QStringLiteral("id")));
    if (entry.isEmpty())
        return entryMissing();
    // Compared before the other state checks, so a client holding an outdated copy hears about the
    // version first and not about a deletion or lock it has not loaded yet.
    if (const auto mismatch = server.checkIfMatch(request, entry.value(QStringLiteral("version")).toInteger()))
        return *mismatch;
    if (const auto refusal = unchangeable(store, entry))
        return *refusal;
    const QDateTime at = Dev::instant(request.json.value(QStringLiteral("split_at")));
    const QDateTime start = Dev::storedInstant(entry.value(QStringLiteral("start_at")).toString());
    const QDateTime stop = Dev::storedInstant(entry.value(QStringLiteral("stop_at")).toString());
    // Both comparisons are strict, so neither part can have zero length: for an entry starting at
    // 09:00, a split at 09:00 is refused.
    if (!at.isValid() || !(start < at) || !(at < stop))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"),
            QStringLiteral("split_at must be a whole-second instant strictly inside the entry."));

    // One time stamp serves both parts, so the first part's updated_at equals the second part's
    // created_at.
    const QString now = Dev::stamp(Dev::now());
    QJsonObject first = entry;
    first.insert(QStringLiteral("stop_at"), Dev::stamp(at));
    first = nextVersion(first, now);
    QJsonObject second = entry;
    // The copy must shed the identity of the original. With the id left in, the second record
    // would be stored under the id of the first. Normalising afterwards supplies what a new entry
    // needs.
    for (const char *key : { "id", "version", "created_at", "updated_at" })
        second.remove(QLatin1String(key));
    // The second part starts at the very instant the first one stops, so the two leave no gap, do
    // not overlap and together last as long as the original.
    second.insert(QStringLiteral("start_at"), Dev::stamp(at));
    second.insert(QStringLiteral("created_at"), now);
    second = TimeEntries::normalised(second);
    if (!store.putEntry(first) || !store.putEntry(second))
        return Dev::storeFailure();
    return Dev::json(201, { { QStringLiteral("entries"), QJsonArray { first, second } } });
}

// All selected entries are checked and collected before anything is written. After that the new
// entry is stored first, because the sources need its id for merged_into_id.
DevReply merge(DevServer &server, DevRequest &request)
{
    const QString workspaceId = request.params.value(QStringLiteral("ws"));
    if (const auto refusal = Membership::resolve(server, workspaceId, request.userId, nullptr))
        return *refusal;
    Store &store = server.store();
    const QJsonValue list = request.json.value(QStringLiteral("entries"));
    const QJsonValue keep = request.json.value(QStringLiteral("metadata_from_entry_id"));
    if (!list.isArray() || list.toArray().size() < 2 || list.toArray().size() > 50)
        return Dev::error(
            422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("entries must list 2 to 50 entries."));

    QList<QJsonObject> sources;
    QSet<QString> ids;
    for (const QJsonValue &value : list.toArray()) {
        // An element that is not an object becomes an empty object here, which the
        // expected_version check just below refuses.
        const QJsonObject selected = value.toObject();
        const QJsonValue expected = selected.value(QStringLiteral("expected_version"));
        // toInteger gives 0 for a number that is not whole, so 2.5 is compared with 0 and refused,
        // while 3 equals 3 and passes.
        if (!expected.isDouble() || expected.toDouble() != double(expected.toInteger()))
            return Dev::error(422, QStringLiteral("VALIDATION_FAILED"),
                QStringLiteral("Every entry needs an id and a whole expected_version."));
        const QJsonObject entry = ownEntry(store, workspaceId, request.userId, selected.value(QStringLiteral("id")));
        if (entry.isEmpty())
            return entryMissing();
        // Each entry carries its own expected version in the body, and a single outdated one
        // refuses the whole merge.
        if (entry.value(QStringLiteral("version")).toInteger() != expected.toInteger())
            return Dev::error(409, QStringLiteral("VERSION_CONFLICT"),
                QStringLiteral("An entry changed on the server since it was loaded; reload and try again."));
        if (const auto refusal = unchangeable(store, entry))
            return *refusal;
        const QString id = entry.value(QStringLiteral("id")).toString();
        // Without this check, one entry named twice would pass as the two entries a merge needs.
        if (ids.contains(id))
            return Dev::error(422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("An entry is listed twice."));
        ids.insert(id);
        sources.append(entry);
    }
    // Because the id must be one of the collected ones, the loop below is certain to find the
    // entry whose details are kept.
    if (!keep.isString() || !ids.contains(keep.toString()))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"),
            QStringLiteral("metadata_from_entry_id must name one of the entries."));

    QDateTime start;
    QDateTime stop;
    QJsonObject details;
    // Takes the earliest start and the latest stop, so the selection may come in any order. From
    // 09:00–10:00 and 11:00–12:30 comes 09:00–12:30, which is 3.5 hours although the sources add
    // up to 2.5. The invalid initial values make the first entry set both ends.
    for (const QJsonObject &entry : std::as_const(sources)) {
        const QDateTime from = Dev::storedInstant(entry.value(QStringLiteral("start_at")).toString());
        const QDateTime to = Dev::storedInstant(entry.value(QStringLiteral("stop_at")).toString());
        if (!start.isValid() || from < start)
            start = from;
        if (!stop.isValid() || to > stop)
            stop = to;
        if (entry.value(QStringLiteral("id")).toString() == keep.toString())
            details = entry;
    }

    const QString now = Dev::stamp(Dev::now());
    QJsonObject merged { { QStringLiteral("workspace_id"), workspaceId }, { QStringLiteral("user_id"), request.userId },
        { QStringLiteral("start_at"), Dev::stamp(start) }, { QStringLiteral("stop_at"), Dev::stamp(stop) },
        { QStringLiteral("created_at"), now } };
    // Only these five fields come from the chosen entry. One that is absent there stays absent,
    // since inserting an undefined value into a QJsonObject leaves no key.
    for (const char *key : { "description", "project_id", "task_id", "tag_ids", "billable" })
        merged.insert(QLatin1String(key), details.value(QLatin1String(key)));
    merged = TimeEntries::normalised(merged);
    // The merged span also covers the gaps between the sources, which a closed period may hold.
    if (TimeEntries::locked(merged, store.periods(workspaceId, request.userId)))
        return Dev::error(409, QStringLiteral("PERIOD_LOCKED"),
            QStringLiteral("The merged entry would reach into a submitted or approved period."));
    if (!store.putEntry(merged))
        return Dev::storeFailure();
    // The object was built without an id; it has one here because normalising supplied it.
    const QString mergedId = merged.value(QStringLiteral("id")).toString();
    QJsonArray mergedIds;
    // Iterates by value, so each source is changed in a copy. It keeps its own span and details
    // and gains only the deletion time, the link to the merged entry and a new version.
    for (QJsonObject entry : std::as_const(sources)) {
        entry.insert(QStringLiteral("deleted_at"), now);
        entry.insert(QStringLiteral("merged_into_id"), mergedId);
        if (!store.putEntry(nextVersion(entry, now)))
            return Dev::storeFailure();
        mergedIds.append(entry.value(QStringLiteral("id")));
    }
    return Dev::json(201, { { QStringLiteral("entry"), merged }, { QStringLiteral("merged_entry_ids"), mergedIds } });
}

} // namespace

// The handlers read {ws} and {id} by these names, so a renamed placeholder must be changed there
// too. Merge has no {id} because its entries are named in the body.
void registerEntryRoutes(DevServer &server)
{
    server.route("POST", QStringLiteral("/v1/workspaces/{ws}/time-entries/merge"), { Access::User, true }, merge);
    server.route("POST", QStringLiteral("/v1/workspaces/{ws}/time-entries/{id}/split"), { Access::User, true }, split);
}
