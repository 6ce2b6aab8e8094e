#pragma once

#include "store/vault.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <optional>

// A Vault's database connection and the store thread's copy of its key: opening the database,
// writing and reading the sealed row, and telling other connections' commits. It is made and ended
// by the Vault, and every other call comes from the Vault's store thread alone: Qt allows a
// connection to be used only on the thread that made it, and nothing here guards against two
// threads.
class VaultStorage
{
public:
    struct Loaded
    {
        // The stored state's plaintext, when there is a row.
        QByteArray plaintext;
        bool held = false;
        // The row authenticated, or there is none.
        bool opened = false;
        // The row failed authentication and the key was dropped.
        bool keyFailed = false;
    };

    // `connectionName` must be unique in the process.
    explicit VaultStorage(QString connectionName);
    ~VaultStorage();
    VaultStorage(const VaultStorage &) = delete;
    VaultStorage &operator=(const VaultStorage &) = delete;

    // `key` must share its buffer with nothing, so that dropping it erases the only copy.
    void setKey(QByteArray key);
    void dropKey();

    // Holds a 32-byte key and an open database.
    bool usable() const;
    // (Re)opens `path` with WAL journalling and full synchronisation, creating it (and `folder`) as
    // owner read/write only first; `additionalData` is the server's part of every seal's
    // authenticated data.
    bool open(const QString &folder, const QString &path, const QByteArray &additionalData);
    void close();
    // Closes the database, removes the connection and drops the key.
    void end();
    // Whether the open database holds the row (without reading the payload, which may be tens of
    // megabytes); nothing when that cannot be told.
    std::optional<bool> rowFound();
    // Seals the joined pieces into the row in one transaction, as they come, and checkpoints it; true
    // once committed (and `committed` counted up). Nothing is committed unless the pieces join into
    // exactly the size they announced and into the text of one object.
    bool save(Vault::Pieces pieces, std::atomic<quint64> &committed);
    // The stored state's plaintext; an authentication failure drops the key. With `reader`, the
    // plaintext is handed to it in pieces as it is opened instead (see Vault::loadInBackground).
    Loaded load(const Vault::PlaintextReader *reader = nullptr);
    // Moves `generation` on when another connection committed since the last look (SQLite changes
    // data_version for a connection only when another one commits) or when that cannot be told.
    void lookForOtherCommits(std::atomic<quint64> &generation);

    // The database file at `path` and its -wal and -shm files under
    // "<name>.<label>-<UTC time>.sqlite" beside them, copied or moved; the new database path, or
    // empty when any of them failed. No connection may have the files open.
    static QString keepAside(const QString &path, const QString &name, const QString &label, bool move);

private:
    // PRAGMA data_version of the open database, or -2 when it cannot be read.
    qint64 dataVersion();

    const QString m_connectionName;
    QSqlDatabase m_database;
    QByteArray m_key;
    QByteArray m_baseAdditionalData;
    qint64 m_lastDataVersion = -1;
};
