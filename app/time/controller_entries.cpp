#include "controller/controller.h"
#include "time/entryops.h"
#include "time/entrysuggestionrules.h"
#include "time/timerrules.h"

#include <QUrl>
#include <QUuid>

namespace {

QString segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString idOf(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("id")).toString();
}

} // namespace

bool Controller::entryFence(const QJsonObject &entry, int generation, int expectedVersion)
{
    const QString error = EntryOps::fenceError(entry, generation, m_scopeGeneration, expectedVersion);
    if (error.isEmpty())
        return true;
    fail(error);
    return false;
}

QJsonObject Controller::entryById(const QString &id) const
{
    for (const ProjectedEntry &entry : m_entries) {
        if (entry.id() == id)
            return entry.toJson();
    }
    return {};
}

QVariantList Controller::entries() const
{
    if (!m_entryJsonList) {
        QVariantList rows;
        rows.reserve(m_entryLists.entries.size());
        for (const QVariant &row : m_entryLists.entries)
            rows.append(QVariant(row.toJsonObject()));
        m_entryJsonList = std::move(rows);
    }
    return *m_entryJsonList;
}

QVariantList Controller::deletedEntries() const
{
    return m_entryLists.deletedEntries;
}

bool Controller::addManual(
    const QString &description, const QString &projectId, const QString &from, const QString &to, bool billable)
{
    QString error;
    const QJsonObject payload = EntryOps::manualPayload(description, projectId, from, to, billable, &error);
    if (payload.isEmpty()) {
        fail(error);
        return false;
    }
    // Taken: it is made once the write under way is over, or refused then with its own reason.
    if (waitForCommit([=, this] { addManual(description, projectId, from, to, billable); }))
        return true;
    if (timeLocked(payload.value(QStringLiteral("start_at")).toString(),
            payload.value(QStringLiteral("stop_at")).toString())) {
        fail(QStringLiteral("This time is submitted or approved; reopen its period first."));
        return false;
    }
    return enqueue(QStringLiteral("entry.create"), QUuid::createUuid().toString(QUuid::WithoutBraces), 0, payload);
}

void Controller::editEntry(const QString &id, const QString &description, const QString &projectId, bool billable,
    const QString &start, const QString &stop, int generation, int expectedVersion)
{
    if (m_busy)
        return;
    if (waitForCommit(
            [=, this] { editEntry(id, description, projectId, billable, start, stop, generation, expectedVersion); }))
        return;
    const QJsonObject entry = entryById(id);
    if (entry.isEmpty()) {
        fail(QStringLiteral("Entry not found in this workspace"));
        return;
    }
    if (!entryFence(entry, generation, expectedVersion))
        return;
    QString error;
    const QJsonObject payload = EntryOps::updatePayload(entry, description, projectId, billable, start, stop, &error);
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    if (payload.isEmpty()) {
        announce(QStringLiteral("No changes to save"));
        Q_EMIT changed();
        return;
    }
    enqueue(QStringLiteral("entry.update"), idOf(entry), TimerRules::versionOf(entry), payload);
}

void Controller::deleteEntry(const QString &id, int generation, int expectedVersion)
{
    if (m_busy)
        return;
    if (waitForCommit([=, this] { deleteEntry(id, generation, expectedVersion); }))
        return;
    const QJsonObject entry = entryById(id);
    if (entry.isEmpty()) {
        fail(QStringLiteral("Entry not found in this workspace"));
        return;
    }
    if (!entryFence(entry, generation, expectedVersion))
        return;
    if (entry.value(QStringLiteral("period_locked")).toBool(false)) {
        fail(QStringLiteral("This entry is submitted or approved; reopen its period first"));
        return;
    }
    if (entry.value(QStringLiteral("deleted_at")).isString())
        return;
    enqueue(QStringLiteral("entry.delete"), idOf(entry), TimerRules::versionOf(entry), QJsonObject());
}

