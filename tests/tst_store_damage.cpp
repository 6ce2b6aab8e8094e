// A local store damaged outside the program, end to end: a real Controller with its real Vault,
// the real Secret Service and real SQLite files, against the stand-in server on loopback.
//   - The key is there but the store holds no state (its file truncated to nothing, or its row
//     deleted): what was on disk is copied aside before the store is written again, the user is
//     told in a held message, and the program carries on with a new store.
//   - The store holds a state but its key is gone: the user is told, and setting the store aside
//     from the settings moves it (kept whole) and starts a new one.
#include "controllerprobe.h"
#include "devserver.h"
#include "e2e.h"
#include "store.h"
#include "store/secretstore.h"
#include "store/vault.h"
#include "testutil.h"
#include "vaulttesting.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>
#include <QUuid>

#include <optional>

using namespace E2E;

namespace {

const QString foundEmptyText = QStringLiteral("The local store was found empty; changes not yet sent to the server "
                                              "may be lost. What was found was kept aside.");
const QString keyMissingText = QStringLiteral(
    "No key for this server's local store was found in the OS credential storage. If it is locked, unlock it and "
    "reconnect; otherwise set the unreadable store aside in Settings to start a new one. Offline writes are "
    "disabled.");
const QString setAsideText
    = QStringLiteral("The unreadable local store was moved aside and kept; a new one was started.");

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

// The files kept beside the store of that server under "<key name>.<label>-<time>.sqlite".
QStringList keptAside(const QString &server, const QString &label)
{
    QStringList names
        = QDir(dataFolder())
              .entryList(
                  { Vault::keyName(server) + QLatin1Char('.') + label + QStringLiteral("-*.sqlite") }, QDir::Files);
    for (QString &name : names)
        name = dataFolder() + QLatin1Char('/') + name;
    return names;
}

// Reads the key of that server's store as the Secret Service holds it into `key` (empty when the
// keyring has none). False when the keyring did not answer in time or failed otherwise, so that a
// silent keyring never passes for "no key".
bool storedKey(const QString &server, QByteArray *key)
{
    KeychainSecretStore store;
    std::optional<SecretStore::Result> answer;
    store.read(QStringLiteral("Tallyway"), Vault::keyName(server), &store,
        [&](const SecretStore::Result &result) { answer = result; });
    if (!waitUntil([&] { return answer.has_value(); }, 10000))
        return false;
    if (answer->error == SecretStore::Error::Other)
        return false;
    *key = answer->error == SecretStore::Error::None ? answer->value : QByteArray();
    return true;
}

bool removeKey(const QString &server)
{
    KeychainSecretStore store;
    bool removed = false;
    bool done = false;
    store.remove(QStringLiteral("Tallyway"), Vault::keyName(server), &store, [&](const SecretStore::Result &result) {
        removed = result.error == SecretStore::Error::None;
        done = true;
    });
    return waitUntil([&] { return done; }, 10000) && removed;
}

bool writeKey(const QString &server, const QByteArray &key)
{
    KeychainSecretStore store;
    bool written = false;
    bool done = false;
    store.write(
        QStringLiteral("Tallyway"), Vault::keyName(server), key, &store, [&](const SecretStore::Result &result) {
            written = result.error == SecretStore::Error::None;
            done = true;
        });
    return waitUntil([&] { return done; }, 10000) && written;
}

quint64 varint(const QByteArray &bytes, qsizetype at, int *length)
{
    quint64 value = 0;
    for (int i = 0; i < 9 && at + i < bytes.size(); ++i) {
        const quint8 byte = quint8(bytes.at(at + i));
        if (i == 8) {
            *length = 9;
            return (value << 8) | byte;
        }
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80)) {
            *length = i + 1;
            return value;
        }
    }
    *length = 0;
    return 0;
}

