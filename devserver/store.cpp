/*
 * Keeps the server's data in SQLite through one Qt connection that the queries look up by name, so
 * open() must succeed before they are used. Most API objects are stored whole as JSON in a data
 * column; the columns beside it are copies for keys, filters and sorting, written by the same
 * statement as the JSON. Reads return an empty value both for a missing row and for a failed
 * query, while writes report failure as false. No method starts a transaction on its own: callers
 * that need several writes to stand or fall together wrap them in begin() and commit() or
 * rollback().
 */
#include "store.h"

#include "devhelpers.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

const char *const schema[] = {
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " display_name TEXT NOT NULL, timezone TEXT NOT NULL, password_salt BLOB, password_hash BLOB,"
    " password_iterations INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id),"
    " token_hash TEXT NOT NULL UNIQUE, auth_mode TEXT NOT NULL, device_name TEXT NOT NULL,"
    " created_at TEXT NOT NULL, revoked_at TEXT)",
    "CREATE TABLE IF NOT EXISTS workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS members (workspace_id TEXT NOT NULL REFERENCES workspaces(id),"
    " user_id TEXT NOT NULL REFERENCES users(id), role TEXT NOT NULL, PRIMARY KEY (workspace_id, user_id))",
    "CREATE TABLE IF NOT EXISTS time_entries (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,"
    " user_id TEXT NOT NULL, start_at TEXT, stop_at TEXT, deleted_at TEXT, data TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS time_entries_scope ON time_entries (workspace_id, user_id, start_at)",
    "CREATE INDEX IF NOT EXISTS time_entries_running ON time_entries (user_id) WHERE stop_at IS NULL",
    "CREATE TABLE IF NOT EXISTS timesheet_periods (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,"
    " user_id TEXT NOT NULL, start_at TEXT, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS timesheet_events (seq INTEGER PRIMARY KEY AUTOINCREMENT, period_id TEXT NOT NULL,"
    " data TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS timesheet_events_period ON timesheet_events (period_id, seq)",
    "CREATE TABLE IF NOT EXISTS timesheet_submissions (period_id TEXT PRIMARY KEY, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS catalog_items (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,"
    " resource TEXT NOT NULL, name TEXT NOT NULL, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS idempotent_replies (scope TEXT NOT NULL, key TEXT NOT NULL,"
    " fingerprint TEXT NOT NULL, status INTEGER NOT NULL, content_type TEXT NOT NULL, body BLOB NOT NULL,"
    " created_at TEXT NOT NULL, PRIMARY KEY (scope, key))",
    "CREATE TABLE IF NOT EXISTS sync_mutations (mutation_id TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
    " workspace_id TEXT NOT NULL, entity_id TEXT NOT NULL, operation TEXT NOT NULL, status TEXT NOT NULL,"
    " result TEXT NOT NULL, created_at TEXT NOT NULL, closed_at TEXT, close_reason TEXT)",
    "CREATE TABLE IF NOT EXISTS signin_requests (id TEXT PRIMARY KEY, device_code_hash TEXT NOT NULL,"
    " code_challenge TEXT NOT NULL, user_code TEXT NOT NULL, device_name TEXT NOT NULL,"
    " expected_user_id TEXT NOT NULL, approved_user_id TEXT NOT NULL, status TEXT NOT NULL,"
    " created_at TEXT NOT NULL, expires_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS recovery_requests (id TEXT PRIMARY KEY, email TEXT NOT NULL,"
    " user_id TEXT NOT NULL, created_at TEXT NOT NULL)",
    // CSV imports (importjobs.cpp): the job, its parsed rows in file order, and the source rows
    // already written per member, workspace and source, so that no row is imported twice.
    "CREATE TABLE IF NOT EXISTS import_jobs (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,"
    " user_id TEXT NOT NULL, created_at TEXT NOT NULL, data TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS import_jobs_scope ON import_jobs (workspace_id, user_id, created_at)",
    "CREATE TABLE IF NOT EXISTS import_rows (job_id TEXT NOT NULL REFERENCES import_jobs(id),"
    " position INTEGER NOT NULL, data TEXT NOT NULL, outcome TEXT, entry_id TEXT,"
    " PRIMARY KEY (job_id, position))",
    "CREATE TABLE IF NOT EXISTS import_sources (workspace_id TEXT NOT NULL, user_id TEXT NOT NULL,"
    " source_namespace TEXT NOT NULL, source_key TEXT NOT NULL, entry_id TEXT NOT NULL, job_id TEXT NOT NULL,"
    " PRIMARY KEY (workspace_id, user_id, source_namespace, source_key))",
};

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON object, SQL NULL included, gives an empty object, the same as a row that
// was not found.
QJsonObject parsed(const QVariant &text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

// NOT NULL text columns: a null QString would be bound as SQL NULL.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// Columns hold NULL where the JSON holds anything but a string, so "IS NULL" finds running entries.
QVariant textOrNull(const QJsonValue &value)
{
    // The null carries the string type, so it is bound as SQL NULL. A key missing from the JSON
    // ends up the same way as an explicit null.
    return value.isString() ? QVariant(value.toString()) : QVariant(QMetaType(QMetaType::QString));
}

} // namespace

