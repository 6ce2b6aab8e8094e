#pragma once

#include "network/epoch.h"
#include "store/secretstore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class Executor;
class VaultStorage;

// The device's encrypted copy of one server's durable state (session, identity, snapshot, offline
// queue and the rest), kept as a single row of a SQLite database per server and sealed with
// AES-256-GCM. The 32-byte key lives only in the operating system's secret store, service "Tallyway",
// under the same name as the database file: the lower-case hex SHA-256 of the server address.
//
// Every seal binds the server address into its authenticated data, so a database copied to another
// server's name, or a row sealed for another server, fails authentication instead of being opened.
//
// Unlocking runs asynchronously through the secret store and ends with exactly one ready() or one
// unavailable() for the latest unlock(); an unlock() that overtakes an earlier one silences the
// earlier chain. A key found only under the earlier service "TimerHarbrook" is copied to "Tallyway"
// and the earlier entry is deleted only once the database has opened with it. A new key is minted
// only when neither service has one and this server's database holds no row: a locked gnome-keyring
// collection reports an existing entry as missing, and minting then would overwrite the only key the
// stored row can be opened with.
//
// A store made under a new key is given an empty state at once, so a store without a row always
// means that something else emptied it. When a key is found but its store exists without a state
// (the file truncated to nothing, or its row deleted), the files are first copied aside as they are
// (never deleted; foundEmptyCopy() names the copy), and the store is then used as a new one. When
// a store holds a state but no key is found, unlocking stops (keyMissing()); unlockSettingAside()
// then moves that store aside and starts a new one.
//
// The Vault is usable while it holds a 32-byte key and its database is open. A row that fails
// authentication on a load makes the Vault drop its key, so that no later save can replace the row
// that could not be read.
//
// Every database call runs on the Vault's store thread, which makes, uses and removes its connection
// (Qt allows a connection to be used only on the thread that made it), one job at a time in the
// order they were asked for. saveInBackground() and loadInBackground() return at once and report
// through the Vault's own thread's event loop, in the order they were given. Unlocking never waits
// for the store thread either: the secret-store chain runs on the Vault's own thread, and its steps
// on the database (closing the store, opening one, looking for its row, setting files aside) are
// jobs in that order, so background saves given before an unlock are written to the store they were
// given for, and ready() or unavailable() follows once the steps have run. Every other call that
// touches the database (saveSerialized(), load(), storeGeneration()'s check, the destructor) waits
// for its own work, and so for every job given before it: a synchronous save after background ones
// lands last, and quitting loses none of them.
class Vault : public QObject
{
    Q_OBJECT

public:
    // Uses the system's secret store.
    explicit Vault(QObject *parent = nullptr);
    // Uses `store`, which must outlive the Vault; the Vault does not take ownership.
    explicit Vault(SecretStore *store, QObject *parent = nullptr);
    ~Vault() override;

    // Loads the system secret store's library on the store thread, which is idle until the first
    // unlock, so that the connection finds it loaded instead of loading it on the GUI thread as it
    // reads the key. Start-up asks for it once the window's types are loaded, as the window is made,
    // so that it does not take a core from them. Nothing to do for another store.
    void prepareSecretStore();

    void unlock(const QString &serverAddress);
    // unlock(), except that when again no key is found for a database that holds a state, that
    // database is moved aside (renamed, with its -wal and -shm files, never deleted) and a new store
    // is started; setAsideStore() then names the moved file. A failed move changes nothing and
    // ends in unavailable().
    void unlockSettingAside(const QString &serverAddress);

    // Seals and stores a whole state, given as the compact JSON text of one object; true only once
    // the transaction has committed. The write is then checkpointed into the database file, so the
    // file alone holds the saved state (a backup that copies only the .sqlite file restores it); a
    // failed checkpoint does not fail the save, the committed state is safe in the write-ahead log.
    // The text must stay 32 bytes under the 50 MiB limit of a sealed blob, or nothing is written.
    bool saveSerialized(const QByteArray &compactJson);
    // The same for that text given as consecutive pieces: the stored bytes are those of the pieces
    // joined, but they are sealed as they come, so the whole text never has to be put together.
    // Every save goes this way, and the sealed payload is not held whole either: the row is made at
    // its final length and the ciphertext written into it a chunk at a time, so a save needs little
    // memory beyond the state itself whatever its size.
    bool saveSerialized(const QList<QByteArrayView> &pieces);
    // A text given a piece at a time, so that it never has to be whole in memory: its size is known
    // first, then the pieces come in order, each valid until the next one is asked for.
    class Pieces
    {
    public:
        Pieces() = default;
        // Consecutive pieces that the caller holds.
        Pieces(QList<QByteArrayView> pieces);
        Pieces(qsizetype size, std::function<bool(QByteArrayView &piece)> next)
            : m_size(size)
            , m_next(std::move(next))
        {
        }
        qsizetype size() const { return m_size; }
        // Gives the next piece; false once every piece was given.
        bool next(QByteArrayView &piece) { return m_next && m_next(piece); }

