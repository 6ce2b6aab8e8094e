// The speech model's download by the Dictation client, from a loopback host (plain, or over TLS with
// a certificate made for the run), with a small model of the test's own in place of the real one:
// only a file of the exact size and digest ever reaches the model path.
#include "dictation.h"
#include "dictationtesting.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QtTest>

#include <memory>

using namespace DictationTesting;

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20240611);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TestDictationDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void downloadVerified();
    void downloadRefused_data();
    void downloadRefused();
    void downloadTooLongStopsAtOnce();
    void downloadKeepsAnOlderFile();
    void downloadReplacesALink();
    void downloadFollowsSafeRedirect();
    void downloadRefusesLessSafeRedirect();
    void downloadNeedsFreeSpace();
    void downloadFolderBlocked();
    void downloadCancelled();
    void downloadIgnoredWhileBusy();
    void destructionDiscardsTheDownload();

private:
    // A small model served by the host at /model, made the one to download.
    void serveModel(ModelHost &host, const ModelAnswer &answer, const QByteArray &expected);

    QByteArray m_model;
};

void TestDictationDownload::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    m_model = randomBytes(300000);
}

void TestDictationDownload::init()
{
    removeModelFolder();
}

void TestDictationDownload::cleanup()
{
    Dictation::setHelperPath(QString());
    Dictation::setModelSource(Dictation::defaultModelSource());
}

void TestDictationDownload::serveModel(ModelHost &host, const ModelAnswer &answer, const QByteArray &expected)
{
    host.answer(QStringLiteral("/model"), answer);
    Dictation::setModelSource({ host.url(QStringLiteral("/model")), sha256(expected), expected.size() });
}

void TestDictationDownload::downloadVerified()
{
    ModelHost host;
    ModelAnswer answer;
    answer.body = m_model;
    answer.piece = 60000;
    serveModel(host, answer, m_model);
    Dictation dictation;
    DictationLog recorder(dictation);

    dictation.setupModel();
    QVERIFY(dictation.downloading());
    // Nothing is said when the download starts.
    QCOMPARE(recorder.events, QStringList());
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model true ") });
    QVERIFY(!dictation.downloading());
    QCOMPARE(readFile(Dictation::modelPath()), m_model);
    QCOMPARE(modelFolderEntries(), QStringList { QStringLiteral("ggml-small-q5_1.bin") });

    // Progress after each piece, towards the expected size.
    QVERIFY(recorder.progress.size() >= 2);
    qlonglong last = 0;
    for (const auto &[received, total] : recorder.progress) {
        QCOMPARE(total, qlonglong(m_model.size()));
        QVERIFY(received > last);
        last = received;
    }
    QVERIFY(last <= m_model.size());

    // One plain GET, with the product's User-Agent and no credentials.
    QCOMPARE(host.heads.size(), 1);
    const QByteArray head = host.heads.first();
    QVERIFY(head.startsWith("GET /model HTTP/1.1\r\n"));
    QVERIFY(head.contains("\r\nUser-Agent: Tallyway"));
    QVERIFY(!head.toLower().contains("authorization:"));
    QVERIFY(!head.toLower().contains("cookie:"));
}

void TestDictationDownload::downloadRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");

    QByteArray wrong = m_model;
    wrong[1000] = char(wrong[1000] ^ 0x01);
    QTest::newRow("right size, wrong digest") << 200 << wrong << QStringLiteral("checksum");
    QTest::newRow("one byte short") << 200 << m_model.left(m_model.size() - 1) << QStringLiteral("checksum");
    QTest::newRow("nothing at all") << 200 << QByteArray() << QStringLiteral("checksum");
    QTest::newRow("not found") << 404 << QByteArray("missing") << QStringLiteral("download_failed");
    QTest::newRow("server error with the model as body") << 500 << m_model << QStringLiteral("download_failed");
    QTest::newRow("partial content is not the file") << 206 << m_model << QStringLiteral("download_failed");
}

void TestDictationDownload::downloadRefused()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);

    ModelHost host;
    ModelAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.piece = 100000;
    serveModel(host, answer, m_model);
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model false ") + reason });
    QVERIFY(!dictation.downloading());
    QVERIFY(!QFileInfo::exists(Dictation::modelPath()));
    QCOMPARE(modelFolderEntries(), QStringList());
}

