// Voice dictation end to end through the window: the real Main over a real Controller (real Vault,
// real Secret Service) against the stand-in server on loopback, the real tallyway-dictation with the
// speech model generated for this test run installed as the application's model, and a PulseAudio
// daemon of the test's own whose pipe source carries one spoken utterance once the program listens.
// The user starts a timer from the hero, opens the dictation dialog from the hero's microphone, presses
// Listen and speaks; the recognised text becomes the running timer's description on the server and the
// dialog closes by itself. The generated model makes the decoder write "Budget review" whatever it
// hears. The dialog's other states are covered against a stand-in controller in tst_window_dictation.cpp.
#include "controllerprobe.h"
#include "dictationtesting.h"
#include "e2e.h"
#include "livecontroller.h"
#include "soundtesting.h"
#include "windowharness.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

using namespace DictationTesting;
using namespace SoundTesting;

namespace {

const QString kRecognised = QStringLiteral("Budget review");
// Recognition on a busy test machine may take longer than the product allows; the limits themselves
// are tested in tst_dictation_client.cpp.
constexpr int kProbeLimitMs = 60000;
constexpr int kListenLimitMs = 200000;

// The mutations the server received through /sync/push, in order.
QList<QJsonObject> pushedMutations(const DevServer &server)
{
    QList<QJsonObject> mutations;
    for (const LoggedRequest &request : E2E::requests(server, "POST", QStringLiteral("/v1/sync/push"))) {
        for (const QJsonValue &value : request.json().value(QStringLiteral("mutations")).toArray())
            mutations.append(value.toObject());
    }
    return mutations;
}

} // namespace

class TestWindowDictationEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void spokenTextBecomesTheRunningTimersDescription();

private:
    SpokenSentence m_sentence;
};

void TestWindowDictationEndToEnd::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QVERIFY2(QFileInfo(QStringLiteral(TALLYWAY_DICTATION_PROGRAM)).isExecutable(), TALLYWAY_DICTATION_PROGRAM);
    QString error;
    QVERIFY2(m_sentence.prepare(QStringLiteral("Prepare the quarterly budget review"), &error), qPrintable(error));
    Dictation::setHelperPath(QStringLiteral(TALLYWAY_DICTATION_PROGRAM));
}

void TestWindowDictationEndToEnd::cleanup()
{
    removeModelFolder();
}

void TestWindowDictationEndToEnd::spokenTextBecomesTheRunningTimersDescription()
{
    QVERIFY(installModel(QStringLiteral(TALLYWAY_TEST_MODEL)));
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    // A periodic sync that happens to be in flight when the text arrives would rightly hold it for
    // review; that path is covered against the stand-in controller. Here the text is written at once.
    ControllerProbe::stopSyncTimer(c);
    ControllerProbe::dictationClient(c).setTimeLimits(kProbeLimitMs, kListenLimitMs);
    WindowHarness harness(&c, false);
    QVERIFY(harness.load());
    harness.evaluate(QStringLiteral("hebrew = false"));
    QTRY_VERIFY(harness.window()->property("canWriteTime").toBool());

    // A timer runs with the words the user typed.
    harness.write(QStringLiteral("description"), "text", QStringLiteral("Old words"));
    int before = live.readyCount();
    harness.click(harness.item(QStringLiteral("timerAction")));
    QVERIFY(live.settle(before));
    QTRY_VERIFY(harness.window()->property("timerActive").toBool());
    const QString timerId = c.timer().value(QStringLiteral("id")).toString();
    QCOMPARE(live.server().runningTimer(live.userId()).value(QStringLiteral("id")).toString(), timerId);
    const qint64 version = c.timer().value(QStringLiteral("version")).toLongLong();

    // The speech plays into the microphone once the program listens.
    PipeFeeder feeder;
    QStringList states;
    QObject watcher; // ends the watching before what it writes to goes away
    QObject::connect(&c, &Controller::changed, &watcher, [&] {
        const QString now = stateOf(c);
        if (states.isEmpty() || states.last() != now)
            states.append(now);
        if (now == QLatin1String("listening") && states.count(now) == 1)
            feeder.start(m_sentence.fifo(), m_sentence.script());
    });

    // The microphone on the hero opens the dialog, which checks the recogniser at once.
    harness.click(harness.item(QStringLiteral("dictationAction")));
    QTRY_VERIFY(harness.read(QStringLiteral("dictationDialog"), "opened").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(harness.read(QStringLiteral("dictationStatus"), "text").toString(),
        QStringLiteral("Ready to listen"), kProbeLimitMs);
    QVERIFY(harness.read(QStringLiteral("dictationListen"), "enabled").toBool());

    live.server().clearRequestLog();
    before = live.readyCount();
    harness.click(harness.item(QStringLiteral("dictationListen")));
    // Written at once into the running timer: the dialog closes by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!harness.read(QStringLiteral("dictationDialog"), "visible").toBool(), kListenLimitMs);
    feeder.stop();
    QCOMPARE(states,
        (QStringList { QStringLiteral("probing"), QStringLiteral("ready"), QStringLiteral("starting"),
            QStringLiteral("listening"), QStringLiteral("processing"), QStringLiteral("result"),
            QStringLiteral("applied"), QString() }));
    // Closing cleared the dictation.
    QVERIFY(c.dictation().isEmpty());

    QVERIFY(live.settle(before));
    const QList<QJsonObject> mutations = pushedMutations(live.server());
    QCOMPARE(mutations.size(), 1);
    QCOMPARE(mutations.first().value(QStringLiteral("operation")).toString(), QStringLiteral("entry.update"));
    QCOMPARE(mutations.first().value(QStringLiteral("entity_id")).toString(), timerId);
    QCOMPARE(mutations.first().value(QStringLiteral("base_version")).toInteger(), version);
    QCOMPARE(mutations.first().value(QStringLiteral("payload")).toObject(),
        (QJsonObject { { QStringLiteral("description"), kRecognised } }));
    const QJsonObject running = live.server().runningTimer(live.userId());
    QCOMPARE(running.value(QStringLiteral("id")).toString(), timerId);
    QCOMPARE(running.value(QStringLiteral("description")).toString(), kRecognised);
    QTRY_COMPARE(harness.read(QStringLiteral("runningDescription"), "text").toString(), kRecognised);

    const QStringList warnings = harness.warnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestWindowDictationEndToEnd)
#include "tst_window_dictation_e2e.moc"
