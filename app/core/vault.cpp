#include "vault.h"

#include "durablejson.h"
#include "forkjoin.h"
#include "storethread.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString keyService = QStringLiteral("Tallyway");
const QString earlierKeyService = QStringLiteral("TimerHarbrook");

constexpr char payloadMarker[] = "HBKA";
constexpr char blobMagic[] = "HBK1";
constexpr qsizetype markerSize = 4;
constexpr int keySize = 32;
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

// Both labels are part of every stored row's authenticated data: changing either makes every
// existing store unreadable.
constexpr char baseLabel[] = "tallyway-vault-state-1";
constexpr char currentFormatLabel[] = "payload-format-2";
static_assert(sizeof(baseLabel) - 1 == 22 && sizeof(currentFormatLabel) - 1 == 16);

const QString lockedText = QStringLiteral(
    "KWallet / OS credential storage is locked or unavailable. Online mode remains available; offline writes "
    "are disabled.");
const QString cannotOpenText = QStringLiteral("Secure storage could not be opened; offline writes are disabled.");
const QString keyGenerationText = QStringLiteral("Secure key generation failed");
const QString deniedText = QStringLiteral("OS secure storage denied the key; no plaintext fallback was used.");
const QString databaseText = QStringLiteral("Local encrypted database unavailable");
const QString keyMissingText = QStringLiteral(
    "No key for this server's local store was found in the OS credential storage. If it is locked, unlock it and "
    "reconnect; otherwise set the unreadable store aside in Settings to start a new one. Offline writes are "
    "disabled.");
const QString setAsideFailedText
    = QStringLiteral("The unreadable local store could not be moved aside; nothing was changed.");

// The row is made with a payload of zeros of its final length, which SQLite writes without building
// it in memory; the sealed bytes are then written into it in place.
const QString upsertStatement = QStringLiteral(
    "INSERT INTO vault(id,payload) VALUES(1,zeroblob(?)) ON CONFLICT(id) DO UPDATE SET payload=excluded.payload");
const QString selectStatement = QStringLiteral("SELECT payload FROM vault WHERE id=1");
const QString probeStatement = QStringLiteral("SELECT typeof(payload) FROM vault WHERE id=1");

constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char *bytes(const char *data)
{
    return reinterpret_cast<const unsigned char *>(data);
}

unsigned char *bytes(char *data)
{
    return reinterpret_cast<unsigned char *>(data);
}

void wipe(QByteArray &secret)
{
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    secret.clear();
}

// A copy that shares no buffer with `value`, so that wiping it really erases the only copy we hold.
QByteArray ownCopy(const QByteArray &value)
{
    return QByteArray(value.constData(), value.size());
}

// Starts AES-256-GCM encryption under a fresh random nonce, written to `nonce`, with the
// authenticated data already taken in.
bool startSealing(
    EVP_CIPHER_CTX *context, unsigned char *nonce, const QByteArray &key, const QByteArray &additionalData)
{
    int ignored = 0;
    return context && RAND_bytes(nonce, nonceSize) == 1
        && EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_EncryptInit_ex(context, nullptr, nullptr, bytes(key.constData()), nonce) == 1
        && EVP_EncryptUpdate(context, nullptr, &ignored, bytes(additionalData.constData()), int(additionalData.size()))
        == 1;
}

// Pieces up to this size are gathered into the blob and encrypted there, a chunk at a time, while
// they are still in the cache; a larger piece is encrypted from where it is.
constexpr qsizetype gatherSize = 64 * 1024;

