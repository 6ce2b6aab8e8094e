// The Vault's store thread: background saves and loads against real SQLite files, real AES-GCM and
// the real Secret Service, and what they share with the synchronous calls (order, the key, the store
// generation, the end of the Vault).
#include "store/secretstore.h"
#include "store/vault.h"
#include "testutil.h"
#include "threadgates.h"
#include "vaulttesting.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>

using namespace VaultTesting;

namespace {

constexpr int storeTimeout = 20000;
const QString keyService = QStringLiteral("Tallyway");

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A state of about `kilobytes`, told apart by `label`.
QJsonObject stateOf(const QString &label, int kilobytes = 1)
{
    QJsonArray entries;
    for (int i = 0; i < kilobytes * 1024 / 64; ++i)
        entries.append(QJsonObject { { "id", i }, { "description", label + QString(30, QLatin1Char('.')) } });
    return QJsonObject { { "workspace", label }, { "entries", entries } };
}

// The compact text of `state` in pieces of about `pieceSize` bytes, as the caller of a background
// save hands it over.
QList<QByteArray> piecesOf(const QJsonObject &state, qsizetype pieceSize = 4096)
{
    const QByteArray text = compact(state);
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < text.size(); at += pieceSize)
        pieces.append(text.mid(at, pieceSize));
    return pieces;
}

QByteArray storedRow(const QString &server)
{
    return VaultTesting::OtherConnection(Vault::databasePath(server)).row();
}

bool unlocked(Vault &vault, const QString &server)
{
    QSignalSpy ready(&vault, &Vault::ready);
    QSignalSpy unavailable(&vault, &Vault::unavailable);
    vault.unlock(server);
    (void)QTest::qWaitFor([&] { return ready.count() + unavailable.count() > 0; }, storeTimeout);
    return ready.count() == 1 && unavailable.isEmpty() && vault.usable();
}

// Whether a new Vault (the next start) unlocks that server's store and reads `expected`, trusted.
bool restartedHolds(const QString &server, const QJsonObject &expected)
{
    Vault restarted;
    if (!unlocked(restarted, server))
        return false;
    bool trusted = false;
    return VaultTesting::loadState(restarted, &trusted) == expected && trusted;
}

// The key the Secret Service holds for the server's store.
QByteArray storedKey(const QString &server)
{
    KeychainSecretStore store;
    std::optional<QByteArray> key;
    store.read(keyService, Vault::keyName(server), &store,
        [&](const SecretStore::Result &result) { key = result.error == SecretStore::Error::None ? result.value : ""; });
    (void)QTest::qWaitFor([&] { return key.has_value(); }, storeTimeout);
    return key.value_or(QByteArray());
}

// What a background job reported, in the order the reports came.
struct Reports
{
    struct Report
    {
        QString job;
        bool ok = false;
        QJsonObject state; // of a load
        quint64 savesCommitted = 0; // when the report came
        bool usable = false; // when the report came
    };
    QList<Report> list;

    std::function<void(bool)> save(Vault &vault, const QString &job)
    {
        return [this, &vault, job](bool committed) {
            list.append({ job, committed, {}, vault.savesCommitted(), vault.usable() });
        };
    }
    std::function<void(Vault::Stored)> load(Vault &vault, const QString &job)
    {
        return [this, &vault, job](Vault::Stored stored) {
            bool trusted = false;
            const QJsonObject state = VaultTesting::storedObject(std::move(stored), &trusted);
            list.append({ job, trusted, state, vault.savesCommitted(), vault.usable() });
        };
    }
    bool awaited(qsizetype count) const
    {
        return QTest::qWaitFor([&] { return list.size() >= count; }, storeTimeout) && list.size() == count;
    }
    QStringList jobs() const
    {
        QStringList names;
        for (const Report &report : list)
            names.append(report.job);
        return names;
    }
};

} // namespace

class TestVaultThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void jobsKeepTheirOrder();
    void doneOnlyOnceCommitted();
    void refusedBackgroundSave_data();
    void refusedBackgroundSave();
    void givenSavesOutliveTheVault_data();
    void givenSavesOutliveTheVault();
    void unlockDoesNotWaitForSaves_data();
    void unlockDoesNotWaitForSaves();
    void backgroundLoad_data();
    void backgroundLoad();
    void unreadableRowStopsLaterSaves();
    void storeGenerationCountsOwnSavesOnce();
    void serializersRunOnTheStoreThread();
    void overtakenUnlockStepEndsNothing_data();
    void overtakenUnlockStepEndsNothing();
};

