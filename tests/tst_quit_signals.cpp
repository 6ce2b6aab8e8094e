// Quitting on a signal, with real processes and real signals against the stand-in server: a client
// that was sent SIGTERM, SIGINT or SIGHUP while the changes it shows are still waiting to be written,
// or in the middle of pushing a burst that the server takes, ends with 0 within three seconds, and
// the next start lists every one of them, each applied once by the server.
// A signal that comes during the start-up is not lost. The real program, sent SIGTERM while it holds
// back the save of a synced snapshot, ends with 0 and has written it.
#include "controllerprobe.h"
#include "e2e.h"
#include "shell/quitsignals.h"
#include "store/vault.h"
#include "testutil.h"
#include "vaulttesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace E2E;

class TestQuitSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shownChangesOutliveTheSignal_data();
    void shownChangesOutliveTheSignal();
    void signalDuringStartUpQuits();
    void hangupIgnoredByTheStarterStaysIgnored();
    void programWritesWhatItHeldBackOnSigterm();
};

namespace {

// How long a quit may take, from the signal to the end of the process.
constexpr int quitLimit = 3000;
constexpr int burst = 60;

QString burstText(int n)
{
    return QStringLiteral("burst %1").arg(n);
}

// Every push from now on is answered 503 (Respond) or left hanging (Hang): none is applied.
void failPushes(DevServer &server, DevFault::Kind kind)
{
    DevFault fault;
    fault.path = QStringLiteral("/v1/sync/push");
    fault.kind = kind;
    fault.status = 503;
    fault.times = 0;
    server.addFault(fault);
}

// Waits, turning the event loop (the server answers from it), until the process has ended.
bool ended(QProcess &process, int timeoutMs)
{
    return waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

// How many entries of the workspace the server holds with each description.
QHash<QString, int> onServer(const DevServer &server, const QString &workspace)
{
    QHash<QString, int> counted;
    for (const QJsonValue &entry : server.entries(workspace))
        counted[entry[QStringLiteral("description")].toString()] += 1;
    return counted;
}

} // namespace

void TestQuitSignals::shownChangesOutliveTheSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("pushing");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM, while pushing") << int(SIGTERM) << true;
}

// The client adds a burst of entries while another program holds the store's write lock: the first
// grouped write waits for the lock and every later change for that write, so when the signal comes
// all of them are shown and none is written yet. The lock is let go right after the signal. Or
// (`pushing`) the burst goes at a pace that lets the writes, pushes and acknowledgements run between
// its changes, and the signal comes in the middle of them.
void TestQuitSignals::shownChangesOutliveTheSignal()
{
    QFETCH(int, signal);
    QFETCH(bool, pushing);
    auto server = openServer();
    QVERIFY(server);
    const QString serverAddress = address(*server);
    // Whatever the client pushes is refused: every change reaches the server through the next start.
    if (!pushing)
        failPushes(*server, DevFault::Kind::Respond);
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--client"), serverAddress, pushing ? QStringLiteral("paced") : QString() });
    QVERIFY(client.waitForStarted());
    QCOMPARE(TestUtil::nextLine(client), QByteArray("connected"));

    auto other = std::make_unique<VaultTesting::OtherConnection>(Vault::databasePath(serverAddress));
    if (!pushing)
        QVERIFY(other->exec(QStringLiteral("BEGIN IMMEDIATE")));
    client.write("go\n");
    const QByteArray shown = TestUtil::nextLine(client);
    QVERIFY2(shown.startsWith("shown "), shown.constData());
    if (!pushing)
        QCOMPARE(shown, QByteArray("shown ") + QByteArray::number(burst));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(client.processId()), signal), 0);
    if (!pushing)
        QVERIFY(other->exec(QStringLiteral("ROLLBACK")));
    other.reset();
    QVERIFY2(ended(client, quitLimit), qPrintable(QStringLiteral("still running after %1 ms").arg(clock.elapsed())));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);

    if (!pushing) {
        QCOMPARE(storedState(serverAddress).value(QStringLiteral("queue")).toArray().size(), qsizetype(burst));
        server->clearFaults();
        server->clearRequestLog();
    }
    Controller restarted;
    ControllerProbe::stopSyncTimer(restarted);
    QVERIFY(connectAndWait(restarted, *server));
    QStringList listed;
    for (const QJsonValue &entry : ControllerProbe::projectedEntries(restarted))
        listed.append(entry[QStringLiteral("description")].toString());
    for (int n = 0; n < burst; ++n)
        QVERIFY2(listed.contains(burstText(n)), qPrintable(burstText(n)));
    QVERIFY(waitForSettled(restarted, 120000));
    QVERIFY(waitForQuiet(restarted));
    const QHash<QString, int> kept = onServer(*server, restarted.workspace());
    // A push whose answer the quit cut off goes again after the start, as the same mutation.
    QHash<QString, QSet<QString>> pushed;
    for (const QJsonObject &mutation : pushedMutations(*server))
        pushed[mutation[QStringLiteral("payload")][QStringLiteral("description")].toString()].insert(
            mutation[QStringLiteral("mutation_id")].toString());
    for (int n = 0; n < burst; ++n) {
        QCOMPARE(kept.value(burstText(n)), 1);
        QCOMPARE(pushed.value(burstText(n)).size(), 1);
    }
    if (!pushing)
        QCOMPARE(pushedMutations(*server).size(), qsizetype(burst));
}