    private:
        qsizetype m_size = 0;
        std::function<bool(QByteArrayView &piece)> m_next;
    };
    // Makes a state's text as such pieces. It runs on the store thread, right before its save; the
    // pieces need to stay valid only until the save has sealed them, that is until the next piece is
    // asked for or the serializer is called again or destroyed.
    using Serializer = std::function<Pieces()>;
    // saveSerialized() of the text that `serializer` makes on the store thread.
    bool saveSerialized(const Serializer &serializer);
    // saveSerialized(pieces), with the same checks, sealing, transaction and checkpoint, run on the
    // store thread while this returns at once. The pieces are shared, not copied (so none may be a
    // QByteArray::fromRawData() over memory the caller frees). `done` runs later on the Vault's thread, through its
    // event loop, with whether the transaction committed; the dones of background saves and loads run in the order they
    // were given. A save that finds the Vault without key or database by the time it runs (a load before it failed
    // authentication, the store was closed) writes nothing and reports false. A save given before the Vault is
    // destroyed is still written, but its `done` is not called.
    void saveInBackground(QList<QByteArray> pieces, std::function<void(bool committed)> done);
    // The same for the text that `serializer` makes when the save runs; the serializer (and what it
    // holds) is let go on the store thread.
    void saveInBackground(Serializer serializer, std::function<void(bool committed)> done);
    // What the store holds: whether it holds a state at all, the plaintext of that state (the text
    // last saved), and whether it could be opened (it authenticated, or there is none). An
    // authentication failure drops the key. The plaintext is a secret: whoever reads it erases it
    // (erase()) once it is read.
    struct Stored
    {
        // Read from a blob (as every row this version writes is), with readAheadRoom after its end.
        QByteArray plaintext;
        bool held = false;
        bool opened = false;
    };
    Stored load();
    // load() on the store thread, after every job given before it; `done` runs as saveInBackground()'s
    // does, also when an unlock() has begun since (the caller tells such a late answer by its own
    // generation). When the row fails authentication the store thread drops the key at once, so
    // that any save given after this load fails without writing, and usable() is false before
    // `done` runs.
    void loadInBackground(std::function<void(Stored stored)> done);
    // Reads a plaintext handed over a piece at a time.
    using PlaintextReader = std::function<void(QByteArrayView piece)>;
    // loadInBackground() that hands the plaintext to `reader` on the store thread as it is opened, a
    // piece at a time, instead of in `stored` (whose plaintext stays empty): the state is never whole
    // in memory. What `reader` made of the pieces is authentic only when `stored.opened` says so;
    // otherwise the caller throws it away. The reader (and what it holds) is let go on the store
    // thread before `done` runs; the pieces are valid only during its call, and are secrets.
    void loadInBackground(PlaintextReader reader, std::function<void(Stored stored)> done);
    // Overwrites a secret's bytes before letting go of them.
    static void erase(QByteArray &secret);

    // Holds a key and an open database; never waits for the store thread.
    bool usable() const;
    QString serverAddress() const;
    // How many saves this Vault has committed since it was made (what the benchmarks count); a
    // background save is counted by the time its `done` runs.
    quint64 savesCommitted() const { return m_savesCommitted.load(); }
    // Moves on with every save (successful or not, counted when it is asked for, so a background
    // save moves it at once), unlock and reopening, and whenever another connection (another
    // process, a tool) committed to the database since it was last asked, so that a caller that
    // remembers what it last saved can tell whether the row may have changed since. Our own commits
    // never count as another connection's. Another connection's commit is looked for on the store
    // thread after every background job and, when no background job is waiting or running, by this
    // call itself (a short wait for the idle thread); while one is, this returns at once what is known
    // and a later call catches up. It never waits for a background save.
    quint64 storeGeneration();
    // What the last unlock found, reset by every unlock: the copy of a store that held no state
    // although its key exists (empty when there was none); whether it stopped because the store
    // holds a state but no key for it was found; the file a store without key was moved to.
    QString foundEmptyCopy() const { return m_foundEmptyCopy; }
    bool keyMissing() const { return m_keyMissing; }
    QString setAsideStore() const { return m_setAsideStore; }

