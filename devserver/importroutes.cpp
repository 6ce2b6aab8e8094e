// CSV imports as server-side jobs. The client uploads a file once for a preview (nothing is
// written then), and asks for it to be committed chunk by chunk; every chunk request is one
// transaction, so a chunk is written whole or not at all. A row whose source row was already
// imported into the member's workspace under the same source namespace is skipped, and so is a
// row that falls in a submitted or approved period; both still move the checkpoint on.
//
// States: "preview" → "running" (after a chunk that leaves rows) → "completed"; "running" ⇄
// "paused"; "preview", "running" and "paused" → "cancelled", which keeps what was written.
// A job belongs to the member who uploaded it and is addressed by its id alone.
#include "csvimport.h"
#include "devhelpers.h"
#include "importjobs.h"
#include "membership.h"
#include "routes.h"
#include "store.h"
#include "timeentries.h"

#include <QSet>

namespace {

using Access = DevServer::Access;

// Rows handled by one apply request that names no limit.
constexpr int defaultChunk = 25;
constexpr int largestChunk = 500;
// Caps only the list of messages in the job. The invalid count still covers every bad row, so 80
// bad rows give 50 messages and a count of 80.
constexpr int listedErrors = 50;
constexpr int sampleRows = 5;

// A missing field or one that is not a string reads as "", so callers need no separate check for
// its presence.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// A missing or non-numeric field reads as 0.
qint64 number(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toInteger();
}

DevReply jobMissing()
{
    return Dev::error(404, QStringLiteral("IMPORT_NOT_FOUND"), QStringLiteral("No such import."));
}

// The second argument is a participle that completes the sentence, as in "An import in state
// completed cannot be paused."
DevReply wrongState(const QJsonObject &job, const QString &what)
{
    return Dev::error(409, QStringLiteral("IMPORT_STATE_CONFLICT"),
        QStringLiteral("An import in state %1 cannot be %2.").arg(text(job, "state"), what));
}

// The caller's own job named in the path, in a workspace the caller still belongs to.
std::optional<DevReply> ownJob(DevServer &server, const DevRequest &request, QJsonObject *job)
{
    // The job is found by its id alone, then checked for its owner, and only then for membership
    // of the workspace named in the job. The caller's object is filled only when all of this
    // succeeds.
    const QString id = request.params.value(QStringLiteral("id"));
    if (!Dev::isUuid(id))
        return jobMissing();
    // Lowered so that upper and lower case spellings of the same id ask for the same row.
    const QJsonObject found = ImportJobs(server.store()).job(id.toLower());
    if (found.isEmpty() || text(found, "user_id") != request.userId)
        return jobMissing();
    // Asked anew on each request, because the caller may have left the workspace since uploading
    // the file.
    if (const auto refusal = Membership::resolve(server, text(found, "workspace_id"), request.userId, nullptr))
        return *refusal;
    *job = found;
    return std::nullopt;
}

// Returns a changed copy without storing it; pass the result to saved to keep it.
QJsonObject touched(QJsonObject job, const QString &state)
{
    job.insert(QStringLiteral("state"), state);
    job.insert(QStringLiteral("updated_at"), Dev::stamp(Dev::now()));
    return job;
}

DevReply saved(Store &store, const QJsonObject &job)
{
    if (!ImportJobs(store).updateJob(job))
        return Dev::storeFailure();
    return Dev::json(200, job);
}

// Reads the whole file, stores a job in state "preview" and one import row per CSV row, and
// answers with the job. No time entries are created until apply is called.
DevReply preview(DevServer &server, DevRequest &request)
{
    const QString workspaceId = request.params.value(QStringLiteral("ws"));
    if (const auto refusal = Membership::resolve(server, workspaceId, request.userId, nullptr))
        return *refusal;
    const QJsonObject &body = request.json;
    const QJsonValue content = body.value(QStringLiteral("content"));
    const QString zone = text(body, "timezone");
    const QString sourceNamespace = text(body, "source_namespace");
    if (!content.isString())
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("content must be the CSV text."));
    // The limit applies to UTF-8 bytes and not to the characters of the QString, so an "é" counts
    // as two.
    if (content.toString().toUtf8().size() > CsvImport::maxContentBytes)
        return Dev::error(413, QStringLiteral("IMPORT_TOO_LARGE"), QStringLiteral("The CSV exceeds 900,000 bytes."));
    if (!Dev::validTimezone(zone))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("Unknown time zone."));
    if (!body.value(QStringLiteral("source_namespace")).isString() || !Dev::validName(sourceNamespace, 100))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"),
            QStringLiteral("source_namespace must have 1 to 100 characters and no control characters."));
    // Only the JSON value true confirms. An absent field, the number 1 or the string "true" is
    // refused.
    if (body.value(QStringLiteral("assign_to_me")) != QJsonValue(true))
        return Dev::error(422, QStringLiteral("ASSIGNMENT_NOT_CONFIRMED"),
            QStringLiteral("Confirm that the source records belong to you."));

    Store &store = server.store();
    QList<CsvImport::Row> rows;
    QString problem;
    // A false result means the file as a whole could not be read. Trouble with a single row does
    // not end the preview but arrives in that row's valid and error fields.
    if (!CsvImport::read(content.toString(), QTimeZone(zone.toUtf8()),
            store.catalog(workspaceId, QStringLiteral("projects")), &rows, &problem))
        return Dev::error(422, QStringLiteral("CSV_UNREADABLE"), problem);

    const QString now = Dev::stamp(Dev::now());
    // The trimmed form goes into both the job and the checksum, so surrounding spaces do not
    // create a second namespace.
    const QString trimmedNamespace = sourceNamespace.trimmed();
    QJsonObject job { { QStringLiteral("id"), Dev::newId() }, { QStringLiteral("workspace_id"), workspaceId },
        { QStringLiteral("user_id"), request.userId }, { QStringLiteral("state"), QStringLiteral("preview") },
        { QStringLiteral("rollback_state"), QStringLiteral("none") },
        { QStringLiteral("source_namespace"), trimmedNamespace }, { QStringLiteral("timezone"), zone },
        { QStringLiteral("checksum"),
            QStringLiteral("sha256:")
                + Dev::sha256Hex(
                    content.toString().toUtf8() + '\n' + zone.toUtf8() + '\n' + trimmedNamespace.toUtf8()) },
        { QStringLiteral("created_at"), now }, { QStringLiteral("updated_at"), now } };

    ImportJobs jobs(store);
    QJsonArray errors;
    QJsonArray sample;
    QHash<QString, int> seen; // identical rows of one file are told apart by their occurrence
    int invalid = 0;
    QList<QJsonObject> stored;
    for (const CsvImport::Row &row : std::as_const(rows)) {
        QJsonObject data { { QStringLiteral("record"), row.record }, { QStringLiteral("valid"), row.valid } };
        if (!row.valid) {
            ++invalid;
            data.insert(QStringLiteral("error"), row.error);
            if (errors.size() < listedErrors)
                errors.append(
                    QJsonObject { { QStringLiteral("record"), row.record }, { QStringLiteral("message"), row.error } });
        } else {
            // Two identical rows in a file get occurrences 1 and 2 and hence different keys, so
            // both are imported. Importing the file again yields the same two keys, and both are
            // recognised. If a later file holds the row three times, only the third is new.
            const int occurrence = seen.value(row.identity) + 1;
            seen.insert(row.identity, occurrence);
            data.insert(QStringLiteral("entry"), row.entry);
            // The separator keeps identity and number apart. Without it, an identity ending in 1
            // with occurrence 2 could read the same as a shorter identity with occurrence 12.
            data.insert(QStringLiteral("source_key"),
                Dev::sha256Hex((row.identity + QChar(u'\x1f') + QString::number(occurrence)).toUtf8()));
            if (sample.size() < sampleRows)
                sample.append(row.entry);
        }
        // Invalid rows are stored as well, so that positions follow the file without gaps and
        // total agrees with the stored rows.
        stored.append(data);
    }
    job.insert(QStringLiteral("total"), rows.size());
    job.insert(QStringLiteral("valid"), rows.size() - invalid);
    job.insert(QStringLiteral("invalid"), invalid);
    // The position of the next row to apply, which is also the number of rows already dealt with.
    job.insert(QStringLiteral("checkpoint"), 0);
    job.insert(QStringLiteral("has_more"), !rows.isEmpty());
    job.insert(QStringLiteral("imported"), 0);
    job.insert(QStringLiteral("skipped_duplicate"), 0);
    job.insert(QStringLiteral("skipped_locked"), 0);
    job.insert(QStringLiteral("errors"), errors);
    job.insert(QStringLiteral("sample"), sample);

    if (!jobs.insertJob(job))
        return Dev::storeFailure();
    // The rows refer to the job by this id, so the job is inserted before them.
    const QString jobId = text(job, "id");
    // Positions run from 0 without gaps. apply relies on that when it uses the checkpoint as a
    // starting position and adds one per row.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (!jobs.insertRow(jobId, int(i), stored.at(i)))
            return Dev::storeFailure();
    }
    return Dev::json(201, job);
}

