// Voice dictation in the application with the real tallyway-dictation (whisper.cpp over the speech
// model generated for this test run) and a PulseAudio daemon of the test's own, into whose pipe
// source the test plays speech made by espeak-ng once the program listens: the Dictation client's
// probe and one utterance, and the Controller writing the recognised text into the running timer of a
// real Controller on the stand-in server. The generated model makes the decoder write
// "Budget review" whatever it hears. Every other outcome is covered with stand-in programs in
// tst_dictation_client.cpp, tst_dictation_model.cpp and tst_dictation_controller.cpp.
#include "controllerprobe.h"
#include "dictationtesting.h"
#include "livecontroller.h"
#include "soundtesting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using namespace DictationTesting;
using namespace SoundTesting;

namespace {

const QString kRecognised = QStringLiteral("Budget review");
constexpr int kProbeLimitMs = 60000;
constexpr int kListenLimitMs = 200000;

} // namespace

class TestDictationLive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void clientProbeAndUtterance();
    void transcriptIntoTheRunningTimer();
    void damagedModelIsSetAsideAndOfferedAgain();
    void silentMicrophone();

private:
    SpokenSentence m_sentence;
};

void TestDictationLive::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    QVERIFY2(QFileInfo(QStringLiteral(TALLYWAY_DICTATION_PROGRAM)).isExecutable(), TALLYWAY_DICTATION_PROGRAM);
    QString error;
    QVERIFY2(m_sentence.prepare(QStringLiteral("Prepare the quarterly budget review"), &error), qPrintable(error));
}

void TestDictationLive::init()
{
    Dictation::setHelperPath(QStringLiteral(TALLYWAY_DICTATION_PROGRAM));
}

void TestDictationLive::cleanup()
{
    Dictation::setHelperPath(QString());
    removeModelFolder();
}

void TestDictationLive::clientProbeAndUtterance()
{
    Dictation dictation;
    // Recognition on a busy test machine may take longer than the product allows; the limit itself
    // is tested in tst_dictation_client.cpp.
    dictation.setTimeLimits(kProbeLimitMs, kListenLimitMs);
    DictationLog recorder(dictation);
    PipeFeeder feeder;
    connect(&dictation, &Dictation::listening, this, [&] { feeder.start(m_sentence.fifo(), m_sentence.script()); });

    // Before the model is there, the program says what is missing.
    removeModelFolder();
    dictation.probe(QStringLiteral("he-IL"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList { QStringLiteral("probed false no_model") }, kProbeLimitMs);

    QVERIFY(installModel(QStringLiteral(TALLYWAY_TEST_MODEL)));
    dictation.probe(QStringLiteral("he-IL"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, kProbeLimitMs);
    QCOMPARE(recorder.events.last(), QStringLiteral("probed true "));

    dictation.listen(QStringLiteral("en-US"));
    QVERIFY(dictation.running());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 5, kListenLimitMs);
    feeder.stop();
    QCOMPARE(recorder.events.mid(2),
        (QStringList { QStringLiteral("listening"), QStringLiteral("processing"),
            QStringLiteral("finished final [%1] ").arg(kRecognised) }));
    QVERIFY(!dictation.running());
}

void TestDictationLive::transcriptIntoTheRunningTimer()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    int before = live.readyCount();
    c.startTimerWithMetadata(c.scopeGeneration(), QStringLiteral("Old words"), QString(), false, {});
    QVERIFY(live.settle(before));
    const QString id = c.timer().value(QStringLiteral("id")).toString();
    QVERIFY(!id.isEmpty());
    const qint64 version = c.timer().value(QStringLiteral("version")).toLongLong();
    QVERIFY(installModel(QStringLiteral(TALLYWAY_TEST_MODEL)));
    ControllerProbe::dictationClient(c).setTimeLimits(kProbeLimitMs, kListenLimitMs);

    PipeFeeder feeder;
    StateTrail trail(c);
    // The queue as the text was applied: the push to the server follows at once.
    QJsonArray queue;
    connect(&c, &Controller::changed, this, [&] {
        if (stateOf(c) == QLatin1String("listening") && trail.states.count(QStringLiteral("listening")) == 1)
            feeder.start(m_sentence.fifo(), m_sentence.script());
        if (stateOf(c) == QLatin1String("applied") && queue.isEmpty())
            queue = ControllerProbe::queue(c);
    });
    // The window answers with the draft it shows, which did not change while the user spoke.
    connect(&c, &Controller::dictationResult, this,
        [&c] { c.completeDictation(QStringLiteral("Old words"), QString(), false); });

    c.probeDictation(QStringLiteral("en-US"));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(c), QStringLiteral("ready"), kProbeLimitMs);
    before = live.readyCount();
    c.startDictation(c.scopeGeneration(), QStringLiteral("Old words"), QString(), false, QStringLiteral("en-US"));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(c), QStringLiteral("applied"), kListenLimitMs);
    feeder.stop();
    QCOMPARE(trail.states,
        (QStringList { QStringLiteral("probing"), QStringLiteral("ready"), QStringLiteral("starting"),
            QStringLiteral("listening"), QStringLiteral("processing"), QStringLiteral("result"),
            QStringLiteral("applied") }));

    // One change of the running timer's description, through the queue, to the server.
    QCOMPARE(queue.size(), 1);
    const QJsonObject mutation = queue.first().toObject().value(QStringLiteral("mutation")).toObject();
    QCOMPARE(mutation.value(QStringLiteral("operation")).toString(), QStringLiteral("entry.update"));
    QCOMPARE(mutation.value(QStringLiteral("entity_id")).toString(), id);
    QCOMPARE(mutation.value(QStringLiteral("base_version")).toInteger(), version);
    QCOMPARE(mutation.value(QStringLiteral("payload")).toObject(),
        (QJsonObject { { QStringLiteral("description"), kRecognised } }));
    QVERIFY(live.settle(before));
    QCOMPARE(live.server().runningTimer(live.userId()).value(QStringLiteral("description")).toString(), kRecognised);
}

