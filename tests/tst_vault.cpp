// The encrypted per-server store against real AES-GCM and real SQLite files, with the secret store
// replaced by the in-memory fake so that every failure branch of unlocking can be reached. Sealing
// on its own is tst_vault_seal, the real Secret Service tst_vault_keyring.
#include "fakesecretstore.h"
#include "store/vault.h"
#include "testutil.h"
#include "threadgates.h"
#include "vaulttesting.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include <sys/resource.h>
#include <sys/stat.h>

using Operation = FakeSecretStore::Operation;
using namespace VaultTesting;

namespace {

const QString keyService = QStringLiteral("Tallyway");
const QString earlierService = QStringLiteral("TimerHarbrook");

const QString lockedText = QStringLiteral(
    "KWallet / OS credential storage is locked or unavailable. Online mode remains available; offline writes "
    "are disabled.");
const QString cannotOpenText = QStringLiteral("Secure storage could not be opened; offline writes are disabled.");
const QString deniedText = QStringLiteral("OS secure storage denied the key; no plaintext fallback was used.");
const QString databaseText = QStringLiteral("Local encrypted database unavailable");
const QString keyMissingText = QStringLiteral(
    "No key for this server's local store was found in the OS credential storage. If it is locked, unlock it and "
    "reconnect; otherwise set the unreadable store aside in Settings to start a new one. Offline writes are "
    "disabled.");

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The file as another program sees it, through a connection of its own.
template<typename Work> void withDatabase(const QString &path, Work work)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        if (database.open())
            work(database);
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void writeRow(const QString &path, const QByteArray &payload, bool withRow = true)
{
    withDatabase(path, [&](QSqlDatabase &database) {
        QSqlQuery query(database);
        query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        query.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS vault (id INTEGER PRIMARY KEY CHECK(id=1), payload BLOB NOT NULL)"));
        if (withRow) {
            query.prepare(QStringLiteral("INSERT OR REPLACE INTO vault(id,payload) VALUES(1,?)"));
            query.addBindValue(payload);
            query.exec();
        }
    });
}

// The stored payload; a null array when there is no row.
QByteArray readRow(const QString &path)
{
    QByteArray payload;
    withDatabase(path, [&](QSqlDatabase &database) {
        QSqlQuery query(database);
        if (query.exec(QStringLiteral("SELECT payload FROM vault WHERE id=1")) && query.next())
            payload = query.value(0).toByteArray();
    });
    return payload;
}

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

struct UnlockOutcome
{
    int ready = 0;
    QStringList messages;
};

// Lets what an unlock has under way run to its end, without a wait for a time: the store thread's
// jobs given by then, the results they handed back, and what those set off in turn (another job, the
// secret store's answer, which comes through the event loop), step by step, deeper than any unlock's
// chain goes.
void settle(Vault &vault)
{
    for (int step = 0; step < 8; ++step) {
        VaultProbe::call(vault, [] {});
        QVERIFY(TestUtil::drainPosted());
    }
}

// Unlocks and lets the chain run to its end, including any job started after the signal.
UnlockOutcome unlockAndSettle(Vault &vault, const QString &server)
{
    QSignalSpy readySpy(&vault, &Vault::ready);
    QSignalSpy unavailableSpy(&vault, &Vault::unavailable);
    vault.unlock(server);
    (void)QTest::qWaitFor([&] { return readySpy.count() + unavailableSpy.count() > 0; }, 5000);
    settle(vault);
    UnlockOutcome outcome;
    outcome.ready = int(readySpy.count());
    for (const QList<QVariant> &arguments : std::as_const(unavailableSpy))
        outcome.messages.append(arguments.at(0).toString());
    return outcome;
}

// What a background load hands over a piece at a time, joined, as Vault::Stored holds a plaintext;
// `pieces` receives how many pieces there were.
Vault::Stored loadInPieces(Vault &vault, int *pieces)
{
    auto joined = std::make_shared<QByteArray>();
    auto count = std::make_shared<int>(0);
    std::optional<Vault::Stored> reported;
    vault.loadInBackground(
        [joined, count](QByteArrayView piece) {
            joined->append(piece);
            ++*count;
        },
        [&](Vault::Stored stored) { reported = std::move(stored); });
    if (!QTest::qWaitFor([&] { return reported.has_value(); }, 20000) || !reported->plaintext.isEmpty())
        return {};
    *pieces = *count;
    reported->plaintext = *joined;
    return *reported;
}

} // namespace

class TestVault : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void load_data();
    void load();
    void earlierFormatFixture();

    void unlock_data();
    void unlock();
    void overtakingUnlock_data();
    void overtakingUnlock();
    void unlockLocksAtOnce();
    void destroyedWhileUnlocking();
    void storeFoundEmpty_data();
    void storeFoundEmpty();
    void newStoreIsNeverFoundEmpty();
    void unreadableStoreSetAside_data();
    void unreadableStoreSetAside();

    void saveAndRestart();
    void saveWithoutUsableVault();
    void saveSerialized_data();
    void saveSerialized();
    void savePieces_data();
    void savePieces();
    void savePiecesOfAnotherSize_data();
    void savePiecesOfAnotherSize();
    void saveSizeBoundary_data();
    void saveSizeBoundary();
    void failedSaveKeepsRow_data();
    void failedSaveKeepsRow();
    void fileModes_data();
    void fileModes();
    void destructorRemovesConnection();
};

