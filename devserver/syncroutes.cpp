// The offline queue's server side: POST /v1/sync/push applies exactly one mutation and answers its
// acknowledgement inside a 200 ("accepted", "conflict" or "rejected"); a refused mutation stays
// recorded as an open conflict until POST /v1/sync/conflicts/{mutation}/acknowledge closes it.
//
// Every processed mutation is recorded under its mutation_id, so pushing it again (with any
// Idempotency-Key) answers the recorded acknowledgement and applies nothing twice.
#include "devhelpers.h"
#include "routes.h"
#include "store.h"
#include "timeentries.h"

#include <QJsonArray>

namespace {

using Access = DevServer::Access;

// The full set of operations that decide lets through. The two creations go to create and the rest
// to change, which has one branch for each. A name added here without a branch in change would
// pass through it untouched and still be accepted, raising the entry's version without altering
// it.
const QStringList operations { QStringLiteral("timer.start"), QStringLiteral("timer.stop"),
    QStringLiteral("timer.pause"), QStringLiteral("timer.resume"), QStringLiteral("entry.create"),
    QStringLiteral("entry.update"), QStringLiteral("entry.delete"), QStringLiteral("entry.restore") };

// What became of one mutation before it is written down.
struct Outcome
{
    QString status; // "accepted", "conflict" or "rejected"
    QJsonObject canonical; // the entity as it now stands; only ever the mutation's own entity
    QString code; // for refusals
    QString message;
};

// Code and message stay empty, and acknowledgement takes the empty code as its sign to leave out
// the error object.
Outcome accepted(const QJsonObject &entry)
{
    return Outcome { QStringLiteral("accepted"), entry, QString(), QString() };
}

// An empty canonical means the answer carries neither canonical nor server_version. Callers pass
// an entry only when the requesting user may see it.
Outcome refused(const QString &status, const QString &code, const QString &message, const QJsonObject &canonical = {})
{
    return Outcome { status, canonical, code, message };
}

Outcome rejected(const QString &code, const QString &message, const QJsonObject &canonical = {})
{
    return refused(QStringLiteral("rejected"), code, message, canonical);
}

// A paused timer still counts as running, because its stop_at stays null until it is stopped. The
// field must be present as an explicit null: a missing stop_at reads as undefined, which is not
// null, so such an entry is not running. A deleted entry never is.
bool isRunning(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("stop_at")).isNull() && !entry.value(QStringLiteral("deleted_at")).isString();
}

// The fields a creation or an edit may set, checked against the workspace's catalog.
class FieldRules
{
public:
    // Keeps a reference to the store, so the store must outlive the rules. create and change each
    // build one on the stack for a single mutation.
    FieldRules(Store &store, const QString &workspaceId)
        : m_store(store)
        , m_workspace(workspaceId)
    {
    }