// A signal handled while the start-up turns the event loop itself, before the application runs its
// own (the program does so while the window's types load), still ends the application, with 0.
void TestQuitSignals::signalDuringStartUpQuits()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--starting") });
    QVERIFY(child.waitForStarted());
    QCOMPARE(TestUtil::nextLine(child), QByteArray("installed"));
    QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
    child.write("go\n");
    QVERIFY(ended(child, quitLimit));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

// Started with hangups ignored (`nohup`), the application outlives its terminal; SIGTERM still quits.
void TestQuitSignals::hangupIgnoredByTheStarterStaysIgnored()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--hangup-ignored") });
    QVERIFY(child.waitForStarted());
    QCOMPARE(TestUtil::nextLine(child), QByteArray("installed"));
    QCOMPARE(::kill(pid_t(child.processId()), SIGHUP), 0);
    child.write("go\n");
    QCOMPARE(TestUtil::nextLine(child), QByteArray("running"));
    QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
    QVERIFY(ended(child, quitLimit));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

// The program itself (the executable of the build, offscreen): its last run left a change queued;
// meanwhile the server gained an entry. The start loads the workspace, whose save is held back as it
// changes only what the server owns, then pushes the change again, which hangs. SIGTERM then: the
// program ends with 0 and has written the snapshot it showed; the next start pushes the change once.
void TestQuitSignals::programWritesWhatItHeldBackOnSigterm()
{
    auto server = openServer();
    QVERIFY(server);
    const QString serverAddress = address(*server);
    addOwnEntry(*server, QStringLiteral("First"));
    {
        Controller previous;
        ControllerProbe::stopSyncTimer(previous);
        QVERIFY(connectAndWait(previous, *server));
        QVERIFY(waitForSettled(previous));
        failPushes(*server, DevFault::Kind::Respond);
        QVERIFY(previous.addManual(QStringLiteral("Queued"), QString(), QStringLiteral("2026-11-02T08:00:00Z"),
            QStringLiteral("2026-11-02T08:30:00Z"), false));
        QVERIFY(waitUntil([&] { return !ControllerProbe::backgroundWork(previous); }));
        QVERIFY(waitForQuiet(previous));
    }
    server->clearFaults();
    addOwnEntry(*server, QStringLiteral("Second"));
    // The start pushes the change beside its load: that push is refused at once. The next one is
    // asked for only once the load has ended (or by the periodic sync, later still), and hangs.
    DevFault refused;
    refused.path = QStringLiteral("/v1/sync/push");
    refused.kind = DevFault::Kind::Respond;
    refused.status = 503;
    server->addFault(refused);
    failPushes(*server, DevFault::Kind::Hang);
    server->clearRequestLog();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(TALLYWAY_PROGRAM), { QStringLiteral("--server"), serverAddress });
    QVERIFY(program.waitForStarted());
    // The second push follows the load, whose save was held back by then.
    QVERIFY(waitUntil([&] { return requests(*server, "POST", QStringLiteral("/v1/sync/push")).size() >= 2; }, 60000));
    QCOMPARE(storedDescriptions(storedState(serverAddress)), QStringList { QStringLiteral("First") });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(ended(program, quitLimit), qPrintable(QStringLiteral("still running after %1 ms").arg(clock.elapsed())));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const QJsonObject stored = storedState(serverAddress);
    QCOMPARE(storedDescriptions(stored), (QStringList { QStringLiteral("First"), QStringLiteral("Second") }));
    QCOMPARE(stored.value(QStringLiteral("queue")).toArray().size(), qsizetype(1));
    server->clearFaults();
    Controller restarted;
    ControllerProbe::stopSyncTimer(restarted);
    QVERIFY(connectAndWait(restarted, *server));
    QVERIFY(waitForSettled(restarted));
    QCOMPARE(onServer(*server, restarted.workspace()).value(QStringLiteral("Queued")), 1);
}