void TestVault::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    // The folder must be one the test wrapper made for this run, never the user's own.
    QVERIFY(!qEnvironmentVariableIsEmpty("XDG_DATA_HOME"));
    QVERIFY(dataFolder().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

void TestVault::init()
{
    QDir(dataFolder()).removeRecursively();
}

void TestVault::load_data()
{
    QTest::addColumn<QByteArray>("payload"); // null: no row
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<bool>("keyKept");

    const QByteArray key = testKey(1);
    const QJsonObject state { { "workspace", "w-1" },
        { "queue", QJsonArray { QJsonObject { { "status", "pending" } } } },
        { "me", QJsonObject { { "name", QStringLiteral("דנה") } } } };
    const QByteArray json = compact(state);
    const QByteArray current = currentPayload(json, key, serverA);
    const QByteArray earlier = Vault::seal(json, key, baseData(serverA));
    const qsizetype last = current.size() - 1;

    QTest::newRow("no row") << QByteArray() << true << QJsonObject() << true;
    QTest::newRow("current format") << current << true << state << true;
    QTest::newRow("earlier format") << earlier << true << state << true;
    QTest::newRow("current format, empty object")
        << currentPayload("{}", key, serverA) << true << QJsonObject() << true;

    // Authentication failures: the key goes, the row stays.
    QTest::newRow("marker byte changed") << flipped(current, 0) << false << QJsonObject() << false;
    QTest::newRow("marker removed from a current row") << current.mid(4) << false << QJsonObject() << false;
    QTest::newRow("marker added to an earlier row") << QByteArray("HBKA") + earlier << false << QJsonObject() << false;
    QTest::newRow("magic byte changed") << flipped(current, 4) << false << QJsonObject() << false;
    QTest::newRow("nonce byte changed") << flipped(current, 10) << false << QJsonObject() << false;
    QTest::newRow("tag byte changed") << flipped(current, 25) << false << QJsonObject() << false;
    QTest::newRow("last ciphertext byte changed") << flipped(current, last) << false << QJsonObject() << false;
    QTest::newRow("earlier row, ciphertext byte changed") << flipped(earlier, 40) << false << QJsonObject() << false;
    QTest::newRow("sealed with another key")
        << currentPayload(json, testKey(2), serverA) << false << QJsonObject() << false;
    QTest::newRow("sealed for another server") << currentPayload(json, key, serverB) << false << QJsonObject() << false;
    QTest::newRow("earlier row sealed for another server")
        << Vault::seal(json, key, baseData(serverB)) << false << QJsonObject() << false;
    QTest::newRow("unknown magic") << QByteArray("HBKA") + QByteArray("HBK2") + current.mid(8) << false << QJsonObject()
                                   << false;
    QTest::newRow("marker alone") << QByteArray("HBKA") << false << QJsonObject() << false;
    QTest::newRow("over-long blob") << QByteArray("HBKAHBK1") + QByteArray(52428797, 'x') << false << QJsonObject()
                                    << false;

    // Authentic, but not a durable state: untrusted, and the key stays.
    QTest::newRow("authentic array") << currentPayload("[1,2]", key, serverA) << false << QJsonObject() << true;
    QTest::newRow("authentic string") << currentPayload("\"state\"", key, serverA) << false << QJsonObject() << true;
    QTest::newRow("authentic text that is not JSON")
        << currentPayload("not json", key, serverA) << false << QJsonObject() << true;
    QTest::newRow("authentic empty plaintext") << currentPayload("", key, serverA) << false << QJsonObject() << true;
    QTest::newRow("authentic earlier-format array")
        << Vault::seal("[]", key, baseData(serverA)) << false << QJsonObject() << true;

    // A large workspace: read alike, refused alike when one entry is broken, and its key dropped
    // alike when the blob was changed.
    QJsonArray manyEntries;
    for (int n = 0; n < 26000; ++n)
        manyEntries.append(QJsonObject { { "id", QStringLiteral("e-%1").arg(n) },
            { "description", n % 500 == 0 ? QStringLiteral("},{\"x\":\"ש\"") : QStringLiteral("Task %1").arg(n) },
            { "start_at", "2025-03-01T08:00:00Z" }, { "stop_at", QJsonValue::Null } });
    const QJsonObject large { { "workspace", "w-1" },
        { "snapshot", QJsonObject { { "time_entries", manyEntries }, { "timesheet_periods", QJsonArray() } } } };
    const QByteArray largeJson = compact(large);
    const QByteArray largeCurrent = currentPayload(largeJson, key, serverA);
    QTest::newRow("large state") << largeCurrent << true << large << true;
    QByteArray brokenJson = largeJson;
    brokenJson.replace("\"e-9000\"", "\"e-9000\"\"");
    QTest::newRow("large state, one entry broken")
        << currentPayload(brokenJson, key, serverA) << false << QJsonObject() << true;
    QTest::newRow("large state, ciphertext byte changed")
        << flipped(largeCurrent, largeCurrent.size() / 2) << false << QJsonObject() << false;
}

void TestVault::load()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, trusted);
    QFETCH(QJsonObject, expected);
    QFETCH(bool, keyKept);

    const QString path = Vault::databasePath(serverA);
    QVERIFY(QDir().mkpath(dataFolder()));
    if (!payload.isNull()) {
        writeRow(path, payload);
        QCOMPARE(readRow(path), payload);
    }
    FakeSecretStore store;
    store.setEntry(keyService, Vault::keyName(serverA), testKey(1));
    Vault vault(&store);
    const UnlockOutcome outcome = unlockAndSettle(vault, serverA);
    QCOMPARE(outcome.ready, 1);
    QVERIFY(outcome.messages.isEmpty());

    bool wasTrusted = !trusted;
    QCOMPARE(VaultTesting::loadState(vault, &wasTrusted), expected);
    QCOMPARE(wasTrusted, trusted);
    QCOMPARE(vault.usable(), keyKept);
    QVERIFY(store.entry(keyService, Vault::keyName(serverA)) == testKey(1));

    {
        // Opened a piece at a time as it is read, the same plaintext, proven or refused alike; the
        // pieces of a refused row are for the reader to throw away.
        Vault pieceVault(&store);
        QCOMPARE(unlockAndSettle(pieceVault, serverA).ready, 1);
        int pieces = 0;
        wasTrusted = !trusted;
        QCOMPARE(VaultTesting::storedObject(loadInPieces(pieceVault, &pieces), &wasTrusted), expected);
        QCOMPARE(wasTrusted, trusted);
        QCOMPARE(pieceVault.usable(), keyKept);
        if (trusted && payload.size() > 1024 * 1024)
            QVERIFY2(pieces > 4, qPrintable(QString::number(pieces)));
    }
    if (keyKept)
        return;

    // A row that could not be read is never replaced, whatever is saved afterwards.
    QVERIFY(!VaultTesting::saveState(vault, QJsonObject { { "workspace", "replacement" } }));
    QVERIFY(!vault.saveSerialized(R"({"workspace":"replacement"})"));
    QCOMPARE(readRow(path), payload);
    wasTrusted = true;
    QCOMPARE(VaultTesting::loadState(vault, &wasTrusted), QJsonObject());
    QVERIFY(!wasTrusted);
}