    // Copies `key` of the payload into the entry when it is valid; a problem text otherwise.
    QString take(const QString &key, const QJsonValue &value, QJsonObject &entry) const
    {
        // The limit counts UTF-16 units, as QString::size does, so a character outside the basic
        // plane uses two of the 3000.
        if (key == QLatin1String("description")) {
            if (!value.isString() || value.toString().size() > 3000)
                return QStringLiteral("description must be text of at most 3000 characters");
        } else if (key == QLatin1String("project_id")) {
            // Null passes without a lookup, which is how a client clears the project.
            if (!value.isNull() && !catalogued(QStringLiteral("projects"), value))
                return QStringLiteral("project_id names no project of this workspace");
        } else if (key == QLatin1String("task_id")) {
            // Only the form of the id is checked here; unlike projects and tags, no catalog lookup
            // follows.
            if (!value.isNull() && !(value.isString() && Dev::isUuid(value.toString())))
                return QStringLiteral("task_id must be an id or null");
        } else if (key == QLatin1String("billable")) {
            if (!value.isBool())
                return QStringLiteral("billable must be true or false");
        } else if (key == QLatin1String("tag_ids")) {
            if (!value.isArray())
                return QStringLiteral("tag_ids must be an array of tag ids");
            // One unknown tag refuses the whole list. An empty array passes and so removes all
            // tags.
            for (const QJsonValue &tag : value.toArray()) {
                if (!catalogued(QStringLiteral("tags"), tag))
                    return QStringLiteral("tag_ids names a tag that is not in this workspace");
            }
        } else if (key == QLatin1String("start_at") || key == QLatin1String("stop_at")) {
            const QDateTime moment = Dev::instant(value);
            if (!moment.isValid())
                return key + QStringLiteral(" must be an ISO 8601 instant in whole seconds with an offset");
            // Instants are stored in the server's own stamp form rather than as sent, so this
            // branch returns early and skips the plain insert at the end. Later code reads them
            // back with Dev::storedInstant.
            entry.insert(key, Dev::stamp(moment));
            return QString();
        } else {
            return QStringLiteral("unknown field ") + key;
        }
        entry.insert(key, value);
        return QString();
    }

private:
    // An item of another workspace is treated like an unknown one. An item without a workspace_id
    // yields an empty string, which cannot match because decide has already required the workspace
    // id to be a UUID.
    bool catalogued(const QString &resource, const QJsonValue &value) const
    {
        if (!value.isString() || !Dev::isUuid(value.toString()))
            return false;
        const QJsonObject item = m_store.catalogItem(resource, value.toString());
        return item.value(QStringLiteral("workspace_id")).toString() == m_workspace;
    }

    Store &m_store;
    QString m_workspace;
};

// Builds a new entry from the payload and refuses it without a canonical, since nothing is stored
// under this id yet. decide has checked membership, the entity id and that the id is free. The
// owner is taken from the signed-in user, never from the payload.
Outcome create(Store &store, const QString &operation, const QJsonObject &mutation, const QString &userId)
{
    const QString workspaceId = mutation.value(QStringLiteral("workspace_id")).toString();
    const QJsonObject payload = mutation.value(QStringLiteral("payload")).toObject();
    const bool timer = operation == QLatin1String("timer.start");
    const FieldRules rules(store, workspaceId);

    QJsonObject entry { { QStringLiteral("id"), mutation.value(QStringLiteral("entity_id")).toString() },
        { QStringLiteral("workspace_id"), workspaceId }, { QStringLiteral("user_id"), userId } };
    const QStringList allowed { QStringLiteral("description"), QStringLiteral("project_id"), QStringLiteral("task_id"),
        QStringLiteral("tag_ids"), QStringLiteral("billable"), QStringLiteral("start_at"), QStringLiteral("stop_at") };
    // QJsonObject iterates in key order, so with several bad fields the alphabetically first one
    // is reported. Fields already copied do no harm, because a refusal drops the whole local
    // entry.
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        if (!allowed.contains(it.key()))
            continue; // a creation ignores keys it does not store (device keys, for instance)
        if (timer && it.key() == QLatin1String("stop_at")) {
            // A client may send stop_at as null for a timer, and that is skipped here because the
            // rules would try to read it as an instant.
            if (!it.value().isNull())
                return rejected(QStringLiteral("INVALID_PAYLOAD"), QStringLiteral("A timer starts without stop_at"));
            continue;
        }
        const QString problem = rules.take(it.key(), it.value(), entry);
        if (!problem.isEmpty())
            return rejected(QStringLiteral("INVALID_PAYLOAD"), problem);
    }
    // take inserts start_at only as a stamped string, so this test catches just the case where the
    // payload left it out.
    if (!entry.value(QStringLiteral("start_at")).isString())
        return rejected(QStringLiteral("INVALID_PAYLOAD"), QStringLiteral("start_at is required"));
    if (timer) {
        // The explicit null is what makes isRunning true for this entry; leaving the key out would
        // make later stop, pause and resume requests fail.
        entry.insert(QStringLiteral("stop_at"), QJsonValue::Null);
        // The lookup is by user alone, so a timer in another workspace also blocks this one.
        if (!store.runningEntry(userId).isEmpty())
            return rejected(
                QStringLiteral("TIMER_ALREADY_RUNNING"), QStringLiteral("Another timer is already running"));
    } else {
        if (!entry.value(QStringLiteral("stop_at")).isString())
            return rejected(QStringLiteral("INVALID_PAYLOAD"), QStringLiteral("stop_at is required"));
        // The span must be at least one second: 09:00:00 to 09:00:00 gives 0 and is refused,
        // 09:00:00 to 09:00:01 gives 1 and passes.
        if (Dev::storedInstant(entry.value(QStringLiteral("start_at")).toString())
                .secsTo(Dev::storedInstant(entry.value(QStringLiteral("stop_at")).toString()))
            <= 0)
            return rejected(QStringLiteral("INVALID_PAYLOAD"), QStringLiteral("stop_at must be after start_at"));
    }
    // The lock check runs on the normalised entry, the same form that push stores.
    entry = TimeEntries::normalised(entry);
    if (TimeEntries::locked(entry, store.periods(workspaceId, userId)))
        return rejected(
            QStringLiteral("PERIOD_LOCKED"), QStringLiteral("This time is in a submitted or approved period"));
    return accepted(entry);
}

