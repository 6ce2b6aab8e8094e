// The two ends of a session as a user meets them, on the shared workload served by
// `tallyway-devserver --open --fixture 50000` (devserver/workload.h), each figure from client
// processes of their own, each printed against its goal only where it measures that goal:
//   - a restart whose server holds the snapshot back 40 s (the request gives up at its 12 s transfer
//     limit), and one whose server refuses every connection: from the start of the process to the
//     stored entries listed in the window and to the timer's start button enabled, the button's
//     delay after the listing, and the longest GUI-thread stall from the connection to 14 s after it;
//   - quit after a burst of 150 changes (a timer started and stopped 75 times, a change every 40 ms,
//     each pushed as it comes): from SIGTERM to the end of the process, with the exit code and where
//     the time went (the event loop's end, the window's destruction, the Controller's, the rest),
//     beside one whole-state write timed in the same client just before the burst; then the next
//     start, once the server has everything: how many of the burst's changes are there, and whether
//     an entry came twice;
//   - the same burst ended by SIGKILL 300 ms after SIGTERM, as a session manager that waits no
//     longer would: how many of the changes shown survive to the next start.
// The client runs the real Controller, Vault, Secret Service and the window's QML as main() builds
// them (tray and single-instance guard aside), connecting as main() does once the first frame is
// drawn, and quits as main() does: the quitting signal ends the event loop, then the window and the
// Controller are destroyed.
//
// Needs the Secret Service:
//   tests/run-test.sh build/bench/bench_session_ends [runs] [--window] [--entries N] [--gap MS]
//       [--only start,quit,kill]
// --gap sets the time between two changes of the burst (40 ms). --window shows the windows on a
// real X display (xvfb-run when there is none); two cores with `taskset -c 0,1`.
#include "benchfigures.h"
#include "benchserver.h"
#include "controller/controller.h"
#include "controllerprobe.h"
#include "desktop/processmemory.h"
#include "programbench.h"
#include "shell/quitsignals.h"
#include "windowclicks.h"
#include "windowharness.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

constexpr int goalEntries = 50000;
// How long the server holds the snapshot back at a restart, and how long after connecting the
// restart's stalls are watched (past the request's 12 s limit).
constexpr int heldSnapshotMs = 40000;
constexpr int watchedMs = 14000;
// The burst: this many changes, one every burstGapMs.
constexpr int burstChanges = 150;
int burstGapMs = 40;
// How long after SIGTERM the SIGKILL comes.
constexpr int killAfterMs = 300;

QString windowPlatform = QStringLiteral("offscreen");
int workloadEntries = goalEntries;

// Milliseconds since the kernel started this process.
double processAgeMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis; the start time is the 22nd field.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startedTicks = fields.value(19).toDouble();
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (now.tv_sec + now.tv_nsec / 1e9) * 1e3 - startedTicks * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// The program's own connection at start-up where the code has one, else the only connection.
void connectAtStart(Controller &controller, const QString &server)
{
    [](auto &target, const QString &address) {
        if constexpr (requires { target.connectOnStart(address); })
            target.connectOnStart(address);
        else
            target.connectServer(address);
    }(controller, server);
}

QString burstText(const QString &tag, int pair)
{
    return QStringLiteral("bench burst %1 %2").arg(tag).arg(pair);
}