// The salt, the hash and the iteration count stay out, so this object can go into a reply without
// them.
QJsonObject Store::User::identity() const
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("email"), email },
        { QStringLiteral("display_name"), displayName }, { QStringLiteral("timezone"), timezone },
        { QStringLiteral("created_at"), createdAt } };
}

// Qt keeps connections in one table for the whole process. The random part of the name lets
// several stores live side by side, where a shared name would make one replace the other's
// connection. Nothing is opened yet.
Store::Store(const QString &path)
    : m_path(path)
    , m_connection(QStringLiteral("devserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

// The inner block ends the life of the handle before removeDatabase(), since Qt warns and leaves
// queries unusable when a connection is removed while a handle to it exists. The handle is invalid
// if open() was never called.
Store::~Store()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// Opens or creates the database and brings in the schema. The error text is optional; a null
// pointer just drops it.
bool Store::open(QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // Without a path the data lives in memory and is gone when the connection closes.
    db.setDatabaseName(m_path.isEmpty() ? QStringLiteral(":memory:") : m_path);
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    // SQLite leaves foreign keys unchecked unless each connection asks for them, and ignores the
    // request inside a transaction, so it is made here. With it a session or membership for an
    // unknown user is refused.
    QStringList pragmas { QStringLiteral("PRAGMA foreign_keys=ON") };
    // A write-ahead log lets readers go on while a write is under way, and NORMAL then syncs less
    // often: a power cut may lose the last commits but does not damage the file. A database in
    // memory has no use for either.
    if (!m_path.isEmpty())
        pragmas << QStringLiteral("PRAGMA journal_mode=WAL") << QStringLiteral("PRAGMA synchronous=NORMAL");
    for (const QString &pragma : pragmas)
        query.exec(pragma);
    // The first statement that fails ends the opening, and its error is the one reported.
    for (const char *statement : schema) {
        if (!query.exec(QString::fromLatin1(statement))) {
            if (error)
                *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

// Passing false returns the connection as it is instead of opening it when closed. Qt allows a
// connection to be used only from the thread that created it, so this holds for the whole store.
QSqlDatabase Store::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

// SQLite does not nest transactions: a second begin() before commit() or rollback() returns false.
bool Store::begin()
{
    return database().transaction();
}

// On false the transaction may still be open, so the caller should follow with rollback(), as
// DevServer::seed() does.
bool Store::commit()
{
    return database().commit();
}

void Store::rollback()
{
    database().rollback();
}

// The fallback stands in for a missing key and for a failed query. A value stored as an empty
// string is returned as such.
QString Store::setting(const QString &key, const QString &fallback) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT value FROM settings WHERE key = ?"));
    query.addBindValue(key);
    if (query.exec() && query.next())
        return query.value(0).toString();
    return fallback;
}

// Inserts the key or replaces its value. The column is NOT NULL, so a null QString is refused,
// while an empty one is stored.
bool Store::setSetting(const QString &key, const QString &value)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO settings(key, value) VALUES(?, ?)"
                                 " ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    query.addBindValue(key);
    query.addBindValue(value);
    return query.exec();
}

// --- users and sessions ------------------------------------------------------------------------

bool Store::insertUser(const User &user)
{
    // A plain insert: an id or email already in use makes it fail and leaves the existing account
    // untouched. The salt and hash columns accept NULL, so an account can exist without a
    // password.
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO users(id, email, display_name, timezone, password_salt,"
                                 " password_hash, password_iterations, created_at) VALUES(?,?,?,?,?,?,?,?)"));
    query.addBindValue(user.id);
    query.addBindValue(user.email);
    query.addBindValue(user.displayName);
    query.addBindValue(user.timezone);
    query.addBindValue(user.salt);
    query.addBindValue(user.hash);
    query.addBindValue(user.iterations);
    query.addBindValue(user.createdAt);
    return query.exec();
}

// The three values are written together because a hash can be checked only with the salt and count
// it was derived from. An unknown user changes no row, and the row count turns that into false.
bool Store::setPassword(const QString &userId, const QByteArray &salt, const QByteArray &hash, int iterations)
{
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("UPDATE users SET password_salt = ?, password_hash = ?, password_iterations = ? WHERE id = ?"));
    query.addBindValue(salt);
    query.addBindValue(hash);
    query.addBindValue(iterations);
    query.addBindValue(userId);
    return query.exec() && query.numRowsAffected() == 1;
}

// Executes a prepared query and reads its first row by column position, so the SELECT lists in
// user() and userByEmail() must keep this order. Without a row the caller gets a default User,
// which it can tell by valid().
static Store::User readUser(QSqlQuery &query)
{
    Store::User user;
    if (!query.exec() || !query.next())
        return user;
    user.id = query.value(0).toString();
    user.email = query.value(1).toString();
    user.displayName = query.value(2).toString();
    user.timezone = query.value(3).toString();
    user.salt = query.value(4).toByteArray();
    user.hash = query.value(5).toByteArray();
    user.iterations = query.value(6).toInt();
    user.createdAt = query.value(7).toString();
    return user;
}

Store::User Store::user(const QString &id) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT id, email, display_name, timezone, password_salt, password_hash,"
                                 " password_iterations, created_at FROM users WHERE id = ?"));
    query.addBindValue(id);
    return readUser(query);
}