void TestVaultThread::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    // The folder must be one the test wrapper made for this run, never the user's own.
    QVERIFY(!qEnvironmentVariableIsEmpty("XDG_DATA_HOME"));
    QVERIFY(dataFolder().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

void TestVaultThread::init()
{
    QDir(dataFolder()).removeRecursively();
}

// Background saves and loads run in the order they were given, each load seeing the saves before it,
// and report in that order; a synchronous save given after them lands last, and so does a restart.
void TestVaultThread::jobsKeepTheirOrder()
{
    const QJsonObject last = stateOf("last", 64);
    {
        Vault vault;
        QVERIFY(unlocked(vault, serverA));
        const quint64 committedBefore = vault.savesCommitted();
        Reports reports;
        // Larger states first, so that a later job that overtook an earlier one would show.
        vault.saveInBackground(piecesOf(stateOf("first", 2048)), reports.save(vault, "save first"));
        vault.saveInBackground(piecesOf(stateOf("second", 512), 1000), reports.save(vault, "save second"));
        vault.loadInBackground(reports.load(vault, "load"));
        vault.saveInBackground(piecesOf(stateOf("third", 4), 7), reports.save(vault, "save third"));
        QVERIFY(reports.list.isEmpty()); // reported through the event loop, never inside the call
        QVERIFY(VaultTesting::saveState(vault, last));

        QVERIFY(reports.awaited(4));
        QCOMPARE(reports.jobs(), QStringList({ "save first", "save second", "load", "save third" }));
        for (const Reports::Report &report : std::as_const(reports.list))
            QVERIFY2(report.ok, qPrintable(report.job));
        QCOMPARE(reports.list.at(2).state.value("workspace").toString(), QStringLiteral("second"));
        QVERIFY(reports.list.at(2).state == stateOf("second", 512));
        QCOMPARE(vault.savesCommitted(), committedBefore + 4);
        bool trusted = false;
        QVERIFY(VaultTesting::loadState(vault, &trusted) == last);
        QVERIFY(trusted);
    }
    QVERIFY(restartedHolds(serverA, last));
}

// A text made when its save runs: on the store thread, in the order of the saves, from a buffer the
// serializer owns, which it may reuse for its next text; what it holds is let go there too.
void TestVaultThread::serializersRunOnTheStoreThread()
{
    struct Trace
    {
        QMutex lock;
        QStringList made;
        QList<QThread *> threads;
        QList<QThread *> released;
        void add(const QString &label)
        {
            QMutexLocker locked(&lock);
            made.append(label);
            threads.append(QThread::currentThread());
        }
    };
    auto trace = std::make_shared<Trace>();
    // Records the thread that lets go of the serializer that holds it.
    struct Guard
    {
        std::shared_ptr<Trace> trace;
        ~Guard()
        {
            if (trace) {
                QMutexLocker locked(&trace->lock);
                trace->released.append(QThread::currentThread());
            }
        }
    };
    const auto serializer = [&trace](const QJsonObject &state) -> Vault::Serializer {
        auto guard = std::make_shared<Guard>();
        guard->trace = trace;
        return [trace, guard, state, text = QByteArray()]() mutable {
            trace->add(state.value("workspace").toString());
            text = compact(state);
            return QList<QByteArrayView> { QByteArrayView(text).first(10), QByteArrayView(text).sliced(10) };
        };
    };
    const QJsonObject last = stateOf("last", 16);
    {
        Vault vault;
        QVERIFY(unlocked(vault, serverA));
        Reports reports;
        vault.saveInBackground(piecesOf(stateOf("pieces", 512)), reports.save(vault, "pieces"));
        vault.saveInBackground(serializer(stateOf("first", 512)), reports.save(vault, "first"));
        vault.loadInBackground(reports.load(vault, "load"));
        vault.saveInBackground(serializer(stateOf("second", 4)), reports.save(vault, "second"));
        QVERIFY(vault.saveSerialized(serializer(last)));
        QVERIFY(reports.awaited(4));
        QCOMPARE(reports.jobs(), QStringList({ "pieces", "first", "load", "second" }));
        QVERIFY(reports.list.at(2).state == stateOf("first", 512));
        QCOMPARE(trace->made, QStringList({ "first", "second", "last" }));
        for (QThread *thread : std::as_const(trace->threads))
            QVERIFY(thread != QThread::currentThread());
        // The background serializers were let go on the store thread, the synchronous one here.
        QCOMPARE(trace->released.size(), 3);
        QCOMPARE(trace->released.at(0), trace->threads.at(0));
        QCOMPARE(trace->released.at(1), trace->threads.at(1));
        QCOMPARE(trace->released.at(2), QThread::currentThread());
        bool trusted = false;
        QVERIFY(VaultTesting::loadState(vault, &trusted) == last);
    }
    QVERIFY(restartedHolds(serverA, last));
}

// done(true) comes only once the transaction has committed, with savesCommitted() counting it; the
// calls the window makes meanwhile (storeGeneration(), usable()) do not wait for the save. Another
// connection holds the write lock, so the save cannot commit until it lets go.
void TestVaultThread::doneOnlyOnceCommitted()
{
    const QJsonObject state = stateOf("saved while another connection wrote", 256);
    {
        Vault vault;
        QVERIFY(unlocked(vault, serverA));
        const quint64 committedBefore = vault.savesCommitted();
        const quint64 generation = vault.storeGeneration();
        Reports reports;
        bool released = false;
        bool releasedWhenReported = false;
        {
            VaultTesting::OtherConnection other(Vault::databasePath(serverA));
            QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
            // The save's serializer says when the save has begun on the store thread; from there it
            // waits for the lock before it writes anything.
            auto begun = std::make_shared<std::atomic<bool>>(false);
            vault.saveInBackground(
                [text = compact(state), begun] {
                    begun->store(true);
                    return QList<QByteArrayView> { text };
                },
                [&, report = reports.save(vault, "save")](bool committed) {
                    releasedWhenReported = released;
                    report(committed);
                });
            // Were either of these to wait for the save, the save would outwait SQLite's five seconds
            // for the lock and fail.
            QCOMPARE(vault.storeGeneration(), generation + 1);
            QVERIFY(vault.usable());
            QVERIFY(QTest::qWaitFor([&] { return begun->load(); }, storeTimeout));
            // A report sent before the save began to wait is delivered here.
            QCoreApplication::sendPostedEvents();
            QVERIFY(reports.list.isEmpty());
            QCOMPARE(vault.savesCommitted(), committedBefore);
            QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
            released = true;
        }
        QVERIFY(reports.awaited(1));
        QVERIFY(reports.list.first().ok);
        QVERIFY(releasedWhenReported);
        QCOMPARE(reports.list.first().savesCommitted, committedBefore + 1);
    }
    Vault restarted;
    QVERIFY(unlocked(restarted, serverA));
    bool trusted = false;
    QVERIFY(VaultTesting::loadState(restarted, &trusted) == state);
    QVERIFY(trusted);
}

namespace {

enum class Refusal { NotUnlocked, Text, AnotherServerUnlocking };

} // namespace

Q_DECLARE_METATYPE(Refusal)

// A background save that may not be written reports false and writes nothing; the Vault goes on.
void TestVaultThread::refusedBackgroundSave_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QList<QByteArray>>("pieces");

    const QList<QByteArray> fine = piecesOf(stateOf("fine"));
    QTest::newRow("vault never unlocked") << Refusal::NotUnlocked << fine;
    QTest::newRow("given while another server unlocks") << Refusal::AnotherServerUnlocking << fine;
    QTest::newRow("no pieces") << Refusal::Text << QList<QByteArray> {};
    QTest::newRow("only empty pieces") << Refusal::Text << QList<QByteArray> { "", "" };
    QTest::newRow("not an object") << Refusal::Text << QList<QByteArray> { "[", "1", "]" };
    QTest::newRow("trailing line break") << Refusal::Text << QList<QByteArray> { "{", "}", "\n" };
    QTest::newRow("one byte too large to load")
        << Refusal::Text << QList<QByteArray> { R"({"p":")", QByteArray(largestPlaintext - 7, 'x'), R"("})" };
}