void TestVault::earlierFormatFixture()
{
    // Written by tests/fixtures/make-vault-v1.py with this key for serverA.
    QByteArray fixtureKey(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i)
        fixtureKey[i] = char(0x40 + i);
    const QJsonObject expected = TestUtil::jsonObject(TestUtil::readFile(TALLYWAY_FIXTURES_DIR "/vault-v1.json"));
    QVERIFY(expected.contains("queue"));

    const QString path = Vault::databasePath(serverA);
    QVERIFY(QDir().mkpath(dataFolder()));
    QVERIFY(QFile::copy(TALLYWAY_FIXTURES_DIR "/vault-v1.sqlite", path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray storedRow = readRow(path);
    QVERIFY(storedRow.startsWith("HBK1"));

    FakeSecretStore store;
    store.setEntry(keyService, Vault::keyName(serverA), fixtureKey);
    {
        Vault vault(&store);
        QCOMPARE(unlockAndSettle(vault, serverA).ready, 1);
        QCOMPARE(TestUtil::fileMode(path), 0600);
        bool trusted = false;
        const QJsonObject loaded = VaultTesting::loadState(vault, &trusted);
        QVERIFY(trusted);
        QVERIFY(loaded == expected); // compared without printing the session token
        QCOMPARE(loaded.value("me").toObject().value("name").toString(), QStringLiteral("דנה לוי"));
        // Reading alone leaves the earlier row as it was.
        QCOMPARE(readRow(path), storedRow);

        QVERIFY(VaultTesting::saveState(vault, loaded));
    }
    const QByteArray rewritten = readRow(path);
    QVERIFY(rewritten.startsWith("HBKAHBK1"));
    bool ok = false;
    QVERIFY(TestUtil::jsonObject(Vault::unseal(rewritten.mid(4), fixtureKey, currentData(serverA), &ok)) == expected);
    QVERIFY(ok);
    // The current format binds its own label: its blob does not open as an earlier-format row.
    QVERIFY(Vault::unseal(rewritten.mid(4), fixtureKey, baseData(serverA), &ok).isEmpty());
    QVERIFY(!ok);

    Vault restarted(&store);
    QCOMPARE(unlockAndSettle(restarted, serverA).ready, 1);
    bool trusted = false;
    QVERIFY(VaultTesting::loadState(restarted, &trusted) == expected);
    QVERIFY(trusted);
}

void TestVault::unlock_data()
{
    QTest::addColumn<QByteArray>("current"); // entry under "Tallyway"; null: none
    QTest::addColumn<QByteArray>("earlier"); // entry under "TimerHarbrook"; null: none
    QTest::addColumn<QString>("failingRead"); // service whose reads fail; empty: none
    QTest::addColumn<bool>("failingWrite");
    QTest::addColumn<bool>("hiding"); // a locked collection: reads report EntryNotFound
    QTest::addColumn<QString>("database"); // "none", "row", "no row", "directory", "not sqlite"
    QTest::addColumn<QString>("message"); // empty: ready()
    QTest::addColumn<QString>("keyAfter"); // "absent", "same", "earlier", "new"
    QTest::addColumn<bool>("earlierKept");
    QTest::addColumn<int>("writes");

    const QByteArray key = testKey(1);
    const QByteArray oldKey = testKey(100);
    const QByteArray none;

    QTest::newRow("first start") << none << none << "" << false << false << "none"
                                 << ""
                                 << "new" << false << 1;
    QTest::newRow("key present") << key << none << "" << false << false << "row"
                                 << ""
                                 << "same" << false << 0;
    QTest::newRow("key taken over from the earlier service") << none << oldKey << "" << false << false << "row"
                                                             << ""
                                                             << "earlier" << false << 1;
    QTest::newRow("both services hold a key") << key << oldKey << "" << false << false << "none"
                                              << ""
                                              << "same" << true << 0;
    QTest::newRow("first start beside an empty database") << none << none << "" << false << false << "no row"
                                                          << ""
                                                          << "new" << false << 1;

    QTest::newRow("present key of 16 bytes")
        << key.left(16) << none << "" << false << false << "none" << cannotOpenText << "same" << false << 0;
    QTest::newRow("present key of 33 bytes")
        << key + 'x' << none << "" << false << false << "row" << cannotOpenText << "same" << false << 0;
    QTest::newRow("present empty key") << QByteArray("") << none << "" << false << false << "none" << cannotOpenText
                                       << "same" << false << 0;
    QTest::newRow("present key, database cannot open")
        << key << none << "" << false << false << "directory" << cannotOpenText << "same" << false << 0;
    QTest::newRow("read refused") << key << none << keyService << false << false << "row" << lockedText << "same"
                                  << false << 0;
    QTest::newRow("earlier read refused")
        << none << oldKey << earlierService << false << false << "none" << lockedText << "absent" << true << 0;
    QTest::newRow("earlier key of 31 bytes")
        << none << oldKey.left(31) << "" << false << false << "none" << lockedText << "absent" << true << 0;
    QTest::newRow("write refused for a new key")
        << none << none << "" << true << false << "none" << deniedText << "absent" << false << 1;
    QTest::newRow("write refused for a taken-over key")
        << none << oldKey << "" << true << false << "row" << deniedText << "absent" << true << 1;
    QTest::newRow("taken-over key, database cannot open")
        << none << oldKey << "" << false << false << "directory" << databaseText << "earlier" << true << 1;

    // No key is minted while this server's database may hold a row that only the missing key opens.
    QTest::newRow("locked keyring, stored row")
        << key << none << "" << false << true << "row" << keyMissingText << "same" << false << 0;
    QTest::newRow("key lost, stored row")
        << none << none << "" << false << false << "row" << keyMissingText << "absent" << false << 0;
    QTest::newRow("no key, database cannot open")
        << none << none << "" << false << false << "directory" << databaseText << "absent" << false << 0;
    QTest::newRow("no key, database file is not SQLite")
        << none << none << "" << false << false << "not sqlite" << databaseText << "absent" << false << 0;
    QTest::newRow("locked keyring, database without a row") << key << none << "" << false << true << "no row"
                                                            << ""
                                                            << "new" << false << 1;
}

void TestVault::unlock()
{
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, earlier);
    QFETCH(QString, failingRead);
    QFETCH(bool, failingWrite);
    QFETCH(bool, hiding);
    QFETCH(QString, database);
    QFETCH(QString, message);
    QFETCH(QString, keyAfter);
    QFETCH(bool, earlierKept);
    QFETCH(int, writes);

    const QString name = Vault::keyName(serverA);
    const QString path = Vault::databasePath(serverA);
    QVERIFY(QDir().mkpath(dataFolder()));
    QByteArray row;
    if (database == QLatin1String("row")) {
        const QByteArray rowKey = !earlier.isNull() ? earlier : testKey(1);
        row = currentPayload(R"({"workspace":"stored"})", rowKey, serverA);
        writeRow(path, row);
    } else if (database == QLatin1String("no row")) {
        writeRow(path, {}, false);
    } else if (database == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (database == QLatin1String("not sqlite")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'z'));
    }

    FakeSecretStore store;
    if (!current.isNull())
        store.setEntry(keyService, name, current);
    if (!earlier.isNull())
        store.setEntry(earlierService, name, earlier);
    if (!failingRead.isEmpty())
        store.failOperation(Operation::Read, failingRead);
    if (failingWrite)
        store.failOperation(Operation::Write);
    store.setHidingEntries(hiding);

    Vault vault(&store);
    const UnlockOutcome outcome = unlockAndSettle(vault, serverA);
    if (message.isEmpty()) {
        QCOMPARE(outcome.ready, 1);
        QCOMPARE(outcome.messages, QStringList());
        QVERIFY(vault.usable());
        QCOMPARE(TestUtil::fileMode(path), 0600);
    } else {
        QCOMPARE(outcome.ready, 0);
        QCOMPARE(outcome.messages, QStringList { message });
        QVERIFY(!vault.usable());
        QVERIFY(!VaultTesting::saveState(vault, QJsonObject { { "workspace", "replacement" } }));
    }
    QCOMPARE(vault.serverAddress(), serverA);

    if (keyAfter == QLatin1String("absent")) {
        QVERIFY(!store.hasEntry(keyService, name));
    } else if (keyAfter == QLatin1String("same")) {
        QVERIFY(store.entry(keyService, name) == current);
    } else if (keyAfter == QLatin1String("earlier")) {
        QVERIFY(store.entry(keyService, name) == earlier);
    } else {
        const QByteArray minted = store.entry(keyService, name);
        QCOMPARE(minted.size(), 32);
        QVERIFY(minted != current && minted != earlier);
    }
    QCOMPARE(store.hasEntry(earlierService, name), earlierKept);
    if (!earlier.isNull() && earlierKept)
        QVERIFY(store.entry(earlierService, name) == earlier);
    QCOMPARE(store.callCount(Operation::Write), writes);
    QCOMPARE(store.callCount(Operation::Write, earlierService), 0);
    if (!row.isNull())
        QCOMPARE(readRow(path), row);

    // The earlier entry is deleted only after the key was written and the database opened.
    const QList<FakeSecretStore::Call> &calls = store.calls();
    const bool removed = store.callCount(Operation::Remove) > 0;
    QCOMPARE(removed, keyAfter == QLatin1String("earlier") && message.isEmpty());
    if (removed) {
        QCOMPARE(calls.size(), 4);
        QCOMPARE(calls.last().operation, Operation::Remove);
        QCOMPARE(calls.last().service, earlierService);
        QCOMPARE(calls.last().key, name);
    }

    if (message.isEmpty()) {
        bool trusted = false;
        const QJsonObject loaded = VaultTesting::loadState(vault, &trusted);
        QVERIFY(trusted);
        QCOMPARE(loaded.value("workspace").toString(),
            database == QLatin1String("row") ? QStringLiteral("stored") : QString());
    }
}