// Matches whatever the case of ASCII letters, as the unique constraint on the column does. At most
// one row can match.
Store::User Store::userByEmail(const QString &email) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT id, email, display_name, timezone, password_salt, password_hash,"
                                 " password_iterations, created_at FROM users WHERE email = ? COLLATE NOCASE"));
    query.addBindValue(email);
    return readUser(query);
}

// The hash is a separate argument and not part of Session, so sessions read back do not carry it.
// revoked_at is left NULL, which marks the session as live.
bool Store::insertSession(const Session &session, const QString &tokenHash)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO sessions(id, user_id, token_hash, auth_mode, device_name, created_at)"
                                 " VALUES(?,?,?,?,?,?)"));
    query.addBindValue(session.id);
    query.addBindValue(session.userId);
    query.addBindValue(tokenHash);
    query.addBindValue(session.authMode);
    query.addBindValue(session.deviceName);
    query.addBindValue(session.createdAt);
    return query.exec();
}

// Shared by both lookups, which must select their columns in this order. The result is a default
// Session when there is no row.
static Store::Session readSession(QSqlQuery &query)
{
    Store::Session session;
    if (!query.exec() || !query.next())
        return session;
    session.id = query.value(0).toString();
    session.userId = query.value(1).toString();
    session.authMode = query.value(2).toString();
    session.deviceName = query.value(3).toString();
    session.createdAt = query.value(4).toString();
    return session;
}