void TestVaultThread::refusedBackgroundSave()
{
    QFETCH(Refusal, refusal);
    QFETCH(QList<QByteArray>, pieces);

    const QJsonObject before = stateOf("before");
    Vault vault;
    if (refusal != Refusal::NotUnlocked) {
        QVERIFY(unlocked(vault, serverA));
        QVERIFY(VaultTesting::saveState(vault, before));
    }
    const QByteArray rowBefore = refusal == Refusal::NotUnlocked ? QByteArray() : storedRow(serverA);
    const quint64 committedBefore = vault.savesCommitted();
    if (refusal == Refusal::AnotherServerUnlocking)
        vault.unlock(serverB);

    Reports reports;
    vault.saveInBackground(pieces, reports.save(vault, "save"));
    QVERIFY(reports.awaited(1));
    QVERIFY(!reports.list.first().ok);
    QCOMPARE(vault.savesCommitted(), committedBefore);

    switch (refusal) {
    case Refusal::NotUnlocked:
        QVERIFY(!QFileInfo::exists(Vault::databasePath(serverA)));
        return;
    case Refusal::AnotherServerUnlocking: {
        QCOMPARE(storedRow(serverA), rowBefore);
        QTRY_VERIFY_WITH_TIMEOUT(vault.usable(), storeTimeout);
        bool trusted = false;
        QCOMPARE(
            VaultTesting::loadState(vault, &trusted), QJsonObject()); // the new server's store holds its empty state
        QVERIFY(trusted);
        break;
    }
    case Refusal::Text: {
        QCOMPARE(storedRow(serverA), rowBefore);
        QVERIFY(vault.usable());
        bool trusted = false;
        QVERIFY(VaultTesting::loadState(vault, &trusted) == before);
        QVERIFY(trusted);
        break;
    }
    }
}