// Seals the plaintext that `pieces` make together (`size` bytes) into `blob`, which has room for
// blobOverhead + size bytes plus one block; the blob is exactly the one the joined plaintext gives.
// No joined copy of the plaintext is ever made: small pieces are copied to their place in the
// ciphertext and encrypted where they lie (GCM encrypts in place and writes exactly as many bytes as
// it reads). On failure whatever plaintext was copied into the blob is wiped.
bool sealPieces(char *blob, const QList<QByteArrayView> &pieces, qsizetype size, const QByteArray &key,
    const QByteArray &additionalData)
{
    std::memcpy(blob, blobMagic, markerSize);
    unsigned char *nonce = bytes(blob + markerSize);
    unsigned char *tag = nonce + nonceSize;
    unsigned char *ciphertext = tag + tagSize;

    const CipherContext context(EVP_CIPHER_CTX_new());
    bool sealed = startSealing(context.get(), nonce, key, additionalData);
    qsizetype done = 0; // bytes of ciphertext written
    qsizetype gathered = 0; // plaintext bytes copied after them, not yet encrypted
    const auto encrypt = [&](const unsigned char *from, qsizetype length) {
        int written = 0;
        sealed = sealed && done + length <= size
            && EVP_EncryptUpdate(context.get(), ciphertext + done, &written, from, int(length)) == 1
            && written == length;
        done += length;
    };
    for (const QByteArrayView piece : pieces) {
        if (!sealed)
            break;
        if (piece.isEmpty())
            continue;
        if (piece.size() >= gatherSize) {
            if (gathered > 0)
                encrypt(ciphertext + done, std::exchange(gathered, 0));
            encrypt(bytes(piece.data()), piece.size());
            continue;
        }
        if (done + gathered + piece.size() > size) {
            sealed = false;
            break;
        }
        std::memcpy(ciphertext + done + gathered, piece.data(), size_t(piece.size()));
        gathered += piece.size();
        if (gathered >= gatherSize)
            encrypt(ciphertext + done, std::exchange(gathered, 0));
    }
    if (gathered > 0)
        encrypt(ciphertext + done, std::exchange(gathered, 0));
    int finalWritten = 0;
    sealed = sealed && done == size && EVP_EncryptFinal_ex(context.get(), ciphertext + done, &finalWritten) == 1
        && finalWritten == 0 && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) == 1;
    if (!sealed)
        OPENSSL_cleanse(ciphertext, size_t(size));
    return sealed;
}

// Whether a plaintext of `size` bytes may be sealed: its blob, 32 bytes longer, must be one that
// unseal() accepts back.
bool sealable(qsizetype size, const QByteArray &key)
{
    return key.size() == keySize && size >= 0 && size <= Vault::maximumBlobSize - Vault::blobOverhead;
}

// The plaintext of the blob at `blob`, or empty with `ok` false.
QByteArray openSealed(const char *blob, qsizetype size, const QByteArray &key, const QByteArray &additionalData,
                      bool *ok)
{
    if (ok)
        *ok = false;
    if (key.size() != keySize || size < Vault::blobOverhead || size > Vault::maximumBlobSize
        || std::memcmp(blob, blobMagic, markerSize) != 0)
        return {};
    const unsigned char *nonce = bytes(blob + markerSize);
    unsigned char tag[tagSize];
    std::memcpy(tag, nonce + nonceSize, tagSize);
    const unsigned char *ciphertext = nonce + nonceSize + tagSize;
    const int ciphertextSize = int(size - Vault::blobOverhead);

    QByteArray plaintext(ciphertextSize + tagSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    int ignored = 0;
    const CipherContext context(EVP_CIPHER_CTX_new());
    const bool opened = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key.constData()), nonce) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &ignored, bytes(additionalData.constData()),
                             int(additionalData.size()))
            == 1
        && EVP_DecryptUpdate(context.get(), bytes(plaintext.data()), &written, ciphertext, ciphertextSize) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag) == 1
        && EVP_DecryptFinal_ex(context.get(), bytes(plaintext.data()) + written, &finalWritten) == 1;
    if (!opened) {
        // The bytes decrypted before the tag check failed are unauthenticated; leave nothing behind.
        wipe(plaintext);
        return {};
    }
    plaintext.truncate(written + finalWritten);
    if (ok)
        *ok = true;
    return plaintext;
}

