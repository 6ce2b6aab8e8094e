#pragma once

#include "devserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

// The stand-in server's SQLite database: accounts, sessions, workspaces and their members, time
// entries, timesheet periods, catalog items, stored idempotent replies, processed sync mutations
// and browser sign-in requests. Records that the API hands out whole (entries, periods, catalog
// items) are kept as their JSON text beside the columns that queries need, so new fields travel
// without a schema change. Every statement binds its values; nothing from a request is spliced
// into SQL text. Tokens and device codes are stored only as SHA-256 digests.
class Store
{
public:
    struct User
    {
        QString id;
        QString email;
        QString displayName;
        QString timezone;
        QString createdAt;
        QByteArray salt;
        QByteArray hash;
        int iterations = 0;
        bool valid() const { return !id.isEmpty(); }
        QJsonObject identity() const; // the GET /v1/me object
    };

    struct Session
    {
        QString id;
        QString userId;
        QString authMode; // "password", "native_session" or "test"
        QString deviceName;
        QString createdAt;
        bool valid() const { return !id.isEmpty(); }
    };

    struct StoredReply
    {
        bool found = false;
        QString fingerprint;
        DevReply reply;
    };

    struct Mutation
    {
        bool found = false;
        QString userId;
        QString workspaceId;
        QString entityId;
        QString status; // "accepted", "conflict" or "rejected"
        QJsonObject result; // the acknowledgement as answered
        QString closedAt; // set when a refused mutation was acknowledged
    };

    struct SigninRequest
    {
        QString id;
        QString deviceCodeHash;
        QString codeChallenge;
        QString userCode;
        QString deviceName;
        QString expectedUserId;
        QString approvedUserId;
        QString status; // "pending", "approved" or "consumed"
        QString createdAt;
        QString expiresAt;
        bool valid() const { return !id.isEmpty(); }
    };

    explicit Store(const QString &path); // an empty path opens a private in-memory database
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    bool open(QString *error);
    QSqlDatabase database() const; // for route files that need a query of their own

    bool begin();
    bool commit();
    void rollback();

    QString setting(const QString &key, const QString &fallback = QString()) const;
    bool setSetting(const QString &key, const QString &value);

    bool insertUser(const User &user);
    // Replaces the user's password hash with its salt and rounds; false when no row changed.
    bool setPassword(const QString &userId, const QByteArray &salt, const QByteArray &hash, int iterations);
    User user(const QString &id) const;
    User userByEmail(const QString &email) const; // compared without regard to case

    bool insertSession(const Session &session, const QString &tokenHash);
    Session sessionByTokenHash(const QString &tokenHash) const; // revoked sessions are not found
    Session session(const QString &id) const; // revoked sessions are not found
    bool revokeSession(const QString &id, const QString &at);

    bool insertWorkspace(const QJsonObject &workspace);
    QJsonObject workspace(const QString &id) const;
    bool setMember(const QString &workspaceId, const QString &userId, const QString &role);
    QString memberRole(const QString &workspaceId, const QString &userId) const; // "" when none
    QJsonArray workspacesOf(const QString &userId) const; // each with the user's `role`

    bool putEntry(const QJsonObject &entry); // insert or replace by id
    QJsonObject entry(const QString &id) const;
    // Entries of the workspace ordered by start; only that user's when userId is not empty.
    QJsonArray entries(const QString &workspaceId, const QString &userId = QString()) const;
    QJsonObject runningEntry(const QString &userId) const; // stop_at null and not deleted
    int entryCount(const QString &workspaceId) const;

    bool putPeriod(const QJsonObject &period);
    QJsonObject period(const QString &id) const;
    QJsonArray periods(const QString &workspaceId, const QString &userId = QString()) const;
    // A period's history, oldest first, and its latest submitted snapshot (empty when never submitted).
    bool addPeriodEvent(const QString &periodId, const QJsonObject &event);
    QJsonArray periodEvents(const QString &periodId) const;
    bool putSubmission(const QString &periodId, const QJsonObject &submission);
    QJsonObject submission(const QString &periodId) const;

    bool putCatalogItem(const QString &resource, const QJsonObject &item);
    QJsonObject catalogItem(const QString &resource, const QString &id) const;
    QJsonArray catalog(const QString &workspaceId, const QString &resource) const;

    StoredReply storedReply(const QString &scope, const QString &key) const;
    bool storeReply(const QString &scope, const QString &key, const QString &fingerprint, const DevReply &reply);

    Mutation mutation(const QString &mutationId) const;
    bool recordMutation(const QString &mutationId, const QString &userId, const QString &workspaceId,
        const QString &entityId, const QString &operation, const QString &status, const QJsonObject &result);
    bool closeMutation(const QString &mutationId, const QString &at, const QString &reason);
    // Refused mutations of that member not yet acknowledged (a review blocker).
    int openConflicts(const QString &workspaceId, const QString &userId) const;

    bool insertSigninRequest(const SigninRequest &request);
    SigninRequest signinRequest(const QString &id) const;
    bool setSigninStatus(const QString &id, const QString &status, const QString &approvedUserId);

    bool recordRecovery(const QString &email, const QString &userId);

private:
    QString m_path;
    QString m_connection;
};