void TestVault::overtakingUnlock_data()
{
    QTest::addColumn<int>("releasesBeforeSecond"); // outcomes of the first chain delivered before
    QTest::addColumn<bool>("secondHasKey");
    QTest::addColumn<bool>("earlierReadsFail");
    QTest::addColumn<QString>("message"); // of the second chain; empty: ready()
    QTest::addColumn<bool>("firstKeyWritten");

    QTest::newRow("during the first read") << 0 << true << false << "" << false;
    QTest::newRow("during the earlier-service read") << 1 << true << false << "" << false;
    QTest::newRow("while the first key is written") << 2 << true << false << "" << true;
    QTest::newRow("first would have failed") << 1 << true << true << "" << false;
    QTest::newRow("second fails, first would have succeeded") << 2 << false << true << lockedText << true;
}

void TestVault::overtakingUnlock()
{
    QFETCH(int, releasesBeforeSecond);
    QFETCH(bool, secondHasKey);
    QFETCH(bool, earlierReadsFail);
    QFETCH(QString, message);
    QFETCH(bool, firstKeyWritten);

    FakeSecretStore store;
    if (secondHasKey)
        store.setEntry(keyService, Vault::keyName(serverB), testKey(7));
    store.setHeld(true);
    Vault vault(&store);
    QSignalSpy readySpy(&vault, &Vault::ready);
    QSignalSpy unavailableSpy(&vault, &Vault::unavailable);

    vault.unlock(serverA);
    for (int i = 0; i < releasesBeforeSecond; ++i) {
        QTRY_COMPARE(store.heldCount(), 1);
        QVERIFY(store.releaseNext());
    }
    // The store is looked at on its own thread before a new key is written.
    QTRY_COMPARE(store.heldCount(), 1);
    if (earlierReadsFail)
        store.failOperation(Operation::Read, earlierService);
    vault.unlock(serverB);
    while (store.releaseNext()) { }
    QTRY_VERIFY(readySpy.count() + unavailableSpy.count() > 0);
    settle(vault);

    QCOMPARE(readySpy.count() + unavailableSpy.count(), 1);
    if (message.isEmpty()) {
        QCOMPARE(readySpy.count(), 1);
        QVERIFY(vault.usable());
    } else {
        QCOMPARE(unavailableSpy.at(0).at(0).toString(), message);
        QVERIFY(!vault.usable());
    }
    QCOMPARE(vault.serverAddress(), serverB);
    // A job that had started still ran to its end in the store.
    QCOMPARE(store.hasEntry(keyService, Vault::keyName(serverA)), firstKeyWritten);
    if (message.isEmpty()) {
        QVERIFY(QFileInfo::exists(Vault::databasePath(serverB)));
        QVERIFY(VaultTesting::saveState(vault, QJsonObject { { "workspace", "b" } }));
    }
}

void TestVault::unlockLocksAtOnce()
{
    FakeSecretStore store;
    store.setEntry(keyService, Vault::keyName(serverA), testKey(1));
    store.setEntry(keyService, Vault::keyName(serverB), testKey(2));
    Vault vault(&store);
    QCOMPARE(unlockAndSettle(vault, serverA).ready, 1);
    QVERIFY(VaultTesting::saveState(vault, QJsonObject { { "workspace", "a" } }));

    // From the call on, nothing reaches the earlier server's store.
    vault.unlock(serverB);
    QVERIFY(!vault.usable());
    QVERIFY(!VaultTesting::saveState(vault, QJsonObject { { "workspace", "b" } }));
    bool trusted = true;
    QCOMPARE(VaultTesting::loadState(vault, &trusted), QJsonObject());
    QVERIFY(!trusted);
    QTRY_VERIFY(vault.usable());
    QCOMPARE(VaultTesting::loadState(vault, &trusted), QJsonObject());
    QVERIFY(trusted);
    QCOMPARE(TestUtil::jsonObject(
                 Vault::unseal(readRow(Vault::databasePath(serverA)).mid(4), testKey(1), currentData(serverA))),
        QJsonObject({ { "workspace", "a" } }));
}

void TestVault::destroyedWhileUnlocking()
{
    FakeSecretStore store;
    store.setHeld(true);
    auto *vault = new Vault(&store);
    vault->unlock(serverA);
    QVERIFY(store.releaseNext()); // "Tallyway": not found
    QVERIFY(store.releaseNext()); // "TimerHarbrook": not found; once the store is looked at, the new key's write starts
    QTRY_COMPARE(store.heldCount(), 1);
    delete vault;
    store.releaseAll();
    // The write went through in the store; nobody heard of it, and nothing else was started.
    QCOMPARE(store.entry(keyService, Vault::keyName(serverA)).size(), 32);
    QCOMPARE(store.calls().size(), 3);
}

// Files named "<key name>.<label>-<time>.sqlite" beside the store, newest name last.
QStringList keptAside(const QString &label)
{
    QStringList names
        = QDir(dataFolder())
              .entryList(
                  { Vault::keyName(serverA) + QLatin1Char('.') + label + QStringLiteral("-*.sqlite") }, QDir::Files);
    names.sort();
    for (QString &name : names)
        name = dataFolder() + QLatin1Char('/') + name;
    return names;
}