// openSealed() over the blob at `offset` of `payload`, decrypting in place: on success `payload`
// holds the plaintext alone. A large workspace's state is tens of megabytes, and every buffer of
// that size is memory the system must hand over page by page; this way the row is read into one.
// On failure `payload` is erased and emptied.
bool openSealedInPlace(QByteArray &payload, qsizetype offset, const QByteArray &key, const QByteArray &additionalData)
{
    const qsizetype size = payload.size() - offset;
    char *blob = payload.data() + offset;
    if (key.size() != keySize || size < Vault::blobOverhead || size > Vault::maximumBlobSize
        || std::memcmp(blob, blobMagic, markerSize) != 0) {
        wipe(payload);
        return false;
    }
    unsigned char nonce[nonceSize];
    unsigned char tag[tagSize];
    std::memcpy(nonce, blob + markerSize, nonceSize);
    std::memcpy(tag, blob + markerSize + nonceSize, tagSize);
    unsigned char *ciphertext = bytes(blob + Vault::blobOverhead);
    const int ciphertextSize = int(size - Vault::blobOverhead);

    int written = 0;
    int finalWritten = 0;
    int ignored = 0;
    const CipherContext context(EVP_CIPHER_CTX_new());
    // GCM decrypts in place (the same address in and out) and writes nothing at the final step.
    const bool opened = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key.constData()), nonce) == 1
        && EVP_DecryptUpdate(
               context.get(), nullptr, &ignored, bytes(additionalData.constData()), int(additionalData.size()))
            == 1
        && EVP_DecryptUpdate(context.get(), ciphertext, &written, ciphertext, ciphertextSize) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag) == 1
        && EVP_DecryptFinal_ex(context.get(), ciphertext + written, &finalWritten) == 1
        && written + finalWritten == ciphertextSize;
    if (!opened) {
        // The bytes decrypted before the tag check failed are unauthenticated; leave nothing behind.
        wipe(payload);
        return false;
    }
    const qsizetype start = offset + Vault::blobOverhead;
    std::memmove(payload.data(), payload.constData() + start, size_t(ciphertextSize));
    // The tail still holds the end of the plaintext: erased before it is cut off.
    OPENSSL_cleanse(payload.data() + ciphertextSize, size_t(payload.size() - ciphertextSize));
    payload.truncate(ciphertextSize);
    return true;
}