    // "HBK1", a 12-byte nonce, the 16-byte tag and the ciphertext, or empty on any failure, including a
    // plaintext too long for unseal() to accept back.
    static QByteArray seal(const QByteArray &plaintext, const QByteArray &key, const QByteArray &additionalData);
    // The plaintext of a blob made by seal(), or empty with `ok` false.
    static QByteArray unseal(
        const QByteArray &blob, const QByteArray &key, const QByteArray &additionalData, bool *ok = nullptr);

    // The name of the secret-store entry and of the database file for a server address.
    static QString keyName(const QString &serverAddress);
    static QString databasePath(const QString &serverAddress);

    // Longest blob that unseal() accepts (and so the longest that seal() produces).
    static constexpr qsizetype maximumBlobSize = 52428800;
    static constexpr qsizetype blobOverhead = 32;
    // Room a loaded plaintext has after its end, for a reader that reads ahead past the end of its
    // text (a JSON parser's padding): with it, the state is read where it is instead of copied whole.
    static constexpr qsizetype readAheadRoom = 64;

Q_SIGNALS:
    void ready();
    void unavailable(const QString &message);

private:
    // Tests reach the store thread through this one door (tests/support/threadgates.h).
    friend class VaultProbe;

    void startUnlock(const QString &serverAddress, bool setAsideIfKeyMissing);
    void onKeyRead(Epoch::Token generation, const QString &name, const SecretStore::Result &result);
    void onEarlierKeyRead(Epoch::Token generation, const QString &name, const SecretStore::Result &result);
    void storeKey(Epoch::Token generation, const QString &name, const QByteArray &key, bool takenOver);
    void onKeyStored(Epoch::Token generation, const QString &name, const QByteArray &key, bool takenOver,
        const SecretStore::Result &result);
    // Where the current server's store lives, as the store thread's steps of unlocking need it.
    struct StorePlace
    {
        QString folder;
        QString path;
        QString name;
        QByteArray additionalData;
    };
    StorePlace storePlace() const;
    // What a step of unlocking found on the store thread: whether a store holds a state and whether
    // that could be told, where it was moved or copied aside, and whether the database is open.
    struct UnlockStep
    {
        bool statePresent = false;
        bool readable = true;
        QString aside;
        QString foundEmptyCopy;
        bool opened = false;
    };
    // Runs `work` on the store thread after every job given before it, then `done` here with what it
    // found, unless another unlock has begun meanwhile.
    void runUnlockStep(
        Epoch::Token generation, std::function<UnlockStep()> work, std::function<void(const UnlockStep &)> done);
    // Opens the database for a key that was read from the secret store, copying a store that lost
    // its state aside first; unavailable() when it cannot be opened or the copy cannot be made.
    void openFoundStore(Epoch::Token generation);
    // On the store thread. (Re)opens the database at `place` with WAL journalling and full
    // synchronisation. The file is created (or corrected) as owner read/write only before SQLite
    // opens it, because SQLite gives the -wal and -shm files the mode of the database file.
    bool openStorage(const StorePlace &place);
    // On the store thread. Whether the database file at `place` exists and may hold a stored state;
    // `readable` is false when the file exists but could not be examined. It is left closed.
    bool storedStatePresent(const StorePlace &place, bool *readable);
    // On the store thread, at the end of a background job: looks for other connections' commits and
    // counts the job finished.
    void jobEnded();
    // Runs `job` on the store thread after every job given before it, and waits until it has run.
    void runAndWait(const std::function<void()> &job);
    // Gives the key to this thread and to the store thread, or drops it from both.
    void setKey(const QByteArray &key);
    void dropKey();
    // Drops this thread's copy of a key that the store thread dropped after failing to open the row
    // with it, unless the key was replaced or dropped since `keyEpoch`.
    void keyFailed(Epoch::Token keyEpoch);

    QByteArray m_key;
    // Raised whenever m_key is set or dropped.
    Epoch m_keyEpoch;
    bool m_databaseOpen = false;
    QByteArray m_baseAdditionalData;
    // Raised when an unlock begins: the steps of an earlier one are overtaken.
    Epoch m_unlock;
    std::atomic<quint64> m_storeGeneration = 0;
    std::atomic<quint64> m_savesCommitted = 0;
    // Background jobs given and not yet finished.
    std::atomic<int> m_jobsInFlight = 0;
    QString m_serverAddress;
    QString m_foundEmptyCopy;
    QString m_setAsideStore;
    bool m_keyMissing = false;
    bool m_setAsideIfKeyMissing = false;
    SecretStore *m_store = nullptr;
    // The connection and the store thread's copy of the key: touched on the store thread only.
    std::unique_ptr<VaultStorage> m_storage;
    std::unique_ptr<Executor> m_thread;
};