// A store whose key is in the secret store but that holds no state: something else emptied it.
// What is on disk is copied aside as it is before the store is used (and overwritten) again.
void TestVault::storeFoundEmpty_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("foundEmpty");
    QTest::newRow("database file truncated to nothing") << "truncated" << true;
    QTest::newRow("truncated to nothing, its write-ahead log kept") << "truncated beside its log" << true;
    QTest::newRow("row deleted") << "row deleted" << true;
    QTest::newRow("untouched") << "none" << false;
    QTest::newRow("file gone (a new store)") << "file removed" << false;
}

void TestVault::storeFoundEmpty()
{
    QFETCH(QString, damage);
    QFETCH(bool, foundEmpty);
    const QString path = Vault::databasePath(serverA);
    QVERIFY(QDir().mkpath(dataFolder()));
    const QByteArray payload = currentPayload(R"({"workspace":"stored"})", testKey(1), serverA);
    writeRow(path, payload);
    if (damage == u"truncated" || damage == u"truncated beside its log") {
        QFile file(path);
        QVERIFY(file.resize(0));
    }
    if (damage == u"truncated beside its log") {
        // What a crash can leave: the last commits only in the log beside an emptied file.
        QFile log(path + QStringLiteral("-wal"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write(QByteArray("WAL frames: ") + payload);
    }
    if (damage == u"row deleted")
        withDatabase(
            path, [](QSqlDatabase &database) { QSqlQuery(database).exec(QStringLiteral("DELETE FROM vault")); });
    if (damage == u"file removed")
        QVERIFY(QFile::remove(path));
    const QByteArray onDisk = TestUtil::readFile(path);
    const QByteArray logOnDisk = TestUtil::readFile(path + QStringLiteral("-wal"));

    FakeSecretStore store;
    store.setEntry(keyService, Vault::keyName(serverA), testKey(1));
    Vault vault(&store);
    const UnlockOutcome outcome = unlockAndSettle(vault, serverA);
    QCOMPARE(outcome.ready, 1);
    QVERIFY(outcome.messages.isEmpty());
    QVERIFY(vault.usable());
    QCOMPARE(store.callCount(Operation::Write), 0);
    bool trusted = false;
    const QJsonObject loaded = VaultTesting::loadState(vault, &trusted);
    QVERIFY(trusted);
    QCOMPARE(loaded.isEmpty(), damage != u"none");

    const QStringList copies = keptAside(QStringLiteral("found-empty"));
    QCOMPARE(!vault.foundEmptyCopy().isEmpty(), foundEmpty);
    QCOMPARE(copies.size(), foundEmpty ? 1 : 0);
    if (!foundEmpty)
        return;
    QCOMPARE(vault.foundEmptyCopy(), copies.first());
    QCOMPARE(TestUtil::fileMode(copies.first()), 0600);
    // Saving the new state changes the store, never the copy.
    QVERIFY(VaultTesting::saveState(vault, QJsonObject { { "workspace", "after" } }));
    QCOMPARE(TestUtil::readFile(copies.first()), onDisk);
    if (damage == u"truncated beside its log")
        QCOMPARE(TestUtil::readFile(copies.first() + QStringLiteral("-wal")), logOnDisk);

    // The copy is not reported again: the store holds a state now.
    Vault restarted(&store);
    QCOMPARE(unlockAndSettle(restarted, serverA).ready, 1);
    QCOMPARE(restarted.foundEmptyCopy(), QString());
    QCOMPARE(VaultTesting::loadState(restarted, &trusted).value("workspace").toString(), QStringLiteral("after"));
    QCOMPARE(keptAside(QStringLiteral("found-empty")).size(), 1);
}

// A store begins with a state of its own, so that quitting before the first save does not look
// like damage at the next start.
void TestVault::newStoreIsNeverFoundEmpty()
{
    FakeSecretStore store;
    {
        Vault vault(&store);
        QCOMPARE(unlockAndSettle(vault, serverA).ready, 1);
        QCOMPARE(store.callCount(Operation::Write), 1);
        QVERIFY(!readRow(Vault::databasePath(serverA)).isNull());
    }
    Vault restarted(&store);
    QCOMPARE(unlockAndSettle(restarted, serverA).ready, 1);
    QCOMPARE(restarted.foundEmptyCopy(), QString());
    bool trusted = false;
    QCOMPARE(VaultTesting::loadState(restarted, &trusted), QJsonObject());
    QVERIFY(trusted);
    QVERIFY(keptAside(QStringLiteral("found-empty")).isEmpty());
}

// A store holds a state, but neither service has its key. unlock() stops and says so;
// unlockSettingAside() looks for the key once more and, still without one, moves the store aside
// (kept whole) and starts a new one.
void TestVault::unreadableStoreSetAside_data()
{
    QTest::addColumn<bool>("keyBack"); // the key shows up again before the user acts
    QTest::newRow("key still missing") << false;
    QTest::newRow("key found again") << true;
}

void TestVault::unreadableStoreSetAside()
{
    QFETCH(bool, keyBack);
    const QString path = Vault::databasePath(serverA);
    QVERIFY(QDir().mkpath(dataFolder()));
    const QByteArray payload = currentPayload(R"({"workspace":"stored"})", testKey(1), serverA);
    writeRow(path, payload);
    const QByteArray onDisk = TestUtil::readFile(path);

    FakeSecretStore store;
    Vault vault(&store);
    UnlockOutcome outcome = unlockAndSettle(vault, serverA);
    QCOMPARE(outcome.ready, 0);
    QCOMPARE(outcome.messages, QStringList { keyMissingText });
    QVERIFY(vault.keyMissing());
    QVERIFY(!vault.usable());
    QCOMPARE(TestUtil::readFile(path), onDisk);

    if (keyBack)
        store.setEntry(keyService, Vault::keyName(serverA), testKey(1));
    QSignalSpy readySpy(&vault, &Vault::ready);
    QSignalSpy unavailableSpy(&vault, &Vault::unavailable);
    vault.unlockSettingAside(serverA);
    QVERIFY(QTest::qWaitFor([&] { return readySpy.count() + unavailableSpy.count() > 0; }, 5000));
    QCOMPARE(readySpy.count(), 1);
    QVERIFY(vault.usable());
    QVERIFY(!vault.keyMissing());
    bool trusted = false;
    const QJsonObject loaded = VaultTesting::loadState(vault, &trusted);
    QVERIFY(trusted);
    const QStringList moved = keptAside(QStringLiteral("unreadable"));
    if (keyBack) {
        // Readable after all: nothing moves, nothing new is minted.
        QCOMPARE(loaded.value("workspace").toString(), QStringLiteral("stored"));
        QCOMPARE(vault.setAsideStore(), QString());
        QVERIFY(moved.isEmpty());
        QCOMPARE(store.callCount(Operation::Write), 0);
        return;
    }
    QCOMPARE(loaded, QJsonObject());
    QCOMPARE(moved.size(), 1);
    QCOMPARE(vault.setAsideStore(), moved.first());
    QCOMPARE(TestUtil::readFile(moved.first()), onDisk);
    QCOMPARE(readRow(moved.first()), payload);
    QCOMPARE(store.callCount(Operation::Write), 1);
    QVERIFY(store.entry(keyService, Vault::keyName(serverA)) != testKey(1));
    QVERIFY(readRow(path) != payload);
    QCOMPARE(vault.foundEmptyCopy(), QString());
}

void TestVault::saveAndRestart()
{
    FakeSecretStore store;
    const QJsonObject state { { "auth", QJsonObject { { "token", "t" } } }, { "signed_out", false },
        { "queue", QJsonArray { QJsonObject { { "status", "pending" } } } }, { "workspace", QStringLiteral("סביבה") } };
    {
        Vault vault(&store);
        QCOMPARE(unlockAndSettle(vault, serverA).ready, 1);
        QVERIFY(VaultTesting::saveState(vault, QJsonObject { { "workspace", "first" } }));
        QVERIFY(VaultTesting::saveState(vault, state));
        bool trusted = false;
        QVERIFY(VaultTesting::loadState(vault, &trusted) == state); // compared without printing the token
        QVERIFY(trusted);
    }
    Vault restarted(&store);
    QCOMPARE(unlockAndSettle(restarted, serverA).ready, 1);
    QCOMPARE(store.callCount(Operation::Write), 1); // the key of the first start, reused
    bool trusted = false;
    QVERIFY(VaultTesting::loadState(restarted, &trusted) == state);
    QVERIFY(trusted);

    // Each server has its own file and key.
    QCOMPARE(unlockAndSettle(restarted, serverB).ready, 1);
    QCOMPARE(VaultTesting::loadState(restarted, &trusted), QJsonObject());
    QVERIFY(trusted);
    QVERIFY(store.entry(keyService, Vault::keyName(serverA)) != store.entry(keyService, Vault::keyName(serverB)));
}

void TestVault::saveWithoutUsableVault()
{
    Vault vault(new FakeSecretStore(this));
    QVERIFY(!vault.usable());
    QVERIFY(!VaultTesting::saveState(vault, QJsonObject { { "workspace", "w" } }));
    QVERIFY(!vault.saveSerialized(R"({"workspace":"w"})"));
    bool trusted = true;
    QCOMPARE(VaultTesting::loadState(vault, &trusted), QJsonObject());
    QVERIFY(!trusted);
    QCOMPARE(VaultTesting::loadState(vault, nullptr), QJsonObject());
}

void TestVault::saveSerialized_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("saved");

    QTest::newRow("compact object") << QByteArray(R"({"snapshot":{"time_entries":[]},"queue":[]})") << true;
    QTest::newRow("empty object") << QByteArray("{}") << true;
    QTest::newRow("array") << QByteArray("[1]") << false;
    QTest::newRow("empty text") << QByteArray() << false;
    QTest::newRow("object with a trailing line break") << QByteArray("{}\n") << false;
}

void TestVault::saveSerialized()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, saved);

    FakeSecretStore store;
    Vault vault(&store);
    QCOMPARE(unlockAndSettle(vault, serverA).ready, 1);
    QVERIFY(VaultTesting::saveState(vault, QJsonObject { { "workspace", "before" } }));
    const QByteArray before = readRow(Vault::databasePath(serverA));

    QCOMPARE(vault.saveSerialized(json), saved);
    bool trusted = false;
    const QJsonObject loaded = VaultTesting::loadState(vault, &trusted);
    QVERIFY(trusted);
    if (saved)
        QCOMPARE(loaded, QJsonDocument::fromJson(json).object());
    else
        QCOMPARE(readRow(Vault::databasePath(serverA)), before);
}

