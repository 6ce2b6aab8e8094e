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

QTEST_MAIN(TestDictationLive)
#include "tst_dictation_live.moc"
