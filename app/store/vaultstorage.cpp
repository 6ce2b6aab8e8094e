#include "store/vaultstorage.h"

#include "store/vault.h"
#include "store/vaultformat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <openssl/crypto.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace VaultFormat;

namespace {

// The row is made with a payload of zeros of its final length, which SQLite writes without building
// it in memory; the sealed bytes are then written into it in place.
QString upsertStatement()
{
    return QStringLiteral(
        "INSERT INTO vault(id,payload) VALUES(1,zeroblob(?)) ON CONFLICT(id) DO UPDATE SET payload=excluded.payload");
}
QString selectStatement()
{
    return QStringLiteral("SELECT payload FROM vault WHERE id=1");
}
QString probeStatement()
{
    return QStringLiteral("SELECT typeof(payload) FROM vault WHERE id=1");
}

constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;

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

// Seals the plaintext that `pieces` make together (`pieces.size()` bytes) into the payload of the
// stored row, which must already be exactly the marker, the blob's header and that many bytes long:
// the ciphertext is written a chunk at a time as it is made, then the header (marker, "HBK1", nonce
// and tag) in front of it. The bytes are those that the marker and seal() of the joined plaintext
// give. Neither the plaintext nor the sealed payload is ever whole in memory; the one chunk buffer,
// which holds plaintext, is erased whatever happens. The plaintext must be the text of one object
// ('{' first, '}' last) of exactly the size announced. On failure the row holds a partial payload,
// for the caller to roll back.
bool sealIntoRow(sqlite3 *connection, Vault::Pieces &pieces, const QByteArray &key, const QByteArray &additionalData)
{
    const qsizetype size = pieces.size();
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
    char firstByte = 0;
    char lastByte = 0;
    QByteArrayView piece;
    while (sealed && pieces.next(piece)) {
        if (piece.isEmpty())
            continue;
        if (written + filled == 0)
            firstByte = piece.front();
        lastByte = piece.back();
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
    sealed = sealed && written == size && firstByte == '{' && lastByte == '}'
        && EVP_EncryptFinal_ex(context.get(), chunk.get(), &finalWritten) == 1 && finalWritten == 0
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) == 1
        && sqlite3_blob_write(blob, header, int(headerSize), 0) == SQLITE_OK;
    OPENSSL_cleanse(chunk.get(), size_t(rowChunkSize + tagSize));
    return sqlite3_blob_close(blob) == SQLITE_OK && sealed;
}

enum class RowOpening { Opened, Unauthentic, Unread, NotCurrent };

// Reads the row of the current format a chunk at a time, opens each chunk where it lies and hands its
// plaintext to `reader`: neither the sealed payload nor the plaintext is ever whole in memory. What
// the reader made of the pieces is proven only by Opened; the chunk buffer is erased whatever
// happens. NotCurrent, having given no piece, when the row is not one of the current format (or
// cannot be read by blob), for the caller to read it whole.
RowOpening openRowInPieces(
    sqlite3 *connection, const QByteArray &key, const QByteArray &additionalData, const Vault::PlaintextReader &reader)
{
    constexpr qsizetype headerSize = markerSize + Vault::blobOverhead;
    sqlite3_blob *blob = nullptr;
    if (!connection || sqlite3_blob_open(connection, "main", "vault", "payload", 1, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return RowOpening::NotCurrent;
    }
    const qsizetype size = sqlite3_blob_bytes(blob);
    char header[headerSize];
    if (size < headerSize || sqlite3_blob_read(blob, header, int(headerSize), 0) != SQLITE_OK
        || std::memcmp(header, payloadMarker, markerSize) != 0) {
        sqlite3_blob_close(blob);
        return RowOpening::NotCurrent;
    }
    if (size - markerSize > Vault::maximumBlobSize) {
        sqlite3_blob_close(blob);
        return RowOpening::Unauthentic;
    }
    Opening opening(header + markerSize, key, additionalData);
    // One block beyond the chunk only honours EVP's buffer contract: GCM writes as many bytes as it reads.
    const auto chunk = std::make_unique<char[]>(size_t(rowChunkSize + tagSize));
    bool read = true;
    for (qsizetype at = headerSize; at < size;) {
        const qsizetype length = std::min(rowChunkSize, size - at);
        if (sqlite3_blob_read(blob, chunk.get(), int(length), int(at)) != SQLITE_OK) {
            read = false;
            break;
        }
        if (!opening.update(chunk.get(), chunk.get(), length))
            break;
        reader(QByteArrayView(chunk.get(), length));
        at += length;
    }
    OPENSSL_cleanse(chunk.get(), size_t(rowChunkSize + tagSize));
    sqlite3_blob_close(blob);
    if (!read)
        return RowOpening::Unread;
    return opening.finish() ? RowOpening::Opened : RowOpening::Unauthentic;
}

// The stored payload read through SQLite's incremental blob reading, straight into the one buffer
// that is then decrypted in place (a plain query hands over two copies of it), with
// Vault::readAheadRoom to spare after it; false when that is not possible, for the caller to read it
// by query.
bool readBlob(const QSqlDatabase &database, QByteArray *payload)
{
    sqlite3 *connection = connectionOf(database);
    sqlite3_blob *blob = nullptr;
    if (!connection || sqlite3_blob_open(connection, "main", "vault", "payload", 1, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return false;
    }
    const int size = sqlite3_blob_bytes(blob);
    QByteArray read;
    read.reserve(qsizetype(size) + Vault::readAheadRoom);
    read.resize(size);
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

} // namespace

VaultStorage::VaultStorage(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
}

VaultStorage::~VaultStorage()
{
    wipe(m_key);
}

void VaultStorage::setKey(QByteArray key)
{
    wipe(m_key);
    m_key = std::move(key);
}

void VaultStorage::dropKey()
{
    wipe(m_key);
}

bool VaultStorage::usable() const
{
    return m_key.size() == keySize && m_database.isOpen();
}

bool VaultStorage::open(const QString &folder, const QString &path, const QByteArray &additionalData)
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
    if (!m_database.isValid())
        m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_database.setDatabaseName(path);
    if (!m_database.open())
        return false;
    // Every save rewrites one blob of up to tens of megabytes; 64 KiB pages (taken only by a new file)
    // halve the time of writing and checkpointing it. The other statements are run on every open.
    bool prepared = true;
    {
        QSqlQuery query(m_database);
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
    m_baseAdditionalData = additionalData;
    // Opening counts as a change already; only what other connections commit from now on does.
    m_lastDataVersion = dataVersion();
    return true;
}

void VaultStorage::close()
{
    if (m_database.isOpen())
        m_database.close();
}

void VaultStorage::end()
{
    close();
    m_database = QSqlDatabase();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
    wipe(m_key);
}

std::optional<bool> VaultStorage::rowFound()
{
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT 1 FROM vault WHERE id=1")))
        return std::nullopt;
    return query.next() || query.lastError().type() != QSqlError::NoError;
}

bool VaultStorage::save(Vault::Pieces pieces, std::atomic<quint64> &committed)
{
    const qsizetype size = pieces.size();
    if (!usable() || size < 2 || !sealable(size, m_key))
        return false;
    sqlite3 *connection = connectionOf(m_database);
    if (!connection || !m_database.transaction())
        return false;
    bool written = false;
    {
        QSqlQuery query(m_database);
        if (query.prepare(upsertStatement())) {
            query.addBindValue(qlonglong(markerSize + Vault::blobOverhead + size));
            written = query.exec();
        }
    }
    const QByteArray additionalData = m_baseAdditionalData + '\n' + currentFormatLabel;
    written = written && sealIntoRow(connection, pieces, m_key, additionalData);
    if (!written || !m_database.commit()) {
        m_database.rollback();
        return false;
    }
    ++committed;
    // Without this the last thousand pages (64 MB at our page size) of saved state may live only
    // in the -wal file. Nothing else reads the database, so a passive checkpoint completes.
    QSqlQuery checkpoint(m_database);
    checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    return true;
}

VaultStorage::Loaded VaultStorage::load(const Vault::PlaintextReader *reader)
{
    Loaded loaded;
    if (!usable())
        return loaded;
    QByteArray payload;
    {
        // Whether there is a row, and whether it holds a blob, without reading it.
        QSqlQuery query(m_database);
        query.setForwardOnly(true);
        if (!query.exec(probeStatement()))
            return loaded;
        if (!query.next()) {
            loaded.opened = query.lastError().type() == QSqlError::NoError;
            return loaded;
        }
        loaded.held = true;
        const bool isBlob = query.value(0).toString() == QLatin1String("blob");
        query.finish();
        if (isBlob && reader) {
            const RowOpening opened = openRowInPieces(
                connectionOf(m_database), m_key, m_baseAdditionalData + '\n' + currentFormatLabel, *reader);
            if (opened != RowOpening::NotCurrent) {
                if (opened == RowOpening::Unauthentic) {
                    // Without the key no later save can replace the row that could not be read.
                    wipe(m_key);
                    loaded.keyFailed = true;
                }
                loaded.opened = opened == RowOpening::Opened;
                return loaded;
            }
        }
        if (!isBlob || !readBlob(m_database, &payload)) {
            if (!query.exec(selectStatement()) || !query.next())
                return loaded;
            payload = query.value(0).toByteArray();
        }
    }

    const bool current = payload.startsWith(payloadMarker);
    const qsizetype offset = current ? markerSize : 0;
    const QByteArray additionalData = current ? m_baseAdditionalData + '\n' + currentFormatLabel : m_baseAdditionalData;
    payload.detach();
    if (!openSealedInPlace(payload, offset, m_key, additionalData)) {
        // Without the key no later save can replace the row that could not be read.
        wipe(m_key);
        loaded.keyFailed = true;
        return loaded;
    }
    if (reader) {
        (*reader)(QByteArrayView(payload));
        wipe(payload);
    } else {
        loaded.plaintext = std::move(payload);
    }
    loaded.opened = true;
    return loaded;
}

void VaultStorage::lookForOtherCommits(std::atomic<quint64> &generation)
{
    if (!m_database.isOpen())
        return;
    const qint64 version = dataVersion();
    if (version != m_lastDataVersion || version < 0) {
        m_lastDataVersion = version;
        ++generation;
    }
}

qint64 VaultStorage::dataVersion()
{
    QSqlQuery query(m_database);
    return query.exec(QStringLiteral("PRAGMA data_version")) && query.next() ? query.value(0).toLongLong() : -2;
}

QString VaultStorage::keepAside(const QString &path, const QString &name, const QString &label, bool move)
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