// A model file of the right size whose contents whisper.cpp cannot load passes every probe; the first
// Listen sets it aside under another name (the bytes are kept, not deleted) and the download is offered
// again, and the next probe finds no model.
void TestDictationLive::damagedModelIsSetAsideAndOfferedAgain()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    removeModelFolder();
    QVERIFY(QDir().mkpath(QFileInfo(Dictation::modelPath()).absolutePath()));
    QFile damaged(Dictation::modelPath());
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    QVERIFY(damaged.write("not a whisper model") > 0);
    QVERIFY(damaged.resize(Dictation::modelBytes()));
    damaged.close();
    // An earlier damaged file is replaced by the new one; only one is kept.
    QFile earlier(Dictation::setAsidePath());
    QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier") == 7);
    earlier.close();
    ControllerProbe::dictationClient(c).setTimeLimits(kProbeLimitMs, kListenLimitMs);

    QVERIFY(probeUntilReady(c, QStringLiteral("en-US")));
    StateTrail trail(c);
    c.startDictation(c.scopeGeneration(), QString(), QString(), false, QStringLiteral("en-US"));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(c), QStringLiteral("unavailable"), kListenLimitMs);
    QCOMPARE(trail.states, (QStringList { QStringLiteral("starting"), QStringLiteral("unavailable") }));
    QCOMPARE(reasonOf(c), QStringLiteral("model_set_aside"));
    QVERIFY(!QFileInfo::exists(Dictation::modelPath()));
    QFile aside(Dictation::setAsidePath());
    QCOMPARE(aside.size(), Dictation::modelBytes());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.read(19), QByteArray("not a whisper model"));
    aside.close();

    // The download is offered (here from a host that never answers, so nothing is fetched).
    ModelHost host;
    ModelAnswer silent;
    silent.body = QByteArray(10, 'm');
    silent.stallAfter = 0;
    host.answer(QStringLiteral("/model"), silent);
    const Dictation::ModelSource product = Dictation::modelSource();
    Dictation::setModelSource({ host.url(QStringLiteral("/model")), QByteArray(64, '0'), 10 });
    c.setupDictationModel();
    QCOMPARE(stateOf(c), QStringLiteral("downloading"));
    c.cancelDictation();
    Dictation::setModelSource(product);
    QCOMPARE(reasonOf(c), QStringLiteral("download_cancelled"));

    c.probeDictation(QStringLiteral("en-US"));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(c), QStringLiteral("unavailable"), kProbeLimitMs);
    QCOMPARE(reasonOf(c), QStringLiteral("no_model"));
}

// A microphone whose stream opens but that delivers nothing ends the run within a few seconds with a
// reason of its own, not after the one-minute limit. Here it is the test's own pipe source while
// nobody plays into it.
void TestDictationLive::silentMicrophone()
{
    QVERIFY(installModel(QStringLiteral(TALLYWAY_TEST_MODEL)));
    Dictation dictation;
    dictation.setTimeLimits(kProbeLimitMs, kListenLimitMs);
    DictationLog recorder(dictation);
    QElapsedTimer clock;
    connect(&dictation, &Dictation::listening, this, [&clock] { clock.start(); });
    dictation.listen(QStringLiteral("en-US"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, kListenLimitMs);
    QCOMPARE(recorder.events,
        (QStringList { QStringLiteral("listening"), QStringLiteral("finished unavailable [] microphone_silent") }));
    // The program's own wait for a frame ended it, not the application's limit.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!dictation.running());
}

QTEST_MAIN(TestDictationLive)
#include "tst_dictation_live.moc"
