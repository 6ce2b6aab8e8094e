// The program as a user runs it, on the shared workload served by `tallyway-devserver --open
// --fixture 50000` (devserver/workload.h), each figure from processes of their own, each beside its
// floor measured in the same run and printed against its goal only where it measures that goal:
//   - connect to the first ready(), on a first start (no store yet) and on a restart (the store
//     written by that first start), on the restart how soon the window's entry list holds the
//     stored entries, and the restart's longest GUI-thread stall;
//   - ten idle periodic syncs after a restart: the GUI thread's work per sync (its CPU time), the
//     longest stall of the GUI thread's event loop (a 1 ms timer's longest gap), the bytes the
//     process wrote; the stall's floor is the longest stall over as long again with no sync;
//   - ten syncs after a restart that each bring a changed snapshot (someone split one of the user's
//     entries on the server just before): the same figures, the whole-state saves committed, and
//     what destroying the Controller afterwards wrote (a save put off until quit);
//   - ten timer actions after a restart (start, stop, ...), each until its push, acknowledgement and
//     reload are done: click to the controller's timer changed, the longest stall, the whole-state
//     saves of each action and the bytes written, beside the bytes of one whole-state save;
//   - ten entry edits after a restart (a new description for one of the user's entries), each until
//     its push, acknowledgement and reload are done: the edit to its row in the entry list,
//     the longest stall and the whole-state saves of each edit;
//   - peak resident memory of each of those processes, beside a bare Qt Quick Controls Material
//     window of the program's size (1180x820);
//   - start to first frame of the real Tallyway program against a bare Material window, alternated
//     in one run (the window's software renderer, offscreen platform; the first frame is the render
//     loop's first "Frame rendered" report).
// The client runs the real Controller, Vault, Secret Service and the window's QML exactly as main()
// builds them (tray and single-instance guard aside), with the allocator set up as main() does.
//
// Needs the Secret Service: run it as  tests/run-test.sh build/bench/bench_program [runs] [--start-only |
// --no-start]; for two cores, the same under `taskset -c 0,1` (the CPUs available are printed).
#include "benchfigures.h"
#include "benchserver.h"
#include "controller/controller.h"
#include "controllerprobe.h"
#include "desktop/processmemory.h"

#include <QApplication>
#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include <sched.h>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// How many syncs (idle or changed) and timer actions one client makes.
constexpr int syncRuns = 10;
constexpr int timerActionRuns = 10;

const char bareWindow[] = "import QtQuick\nimport QtQuick.Controls\nApplicationWindow { visible: true; width: 1180; "
                          "height: 820; title: \"bare\" }\n";

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

qint64 writtenBytes()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("write_bytes:"))
            return line.mid(12).trimmed().toLongLong();
    }
    return -1;
}

// The longest gap between two turns of a 1 ms timer: how long the event loop was held up.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longestMs() const { return std::max(m_longest, m_clock.nsecsElapsed() - m_last) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Splits one of the user's stopped, unlocked entries in the middle, on the server itself (the stand-in
// server answers requests without a session as its development user). Skips `skip` such entries.
bool splitOnServer(const QString &server, const QJsonArray &entries, int skip)
{
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QDateTime start = QDateTime::fromString(entry.value(QStringLiteral("start_at")).toString(), Qt::ISODate);
        const QDateTime stop = QDateTime::fromString(entry.value(QStringLiteral("stop_at")).toString(), Qt::ISODate);
        if (!start.isValid() || !stop.isValid() || start.secsTo(stop) < 4
            || entry.value(QStringLiteral("deleted_at")).isString() || entry.value(QStringLiteral("period_locked")).toBool()
            || skip-- > 0)
            continue;
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(server + QStringLiteral("/v1/workspaces/%1/time-entries/%2/split")
                                                   .arg(entry.value(QStringLiteral("workspace_id")).toString(),
                                                       entry.value(QStringLiteral("id")).toString())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QDateTime middle = start.addSecs(start.secsTo(stop) / 2).toUTC();
        QNetworkReply *reply = network.post(request,
            QJsonDocument(QJsonObject { { QStringLiteral("split_at"),
                              middle.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) } })
                .toJson(QJsonDocument::Compact));
        Bench::waitFor([reply] { return reply->isFinished(); }, 30000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        return status == 201 || status == 200;
    }
    return false;
}