// A client process, the window made as main() makes it:
//   "first <workspace file>": a first start; the workspace id is written to the file;
//   "held", "refused": a restart, timed to the stored list and the enabled start button;
//   "burst <tag>": a restart, one whole-state write timed, the burst, then the event loop until a
//     quitting signal, and the quit as main() does it;
//   "check <tag>": a restart, until the server has everything: the burst's changes found.
int runClient(const QString &server, const QString &mode, const QString &argument)
{
    auto program = std::make_unique<Program>();
    Controller *controller = &program->controller();
    QQuickWindow *window = program->window();
    auto *listModel = window ? window->findChild<QAbstractItemModel *>(QStringLiteral("entryPresentation")) : nullptr;
    auto *button
        = window ? qobject_cast<QQuickItem *>(WindowHarness::find(window, QStringLiteral("timerAction"))) : nullptr;
    if (!window || !listModel || !button || !Bench::firstFrameShown(window)) {
        std::fprintf(stderr, "the window did not come up\n");
        return 1;
    }
    ControllerProbe::stopSyncTimer(*controller);
    Bench::startedAsMain(window);
    int readies = 0;
    QObject::connect(controller, &Controller::ready, [&readies] { ++readies; });

    if (mode == u"held" || mode == u"refused") {
        double listedAt = -1;
        double enabledAt = -1;
        const auto look = [&] {
            if (listedAt < 0 && listModel->rowCount() > 0)
                listedAt = processAgeMs();
            if (enabledAt < 0 && listedAt >= 0 && button->isEnabled())
                enabledAt = processAgeMs();
        };
        QObject::connect(listModel, &QAbstractItemModel::modelReset, look);
        QObject::connect(listModel, &QAbstractItemModel::rowsInserted, look);
        QObject::connect(button, &QQuickItem::enabledChanged, look);
        Bench::StallMeter stalls;
        QElapsedTimer watched;
        watched.start();
        connectAtStart(*controller, server);
        Bench::waitFor([&] { return enabledAt >= 0; }, 60000);
        Bench::waitFor([] { return false; }, int(std::max<qint64>(0, watchedMs - watched.elapsed())));
        std::printf("usable %.1f %.1f %.2f\n", listedAt, enabledAt, stalls.longestMs());
        program->endWindow();
        program.reset();
        return 0;
    }

    connectAtStart(*controller, server);
    if (!Bench::waitFor([&] { return readies > 0 && !controller->busy(); }, 180000) || !Bench::settle(*controller)) {
        std::fprintf(stderr, "the client did not settle: %s\n", qPrintable(controller->message()));
        return 1;
    }
    if (mode == u"first") {
        QFile file(argument);
        if (!file.open(QIODevice::WriteOnly) || file.write(controller->workspace().toUtf8()) <= 0)
            return 1;
    } else if (mode == u"check") {
        int kept = 0;
        int entries = 0;
        QSet<QString> seen;
        const QString prefix = burstText(argument, 0).chopped(1);
        for (const ProjectedEntry &entry : ControllerProbe::projectedRecords(*controller)) {
            const QString text = entry.textOf(TimeEntryRecord::Description);
            if (!text.startsWith(prefix) || entry.isString(TimeEntryRecord::DeletedAt))
                continue;
            ++entries;
            seen.insert(text);
            // A stopped entry holds its start and its stop, a running one its start.
            kept += entry.isString(TimeEntryRecord::StopAt) ? 2 : 1;
        }
        std::printf("kept %d %d %lld\n", kept, entries, qlonglong(seen.size()));
    } else if (mode == u"burst") {
        ControllerProbe::forgetLastSaved(*controller);
        QElapsedTimer write;
        write.start();
        if (!ControllerProbe::writeState(*controller)) {
            std::fprintf(stderr, "the timed write failed\n");
            return 1;
        }
        std::printf("wholewrite %.1f\n", double(write.nsecsElapsed()) / 1e6);
        Bench::waitFor([] { return false; }, 500);
        QuitSignals quitSignals;
        for (int change = 0; change < burstChanges; ++change) {
            if (change % 2 == 0)
                controller->start(burstText(argument, change / 2), QString(), false);
            else
                controller->stop();
            Bench::waitFor([] { return false; }, burstGapMs);
        }
        std::printf("burst %d %d\n", burstChanges, controller->pending());
        std::fflush(stdout);
        const int code = quitSignals.exec();
        std::printf("ended %lld\n", qlonglong(Bench::monotonicNs()));
        program->endWindow();
        std::printf("window %lld\n", qlonglong(Bench::monotonicNs()));
        program.reset();
        std::printf("controller %lld\n", qlonglong(Bench::monotonicNs()));
        return code;
    }
    program->endWindow();
    program.reset();
    return 0;
}

struct QuitRun
{
    bool ok = false;
    int exitCode = -1;
    double quitMs = -1;
    double wholeWriteMs = -1;
    // From the signal to the event loop's end, the window destroyed, the Controller destroyed.
    double endedMs = -1;
    double windowMs = -1;
    double controllerMs = -1;
    int pendingAtSignal = -1;
};

