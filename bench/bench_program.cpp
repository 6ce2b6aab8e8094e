// The program as a user runs it, on the shared workload served by `tallyway-devserver --open
// --fixture 50000` (devserver/workload.h), each figure from processes of their own:
//   - connect to the first ready(), on a first start (no store yet) and on a restart (the store
//     written by that first start);
//   - ten idle periodic syncs after a restart: the GUI thread's work per sync (its CPU time), the
//     longest stall of the GUI thread's event loop, the bytes the process wrote; beside the work, its
//     floor: the GUI thread's time over as long again with no sync (the stall meter's 1 ms timer and
//     the idle window), measured after each sync;
//   - five syncs after a restart that each bring a changed snapshot (someone split one of the user's
//     entries on the server just before): the same figures, and that run's peak resident memory;
//     they have no goal of their own and are reported beside the idle ones;
//   - peak resident memory of the whole run at 50k, beside a bare Qt Quick Controls Material window's;
//   - start to first frame of the real Tallyway program against a bare Material window, alternated
//     in one run (the window's software renderer, offscreen platform; the first frame is the render
//     loop's first "Frame rendered" report).
// The client runs the real Controller, Vault, Secret Service and the window's QML exactly as main()
// builds them (tray and single-instance guard aside).
//
// Needs the Secret Service: run it as  tests/run-test.sh build/bench/bench_program [runs] [--start-only]
#include "benchfigures.h"
#include "benchserver.h"
#include "controller.h"
#include "controllerprobe.h"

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
#include <ctime>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// How many syncs that each bring a changed snapshot one client makes.
constexpr int changedSyncRuns = 5;

const char bareWindow[] = "import QtQuick\nimport QtQuick.Controls\nApplicationWindow { visible: true; width: 1100; "
                          "height: 760; title: \"bare\" }\n";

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