// Applies an operation to an existing entry of the user whose version matched. The result's
// canonical is the changed entry, not yet stored, or the current one with a refusal.
Outcome change(Store &store, const QString &operation, const QJsonObject &current, const QJsonObject &payload)
{
    const QString workspaceId = current.value(QStringLiteral("workspace_id")).toString();
    // Loaded once and used for both lock checks: the entry as it stands, then the entry as
    // changed. Without the second, an edit could move time into a locked period; without the
    // first, it could move time out of one.
    const QJsonArray periods = store.periods(workspaceId, current.value(QStringLiteral("user_id")).toString());
    const bool deleted = current.value(QStringLiteral("deleted_at")).isString();
    const bool paused = current.value(QStringLiteral("paused_at")).isString();
    const QDateTime start = Dev::storedInstant(current.value(QStringLiteral("start_at")).toString());
    // Every refusal from here carries the unchanged current entry, so the client can put its copy
    // back in line with the server. The status is "rejected"; "conflict" is given only by decide.
    const auto refuse
        = [&current](const QString &code, const QString &message) { return rejected(code, message, current); };
    QJsonObject entry = current;

    // The entry as it stands may not sit in a locked period, except for a stop, which is judged by
    // the span it closes.
    if (operation != QLatin1String("timer.stop") && TimeEntries::locked(current, periods))
        return refuse(
            QStringLiteral("PERIOD_LOCKED"), QStringLiteral("This entry is in a submitted or approved period"));

    if (operation == QLatin1String("timer.stop")) {
        if (!isRunning(current))
            return refuse(QStringLiteral("TIMER_NOT_RUNNING"), QStringLiteral("This timer is not running"));
        // The request must hold a valid stop_at even for a paused timer, although its value is
        // then not used.
        const QDateTime requested = Dev::instant(payload.value(QStringLiteral("stop_at")));
        if (!requested.isValid())
            return refuse(QStringLiteral("INVALID_PAYLOAD"),
                QStringLiteral("stop_at must be an ISO 8601 instant in whole seconds"));
        // A paused timer ends where it was paused, whatever the device's clock says.
        const QDateTime stop
            = paused ? Dev::storedInstant(current.value(QStringLiteral("paused_at")).toString()) : requested;
        // Equal instants are allowed, so a timer stopped in the second it started closes with zero
        // length, whereas entry.create and entry.update demand a positive span.
        if (!start.isValid() || !stop.isValid() || stop < start)
            return refuse(QStringLiteral("INVALID_PAYLOAD"), QStringLiteral("stop_at lies before start_at"));
        entry.insert(QStringLiteral("stop_at"), Dev::stamp(stop));
        entry.insert(QStringLiteral("paused_at"), QJsonValue::Null);
    } else if (operation == QLatin1String("timer.pause")) {
        if (!isRunning(current))
            return refuse(QStringLiteral("TIMER_NOT_RUNNING"), QStringLiteral("This timer is not running"));
        if (paused)
            return refuse(QStringLiteral("TIMER_ALREADY_PAUSED"), QStringLiteral("This timer is already paused"));
        const QDateTime pause = Dev::instant(payload.value(QStringLiteral("pause_at")));
        // A pause in the very second of the start is accepted; only an earlier one is refused.
        if (!pause.isValid() || !start.isValid() || pause < start)
            return refuse(
                QStringLiteral("INVALID_PAYLOAD"), QStringLiteral("pause_at must be an instant after the start"));
        entry.insert(QStringLiteral("paused_at"), Dev::stamp(pause));
    } else if (operation == QLatin1String("timer.resume")) {
        if (!isRunning(current) || !paused)
            return refuse(QStringLiteral("TIMER_NOT_PAUSED"), QStringLiteral("This timer is not paused"));
        const QDateTime pause = Dev::storedInstant(current.value(QStringLiteral("paused_at")).toString());
        const QDateTime resume = Dev::instant(payload.value(QStringLiteral("resume_at")));
        if (!resume.isValid() || !pause.isValid() || !start.isValid())
            return refuse(QStringLiteral("INVALID_PAYLOAD"),
                QStringLiteral("resume_at must be an ISO 8601 instant in whole seconds"));
        // A resume before the pause would give a negative span and pull the start backwards,
        // adding time that was never worked.
        if (resume < pause)
            return refuse(QStringLiteral("RESUME_BEFORE_PAUSE"), QStringLiteral("resume_at lies before the pause"));
        // The paused span moves the start forward, so start to stop counts only running time.
        entry.insert(QStringLiteral("start_at"), Dev::stamp(start.addSecs(pause.secsTo(resume))));
        entry.insert(QStringLiteral("paused_at"), QJsonValue::Null);
    } else if (operation == QLatin1String("entry.update")) {
        if (deleted)
            return refuse(QStringLiteral("ENTRY_DELETED"), QStringLiteral("Restore the entry before changing it"));
        const FieldRules rules(store, workspaceId);
        for (auto it = payload.begin(); it != payload.end(); ++it) {
            // Only stop_at is barred while the timer runs; its start_at and other fields may still
            // be edited.
            if (it.key() == QLatin1String("stop_at") && isRunning(current))
                return refuse(QStringLiteral("ENTRY_RUNNING"), QStringLiteral("Stop a running timer with timer.stop"));
            // Unlike a creation, an edit refuses unknown keys, because take answers them with a
            // problem text.
            const QString problem = rules.take(it.key(), it.value(), entry);
            if (!problem.isEmpty())
                return refuse(QStringLiteral("INVALID_PAYLOAD"), problem);
        }
        // Checked after all fields are applied, since the payload may change either end or both.
        // Moving a 09:00 to 10:00 entry to 11:00 to 12:00 would fail if each field were compared
        // with the old other end. Without a valid stop, as in a running timer, only the start is
        // tested.
        const QDateTime newStart = Dev::storedInstant(entry.value(QStringLiteral("start_at")).toString());
        const QDateTime newStop = Dev::storedInstant(entry.value(QStringLiteral("stop_at")).toString());
        if (!newStart.isValid() || (newStop.isValid() && newStart.secsTo(newStop) <= 0))
            return refuse(QStringLiteral("INVALID_PAYLOAD"), QStringLiteral("stop_at must be after start_at"));
    } else if (operation == QLatin1String("entry.delete")) {
        if (deleted)
            return refuse(QStringLiteral("ENTRY_ALREADY_DELETED"), QStringLiteral("This entry is already deleted"));
        if (isRunning(current))
            return refuse(QStringLiteral("ENTRY_RUNNING"), QStringLiteral("Stop the timer before deleting it"));
        // Deletion is a mark on the stored entry, so the row keeps its version and can be restored
        // later.
        entry.insert(QStringLiteral("deleted_at"), Dev::stamp(Dev::now()));
    } else if (operation == QLatin1String("entry.restore")) {
        if (!deleted)
            return refuse(QStringLiteral("ENTRY_NOT_DELETED"), QStringLiteral("This entry is not deleted"));
        // Bringing back an entry that was merged into another would count the same time twice.
        if (current.value(QStringLiteral("merged_into_id")).isString())
            return refuse(QStringLiteral("MERGED_SOURCE"), QStringLiteral("Merged source entries cannot be restored"));
        entry.insert(QStringLiteral("deleted_at"), QJsonValue::Null);
    }

    // Looks at the new times. Deletion is left out because it moves no time and the entry was
    // already checked above. For timer.stop this is the only lock check, made on the closed span.
    if (operation != QLatin1String("entry.delete") && TimeEntries::locked(entry, periods))
        return refuse(
            QStringLiteral("PERIOD_LOCKED"), QStringLiteral("This time is in a submitted or approved period"));
    return accepted(entry);
}

