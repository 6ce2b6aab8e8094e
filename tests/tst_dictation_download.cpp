// The speech model's download by the Dictation client, from a loopback host over TLS (with a
// certificate made for the run), with a small model of the test's own in place of the real one: only
// a file of the exact size and digest ever reaches the model path, in one step, and the request
// carries nothing about the user.
#include "dictation/dictation.h"
#include "dictationtesting.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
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

// The header fields of a request head, names in lower case, in order.
QList<QPair<QByteArray, QByteArray>> headerFields(const QByteArray &head)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            fields.append({ line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed() });
    }
    return fields;
}

} // namespace

class TestDictationDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void productModel();
    void downloadVerified();
    void downloadCommitsInOneStep();
    void downloadRefused_data();
    void downloadRefused();
    void downloadTooLongStopsAtOnce();
    void downloadReplacesAnOlderFile();
    void downloadReplacesALink();
    void downloadFollowsSafeRedirect();
    void downloadRefusesLessSafeRedirect();
    void downloadKeepsNoCookies();
    void downloadNeedsFreeSpace();
    void downloadFolderBlocked();
    void downloadCancelled();
    void stalledOrSlow_data();
    void stalledOrSlow();
    void downloadIgnoredWhileBusy();
    void destructionDiscardsTheDownload();

private:
    // A small model served by the host at /model, made the one to download.
    void serveModel(ModelHost &host, const ModelAnswer &answer, const QByteArray &expected);

    QByteArray m_model;
    TlsIdentity m_tls;
};

void TestDictationDownload::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    m_model = randomBytes(300000);
    m_tls = makeTlsIdentity();
    QVERIFY(!m_tls.certificate.isNull());
    trustForThisProcess(m_tls);
}

void TestDictationDownload::init()
{
    removeModelFolder();
    // A reply aborted twice, a write to a closed file: whatever Qt warns about is a fault here.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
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

void TestDictationDownload::productModel()
{
    // The multilingual small model quantised as q5_1, from a pinned revision of the public model
    // repository, over TLS, with its published size and digest.
    const Dictation::ModelSource model = Dictation::defaultModelSource();
    QCOMPARE(model.url,
        QUrl(QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/"
                            "5359861c739e955e79d9a303bcbc70fb988958b1/ggml-small-q5_1.bin")));
    QCOMPARE(model.sha256, QByteArray("ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb"));
    QCOMPARE(model.bytes, Dictation::modelBytes());
    QCOMPARE(Dictation::modelBytes(), qint64(190085487));
    QCOMPARE(Dictation::modelSource().url, model.url);
    // The model size plus 64 MiB must be free before a download starts.
    QCOMPARE(Dictation::requiredFreeSpace(), qint64(257194351));
}

void TestDictationDownload::downloadVerified()
{
    ModelHost host(&m_tls);
    ModelAnswer answer = served(m_model);
    answer.piece = 60000;
    serveModel(host, answer, m_model);
    QCOMPARE(Dictation::modelSource().url.scheme(), QStringLiteral("https"));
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

    // One plain GET with the product's User-Agent; no cookie, no credentials, no language of the
    // user. Qt's own Accept-Encoding and Connection are all that is added.
    QCOMPARE(host.heads.size(), 1);
    const QByteArray head = host.heads.first();
    QVERIFY(head.startsWith("GET /model HTTP/1.1\r\n"));
    QStringList names;
    for (const auto &[name, value] : headerFields(head)) {
        names.append(QString::fromLatin1(name));
        if (name == "user-agent")
            QCOMPARE(value, QByteArray("Tallyway"));
        if (name == "accept-language")
            QCOMPARE(value, QByteArray("*"));
    }
    names.sort();
    QCOMPARE(names,
        (QStringList { QStringLiteral("accept-encoding"), QStringLiteral("accept-language"),
            QStringLiteral("connection"), QStringLiteral("host"), QStringLiteral("user-agent") }));
}

void TestDictationDownload::downloadCommitsInOneStep()
{
    // Half the model arrives, then the host pauses: the model path still holds the older file, and
    // nothing else has a name in the folder yet.
    QVERIFY(writeFile(Dictation::modelPath(), "older model"));
    ModelHost host(&m_tls);
    ModelAnswer answer = served(m_model);
    answer.piece = 50000;
    answer.stallAfter = 150000;
    serveModel(host, answer, m_model);
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_VERIFY(!recorder.progress.isEmpty() && recorder.progress.last().first == 150000);
    QCOMPARE(readFile(Dictation::modelPath()), QByteArray("older model"));
    QCOMPARE(modelFolderEntries(), QStringList { QStringLiteral("ggml-small-q5_1.bin") });

    // Stopped there, the older file is all that is left; a whole download then takes its place in
    // one step, and nothing else stays beside it.
    dictation.cancelModel();
    QCOMPARE(readFile(Dictation::modelPath()), QByteArray("older model"));
    QCOMPARE(modelFolderEntries(), QStringList { QStringLiteral("ggml-small-q5_1.bin") });
    host.answer(QStringLiteral("/model"), served(m_model));
    dictation.setupModel();
    QTRY_COMPARE(recorder.events.size(), 2);
    QCOMPARE(recorder.events,
        (QStringList { QStringLiteral("model false download_cancelled"), QStringLiteral("model true ") }));
    QCOMPARE(readFile(Dictation::modelPath()), m_model);
    QCOMPARE(modelFolderEntries(), QStringList { QStringLiteral("ggml-small-q5_1.bin") });
}