namespace {

enum class Ending { Destroyed, AnotherServerUnlocked };

} // namespace

Q_DECLARE_METATYPE(Ending)

// Saves given and not yet written when the Vault ends, or turns to another server, are still
// written, in order: the user was told they are kept.
void TestVaultThread::givenSavesOutliveTheVault_data()
{
    QTest::addColumn<Ending>("ending");

    QTest::newRow("destroyed") << Ending::Destroyed;
    QTest::newRow("another server unlocked") << Ending::AnotherServerUnlocked;
}

void TestVaultThread::givenSavesOutliveTheVault()
{
    QFETCH(Ending, ending);

    const QJsonObject last = stateOf("last given", 1024);
    {
        auto vault = std::make_unique<Vault>();
        QVERIFY(unlocked(*vault, serverA));
        Reports reports;
        vault->saveInBackground(piecesOf(stateOf("given first", 4096)), reports.save(*vault, "first"));
        vault->saveInBackground(piecesOf(last), reports.save(*vault, "last"));
        if (ending == Ending::Destroyed) {
            vault.reset();
        } else {
            QVERIFY(unlocked(*vault, serverB));
            QVERIFY(reports.awaited(2));
            QCOMPARE(reports.jobs(), QStringList({ "first", "last" }));
            QVERIFY(reports.list.at(0).ok && reports.list.at(1).ok);
            bool trusted = false;
            QCOMPARE(VaultTesting::loadState(*vault, &trusted), QJsonObject());
            QVERIFY(trusted);
        }
    }
    QVERIFY(restartedHolds(serverA, last));
}

// Unlocking waits for no save given before it. While another program holds the store's file, so
// that a save cannot finish, unlock() returns and the event loop turns; once the file is let go the
// save is written to the store it was given for, and only then does the unlock end in ready().
void TestVaultThread::unlockDoesNotWaitForSaves_data()
{
    QTest::addColumn<bool>("sameServer");

    QTest::newRow("another server") << false;
    QTest::newRow("the same server again") << true;
}