void TestDictationDownload::downloadTooLongStopsAtOnce()
{
    // The host sends one byte more than the model and then stalls: the download ends as soon as
    // that byte arrives, not when the transfer would.
    ModelHost host;
    ModelAnswer answer;
    answer.body = m_model + "xy";
    answer.piece = 50000;
    answer.stallAfter = m_model.size() + 1;
    serveModel(host, answer, m_model);
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model false checksum") });
    QVERIFY(!QFileInfo::exists(Dictation::modelPath()));
    QCOMPARE(modelFolderEntries(), QStringList());
    QVERIFY(recorder.progress.last().first <= m_model.size());
}

void TestDictationDownload::downloadKeepsAnOlderFile()
{
    QVERIFY(writeFile(Dictation::modelPath(), "older model"));
    ModelHost host;
    QByteArray wrong = m_model;
    wrong[0] = char(wrong[0] ^ 0x40);
    ModelAnswer answer;
    answer.body = wrong;
    serveModel(host, answer, m_model);
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model false checksum") });
    QCOMPARE(readFile(Dictation::modelPath()), QByteArray("older model"));
    QCOMPARE(modelFolderEntries(), QStringList { QStringLiteral("ggml-small-q5_1.bin") });

    // A verified download replaces it in one step.
    answer.body = m_model;
    serveModel(host, answer, m_model);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events.size(), 2);
    QCOMPARE(recorder.events.last(), QStringLiteral("model true "));
    QCOMPARE(readFile(Dictation::modelPath()), m_model);
}

void TestDictationDownload::downloadReplacesALink()
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target.bin"));
    QVERIFY(writeFile(target, "not to be touched"));
    QVERIFY(QDir().mkpath(QFileInfo(Dictation::modelPath()).absolutePath()));
    QVERIFY(QFile::link(target, Dictation::modelPath()));

    ModelHost host;
    ModelAnswer answer;
    answer.body = m_model;
    serveModel(host, answer, m_model);
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model true ") });
    QVERIFY(!QFileInfo(Dictation::modelPath()).isSymLink());
    QCOMPARE(readFile(Dictation::modelPath()), m_model);
    QCOMPARE(readFile(target), QByteArray("not to be touched"));
}

void TestDictationDownload::downloadFollowsSafeRedirect()
{
    ModelHost host;
    ModelAnswer moved;
    moved.status = 302;
    moved.location = host.url(QStringLiteral("/pinned/model")).toEncoded();
    host.answer(QStringLiteral("/pinned/model"), ModelAnswer { 200, m_model, 0, 5, -1, QByteArray() });
    serveModel(host, moved, m_model);
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model true ") });
    QCOMPARE(host.heads.size(), 2);
    QCOMPARE(readFile(Dictation::modelPath()), m_model);
}

void TestDictationDownload::downloadRefusesLessSafeRedirect()
{
    const TlsIdentity identity = makeTlsIdentity();
    QVERIFY(!identity.certificate.isNull());
    trustForThisProcess(identity);
    ModelHost secure(&identity);
    ModelHost plain;
    plain.answer(QStringLiteral("/model"), ModelAnswer { 200, m_model, 0, 5, -1, QByteArray() });

    // The secure host itself serves a verified model...
    secure.answer(QStringLiteral("/direct"), ModelAnswer { 200, m_model, 0, 5, -1, QByteArray() });
    Dictation::setModelSource({ secure.url(QStringLiteral("/direct")), sha256(m_model), m_model.size() });
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model true ") });
    QVERIFY(QFile::remove(Dictation::modelPath()));

    // ...but its redirect to an unencrypted address is not followed.
    ModelAnswer moved;
    moved.status = 302;
    moved.location = plain.url(QStringLiteral("/model")).toEncoded();
    secure.answer(QStringLiteral("/moved"), moved);
    Dictation::setModelSource({ secure.url(QStringLiteral("/moved")), sha256(m_model), m_model.size() });
    dictation.setupModel();
    QTRY_COMPARE(recorder.events.size(), 2);
    QCOMPARE(recorder.events.last(), QStringLiteral("model false download_failed"));
    QVERIFY(plain.heads.isEmpty());
    QVERIFY(!QFileInfo::exists(Dictation::modelPath()));
}

