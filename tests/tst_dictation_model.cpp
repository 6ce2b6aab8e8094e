// The Controller's dictation members around the program's availability: probing, the handlers'
// refusal of signals that come in the wrong state, and the model download with its progress, from a
// loopback host with a small model of the test's own, ending in a fresh probe.
#include "controllerprobe.h"
#include "dictationtesting.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest>

using namespace DictationTesting;

namespace {

const QString kTranscript = QStringLiteral("Prepare the budget review");

// Makes `model` the file to download, served by the host in pieces of `piece` bytes `pauseMs` apart.
void offerModel(ModelHost &host, const QByteArray &model, int piece, int pauseMs)
{
    ModelAnswer answer;
    answer.body = model;
    answer.piece = piece;
    answer.pauseMs = pauseMs;
    host.answer(QStringLiteral("/model"), answer);
    Dictation::setModelSource({ host.url(QStringLiteral("/model")),
        QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex(), model.size() });
}

} // namespace

class TestDictationModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void probeOutcomes();
    void handlersIgnoreOtherStates();
    void modelDownload();
    void modelDownloadRefused();
    void downloadProgress();
    void slowDownloadTellsSpeedAndTimeLeft();
};

void TestDictationModel::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
}

void TestDictationModel::init()
{
    removeModelFolder();
}

void TestDictationModel::cleanup()
{
    Dictation::setHelperPath(QString());
    Dictation::setModelSource(Dictation::defaultModelSource());
}

void TestDictationModel::probeOutcomes()
{
    Controller c;
    FakeHelper helper;
    QVERIFY(helper.install(printing({ QStringLiteral(R"({"status":"unavailable","reason":"cpu"})") })));
    c.probeDictation(QStringLiteral("en-US"));
    QCOMPARE(c.dictation(),
        (QVariantMap { { QStringLiteral("state"), QStringLiteral("probing") },
            { QStringLiteral("culture"), QStringLiteral("en-US") } }));
    QTRY_COMPARE(stateOf(c), QStringLiteral("unavailable"));
    QCOMPARE(reasonOf(c), QStringLiteral("cpu"));
    // Not a reason for which the model is offered.
    c.setupDictationModel();
    QCOMPARE(stateOf(c), QStringLiteral("unavailable"));

    // Without the program.
    Dictation::setHelperPath(helper.path() + QStringLiteral(".missing"));
    c.probeDictation(QStringLiteral("he-IL"));
    QCOMPARE(c.dictation(),
        (QVariantMap { { QStringLiteral("state"), QStringLiteral("unavailable") },
            { QStringLiteral("culture"), QStringLiteral("he-IL") },
            { QStringLiteral("reason"), QStringLiteral("no_provider") } }));

    // A probe is ignored while a run goes on.
    QVERIFY(helper.install(QStringLiteral("exec sleep 600")));
    c.probeDictation(QStringLiteral("he-IL"));
    QTRY_VERIFY(helper.lastRunAlive());
    QSignalSpy changes(&c, &Controller::changed);
    c.probeDictation(QStringLiteral("en-US"));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(c.dictation().value(QStringLiteral("culture")).toString(), QStringLiteral("he-IL"));
    c.clearDictation();
}

void TestDictationModel::handlersIgnoreOtherStates()
{
    Controller c;
    Dictation &client = ControllerProbe::dictationClient(c);
    QSignalSpy changes(&c, &Controller::changed);
    QSignalSpy results(&c, &Controller::dictationResult);

    // An empty map: every signal is out of place.
    Q_EMIT client.probed(true, QString());
    Q_EMIT client.listening();
    Q_EMIT client.processing();
    Q_EMIT client.finished(QStringLiteral("final"), kTranscript, QString());
    Q_EMIT client.modelProgress(50, 100);
    Q_EMIT client.modelFinished(false, QStringLiteral("disk"));
    QCOMPARE(changes.count(), 0);
    QVERIFY(c.dictation().isEmpty());

    // In "ready", only a new probe or a start moves it.
    FakeHelper helper;
    QVERIFY(helper.install(printing({ kAvailableLine })));
    QVERIFY(probeUntilReady(c));
    changes.clear();
    Q_EMIT client.probed(false, QStringLiteral("cpu"));
    Q_EMIT client.processing();
    Q_EMIT client.finished(QStringLiteral("final"), kTranscript, QString());
    Q_EMIT client.modelFinished(true, QString());
    QCOMPARE(changes.count(), 0);
    QCOMPARE(results.count(), 0);
    QCOMPARE(stateOf(c), QStringLiteral("ready"));

    // "processing" only follows "listening"; completing needs a result.
    c.completeDictation(QString(), QString(), false);
    c.applyReviewedDictation(c.scopeGeneration(), QStringLiteral("t"), 1);
    QCOMPARE(stateOf(c), QStringLiteral("ready"));
}