// The ids and operation are echoed as sent, even when they are malformed; absent ones are left
// out, because QJsonObject drops undefined values. For accepted changes the canonical and
// server_version set here are provisional, and push replaces them once the final version is known.
QJsonObject acknowledgement(const QJsonObject &mutation, const Outcome &outcome)
{
    QJsonObject ack { { QStringLiteral("mutation_id"), mutation.value(QStringLiteral("mutation_id")) },
        { QStringLiteral("entity_id"), mutation.value(QStringLiteral("entity_id")) },
        { QStringLiteral("operation"), mutation.value(QStringLiteral("operation")) },
        { QStringLiteral("status"), outcome.status }, { QStringLiteral("processed_at"), Dev::stamp(Dev::now()) } };
    if (!outcome.canonical.isEmpty()) {
        ack.insert(QStringLiteral("canonical"), outcome.canonical);
        ack.insert(QStringLiteral("server_version"), outcome.canonical.value(QStringLiteral("version")));
    }
    if (!outcome.code.isEmpty())
        ack.insert(QStringLiteral("error"),
            QJsonObject { { QStringLiteral("code"), outcome.code }, { QStringLiteral("message"), outcome.message } });
    return ack;
}

// Decides what the mutation does; stores nothing.
Outcome decide(Store &store, const QJsonObject &mutation, const QString &userId)
{
    const QString workspaceId = mutation.value(QStringLiteral("workspace_id")).toString();
    const QString operation = mutation.value(QStringLiteral("operation")).toString();
    const QString entityId = mutation.value(QStringLiteral("entity_id")).toString();
    const QJsonValue baseVersion = mutation.value(QStringLiteral("base_version"));

    // Membership comes first, so an outsider gets the same answer whatever else the mutation
    // holds.
    if (!Dev::isUuid(workspaceId) || store.memberRole(workspaceId, userId).isEmpty())
        return rejected(
            QStringLiteral("WORKSPACE_FORBIDDEN"), QStringLiteral("You are not a member of this workspace"));
    if (!operations.contains(operation))
        return rejected(QStringLiteral("UNKNOWN_OPERATION"), QStringLiteral("Unknown operation"));
    if (!Dev::isUuid(entityId))
        return rejected(QStringLiteral("INVALID_MUTATION"), QStringLiteral("entity_id must be an id"));
    // JSON numbers arrive as doubles, so 3.0 counts as 3. For 2.5, toInteger falls back to 0, the
    // comparison fails and the mutation is refused.
    if (!baseVersion.isDouble() || baseVersion.toDouble() != double(baseVersion.toInteger())
        || baseVersion.toInteger() < 0)
        return rejected(QStringLiteral("INVALID_MUTATION"), QStringLiteral("base_version must be a whole number"));
    if (!mutation.value(QStringLiteral("payload")).isObject())
        return rejected(QStringLiteral("INVALID_PAYLOAD"), QStringLiteral("payload must be an object"));

    const QJsonObject current = store.entry(entityId);
    // Both the user and the workspace must match; membership of the workspace alone gives no right
    // to change a colleague's entry.
    const bool own = !current.isEmpty() && current.value(QStringLiteral("user_id")).toString() == userId
        && current.value(QStringLiteral("workspace_id")).toString() == workspaceId;
    if (operation == QLatin1String("timer.start") || operation == QLatin1String("entry.create")) {
        if (!current.isEmpty()) {
            // The user's own entry is returned as a conflict with its current state. A taken id
            // that belongs elsewhere is only rejected, without showing the entry.
            return own ? refused(QStringLiteral("conflict"), QStringLiteral("ENTITY_EXISTS"),
                       QStringLiteral("This entry already exists"), current)
                       : rejected(QStringLiteral("ENTITY_EXISTS"), QStringLiteral("This id is taken"));
        }
        if (baseVersion.toInteger() != 0)
            return rejected(QStringLiteral("INVALID_MUTATION"), QStringLiteral("A creation has base_version 0"));
        return create(store, operation, mutation, userId);
    }
    // Another user's or another workspace's entry is answered as missing, and never as canonical.
    if (!own)
        return rejected(QStringLiteral("ENTITY_NOT_FOUND"), QStringLiteral("No such entry in this workspace"));
    // This is the optimistic lock: if the stored version is 4 and the client edited version 3, it
    // gets a conflict with the version 4 entry instead of overwriting it.
    if (current.value(QStringLiteral("version")).toInteger() != baseVersion.toInteger())
        return refused(QStringLiteral("conflict"), QStringLiteral("VERSION_CONFLICT"),
            QStringLiteral("The entry changed on the server since this change was made"), current);
    return change(store, operation, current, mutation.value(QStringLiteral("payload")).toObject());
}