// One step of a client (a sync or a timer action), as a line of figures: the GUI thread's CPU time
// in it, the longest stall of the GUI thread's event loop in it, the longest stall over as long again
// with nothing happening (its floor, the stall meter and the window running as before), the bytes
// the process wrote and the whole-state saves the store committed in it, and for a timer action the
// time from the click to the controller's timer showing the change.
struct StepFigures
{
    double work = 0;
    double longest = 0;
    double floorLongest = 0;
    qint64 written = 0;
    quint64 saves = 0;
    double shown = -1;
};

void printStep(const char *kind, const StepFigures &step)
{
    std::printf("%s %.2f %.2f %.2f %lld %llu %.2f\n", kind, step.work, step.longest, step.floorLongest,
        qlonglong(step.written), qulonglong(step.saves), step.shown);
}

// A client process. "first": connect on a first start. "idle": a restart (its longest stall from
// connect to ready() printed), then ten idle syncs. "changed": a restart, then ten syncs that each
// bring a changed snapshot. "timer": a restart, one forced whole-state save (its bytes, what one
// save costs in this run), then ten timer actions (start, stop, ...), each waited for until its
// push, acknowledgement and reload are done. Every mode but "first" ends by destroying the
// Controller and prints what that wrote ("quit").
int runClient(const QString &server, const QString &mode)
{
    const bool idleSyncs = mode == QLatin1String("idle");
    const bool changedSyncs = mode == QLatin1String("changed");
    const bool timerActions = mode == QLatin1String("timer");
    const bool entryEdits = mode == QLatin1String("edit");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    auto *controller = new Controller;
    auto *engine = new QQmlApplicationEngine;
    engine->rootContext()->setContextProperty(QStringLiteral("controller"), controller);
    engine->rootContext()->setContextProperty(QStringLiteral("trayAvailable"), false);
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Tallyway/Main.qml")));
    if (engine->rootObjects().isEmpty())
        return 1;
    // The benchmark drives the syncs itself, one after another, instead of every 15 seconds.
    ControllerProbe::stopSyncTimer(*controller);

    int readies = 0;
    QObject::connect(controller, &Controller::ready, [&readies] { ++readies; });
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    // When the window's entry list first holds entries: on a restart, the stored ones. The window,
    // loaded above, takes each changed() in first; its own frame is not included.
    double listedMs = -1;
    QObject::connect(controller, &Controller::changed, [&] {
        if (listedMs < 0 && !controller->entries().isEmpty())
            listedMs = double(clock.nsecsElapsed()) / 1e6;
    });
    controller->connectServer(server);
    if (!Bench::waitFor([&] { return readies > 0 && !controller->busy(); }, 120000)) {
        std::fprintf(stderr, "no ready(): %s\n", qPrintable(controller->message()));
        return 1;
    }
    const double connectMs = double(clock.nsecsElapsed()) / 1e6;
    const double connectStall = stalls.longestMs();
    std::printf("connect %.1f\n", connectMs);
    std::printf("listed %.1f\n", listedMs);
    if (!idleSyncs && !changedSyncs && !timerActions && !entryEdits) {
        std::printf("peak %ld\n", Bench::statusKilobytes("VmHWM"));
        return 0;
    }
    // The restart's floor: the longest stall over as long again once it settled.
    stalls.reset();
    Bench::waitFor([] { return false; }, int(connectMs));
    std::printf("restart %.2f %.2f\n", connectStall, stalls.longestMs());

    // Runs `step` (which starts something) until `done`, and then as long again with nothing
    // happening for the floor.
    const auto measure = [&](const std::function<bool()> &step, const std::function<bool()> &done,
                             const std::function<bool()> &shown, StepFigures *figures) {
        const qint64 writtenBefore = writtenBytes();
        const quint64 savesBefore = controller->vault()->savesCommitted();
        stalls.reset();
        const double cpu = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        if (!step())
            return false;
        if (shown) {
            if (!Bench::waitFor(shown, 60000))
                return false;
            figures->shown = double(wall.nsecsElapsed()) / 1e6;
        }
        if (!Bench::waitFor(done, 60000))
            return false;
        figures->work = threadCpuMs() - cpu;
        figures->longest = stalls.longestMs();
        figures->written = writtenBytes() - writtenBefore;
        figures->saves = controller->vault()->savesCommitted() - savesBefore;
        const qint64 took = wall.elapsed();
        stalls.reset();
        Bench::waitFor([] { return false; }, int(took));
        figures->floorLongest = stalls.longestMs();
        return true;
    };

    if (entryEdits) {
        // Each edit renames one of the user's closed entries; it shows once the window's entry
        // list carries the new description (looked at on changed(), as the window does).
        const QJsonArray entries = ControllerProbe::projectedEntries(*controller);
        QString editedId;
        QString editedTo;
        bool editShown = false;
        QObject::connect(controller, &Controller::changed, [&] {
            if (editShown || editedId.isEmpty())
                return;
            // What the window's list shows, which may follow the Controller's own entries a moment later.
            for (const QVariant &row : controller->entries()) {
                const QJsonObject listed = row.toJsonObject();
                if (listed.value(QStringLiteral("id")).toString() == editedId) {
                    editShown = listed.value(QStringLiteral("description")).toString() == editedTo;
                    break;
                }
            }
        });
        qsizetype next = 0;
        for (int action = 0; action < timerActionRuns; ++action) {
            Bench::waitFor([] { return false; }, 300); // the window idles between edits
            QJsonObject entry;
            while (next < entries.size() && entry.isEmpty()) {
                const QJsonObject candidate = entries.at(next++).toObject();
                if (candidate.value(QStringLiteral("stop_at")).isString()
                    && !candidate.value(QStringLiteral("deleted_at")).isString()
                    && !candidate.value(QStringLiteral("period_locked")).toBool())
                    entry = candidate;
            }
            if (entry.isEmpty()) {
                std::fprintf(stderr, "no entry to edit\n");
                return 1;
            }
            const int before = readies;
            editedId = entry.value(QStringLiteral("id")).toString();
            // Unique to this run: the runs share the server, and an edit to the same text changes nothing.
            editedTo = QStringLiteral("bench edit %1 %2").arg(action).arg(QDateTime::currentMSecsSinceEpoch());
            editShown = false;
            StepFigures figures;
            const bool ok = measure(
                [&] {
                    controller->editEntry(editedId, editedTo, entry.value(QStringLiteral("project_id")).toString(),
                        entry.value(QStringLiteral("billable")).toBool(),
                        entry.value(QStringLiteral("start_at")).toString(),
                        entry.value(QStringLiteral("stop_at")).toString());
                    return controller->pending() > 0;
                },
                [&] {
                    return readies > before && !controller->busy() && controller->pending() == 0
                        && !ControllerProbe::backgroundWork(*controller);
                },
                [&] { return editShown; }, &figures);
            if (!ok) {
                std::fprintf(stderr, "the edit did not end: %s\n", qPrintable(controller->message()));
                return 1;
            }
            printStep("action", figures);
        }
    } else if (timerActions) {
        ControllerProbe::forgetLastSaved(*controller);
        const qint64 before = writtenBytes();
        if (!ControllerProbe::saveState(*controller)) {
            std::fprintf(stderr, "the forced save failed\n");
            return 1;
        }
        std::printf("wholesave %lld\n", writtenBytes() - before);
        for (int action = 0; action < timerActionRuns; ++action) {
            Bench::waitFor([] { return false; }, 300); // the window idles between clicks
            const bool starting = controller->timer().isEmpty();
            const int before = readies;
            StepFigures figures;
            const bool ok = measure(
                [&] {
                    if (starting)
                        controller->start(QStringLiteral("bench timer %1").arg(action), QString(), false);
                    else
                        controller->stop();
                    return true;
                },
                [&] {
                    return readies > before && !controller->busy() && controller->pending() == 0
                        && !ControllerProbe::backgroundWork(*controller);
                },
                [&] { return controller->timer().isEmpty() != starting; }, &figures);
            if (!ok) {
                std::fprintf(stderr, "the timer action did not end: %s\n", qPrintable(controller->message()));
                return 1;
            }
            printStep("action", figures);
        }
    } else {
        for (int sync = 0; sync < syncRuns; ++sync) {
            Bench::waitFor([] { return false; }, 300); // the window idles between syncs
            if (changedSyncs && !splitOnServer(server, ControllerProbe::projectedEntries(*controller), sync)) {
                std::fprintf(stderr, "no entry could be split on the server\n");
                return 1;
            }
            const int before = readies;
            StepFigures figures;
            const bool ok = measure(
                [&] {
                    controller->synchronize();
                    return true;
                },
                [&] { return readies > before && !controller->busy(); }, {}, &figures);
            if (!ok) {
                std::fprintf(stderr, "the sync did not end: %s\n", qPrintable(controller->message()));
                return 1;
            }
            printStep("sync", figures);
        }
    }
    std::printf("peak %ld\n", Bench::statusKilobytes("VmHWM"));
    std::printf("message %s\n", qPrintable(controller->message()));
    delete engine;
    const qint64 writtenBefore = writtenBytes();
    delete controller;
    std::printf("quit %lld\n", writtenBytes() - writtenBefore);
    return 0;
}

