#include "store/vault.h"

#include "store/executor.h"
#include "store/vaultformat.h"
#include "store/vaultstorage.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <openssl/rand.h>

#include <optional>
#include <utility>

using namespace VaultFormat;

namespace {

QString keyService()
{
    return QStringLiteral("Tallyway");
}
QString earlierKeyService()
{
    return QStringLiteral("TimerHarbrook");
}

QString lockedText()
{
    return QStringLiteral(
        "KWallet / OS credential storage is locked or unavailable. Online mode remains available; offline writes "
        "are disabled.");
}
QString cannotOpenText()
{
    return QStringLiteral("Secure storage could not be opened; offline writes are disabled.");
}
QString keyGenerationText()
{
    return QStringLiteral("Secure key generation failed");
}
QString deniedText()
{
    return QStringLiteral("OS secure storage denied the key; no plaintext fallback was used.");
}
QString databaseText()
{
    return QStringLiteral("Local encrypted database unavailable");
}
QString keyMissingText()
{
    return QStringLiteral(
        "No key for this server's local store was found in the OS credential storage. If it is locked, unlock it and "
        "reconnect; otherwise set the unreadable store aside in Settings to start a new one. Offline writes are "
        "disabled.");
}
QString setAsideFailedText()
{
    return QStringLiteral("The unreadable local store could not be moved aside; nothing was changed.");
}

} // namespace

Vault::Vault(QObject *parent)
    : Vault(nullptr, parent)
{
}

Vault::Vault(SecretStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store ? store : new KeychainSecretStore(this))
    , m_storage(std::make_unique<VaultStorage>(QUuid::createUuid().toString()))
    , m_thread(std::make_unique<Executor>(QStringLiteral("Tallyway store"), this, Executor::AtStop::Run))
{
}

void Vault::prepareSecretStore()
{
    if (qobject_cast<KeychainSecretStore *>(m_store))
        m_thread->run([] { KeychainSecretStore::prepare(); });
}

Vault::~Vault()
{
    // Every job given before runs first: a background save is a change the user was told is kept.
    m_thread->run([this] { m_storage->end(); });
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
        runAndWait([this] { m_storage->lookForOtherCommits(m_storeGeneration); });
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
    const Epoch::Token generation = m_unlock.raise();
    ++m_storeGeneration;
    // Closed after every job given before (background saves still go to the store they were given
    // for), without waiting for them: nothing of unlocking waits on this thread.
    m_databaseOpen = false;
    m_thread->run([this] { m_storage->close(); });
    dropKey();
    m_foundEmptyCopy.clear();
    m_setAsideStore.clear();
    m_keyMissing = false;
    m_setAsideIfKeyMissing = setAsideIfKeyMissing;
    m_serverAddress = serverAddress;
    m_baseAdditionalData = QByteArray(baseLabel) + '\n' + serverAddress.toUtf8();
    const QString name = keyName(serverAddress);
    m_store->read(keyService(), name, this,
        [this, generation, name](const SecretStore::Result &result) { onKeyRead(generation, name, result); });
}

void Vault::onKeyRead(Epoch::Token generation, const QString &name, const SecretStore::Result &result)
{
    if (!m_unlock.isCurrent(generation))
        return;
    switch (result.error) {
    case SecretStore::Error::None:
        setKey(result.value);
        if (m_key.size() != keySize) {
            dropKey();
            Q_EMIT unavailable(cannotOpenText());
            return;
        }
        openFoundStore(generation);
        return;
    case SecretStore::Error::EntryNotFound:
        m_store->read(earlierKeyService(), name, this, [this, generation, name](const SecretStore::Result &earlier) {
            onEarlierKeyRead(generation, name, earlier);
        });
        return;
    case SecretStore::Error::Other:
        break;
    }
    Q_EMIT unavailable(lockedText());
}