// The SQLite connection under the Qt driver, or null when the driver is not SQLite's.
sqlite3 *connectionOf(const QSqlDatabase &database)
{
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Plaintext is encrypted and written to the row this much at a time: small enough to stay in the
// processor's cache, large enough that the calls into SQLite cost nothing next to the copying.
constexpr qsizetype rowChunkSize = 256 * 1024;

// Seals the plaintext that `pieces` make together (`size` bytes) into the payload of the stored row,
// which must already be exactly the marker, the blob's header and `size` bytes long: the ciphertext
// is written a chunk at a time as it is made, then the header (marker, "HBK1", nonce and tag) in
// front of it. The bytes are those that the marker and seal() of the joined plaintext give. Neither
// the plaintext nor the sealed payload is ever whole in memory; the one chunk buffer, which holds
// plaintext, is erased whatever happens. On failure the row holds a partial payload, for the caller
// to roll back.
bool sealIntoRow(sqlite3 *connection, const QList<QByteArrayView> &pieces, qsizetype size, const QByteArray &key,
    const QByteArray &additionalData)
{
    constexpr qsizetype headerSize = markerSize + Vault::blobOverhead;
    sqlite3_blob *blob = nullptr;
    if (sqlite3_blob_open(connection, "main", "vault", "payload", 1, 1, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return false;
    }
    if (sqlite3_blob_bytes(blob) != headerSize + size) {
        sqlite3_blob_close(blob);
        return false;
    }

    char header[headerSize];
    std::memcpy(header, payloadMarker, markerSize);
    std::memcpy(header + markerSize, blobMagic, markerSize);
    unsigned char *nonce = bytes(header + 2 * markerSize);
    unsigned char *tag = nonce + nonceSize;
    const CipherContext context(EVP_CIPHER_CTX_new());
    bool sealed = startSealing(context.get(), nonce, key, additionalData);

    // One block beyond the chunk only honours EVP's buffer contract: GCM writes as many bytes as it reads.
    const auto chunk = std::make_unique<unsigned char[]>(size_t(rowChunkSize + tagSize));
    qsizetype filled = 0; // plaintext bytes gathered in the chunk
    qsizetype written = 0; // ciphertext bytes written to the row
    // Encrypts `length` bytes from `from` (the chunk itself or a piece) into the chunk and writes them.
    const auto encrypt = [&](const unsigned char *from, qsizetype length) {
        int made = 0;
        sealed = sealed && written + length <= size
            && EVP_EncryptUpdate(context.get(), chunk.get(), &made, from, int(length)) == 1 && made == length
            && sqlite3_blob_write(blob, chunk.get(), int(length), int(headerSize + written)) == SQLITE_OK;
        written += length;
    };
    for (const QByteArrayView piece : pieces) {
        const unsigned char *from = bytes(piece.data());
        qsizetype left = piece.size();
        while (sealed && left > 0) {
            if (filled == 0 && left >= rowChunkSize) {
                // A whole chunk of one piece is encrypted from where it lies, without being copied first.
                encrypt(from, rowChunkSize);
                from += rowChunkSize;
                left -= rowChunkSize;
                continue;
            }
            const qsizetype taken = std::min(left, rowChunkSize - filled);
            std::memcpy(chunk.get() + filled, from, size_t(taken));
            filled += taken;
            from += taken;
            left -= taken;
            if (filled == rowChunkSize)
                encrypt(chunk.get(), std::exchange(filled, 0));
        }
    }
    if (sealed && filled > 0)
        encrypt(chunk.get(), std::exchange(filled, 0));
    int finalWritten = 0;
    sealed = sealed && written == size && EVP_EncryptFinal_ex(context.get(), chunk.get(), &finalWritten) == 1
        && finalWritten == 0 && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) == 1
        && sqlite3_blob_write(blob, header, int(headerSize), 0) == SQLITE_OK;
    OPENSSL_cleanse(chunk.get(), size_t(rowChunkSize + tagSize));
    return sqlite3_blob_close(blob) == SQLITE_OK && sealed;
}

// The stored payload read through SQLite's incremental blob reading, straight into the one buffer
// that is then decrypted in place (a plain query hands over two copies of it); false when that is
// not possible, for the caller to read it by query.
bool readBlob(const QSqlDatabase &database, QByteArray *payload)
{
    sqlite3 *connection = connectionOf(database);
    sqlite3_blob *blob = nullptr;
    if (!connection || sqlite3_blob_open(connection, "main", "vault", "payload", 1, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return false;
    }
    const int size = sqlite3_blob_bytes(blob);
    QByteArray read(size, Qt::Uninitialized);
    ForkJoin::prefault(read.data(), read.size());
    const bool done = sqlite3_blob_read(blob, read.data(), size, 0) == SQLITE_OK;
    sqlite3_blob_close(blob);
    if (!done)
        return false;
    *payload = std::move(read);
    return true;
}

// Creates the file, or corrects an existing one, as owner read/write only; false when the file can
// be neither created nor opened for writing. A mode that cannot be changed (another owner's file)
// is left to SQLite to cope with, as the mode never decides whether the store opens.
bool createRestricted(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, ownerOnly);
    if (descriptor < 0)
        return false;
    ::fchmod(descriptor, ownerOnly);
    ::close(descriptor);
    return true;
}


// The database file and its -wal and -shm files under "<name>.<label>-<UTC time>.sqlite" beside
// them, copied or moved; the new database path, or empty when any of them failed.
QString filesAside(const QString &path, const QString &name, const QString &label, bool move)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = folder + QLatin1Char('/') + name + QLatin1Char('.') + label + QLatin1Char('-') + stamp;
    QString aside = base + QStringLiteral(".sqlite");
    for (int attempt = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QStringLiteral("-wal"))
         || QFileInfo::exists(aside + QStringLiteral("-shm"));
         ++attempt)
        aside = base + QStringLiteral("-%1.sqlite").arg(attempt);
    if (!QFileInfo(path).isFile())
        return {};
    // All or nothing: a file moved before a later one failed goes back, a partial copy is removed
    // (only the copy: what was on disk stays where it was).
    QStringList done;
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        const QString from = path + suffix;
        if (!suffix.isEmpty() && !QFileInfo::exists(from))
            continue;
        const QString to = aside + suffix;
        if (move ? QFile::rename(from, to) : QFile::copy(from, to)) {
            ::chmod(QFile::encodeName(to).constData(), ownerOnly);
            done.append(suffix);
            continue;
        }
        for (const QString &undo : std::as_const(done)) {
            if (move)
                QFile::rename(aside + undo, path + undo);
            else
                QFile::remove(aside + undo);
        }
        return {};
    }
    return aside;
}

} // namespace

// The connection and the store thread's copy of the key. Only the store thread touches it, apart
// from its making and its end once the thread has stopped.
struct Vault::Storage
{
    struct Loaded
    {
        QJsonObject state;
        bool trusted = false;
        // The row failed authentication and the key was dropped.
        bool keyFailed = false;
    };

    explicit Storage(QString name)
        : connectionName(std::move(name))
    {
    }

