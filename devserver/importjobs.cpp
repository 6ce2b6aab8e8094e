/*
 * Stores import jobs, their rows and the links from source rows to entries through the Store's
 * database connection. The JSON text of a job is its full record, and the columns beside it serve
 * to find and order it. A job is inserted first, its rows follow under its id, and each row later
 * receives an outcome and, where an entry was written, a source link. No transaction is opened
 * here, so a caller that needs several calls to succeed together has to provide one. Failed writes
 * come back as false.
 */
#include "importjobs.h"

#include "store.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The reverse of compact. Text that is null or not a JSON object gives an empty object.
QJsonObject parsed(const QVariant &text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

} // namespace

// Only a reference is kept, so the Store must outlive this object.
ImportJobs::ImportJobs(Store &store)
    : m_store(store)
{
}

// The id, workspace, member and creation time are copied out of the JSON into columns. updateJob
// rewrites the JSON alone, so these four must not change once the job is inserted.
bool ImportJobs::insertJob(const QJsonObject &job)
{
    QSqlQuery query(m_store.database());
    query.prepare(
        QStringLiteral("INSERT INTO import_jobs(id, workspace_id, user_id, created_at, data) VALUES(?,?,?,?,?)"));
    query.addBindValue(job.value(QStringLiteral("id")).toString());
    query.addBindValue(job.value(QStringLiteral("workspace_id")).toString());
    query.addBindValue(job.value(QStringLiteral("user_id")).toString());
    query.addBindValue(job.value(QStringLiteral("created_at")).toString());
    query.addBindValue(compact(job));
    return query.exec();
}

bool ImportJobs::updateJob(const QJsonObject &job)
{
    QSqlQuery query(m_store.database());
    query.prepare(QStringLiteral("UPDATE import_jobs SET data = ? WHERE id = ?"));
    query.addBindValue(compact(job));
    query.addBindValue(job.value(QStringLiteral("id")).toString());
    // An UPDATE that matches no row still executes successfully. Counting the affected rows turns
    // an unknown id into false.
    return query.exec() && query.numRowsAffected() == 1;
}

QJsonObject ImportJobs::job(const QString &id) const
{
    QSqlQuery query(m_store.database());
    query.prepare(QStringLiteral("SELECT data FROM import_jobs WHERE id = ?"));
    query.addBindValue(id);
    if (query.exec() && query.next())
        return parsed(query.value(0));
    return {};
}

QJsonArray ImportJobs::jobs(const QString &workspaceId, const QString &userId) const
{
    QJsonArray list;
    QSqlQuery query(m_store.database());
    // The rowid decides between jobs with the same created_at, so that the one inserted later is
    // listed first.
    query.prepare(QStringLiteral("SELECT data FROM import_jobs WHERE workspace_id = ? AND user_id = ?"
                                 " ORDER BY created_at DESC, rowid DESC"));
    query.addBindValue(workspaceId);
    query.addBindValue(userId);
    if (!query.exec())
        return list;
    while (query.next())
        list.append(parsed(query.value(0)));
    return list;
}

// Leaves outcome and entry_id unset, since they are filled by setOutcome when the row is applied.
bool ImportJobs::insertRow(const QString &jobId, int position, const QJsonObject &data)
{
    QSqlQuery query(m_store.database());
    query.prepare(QStringLiteral("INSERT INTO import_rows(job_id, position, data) VALUES(?,?,?)"));
    query.addBindValue(jobId);
    query.addBindValue(position);
    query.addBindValue(compact(data));
    return query.exec();
}

QList<ImportJobs::Row> ImportJobs::rows(const QString &jobId, int from, int limit) const
{
    QList<Row> list;
    QSqlQuery query(m_store.database());
    // Has to be set before the query is executed. The rows are read once from front to back, so
    // the driver need not keep earlier ones.
    query.setForwardOnly(true);
    // Selects by position and not by offset: from 25 with a limit of 25 gives positions 25 to 49
    // when the positions have no gaps.
    query.prepare(QStringLiteral("SELECT position, data, outcome, entry_id FROM import_rows"
                                 " WHERE job_id = ? AND position >= ? ORDER BY position LIMIT ?"));
    query.addBindValue(jobId);
    query.addBindValue(from);
    query.addBindValue(limit);
    if (!query.exec())
        return list;
    while (query.next()) {
        Row row;
        row.position = query.value(0).toInt();
        row.data = parsed(query.value(1));
        // A NULL outcome or entry_id reads back as an empty string, which is how a row not yet
        // applied appears.
        row.outcome = query.value(2).toString();
        row.entryId = query.value(3).toString();
        list.append(row);
    }
    return list;
}

bool ImportJobs::setOutcome(const QString &jobId, int position, const QString &outcome, const QString &entryId)
{
    QSqlQuery query(m_store.database());
    query.prepare(QStringLiteral("UPDATE import_rows SET outcome = ?, entry_id = ? WHERE job_id = ? AND position = ?"));
    query.addBindValue(outcome);
    // A row without an entry, such as a locked one, stores NULL and not an empty string.
    query.addBindValue(entryId.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(entryId));
    query.addBindValue(jobId);
    query.addBindValue(position);
    return query.exec() && query.numRowsAffected() == 1;
}

// The four values together identify a source row, so the same key under another namespace or
// member is a different row. What it returns is the recorded id; whether that entry still exists
// is not looked up.
QString ImportJobs::sourceEntry(
    const QString &workspaceId, const QString &userId, const QString &sourceNamespace, const QString &sourceKey) const
{
    QSqlQuery query(m_store.database());
    query.prepare(QStringLiteral("SELECT entry_id FROM import_sources WHERE workspace_id = ? AND user_id = ?"
                                 " AND source_namespace = ? AND source_key = ?"));
    query.addBindValue(workspaceId);
    query.addBindValue(userId);
    query.addBindValue(sourceNamespace);
    query.addBindValue(sourceKey);
    if (query.exec() && query.next())
        return query.value(0).toString();
    return QString();
}

// Must be given the same namespace and key that sourceEntry is later asked for, or the row will
// not be recognised. The job id notes which import wrote the entry and plays no part in the
// lookup.
bool ImportJobs::recordSource(const QString &workspaceId, const QString &userId, const QString &sourceNamespace,
    const QString &sourceKey, const QString &entryId, const QString &jobId)
{
    QSqlQuery query(m_store.database());
    query.prepare(QStringLiteral("INSERT INTO import_sources(workspace_id, user_id, source_namespace, source_key,"
                                 " entry_id, job_id) VALUES(?,?,?,?,?,?)"));
    query.addBindValue(workspaceId);
    query.addBindValue(userId);
    query.addBindValue(sourceNamespace);
    query.addBindValue(sourceKey);
    query.addBindValue(entryId);
    query.addBindValue(jobId);
    return query.exec();
}