void TestDictationDownload::downloadNeedsFreeSpace()
{
    QVERIFY(QDir().mkpath(QFileInfo(Dictation::modelPath()).absolutePath()));
    const QStorageInfo storage(QFileInfo(Dictation::modelPath()).absolutePath());
    QVERIFY(storage.isValid());
    ModelHost host;
    ModelAnswer answer;
    answer.body = m_model;
    serveModel(host, answer, m_model);
    // A model as large as the free space leaves less than the margin it needs.
    Dictation::setModelSource({ host.url(QStringLiteral("/model")), sha256(m_model), storage.bytesAvailable() });
    QVERIFY(Dictation::requiredFreeSpace() > storage.bytesAvailable());
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    // Refused at once, before any request.
    QCOMPARE(recorder.events, QStringList { QStringLiteral("model false disk") });
    QVERIFY(!dictation.downloading());
    QTest::qWait(50);
    QVERIFY(host.heads.isEmpty());
}

void TestDictationDownload::downloadFolderBlocked()
{
    ModelHost host;
    ModelAnswer answer;
    answer.body = m_model;
    serveModel(host, answer, m_model);
    Dictation dictation;
    DictationLog recorder(dictation);

    // A file where the model's folder should be: the folder cannot be made.
    const QString folder = QFileInfo(Dictation::modelPath()).absolutePath();
    QVERIFY(writeFile(folder, "in the way"));
    dictation.setupModel();
    QCOMPARE(recorder.events, QStringList { QStringLiteral("model false disk") });
    QVERIFY(QFile::remove(folder));

    // A folder where the model file should be: the file cannot be opened.
    QVERIFY(QDir().mkpath(Dictation::modelPath()));
    dictation.setupModel();
    QCOMPARE(recorder.events.size(), 2);
    QCOMPARE(recorder.events.last(), QStringLiteral("model false disk"));
    QVERIFY(!dictation.downloading());
    QTest::qWait(50);
    QVERIFY(host.heads.isEmpty());
}

void TestDictationDownload::downloadCancelled()
{
    ModelHost host;
    ModelAnswer answer;
    answer.body = m_model;
    answer.piece = 50000;
    answer.stallAfter = 100000;
    serveModel(host, answer, m_model);
    Dictation dictation;
    DictationLog recorder(dictation);

    dictation.cancelModel();
    QCOMPARE(recorder.events, QStringList());

    dictation.setupModel();
    QTRY_VERIFY(!recorder.progress.isEmpty() && recorder.progress.last().first == 100000);
    dictation.cancelModel();
    QCOMPARE(recorder.events, QStringList { QStringLiteral("model false download_cancelled") });
    QVERIFY(!dictation.downloading());
    QVERIFY(!QFileInfo::exists(Dictation::modelPath()));
    QCOMPARE(modelFolderEntries(), QStringList());
    dictation.cancelModel();
    QCOMPARE(recorder.events.size(), 1);
}

void TestDictationDownload::downloadIgnoredWhileBusy()
{
    ModelHost host;
    ModelAnswer answer;
    answer.body = m_model;
    answer.stallAfter = 1000;
    serveModel(host, answer, m_model);
    FakeHelper helper;
    QVERIFY(helper.install(printingThenHanging({ kListeningLine })));
    Dictation dictation;
    DictationLog recorder(dictation);

    // While a program runs.
    dictation.listen(QStringLiteral("he-IL"));
    dictation.setupModel();
    QVERIFY(!dictation.downloading());
    dictation.cancel();

    // While a download runs, a second one is not started.
    dictation.setupModel();
    QVERIFY(dictation.downloading());
    dictation.setupModel();
    QTRY_COMPARE(host.heads.size(), 1);
    QTest::qWait(100);
    QCOMPARE(host.heads.size(), 1);
    QCOMPARE(recorder.events, QStringList { QStringLiteral("finished cancelled [] ") });
    dictation.cancelModel();
}

void TestDictationDownload::destructionDiscardsTheDownload()
{
    ModelHost host;
    ModelAnswer answer;
    answer.body = m_model;
    answer.stallAfter = 120000;
    serveModel(host, answer, m_model);
    auto dictation = std::make_unique<Dictation>();
    DictationLog recorder(*dictation);
    dictation->setupModel();
    QTRY_VERIFY(!recorder.progress.isEmpty() && recorder.progress.last().first == 120000);
    dictation.reset();
    QCOMPARE(recorder.events, QStringList());
    QCOMPARE(modelFolderEntries(), QStringList());
}

QTEST_MAIN(TestDictationDownload)
#include "tst_dictation_download.moc"