// The order matters: check the envelope, look for a recorded answer, decide, store the entry, then
// record the acknowledgement. Failures of the envelope itself are HTTP errors and are not
// recorded, so the same mutation can be pushed again once they are resolved.
DevReply push(DevServer &server, DevRequest &request)
{
    Store &store = server.store();
    const QJsonValue expected = request.json.value(QStringLiteral("expected_user_id"));
    const QJsonValue mutations = request.json.value(QStringLiteral("mutations"));
    if (!expected.isString())
        return Dev::error(400, QStringLiteral("INVALID_REQUEST"), QStringLiteral("expected_user_id is required."));
    // Stops a queue filled under one account from being applied after the device has signed in to
    // another.
    if (expected.toString() != request.userId)
        return Dev::error(
            409, QStringLiteral("ACCOUNT_MISMATCH"), QStringLiteral("These changes belong to another account."));
    if (!mutations.isArray() || mutations.toArray().size() != 1)
        return Dev::error(
            400, QStringLiteral("ONE_MUTATION_PER_REQUEST"), QStringLiteral("Push exactly one mutation per request."));

    const QJsonValue item = mutations.toArray().first();
    const QJsonObject mutation = item.toObject();
    const QString mutationId = mutation.value(QStringLiteral("mutation_id")).toString();
    const auto answer = [](const QJsonObject &ack) {
        return Dev::json(200, { { QStringLiteral("results"), QJsonArray { ack } } });
    };
    // Answered but not recorded, since there is no usable id to record it under.
    if (!item.isObject() || !Dev::isUuid(mutationId))
        return answer(acknowledgement(
            mutation, rejected(QStringLiteral("INVALID_MUTATION"), QStringLiteral("mutation_id must be an id"))));

    const Store::Mutation seen = store.mutation(mutationId);
    // Refusals are replayed as well, so a client that wants another attempt after a refusal must
    // use a new mutation_id. Replaying before decide is essential: a repeated edit would otherwise
    // meet its own raised version and turn into a conflict.
    if (seen.found) {
        // Another account's recorded answer is not handed out, as it may contain that user's
        // entry.
        if (seen.userId == request.userId)
            return answer(seen.result);
        return answer(acknowledgement(
            mutation, rejected(QStringLiteral("MUTATION_ID_REUSED"), QStringLiteral("This mutation id is taken"))));
    }

    const Outcome outcome = decide(store, mutation, request.userId);
    QJsonObject ack = acknowledgement(mutation, outcome);
    if (outcome.status == QLatin1String("accepted")) {
        QJsonObject entry = outcome.canonical;
        if (mutation.value(QStringLiteral("operation")).toString() != QLatin1String("timer.start")
            && mutation.value(QStringLiteral("operation")).toString() != QLatin1String("entry.create")) {
            // decide has shown base_version to equal the stored version, so adding one gives the
            // next: an edit based on version 4 is stored as 5. Creations skip this step and keep
            // the version and time that their normalised entry carries.
            entry.insert(QStringLiteral("version"), mutation.value(QStringLiteral("base_version")).toInteger() + 1);
            entry.insert(QStringLiteral("updated_at"), Dev::stamp(Dev::now()));
        }
        entry = TimeEntries::normalised(entry);
        if (!store.putEntry(entry))
            return Dev::storeFailure();
        // The acknowledgement must show the entry exactly as stored, because the client sends this
        // server_version back as the base_version of its next change.
        ack.insert(QStringLiteral("canonical"), entry);
        ack.insert(QStringLiteral("server_version"), entry.value(QStringLiteral("version")));
    }
    // Refused mutations are recorded too, which makes them replayable and lets acknowledgeConflict
    // find them. The final acknowledgement is saved, so this must follow the canonical update
    // above.
    if (!store.recordMutation(mutationId, request.userId, mutation.value(QStringLiteral("workspace_id")).toString(),
            mutation.value(QStringLiteral("entity_id")).toString(),
            mutation.value(QStringLiteral("operation")).toString(), outcome.status, ack))
        return Dev::storeFailure();
    return answer(ack);
}