// The caller passes the hash of the token, not the token. A revoked session is filtered out here,
// so it looks the same as an unknown one.
Store::Session Store::sessionByTokenHash(const QString &tokenHash) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT id, user_id, auth_mode, device_name, created_at FROM sessions"
                                 " WHERE token_hash = ? AND revoked_at IS NULL"));
    query.addBindValue(tokenHash);
    return readSession(query);
}

Store::Session Store::session(const QString &id) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT id, user_id, auth_mode, device_name, created_at FROM sessions"
                                 " WHERE id = ? AND revoked_at IS NULL"));
    query.addBindValue(id);
    return readSession(query);
}

// The condition on revoked_at keeps the time of the first revocation when the call is repeated.
// True means that the statement ran, even if the session was unknown or already revoked.
bool Store::revokeSession(const QString &id, const QString &at)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL"));
    query.addBindValue(at);
    query.addBindValue(id);
    return query.exec();
}

// --- workspaces -------------------------------------------------------------------------------

bool Store::insertWorkspace(const QJsonObject &workspace)
{
    // Fails when the id exists. The name is copied to its own column for sorting, so code that
    // changes a workspace has to update both the column and the JSON.
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO workspaces(id, name, data) VALUES(?,?,?)"));
    query.addBindValue(workspace.value(QStringLiteral("id")).toString());
    query.addBindValue(workspace.value(QStringLiteral("name")).toString());
    query.addBindValue(compact(workspace));
    return query.exec();
}

// Returns the JSON as stored. The caller's role is not part of it, unlike in workspacesOf().
QJsonObject Store::workspace(const QString &id) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT data FROM workspaces WHERE id = ?"));
    query.addBindValue(id);
    if (query.exec() && query.next())
        return parsed(query.value(0));
    return {};
}

// Adds the member or changes the role of an existing one. The user and the workspace must both be
// stored first, as the foreign keys refuse a row that points to neither.
bool Store::setMember(const QString &workspaceId, const QString &userId, const QString &role)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO members(workspace_id, user_id, role) VALUES(?,?,?)"
                                 " ON CONFLICT(workspace_id, user_id) DO UPDATE SET role = excluded.role"));
    query.addBindValue(workspaceId);
    query.addBindValue(userId);
    query.addBindValue(role);
    return query.exec();
}

// An empty string means that the user is not a member.
QString Store::memberRole(const QString &workspaceId, const QString &userId) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT role FROM members WHERE workspace_id = ? AND user_id = ?"));
    query.addBindValue(workspaceId);
    query.addBindValue(userId);
    if (query.exec() && query.next())
        return query.value(0).toString();
    return QString();
}

// The role belongs to the membership, so it is joined in and set on each object, replacing a
// "role" the stored JSON may hold. Names sort by character code, capitals first: "Zeta" comes
// before "alpha". The id settles equal names and keeps the order stable.
QJsonArray Store::workspacesOf(const QString &userId) const
{
    QJsonArray list;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT w.data, m.role FROM workspaces w JOIN members m ON m.workspace_id = w.id"
                                 " WHERE m.user_id = ? ORDER BY w.name, w.id"));
    query.addBindValue(userId);
    if (!query.exec())
        return list;
    while (query.next()) {
        QJsonObject workspace = parsed(query.value(0));
        workspace.insert(QStringLiteral("role"), query.value(1).toString());
        list.append(workspace);
    }
    return list;
}

// --- time entries -----------------------------------------------------------------------------

