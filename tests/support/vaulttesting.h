#pragma once

#include "store/vault.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

// Values shared by the tests of the encrypted per-server store.
namespace VaultTesting {

inline const QString serverA = QStringLiteral("https://api.tallyway.example");
inline const QString serverB = QStringLiteral("https://other.tallyway.example:8443");

// The longest plaintext whose sealed blob the store still opens (the blob limit less 32 bytes).
constexpr qsizetype largestPlaintext = 52428800 - 32;

// A 32-byte key whose bytes count up from `first`.
QByteArray testKey(int first);

// The authenticated data of the earlier and the current payload format. They are written out here
// rather than taken from the Vault: a change of either label would make every store on every device
// unreadable, and the tests must notice it.
QByteArray baseData(const QString &server);
QByteArray currentData(const QString &server);

// A current-format row: "HBKA" and the sealed blob.
QByteArray currentPayload(const QByteArray &json, const QByteArray &key, const QString &server);

// The payload of the store's row as SQLite reads it from the database file at `path`, on a
// connection of its own; a null array when there is no row. Every save seals the state anew (a fresh
// nonce), so any write at all changes it.
QByteArray storedPayload(const QString &path);

// The bytes with the lowest bit of one byte inverted.
QByteArray flipped(QByteArray bytes, qsizetype index);

// The object the store holds, as any JSON reader sees it (QJsonDocument), its plaintext erased once
// read: `trusted` when the store opened and holds nothing, or a JSON object.
QJsonObject loadState(Vault &vault, bool *trusted = nullptr);
QJsonObject storedObject(Vault::Stored stored, bool *trusted = nullptr);
// Writes `state` as the store's whole state; true once committed (false without an open store).
bool saveState(Vault &vault, const QJsonObject &state);

// Makes every later write of the store at `path` fail, or lets them succeed again, from outside, as a
// full disk would: a trigger in the same SQLite file refuses the update of the sealed row.
bool refuseWrites(const QString &path, bool refuse);

// Another program's connection to the store's file, for as long as it lives.
class OtherConnection
{
public:
    explicit OtherConnection(const QString &path);
    ~OtherConnection();
    OtherConnection(const OtherConnection &) = delete;
    OtherConnection &operator=(const OtherConnection &) = delete;
    bool exec(const QString &statement);
    bool writeRow(const QByteArray &payload);
    // The stored payload; a null array when there is no row.
    QByteArray row();

private:
    QString m_name;
    QSqlDatabase m_database;
};

} // namespace VaultTesting