// Closes the record of a refused mutation, whether its status is "conflict" or "rejected"; the
// entry itself is not touched.
DevReply acknowledgeConflict(DevServer &server, DevRequest &request)
{
    Store &store = server.store();
    const QString mutationId = request.params.value(QStringLiteral("mutation"));
    const Store::Mutation mutation = store.mutation(mutationId);
    // Another user's mutation gets the same 404 as an unknown id, so its existence is not
    // revealed.
    if (!mutation.found || mutation.userId != request.userId)
        return Dev::error(404, QStringLiteral("CONFLICT_NOT_FOUND"), QStringLiteral("No such conflict."));
    if (mutation.status == QLatin1String("accepted"))
        return Dev::error(409, QStringLiteral("NOT_A_CONFLICT"),
            QStringLiteral("This change was accepted; there is nothing to close."));
    // A second close is refused, which preserves the time and reason of the first.
    if (!mutation.closedAt.isEmpty())
        return Dev::error(
            409, QStringLiteral("REVIEW_ALREADY_CLOSED"), QStringLiteral("This conflict review is already closed."));
    const QJsonValue reason = request.json.value(QStringLiteral("reason"));
    // The reason may be left out, but an explicit null is refused because it is neither undefined
    // nor a string.
    if (!reason.isUndefined() && (!reason.isString() || reason.toString().size() > 2000))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"),
            QStringLiteral("reason must be text of at most 2000 characters."));
    // Taken once, so the stored closing time and the answered one are identical.
    const QString at = Dev::stamp(Dev::now());
    if (!store.closeMutation(mutationId, at, reason.toString()))
        return Dev::storeFailure();
    return Dev::json(200,
        { { QStringLiteral("mutation_id"), mutationId }, { QStringLiteral("status"), QStringLiteral("acknowledged") },
            { QStringLiteral("acknowledged_at"), at } });
}

} // namespace

// Both handlers compare request.userId with recorded owners, so both routes require Access::User.
// The {mutation} placeholder must keep its name, because acknowledgeConflict reads the parameter
// by it.
void registerSyncRoutes(DevServer &server)
{
    server.route("POST", QStringLiteral("/v1/sync/push"), { Access::User, true }, push);
    server.route("POST", QStringLiteral("/v1/sync/conflicts/{mutation}/acknowledge"), { Access::User, true },
        acknowledgeConflict);
}
