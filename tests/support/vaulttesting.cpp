/*
 * Lets tests look at and tamper with the sealed row from two sides: through the Vault, and through
 * plain SQLite connections beside it. The payload builders reproduce the row's bytes, loadState()
 * and saveState() go through the Vault as JSON, and OtherConnection and storedPayload() touch the
 * file directly. Each SQLite connection gets a fresh UUID as its name, so several can be open at
 * once without clashing.
 */
#include "vaulttesting.h"

#include "store/vault.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QUuid>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace VaultTesting {

QByteArray testKey(int first)
{
    QByteArray key(32, Qt::Uninitialized);
    // Bytes wrap past 255: testKey(250) gives 250 to 255, then 0 to 25.
    for (int i = 0; i < key.size(); ++i)
        key[i] = char(first + i);
    return key;
}

QByteArray storedPayload(const QString &path)
{
    const QString connection = QUuid::createUuid().toString();
    QByteArray payload;
    {
        // The handle and the query must be gone before removeDatabase() runs, hence the inner
        // scope.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            if (query.exec(QStringLiteral("SELECT payload FROM vault WHERE id=1")) && query.next())
                payload = query.value(0).toByteArray();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return payload;
}

QByteArray baseData(const QString &server)
{
    return QByteArrayLiteral("tallyway-vault-state-1\n") + server.toUtf8();
}

QByteArray currentData(const QString &server)
{
    return baseData(server) + QByteArrayLiteral("\npayload-format-2");
}

QByteArray currentPayload(const QByteArray &json, const QByteArray &key, const QString &server)
{
    return QByteArrayLiteral("HBKA") + Vault::seal(json, key, currentData(server));
}

QByteArray flipped(QByteArray bytes, qsizetype index)
{
    bytes[index] = char(bytes[index] ^ 0x01);
    return bytes;
}

QJsonObject loadState(Vault &vault, bool *trusted)
{
    return storedObject(vault.load(), trusted);
}

QJsonObject storedObject(Vault::Stored stored, bool *trusted)
{
    // An open store that holds nothing is trusted already; a held payload stays untrusted until it
    // parses as an object.
    if (trusted)
        *trusted = stored.opened && !stored.held;
    if (!stored.opened || !stored.held)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.plaintext, &error);
    // Erased before the parse result is checked, so the early return below cannot skip it.
    Vault::erase(stored.plaintext);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    if (trusted)
        *trusted = true;
    return document.object();
}

bool saveState(Vault &vault, const QJsonObject &state)
{
    return vault.usable() && vault.saveSerialized(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

bool refuseWrites(const QString &path, bool refuse)
{
    // The trigger fires on UPDATE only, so writeRow(), an INSERT OR REPLACE, still gets through.
    // Refusing twice, or allowing when nothing was refused, makes the statement fail and returns
    // false.
    return OtherConnection(path).exec(refuse ? QStringLiteral("CREATE TRIGGER refuse_write BEFORE UPDATE ON vault "
                                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                             : QStringLiteral("DROP TRIGGER refuse_write"));
}

OtherConnection::OtherConnection(const QString &path)
    : m_name(QUuid::createUuid().toString())
{
    m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_database.setDatabaseName(path);
    m_database.open();
}

OtherConnection::~OtherConnection()
{
    m_database.close();
    // The member would otherwise still hold the connection when removeDatabase() runs, so an empty
    // handle replaces it first.
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool OtherConnection::exec(const QString &statement)
{
    QSqlQuery query(m_database);
    return query.exec(statement);
}

bool OtherConnection::writeRow(const QByteArray &payload)
{
    QSqlQuery query(m_database);
    if (!query.prepare(QStringLiteral("INSERT OR REPLACE INTO vault(id,payload) VALUES(1,?)")))
        return false;
    query.addBindValue(payload);
    return query.exec();
}

QByteArray OtherConnection::row()
{
    QSqlQuery query(m_database);
    if (query.exec(QStringLiteral("SELECT payload FROM vault WHERE id=1")) && query.next())
        return query.value(0).toByteArray();
    return {};
}

} // namespace VaultTesting