namespace {

QList<QByteArray> split(const QByteArray &text, qsizetype pieceSize)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < text.size(); at += pieceSize)
        pieces.append(text.mid(at, pieceSize));
    return pieces;
}

QByteArray joined(const QList<QByteArray> &pieces)
{
    QByteArray text;
    for (const QByteArray &piece : pieces)
        text += piece;
    return text;
}

} // namespace

// A state given in pieces is stored as exactly the same text as the pieces joined, sealed for the
// current format, wherever the pieces begin and end; a row written before, larger or smaller,
// leaves nothing of it behind.
void TestVault::savePieces_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("saved");

    QByteArray entries = R"({"queue":[],"snapshot":{"time_entries":[)";
    for (int i = 0; i < 5000; ++i)
        entries += (i > 0 ? "," : "") + QByteArray(R"({"id":")") + QByteArray::number(i) + R"(","description":"work \")"
            + QByteArray::number(i) + R"(\" {x}, [y]"})";
    entries += "]}}";
    const QByteArray large(200 * 1024, 'x');

    QTest::newRow("one piece") << QList<QByteArray> { R"({"workspace":"w"})" } << true;
    QTest::newRow("every byte a piece of its own")
        << split(R"({"a":")" + entries.left(1000).toHex() + R"("})", 1) << true;
    QTest::newRow("uneven pieces across many chunks") << split(entries, 997) << true;
    QTest::newRow("pieces one chunk long") << split(R"({"p":")" + large + R"("})", 64 * 1024) << true;
    QTest::newRow("large piece between small ones")
        << QList<QByteArray> { "{", R"("a":")", large, R"(",)", R"("b":")", large, R"(")", "}" } << true;
    QTest::newRow("empty pieces anywhere") << QList<QByteArray> { "", "{", "", R"("a":1)", "}", "" } << true;
    QTest::newRow("largest state that still loads")
        << QList<QByteArray> { R"({"p":")", QByteArray(largestPlaintext - 8, 'x'), R"("})" } << true;

    // Pieces of every size around the boundaries of whatever chunks the payload is written in.
    const QByteArray longText = R"({"p":")" + QByteArray(2 * 1024 * 1024 + 5, 'z') + R"("})";
    for (const qsizetype pieceSize : { 64 * 1024 - 1, 256 * 1024 - 1, 256 * 1024, 256 * 1024 + 1, 1024 * 1024 + 1 })
        QTest::newRow(qPrintable(QStringLiteral("pieces of %1 bytes across chunk edges").arg(pieceSize)))
            << split(longText, pieceSize) << true;
    QTest::newRow("long piece after a partly gathered chunk") << QList<QByteArray> { R"({"a":")",
        QByteArray(256 * 1024 - 9, 'a'), R"(","b":")", QByteArray(3 * 1024 * 1024 + 7, 'b'), R"(","c":")",
        QByteArray(256 * 1024 + 1, 'c'), R"("})" } << true;

    QTest::newRow("one byte too large") << QList<QByteArray> { R"({"p":")", QByteArray(largestPlaintext - 7, 'x'),
        R"("})" } << false;
    QTest::newRow("no pieces") << QList<QByteArray> {} << false;
    QTest::newRow("only empty pieces") << QList<QByteArray> { "", "" } << false;
    QTest::newRow("not an object") << QList<QByteArray> { "[", "1", "]" } << false;
    QTest::newRow("trailing line break") << QList<QByteArray> { "{", "}", "\n" } << false;
}

