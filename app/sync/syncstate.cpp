#include "sync/syncstate.h"

#include "records/isoinstant.h"

#include <QJsonDocument>
#include <QUuid>

#include <optional>

namespace {

QString kPending()
{
    return QStringLiteral("pending");
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The JSON state `state` with what a rule changed from `before` to `after` (the queue, the recovery
// journal, the snapshot, the stored timer); every other key, and every key it does not have, stays
// as it was.
QJsonObject changedState(QJsonObject state, const SyncState::Durable &before, const SyncState::Durable &after)
{
    state.insert(QLatin1String("queue"), after.queue);
    if (after.recoveryHistory != before.recoveryHistory)
        state.insert(QLatin1String("recovery_history"), after.recoveryHistory);
    if (!after.snapshot.same(before.snapshot))
        state.insert(QLatin1String("snapshot"), after.snapshot.toJson());
    if (after.timer != before.timer)
        state.insert(QLatin1String("timer"), after.timer);
    return state;
}

// Runs a rule over the members of a JSON state, and hands the changed state to `save` and back to
// the caller as JSON.
template<typename Rule> bool overJson(QJsonObject &state, const SyncState::SaveCallback &save, Rule rule)
{
    const SyncState::Durable before = SyncState::durableMembers(state);
    SyncState::Durable members = before;
    const auto saveJson
        = [&](const SyncState::Durable &changed) { return save && save(changedState(state, before, changed)); };
    if (!rule(members, saveJson))
        return false;
    state = changedState(state, before, members);
    return true;
}

} // namespace

QJsonObject SyncState::durableStateWithoutSnapshot(const Durable &members)
{
    QJsonObject state {
        { QLatin1String("auth"), members.auth },
        { QLatin1String("signed_out"), members.signedOut },
        { QLatin1String("me"), members.me },
        { QLatin1String("workspaces"), members.workspaces },
        { QLatin1String("workspace"), members.workspace },
        { QLatin1String("timer"), members.timer },
        { QLatin1String("queue"), members.queue },
        { QLatin1String("recovery_history"), members.recoveryHistory },
        { QLatin1String("norvel_native_pending"), members.norvelNativePending },
        { QLatin1String("first_workspace_request"), members.firstWorkspaceRequest },
    };
    if (!members.snapshotDigest.isEmpty())
        state.insert(QLatin1String("snapshot_digest"), members.snapshotDigest);
    return state;
}

QJsonObject SyncState::durableState(const Durable &members)
{
    QJsonObject state = durableStateWithoutSnapshot(members);
    state.insert(QLatin1String("snapshot"), members.snapshot.toJson());
    return state;
}

SyncState::Durable SyncState::durableMembers(const QJsonObject &state)
{
    // QJsonValue's conversions already give the empty value for a missing key or another type.
    Durable members;
    members.auth = state.value(QLatin1String("auth")).toObject();
    members.signedOut = state.value(QLatin1String("signed_out")).toBool(false);
    members.queue = state.value(QLatin1String("queue")).toArray();
    members.recoveryHistory = state.value(QLatin1String("recovery_history")).toArray();
    members.me = state.value(QLatin1String("me")).toObject();
    members.workspaces = state.value(QLatin1String("workspaces")).toArray();
    members.workspace = state.value(QLatin1String("workspace")).toString();
    members.snapshot = Snapshot::fromJson(state.value(QLatin1String("snapshot")).toObject());
    members.timer = state.value(QLatin1String("timer")).toObject();
    members.norvelNativePending = state.value(QLatin1String("norvel_native_pending")).toObject();
    members.firstWorkspaceRequest = state.value(QLatin1String("first_workspace_request")).toObject();
    members.snapshotDigest = state.value(QLatin1String("snapshot_digest")).toString();
    return members;
}

QList<QByteArray> SyncState::durableText(const Durable &members)
{
    return durableText(durableStateWithoutSnapshot(members), members.snapshot);
}

QList<QByteArray> SyncState::durableText(const QJsonObject &others, const Snapshot &snapshot)
{
    return durablePieces(others, snapshot).rest();
}

Snapshot::Text SyncState::durablePieces(const QJsonObject &others, const Snapshot &snapshot)
{
    QJsonObject rest = others;
    rest.remove(QLatin1String("snapshot"));
    QByteArray head = QJsonDocument(rest).toJson(QJsonDocument::Compact);
    head.chop(1); // the closing brace
    head.append(rest.isEmpty() ? "\"snapshot\":" : ",\"snapshot\":");
    return Snapshot::Text(snapshot, std::move(head), QByteArray("}"));
}

QJsonArray SyncState::snapshotProjects(const QJsonObject &snapshot)
{
    return snapshot.value(QLatin1String("catalog")).toObject().value(QLatin1String("projects")).toArray();
}

QJsonObject SyncState::mutation(const QString &operation, const QString &entityId, qint64 baseVersion,
    const QJsonObject &payload, const QString &deviceId, const QString &workspaceId, const QString &mutationId)
{
    return QJsonObject {
        { QLatin1String("mutation_id"),
            mutationId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : mutationId },
        { QLatin1String("device_id"), deviceId },
        { QLatin1String("workspace_id"), workspaceId },
        { QLatin1String("entity_id"), entityId },
        { QLatin1String("base_version"), baseVersion },
        { QLatin1String("operation"), operation },
        { QLatin1String("payload"), payload },
    };
}

QJsonObject SyncState::pendingItem(const QJsonObject &mutation)
{
    return QJsonObject { { QLatin1String("status"), kPending() }, { QLatin1String("mutation"), mutation } };
}

bool SyncState::isBlocked(const QJsonValue &item)
{
    return item.toObject().value(QLatin1String("status")).toString() != kPending();
}

bool SyncState::entityBlocked(const QJsonArray &queue, const QString &entityId)
{
    for (const QJsonValue &item : queue) {
        if (isBlocked(item)
            && item.toObject().value(QLatin1String("mutation")).toObject().value(QLatin1String("entity_id")).toString()
                == entityId)
            return true;
    }
    return false;
}

QString SyncState::conflictDetails(const QJsonArray &queue)
{
    QJsonArray blocked;
    for (const QJsonValue &item : queue) {
        if (isBlocked(item))
            blocked.append(item);
    }
    QByteArray text = QJsonDocument(blocked).toJson(QJsonDocument::Indented);
    if (text.endsWith('\n'))
        text.chop(1);
    return QString::fromUtf8(text);
}

QByteArray SyncState::pendingExport(const QJsonArray &queue, const QJsonArray &recoveryHistory)
{
    const QJsonObject file {
        { QLatin1String("format"), QStringLiteral("timer-native-pending-v1") },
        { QLatin1String("queue"), queue },
        { QLatin1String("recovery_history"), recoveryHistory },
    };
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

QString SyncState::utcStamp(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODate);
}

QDateTime SyncState::stamp(const QJsonValue &value)
{
    if (!value.isString())
        return QDateTime();
    const QString text = value.toString();
    if (text.isEmpty())
        return QDateTime();
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

std::optional<qint64> SyncState::instant(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return IsoInstant::readAny(value.toString());
}

QJsonObject SyncState::pushBody(const QJsonObject &me, const QJsonObject &mutation)
{
    return QJsonObject {
        { QLatin1String("expected_user_id"), me.value(QLatin1String("id")) },
        { QLatin1String("mutations"), QJsonArray { mutation } },
    };
}

SyncState::PushVerdict SyncState::judgePush(
    int status, const QJsonObject &reply, const QJsonObject &head, QJsonObject *acknowledgement)
{
    if (status >= 400 && status < 500 && status != 401 && status != 408 && status != 429) {
        if (acknowledgement) {
            *acknowledgement = QJsonObject {
                { QLatin1String("mutation_id"),
                    head.value(QLatin1String("mutation")).toObject().value(QLatin1String("mutation_id")) },
                { QLatin1String("status"), QStringLiteral("rejected") },
                { QLatin1String("http_status"), status },
                { QLatin1String("error"), reply.value(QLatin1String("error")).toObject() },
            };
        }
        return PushVerdict::Rejected;
    }
    if (status != 200)
        return PushVerdict::Retry;
    const QJsonValue results = reply.value(QLatin1String("results"));
    if (!results.isArray() || results.toArray().size() != 1)
        return PushVerdict::UnexpectedCount;
    const QJsonObject element = results.toArray().first().toObject();
    if (acknowledgement)
        *acknowledgement = element;
    const QString verdict = element.value(QLatin1String("status")).toString();
    if (verdict == QLatin1String("accepted"))
        return PushVerdict::Accepted;
    if (verdict == QLatin1String("conflict"))
        return PushVerdict::Conflict;
    if (verdict == QLatin1String("rejected"))
        return PushVerdict::Rejected;
    return PushVerdict::UnknownStatus;
}

bool SyncState::acknowledge(Durable &state, const QJsonObject &head, const QJsonObject &acknowledgement,
    const DurableSave &save, QString *error)
{
    QJsonArray queue = state.queue;
    const QJsonObject mutation = head.value(QLatin1String("mutation")).toObject();
    if (queue.isEmpty() || queue.first() != QJsonValue(head)
        || mutation.value(QLatin1String("mutation_id")) != acknowledgement.value(QLatin1String("mutation_id"))) {
        setError(error, QStringLiteral("Sync acknowledgement does not match the retained queue head"));
        return false;
    }
    const QString status = acknowledgement.value(QLatin1String("status")).toString();
    const bool accepted = status == QLatin1String("accepted");
    if (!accepted && status != QLatin1String("conflict") && status != QLatin1String("rejected")) {
        setError(error, QStringLiteral("Unknown acknowledgement status; queue retained"));
        return false;
    }
    const QJsonObject canonical = acknowledgement.value(QLatin1String("canonical")).toObject();
    const QJsonValue canonicalId = canonical.value(QLatin1String("id"));
    if (!canonical.isEmpty()
        && (canonicalId != mutation.value(QLatin1String("entity_id"))
            || canonical.value(QLatin1String("workspace_id")) != mutation.value(QLatin1String("workspace_id"))
            || canonical.value(QLatin1String("user_id")) != state.me.value(QLatin1String("id")))) {
        setError(error, QStringLiteral("Canonical entry scope mismatch; queue retained"));
        return false;
    }
    if (accepted && canonical.isEmpty()) {
        setError(error, QStringLiteral("Accepted mutation has no canonical entry; queue retained"));
        return false;
    }

    Durable copy = state;
    if (accepted) {
        queue.removeFirst();
    } else {
        QJsonObject refused = head;
        refused.insert(QLatin1String("status"), status);
        refused.insert(QLatin1String("result"), acknowledgement);
        queue.replace(0, refused);
    }
    copy.queue = queue;

    if (!canonical.isEmpty()) {
        if (QJsonValue(state.workspace) == canonical.value(QLatin1String("workspace_id"))) {
            // The server's copy replaces the snapshot's entry of that id, or joins the entries: a new
            // table that shares every other record.
            auto entries = std::make_shared<Snapshot::Table>(state.snapshot.entries());
            const auto record = std::make_shared<const TimeEntryRecord>(TimeEntryRecord::fromJson(canonical));
            const bool textId = canonicalId.isString();
            const QString id = canonicalId.toString();
            qsizetype found = -1;
            for (qsizetype i = 0; i < entries->size(); ++i) {
                const TimeEntryRecord &entry = *entries->at(i);
                const bool same = textId && entry.form(TimeEntryRecord::Id) == TimeEntryRecord::Form::Typed
                    ? entry.text(TimeEntryRecord::Id) == id
                    : entry.value(TimeEntryRecord::Id) == canonicalId;
                if (same) {
                    found = i;
                    break;
                }
            }
            if (found >= 0)
                entries->replace(found, record);
            else
                entries->append(record);
            copy.snapshot = state.snapshot.withEntries(std::move(entries));
        }
        const bool running = !canonical.value(QLatin1String("stop_at")).isString()
            && !canonical.value(QLatin1String("deleted_at")).isString();
        if (accepted && running)
            copy.timer = canonical;
        else if (copy.timer.value(QLatin1String("id")) == canonicalId)
            copy.timer = QJsonObject();
    }

    if (!save || !save(copy)) {
        setError(error, QStringLiteral("Secure local acknowledgement save failed; original queue retained for replay"));
        return false;
    }
    state = copy;
    if (error)
        error->clear();
    return true;
}

bool SyncState::acknowledge(QJsonObject &state, const QJsonObject &head, const QJsonObject &acknowledgement,
    const SaveCallback &save, QString *error)
{
    return overJson(state, save, [&](Durable &members, const DurableSave &saveMembers) {
        return acknowledge(members, head, acknowledgement, saveMembers, error);
    });
}

bool SyncState::discardBlocked(
    Durable &state, const QString &mutationId, const QString &at, const DurableSave &save, QString *error)
{
    const QJsonArray &queue = state.queue;
    if (queue.isEmpty()) {
        setError(error, QStringLiteral("No blocked change to resolve"));
        return false;
    }
    const QJsonObject head = queue.first().toObject();
    const QJsonObject headMutation = head.value(QLatin1String("mutation")).toObject();
    if (mutationId.isEmpty() || headMutation.value(QLatin1String("mutation_id")).toString() != mutationId
        || head.value(QLatin1String("status")).toString() == kPending()) {
        setError(
            error, QStringLiteral("Only the blocked change at the head of the queue can be discarded; queue retained"));
        return false;
    }

    const QJsonValue entity = headMutation.value(QLatin1String("entity_id"));
    QJsonArray removed;
    QJsonArray kept;
    for (const QJsonValue &item : queue) {
        if (item.toObject().value(QLatin1String("mutation")).toObject().value(QLatin1String("entity_id")) == entity)
            removed.append(item);
        else
            kept.append(item);
    }

    Durable copy = state;
    copy.queue = kept;
    copy.recoveryHistory.append(QJsonObject {
        { QLatin1String("kind"), QStringLiteral("discard_blocked") },
        { QLatin1String("at"), at },
        { QLatin1String("mutation_id"), mutationId },
        { QLatin1String("originals"), removed },
    });

    if (!save || !save(copy)) {
        setError(error, QStringLiteral("Secure local save failed; blocked change retained"));
        return false;
    }
    state = copy;
    if (error)
        error->clear();
    return true;
}

bool SyncState::discardBlocked(
    QJsonObject &state, const QString &mutationId, const QString &at, const SaveCallback &save, QString *error)
{
    return overJson(state, save, [&](Durable &members, const DurableSave &saveMembers) {
        return discardBlocked(members, mutationId, at, saveMembers, error);
    });
}

QJsonObject SyncState::conflictAcknowledgementBody()
{
    return QJsonObject {
        { QLatin1String("reason"),
            QStringLiteral("Discarded explicitly in the desktop app; the original change is "
                           "kept in this device's recovery journal.") },
        { QLatin1String("local_queue_empty"), true },
    };
}

bool SyncState::conflictReviewClosed(int status, const QJsonObject &reply)
{
    return status == 200 || status == 404
        || reply.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toString()
        == QLatin1String("REVIEW_ALREADY_CLOSED");
}
