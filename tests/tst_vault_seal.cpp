// Sealing and unsealing on their own: real AES-256-GCM, the blob layout, the size limit and every
// kind of damage that must make a blob refuse to open.
#include "store/vault.h"
#include "vaulttesting.h"

#include <QCryptographicHash>
#include <QStandardPaths>
#include <QtTest>

using namespace VaultTesting;

// Each test function pairs with a `_data` function, which Qt Test runs first and whose rows it
// then feeds to the test one by one. The tests call Vault's static functions directly, so no Vault
// is created and no database is opened. The offsets used throughout follow one layout: 4 magic
// bytes, a 12-byte nonce at 4, a 16-byte tag at 16 and ciphertext as long as the plaintext from
// 32. Keys must be exactly 32 bytes.
class TestVaultSeal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sealRoundTrip_data();
    void sealRoundTrip();
    void sealRefuses_data();
    void sealRefuses();
    void sealSizeLimit_data();
    void sealSizeLimit();
    void unsealRejects_data();
    void unsealRejects();
    void names();
};

// Qt Test runs this before the other slots. Both names become part of AppLocalDataLocation, which
// names() compares paths against.
void TestVaultSeal::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
}

void TestVaultSeal::sealRoundTrip_data()
{
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<QByteArray>("additionalData");

    // Every run of 256 bytes holds each byte value once, because 131 is odd; the shifted term
    // varies the order from run to run. Byte 0 is already zero, so code that treated the data as a
    // C string would lose everything.
    QByteArray binary(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131) ^ (i >> 8));

    // The blob is then the 32-byte header alone, and unsealing returns an empty array, so only
    // `ok` tells success from failure.
    QTest::newRow("empty plaintext") << QByteArray() << currentData(serverA);
    QTest::newRow("one byte") << QByteArray("x") << currentData(serverA);
    QTest::newRow("durable state text") << QByteArray(R"({"queue":[],"workspace":"w"})") << baseData(serverA);
    QTest::newRow("one mebibyte with zero bytes") << binary << currentData(serverB);
    QTest::newRow("empty additional data") << QByteArray("state") << QByteArray();
}

void TestVaultSeal::sealRoundTrip()
{
    QFETCH(QByteArray, plaintext);
    QFETCH(QByteArray, additionalData);
    const QByteArray key = testKey(1);

    const QByteArray blob = Vault::seal(plaintext, key, additionalData);
    QCOMPARE(blob.size(), plaintext.size() + 32);
    QVERIFY(blob.startsWith("HBK1"));
    // The ciphertext hides the plaintext; a text of a few bytes may match it by chance (one byte does
    // in one seal of 256), so only longer ones are compared.
    if (plaintext.size() >= 16)
        QVERIFY(blob.mid(32) != plaintext);

    // A new nonce every time: the same state never seals to the same bytes.
    const QByteArray again = Vault::seal(plaintext, key, additionalData);
    QCOMPARE(again.size(), blob.size());
    // Under one key GCM needs a fresh nonce for each seal: a repeated one exposes the XOR of the
    // two plaintexts and weakens the tag.
    QVERIFY(again.mid(4, 12) != blob.mid(4, 12));
    QVERIFY(again != blob);

    bool ok = false;
    QCOMPARE(Vault::unseal(blob, key, additionalData, &ok), plaintext);
    QVERIFY(ok);
    // Reset so that the second unseal has to report its own success.
    ok = false;
    QCOMPARE(Vault::unseal(again, key, additionalData, &ok), plaintext);
    QVERIFY(ok);
}

void TestVaultSeal::sealRefuses_data()
{
    QTest::addColumn<QByteArray>("key");

    QTest::newRow("empty key") << QByteArray();
    QTest::newRow("key of 16 bytes") << testKey(1).left(16);
    QTest::newRow("key of 31 bytes") << testKey(1).left(31);
    QTest::newRow("key of 33 bytes") << testKey(1) + 'x';
    QTest::newRow("key of 64 bytes") << testKey(1) + testKey(33);
}

void TestVaultSeal::sealRefuses()
{
    QFETCH(QByteArray, key);
    // An empty result can only mean refusal, since even an empty plaintext seals to 32 bytes.
    QVERIFY(Vault::seal("state", key, currentData(serverA)).isEmpty());
}

void TestVaultSeal::sealSizeLimit_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("sealed");

    // The limit applies to the blob, not the plaintext: 52428768 + 32 = 52428800, which is still
    // allowed. One byte more would give 52428801.
    QTest::newRow("largest plaintext whose blob still opens") << largestPlaintext << true;
    QTest::newRow("one byte more") << largestPlaintext + 1 << false;
    QTest::newRow("plaintext as long as the blob limit") << qsizetype(52428800) << false;
}