// A bare Material window: reports its peak memory a second after it showed.
int runBare()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(QByteArray(bareWindow));
    if (engine.rootObjects().isEmpty())
        return 1;
    QTimer::singleShot(1000, [] {
        std::printf("peak %ld\n", Bench::statusKilobytes("VmHWM"));
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

struct ChildResult
{
    QList<QByteArray> lines;
    bool ok = false;
};

ChildResult runChild(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ChildResult result;
    result.ok = child.waitForFinished(300000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    result.lines = child.readAllStandardOutput().split('\n');
    return result;
}

QProcessEnvironment profile(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    return environment;
}

// Milliseconds from starting `program` to its render loop's first frame report.
double firstFrame(const QString &program, const QStringList &arguments, const QProcessEnvironment &base)
{
    QProcessEnvironment environment = base;
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    child.start(program, arguments);
    QByteArray seen;
    double at = -1;
    while (at < 0 && clock.elapsed() < 60000) {
        if (!child.waitForReadyRead(1000) && child.state() == QProcess::NotRunning)
            break;
        seen += child.readAllStandardError();
        if (seen.contains("Frame rendered"))
            at = double(clock.nsecsElapsed()) / 1e6;
    }
    child.kill();
    child.waitForFinished(5000);
    return at;
}

int availableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : -1;
}

Bench::Figures scaled(const Bench::Figures &figures, double factor)
{
    Bench::Figures result;
    for (const double value : figures.runs)
        result.add(value * factor);
    return result;
}

// A figure with its floor (when there is one) and its goal, judged on the median of the runs
// unless the caller judged otherwise; `judged` false prints the goal text without a verdict.
void goal(const char *name, const Bench::Figures &figures, const char *unit, const char *floorName,
    const Bench::Figures &floor, const char *goalText, bool met, bool judged = true)
{
    Bench::print(name, figures, unit);
    if (floorName)
        Bench::print(QByteArray("  ").append(floorName).constData(), floor, unit);
    if (judged)
        std::printf("    goal: %s: %s\n", goalText, met ? "met" : "NOT MET");
    else
        std::printf("    goal: %s\n", goalText);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known, also into a file
    // A client is the program as main() builds it; the bare window stays Qt's own.
    if (argc > 1 && std::strcmp(argv[1], "--client") == 0)
        ProcessMemory::tune();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String("--client"))
        return runClient(arguments.value(2), arguments.value(3));
    if (arguments.value(1) == QLatin1String("--bare"))
        return runBare();
    if (arguments.value(1) == QLatin1String("--bare-window")) {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QQmlApplicationEngine engine;
        engine.loadData(QByteArray(bareWindow));
        return QCoreApplication::exec();
    }

    // "--start-only" measures start to first frame alone (for iterating on start-up), "--no-start"
    // everything but it.
    const bool startOnly = arguments.contains(QStringLiteral("--start-only"));
    const bool noStart = arguments.contains(QStringLiteral("--no-start"));
    QStringList counts = arguments.mid(1);
    counts.removeAll(QStringLiteral("--start-only"));
    counts.removeAll(QStringLiteral("--no-start"));
    const int runs = std::max(5, counts.value(0).toInt());
    const QString binaries = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
    const QString devserver = binaries + QStringLiteral("/devserver/tallyway-devserver");
    const QString program = binaries + QStringLiteral("/app/Tallyway");

    // Start to first frame, the real program and a bare window alternated. A start is short and its
    // spread on a shared machine wide, so this part takes at least 20 runs of each.
    const int startRuns = noStart ? 0 : std::max(20, runs);
    QTemporaryDir frames;
    Bench::Figures real;
    Bench::Figures bare;
    for (int run = 0; run < startRuns; ++run) {
        const QProcessEnvironment environment = profile(frames.filePath(QString::number(run)));
        real.add(
            firstFrame(program, { QStringLiteral("--server"), QStringLiteral("http://127.0.0.1:9") }, environment));
        bare.add(firstFrame(QCoreApplication::applicationFilePath(), { QStringLiteral("--bare-window") }, environment));
    }
    if (startRuns > 0) {
        std::printf("start to first frame (%d runs each, alternated)\n", startRuns);
        Bench::print("Tallyway", real);
        Bench::print("bare Material window", bare);
        if (real.minimum() < 0 || bare.minimum() < 0) {
            std::printf("  ratio not measured: a program gave no first frame (-1 above)\n");
        } else {
            std::printf("  ratio of medians %.3f (goal <= 1.5: %s)\n", real.median() / bare.median(),
                real.median() / bare.median() <= 1.5 ? "met" : "NOT MET");
            // Load slows the bare window more than the program, which flatters the medians' ratio; the
            // fastest runs of each are the least disturbed.
            std::printf("  ratio of minimums %.3f (the least disturbed runs)\n", real.minimum() / bare.minimum());
        }
    }
    if (startOnly)
        return 0;

    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(devserver, { QStringLiteral("--open"), QStringLiteral("--fixture"), QStringLiteral("50000") });
    QString url;
    QElapsedTimer seeding;
    seeding.start();
    while (url.isEmpty() && server.waitForReadyRead(180000)) {
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(http://127\\.0\\.0\\.1:\\d+)"))
                                                  .match(QString::fromUtf8(server.readAllStandardOutput()));
        if (match.hasMatch())
            url = match.captured(1);
    }
    if (url.isEmpty()) {
        std::fprintf(stderr, "the stand-in server did not start\n");
        return 1;
    }
    std::printf("stand-in server with 50,000 entries ready after %.1f s\n", seeding.elapsed() / 1000.0);

    Bench::Figures first;
    Bench::Figures restart;
    Bench::Figures restartListed;
    Bench::Figures restartStall;
    Bench::Figures restartFloor;
    Bench::Figures peakFirst;
    Bench::Figures idleWork;
    Bench::Figures idleStall;
    Bench::Figures idleFloor;
    Bench::Figures idleWritten;
    Bench::Figures idlePeak;
    Bench::Figures changedWork;
    Bench::Figures changedStall;
    Bench::Figures changedFloor;
    Bench::Figures changedWritten;
    Bench::Figures changedSaves;
    Bench::Figures changedQuit;
    Bench::Figures changedPeak;
    Bench::Figures timerShown;
    Bench::Figures timerStall;
    Bench::Figures timerFloor;
    Bench::Figures timerSaves;
    Bench::Figures timerWritten;
    Bench::Figures timerPeak;
    Bench::Figures editShown;
    Bench::Figures editStall;
    Bench::Figures editFloor;
    Bench::Figures editSaves;
    Bench::Figures editPeak;
    Bench::Figures wholeSave;
    Bench::Figures barePeak;
    QString statusLine;
    QTemporaryDir profiles;
    for (int run = 0; run < runs; ++run) {
        const QProcessEnvironment environment = profile(profiles.filePath(QString::number(run)));
        const ChildResult start = runChild({ QStringLiteral("--client"), url, QStringLiteral("first") }, environment);
        const ChildResult idle = runChild({ QStringLiteral("--client"), url, QStringLiteral("idle") }, environment);
        const ChildResult changed
            = runChild({ QStringLiteral("--client"), url, QStringLiteral("changed") }, environment);
        const ChildResult timer = runChild({ QStringLiteral("--client"), url, QStringLiteral("timer") }, environment);
        const ChildResult edit = runChild({ QStringLiteral("--client"), url, QStringLiteral("edit") }, environment);
        const ChildResult bare
            = runChild({ QStringLiteral("--bare") }, profile(profiles.filePath(QStringLiteral("bare"))));
        if (!start.ok || !idle.ok || !changed.ok || !timer.ok || !edit.ok || !bare.ok) {
            std::fprintf(stderr, "a client run failed\n");
            return 1;
        }
        for (const QByteArray &line : start.lines) {
            if (line.startsWith("connect "))
                first.add(line.mid(8).toDouble());
            else if (line.startsWith("peak "))
                peakFirst.add(line.mid(5).toDouble() / 1024.0);
        }
        for (const QByteArray &line : bare.lines) {
            if (line.startsWith("peak "))
                barePeak.add(line.mid(5).toDouble() / 1024.0);
        }
        // Per client: the most of its steps' work, stall and floor, the sum of their writes and
        // saves, the most saves of one step.
        struct Steps
        {
            double work = 0, longest = 0, floor = 0, shown = 0, written = 0, saves = 0, mostSaves = 0, peak = 0,
                   quit = 0;
            QList<double> shownAll;
        };
        const auto read = [&](const ChildResult &child, Steps *steps) {
            for (const QByteArray &line : child.lines) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.first() == "connect") {
                    if (&child == &idle)
                        restart.add(parts.value(1).toDouble());
                } else if (parts.first() == "listed") {
                    if (&child == &idle)
                        restartListed.add(parts.value(1).toDouble());
                } else if (parts.first() == "restart") {
                    if (&child == &idle) {
                        restartStall.add(parts.value(1).toDouble());
                        restartFloor.add(parts.value(2).toDouble());
                    }
                } else if (parts.first() == "sync" || parts.first() == "action") {
                    steps->work = std::max(steps->work, parts.value(1).toDouble());
                    steps->longest = std::max(steps->longest, parts.value(2).toDouble());
                    steps->floor = std::max(steps->floor, parts.value(3).toDouble());
                    steps->written += parts.value(4).toDouble();
                    steps->saves += parts.value(5).toDouble();
                    steps->mostSaves = std::max(steps->mostSaves, parts.value(5).toDouble());
                    steps->shownAll.append(parts.value(6).toDouble());
                } else if (parts.first() == "peak") {
                    steps->peak = parts.value(1).toDouble() / 1024.0;
                } else if (parts.first() == "quit") {
                    steps->quit = parts.value(1).toDouble();
                } else if (parts.first() == "wholesave") {
                    wholeSave.add(parts.value(1).toDouble() / 1e6);
                } else if (parts.first() == "message" && run == 0 && &child == &changed) {
                    statusLine = QString::fromUtf8(line.mid(8));
                }
            }
        };
        Steps idleSteps;
        Steps changedSteps;
        Steps timerSteps;
        Steps editSteps;
        read(edit, &editSteps);
        read(idle, &idleSteps);
        read(changed, &changedSteps);
        read(timer, &timerSteps);
        idleWork.add(idleSteps.work);
        idleStall.add(idleSteps.longest);
        idleFloor.add(idleSteps.floor);
        idleWritten.add(idleSteps.written);
        idlePeak.add(idleSteps.peak);
        changedWork.add(changedSteps.work);
        changedStall.add(changedSteps.longest);
        changedFloor.add(changedSteps.floor);
        changedWritten.add(changedSteps.written / 1e6);
        changedSaves.add(changedSteps.saves);
        changedQuit.add(changedSteps.quit / 1e6);
        changedPeak.add(changedSteps.peak);
        std::sort(timerSteps.shownAll.begin(), timerSteps.shownAll.end());
        timerShown.add(timerSteps.shownAll.value(timerSteps.shownAll.size() / 2));
        timerStall.add(timerSteps.longest);
        timerFloor.add(timerSteps.floor);
        timerSaves.add(timerSteps.mostSaves);
        timerWritten.add(timerSteps.written / timerActionRuns / 1e6);
        timerPeak.add(timerSteps.peak);
        std::sort(editSteps.shownAll.begin(), editSteps.shownAll.end());
        editShown.add(editSteps.shownAll.value(editSteps.shownAll.size() / 2));
        editStall.add(editSteps.longest);
        editFloor.add(editSteps.floor);
        editSaves.add(editSteps.mostSaves);
        editPeak.add(editSteps.peak);
    }
    server.kill();
    server.waitForFinished(5000);

    std::printf("the program at 50,000 entries (%d runs, %d CPUs available)\n", runs, availableCpus());
    std::printf(" connecting\n");
    Bench::print("connect to first ready(), first start", first);
    Bench::print("connect to first ready(), restart", restart);
    goal("connect to the stored entries listed, restart", restartListed, "ms", nullptr, {},
        "within 1 s of connecting (goal 3; the window's own frame not included)", restartListed.median() >= 0 && restartListed.median() <= 1000);
    goal("longest GUI-thread stall, restart to ready()", restartStall, "ms", "floor: as long again, settled",
        restartFloor, "no stall over 100 ms (goal 3; the most, per run)", restartStall.median() <= 100);
    std::printf(" ten idle syncs after a restart\n");
    Bench::print("GUI-thread work, the most of one sync", idleWork);
    goal("longest GUI-thread stall over them", idleStall, "ms", "floor: as long again without a sync", idleFloor,
        "no stall over 100 ms", idleStall.median() <= 100);
    goal("bytes written by them", idleWritten, "B", nullptr, {}, "nothing written (goal 4)",
        idleWritten.maximum() == 0);
    std::printf(" ten syncs that each bring a changed snapshot (someone split an entry), after a restart\n");
    Bench::print("GUI-thread work, the most of one sync", changedWork);
    goal("longest GUI-thread stall over them", changedStall, "ms", "floor: as long again without a sync",
        changedFloor, "no stall over 100 ms (goal 1)", changedStall.median() <= 100);
    goal("written over the ten", changedWritten, "MB", "floor: the ten idle syncs", scaled(idleWritten, 1e-6),
        "at most 100 MB (goal 4: per 90 s; ten syncs stand for 150 s)", changedWritten.median() <= 100);
    Bench::print("whole-state saves committed over the ten", changedSaves, "");
    Bench::print("written when the Controller is destroyed after", changedQuit, "MB");
    std::printf("  goal 4, at most twelve whole-state saves an hour: not measured (the run is minutes long)\n");
    std::printf(" ten timer actions (start, stop, ...), each until pushed, acknowledged and reloaded\n");
    goal("click to the controller's timer changed, median", timerShown, "ms", nullptr, {},
        "within 250 ms (goal 2; the window's own frame not included)", timerShown.median() <= 250);
    goal("longest GUI-thread stall over them", timerStall, "ms", "floor: as long again without an action",
        timerFloor, "no stall over 100 ms (goal 1)", timerStall.median() <= 100);
    goal("whole-state saves, the most of one action", timerSaves, "", nullptr, {}, "at most two (goal 4)",
        timerSaves.maximum() <= 2);
    goal("written per action", timerWritten, "MB", "one whole-state save in this run", wholeSave,
        "none of its own (report only)", true, false);
    std::printf(" ten entry edits (a new description), each until pushed, acknowledged and reloaded\n");
    goal("edit to its row in the entry list, median", editShown, "ms", nullptr, {},
        "within 250 ms (goal 2; the window's own frame not included)", editShown.median() <= 250);
    goal("longest GUI-thread stall over them", editStall, "ms", "floor: as long again without an edit", editFloor,
        "no stall over 100 ms (goal 1)", editStall.median() <= 100);
    goal("whole-state saves, the most of one edit", editSaves, "", nullptr, {}, "at most two (goal 4)",
        editSaves.maximum() <= 2);
    std::printf(" memory\n");
    goal("peak resident memory, first start", peakFirst, "MB", "floor: bare window of 1180x820", barePeak,
        "under 300 MB (goal 5)", peakFirst.median() < 300);
    goal("peak resident memory, restart and ten idle syncs", idlePeak, "MB", nullptr, {}, "under 300 MB (goal 5)",
        idlePeak.median() < 300);
    goal("peak resident memory, restart and ten changed syncs", changedPeak, "MB", nullptr, {},
        "under 300 MB (goal 5)", changedPeak.median() < 300);
    goal("peak resident memory, restart and ten timer actions", timerPeak, "MB", nullptr, {},
        "under 300 MB (goal 5)", timerPeak.median() < 300);
    goal("peak resident memory, restart and ten entry edits", editPeak, "MB", nullptr, {}, "under 300 MB (goal 5)",
        editPeak.median() < 300);
    if (!statusLine.isEmpty())
        std::printf("  status line after the changed syncs: %s\n", qPrintable(statusLine));
    std::printf(" goal 6 is this run under taskset -c 0,1\n");
    return 0;
}