void TestVault::savePieces()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, saved);

    FakeSecretStore store;
    Vault vault(&store);
    QCOMPARE(unlockAndSettle(vault, serverA).ready, 1);
    const QByteArray key = store.entry(keyService, Vault::keyName(serverA));
    const QString path = Vault::databasePath(serverA);
    // The stored row as the earlier code opens it: marker, then a blob sealed for the current format.
    const auto storedText = [&] {
        const QByteArray row = readRow(path);
        bool ok = false;
        const QByteArray text
            = row.startsWith("HBKA") ? Vault::unseal(row.mid(4), key, currentData(serverA), &ok) : QByteArray();
        return ok ? text : QByteArray("(does not open)");
    };
    const QByteArray text = joined(pieces);
    const QList<QByteArrayView> views(pieces.cbegin(), pieces.cend());

    // A larger save first, so that this one replaces a longer row.
    const QByteArray larger = R"({"p":")" + QByteArray(300 * 1024, 'y') + R"("})";
    QVERIFY(vault.saveSerialized(QList<QByteArrayView> { larger }));
    QCOMPARE(vault.saveSerialized(views), saved);
    QVERIFY(vault.usable());
    if (!saved) {
        QCOMPARE(storedText(), larger);
        return;
    }
    QCOMPARE(readRow(path).size(), 4 + 32 + text.size());
    QCOMPARE(storedText(), text);
    // Loaded with room after its end for the state's parser, which then reads it where it is.
    Vault::Stored stored = vault.load();
    QVERIFY(stored.opened && stored.held);
    QVERIFY(stored.plaintext == text);
    QCOMPARE_GE(stored.plaintext.capacity() - stored.plaintext.size(), Vault::readAheadRoom);
    Vault::erase(stored.plaintext);
    bool trusted = false;
    QVERIFY(VaultTesting::loadState(vault, &trusted) == QJsonDocument::fromJson(text).object());
    QVERIFY(trusted);

    // The whole text stores the same bytes; then the same pieces again over a row that was smaller
    // or just as large.
    QVERIFY(vault.saveSerialized(text));
    QCOMPARE(storedText(), text);
    QVERIFY(vault.saveSerialized(QList<QByteArrayView> { "{}" }));
    QVERIFY(vault.saveSerialized(views));
    QCOMPARE(storedText(), text);
}

void TestVault::savePiecesOfAnotherSize_data()
{
    QTest::addColumn<qsizetype>("announced");
    QTest::addColumn<bool>("saved");

    // The text is 2 + 600,000 bytes, so that a wrong size is found only after chunks were written.
    QTest::newRow("the text's own size") << qsizetype(600002) << true;
    QTest::newRow("one byte more") << qsizetype(600003) << false;
    QTest::newRow("one byte less") << qsizetype(600001) << false;
    QTest::newRow("nothing") << qsizetype(0) << false;
}

// Pieces made as the save asks for them announce their size first, for the row to be made at its
// final length: a text that turns out longer or shorter than announced is not committed, and the
// state stored before stays as it was.
void TestVault::savePiecesOfAnotherSize()
{
    QFETCH(qsizetype, announced);
    QFETCH(bool, saved);

    FakeSecretStore store;
    Vault vault(&store);
    QCOMPARE(unlockAndSettle(vault, serverA).ready, 1);
    QVERIFY(VaultTesting::saveState(vault, QJsonObject { { "workspace", "before" } }));
    const QByteArray middle = R"("p":")" + QByteArray(600000 - 6, 'x') + '"';
    const QList<QByteArray> pieces { "{", middle, "}" };
    QCOMPARE(joined(pieces).size(), 600002);
    const bool written = vault.saveSerialized([&] {
        return Vault::Pieces(announced, [&pieces, at = 0](QByteArrayView &piece) mutable {
            if (at == pieces.size())
                return false;
            piece = pieces.at(at++);
            return true;
        });
    });
    QCOMPARE(written, saved);
    QVERIFY(vault.usable());
    const QJsonObject loaded = VaultTesting::loadState(vault, nullptr);
    const QJsonObject before { { "workspace", "before" } };
    QCOMPARE(loaded, saved ? QJsonDocument::fromJson(joined(pieces)).object() : before);
}

void TestVault::saveSizeBoundary_data()
{
    QTest::addColumn<qsizetype>("jsonSize");
    QTest::addColumn<bool>("saved");

    QTest::newRow("largest state that still loads") << largestPlaintext << true;
    QTest::newRow("one byte more") << largestPlaintext + 1 << false;
    QTest::newRow("as long as the blob limit") << qsizetype(52428800) << false;
}

void TestVault::saveSizeBoundary()
{
    QFETCH(qsizetype, jsonSize);
    QFETCH(bool, saved);

    FakeSecretStore store;
    Vault vault(&store);
    QCOMPARE(unlockAndSettle(vault, serverA).ready, 1);
    const QJsonObject small { { "workspace", "small" } };
    QVERIFY(VaultTesting::saveState(vault, small));
    const QByteArray before = readRow(Vault::databasePath(serverA));

    // {"p":"…"} is eight bytes of JSON around the text.
    const QJsonObject large { { "p", QString(jsonSize - 8, QLatin1Char('x')) } };
    QCOMPARE(compact(large).size(), jsonSize);
    QCOMPARE(VaultTesting::saveState(vault, large), saved);
    QVERIFY(vault.usable());

    bool trusted = false;
    const QJsonObject loaded = VaultTesting::loadState(vault, &trusted);
    QVERIFY(trusted);
    QVERIFY(vault.usable());
    if (saved) {
        QCOMPARE(loaded.value("p").toString().size(), jsonSize - 8);
        QCOMPARE(readRow(Vault::databasePath(serverA)).size(), qsizetype(4 + 52428800));
    } else {
        QCOMPARE(loaded, small);
        QCOMPARE(readRow(Vault::databasePath(serverA)), before);
        QVERIFY(!vault.saveSerialized(compact(large)));
    }
}

namespace {

// What makes the next save fail, set up on the Vault's own connection or on the process.
enum class Fault { QueryOnly, NoRoomForPages, FileSizeLimit };

} // namespace

Q_DECLARE_METATYPE(Fault)

namespace {

// A write past this file size fails with EFBIG instead of raising SIGXFSZ, until destroyed.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    bool set() const { return m_set; }

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
    bool m_set = false;
};

} // namespace