bool Store::putEntry(const QJsonObject &entry)
{
    // Inserts the entry or replaces the one with the same id as a whole. Fields are not merged, so
    // a caller changing one value must pass the complete object: a field left out is lost from the
    // JSON. The copied columns are rewritten with it, so that the queries below see the same
    // state.
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("INSERT INTO time_entries(id, workspace_id, user_id, start_at, stop_at, deleted_at, data)"
                       " VALUES(?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET"
                       " workspace_id = excluded.workspace_id, user_id = excluded.user_id,"
                       " start_at = excluded.start_at, stop_at = excluded.stop_at,"
                       " deleted_at = excluded.deleted_at, data = excluded.data"));
    query.addBindValue(entry.value(QStringLiteral("id")).toString());
    query.addBindValue(entry.value(QStringLiteral("workspace_id")).toString());
    query.addBindValue(entry.value(QStringLiteral("user_id")).toString());
    query.addBindValue(textOrNull(entry.value(QStringLiteral("start_at"))));
    query.addBindValue(textOrNull(entry.value(QStringLiteral("stop_at"))));
    query.addBindValue(textOrNull(entry.value(QStringLiteral("deleted_at"))));
    query.addBindValue(compact(entry));
    return query.exec();
}

// A deleted entry is returned too; its deleted_at tells it apart.
QJsonObject Store::entry(const QString &id) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT data FROM time_entries WHERE id = ?"));
    query.addBindValue(id);
    if (query.exec() && query.next())
        return parsed(query.value(0));
    return {};
}

// An empty userId widens the list to all members of the workspace, so a caller that means one
// person must make sure the id is set. Deleted entries are included. The order compares start_at
// as text, which follows time as long as the stamps share one format; entries without a start come
// first.
QJsonArray Store::entries(const QString &workspaceId, const QString &userId) const
{
    QJsonArray list;
    QSqlQuery query(database());
    // Rows are read once from front to back, so Qt need not cache them, which matters for a large
    // workspace. It has to be set before the query is executed.
    query.setForwardOnly(true);
    if (userId.isEmpty()) {
        query.prepare(QStringLiteral("SELECT data FROM time_entries WHERE workspace_id = ? ORDER BY start_at, id"));
        query.addBindValue(workspaceId);
    } else {
        query.prepare(QStringLiteral("SELECT data FROM time_entries WHERE workspace_id = ? AND user_id = ?"
                                     " ORDER BY start_at, id"));
        query.addBindValue(workspaceId);
        query.addBindValue(userId);
    }
    if (!query.exec())
        return list;
    while (query.next())
        list.append(parsed(query.value(0)));
    return list;
}

// Looks across all the user's workspaces for an entry with neither a stop nor a deletion time. If
// there are several, the one started last wins, and equal starts go to the lowest id. An empty
// object means that no timer runs.
QJsonObject Store::runningEntry(const QString &userId) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT data FROM time_entries WHERE user_id = ? AND stop_at IS NULL"
                                 " AND deleted_at IS NULL ORDER BY start_at DESC, id LIMIT 1"));
    query.addBindValue(userId);
    if (query.exec() && query.next())
        return parsed(query.value(0));
    return {};
}

// Counts deleted entries as well, and gives 0 when the query fails.
int Store::entryCount(const QString &workspaceId) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM time_entries WHERE workspace_id = ?"));
    query.addBindValue(workspaceId);
    if (query.exec() && query.next())
        return query.value(0).toInt();
    return 0;
}

// --- periods and catalog ------------------------------------------------------------------------

bool Store::putPeriod(const QJsonObject &period)
{
    // Works as putEntry() does: the whole period is replaced, and the copied columns follow the
    // JSON.
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("INSERT INTO timesheet_periods(id, workspace_id, user_id, start_at, data)"
                       " VALUES(?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET workspace_id = excluded.workspace_id,"
                       " user_id = excluded.user_id, start_at = excluded.start_at, data = excluded.data"));
    query.addBindValue(period.value(QStringLiteral("id")).toString());
    query.addBindValue(period.value(QStringLiteral("workspace_id")).toString());
    query.addBindValue(period.value(QStringLiteral("user_id")).toString());
    query.addBindValue(textOrNull(period.value(QStringLiteral("start_at"))));
    query.addBindValue(compact(period));
    return query.exec();
}

