#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class Store;

// The CSV import jobs kept in the stand-in server's database (tables import_jobs, import_rows and
// import_sources of the Store's schema). A job is kept as its JSON text, as the API hands it out;
// its rows are kept in file order with what became of each; the sources table remembers, per
// workspace, member and source namespace, which source row produced which entry, so a row is
// written once however often its file is imported. Every statement binds its values.
class ImportJobs
{
public:
    struct Row
    {
        int position = 0; // 0-based, in file order
        QJsonObject data; // {record, valid, error, entry, source_key}
        QString outcome; // "" until applied; "imported", "duplicate" or "locked"
        QString entryId;
    };

    explicit ImportJobs(Store &store);

    bool insertJob(const QJsonObject &job);
    bool updateJob(const QJsonObject &job);
    QJsonObject job(const QString &id) const;
    // The member's jobs of the workspace, newest first.
    QJsonArray jobs(const QString &workspaceId, const QString &userId) const;

    bool insertRow(const QString &jobId, int position, const QJsonObject &data);
    // Up to `limit` rows from position `from` on, in order; every row when limit is below 0.
    QList<Row> rows(const QString &jobId, int from = 0, int limit = -1) const;
    bool setOutcome(const QString &jobId, int position, const QString &outcome, const QString &entryId);

    // The entry that source row produced, or "".
    QString sourceEntry(const QString &workspaceId, const QString &userId, const QString &sourceNamespace,
        const QString &sourceKey) const;
    bool recordSource(const QString &workspaceId, const QString &userId, const QString &sourceNamespace,
        const QString &sourceKey, const QString &entryId, const QString &jobId);

private:
    Store &m_store;
};
