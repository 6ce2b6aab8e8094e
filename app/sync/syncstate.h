#pragma once

#include "records/projectedentry.h"
#include "records/snapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The rules of the durable state and its offline queue, as pure functions over the durable state's
// members: JSON values, but for the snapshot, whose time entries are records (Snapshot).
//
// The Controller owns the state; everything here works on copies and returns a value or a flag.
// Each rule that reads the snapshot also takes the whole state as JSON, turning it into members and
// its result back into JSON, so that a rule is one implementation whichever way it is called.
// The rules that change the durable state (`acknowledge`, `discardBlocked`) build a changed copy,
// hand it to the save callback and replace the caller's state only when the save succeeded, so a
// failed save leaves everything as it was.
//
// Every timer change and every creation, edit, deletion and restore of a time entry becomes a
// queue item {status, mutation[, result]}. An item stays "pending" until the server answers; a
// refused item keeps the server's answer as `result` and blocks the queue at the head until the
// user discards it together with every other queued change of the same entity.
class SyncState
{
public:
    // Stores a whole durable state through the Vault; true when it was written.
    using SaveCallback = std::function<bool(const QJsonObject &state)>;

    // The durable state as plain members, one per key, in the order the object is built.
    struct Durable
    {
        QJsonObject auth;
        bool signedOut = false;
        QJsonObject me;
        QJsonArray workspaces;
        QString workspace;
        Snapshot snapshot;
        QJsonObject timer; // the server's running timer as last known, not the projected one
        QJsonArray queue;
        QJsonArray recoveryHistory;
        QJsonObject norvelNativePending;
        QJsonObject firstWorkspaceRequest;
        // Beside the members: the SHA-256 (hex) of the snapshot reply the snapshot was read from,
        // kept only while the snapshot is exactly that reply's ("snapshot_digest", when not empty).
        QString snapshotDigest;
    };
    using DurableSave = std::function<bool(const Durable &state)>;

    // The eleven-key durable object built from the members (with "snapshot_digest" when there is one).
    static QJsonObject durableState(const Durable &members);
    // The same object without "snapshot": for rules that do not read the snapshot.
    static QJsonObject durableStateWithoutSnapshot(const Durable &members);

    // Members read from a stored object. A missing key or one of another JSON type reads as the
    // empty value (only a JSON true signs out, only a JSON string selects a workspace, only a
    // string of 64 hex digits is a digest); other keys are ignored, so a state written by an older
    // or newer build still opens.
    static Durable durableMembers(const QJsonObject &state);

    // The compact JSON text of the durable object, in pieces that joined make it: written from the
    // members and straight from the snapshot's records, without building the snapshot's JSON.
    static QList<QByteArray> durableText(const Durable &members);
    // The same for a state given as the JSON of its other members (written as they are) and its
    // snapshot.
    static QList<QByteArray> durableText(const QJsonObject &others, const Snapshot &snapshot);
    // The same text made a piece at a time, as the store seals it.
    static Snapshot::Text durablePieces(const QJsonObject &others, const Snapshot &snapshot);

    // The snapshot's catalog projects (empty when missing).
    static QJsonArray snapshotProjects(const QJsonObject &snapshot);
    static QJsonArray snapshotProjects(const Snapshot &snapshot) { return snapshotProjects(snapshot.members()); }

    // A new `Mutation`. An empty `mutationId` draws a new random UUID (written without braces),
    // which is also the push's Idempotency-Key.
    static QJsonObject mutation(const QString &operation, const QString &entityId, qint64 baseVersion,
        const QJsonObject &payload, const QString &deviceId, const QString &workspaceId,
        const QString &mutationId = QString());

    // A fresh queue item {status: "pending", mutation}.
    static QJsonObject pendingItem(const QJsonObject &mutation);

    // An item is blocked once the server refused it (its status is anything but "pending").
    static bool isBlocked(const QJsonValue &item);

    // Whether some blocked item concerns the entity (entity ids compared as text).
    static bool entityBlocked(const QJsonArray &queue, const QString &entityId);

    // The blocked items, whole and in queue order, as indented JSON without the final line break;
    // exactly "[\n]" when nothing is blocked (the settings screen compares against that).
    static QString conflictDetails(const QJsonArray &queue);

    // The pending-change export file: indented JSON of {format, queue, recovery_history}.
    static QByteArray pendingExport(const QJsonArray &queue, const QJsonArray &recoveryHistory);

    // UTC, ISO 8601, whole seconds, trailing "Z": how the device writes every instant.
    static QString utcStamp(const QDateTime &moment);

    // A JSON value's text parsed as ISO 8601 with optional fractional seconds; invalid for
    // anything else (not a string, empty, malformed).
    static QDateTime stamp(const QJsonValue &value);

    // The instant of `stamp` in milliseconds since the epoch, nothing when it is invalid; reads
    // the usual "yyyy-MM-ddTHH:mm:ss[.zzz]Z" form directly, which the lock test needs for speed.
    static std::optional<qint64> instant(const QJsonValue &value);

    // The queue projected onto the snapshot and the stored server timer: {entries, timer}. The
    // entries are the signed-in user's entries of the selected workspace in ascending id order,
    // each with `period_locked`, and with `local_pending`, `local_conflict` and `duration_seconds`
    // where a queued change touched them; the timer is the projected running timer or {}. Keeps
    // nothing between calls.
    static QJsonObject project(const QJsonObject &state);