DevReply history(DevServer &server, DevRequest &request)
{
    const QString workspaceId = request.params.value(QStringLiteral("ws"));
    if (const auto refusal = Membership::resolve(server, workspaceId, request.userId, nullptr))
        return *refusal;
    QJsonArray items;
    for (const QJsonValue &value : ImportJobs(server.store()).jobs(workspaceId, request.userId)) {
        const QJsonObject job = value.toObject();
        QJsonObject item;
        // The list carries only these fields; the error messages, the sample and the other counts
        // come with the single job from show.
        for (const char *key : { "id", "state", "source_namespace", "created_at", "total", "checkpoint" })
            item.insert(QLatin1String(key), job.value(QLatin1String(key)));
        items.append(item);
    }
    return Dev::json(200, { { QStringLiteral("items"), items } });
}

DevReply show(DevServer &server, DevRequest &request)
{
    QJsonObject job;
    if (const auto refusal = ownJob(server, request, &job))
        return *refusal;
    return Dev::json(200, job);
}

// Commits the next rows from the checkpoint on and stores the new counts with the job. With 60
// rows and the default limit, three requests handle positions 0–24, 25–49 and 50–59. The
// checkpoint moves to 25, 50 and 60, and the last request sets the state to "completed".
DevReply apply(DevServer &server, DevRequest &request)
{
    QJsonObject job;
    if (const auto refusal = ownJob(server, request, &job))
        return *refusal;
    const QJsonValue limitValue = request.json.value(QStringLiteral("limit"));
    int limit = defaultChunk;
    // Only an absent limit selects the default. An explicit null is not undefined and is refused
    // as not being a number.
    if (!limitValue.isUndefined()) {
        // toInteger gives 0 for a fraction, so 2.5 fails the comparison with 0. The range is
        // checked before the value is narrowed to int.
        if (!limitValue.isDouble() || limitValue.toDouble() != double(limitValue.toInteger())
            || limitValue.toInteger() < 1 || limitValue.toInteger() > largestChunk)
            return Dev::error(422, QStringLiteral("VALIDATION_FAILED"),
                QStringLiteral("limit must be a whole number from 1 to %1.").arg(largestChunk));
        limit = int(limitValue.toInteger());
    }
    if (request.json.value(QStringLiteral("preview_checksum")).toString() != text(job, "checksum"))
        return Dev::error(409, QStringLiteral("PREVIEW_CHECKSUM_MISMATCH"),
            QStringLiteral("The preview changed; open the import again before applying it."));
    const QString state = text(job, "state");
    // Has its own error code, apart from the general state conflict, because the caller can put it
    // right by resuming.
    if (state == u"paused")
        return Dev::error(
            409, QStringLiteral("IMPORT_PAUSED"), QStringLiteral("Resume the import before applying it."));
    if (state != u"preview" && state != u"running" && state != u"needs_attention")
        return wrongState(job, QStringLiteral("applied"));
    // One invalid row holds back the whole file, including its valid rows. The loop below
    // therefore finds an entry and a source_key in every row and need not look at valid.
    if (number(job, "invalid") > 0)
        return Dev::error(422, QStringLiteral("IMPORT_HAS_INVALID_ROWS"),
            QStringLiteral("Correct the invalid rows of the file and preview it again."));

    Store &store = server.store();
    ImportJobs jobs(store);
    const QString jobId = text(job, "id");
    const QString workspaceId = text(job, "workspace_id");
    const QString sourceNamespace = text(job, "source_namespace");
    // Read once and used for the whole chunk, as is the time stamp that becomes created_at of each
    // new entry.
    const QJsonArray periods = store.periods(workspaceId, request.userId);
    const QString now = Dev::stamp(Dev::now());
    // The counters go on from the stored totals, so they describe the whole job and not just this
    // chunk.
    qint64 checkpoint = number(job, "checkpoint");
    qint64 imported = number(job, "imported");
    qint64 duplicates = number(job, "skipped_duplicate");
    qint64 locked = number(job, "skipped_locked");

    // Empty for a file without rows. The loop is then skipped, and the first apply completes the
    // job.
    const QList<ImportJobs::Row> chunk = jobs.rows(jobId, int(checkpoint), limit);
    for (const ImportJobs::Row &row : chunk) {
        const QString key = text(row.data, "source_key");
        QString outcome;
        // Goes by the recorded source link alone. A row whose entry the member has since deleted
        // still counts as a duplicate and is not written again.
        QString entryId = jobs.sourceEntry(workspaceId, request.userId, sourceNamespace, key);
        if (!entryId.isEmpty()) {
            outcome = QStringLiteral("duplicate");
            ++duplicates;
        } else {
            QJsonObject entry = row.data.value(QStringLiteral("entry")).toObject();
            // Workspace, owner and creation time are set only now, at the commit. Normalising has
            // to follow them and come before the lock check and before the id is read, because it
            // supplies that id.
            entry.insert(QStringLiteral("workspace_id"), workspaceId);
            entry.insert(QStringLiteral("user_id"), request.userId);
            entry.insert(QStringLiteral("created_at"), now);
            entry = TimeEntries::normalised(entry);
            if (TimeEntries::locked(entry, periods)) {
                // No source link is recorded for a locked row, so a later import of the same file
                // can still write it once the period is open again.
                outcome = QStringLiteral("locked");
                ++locked;
            } else {
                entryId = text(entry, "id");
                // Entry and source link belong together: without the link, the next import of the
                // row would create a second entry.
                if (!store.putEntry(entry)
                    || !jobs.recordSource(workspaceId, request.userId, sourceNamespace, key, entryId, jobId))
                    return Dev::storeFailure();
                outcome = QStringLiteral("imported");
                ++imported;
            }
        }
        // For a duplicate, entryId is that of the entry written earlier; for a locked row it is
        // empty.
        if (!jobs.setOutcome(jobId, row.position, outcome, entryId))
            return Dev::storeFailure();
        ++checkpoint;
    }

    const bool more = checkpoint < number(job, "total");
    // Replaces the local copy with the new state first, and the inserts below then add the
    // counters to that copy. Nothing is stored until saved is called.
    job = touched(job, more ? QStringLiteral("running") : QStringLiteral("completed"));
    job.insert(QStringLiteral("checkpoint"), checkpoint);
    job.insert(QStringLiteral("has_more"), more);
    job.insert(QStringLiteral("imported"), imported);
    job.insert(QStringLiteral("skipped_duplicate"), duplicates);
    job.insert(QStringLiteral("skipped_locked"), locked);
    return saved(store, job);
}