// A burst client: SIGTERM once the burst is shown, and SIGKILL `killAfter` ms later when that is
// not negative.
QuitRun runBurst(const QString &server, const QString &tag, const QProcessEnvironment &environment, int killAfter)
{
    QuitRun run;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--client"), server, QStringLiteral("burst"), tag });
    QList<QByteArray> lines;
    QElapsedTimer waiting;
    waiting.start();
    while (waiting.elapsed() < 300000 && child.state() != QProcess::NotRunning
        && (lines.isEmpty() || !lines.constLast().startsWith("burst "))) {
        if (child.canReadLine() || child.waitForReadyRead(1000)) {
            while (child.canReadLine())
                lines.append(child.readLine().trimmed());
        }
    }
    if (lines.isEmpty() || !lines.constLast().startsWith("burst ")) {
        std::fprintf(stderr, "the burst client never showed its burst\n");
        child.kill();
        child.waitForFinished(10000);
        return run;
    }
    const qint64 signalled = Bench::monotonicNs();
    ::kill(pid_t(child.processId()), SIGTERM);
    if (killAfter >= 0 && !child.waitForFinished(killAfter))
        ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(300000);
    run.ok = child.state() == QProcess::NotRunning;
    run.quitMs = double(Bench::monotonicNs() - signalled) / 1e6;
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    lines += child.readAllStandardOutput().split('\n');
    const auto since = [signalled](const QByteArray &value) { return double(value.toLongLong() - signalled) / 1e6; };
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.first() == "wholewrite")
            run.wholeWriteMs = fields.value(1).toDouble();
        else if (fields.first() == "burst")
            run.pendingAtSignal = fields.value(2).toInt();
        else if (fields.first() == "ended")
            run.endedMs = since(fields.value(1));
        else if (fields.first() == "window")
            run.windowMs = since(fields.value(1));
        else if (fields.first() == "controller")
            run.controllerMs = since(fields.value(1));
    }
    return run;
}

// The changes of the burst `tag` that the next start holds: "kept <changes> <entries> <distinct>".
struct Kept
{
    int changes = -1;
    int entries = -1;
    int distinct = -1;
};

Kept checkBurst(const QString &server, const QString &tag, const QProcessEnvironment &environment)
{
    Kept kept;
    const Bench::ChildResult child
        = Bench::runChild({ QStringLiteral("--client"), server, QStringLiteral("check"), tag }, environment);
    for (const QByteArray &line : child.lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (child.ok && fields.first() == "kept")
            kept = { fields.value(1).toInt(), fields.value(2).toInt(), fields.value(3).toInt() };
    }
    return kept;
}

// A goal's verdict where this run measures it. Every goal here is said of every run (Bench::everyRun).
void goal(const char *goalText, const Bench::EveryRun &verdict, bool judged)
{
    if (!judged)
        std::printf("    goal: %s: not judged here (%d entries, %d CPUs, %s windows)\n", goalText, workloadEntries,
            Bench::availableCpus(), qPrintable(windowPlatform));
    else
        std::printf("    goal: %s: %s\n", goalText, verdict.text().constData());
}