// A client process: connect, and after a restart ten idle syncs, or five syncs that each bring a
// changed snapshot. Prints one line of figures.
int runClient(const QString &server, const QString &mode)
{
    const bool idleSyncs = mode == QLatin1String("idle");
    const bool changedSyncs = mode == QLatin1String("changed");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Controller controller;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("controller"), &controller);
    engine.rootContext()->setContextProperty(QStringLiteral("trayAvailable"), false);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tallyway/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    // The benchmark drives the syncs itself, one after another, instead of every 15 seconds.
    ControllerProbe::stopSyncTimer(controller);

    int readies = 0;
    QObject::connect(&controller, &Controller::ready, [&readies] { ++readies; });
    QElapsedTimer clock;
    clock.start();
    controller.connectServer(server);
    if (!Bench::waitFor([&] { return readies > 0 && !controller.busy(); }, 120000)) {
        std::fprintf(stderr, "no ready(): %s\n", qPrintable(controller.message()));
        return 1;
    }
    std::printf("connect %.1f\n", double(clock.nsecsElapsed()) / 1e6);
    if (!idleSyncs && !changedSyncs) {
        std::printf("peak %ld\n", Bench::statusKilobytes("VmHWM"));
        return 0;
    }

    StallMeter stalls;
    const qint64 writtenBefore = writtenBytes();
    for (int sync = 0; sync < (changedSyncs ? changedSyncRuns : 10); ++sync) {
        Bench::waitFor([] { return false; }, 300); // the window idles between syncs
        if (changedSyncs && !splitOnServer(server, ControllerProbe::projectedEntries(controller), sync)) {
            std::fprintf(stderr, "no entry could be split on the server\n");
            return 1;
        }
        const int before = readies;
        stalls.reset();
        const double cpu = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        controller.synchronize();
        if (!Bench::waitFor([&] { return readies > before && !controller.busy(); }, 60000)) {
            std::fprintf(stderr, "the sync did not end: %s\n", qPrintable(controller.message()));
            return 1;
        }
        const double work = threadCpuMs() - cpu;
        const double longest = stalls.longestMs();
        // The floor: the GUI thread's time over as long again with no sync, the stall meter and
        // the window running as they did during the sync.
        const qint64 took = wall.elapsed();
        const double idleCpu = threadCpuMs();
        Bench::waitFor([] { return false; }, int(took));
        std::printf("sync %.2f %.2f %.2f\n", work, longest, threadCpuMs() - idleCpu);
    }
    std::printf("written %lld\n", writtenBytes() - writtenBefore);
    std::printf("peak %ld\n", Bench::statusKilobytes("VmHWM"));
    std::printf("message %s\n", qPrintable(controller.message()));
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

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known, also into a file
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

    // "--start-only" measures start to first frame alone (for iterating on start-up).
    const bool startOnly = arguments.contains(QStringLiteral("--start-only"));
    QStringList counts = arguments.mid(1);
    counts.removeAll(QStringLiteral("--start-only"));
    const int runs = std::max(5, counts.value(0).toInt());
    const QString binaries = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
    const QString devserver = binaries + QStringLiteral("/devserver/tallyway-devserver");
    const QString program = binaries + QStringLiteral("/app/Tallyway");

    // Start to first frame, the real program and a bare window alternated. A start is short and its
    // spread on a shared machine wide, so this part takes at least 20 runs of each.
    const int startRuns = std::max(20, runs);
    QTemporaryDir frames;
    Bench::Figures real;
    Bench::Figures bare;
    for (int run = 0; run < startRuns; ++run) {
        const QProcessEnvironment environment = profile(frames.filePath(QString::number(run)));
        real.add(
            firstFrame(program, { QStringLiteral("--server"), QStringLiteral("http://127.0.0.1:9") }, environment));
        bare.add(firstFrame(QCoreApplication::applicationFilePath(), { QStringLiteral("--bare-window") }, environment));
    }
    std::printf("start to first frame (%d runs each, alternated)\n", startRuns);
    Bench::print("Tallyway", real);
    Bench::print("bare Material window", bare);
    if (real.minimum() < 0 || bare.minimum() < 0)
        std::printf("  ratio not measured: a program gave no first frame (-1 above)\n");
    else {
        std::printf("  ratio of medians %.3f (goal <= 1.5: %s)\n", real.median() / bare.median(),
            real.median() / bare.median() <= 1.5 ? "met" : "NOT MET");
        // Load slows the bare window more than the program, which flatters the medians' ratio; the
        // fastest runs of each are the least disturbed.
        std::printf("  ratio of minimums %.3f (the least disturbed runs)\n", real.minimum() / bare.minimum());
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
    Bench::Figures syncWork;
    Bench::Figures syncFloor;
    Bench::Figures stall;
    Bench::Figures written;
    Bench::Figures peak;
    Bench::Figures peakFirst;
    Bench::Figures changedSyncWork;
    Bench::Figures changedStall;
    Bench::Figures changedWritten;
    Bench::Figures changedPeak;
    QTemporaryDir profiles;
    for (int run = 0; run < runs; ++run) {
        const QProcessEnvironment environment = profile(profiles.filePath(QString::number(run)));
        const ChildResult start = runChild({ QStringLiteral("--client"), url, QStringLiteral("first") }, environment);
        const ChildResult again = runChild({ QStringLiteral("--client"), url, QStringLiteral("idle") }, environment);
        const ChildResult changed
            = runChild({ QStringLiteral("--client"), url, QStringLiteral("changed") }, environment);
        if (!start.ok || !again.ok || !changed.ok) {
            std::fprintf(stderr, "a client run failed\n");
            return 1;
        }
        double longest = 0;
        double work = 0;
        double floor = 0;
        for (const QByteArray &line : start.lines) {
            if (line.startsWith("connect "))
                first.add(line.mid(8).toDouble());
            else if (line.startsWith("peak "))
                peakFirst.add(line.mid(5).toDouble() / 1024.0);
        }
        for (const QByteArray &line : again.lines) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.first() == "connect") {
                restart.add(parts.value(1).toDouble());
            } else if (parts.first() == "sync") {
                work = std::max(work, parts.value(1).toDouble());
                longest = std::max(longest, parts.value(2).toDouble());
                floor = std::max(floor, parts.value(3).toDouble());
            } else if (parts.first() == "written") {
                written.add(parts.value(1).toDouble());
            } else if (parts.first() == "peak") {
                peak.add(parts.value(1).toDouble() / 1024.0);
            } else if (parts.first() == "message" && run == 0) {
                std::printf("  status line after the syncs: %s\n", line.mid(8).constData());
            }
        }
        syncWork.add(work);
        syncFloor.add(floor);
        stall.add(longest);
        double changedWork = 0;
        double changedLongest = 0;
        for (const QByteArray &line : changed.lines) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.first() == "sync") {
                changedWork = std::max(changedWork, parts.value(1).toDouble());
                changedLongest = std::max(changedLongest, parts.value(2).toDouble());
            } else if (parts.first() == "written") {
                changedWritten.add(parts.value(1).toDouble() / changedSyncRuns / 1e6);
            } else if (parts.first() == "peak") {
                changedPeak.add(parts.value(1).toDouble() / 1024.0);
            }
        }
        changedSyncWork.add(changedWork);
        changedStall.add(changedLongest);
    }
    const ChildResult bareMemory
        = runChild({ QStringLiteral("--bare") }, profile(profiles.filePath(QStringLiteral("bare"))));
    double bareKb = 0;
    for (const QByteArray &line : bareMemory.lines) {
        if (line.startsWith("peak "))
            bareKb = line.mid(5).toDouble();
    }
    server.kill();
    server.waitForFinished(5000);

    std::printf("the program at 50,000 entries (%d runs)\n", runs);
    Bench::print("connect to first ready(), first start", first);
    Bench::print("connect to first ready(), restart", restart);
    Bench::print("GUI-thread work, most of ten idle syncs", syncWork, "ms", 150);
    Bench::print("  floor: as long again without a sync, the most", syncFloor);
    Bench::print("longest GUI-thread stall over ten idle syncs", stall, "ms", 100);
    Bench::print("bytes written by ten idle syncs", written, "B");
    std::printf("  goal: nothing written when nothing changed: %s\n", written.maximum() == 0 ? "met" : "NOT MET");
    Bench::print("peak resident memory, first start", peakFirst, "MB", 300);
    Bench::print("peak resident memory, restart and ten syncs", peak, "MB", 300);
    std::printf("  bare Material window peak resident memory %.1f MB\n", bareKb / 1024.0);
    std::printf("five syncs that each bring a changed snapshot, after a restart (no goal)\n");
    Bench::print("GUI-thread work, most of five changed syncs", changedSyncWork);
    Bench::print("longest GUI-thread stall over them", changedStall);
    Bench::print("written per changed sync", changedWritten, "MB");
    Bench::print("peak resident memory of that run", changedPeak, "MB");
    return 0;
}