void Controller::restoreEntry(const QString &id, int generation, int expectedVersion)
{
    if (m_busy)
        return;
    if (waitForCommit([=, this] { restoreEntry(id, generation, expectedVersion); }))
        return;
    const QJsonObject entry = entryById(id);
    if (entry.isEmpty() || !entry.value(QStringLiteral("deleted_at")).isString()) {
        fail(QStringLiteral("Deleted entry not found in this workspace"));
        return;
    }
    if (!entryFence(entry, generation, expectedVersion))
        return;
    if (entry.value(QStringLiteral("merged_into_id")).isString()) {
        fail(QStringLiteral("Merged source entries cannot be restored"));
        return;
    }
    enqueue(QStringLiteral("entry.restore"), idOf(entry), TimerRules::versionOf(entry), QJsonObject());
}

void Controller::splitEntry(const QString &id, const QString &at, int generation, int expectedVersion)
{
    if (m_busy)
        return;
    if (waitForPush([=, this] { splitEntry(id, at, generation, expectedVersion); }))
        return;
    if (!m_queue.isEmpty()) {
        fail(QStringLiteral("Synchronize local changes before splitting"));
        return;
    }
    const QJsonObject entry = entryById(id);
    if (!entry.isEmpty() && !entryFence(entry, generation, expectedVersion))
        return;
    QString error;
    const QJsonObject body = EntryOps::splitBody(entry, at, &error);
    if (body.isEmpty()) {
        fail(error.isEmpty() ? QStringLiteral("Entry not found") : error);
        return;
    }
    beginUserRequest();
    Q_EMIT changed();
    send(
        "POST",
        QStringLiteral("/workspaces/") + segment(m_workspace) + QStringLiteral("/time-entries/") + segment(id)
            + QStringLiteral("/split"),
        body,
        [this](const QJsonObject &reply, int status) {
            onSplitOrMergeReply(reply, status, QStringLiteral("Entry split on the server"),
                QStringLiteral("Split failed; nothing changed"));
        },
        QString(), TimerRules::versionOf(entry));
}

void Controller::mergeEntries(const QStringList &ids, const QString &metadataFrom, int generation)
{
    if (m_busy)
        return;
    if (waitForPush([=, this] { mergeEntries(ids, metadataFrom, generation); }))
        return;
    const QString stale = EntryOps::fenceError(QJsonObject(), generation, m_scopeGeneration, -1);
    if (!stale.isEmpty()) {
        fail(stale);
        return;
    }
    if (!m_queue.isEmpty()) {
        fail(QStringLiteral("Synchronize local changes before merging"));
        return;
    }
    QJsonArray selected;
    for (const QString &id : ids) {
        const QJsonObject entry = entryById(id);
        if (entry.isEmpty()) {
            fail(QStringLiteral("Entry not found in this workspace"));
            return;
        }
        selected.append(entry);
    }
    QString error;
    const QJsonObject body = EntryOps::mergeBody(selected, metadataFrom, &error);
    if (body.isEmpty()) {
        fail(error);
        return;
    }
    beginUserRequest();
    Q_EMIT changed();
    send("POST", QStringLiteral("/workspaces/") + segment(m_workspace) + QStringLiteral("/time-entries/merge"), body,
        [this](const QJsonObject &reply, int status) {
            onSplitOrMergeReply(reply, status, QStringLiteral("Entries merged on the server"),
                QStringLiteral("Merge failed; nothing changed"));
        });
}

void Controller::onSplitOrMergeReply(
    const QJsonObject &reply, int status, const QString &successText, const QString &fallbackText)
{
    m_busy = false;
    if (status == 200 || status == 201) {
        announce(successText);
        Q_EMIT changed();
        loadWorkspace();
        return;
    }
    const QJsonValue text = reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    failReply(reply, text.isString() ? text.toString() : fallbackText);
}

QString Controller::entryDay(const QString &timestamp, const QString &zone) const
{
    return EntryOps::entryDay(timestamp, zone);
}

QString Controller::entryStamp(const QString &timestamp, const QString &zone) const
{
    return EntryOps::entryStamp(timestamp, zone);
}

QString Controller::entryInputStamp(const QString &timestamp, const QString &zone) const
{
    return EntryOps::entryInputStamp(timestamp, zone);
}

QVariantList Controller::recentSuggestions(const QString &query) const
{
    return EntrySuggestionRules::matching(m_suggestionIndex, query, 5);
}