void TestVaultThread::unlockDoesNotWaitForSaves()
{
    QFETCH(bool, sameServer);

    const QJsonObject given = stateOf("given before the unlock", 256);
    Vault vault;
    QVERIFY(unlocked(vault, serverA));
    auto other = std::make_unique<OtherConnection>(Vault::databasePath(serverA));
    QVERIFY(other->exec(QStringLiteral("BEGIN IMMEDIATE")));
    Reports reports;
    vault.saveInBackground(piecesOf(given), reports.save(vault, "given"));
    QSignalSpy ready(&vault, &Vault::ready);
    QSignalSpy unavailable(&vault, &Vault::unavailable);
    vault.unlock(sameServer ? serverA : serverB);
    QVERIFY(!vault.usable());
    bool turned = false;
    QTimer::singleShot(0, this, [&turned] { turned = true; });
    QVERIFY(QTest::qWaitFor([&turned] { return turned; }, 1000));
    QVERIFY(reports.list.isEmpty());
    QVERIFY(ready.isEmpty() && unavailable.isEmpty());
    QVERIFY(other->exec(QStringLiteral("ROLLBACK")));
    other.reset();

    QVERIFY(reports.awaited(1));
    QVERIFY(reports.list.first().ok);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, storeTimeout);
    QVERIFY(unavailable.isEmpty());
    QVERIFY(vault.usable());
    bool trusted = false;
    QCOMPARE(VaultTesting::loadState(vault, &trusted), sameServer ? given : QJsonObject());
    QVERIFY(trusted);
    QVERIFY(restartedHolds(serverA, given));
}

// A background load gives what load() gives, and keeps the key whenever load() does.
void TestVaultThread::backgroundLoad_data()
{
    QTest::addColumn<QByteArray>("json"); // the state stored as it is; null: a new store
    QTest::addColumn<bool>("trusted");

    QTest::newRow("saved state") << compact(stateOf("saved", 512)) << true;
    QTest::newRow("new store") << QByteArray() << true;
    QTest::newRow("plaintext that is not an object") << QByteArray("[1,2]") << false;
    QTest::newRow("plaintext that is not JSON") << QByteArray("{\"a\":") << false;
}

void TestVaultThread::backgroundLoad()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, trusted);

    Vault vault;
    QVERIFY(unlocked(vault, serverA));
    if (!json.isNull()) {
        const QByteArray key = storedKey(serverA);
        QCOMPARE(key.size(), 32);
        QVERIFY(
            VaultTesting::OtherConnection(Vault::databasePath(serverA)).writeRow(currentPayload(json, key, serverA)));
    }
    bool loadTrusted = !trusted;
    const QJsonObject loaded = VaultTesting::loadState(vault, &loadTrusted);
    QCOMPARE(loadTrusted, trusted);
    if (trusted && !json.isNull())
        QVERIFY(loaded == QJsonDocument::fromJson(json).object());

    Reports reports;
    vault.loadInBackground(reports.load(vault, "load"));
    QVERIFY(reports.awaited(1));
    QCOMPARE(reports.list.first().ok, trusted);
    QVERIFY(reports.list.first().state == loaded);
    QVERIFY(reports.list.first().usable);
    QVERIFY(vault.usable());
}

// A row that fails authentication on a background load drops the key before the load reports, and a
// background save given after the load, even before it ran, writes nothing.
void TestVaultThread::unreadableRowStopsLaterSaves()
{
    Vault vault;
    QVERIFY(unlocked(vault, serverA));
    QVERIFY(VaultTesting::saveState(vault, stateOf("stored")));
    const QByteArray tampered = flipped(storedRow(serverA), 100);
    QVERIFY(VaultTesting::OtherConnection(Vault::databasePath(serverA)).writeRow(tampered));
    const quint64 committedBefore = vault.savesCommitted();

    Reports reports;
    vault.loadInBackground(reports.load(vault, "load"));
    vault.saveInBackground(piecesOf(stateOf("would replace the unreadable row")), reports.save(vault, "save"));
    QVERIFY(reports.awaited(2));
    QCOMPARE(reports.jobs(), QStringList({ "load", "save" }));
    QVERIFY(!reports.list.at(0).ok);
    QCOMPARE(reports.list.at(0).state, QJsonObject());
    QVERIFY(!reports.list.at(0).usable);
    QVERIFY(!reports.list.at(1).ok);
    QVERIFY(!vault.usable());
    QCOMPARE(vault.savesCommitted(), committedBefore);
    QCOMPARE(storedRow(serverA), tampered);

    // Later saves of either kind are refused too.
    QVERIFY(!VaultTesting::saveState(vault, stateOf("later")));
    vault.saveInBackground(piecesOf(stateOf("later")), reports.save(vault, "later save"));
    QVERIFY(reports.awaited(3));
    QVERIFY(!reports.list.at(2).ok);
    QCOMPARE(storedRow(serverA), tampered);
}