// A save that fails anywhere on the way (refused at once, or with part of the new payload already
// written when the files cannot grow) returns false and leaves the stored row as it was; the Vault
// stays usable and the next save, once the fault is gone, succeeds.
void TestVault::failedSaveKeepsRow_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<double>("allowedShare");

    QTest::newRow("connection made read-only") << Fault::QueryOnly << 0.0;
    QTest::newRow("no room for more pages") << Fault::NoRoomForPages << 0.0;
    // The limit as a share of the new payload's size, beyond the files as they are: the write-ahead
    // log fails to grow while the row is made, while the ciphertext is written or at the commit.
    for (const double share : { 0.1, 0.5, 0.8, 0.95, 0.99 })
        QTest::newRow(qPrintable(QStringLiteral("files may grow by %1 of the payload").arg(share)))
            << Fault::FileSizeLimit << share;
}

void TestVault::failedSaveKeepsRow()
{
    QFETCH(Fault, fault);
    QFETCH(double, allowedShare);

    const QStringList connectionsBefore = QSqlDatabase::connectionNames();
    FakeSecretStore store;
    Vault vault(&store);
    QCOMPARE(unlockAndSettle(vault, serverA).ready, 1);
    QStringList added = QSqlDatabase::connectionNames();
    for (const QString &name : connectionsBefore)
        added.removeOne(name);
    QCOMPARE(added.size(), 1);
    // The Vault's connection may be used only on its store thread.
    const auto onOwnConnection = [&](const QStringList &statements) {
        bool done = true;
        VaultProbe::call(vault, [&] {
            QSqlDatabase own = QSqlDatabase::database(added.first(), false);
            QSqlQuery query(own);
            for (const QString &statement : statements)
                done = done && own.isOpen() && query.exec(statement);
        });
        return done;
    };
    QVERIFY(onOwnConnection({}));

    const QString path = Vault::databasePath(serverA);
    const QJsonObject previous { { "workspace", "previous" }, { "p", QString(100 * 1024, QLatin1Char('q')) } };
    QVERIFY(VaultTesting::saveState(vault, previous));
    const QByteArray before = readRow(path);
    QVERIFY(!before.isEmpty());
    const quint64 generation = vault.storeGeneration();

    const QByteArray text = R"({"p":")" + QByteArray(8 * 1024 * 1024, 'n') + R"("})";
    const QList<QByteArray> pieces = split(text, 1000);
    const QList<QByteArrayView> views(pieces.cbegin(), pieces.cend());
    bool saved = true;
    switch (fault) {
    case Fault::QueryOnly:
        QVERIFY(onOwnConnection({ QStringLiteral("PRAGMA query_only=1") }));
        saved = vault.saveSerialized(views);
        QVERIFY(onOwnConnection({ QStringLiteral("PRAGMA query_only=0") }));
        break;
    case Fault::NoRoomForPages: {
        qlonglong pages = 0;
        withDatabase(path, [&](QSqlDatabase &database) {
            QSqlQuery query(database);
            if (query.exec(QStringLiteral("PRAGMA page_count")) && query.next())
                pages = query.value(0).toLongLong();
        });
        QVERIFY(pages > 0);
        QVERIFY(onOwnConnection({ QStringLiteral("PRAGMA max_page_count=%1").arg(pages + 8) }));
        saved = vault.saveSerialized(views);
        QVERIFY(onOwnConnection({ QStringLiteral("PRAGMA max_page_count=1000000") }));
        break;
    }
    case Fault::FileSizeLimit: {
        const qint64 largest = std::max({ QFileInfo(path).size(), QFileInfo(path + "-wal").size(), qint64(64 * 1024) });
        const FileSizeLimit limit(rlim_t(largest + qint64(allowedShare * double(text.size()))));
        QVERIFY(limit.set());
        saved = vault.saveSerialized(views);
        break;
    }
    }
    QVERIFY(!saved);
    QVERIFY(vault.storeGeneration() != generation);
    QVERIFY(vault.usable());
    QCOMPARE(readRow(path), before);
    bool trusted = false;
    QVERIFY(VaultTesting::loadState(vault, &trusted) == previous);
    QVERIFY(trusted);

    QVERIFY(vault.saveSerialized(views));
    QVERIFY(VaultTesting::loadState(vault, &trusted) == QJsonDocument::fromJson(text).object());
    QVERIFY(trusted);
}

void TestVault::fileModes_data()
{
    // Another connection (an earlier build, or one that crashed) left a non-empty write-ahead log
    // and shared-memory file readable by everyone; SQLite itself only corrects empty ones.
    QTest::addColumn<bool>("leftOpen");

    QTest::newRow("new database") << false;
    QTest::newRow("database and companions left readable") << true;
}

void TestVault::fileModes()
{
    QFETCH(bool, leftOpen);
    const QString path = Vault::databasePath(serverA);
    QVERIFY(QDir().mkpath(dataFolder()));
    // With no umask to narrow them, SQLite would create every file readable by everyone.
    const mode_t previousMask = ::umask(0);
    const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });

    FakeSecretStore store;
    const QString other = QUuid::createUuid().toString();
    QSqlDatabase earlier;
    if (leftOpen) {
        store.setEntry(keyService, Vault::keyName(serverA), testKey(1));
        earlier = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
        earlier.setDatabaseName(path);
        QVERIFY(earlier.open());
        QSqlQuery query(earlier);
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")));
        QVERIFY(query.exec(
            QStringLiteral("CREATE TABLE vault (id INTEGER PRIMARY KEY CHECK(id=1), payload BLOB NOT NULL)")));
        for (const QString &file : { path, path + "-wal", path + "-shm" }) {
            QVERIFY(QFileInfo(file).size() > 0);
            QVERIFY(TestUtil::fileMode(file) & 0044);
        }
    }
    const auto closeEarlier = qScopeGuard([&] {
        earlier.close();
        earlier = QSqlDatabase();
        QSqlDatabase::removeDatabase(other);
    });

    Vault vault(&store);
    QCOMPARE(unlockAndSettle(vault, serverA).ready, 1);
    QVERIFY(VaultTesting::saveState(vault, QJsonObject { { "queue", QJsonArray() } }));

    for (const QString &file : { path, path + "-wal", path + "-shm" }) {
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QCOMPARE(TestUtil::fileMode(file), 0600);
    }
    withDatabase(path, [](QSqlDatabase &database) {
        QSqlQuery query(database);
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("wal"));
    });
}

void TestVault::destructorRemovesConnection()
{
    const QStringList before = QSqlDatabase::connectionNames();
    {
        FakeSecretStore store;
        Vault vault(&store);
        QCOMPARE(unlockAndSettle(vault, serverA).ready, 1);
        QCOMPARE(QSqlDatabase::connectionNames().size(), before.size() + 1);
    }
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

QTEST_GUILESS_MAIN(TestVault)
#include "tst_vault.moc"