    bool usable() const { return key.size() == keySize && database.isOpen(); }
    bool open(const QString &folder, const QString &path, const QByteArray &additionalData);
    void close();
    // Closes the database and removes the connection; drops the key.
    void end();
    // Whether the open database holds the row (without reading the payload, which may be tens of
    // megabytes); nothing when that cannot be told.
    std::optional<bool> rowFound();
    bool save(const QList<QByteArrayView> &pieces, std::atomic<quint64> &committed);
    Loaded load();
    // Moves `generation` on when another connection committed since the last look (SQLite changes
    // data_version for a connection only when another one commits) or when it cannot be told.
    void lookForOtherCommits(std::atomic<quint64> &generation);

    const QString connectionName;
    QSqlDatabase database;
    QByteArray key;
    QByteArray baseAdditionalData;
    qint64 dataVersion = -1;
};

bool Vault::Storage::open(const QString &folder, const QString &path, const QByteArray &additionalData)
{
    close();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    // The mode must be right before SQLite creates -wal and -shm, which copy the database file's mode.
    if (!createRestricted(path))
        return false;
    for (const QString &companion : { path + QStringLiteral("-wal"), path + QStringLiteral("-shm") }) {
        if (QFileInfo::exists(companion))
            ::chmod(QFile::encodeName(companion).constData(), ownerOnly);
    }
    if (!database.isValid())
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(path);
    if (!database.open())
        return false;
    // Every save rewrites one blob of up to tens of megabytes; 64 KiB pages (taken only by a new file)
    // halve the time of writing and checkpointing it. The other statements are run on every open.
    bool prepared = true;
    {
        QSqlQuery query(database);
        for (const QString &statement :
             { QStringLiteral("PRAGMA page_size=65536"), QStringLiteral("PRAGMA journal_mode=WAL"),
                 QStringLiteral("PRAGMA synchronous=FULL"),
                 QStringLiteral("CREATE TABLE IF NOT EXISTS vault (id INTEGER PRIMARY KEY CHECK(id=1), payload BLOB NOT "
                                "NULL)") }) {
            if (!query.exec(statement)) {
                prepared = false;
                break;
            }
            query.finish();
        }
    }
    if (!prepared) {
        close();
        return false;
    }
    baseAdditionalData = additionalData;
    // Opening counts as a change already; only what other connections commit from now on does.
    dataVersion = -1;
    std::atomic<quint64> ignored = 0;
    lookForOtherCommits(ignored);
    return true;
}

void Vault::Storage::close()
{
    if (database.isOpen())
        database.close();
}

void Vault::Storage::end()
{
    close();
    database = QSqlDatabase();
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    wipe(key);
}

std::optional<bool> Vault::Storage::rowFound()
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT 1 FROM vault WHERE id=1")))
        return std::nullopt;
    return query.next() || query.lastError().type() != QSqlError::NoError;
}

bool Vault::Storage::save(const QList<QByteArrayView> &pieces, std::atomic<quint64> &committed)
{
    qsizetype size = 0;
    QByteArrayView first;
    QByteArrayView last;
    for (const QByteArrayView piece : pieces) {
        if (piece.isEmpty())
            continue;
        if (first.isEmpty())
            first = piece;
        last = piece;
        size += piece.size();
    }
    if (!usable() || !first.startsWith('{') || !last.endsWith('}') || !sealable(size, key))
        return false;
    sqlite3 *connection = connectionOf(database);
    if (!connection || !database.transaction())
        return false;
    bool written = false;
    {
        QSqlQuery query(database);
        if (query.prepare(upsertStatement)) {
            query.addBindValue(qlonglong(markerSize + blobOverhead + size));
            written = query.exec();
        }
    }
    const QByteArray additionalData = baseAdditionalData + '\n' + currentFormatLabel;
    written = written && sealIntoRow(connection, pieces, size, key, additionalData);
    if (!written || !database.commit()) {
        database.rollback();
        return false;
    }
    ++committed;
    // Without this the last thousand pages (64 MB at our page size) of saved state may live only
    // in the -wal file. Nothing else reads the database, so a passive checkpoint completes.
    QSqlQuery checkpoint(database);
    checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    return true;
}