QJsonObject Store::period(const QString &id) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT data FROM timesheet_periods WHERE id = ?"));
    query.addBindValue(id);
    if (query.exec() && query.next())
        return parsed(query.value(0));
    return {};
}

// As in entries(), an empty userId lists the periods of all members. The id makes the order
// definite when two members' periods start at the same moment.
QJsonArray Store::periods(const QString &workspaceId, const QString &userId) const
{
    QJsonArray list;
    QSqlQuery query(database());
    if (userId.isEmpty()) {
        query.prepare(
            QStringLiteral("SELECT data FROM timesheet_periods WHERE workspace_id = ? ORDER BY start_at, id"));
        query.addBindValue(workspaceId);
    } else {
        query.prepare(QStringLiteral("SELECT data FROM timesheet_periods WHERE workspace_id = ? AND user_id = ?"
                                     " ORDER BY start_at, id"));
        query.addBindValue(workspaceId);
        query.addBindValue(userId);
    }
    if (!query.exec())
        return list;
    while (query.next())
        list.append(parsed(query.value(0)));
    return list;
}

// Events are only appended. The database numbers them in seq, and AUTOINCREMENT does not give a
// used number out again, so the history keeps its order.
bool Store::addPeriodEvent(const QString &periodId, const QJsonObject &event)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO timesheet_events(period_id, data) VALUES(?,?)"));
    query.addBindValue(periodId);
    query.addBindValue(compact(event));
    return query.exec();
}

// Sorted by insertion and not by a time inside the event, so two events with the same stamp still
// come out in the order they were added.
QJsonArray Store::periodEvents(const QString &periodId) const
{
    QJsonArray list;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT data FROM timesheet_events WHERE period_id = ? ORDER BY seq"));
    query.addBindValue(periodId);
    if (!query.exec())
        return list;
    while (query.next())
        list.append(parsed(query.value(0)));
    return list;
}

// A period has one submission at a time: storing a new one replaces the last. Anything worth
// keeping from earlier rounds belongs in the events.
bool Store::putSubmission(const QString &periodId, const QJsonObject &submission)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO timesheet_submissions(period_id, data) VALUES(?,?)"
                                 " ON CONFLICT(period_id) DO UPDATE SET data = excluded.data"));
    query.addBindValue(periodId);
    query.addBindValue(compact(submission));
    return query.exec();
}

QJsonObject Store::submission(const QString &periodId) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT data FROM timesheet_submissions WHERE period_id = ?"));
    query.addBindValue(periodId);
    if (query.exec() && query.next())
        return parsed(query.value(0));
    return {};
}

// Clients, projects and tags share one table, told apart by the resource name. The id is the key
// across all of them, so storing a tag under a client's id would turn that row into the tag.
bool Store::putCatalogItem(const QString &resource, const QJsonObject &item)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO catalog_items(id, workspace_id, resource, name, data) VALUES(?,?,?,?,?)"
                                 " ON CONFLICT(id) DO UPDATE SET workspace_id = excluded.workspace_id,"
                                 " resource = excluded.resource, name = excluded.name, data = excluded.data"));
    query.addBindValue(item.value(QStringLiteral("id")).toString());
    query.addBindValue(item.value(QStringLiteral("workspace_id")).toString());
    query.addBindValue(resource);
    query.addBindValue(item.value(QStringLiteral("name")).toString());
    query.addBindValue(compact(item));
    return query.exec();
}

// The resource is part of the condition, so the id of a client asked for as a project gives an
// empty object rather than the wrong kind of item.
QJsonObject Store::catalogItem(const QString &resource, const QString &id) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT data FROM catalog_items WHERE resource = ? AND id = ?"));
    query.addBindValue(resource);
    query.addBindValue(id);
    if (query.exec() && query.next())
        return parsed(query.value(0));
    return {};
}

