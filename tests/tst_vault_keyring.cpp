// The Vault against the real Secret Service: the test wrapper runs a private D-Bus session with an
// unlocked gnome-keyring, so the key really travels through qt6keychain and libsecret.
#include "store/secretstore.h"
#include "store/vault.h"
#include "testutil.h"
#include "threadgates.h"
#include "vaulttesting.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>
#include <QUuid>

namespace {

// The key name and the database path are both derived from the server address. Entries in the
// keyring outlive init(), so the fresh-start, takeover and locked tests each use a different
// server and none meets a key left by another.
const QString serverA = QStringLiteral("https://api.tallyway.example");
const QString serverB = QStringLiteral("http://127.0.0.1:8787");
// Service under which the tests expect the Vault's current key. An entry is addressed by service
// and name together, so the same name can exist here and under the earlier service at once.
const QString keyService = QStringLiteral("Tallyway");
const QString earlierService = QStringLiteral("TimerHarbrook");
// Milliseconds. It bounds the waits for store callbacks, Vault signals and the dbus-send process.
constexpr int storeTimeout = 20000;

using Operation = std::function<void(SecretStore::Callback)>;

// Runs one secret-store operation to its end.
SecretStore::Result await(const Operation &operation)
{
    // The store answers through a callback, so the wait has to run the event loop. The outcome
    // starts as Other, which makes a timeout come back as an error instead of passing for a
    // successful empty result.
    bool finished = false;
    SecretStore::Result outcome;
    outcome.error = SecretStore::Error::Other;
    operation([&](const SecretStore::Result &result) {
        outcome = result;
        finished = true;
    });
    (void)QTest::qWaitFor([&] { return finished; }, storeTimeout);
    return outcome;
}

// The path is built from the organization and application names, so it is right only after
// initTestCase() has set them.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QByteArray fileBytes(const QString &path)
{
    return TestUtil::readFile(path);
}

} // namespace

// Drives Vaults through their normal unlock and then checks the results from outside: the keyring
// through a separate store object, the database through plain SQLite and raw file bytes. Unlocking
// is asynchronous, so the tests attach signal spies first, call unlock() and wait for ready or
// unavailable. Qt Test runs the slots in declaration order, with init() before each test, and the
// keyring's contents carry over from one to the next.
class TestVaultKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void storeRoundTrip();
    void firstStartAndRestart();
    void takeoverFromEarlierService();
    // Last: it leaves the keyring locked for the rest of the run.
    void lockedKeyringKeepsKey();

private:
    // The tests' own access to the keyring. The Vaults are constructed without it, so what it
    // reads back does not depend on a Vault's view of its key.
    KeychainSecretStore m_store;
};