void TestVaultSeal::sealSizeLimit()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, sealed);
    const QByteArray key = testKey(1);
    const QByteArray blob = Vault::seal(QByteArray(size, 'x'), key, currentData(serverA));
    QCOMPARE(!blob.isEmpty(), sealed);
    if (!sealed)
        return;
    QCOMPARE(blob.size(), qsizetype(52428800));
    bool ok = false;
    // Seal and unseal must agree on the limit, or a state could be saved that never loads again.
    QCOMPARE(Vault::unseal(blob, key, currentData(serverA), &ok).size(), size);
    QVERIFY(ok);
}

void TestVaultSeal::unsealRejects_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("additionalData");

    const QByteArray key = testKey(1);
    const QByteArray data = currentData(serverA);
    // This plaintext is 32 bytes long, so the blob has 64 and `last` is 63.
    const QByteArray blob = Vault::seal(R"({"queue":[{"status":"pending"}]})", key, data);
    const QByteArray emptyBlob = Vault::seal(QByteArray(), key, data);
    const qsizetype last = blob.size() - 1;

    QTest::newRow("first magic byte changed") << flipped(blob, 0) << key << data;
    QTest::newRow("last magic byte changed") << flipped(blob, 3) << key << data;
    QTest::newRow("first nonce byte changed") << flipped(blob, 4) << key << data;
    QTest::newRow("last nonce byte changed") << flipped(blob, 15) << key << data;
    QTest::newRow("first tag byte changed") << flipped(blob, 16) << key << data;
    QTest::newRow("last tag byte changed") << flipped(blob, 31) << key << data;
    QTest::newRow("first ciphertext byte changed") << flipped(blob, 32) << key << data;
    QTest::newRow("last ciphertext byte changed") << flipped(blob, last) << key << data;
    // With no ciphertext to decrypt, the tag must still be checked.
    QTest::newRow("tag of an empty plaintext changed") << flipped(emptyBlob, 20) << key << data;
    // The extra byte counts as ciphertext, which the tag covers along with its length.
    QTest::newRow("byte appended") << blob + 'x' << key << data;
    QTest::newRow("last byte removed") << blob.left(last) << key << data;
    QTest::newRow("wrong key") << blob << testKey(2) << data;
    // The blob does not carry the additional data; the caller supplies it again, and any
    // difference fails the tag. This ties a blob to its server.
    QTest::newRow("another server in the additional data") << blob << key << currentData(serverB);
    QTest::newRow("server address differing in case") << blob << key << currentData(serverA.toUpper());
    QTest::newRow("earlier-format additional data") << blob << key << baseData(serverA);
    QTest::newRow("empty additional data") << blob << key << QByteArray();
    // One byte short of the header, so the tag is cut off.
    QTest::newRow("31 bytes") << blob.left(31) << key << data;
    QTest::newRow("empty blob") << QByteArray() << key << data;
    QTest::newRow("key of 31 bytes") << blob << key.left(31) << data;
    QTest::newRow("key of 33 bytes") << blob << key + 'x' << data;
    QTest::newRow("empty key") << blob << QByteArray() << data;
    // 4 + 52428797 = 52428801 bytes, one over the limit.
    QTest::newRow("longer than the blob limit") << QByteArray("HBK1") + QByteArray(52428797, 'x') << key << data;
}

void TestVaultSeal::unsealRejects()
{
    QFETCH(QByteArray, blob);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, additionalData);
    // Starts true so that a rejection which leaves `ok` untouched fails the test.
    bool ok = true;
    QVERIFY(Vault::unseal(blob, key, additionalData, &ok).isEmpty());
    QVERIFY(!ok);
}

// The address is hashed as given, and the 32-byte digest makes 64 hex digits. The same name
// identifies the key and, with a suffix, the database file, so changing the scheme would leave
// existing stores and keys unfound.
void TestVaultSeal::names()
{
    // sha256("https://api.tallyway.example"), lower-case hex
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash("https://api.tallyway.example", QCryptographicHash::Sha256).toHex());
    QCOMPARE(Vault::keyName(serverA), expected);
    QCOMPARE(Vault::keyName(serverA).size(), 64);
    QCOMPARE(Vault::keyName(serverA), Vault::keyName(serverA).toLower());
    QVERIFY(Vault::keyName(serverA) != Vault::keyName(serverB));
    QCOMPARE(Vault::databasePath(serverA),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') + expected
            + QStringLiteral(".sqlite"));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestVaultSeal)
#include "tst_vault_seal.moc"