// Sorted by name without regard to ASCII case, so "acme" comes before "Globex", with the id
// deciding between equal names. Nothing is filtered out by the state held in the JSON.
QJsonArray Store::catalog(const QString &workspaceId, const QString &resource) const
{
    QJsonArray list;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT data FROM catalog_items WHERE workspace_id = ? AND resource = ?"
                                 " ORDER BY name COLLATE NOCASE, id"));
    query.addBindValue(workspaceId);
    query.addBindValue(resource);
    if (!query.exec())
        return list;
    while (query.next())
        list.append(parsed(query.value(0)));
    return list;
}

// --- idempotency and sync ------------------------------------------------------------------------

Store::StoredReply Store::storedReply(const QString &scope, const QString &key) const
{
    // The found flag separates a stored reply from none at all. The fingerprint is handed back
    // unchecked: comparing it with the one of the present request is left to the caller.
    StoredReply stored;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT fingerprint, status, content_type, body FROM idempotent_replies"
                                 " WHERE scope = ? AND key = ?"));
    query.addBindValue(scope);
    query.addBindValue(key);
    if (!query.exec() || !query.next())
        return stored;
    stored.found = true;
    stored.fingerprint = query.value(0).toString();
    stored.reply.status = query.value(1).toInt();
    stored.reply.contentType = query.value(2).toString().toUtf8();
    stored.reply.body = query.value(3).toByteArray();
    return stored;
}

// Inserts without replacing, so a second reply under the same scope and key fails and the first
// stays the one that is repeated. The body is bound as bytes, so it comes back exactly as it was
// sent.
bool Store::storeReply(const QString &scope, const QString &key, const QString &fingerprint, const DevReply &reply)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO idempotent_replies(scope, key, fingerprint, status, content_type, body,"
                                 " created_at) VALUES(?,?,?,?,?,?,?)"));
    query.addBindValue(scope);
    query.addBindValue(key);
    query.addBindValue(fingerprint);
    query.addBindValue(reply.status);
    query.addBindValue(QString::fromUtf8(reply.contentType));
    query.addBindValue(reply.body);
    query.addBindValue(Dev::stamp(Dev::now()));
    return query.exec();
}

// Gives the recorded outcome of a mutation, so a push sent again can be recognised by its id.
// closedAt is empty while the mutation has not been closed.
Store::Mutation Store::mutation(const QString &mutationId) const
{
    Mutation mutation;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT user_id, workspace_id, entity_id, status, result, closed_at"
                                 " FROM sync_mutations WHERE mutation_id = ?"));
    query.addBindValue(mutationId);
    if (!query.exec() || !query.next())
        return mutation;
    mutation.found = true;
    mutation.userId = query.value(0).toString();
    mutation.workspaceId = query.value(1).toString();
    mutation.entityId = query.value(2).toString();
    mutation.status = query.value(3).toString();
    mutation.result = parsed(query.value(4));
    mutation.closedAt = query.value(5).toString();
    return mutation;
}

// The mutation id is the primary key, and a second record for it fails instead of overwriting the
// first result. closed_at stays NULL, so a mutation with any status but 'accepted' counts in
// openConflicts() from here on.
bool Store::recordMutation(const QString &mutationId, const QString &userId, const QString &workspaceId,
    const QString &entityId, const QString &operation, const QString &status, const QJsonObject &result)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO sync_mutations(mutation_id, user_id, workspace_id, entity_id, operation,"
                                 " status, result, created_at) VALUES(?,?,?,?,?,?,?,?)"));
    query.addBindValue(mutationId);
    query.addBindValue(userId);
    query.addBindValue(workspaceId);
    query.addBindValue(entityId);
    query.addBindValue(operation);
    query.addBindValue(status);
    query.addBindValue(compact(result));
    query.addBindValue(Dev::stamp(Dev::now()));
    return query.exec();
}