Vault::Storage::Loaded Vault::Storage::load()
{
    Loaded loaded;
    if (!usable())
        return loaded;
    QByteArray payload;
    {
        // Whether there is a row, and whether it holds a blob, without reading it.
        QSqlQuery query(database);
        query.setForwardOnly(true);
        if (!query.exec(probeStatement))
            return loaded;
        if (!query.next()) {
            loaded.trusted = query.lastError().type() == QSqlError::NoError;
            return loaded;
        }
        const bool isBlob = query.value(0).toString() == QLatin1String("blob");
        query.finish();
        if (!isBlob || !readBlob(database, &payload)) {
            if (!query.exec(selectStatement) || !query.next())
                return loaded;
            payload = query.value(0).toByteArray();
        }
    }

    const bool current = payload.startsWith(payloadMarker);
    const qsizetype offset = current ? markerSize : 0;
    const QByteArray additionalData = current ? baseAdditionalData + '\n' + currentFormatLabel : baseAdditionalData;
    payload.detach();
    if (!openSealedInPlace(payload, offset, key, additionalData)) {
        // Without the key no later save can replace the row that could not be read.
        wipe(key);
        loaded.keyFailed = true;
        return loaded;
    }
    QByteArray plaintext = std::move(payload);
    QJsonParseError error;
    const QJsonDocument document = DurableJson::parse(plaintext, &error);
    wipe(plaintext);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return loaded;
    loaded.trusted = true;
    loaded.state = document.object();
    return loaded;
}

void Vault::Storage::lookForOtherCommits(std::atomic<quint64> &generation)
{
    if (!database.isOpen())
        return;
    QSqlQuery query(database);
    const qint64 version
        = query.exec(QStringLiteral("PRAGMA data_version")) && query.next() ? query.value(0).toLongLong() : -2;
    if (version != dataVersion || version < 0) {
        dataVersion = version;
        ++generation;
    }
}

Vault::Vault(QObject *parent)
    : Vault(nullptr, parent)
{
}

Vault::Vault(SecretStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store ? store : new KeychainSecretStore(this))
    , m_storage(std::make_unique<Storage>(QUuid::createUuid().toString()))
    , m_thread(new StoreThread(this))
{
}

Vault::~Vault()
{
    // Every job given before runs first: a background save is a change the user was told is kept.
    m_thread->call([this] { m_storage->end(); });
    m_thread->stop();
    wipe(m_key);
}