    // What one projection leaves for the next, so that a projection of the very same snapshot
    // table (only the queue or the timer changed), or of one that differs from it in a few records
    // (the next reply), does not look for the user's entries again, and one of the same periods
    // redoes only the entries that changed and what the queue touched then or touches now; the
    // result is the same as without the cache.
    using EntryFinish = ProjectedEntry::Finish;
    struct ProjectionCache
    {
        // The periods the entries were tested against and the finish they carry.
        QJsonArray periods;
        EntryFinish finish = nullptr;
        // The table of records the own entries were found in, for that user and workspace, and
        // those entries before the queue, ordered by id, one per id.
        QString user;
        QString workspace;
        std::shared_ptr<const Snapshot::Table> table;
        QList<Snapshot::Record> own;
        // Whether no two own entries of the table share an id.
        bool ownUnique = false;
        // The last projection's entries (in the order of their ids) and the ids the queue touched
        // in it. `sorted` says that every entry in `projected` carries the id it is ordered by.
        ProjectedEntries projected;
        QSet<QString> touched;
        bool sorted = false;
        // How the last projection was made: every entry projected, or the last one's entries again
        // but for those that changed.
        enum class Path { None, All, Again };
        Path lastPath = Path::None;
    };
    // The projection as the Controller holds it: the entries as records with their flags, JSON made
    // only of those read as JSON. `finish`, when given, is applied to each entry's JSON right after
    // `period_locked` (the entry lists' `duration_text`). A cache remembers the `finish` it was
    // filled with and is not reused with another.
    struct Projection
    {
        ProjectedEntries entries;
        QJsonObject timer;
    };
    static Projection projectEntries(const Durable &state, ProjectionCache *cache, EntryFinish finish = nullptr);
    // The same as {entries, timer} in JSON.
    static QJsonObject project(const Durable &state, ProjectionCache *cache, EntryFinish finish = nullptr);
    static QJsonObject project(const QJsonObject &state, ProjectionCache *cache, EntryFinish finish = nullptr);

    // The period-lock rule: a submitted or approved period of the same workspace and user (JSON
    // values compared with their types) locks an entry that overlaps it; touching a boundary does
    // not lock, an open span (stop not a valid instant) does, and an entry without a valid start
    // never is.
    static bool isLocked(const QJsonObject &entry, const QJsonArray &periods);

    // The lock test for a span the user is about to write in the selected workspace, against the
    // snapshot's periods; an empty stop tests an open span.
    static bool spanLocked(const QJsonObject &snapshot, const QString &workspace, const QJsonObject &me,
        const QString &start, const QString &stop);

    // The body of POST "/sync/push" for one mutation.
    static QJsonObject pushBody(const QJsonObject &me, const QJsonObject &mutation);

    // How the Controller goes on after the push reply.
    enum class PushVerdict {
        Accepted, // 200 with one result "accepted": apply it with `acknowledge`
        Conflict, // 200 with one result "conflict": apply it with `acknowledge`
        Rejected, // 200 with one result "rejected", or a refusal over HTTP: apply with `acknowledge`
        UnknownStatus, // 200 with one result of another status: `acknowledge` refuses it with its text
        Retry, // no acknowledgement: the item stays pending and is pushed again unchanged
        UnexpectedCount, // 200 whose `results` is not an array of exactly one element
    };

    // Judges the push reply for `head` (the queue item that was pushed). For every verdict but
    // Retry and UnexpectedCount, `acknowledgement` receives what to hand to `acknowledge`.
    //
    // A 4xx other than 401, 408 and 429 is the server refusing this mutation for good (bad input,
    // unknown entity, ...): pushing it again would fail the same way and hold every later change
    // back forever, so it becomes a "rejected" acknowledgement carrying the HTTP status and the
    // server's `error`, which the user can inspect, export and discard. 401 (session to renew),
    // 408 and 429 (try later), 5xx, status 0 and every other status leave the item pending.
    static PushVerdict judgePush(
        int status, const QJsonObject &reply, const QJsonObject &head, QJsonObject *acknowledgement = nullptr);

    // Applies one acknowledgement to the queue head: an accepted item leaves the queue, a refused
    // one stays first with the acknowledgement as `result`; the server's canonical entry replaces
    // (or joins) the snapshot entry when it is of the selected workspace and updates the stored
    // timer. Refuses, with the text in `error`, an acknowledgement for another head, of an
    // unknown status, with a canonical entry of another entity, workspace or user, an accepted
    // one without canonical entry, and a failed save. On success `state` is the saved copy.
    static bool acknowledge(Durable &state, const QJsonObject &head, const QJsonObject &acknowledgement,
        const DurableSave &save, QString *error = nullptr);
    static bool acknowledge(QJsonObject &state, const QJsonObject &head, const QJsonObject &acknowledgement,
        const SaveCallback &save, QString *error = nullptr);

    // Moves the blocked head and every other queued change of its entity into one recovery
    // journal entry {kind: "discard_blocked", at, mutation_id, originals}. Refuses an empty
    // queue, a pending head, another mutation id, an empty id and a failed save.
    static bool discardBlocked(Durable &state, const QString &mutationId, const QString &at, const DurableSave &save,
        QString *error = nullptr);
    static bool discardBlocked(QJsonObject &state, const QString &mutationId, const QString &at,
        const SaveCallback &save, QString *error = nullptr);

    // The body of POST "/sync/conflicts/<id>/acknowledge" after a discard emptied the queue.
    static QJsonObject conflictAcknowledgementBody();

    // Whether the server closed (or had already closed) the conflict review of a discarded change.
    static bool conflictReviewClosed(int status, const QJsonObject &reply);
};