// Sets the time that takes the mutation out of openConflicts(). Calling it again overwrites the
// time and the reason, and an unknown id still returns true, so a caller that cares should look
// the mutation up first.
bool Store::closeMutation(const QString &mutationId, const QString &at, const QString &reason)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE sync_mutations SET closed_at = ?, close_reason = ? WHERE mutation_id = ?"));
    query.addBindValue(at);
    query.addBindValue(text(reason));
    query.addBindValue(mutationId);
    return query.exec();
}

// Counts what is neither accepted nor closed. With one accepted mutation and two others, one of
// them closed, the result is 1. A new status value would count as a conflict unless the condition
// is extended.
int Store::openConflicts(const QString &workspaceId, const QString &userId) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_mutations WHERE workspace_id = ? AND user_id = ?"
                                 " AND status <> 'accepted' AND closed_at IS NULL"));
    query.addBindValue(workspaceId);
    query.addBindValue(userId);
    if (query.exec() && query.next())
        return query.value(0).toInt();
    return 0;
}

// --- browser sign-in and recovery ----------------------------------------------------------------

bool Store::insertSigninRequest(const SigninRequest &request)
{
    // The two user ids may be unset at this point, and their columns are NOT NULL, so they pass
    // through text() and are stored as empty strings. The other fields are bound directly, and a
    // null string in one of them makes the insert fail.
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO signin_requests(id, device_code_hash, code_challenge, user_code,"
                                 " device_name, expected_user_id, approved_user_id, status, created_at, expires_at)"
                                 " VALUES(?,?,?,?,?,?,?,?,?,?)"));
    query.addBindValue(request.id);
    query.addBindValue(request.deviceCodeHash);
    query.addBindValue(request.codeChallenge);
    query.addBindValue(request.userCode);
    query.addBindValue(request.deviceName);
    query.addBindValue(text(request.expectedUserId));
    query.addBindValue(text(request.approvedUserId));
    query.addBindValue(request.status);
    query.addBindValue(request.createdAt);
    query.addBindValue(request.expiresAt);
    return query.exec();
}

// Returns the request whatever its status or age. Whether expiresAt has passed is for the caller
// to judge. An unknown id gives a default request with an empty id.
Store::SigninRequest Store::signinRequest(const QString &id) const
{
    SigninRequest request;
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("SELECT id, device_code_hash, code_challenge, user_code, device_name, expected_user_id,"
                       " approved_user_id, status, created_at, expires_at FROM signin_requests WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return request;
    request.id = query.value(0).toString();
    request.deviceCodeHash = query.value(1).toString();
    request.codeChallenge = query.value(2).toString();
    request.userCode = query.value(3).toString();
    request.deviceName = query.value(4).toString();
    request.expectedUserId = query.value(5).toString();
    request.approvedUserId = query.value(6).toString();
    request.status = query.value(7).toString();
    request.createdAt = query.value(8).toString();
    request.expiresAt = query.value(9).toString();
    return request;
}

// Status and approving user are always written together, so a call with an empty user also clears
// one set earlier. The row count makes an unknown id return false. The present status is not
// checked, so the caller decides which changes are allowed.
bool Store::setSigninStatus(const QString &id, const QString &status, const QString &approvedUserId)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE signin_requests SET status = ?, approved_user_id = ? WHERE id = ?"));
    query.addBindValue(status);
    query.addBindValue(text(approvedUserId));
    query.addBindValue(id);
    return query.exec() && query.numRowsAffected() == 1;
}

// Each call adds a row under a new id, so repeated requests for one email are all kept. A null
// user id is stored as an empty string.
bool Store::recordRecovery(const QString &email, const QString &userId)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO recovery_requests(id, email, user_id, created_at) VALUES(?,?,?,?)"));
    query.addBindValue(Dev::newId());
    query.addBindValue(email);
    query.addBindValue(text(userId));
    query.addBindValue(Dev::stamp(Dev::now()));
    return query.exec();
}