// pause, resume and cancel: the states each may leave from, and the state it leads to.
DevReply control(
    DevServer &server, DevRequest &request, const QStringList &from, const QString &to, const QString &what)
{
    // The only things that change are the state and updated_at. Checkpoint and counters stay, so
    // after a pause and a resume the next apply goes on where the last one ended.
    QJsonObject job;
    if (const auto refusal = ownJob(server, request, &job))
        return *refusal;
    // The target state is not among the allowed ones in any of the three uses, so pausing a paused
    // import answers 409 and changes nothing.
    if (!from.contains(text(job, "state")))
        return wrongState(job, what);
    return saved(server.store(), touched(job, to));
}

// Compares each stored source row with the entry it led to as that entry is now, so running it
// again after edits can give other numbers. It changes no entries and only notes the result in the
// job.
DevReply reconcile(DevServer &server, DevRequest &request)
{
    QJsonObject job;
    if (const auto refusal = ownJob(server, request, &job))
        return *refusal;
    if (text(job, "state") != u"completed")
        return wrongState(job, QStringLiteral("reconciled"));

    Store &store = server.store();
    ImportJobs jobs(store);
    const QString workspaceId = text(job, "workspace_id");
    const QString sourceNamespace = text(job, "source_namespace");
    qint64 matched = 0;
    qint64 mismatched = 0;
    qint64 invalid = 0;
    qint64 sourceSeconds = 0;
    qint64 targetSeconds = 0;
    QSet<QString> counted;
    // Called without a start or limit, so it covers all rows of the job.
    for (const ImportJobs::Row &row : jobs.rows(text(job, "id"))) {
        if (!row.data.value(QStringLiteral("valid")).toBool()) {
            ++invalid;
            continue;
        }
        const QJsonObject source = row.data.value(QStringLiteral("entry")).toObject();
        // Added for every valid row before it is known whether it matches. With three rows of 3600
        // seconds, one of them locked and without an entry, the source total is 10800 and the
        // target total 7200.
        sourceSeconds
            += TimeEntries::duration(source.value(QStringLiteral("start_at")), source.value(QStringLiteral("stop_at")))
                   .toInteger();
        // The source row was written by this job or an earlier one; it matches while that entry
        // still exists with the same span.
        const QString entryId
            = jobs.sourceEntry(workspaceId, request.userId, sourceNamespace, text(row.data, "source_key"));
        // A row skipped as locked has no source link unless another import wrote it, so its target
        // is empty and it counts as mismatched.
        const QJsonObject target = entryId.isEmpty() ? QJsonObject() : store.entry(entryId);
        // The times are compared as stored JSON values. An entry that was split no longer has the
        // same stop_at, and one that was merged has a deleted_at, so both count as mismatched.
        const bool same = !target.isEmpty() && !target.value(QStringLiteral("deleted_at")).isString()
            && target.value(QStringLiteral("start_at")) == source.value(QStringLiteral("start_at"))
            && target.value(QStringLiteral("stop_at")) == source.value(QStringLiteral("stop_at"));
        if (!same) {
            ++mismatched;
            continue;
        }
        ++matched;
        // Matches are counted per row but seconds per entry, so an entry reached from two rows
        // adds its duration once.
        if (!counted.contains(entryId)) {
            counted.insert(entryId);
            targetSeconds += target.value(QStringLiteral("duration_seconds")).toInteger();
        }
    }
    const QJsonObject result { { QStringLiteral("run_id"), Dev::newId() },
        { QStringLiteral("import_id"), text(job, "id") }, { QStringLiteral("matched"), matched },
        { QStringLiteral("mismatched"), mismatched }, { QStringLiteral("invalid"), invalid },
        { QStringLiteral("source_duration_seconds"), sourceSeconds },
        { QStringLiteral("unique_target_duration_seconds"), targetSeconds },
        { QStringLiteral("reconciled_at"), Dev::stamp(Dev::now()) } };
    // Overwrites the previous result, so the job holds only the latest one. The job is stored
    // without going through touched, which leaves its state and updated_at alone.
    job.insert(QStringLiteral("last_reconciliation"), result);
    if (!jobs.updateJob(job))
        return Dev::storeFailure();
    return Dev::json(200, result);
}

} // namespace