// The store generation moves on once for each save asked for, background ones at once, and once for
// a commit by another connection; our own commits never look like another connection's.
void TestVaultThread::storeGenerationCountsOwnSavesOnce()
{
    Vault vault;
    QVERIFY(unlocked(vault, serverA));
    const quint64 start = vault.storeGeneration();
    QCOMPARE(vault.storeGeneration(), start);

    Reports reports;
    vault.saveInBackground(piecesOf(stateOf("background", 1024)), reports.save(vault, "save"));
    QCOMPARE(vault.storeGeneration(), start + 1);
    QVERIFY(reports.awaited(1));
    QVERIFY(reports.list.first().ok);
    QCOMPARE(vault.storeGeneration(), start + 1);

    QVERIFY(VaultTesting::saveState(vault, stateOf("synchronous")));
    QCOMPARE(vault.storeGeneration(), start + 2);
    QCOMPARE(vault.storeGeneration(), start + 2);

    {
        VaultTesting::OtherConnection other(Vault::databasePath(serverA));
        QVERIFY(other.exec(QStringLiteral("CREATE TABLE other_program (x)")));
    }
    QCOMPARE(vault.storeGeneration(), start + 3);
    QCOMPARE(vault.storeGeneration(), start + 3);

    // Another connection's commit before a background save: both count, whether the store thread
    // noticed the commit at the end of the save or this call did.
    {
        VaultTesting::OtherConnection other(Vault::databasePath(serverA));
        QVERIFY(other.exec(QStringLiteral("DROP TABLE other_program")));
    }
    vault.saveInBackground(piecesOf(stateOf("after another program")), reports.save(vault, "second save"));
    QVERIFY(reports.awaited(2));
    QCOMPARE(vault.storeGeneration(), start + 5);
    QCOMPARE(vault.storeGeneration(), start + 5);
}

// An unlock overtaken by another while its step waits on the store thread ends nothing when that
// step comes back: only the later unlock is reported, and nothing is kept for the server left.
void TestVaultThread::overtakenUnlockStepEndsNothing_data()
{
    QTest::addColumn<bool>("stored"); // the first server has a store and a key already

    QTest::newRow("a store found") << true;
    QTest::newRow("a new store") << false;
}

void TestVaultThread::overtakenUnlockStepEndsNothing()
{
    QFETCH(bool, stored);

    // A server of this case alone: the Secret Service keeps the keys of earlier cases.
    const QString first = QStringLiteral("https://%1.tallyway.example").arg(QUuid::createUuid().toString(QUuid::Id128));
    if (stored)
        QVERIFY(restartedHolds(first, QJsonObject()));
    QVERIFY(restartedHolds(serverB, QJsonObject()));

    Vault vault;
    QSignalSpy ready(&vault, &Vault::ready);
    QSignalSpy unavailable(&vault, &Vault::unavailable);
    {
        StoreGate gate(vault);
        vault.unlock(first);
        // The key looked up, the first unlock's step (opening the store found, or looking for one
        // before a key is made) waits on the store thread behind the gate.
        QVERIFY(QTest::qWaitFor([&] { return VaultProbe::jobsInFlight(vault) == 2; }, storeTimeout));
        vault.unlock(serverB);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, storeTimeout);
    // Whatever the first step would have handed back has come by now.
    VaultProbe::call(vault, [] {});
    QVERIFY(TestUtil::drainPosted());
    QCOMPARE(ready.count(), 1);
    QVERIFY(unavailable.isEmpty());
    QCOMPARE(vault.serverAddress(), serverB);
    QVERIFY(vault.usable());
    QCOMPARE(storedKey(first).isEmpty(), !stored);
    QCOMPARE(QFileInfo::exists(Vault::databasePath(first)), stored);
}

QTEST_GUILESS_MAIN(TestVaultThread)
#include "tst_vault_thread.moc"