// The descriptions of the entries in every state sealed in a copy of the store's row found in raw
// database or log bytes: each row's record (a null id and one blob) is found by its "HBKA" marker,
// its length read from the record header in front of it, and the blob opened with the store's key.
QStringList sealedDescriptions(const QByteArray &bytes, const QByteArray &key, const QString &server)
{
    QStringList found;
    for (qsizetype at = bytes.indexOf("HBKAHBK1"); at > 0; at = bytes.indexOf("HBKAHBK1", at + 1)) {
        // The record header: its own length, serial type 0 (the id), then the blob's serial type.
        for (qsizetype start = at - 2; start >= qMax<qsizetype>(0, at - 12); --start) {
            int headerBytes = 0;
            const quint64 header = varint(bytes, start, &headerBytes);
            if (headerBytes == 0 || start + qsizetype(header) != at || bytes.at(start + headerBytes) != 0)
                continue;
            int typeBytes = 0;
            const quint64 type = varint(bytes, start + headerBytes + 1, &typeBytes);
            if (typeBytes == 0 || type < 12 || type % 2 != 0)
                continue;
            const QByteArray payload = bytes.mid(at, qsizetype((type - 12) / 2));
            bool ok = false;
            const QByteArray plaintext = Vault::unseal(payload.mid(4), key, VaultTesting::currentData(server), &ok);
            if (!ok)
                continue;
            const QJsonObject state = QJsonDocument::fromJson(plaintext).object();
            for (const QJsonValue &entry :
                state.value(QStringLiteral("snapshot"))[QStringLiteral("time_entries")].toArray())
                found.append(entry[QStringLiteral("description")].toString());
            break;
        }
    }
    return found;
}

} // namespace

class TestStoreDamage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void storeFoundEmpty_data();
    void storeFoundEmpty();
    void storeWithoutItsKey_data();
    void storeWithoutItsKey();

private:
    // Connects a new Controller (a new run of the program) and waits for its first load.
    bool run(std::unique_ptr<Controller> &controller);

    std::unique_ptr<DevServer> m_server;
    QString m_address;
    QString m_path;
};

void TestStoreDamage::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    QVERIFY(dataFolder().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

void TestStoreDamage::init()
{
    m_server.reset();
    QDir(dataFolder()).removeRecursively();
    m_server = openServer();
    QVERIFY(m_server);
    m_address = address(*m_server);
    m_path = Vault::databasePath(m_address);
    const QString user = m_server->developmentUserId();
    const QString workspace
        = m_server->store().workspacesOf(user).first().toObject().value(QStringLiteral("id")).toString();
    QVERIFY(!m_server
                 ->addEntry({ { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("user_id"), user },
                     { QStringLiteral("description"), QStringLiteral("cached on the device") },
                     { QStringLiteral("start_at"), QStringLiteral("2026-12-01T08:00:00Z") },
                     { QStringLiteral("stop_at"), QStringLiteral("2026-12-01T09:00:00Z") } })
                 .isEmpty());
}

bool TestStoreDamage::run(std::unique_ptr<Controller> &controller)
{
    controller.reset();
    controller = std::make_unique<Controller>();
    ControllerProbe::stopSyncTimer(*controller);
    return connectAndWait(*controller, *m_server) && waitUntil([&] { return !controller->busy(); });
}

void TestStoreDamage::storeFoundEmpty_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("store file truncated to nothing") << "truncated";
    QTest::newRow("truncated to nothing, the last saves still in its log") << "truncated beside its log";
    QTest::newRow("row deleted by another program") << "row deleted";
}

void TestStoreDamage::storeFoundEmpty()
{
    QFETCH(QString, damage);
    std::unique_ptr<Controller> controller;
    QVERIFY(run(controller));
    QCOMPARE(controller->message(), QStringLiteral("Connected to PostgreSQL"));
    QCOMPARE(controller->entries().size(), 1);
    QByteArray key;
    QVERIFY(storedKey(m_address, &key));
    QCOMPARE(key.size(), 32);

    // The write-ahead log as the running program leaves it, holding the saved state.
    const QByteArray log = TestUtil::readFile(m_path + QStringLiteral("-wal"));
    controller.reset();
    if (damage == u"truncated" || damage == u"truncated beside its log") {
        QFile file(m_path);
        QVERIFY(file.resize(0));
    }
    if (damage == u"truncated beside its log") {
        QVERIFY(sealedDescriptions(log, key, m_address).contains(QStringLiteral("cached on the device")));
        QFile file(m_path + QStringLiteral("-wal"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(log), log.size());
    }
    if (damage == u"row deleted") {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(m_path);
            QVERIFY(other.open());
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("DELETE FROM vault")));
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    const QByteArray onDisk = TestUtil::readFile(m_path);
    const QByteArray logOnDisk = TestUtil::readFile(m_path + QStringLiteral("-wal"));

    // The next run: told, held against the load's own text, and carried on with a new store.
    m_server->clearRequestLog();
    QVERIFY(run(controller));
    QCOMPARE(controller->message(), foundEmptyText);
    QVERIFY(controller->secureStorage());
    QCOMPARE(controller->entries().size(), 1);
    QVERIFY(!E2E::requests(*m_server, "GET", QStringLiteral("/v1/sync/snapshot")).isEmpty());

    // What was on disk is kept as it was found, also after the new store was saved.
    const QStringList copies = keptAside(m_address, QStringLiteral("found-empty"));
    QCOMPARE(copies.size(), 1);
    QCOMPARE(TestUtil::readFile(copies.first()), onDisk);
    QCOMPARE(TestUtil::fileMode(copies.first()), 0600);
    if (damage == u"truncated beside its log") {
        // The cached entries survive in the copy of the log.
        QCOMPARE(TestUtil::readFile(copies.first() + QStringLiteral("-wal")), logOnDisk);
        QVERIFY(sealedDescriptions(TestUtil::readFile(copies.first() + QStringLiteral("-wal")), key, m_address)
                    .contains(QStringLiteral("cached on the device")));
    }
    QByteArray keyNow;
    QVERIFY(storedKey(m_address, &keyNow));
    QVERIFY(keyNow == key);

    // A later run finds the store as it was left: nothing to report, nothing copied again.
    QVERIFY(run(controller));
    QCOMPARE(controller->message(), QStringLiteral("Connected to PostgreSQL"));
    QCOMPARE(keptAside(m_address, QStringLiteral("found-empty")).size(), 1);
}