// The client of shownChangesOutliveTheSignal: quits on the signals as the program does, connects and
// says so; on "go" adds the burst, one entry after another with nothing else in between (`paced`:
// 20 ms apart, the event loop turning meanwhile), says "shown" with how many are pending, and waits
// for its signal.
int runClient(const QString &serverAddress, bool paced)
{
    // Made first and gone last, as in the program: the Controller's end writes what is shown.
    QuitSignals quitSignals;
    if (!quitSignals.installed())
        return 2;
    Controller controller;
    ControllerProbe::stopSyncTimer(controller);
    QSignalSpy ready(&controller, &Controller::ready);
    controller.connectServer(serverAddress);
    if (!waitUntil([&] { return !ready.isEmpty(); }) || !waitForSettled(controller))
        return 1;
    if (!TestUtil::tellAndAwait("connected"))
        return 1;
    for (int n = 0; n < burst; ++n) {
        const QString minute = QStringLiteral("2026-11-01T%1:%2:")
                                   .arg(8 + n / 60, 2, 10, QLatin1Char('0'))
                                   .arg(n % 60, 2, 10, QLatin1Char('0'));
        if (!controller.addManual(
                burstText(n), QString(), minute + QStringLiteral("00Z"), minute + QStringLiteral("30Z"), false))
            return 1;
        if (paced)
            QTest::qWait(20);
    }
    std::printf("shown %d\n", controller.pending());
    std::fflush(stdout);
    return QApplication::exec();
}

// The child of signalDuringStartUpQuits: says when the handlers are installed; on "go" (the signal
// has come by then) turns the event loop as a start-up does until the signal is handled, then runs
// the application's own.
int runStarting()
{
    QuitSignals quitSignals;
    if (!quitSignals.installed())
        return 2;
    if (!TestUtil::tellAndAwait("installed"))
        return 1;
    while (!quitSignals.received())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return quitSignals.exec();
}

// The child of hangupIgnoredByTheStarterStaysIgnored: on "go" (the hangup has come by then, and a
// handled one has written its byte) takes in what is there to read, says whether it is quitting,
// then runs until a quitting signal comes.
int runHangupIgnored()
{
    QuitSignals quitSignals;
    if (!quitSignals.installed())
        return 2;
    if (!TestUtil::tellAndAwait("installed"))
        return 1;
    QCoreApplication::processEvents();
    std::printf("%s\n", quitSignals.received() ? "quitting" : "running");
    std::fflush(stdout);
    return quitSignals.exec();
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The program's names: the client, the program and this test open the same store.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    if (argc >= 3 && QByteArray(argv[1]) == "--client")
        return runClient(QString::fromUtf8(argv[2]), argc > 3 && QByteArray(argv[3]) == "paced");
    if (argc == 2 && QByteArray(argv[1]) == "--starting")
        return runStarting();
    if (argc == 2 && QByteArray(argv[1]) == "--hangup-ignored")
        return runHangupIgnored();
    TestQuitSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_quit_signals.moc"