void TestVaultKeyring::initTestCase()
{
    // The names come first because dataFolder() depends on them.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run through tests/run-test.sh");
    QVERIFY(!qEnvironmentVariableIsEmpty("XDG_DATA_HOME"));
    // init() deletes this folder recursively. If the check fails, Qt Test runs none of the test
    // functions, so nothing outside the wrapper's data directory is removed.
    QVERIFY(dataFolder().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

void TestVaultKeyring::init()
{
    // Each test starts without a database. The keyring file lies in a keyrings folder beside this
    // one under XDG_DATA_HOME, so its entries survive.
    QDir(dataFolder()).removeRecursively();
}

void TestVaultKeyring::storeRoundTrip()
{
    // A random name ensures that the first lookup meets no existing entry and must report
    // EntryNotFound.
    const QString key = QStringLiteral("round-trip-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Raw bytes, zero bytes and bytes that are not UTF-8 included.
    QByteArray secret(32, Qt::Uninitialized);
    // The product wraps at 256: index 3 gives 0x6f, index 4 gives 0x94 and index 7 gives 259,
    // stored as 0x03. A 0x94 straight after 0x6f is not valid UTF-8, so a store that passed the
    // value through text would change it.
    for (int i = 0; i < secret.size(); ++i)
        secret[i] = char(i * 37);
    // Index 5 would otherwise be 185. A zero in the middle exposes any handling that stops at the
    // first zero byte, which the zero at index 0 alone would not show for the bytes between.
    secret[5] = '\0';

    SecretStore::Result result = await([&](SecretStore::Callback done) { m_store.read(keyService, key, this, done); });
    QCOMPARE(result.error, SecretStore::Error::EntryNotFound);

    result = await([&](SecretStore::Callback done) { m_store.write(keyService, key, secret, this, done); });
    QCOMPARE(result.error, SecretStore::Error::None);
    result = await([&](SecretStore::Callback done) { m_store.read(keyService, key, this, done); });
    QCOMPARE(result.error, SecretStore::Error::None);
    QVERIFY(result.value == secret);
    // The same name under another service is another entry.
    result = await([&](SecretStore::Callback done) { m_store.read(earlierService, key, this, done); });
    QCOMPARE(result.error, SecretStore::Error::EntryNotFound);

    result = await([&](SecretStore::Callback done) { m_store.remove(keyService, key, this, done); });
    QCOMPARE(result.error, SecretStore::Error::None);
    result = await([&](SecretStore::Callback done) { m_store.read(keyService, key, this, done); });
    QCOMPARE(result.error, SecretStore::Error::EntryNotFound);
}

void TestVaultKeyring::firstStartAndRestart()
{
    // Both values come from the Vault's own static functions, so the test looks for the entry and
    // the file where the Vault puts them.
    const QString name = Vault::keyName(serverA);
    const QString path = Vault::databasePath(serverA);
    // Plain ASCII that JSON writes without escapes, so a byte search would find it in unencrypted
    // state.
    const QString marker = QStringLiteral("plain-marker-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject state { { "auth", QJsonObject { { "token", marker } } },
        { "workspace", QStringLiteral("סביבת עבודה") },
        { "queue", QJsonArray { QJsonObject { { "status", "pending" } } } } };
    // Declared outside the block because the key of the first Vault is compared again after the
    // restart.
    QByteArray key;
    {
        Vault vault;
        QSignalSpy readySpy(&vault, &Vault::ready);
        QSignalSpy unavailableSpy(&vault, &Vault::unavailable);
        vault.unlock(serverA);
        // Waiting for the sum ends the wait on either outcome, so a refusal fails at once on the
        // next check instead of using up the timeout.
        QTRY_COMPARE_WITH_TIMEOUT(readySpy.count() + unavailableSpy.count(), 1, storeTimeout);
        QCOMPARE(readySpy.count(), 1);
        QVERIFY(vault.usable());

        const SecretStore::Result stored
            = await([&](SecretStore::Callback done) { m_store.read(keyService, name, this, done); });
        QCOMPARE(stored.error, SecretStore::Error::None);
        QCOMPARE(stored.value.size(), 32);
        key = stored.value;

        // Starts false so that a true value must have come from loadState(). A new store has to
        // load as an empty object and still count as trusted.
        bool trusted = false;
        QCOMPARE(VaultTesting::loadState(vault, &trusted), QJsonObject());
        QVERIFY(trusted);
        QVERIFY(VaultTesting::saveState(vault, state));

        // Checked while the Vault is still open, because SQLite normally deletes the -wal and -shm
        // files when the last connection closes.
        for (const QString &file : { path, path + "-wal", path + "-shm" }) {
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
            QCOMPARE(TestUtil::fileMode(file), 0600);
        }
        // Nothing of the state is readable in the files.
        QVERIFY(!fileBytes(path).contains(marker.toUtf8()));
        // In WAL mode a fresh write lands in this file first and reaches the main database at a
        // checkpoint, so searching the main file alone could miss it.
        QVERIFY(!fileBytes(path + "-wal").contains(marker.toUtf8()));
        QVERIFY(!fileBytes(path + "-wal").contains(key));
    }
    const QString connection = QUuid::createUuid().toString();
    {
        // The database and query objects must be gone before removeDatabase(), which would
        // otherwise find the connection still in use; hence the inner block.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(path);
        QVERIFY(database.open());
        QSqlQuery query(database);
        // WAL mode is recorded in the database file itself, so this plain connection reports what
        // the Vault set up.
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(query.exec(QStringLiteral("SELECT payload FROM vault WHERE id=1")) && query.next());
        QVERIFY(query.value(0).toByteArray().startsWith("HBKAHBK1"));
    }
    QSqlDatabase::removeDatabase(connection);

    // No fallback file holds the key: the secret store was the only place it went.
    QDirIterator config(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::Files, QDirIterator::Subdirectories);
    while (config.hasNext()) {
        const QByteArray bytes = fileBytes(config.next());
        // Searching for the entry name finds a stored entry whatever encoding its value has.
        QVERIFY(!bytes.contains(name.toUtf8()));
        QVERIFY(!bytes.contains(key.toBase64()));
    }

    // The first Vault is already destroyed, so this one has just the database file and the keyring
    // to work from.
    Vault restarted;
    QSignalSpy readySpy(&restarted, &Vault::ready);
    QSignalSpy unavailableSpy(&restarted, &Vault::unavailable);
    restarted.unlock(serverA);
    QTRY_COMPARE_WITH_TIMEOUT(readySpy.count() + unavailableSpy.count(), 1, storeTimeout);
    QCOMPARE(readySpy.count(), 1);
    bool trusted = false;
    QVERIFY(VaultTesting::loadState(restarted, &trusted) == state); // compared without printing the token
    QVERIFY(trusted);
    const SecretStore::Result again
        = await([&](SecretStore::Callback done) { m_store.read(keyService, name, this, done); });
    // An unchanged entry shows that the restart reused the key and did not write a new one.
    QVERIFY(again.value == key);
}

void TestVaultKeyring::takeoverFromEarlierService()
{
    const QString name = Vault::keyName(serverB);
    QByteArray earlierKey(32, Qt::Uninitialized);
    // Runs from 0xf0 down to 0xd1, a fixed pattern that a newly generated key would not match by
    // chance.
    for (int i = 0; i < earlierKey.size(); ++i)
        earlierKey[i] = char(0xf0 - i);
    // Must be stored before unlock(), so that the Vault finds a key under the earlier service and
    // none under the current one.
    QCOMPARE(
        await([&](SecretStore::Callback done) { m_store.write(earlierService, name, earlierKey, this, done); }).error,
        SecretStore::Error::None);

    Vault vault;
    QSignalSpy readySpy(&vault, &Vault::ready);
    QSignalSpy unavailableSpy(&vault, &Vault::unavailable);
    vault.unlock(serverB);
    QTRY_COMPARE_WITH_TIMEOUT(readySpy.count() + unavailableSpy.count(), 1, storeTimeout);
    QCOMPARE(readySpy.count(), 1);
    QVERIFY(VaultTesting::saveState(vault, QJsonObject { { "workspace", "taken over" } }));

    const SecretStore::Result current
        = await([&](SecretStore::Callback done) { m_store.read(keyService, name, this, done); });
    QCOMPARE(current.error, SecretStore::Error::None);
    // Equality shows that the key was carried over; a fresh key would also have unlocked an empty
    // store.
    QVERIFY(current.value == earlierKey);
    // The earlier entry goes once the database has opened; its deletion runs on by itself.
    QTRY_COMPARE_WITH_TIMEOUT(
        await([&](SecretStore::Callback done) { m_store.read(earlierService, name, this, done); }).error,
        SecretStore::Error::EntryNotFound, storeTimeout);
}

void TestVaultKeyring::lockedKeyringKeepsKey()
{
    const QString server = QStringLiteral("https://locked.tallyway.example");
    const QString path = Vault::databasePath(server);
    {
        // This first Vault creates the key and a row while the keyring is open. Its block ends
        // before the row is read and the keyring is locked.
        Vault vault;
        QSignalSpy readySpy(&vault, &Vault::ready);
        vault.unlock(server);
        QTRY_COMPARE_WITH_TIMEOUT(readySpy.count(), 1, storeTimeout);
        QVERIFY(VaultTesting::saveState(vault, QJsonObject { { "workspace", "kept" } }));
    }
    const QByteArray row = VaultTesting::storedPayload(path);
    QVERIFY(row.startsWith("HBKA"));
    const QString keyring = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings/login.keyring");
    const QByteArray keyringBefore = fileBytes(keyring);
    // Without this, the comparison at the end could succeed on two empty reads.
    QVERIFY(!keyringBefore.isEmpty());

    // A locked collection: gnome-keyring cannot prompt here, so a lookup finds nothing, exactly as
    // when the user dismisses the unlock prompt.
    QProcess lock;
    lock.start(QStringLiteral("dbus-send"),
        { QStringLiteral("--session"), QStringLiteral("--print-reply"),
            QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service.Lock"),
            QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login") });
    // With --print-reply, dbus-send waits for the answer, so the lock request has been handled by
    // the time it exits. An error reply gives a nonzero exit code, which the next check catches.
    QVERIFY(lock.waitForFinished(storeTimeout));
    QCOMPARE(lock.exitCode(), 0);

    Vault vault;
    QSignalSpy readySpy(&vault, &Vault::ready);
    QSignalSpy unavailableSpy(&vault, &Vault::unavailable);
    vault.unlock(server);
    QTRY_COMPARE_WITH_TIMEOUT(readySpy.count() + unavailableSpy.count(), 1, storeTimeout);
    // The sum is 1 and ready is 0, so unavailable was emitted once and its first argument list can
    // be read below.
    QCOMPARE(readySpy.count(), 0);
    // The keyring cannot tell a locked collection from a missing key: the message covers both.
    QCOMPARE(unavailableSpy.at(0).at(0).toString(),
        QStringLiteral("No key for this server's local store was found in the OS credential storage. If it is "
                       "locked, unlock it and reconnect; otherwise set the unreadable store aside in Settings to "
                       "start a new one. Offline writes are disabled."));
    QVERIFY(vault.keyMissing());
    QVERIFY(!vault.usable());
    // No new key went into the keyring, and the stored row is untouched. What the Vault asked of the
    // keyring by now went over this process's one session-bus connection before the lookup below,
    // which the keyring answers in turn: once it has, it has answered every earlier request as well.
    VaultProbe::call(vault, [] {});
    QVERIFY(TestUtil::drainPosted());
    (void)await([&](SecretStore::Callback done) { m_store.read(keyService, Vault::keyName(server), this, done); });
    // Comparing the whole file catches an added, replaced or removed entry under whatever name.
    QVERIFY(fileBytes(keyring) == keyringBefore);
    QVERIFY(VaultTesting::storedPayload(path) == row);
}

// Supplies a QCoreApplication without a GUI, whose event loop the waits above rely on.
QTEST_GUILESS_MAIN(TestVaultKeyring)
#include "tst_vault_keyring.moc"