void TestDictationDownload::downloadRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("older");

    QByteArray wrong = m_model;
    wrong[1000] = char(wrong[1000] ^ 0x01);
    const QByteArray zeros(m_model.size(), '\0');
    QTest::newRow("right size, wrong digest") << 200 << wrong << QStringLiteral("checksum") << false;
    QTest::newRow("zeros of the right size") << 200 << zeros << QStringLiteral("checksum") << false;
    QTest::newRow("zeros of the right size, older file kept") << 200 << zeros << QStringLiteral("checksum") << true;
    QTest::newRow("one byte short") << 200 << m_model.left(m_model.size() - 1) << QStringLiteral("checksum") << true;
    QTest::newRow("nothing at all") << 200 << QByteArray() << QStringLiteral("checksum") << false;
    QTest::newRow("not found") << 404 << QByteArray("missing") << QStringLiteral("download_failed") << false;
    // A page of an error status is not a piece of the model, even when it is larger than the model.
    QTest::newRow("not found with a large page")
        << 404 << randomBytes(m_model.size() + 5000) << QStringLiteral("download_failed") << true;
    QTest::newRow("server error with the model as body") << 500 << m_model << QStringLiteral("download_failed") << true;
    QTest::newRow("partial content is not the file") << 206 << m_model << QStringLiteral("download_failed") << false;
}

void TestDictationDownload::downloadRefused()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    QFETCH(bool, older);

    if (older)
        QVERIFY(writeFile(Dictation::modelPath(), "older model"));
    ModelHost host(&m_tls);
    ModelAnswer answer = served(body);
    answer.status = status;
    answer.piece = 100000;
    serveModel(host, answer, m_model);
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model false ") + reason });
    QVERIFY(!dictation.downloading());
    // Nothing committed: the older file, or no file at all, and no partial file beside it.
    if (older) {
        QCOMPARE(readFile(Dictation::modelPath()), QByteArray("older model"));
        QCOMPARE(modelFolderEntries(), QStringList { QStringLiteral("ggml-small-q5_1.bin") });
    } else {
        QVERIFY(!QFileInfo::exists(Dictation::modelPath()));
        QCOMPARE(modelFolderEntries(), QStringList());
    }
    // A body that is not the model is never taken for part of it.
    if (status != 200)
        QVERIFY(recorder.progress.isEmpty());
}

void TestDictationDownload::downloadTooLongStopsAtOnce()
{
    // The host sends one byte more than the model and then stalls: the download ends as soon as
    // that byte arrives, not when the transfer would.
    ModelHost host(&m_tls);
    ModelAnswer answer = served(m_model + "xy");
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

void TestDictationDownload::downloadReplacesAnOlderFile()
{
    QVERIFY(writeFile(Dictation::modelPath(), "older model"));
    ModelHost host(&m_tls);
    serveModel(host, served(m_model), m_model);
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model true ") });
    QCOMPARE(readFile(Dictation::modelPath()), m_model);
    QCOMPARE(modelFolderEntries(), QStringList { QStringLiteral("ggml-small-q5_1.bin") });
}

void TestDictationDownload::downloadReplacesALink()
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target.bin"));
    QVERIFY(writeFile(target, "not to be touched"));
    QVERIFY(QDir().mkpath(QFileInfo(Dictation::modelPath()).absolutePath()));
    QVERIFY(QFile::link(target, Dictation::modelPath()));

    ModelHost host(&m_tls);
    serveModel(host, served(m_model), m_model);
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
    // The pinned address answers with a redirect to another encrypted host, as a model repository
    // sends its files to a content host.
    ModelHost host(&m_tls);
    ModelHost content(&m_tls);
    content.answer(QStringLiteral("/pinned/model"), served(m_model));
    serveModel(host, redirectTo(content.url(QStringLiteral("/pinned/model"))), m_model);
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model true ") });
    QCOMPARE(host.heads.size(), 1);
    QCOMPARE(content.heads.size(), 1);
    QCOMPARE(readFile(Dictation::modelPath()), m_model);
}

void TestDictationDownload::downloadRefusesLessSafeRedirect()
{
    ModelHost secure(&m_tls);
    ModelHost plain;
    plain.answer(QStringLiteral("/model"), served(m_model));
    secure.answer(QStringLiteral("/moved"), redirectTo(plain.url(QStringLiteral("/model"))));
    Dictation::setModelSource({ secure.url(QStringLiteral("/moved")), sha256(m_model), m_model.size() });
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model false download_failed") });
    QCOMPARE(secure.heads.size(), 1);
    QVERIFY(plain.heads.isEmpty());
    QVERIFY(recorder.progress.isEmpty());
    QVERIFY(!QFileInfo::exists(Dictation::modelPath()));
    QCOMPARE(modelFolderEntries(), QStringList());
}