void Vault::onEarlierKeyRead(Epoch::Token generation, const QString &name, const SecretStore::Result &result)
{
    if (!m_unlock.isCurrent(generation))
        return;
    if (result.error == SecretStore::Error::None && result.value.size() == keySize) {
        storeKey(generation, name, ownCopy(result.value), true);
        return;
    }
    if (result.error != SecretStore::Error::EntryNotFound) {
        Q_EMIT unavailable(lockedText());
        return;
    }
    // Neither service admits to a key. If this server already has a stored state, its key is most
    // likely only hidden (a locked collection); a new key would replace it and strand the row. The
    // collection may only be locked, so the store is moved aside only when the user asked.
    const auto look = [this, place = storePlace(), setAside = m_setAsideIfKeyMissing] {
        UnlockStep step;
        step.statePresent = storedStatePresent(place, &step.readable);
        if (step.statePresent && step.readable && setAside)
            step.aside = VaultStorage::keepAside(place.path, place.name, QStringLiteral("unreadable"), true);
        return step;
    };
    runUnlockStep(generation, look, [this, generation, name](const UnlockStep &step) {
        if (step.statePresent) {
            if (!step.readable) {
                Q_EMIT unavailable(databaseText());
                return;
            }
            m_setAsideStore = step.aside;
            if (m_setAsideStore.isEmpty()) {
                m_keyMissing = true;
                Q_EMIT unavailable(m_setAsideIfKeyMissing ? setAsideFailedText() : keyMissingText());
                return;
            }
        }
        QByteArray key(keySize, Qt::Uninitialized);
        if (RAND_bytes(bytes(key.data()), keySize) != 1) {
            wipe(key);
            Q_EMIT unavailable(keyGenerationText());
            return;
        }
        storeKey(generation, name, key, false);
        wipe(key);
    });
}

void Vault::storeKey(Epoch::Token generation, const QString &name, const QByteArray &key, bool takenOver)
{
    const QByteArray held = ownCopy(key);
    m_store->write(
        keyService(), name, held, this, [this, generation, name, held, takenOver](const SecretStore::Result &result) {
            onKeyStored(generation, name, held, takenOver, result);
        });
}

void Vault::onKeyStored(Epoch::Token generation, const QString &name, const QByteArray &key, bool takenOver,
    const SecretStore::Result &result)
{
    if (!m_unlock.isCurrent(generation))
        return;
    if (result.error != SecretStore::Error::None) {
        Q_EMIT unavailable(deniedText());
        return;
    }
    setKey(key);
    // A store begun under this key holds a state from the start, so that a store found without one
    // later has been emptied by something else.
    const auto open = [this, place = storePlace()] {
        UnlockStep step;
        step.opened = openStorage(place)
            && (m_storage->rowFound().value_or(true)
                || m_storage->save(QList<QByteArrayView> { QByteArrayView("{}") }, m_savesCommitted));
        if (!step.opened)
            m_storage->close();
        return step;
    };
    runUnlockStep(generation, open, [this, name, takenOver](const UnlockStep &step) {
        if (!step.opened) {
            dropKey();
            Q_EMIT unavailable(databaseText());
            return;
        }
        m_databaseOpen = true;
        // Only now that the database has opened with the copied key may the earlier entry go.
        if (takenOver)
            m_store->remove(earlierKeyService(), name, this, {});
        Q_EMIT ready();
    });
}

void Vault::openFoundStore(Epoch::Token generation)
{
    const auto open = [this, place = storePlace()] {
        UnlockStep step;
        const QFileInfo before(place.path);
        const bool existed = before.exists();
        if (existed && before.isFile() && before.size() == 0) {
            // Opening an empty database file makes SQLite delete its write-ahead log, which may
            // still hold the last saved state: the files are copied as they are before anything
            // opens them.
            step.foundEmptyCopy = VaultStorage::keepAside(place.path, place.name, QStringLiteral("found-empty"), false);
            step.opened = !step.foundEmptyCopy.isEmpty() && openStorage(place);
        } else if (openStorage(place)) {
            step.opened = !existed || m_storage->rowFound().value_or(true);
            if (!step.opened) {
                m_storage->close();
                step.foundEmptyCopy
                    = VaultStorage::keepAside(place.path, place.name, QStringLiteral("found-empty"), false);
                step.opened = !step.foundEmptyCopy.isEmpty() && openStorage(place);
            }
        }
        return step;
    };
    runUnlockStep(generation, open, [this](const UnlockStep &step) {
        m_foundEmptyCopy = step.foundEmptyCopy;
        if (!step.opened) {
            dropKey();
            Q_EMIT unavailable(cannotOpenText());
            return;
        }
        m_databaseOpen = true;
        Q_EMIT ready();
    });
}

bool Vault::storedStatePresent(const StorePlace &place, bool *readable)
{
    *readable = true;
    if (!QFileInfo::exists(place.path))
        return false;
    if (!openStorage(place)) {
        *readable = false;
        return true;
    }
    const std::optional<bool> found = m_storage->rowFound();
    m_storage->close();
    *readable = found.has_value();
    return found.value_or(true);
}

Vault::StorePlace Vault::storePlace() const
{
    return { QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), databasePath(m_serverAddress),
        keyName(m_serverAddress), m_baseAdditionalData };
}

bool Vault::openStorage(const StorePlace &place)
{
    ++m_storeGeneration;
    return m_storage->open(place.folder, place.path, place.additionalData);
}