QString Vault::keyName(const QString &serverAddress)
{
    return QString::fromLatin1(QCryptographicHash::hash(serverAddress.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString Vault::databasePath(const QString &serverAddress)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/')
        + keyName(serverAddress) + QStringLiteral(".sqlite");
}

quint64 Vault::storeGeneration()
{
    // A background job looks when it ends; while one is waiting or running, the figure it leaves
    // is the one given, so that the window never waits for a save here.
    if (m_databaseOpen && m_jobsInFlight.load() == 0)
        m_thread->call([this] { m_storage->lookForOtherCommits(m_storeGeneration); });
    return m_storeGeneration.load();
}

bool Vault::usable() const
{
    return m_key.size() == keySize && m_databaseOpen;
}

QString Vault::serverAddress() const
{
    return m_serverAddress;
}

QByteArray Vault::seal(const QByteArray &plaintext, const QByteArray &key, const QByteArray &additionalData)
{
    if (!sealable(plaintext.size(), key))
        return {};
    // The extra block only honours EVP's buffer contract: GCM writes exactly as many bytes as it reads.
    QByteArray blob(blobOverhead + plaintext.size() + tagSize, Qt::Uninitialized);
    if (!sealPieces(blob.data(), { plaintext }, plaintext.size(), key, additionalData))
        return {};
    blob.truncate(blobOverhead + plaintext.size());
    return blob;
}

QByteArray Vault::unseal(const QByteArray &blob, const QByteArray &key, const QByteArray &additionalData, bool *ok)
{
    return openSealed(blob.constData(), blob.size(), key, additionalData, ok);
}
void Vault::unlock(const QString &serverAddress)
{
    startUnlock(serverAddress, false);
}

void Vault::unlockSettingAside(const QString &serverAddress)
{
    startUnlock(serverAddress, true);
}

void Vault::startUnlock(const QString &serverAddress, bool setAsideIfKeyMissing)
{
    const quint64 generation = ++m_unlockGeneration;
    ++m_storeGeneration;
    closeDatabase();
    dropKey();
    m_foundEmptyCopy.clear();
    m_setAsideStore.clear();
    m_keyMissing = false;
    m_setAsideIfKeyMissing = setAsideIfKeyMissing;
    m_serverAddress = serverAddress;
    m_baseAdditionalData = QByteArray(baseLabel) + '\n' + serverAddress.toUtf8();
    const QString name = keyName(serverAddress);
    m_store->read(keyService, name, this, [this, generation, name](const SecretStore::Result &result) {
        onKeyRead(generation, name, result);
    });
}

void Vault::onKeyRead(quint64 generation, const QString &name, const SecretStore::Result &result)
{
    if (generation != m_unlockGeneration)
        return;
    switch (result.error) {
    case SecretStore::Error::None:
        setKey(result.value);
        if (m_key.size() == keySize && openFoundStore()) {
            Q_EMIT ready();
            return;
        }
        dropKey();
        Q_EMIT unavailable(cannotOpenText);
        return;
    case SecretStore::Error::EntryNotFound:
        m_store->read(earlierKeyService, name, this, [this, generation, name](const SecretStore::Result &earlier) {
            onEarlierKeyRead(generation, name, earlier);
        });
        return;
    case SecretStore::Error::Other:
        break;
    }
    Q_EMIT unavailable(lockedText);
}

void Vault::onEarlierKeyRead(quint64 generation, const QString &name, const SecretStore::Result &result)
{
    if (generation != m_unlockGeneration)
        return;
    if (result.error == SecretStore::Error::None && result.value.size() == keySize) {
        storeKey(generation, name, ownCopy(result.value), true);
        return;
    }
    if (result.error != SecretStore::Error::EntryNotFound) {
        Q_EMIT unavailable(lockedText);
        return;
    }
    // Neither service admits to a key. If this server already has a stored state, its key is most
    // likely only hidden (a locked collection); a new key would replace it and strand the row.
    bool readable = true;
    if (storedStatePresent(&readable)) {
        if (!readable) {
            Q_EMIT unavailable(databaseText);
            return;
        }
        // The collection may only be locked, so the store is moved aside only when the user asked.
        if (!m_setAsideIfKeyMissing) {
            m_keyMissing = true;
            Q_EMIT unavailable(keyMissingText);
            return;
        }
        m_setAsideStore = keepAside(QStringLiteral("unreadable"), true);
        if (m_setAsideStore.isEmpty()) {
            m_keyMissing = true;
            Q_EMIT unavailable(setAsideFailedText);
            return;
        }
    }
    QByteArray key(keySize, Qt::Uninitialized);
    if (RAND_bytes(bytes(key.data()), keySize) != 1) {
        wipe(key);
        Q_EMIT unavailable(keyGenerationText);
        return;
    }
    storeKey(generation, name, key, false);
    wipe(key);
}

void Vault::storeKey(quint64 generation, const QString &name, const QByteArray &key, bool takenOver)
{
    const QByteArray held = ownCopy(key);
    m_store->write(keyService, name, held, this,
                   [this, generation, name, held, takenOver](const SecretStore::Result &result) {
                       onKeyStored(generation, name, held, takenOver, result);
                   });
}

void Vault::onKeyStored(quint64 generation, const QString &name, const QByteArray &key, bool takenOver,
                        const SecretStore::Result &result)
{
    if (generation != m_unlockGeneration)
        return;
    if (result.error != SecretStore::Error::None) {
        Q_EMIT unavailable(deniedText);
        return;
    }
    setKey(key);
    // A store begun under this key holds a state from the start, so that a store found without one
    // later has been emptied by something else.
    if (!openDatabase() || (!rowPresent() && !save(QJsonObject()))) {
        closeDatabase();
        dropKey();
        Q_EMIT unavailable(databaseText);
        return;
    }
    // Only now that the database has opened with the copied key may the earlier entry go.
    if (takenOver)
        m_store->remove(earlierKeyService, name, this, {});
    Q_EMIT ready();
}

bool Vault::storedStatePresent(bool *readable)
{
    *readable = true;
    if (!QFileInfo::exists(databasePath(m_serverAddress)))
        return false;
    if (!openDatabase()) {
        *readable = false;
        return true;
    }
    std::optional<bool> found;
    m_thread->call([&] { found = m_storage->rowFound(); });
    closeDatabase();
    *readable = found.has_value();
    return found.value_or(true);
}

bool Vault::openFoundStore()
{
    const QFileInfo before(databasePath(m_serverAddress));
    const bool existed = before.exists();
    if (existed && before.isFile() && before.size() == 0) {
        // Opening an empty database file makes SQLite delete its write-ahead log, which may still
        // hold the last saved state: the files are copied as they are before anything opens them.
        m_foundEmptyCopy = keepAside(QStringLiteral("found-empty"), false);
        return !m_foundEmptyCopy.isEmpty() && openDatabase();
    }
    if (!openDatabase())
        return false;
    if (!existed || rowPresent())
        return true;
    closeDatabase();
    m_foundEmptyCopy = keepAside(QStringLiteral("found-empty"), false);
    return !m_foundEmptyCopy.isEmpty() && openDatabase();
}

bool Vault::rowPresent()
{
    std::optional<bool> found;
    m_thread->call([&] { found = m_storage->rowFound(); });
    return found.value_or(true);
}

QString Vault::keepAside(const QString &label, bool move)
{
    const QString path = databasePath(m_serverAddress);
    const QString name = keyName(m_serverAddress);
    QString aside;
    // After every job given before it, so that no save is writing the files while they are taken.
    m_thread->call([&] { aside = filesAside(path, name, label, move); });
    return aside;
}

bool Vault::openDatabase()
{
    ++m_storeGeneration;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString path = databasePath(m_serverAddress);
    bool opened = false;
    m_thread->call([&] { opened = m_storage->open(folder, path, m_baseAdditionalData); });
    m_databaseOpen = opened;
    return opened;
}

bool Vault::save(const QJsonObject &state)
{
    if (!usable())
        return false;
    return saveSerialized(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

bool Vault::saveSerialized(const QByteArray &compactJson)
{
    return saveSerialized(QList<QByteArrayView> { compactJson });
}

bool Vault::saveSerialized(const QList<QByteArrayView> &pieces)
{
    ++m_storeGeneration;
    bool saved = false;
    m_thread->call([&] { saved = m_storage->save(pieces, m_savesCommitted); });
    return saved;
}

void Vault::saveInBackground(QList<QByteArray> pieces, std::function<void(bool committed)> done)
{
    ++m_storeGeneration;
    ++m_jobsInFlight;
    m_thread->post([this, pieces = std::move(pieces), done = std::move(done)]() mutable {
        const QList<QByteArrayView> views(pieces.cbegin(), pieces.cend());
        const bool committed = m_storage->save(views, m_savesCommitted);
        finishJob([done = std::move(done), committed] {
            if (done)
                done(committed);
        });
    });
}

QJsonObject Vault::load(bool *trusted)
{
    if (trusted)
        *trusted = false;
    if (!usable())
        return {};
    const quint64 keyEpoch = m_keyEpoch;
    Storage::Loaded loaded;
    m_thread->call([&] { loaded = m_storage->load(); });
    if (loaded.keyFailed)
        keyFailed(keyEpoch);
    if (trusted)
        *trusted = loaded.trusted;
    return loaded.state;
}

void Vault::loadInBackground(std::function<void(QJsonObject state, bool trusted)> done)
{
    ++m_jobsInFlight;
    m_thread->post([this, keyEpoch = m_keyEpoch, done = std::move(done)]() mutable {
        Storage::Loaded loaded = m_storage->load();
        finishJob([this, keyEpoch, done = std::move(done), loaded = std::move(loaded)] {
            if (loaded.keyFailed)
                keyFailed(keyEpoch);
            if (done)
                done(loaded.state, loaded.trusted);
        });
    });
}

void Vault::finishJob(std::function<void()> report)
{
    m_storage->lookForOtherCommits(m_storeGeneration);
    --m_jobsInFlight;
    QMetaObject::invokeMethod(this, std::move(report), Qt::QueuedConnection);
}

void Vault::closeDatabase()
{
    m_thread->call([this] { m_storage->close(); });
    m_databaseOpen = false;
}

void Vault::setKey(const QByteArray &key)
{
    wipe(m_key);
    m_key = ownCopy(key);
    ++m_keyEpoch;
    m_thread->post([this, held = ownCopy(key)]() mutable {
        wipe(m_storage->key);
        m_storage->key = std::exchange(held, QByteArray());
    });
}

void Vault::dropKey()
{
    wipe(m_key);
    ++m_keyEpoch;
    m_thread->post([this] { wipe(m_storage->key); });
}

void Vault::keyFailed(quint64 keyEpoch)
{
    // The store thread has dropped its copy already; a later key is not this one.
    if (keyEpoch != m_keyEpoch)
        return;
    wipe(m_key);
    ++m_keyEpoch;
}