void TestDictationDownload::downloadKeepsNoCookies()
{
    // Both the redirect and the file set a cookie; neither the followed request nor a later
    // download sends one.
    ModelHost host(&m_tls);
    ModelAnswer moved = redirectTo(host.url(QStringLiteral("/pinned/model")));
    moved.setCookie = "session=from-the-redirect; Path=/";
    ModelAnswer file = served(m_model);
    file.setCookie = "tracking=from-the-file; Path=/";
    host.answer(QStringLiteral("/pinned/model"), file);
    serveModel(host, moved, m_model);
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("model true ") });
    dictation.setupModel();
    QTRY_COMPARE(recorder.events.size(), 2);
    QCOMPARE(recorder.events.last(), QStringLiteral("model true "));

    QCOMPARE(host.heads.size(), 4);
    for (const QByteArray &head : std::as_const(host.heads)) {
        for (const auto &field : headerFields(head))
            QVERIFY2(field.first != "cookie", head.constData());
    }
}

void TestDictationDownload::downloadNeedsFreeSpace()
{
    QVERIFY(QDir().mkpath(QFileInfo(Dictation::modelPath()).absolutePath()));
    const QStorageInfo storage(QFileInfo(Dictation::modelPath()).absolutePath());
    QVERIFY(storage.isValid());
    ModelHost host(&m_tls);
    serveModel(host, served(m_model), m_model);
    // A model as large as the free space leaves less than the margin it needs.
    Dictation::setModelSource({ host.url(QStringLiteral("/model")), sha256(m_model), storage.bytesAvailable() });
    QVERIFY(Dictation::requiredFreeSpace() > storage.bytesAvailable());
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.setupModel();
    // Refused at once, before any request.
    QCOMPARE(recorder.events, QStringList { QStringLiteral("model false disk") });
    QVERIFY(!dictation.downloading());
    // A request is an answer of the Dictation's own network manager from the moment it is made.
    QVERIFY(dictation.findChildren<QNetworkReply *>().isEmpty());
    QVERIFY(host.heads.isEmpty());
    QCOMPARE(modelFolderEntries(), QStringList());
}

void TestDictationDownload::downloadFolderBlocked()
{
    ModelHost host(&m_tls);
    serveModel(host, served(m_model), m_model);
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
    QVERIFY(dictation.findChildren<QNetworkReply *>().isEmpty());
    QVERIFY(host.heads.isEmpty());
}

void TestDictationDownload::downloadCancelled()
{
    ModelHost host(&m_tls);
    ModelAnswer answer = served(m_model);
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

// A host that sends the model one byte at a time never lets the transfer time-out fire: the
// download is given up once it moves less than the minimum within the window, and nothing is left on
// disk. A slow link that keeps moving is no stall: it takes several windows and the model is kept.
void TestDictationDownload::stalledOrSlow_data()
{
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("windowMs");
    QTest::addColumn<bool>("kept");
    QTest::newRow("one byte every 100 ms: given up") << 1 << 100 << 1500 << false;
    QTest::newRow("3,000 bytes every 20 ms: kept") << 3000 << 20 << 400 << true;
}

void TestDictationDownload::stalledOrSlow()
{
    QFETCH(int, piece);
    QFETCH(int, pauseMs);
    QFETCH(int, windowMs);
    QFETCH(bool, kept);
    ModelHost host(&m_tls);
    ModelAnswer answer = served(m_model);
    answer.piece = piece;
    answer.pauseMs = pauseMs;
    serveModel(host, answer, m_model);
    Dictation dictation;
    dictation.setStallRule({ 1024, windowMs });
    DictationLog recorder(dictation);
    QElapsedTimer clock;
    clock.start();
    dictation.setupModel();
    QVERIFY(dictation.downloading());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events,
        QStringList { kept ? QStringLiteral("model true ") : QStringLiteral("model false download_failed") }, 30000);
    const qint64 took = clock.elapsed();
    QVERIFY(!dictation.downloading());
    QVERIFY(!recorder.progress.isEmpty());
    if (kept) {
        QVERIFY2(took >= 3 * windowMs, qPrintable(QString::number(took)));
        QCOMPARE(readFile(Dictation::modelPath()), m_model);
        return;
    }
    QVERIFY2(took >= windowMs && took < windowMs + 8000, qPrintable(QString::number(took)));
    QVERIFY(!QFileInfo::exists(Dictation::modelPath()));
    QCOMPARE(modelFolderEntries(), QStringList());
}

void TestDictationDownload::downloadIgnoredWhileBusy()
{
    ModelHost host(&m_tls);
    ModelAnswer answer = served(m_model);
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
    // One answer of the Dictation's network manager: the second request was never made.
    QCOMPARE(dictation.findChildren<QNetworkReply *>().size(), qsizetype(1));
    QCOMPARE(host.heads.size(), 1);
    QCOMPARE(recorder.events, QStringList { QStringLiteral("finished cancelled [] ") });
    dictation.cancelModel();
}

void TestDictationDownload::destructionDiscardsTheDownload()
{
    ModelHost host(&m_tls);
    ModelAnswer answer = served(m_model);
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