void TestDictationModel::modelDownload()
{
    Controller c;
    FakeHelper helper;
    QVERIFY(helper.install(answering(QString(), true)));
    const QByteArray model = QByteArray(250000, 'm');
    ModelHost host;
    offerModel(host, model, 25000, 5);

    c.probeDictation(QStringLiteral("he-IL"));
    QTRY_COMPARE(stateOf(c), QStringLiteral("unavailable"));
    QCOMPARE(reasonOf(c), QStringLiteral("no_model"));

    QList<int> percents;
    StateTrail trail(c);
    connect(&c, &Controller::changed, this, [&] {
        if (stateOf(c) == QLatin1String("downloading"))
            percents.append(c.dictation().value(QStringLiteral("percent")).toInt());
    });
    c.setupDictationModel();
    QCOMPARE(c.dictation(),
        (QVariantMap { { QStringLiteral("state"), QStringLiteral("downloading") },
            { QStringLiteral("culture"), QStringLiteral("he-IL") }, { QStringLiteral("percent"), 0 } }));
    // The verified model is checked by a fresh probe, which now finds it.
    QTRY_COMPARE(stateOf(c), QStringLiteral("ready"));
    QCOMPARE(trail.states,
        (QStringList { QStringLiteral("downloading"), QStringLiteral("probing"), QStringLiteral("ready") }));
    QCOMPARE(percents.first(), 0);
    // A change of the measured speed may repeat a percentage; it never goes back.
    for (qsizetype i = 1; i < percents.size(); ++i)
        QVERIFY(percents.at(i) >= percents.at(i - 1));
    QVERIFY(percents.size() >= 3);
    QCOMPARE(c.dictation().value(QStringLiteral("culture")).toString(), QStringLiteral("he-IL"));

    // Offered only while the model is what is missing.
    c.setupDictationModel();
    QCOMPARE(stateOf(c), QStringLiteral("ready"));
}

void TestDictationModel::modelDownloadRefused()
{
    Controller c;
    FakeHelper helper;
    QVERIFY(helper.install(answering(QString(), true)));
    const QByteArray model = QByteArray(100000, 'm');
    ModelHost host;
    ModelAnswer wrong;
    wrong.body = QByteArray(100000, 'w');
    host.answer(QStringLiteral("/model"), wrong);
    Dictation::setModelSource({ host.url(QStringLiteral("/model")),
        QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex(), model.size() });

    c.probeDictation(QStringLiteral("he-IL"));
    QTRY_COMPARE(stateOf(c), QStringLiteral("unavailable"));
    QCOMPARE(reasonOf(c), QStringLiteral("no_model"));
    c.setupDictationModel();
    QCOMPARE(stateOf(c), QStringLiteral("downloading"));
    QTRY_COMPARE(stateOf(c), QStringLiteral("unavailable"));
    QCOMPARE(c.dictation(),
        (QVariantMap { { QStringLiteral("state"), QStringLiteral("unavailable") },
            { QStringLiteral("culture"), QStringLiteral("he-IL") },
            { QStringLiteral("reason"), QStringLiteral("checksum") } }));

    // Offered again; cancelling a stalled download leaves it offered.
    ModelAnswer stalled;
    stalled.body = model;
    stalled.stallAfter = 10;
    host.answer(QStringLiteral("/model"), stalled);
    c.setupDictationModel();
    QCOMPARE(stateOf(c), QStringLiteral("downloading"));
    QTRY_COMPARE(host.heads.size(), 2);
    c.cancelDictation();
    QCOMPARE(c.dictation(),
        (QVariantMap { { QStringLiteral("state"), QStringLiteral("unavailable") },
            { QStringLiteral("culture"), QStringLiteral("he-IL") },
            { QStringLiteral("reason"), QStringLiteral("download_cancelled") } }));

    // A failure found at once has changed the state before the call returns.
    Dictation::setModelSource({ host.url(QStringLiteral("/model")), QByteArray(64, '0'), qint64(1) << 60 });
    c.setupDictationModel();
    QCOMPARE(reasonOf(c), QStringLiteral("disk"));
    QCOMPARE(stateOf(c), QStringLiteral("unavailable"));
    QCOMPARE(host.heads.size(), 2);
}