void TestStoreDamage::storeWithoutItsKey_data()
{
    QTest::addColumn<bool>("keyBack"); // the keyring gives the key again before the user acts
    QTest::newRow("set aside, a new store started") << false;
    QTest::newRow("key found again, nothing moved") << true;
}

void TestStoreDamage::storeWithoutItsKey()
{
    QFETCH(bool, keyBack);
    std::unique_ptr<Controller> controller;
    QVERIFY(run(controller));
    QByteArray key;
    QVERIFY(storedKey(m_address, &key));
    QCOMPARE(key.size(), 32);
    controller.reset();
    QVERIFY(removeKey(m_address));
    const QByteArray onDisk = TestUtil::readFile(m_path);
    QVERIFY(!onDisk.isEmpty());

    // Every start says what happened, and the settings may offer the way out.
    for (int start = 0; start < 2; ++start) {
        controller.reset();
        controller = std::make_unique<Controller>();
        ControllerProbe::stopSyncTimer(*controller);
        controller->connectServer(m_address);
        QVERIFY(waitUntil([&] { return controller->message() == keyMissingText && !controller->busy(); }));
        QVERIFY(controller->storeKeyMissing());
        QVERIFY(!controller->secureStorage());
        QByteArray keyNow = "unread";
        QVERIFY(storedKey(m_address, &keyNow));
        QVERIFY(keyNow.isEmpty());
        QCOMPARE(TestUtil::readFile(m_path), onDisk);
    }

    if (keyBack)
        QVERIFY(writeKey(m_address, key));
    QSignalSpy ready(controller.get(), &Controller::ready);
    controller->setAsideUnreadableStore();
    QVERIFY(controller->busy());
    QVERIFY(waitUntil([&] { return ready.count() == 1 && !controller->busy(); }));
    QVERIFY(!controller->storeKeyMissing());
    QVERIFY(controller->secureStorage());
    QCOMPARE(controller->entries().size(), 1);
    const QStringList moved = keptAside(m_address, QStringLiteral("unreadable"));
    if (keyBack) {
        QCOMPARE(controller->message(), QStringLiteral("Connected to PostgreSQL"));
        QVERIFY(moved.isEmpty());
        QByteArray keyNow;
        QVERIFY(storedKey(m_address, &keyNow));
        QVERIFY(keyNow == key);
        return;
    }
    QCOMPARE(controller->message(), setAsideText);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(TestUtil::readFile(moved.first()), onDisk);
    QByteArray newKey;
    QVERIFY(storedKey(m_address, &newKey));
    QCOMPARE(newKey.size(), 32);
    QVERIFY(newKey != key);

    // The new store is the store from now on; the one set aside stays.
    QVERIFY(run(controller));
    QCOMPARE(controller->message(), QStringLiteral("Connected to PostgreSQL"));
    QVERIFY(!controller->storeKeyMissing());
    QCOMPARE(keptAside(m_address, QStringLiteral("unreadable")), moved);
    QCOMPARE(TestUtil::readFile(moved.first()), onDisk);
    QVERIFY(keptAside(m_address, QStringLiteral("found-empty")).isEmpty());
}

QTEST_MAIN(TestStoreDamage)
#include "tst_store_damage.moc"