void registerImportRoutes(DevServer &server)
{
    // Every POST takes an Idempotency-Key and replays its answer, but none depends on one: a chunk
    // sent again commits only what is still to be committed, and a state change answers 409.
    const DevServer::RouteOptions changes { Access::User, true };
    server.route("POST", QStringLiteral("/v1/workspaces/{ws}/imports/csv/preview"), changes, preview);
    server.route("GET", QStringLiteral("/v1/workspaces/{ws}/imports"), { Access::User }, history);
    server.route("GET", QStringLiteral("/v1/imports/{id}"), { Access::User }, show);
    server.route("POST", QStringLiteral("/v1/imports/{id}/apply"), changes, apply);
    // Pause, resume and cancel share control and differ only in these arguments, which the lambdas
    // supply. An import still in "preview" cannot be paused, since that state is not listed.
    server.route("POST", QStringLiteral("/v1/imports/{id}/pause"), changes, [](DevServer &s, DevRequest &r) {
        return control(s, r, { QStringLiteral("running"), QStringLiteral("needs_attention") }, QStringLiteral("paused"),
            QStringLiteral("paused"));
    });
    server.route("POST", QStringLiteral("/v1/imports/{id}/resume"), changes, [](DevServer &s, DevRequest &r) {
        return control(s, r, { QStringLiteral("paused") }, QStringLiteral("running"), QStringLiteral("resumed"));
    });
    // "completed" and "cancelled" are left out, which makes them final: no route here leads out of
    // either.
    server.route("POST", QStringLiteral("/v1/imports/{id}/cancel"), changes, [](DevServer &s, DevRequest &r) {
        return control(s, r,
            { QStringLiteral("preview"), QStringLiteral("running"), QStringLiteral("needs_attention"),
                QStringLiteral("paused") },
            QStringLiteral("cancelled"), QStringLiteral("cancelled"));
    });
    server.route("POST", QStringLiteral("/v1/imports/{id}/reconcile"), changes, reconcile);
}