void TestDictationModel::downloadProgress()
{
    Controller c;
    FakeHelper helper;
    QVERIFY(helper.install(answering(QString(), true)));
    ModelHost host;
    ModelAnswer stalled;
    stalled.body = QByteArray(1000, 'm');
    stalled.stallAfter = 0;
    host.answer(QStringLiteral("/model"), stalled);
    Dictation::setModelSource({ host.url(QStringLiteral("/model")), QByteArray(64, '0'), 1000 });
    c.probeDictation(QStringLiteral("he-IL"));
    QTRY_COMPARE(reasonOf(c), QStringLiteral("no_model"));
    c.setupDictationModel();
    QCOMPARE(stateOf(c), QStringLiteral("downloading"));

    Dictation &client = ControllerProbe::dictationClient(c);
    QSignalSpy changes(&c, &Controller::changed);
    const auto percent = [&c] { return c.dictation().value(QStringLiteral("percent")).toInt(); };
    Q_EMIT client.modelProgress(9, 1000);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(percent(), 0);
    Q_EMIT client.modelProgress(10, 1000);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(percent(), 1);
    Q_EMIT client.modelProgress(19, 1000);
    QCOMPARE(changes.count(), 1);
    Q_EMIT client.modelProgress(999, 1000);
    QCOMPARE(percent(), 99);
    Q_EMIT client.modelProgress(1000, 1000);
    QCOMPARE(percent(), 100);
    QCOMPARE(changes.count(), 3);
    Q_EMIT client.modelProgress(5, 0);
    QCOMPARE(percent(), 0);
    // The model's real size: whole percentages, rounded down, in 64-bit arithmetic.
    Q_EMIT client.modelProgress(95042743, 190085487);
    QCOMPARE(percent(), 49);
    Q_EMIT client.modelProgress(95042744, 190085487);
    QCOMPARE(percent(), 50);
    c.clearDictation();
    QVERIFY(c.dictation().isEmpty());
}

// A download that takes a while carries its speed and the time it still needs, which agree with its
// percentage; both are gone once it has ended.
void TestDictationModel::slowDownloadTellsSpeedAndTimeLeft()
{
    Controller c;
    FakeHelper helper;
    QVERIFY(helper.install(answering(QString(), true)));
    const QByteArray model = QByteArray(300000, 'm');
    ModelHost host;
    offerModel(host, model, 5000, 50);
    c.probeDictation(QStringLiteral("en-US"));
    QTRY_COMPARE(reasonOf(c), QStringLiteral("no_model"));

    QList<QVariantMap> measured;
    connect(&c, &Controller::changed, this, [&] {
        const QVariantMap map = c.dictation();
        if (stateOf(c) == QLatin1String("downloading") && map.contains(QStringLiteral("rate")))
            measured.append(map);
    });
    c.setupDictationModel();
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(c), QStringLiteral("ready"), 30000);
    QVERIFY(!measured.isEmpty());
    for (const QVariantMap &map : measured) {
        const qint64 rate = map.value(QStringLiteral("rate")).toLongLong();
        QVERIFY2(rate > 0 && rate <= model.size(), qPrintable(QString::number(rate)));
        const qint64 left = map.value(QStringLiteral("seconds_left")).toLongLong();
        const qint64 rest = model.size() * (100 - map.value(QStringLiteral("percent")).toLongLong()) / 100;
        // The time left is the rest at that speed, give or take the percentage's rounding.
        QVERIFY2(left >= 0 && left <= (rest + model.size() / 100) / rate + 1, qPrintable(QString::number(left)));
    }
    QVERIFY(!c.dictation().contains(QStringLiteral("rate")));
}

QTEST_MAIN(TestDictationModel)
#include "tst_dictation_model.moc"