int runParent(int runs, const QSet<QString> &parts)
{
    const bool goalSetting = workloadEntries == goalEntries && Bench::availableCpus() == 2 && windowPlatform == u"xcb";
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("server.sqlite"));
    Bench::FixtureServer server;
    if (!Bench::startServer(server, workloadEntries, database))
        return 1;
    const QString url = server.url;
    const int port = QUrl(url).port();

    struct Restart
    {
        Bench::Figures listed, enabled, afterListed, stall;
        int notUsable = 0;
        // The runs whose timer was usable within 3 s of the start and 500 ms of the listing.
        Bench::EveryRun usable;
    };
    Restart held;
    Restart refused;
    Bench::Figures quitMs, wholeWrite, ended, window, controller, rest, pendingAtSignal, keptAfterQuit;
    Bench::Figures killSurvived;
    int quitExitNotZero = 0;
    int quitOverWrites = 0;
    int twice = 0;
    // Each quit run against each of its goals: within 3 s, within two writes plus a second (both with
    // exit code 0), every change there once (once only, after a kill).
    Bench::EveryRun quitQuiet;
    Bench::EveryRun quitLoaded;
    Bench::EveryRun keptOnce;
    for (int run = 0; run < runs; ++run) {
        const QProcessEnvironment environment
            = Bench::profile(folder.filePath(QStringLiteral("profile-%1").arg(run)), windowPlatform);
        const QString workspaceFile = folder.filePath(QStringLiteral("workspace-%1").arg(run));
        if (!Bench::runChild({ QStringLiteral("--client"), url, QStringLiteral("first"), workspaceFile }, environment)
                 .ok) {
            std::fprintf(stderr, "the first start failed\n");
            return 1;
        }
        QFile workspaceId(workspaceFile);
        if (!workspaceId.open(QIODevice::ReadOnly))
            return 1;
        const QString snapshotPath
            = QStringLiteral("/v1/sync/snapshot?workspace_id=") + QString::fromUtf8(workspaceId.readAll());
        const auto restart = [&](const char *mode, Restart *figures) {
            const Bench::ChildResult child
                = Bench::runChild({ QStringLiteral("--client"), url, QString::fromLatin1(mode) }, environment);
            for (const QByteArray &line : child.lines) {
                const QList<QByteArray> fields = line.split(' ');
                if (!child.ok || fields.first() != "usable")
                    continue;
                const double listedAt = fields.value(1).toDouble();
                const double enabledAt = fields.value(2).toDouble();
                figures->listed.add(listedAt);
                figures->stall.add(fields.value(3).toDouble());
                ++figures->usable.runs;
                if (enabledAt < 0 || enabledAt > 3000 || enabledAt - listedAt > 500)
                    ++figures->usable.missed;
                if (enabledAt < 0) {
                    ++figures->notUsable;
                    continue;
                }
                figures->enabled.add(enabledAt);
                figures->afterListed.add(enabledAt - listedAt);
            }
            return child.ok;
        };
        if (parts.contains(QStringLiteral("start"))) {
            if (!Bench::serverHoldsNext(url, snapshotPath, heldSnapshotMs) || !restart("held", &held)) {
                std::fprintf(stderr, "the held restart failed\n");
                return 1;
            }
        }
        for (const bool killed : { false, true }) {
            if (!parts.contains(killed ? QStringLiteral("kill") : QStringLiteral("quit")))
                continue;
            const QString tag = QStringLiteral("%1%2").arg(killed ? QStringLiteral("k") : QStringLiteral("q")).arg(run);
            const QuitRun quit = runBurst(url, tag, environment, killed ? killAfterMs : -1);
            const Kept kept = checkBurst(url, tag, environment);
            if (!quit.ok || kept.changes < 0) {
                std::fprintf(stderr, "a burst run failed (ended: %d, exit code %d, checked: %d)\n", int(quit.ok),
                    quit.exitCode, int(kept.changes >= 0));
                return 1;
            }
            twice += kept.entries - kept.distinct;
            if (killed) {
                // A kill may lose changes, but none may come twice.
                ++keptOnce.runs;
                keptOnce.missed += kept.entries != kept.distinct ? 1 : 0;
                killSurvived.add(kept.changes);
                continue;
            }
            quitMs.add(quit.quitMs);
            wholeWrite.add(quit.wholeWriteMs);
            ended.add(quit.endedMs);
            window.add(quit.windowMs - quit.endedMs);
            controller.add(quit.controllerMs - quit.windowMs);
            rest.add(quit.quitMs - quit.controllerMs);
            pendingAtSignal.add(quit.pendingAtSignal);
            keptAfterQuit.add(kept.changes);
            quitExitNotZero += quit.exitCode != 0 ? 1 : 0;
            quitOverWrites += quit.quitMs > 2 * quit.wholeWriteMs + 1000 ? 1 : 0;
            for (Bench::EveryRun *judged : { &quitQuiet, &quitLoaded, &keptOnce })
                ++judged->runs;
            quitQuiet.missed += quit.quitMs > 3000 || quit.exitCode != 0 ? 1 : 0;
            quitLoaded.missed += quit.quitMs > 2 * quit.wholeWriteMs + 1000 || quit.exitCode != 0 ? 1 : 0;
            keptOnce.missed += kept.changes != burstChanges || kept.entries != kept.distinct ? 1 : 0;
        }
        if (parts.contains(QStringLiteral("start"))) {
            server.stop();
            const bool ok = restart("refused", &refused);
            if (!Bench::startServer(server, workloadEntries, database, port) || !ok) {
                std::fprintf(stderr, "the refused restart failed\n");
                return 1;
            }
        }
    }

    std::printf("the ends of a session at %d entries (%d runs, %d CPUs available, %s windows, load average %s)\n",
        workloadEntries, runs, Bench::availableCpus(), qPrintable(windowPlatform), qPrintable(Bench::loadAverage()));
    const auto printRestart = [&](const char *title, const Restart &figures) {
        std::printf(" %s\n", title);
        Bench::print("start to the stored entries listed", figures.listed);
        Bench::print("start to the timer's button enabled", figures.enabled);
        Bench::print("  after the listing", figures.afterListed);
        std::printf("    runs whose button was not enabled within 60 s: %d\n", figures.notUsable);
        goal("the timer usable within 3 s of the start and 500 ms of the listing (every run)", figures.usable,
            goalSetting);
        Bench::print("longest GUI-thread stall, 14 s from connecting", figures.stall);
        goal("no stall over 50 ms (every run)", Bench::everyRunAtMost(figures.stall, 50), goalSetting);
    };
    if (parts.contains(QStringLiteral("start"))) {
        printRestart("a restart whose server holds the snapshot back 40 s", held);
        printRestart("a restart whose server refuses every connection", refused);
    }
    if (parts.contains(QStringLiteral("quit"))) {
        std::printf(" quit (SIGTERM) right after a burst of %d changes, a change every %d ms, pushed as they come\n",
            burstChanges, burstGapMs);
        Bench::print("changes not yet acknowledged at the signal", pendingAtSignal, "");
        Bench::print("SIGTERM to the end of the process", quitMs);
        Bench::print("  to the event loop's end", ended);
        Bench::print("  the window's destruction", window);
        Bench::print("  the Controller's destruction", controller);
        Bench::print("  the rest, to the end of the process", rest);
        Bench::print("one whole-state write, in the same client", wholeWrite);
        std::printf("    exit code other than 0: %d of %lld runs\n", quitExitNotZero, qlonglong(quitMs.runs.size()));
        std::printf("    runs over two whole-state writes plus one second: %d\n", quitOverWrites);
        Bench::print("changes there at the next start", keptAfterQuit, "");
        std::printf("    entries there twice: %d\n", twice);
        goal("quit within 3 s after a burst of 150 changes on a quiet machine (every run)", quitQuiet, goalSetting);
        goal("quit within two whole-state writes plus one second under load (every run)", quitLoaded, goalSetting);
        goal("every change shown is there after the next start, once (every run)", keptOnce, true);
    }
    if (parts.contains(QStringLiteral("kill"))) {
        std::printf(" the same burst, then SIGTERM and SIGKILL %d ms later\n", killAfterMs);
        Bench::print("changes there at the next start", killSurvived, "");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Bench::showOnADisplay(argc, argv);
    const bool client = argc > 1 && std::strcmp(argv[1], "--client") == 0;
    if (client)
        ProcessMemory::tune();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    const QStringList arguments = QCoreApplication::arguments();
    if (client) {
        if (arguments.size() > 5)
            burstGapMs = arguments.at(5).toInt();
        return runClient(arguments.value(2), arguments.value(3), arguments.value(4));
    }

    int runs = 5;
    const QStringList allParts { QStringLiteral("start"), QStringLiteral("quit"), QStringLiteral("kill") };
    QSet<QString> parts(allParts.begin(), allParts.end());
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        bool ok = true;
        if (argument == u"--window") {
            windowPlatform = QStringLiteral("xcb");
        } else if (argument == u"--gap" && i + 1 < arguments.size()) {
            burstGapMs = arguments.at(++i).toInt(&ok);
            ok = ok && burstGapMs >= 0;
        } else if (argument == u"--entries" && i + 1 < arguments.size()) {
            workloadEntries = arguments.at(++i).toInt(&ok);
            ok = ok && workloadEntries > 0;
        } else if (argument == u"--only" && i + 1 < arguments.size()) {
            const QStringList chosen = arguments.at(++i).split(QLatin1Char(','), Qt::SkipEmptyParts);
            parts = QSet<QString>(chosen.begin(), chosen.end());
            for (const QString &part : chosen)
                ok = ok && allParts.contains(part);
        } else {
            runs = argument.toInt(&ok);
        }
        if (!ok) {
            std::fprintf(stderr, "unknown argument %s; give [runs] [--window] [--entries N] [--gap MS] [--only %s]\n",
                qPrintable(argument), qPrintable(allParts.join(QLatin1Char(','))));
            return 2;
        }
    }
    std::printf("bench_session_ends on %s: %s windows, %d CPUs available, load average %s\n",
        qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)), qPrintable(windowPlatform),
        Bench::availableCpus(), qPrintable(Bench::loadAverage()));
    return runParent(std::max(5, runs), parts);
}