void Vault::runUnlockStep(
    Epoch::Token generation, std::function<UnlockStep()> work, std::function<void(const UnlockStep &)> done)
{
    ++m_jobsInFlight;
    m_thread->run(
        [this, work = std::move(work)] {
            UnlockStep step = work();
            jobEnded();
            return step;
        },
        [this, generation, done = std::move(done)](const UnlockStep &step) {
            // An unlock begun since has closed what this one opened, in the store thread's order.
            if (m_unlock.isCurrent(generation))
                done(step);
        });
}

bool Vault::saveSerialized(const QByteArray &compactJson)
{
    return saveSerialized(QList<QByteArrayView> { compactJson });
}

Vault::Pieces::Pieces(QList<QByteArrayView> pieces)
{
    for (const QByteArrayView piece : std::as_const(pieces))
        m_size += piece.size();
    m_next = [pieces = std::move(pieces), at = qsizetype(0)](QByteArrayView &piece) mutable {
        if (at == pieces.size())
            return false;
        piece = pieces.at(at++);
        return true;
    };
}

bool Vault::saveSerialized(const QList<QByteArrayView> &pieces)
{
    return saveSerialized(Serializer([&pieces] { return Pieces(pieces); }));
}

bool Vault::saveSerialized(const Serializer &serializer)
{
    ++m_storeGeneration;
    bool saved = false;
    runAndWait([&] { saved = m_storage->save(serializer(), m_savesCommitted); });
    return saved;
}

void Vault::saveInBackground(QList<QByteArray> pieces, std::function<void(bool committed)> done)
{
    saveInBackground([pieces = std::move(pieces)] { return QList<QByteArrayView>(pieces.cbegin(), pieces.cend()); },
        std::move(done));
}

void Vault::saveInBackground(Serializer serializer, std::function<void(bool committed)> done)
{
    ++m_storeGeneration;
    ++m_jobsInFlight;
    m_thread->run(
        [this, serializer = std::move(serializer)]() mutable {
            const bool committed = m_storage->save(serializer(), m_savesCommitted);
            serializer = nullptr;
            jobEnded();
            return committed;
        },
        [done = std::move(done)](bool committed) {
            if (done)
                done(committed);
        });
}

Vault::Stored Vault::load()
{
    if (!usable())
        return {};
    const Epoch::Token keyEpoch = m_keyEpoch.token();
    VaultStorage::Loaded loaded;
    runAndWait([&] { loaded = m_storage->load(); });
    if (loaded.keyFailed)
        keyFailed(keyEpoch);
    return { std::move(loaded.plaintext), loaded.held, loaded.opened };
}

void Vault::loadInBackground(std::function<void(Stored stored)> done)
{
    loadInBackground(PlaintextReader(), std::move(done));
}

void Vault::loadInBackground(PlaintextReader reader, std::function<void(Stored stored)> done)
{
    ++m_jobsInFlight;
    m_thread->run(
        [this, reader = std::move(reader)]() mutable {
            VaultStorage::Loaded loaded = m_storage->load(reader ? &reader : nullptr);
            reader = nullptr;
            jobEnded();
            return loaded;
        },
        [this, keyEpoch = m_keyEpoch.token(), done = std::move(done)](VaultStorage::Loaded loaded) {
            if (loaded.keyFailed)
                keyFailed(keyEpoch);
            if (done)
                done({ std::move(loaded.plaintext), loaded.held, loaded.opened });
        });
}

void Vault::erase(QByteArray &secret)
{
    VaultFormat::wipe(secret);
}

void Vault::jobEnded()
{
    m_storage->lookForOtherCommits(m_storeGeneration);
    --m_jobsInFlight;
}

void Vault::runAndWait(const std::function<void()> &job)
{
    m_thread->run([&job] { job(); });
    m_thread->waitForDone();
}

void Vault::setKey(const QByteArray &key)
{
    wipe(m_key);
    m_key = ownCopy(key);
    m_keyEpoch.raise();
    m_thread->run([this, held = ownCopy(key)]() mutable { m_storage->setKey(std::exchange(held, QByteArray())); });
}

void Vault::dropKey()
{
    wipe(m_key);
    m_keyEpoch.raise();
    m_thread->run([this] { m_storage->dropKey(); });
}

void Vault::keyFailed(Epoch::Token keyEpoch)
{
    // The store thread has dropped its copy already; a later key is not this one.
    if (!m_keyEpoch.isCurrent(keyEpoch))
        return;
    wipe(m_key);
    m_keyEpoch.raise();
}
