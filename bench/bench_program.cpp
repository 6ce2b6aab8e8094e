// The program as a user runs it, on the shared workload served by `tallyway-devserver --open
// --fixture 50000` (devserver/workload.h), each figure from processes of their own, each beside its
// floor measured in the same run and printed against its goal only where it measures that goal:
//   - connect to the first ready(), on a first start (no store yet) and on a restart (the store
//     written by that first start), on the restart how soon the window's entry list holds the
//     stored entries, and the restart's longest GUI-thread stall; as in main(), the connection
//     starts once the window has shown its first frame;
//   - ten idle periodic syncs after a restart: the GUI thread's work per sync (its CPU time), the
//     longest stall of the GUI thread's event loop (a 1 ms timer's longest gap), the bytes the
//     process wrote; the stall's floor is the longest stall over as long again with no sync;
//   - ten syncs after a restart that each bring a changed snapshot (someone split one of the user's
//     entries on the server just before): the same figures, the process's CPU time outside the
//     window's drawing (every thread's, less each frame's synchronisation and rendering), the
//     whole-state saves committed, and what destroying the Controller afterwards wrote (a save put
//     off until quit);
//   - ten timer actions after a restart (start, stop, ...), each until its push, acknowledgement and
//     reload are done: click to the controller's timer changed, the longest stall, the whole-state
//     saves of each action and the bytes written, beside the bytes of one whole-state save;
//   - ten entry edits after a restart (a new description for one of the user's entries), each until
//     its push, acknowledgement and reload are done: the edit to its row in the entry list,
//     the longest stall and the whole-state saves of each edit;
//   - clicks on the window's start/stop button, from a click to the button's own change (its text,
//     which changes with its icon) and to the first frame drawn with it: on an idle window, during
//     periodic syncs that bring a colleague's new entry, during periodic syncs whose reply the server
//     holds back for three seconds, and while a push the server holds back is in flight;
//   - the account paths after a restart: a password sign-in, a session renewal and a sign-out, each
//     until its reloads are done, and the longest GUI-thread stall of each;
//   - peak resident memory of each of those processes, beside a bare Qt Quick Controls Material
//     window of the program's size (1180x820) on the same platform in the same run;
//   - start to first frame of the real Tallyway program against a bare Material window, alternated
//     in one run (the first frame is the render loop's first report of a frame rendered).
// With --growth: peak resident memory through a first start and through changed syncs at 10,000 and
// at 90,000 entries, and the growth per entry between them.
// The client runs the real Controller, Vault, Secret Service and the window's QML exactly as main()
// builds them (tray and single-instance guard aside), with the allocator set up as main() does.
//
// Needs the Secret Service:
//   tests/run-test.sh build/bench/bench_program [runs] [--window] [--entries N] [--only PARTS]
//       [--start-only | --no-start] [--growth]
// --window shows every window on a real X display (the xcb platform, Qt's own choice of renderer),
// under an X server of its own (xvfb-run) when there is no display; without it the windows are
// offscreen with the software renderer. --only takes a comma-separated list of start, syncs, timer,
// edit, clicks, account and memory (the first start and the bare window always run). For two cores,
// the same under `taskset -c 0,1` (the CPUs available are printed).
#include "benchfigures.h"
#include "benchserver.h"
#include "controller/controller.h"
#include "controllerprobe.h"
#include "desktop/processmemory.h"
#include "devserver.h"
#include "programbench.h"
#include "windowclicks.h"
#include "windowharness.h"
#include "workload.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include <sched.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

using Bench::availableCpus;
using Bench::ChildResult;
using Bench::firstFrameShown;
using Bench::FixtureServer;
using Bench::loadAverage;
using Bench::postJson;
using Bench::runChild;
using Bench::serverHoldsNext;
using Bench::settle;
using Bench::settled;
using Bench::StallMeter;
using Bench::startServer;
using Bench::testHook;

// How many syncs (idle or changed) and timer actions one client makes.
constexpr int syncRuns = 10;
constexpr int timerActionRuns = 10;
// How many measured clicks one client makes in each click case, and how many changed syncs it
// times first to spread its clicks over one.
constexpr int clickRuns = 8;
constexpr int syncsTimedBeforeClicks = 2;
// How long the stand-in server holds the snapshot reply, and the push, in the click cases; the
// clicks while a push is in flight come from half a second after it was sent (a second click
// sooner would be a double click).
constexpr int heldSnapshotMs = 3000;
constexpr int heldPushMs = 2000;
constexpr int pushClicksFromMs = 500;
// A click whose change the window has not shown after this long counts as not shown.
constexpr int shownTimeoutMs = 30000;
// Sign-in, renewal and sign-out, this many times each per client.
constexpr int accountCycles = 2;
// The workload every goal is stated at, and the two sizes --growth compares. The larger is the
// largest workload whose snapshot reply the client takes in: at 100,000 entries the reply is over
// its limits (about 95,000 entries) and refused as too large, which measures nothing.
constexpr int goalEntries = 50000;
constexpr int growthFrom = 10000;
constexpr int growthTo = 90000;

// The platform of every window the benchmark makes: "offscreen" or "xcb" (--window).
QString windowPlatform = QStringLiteral("offscreen");
// The entries the stand-in server serves (--entries).
int workloadEntries = goalEntries;

const char bareWindow[] = "import QtQuick\nimport QtQuick.Controls\nApplicationWindow { visible: true; width: 1180; "
                          "height: 820; title: \"bare\" }\n";

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The CPU time the window spends drawing: from the start of each frame's synchronisation to the
// end of its rendering, on whichever thread draws (the GUI thread offscreen, a render thread of its
// own in a real window), counted on that thread's clock.
class DrawingMeter
{
public:
    explicit DrawingMeter(QQuickWindow *window)
    {
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window, [] { frameStart() = threadCpuMs(); },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::afterRendering, window,
            [this] {
                if (frameStart() >= 0)
                    m_microseconds += qint64((threadCpuMs() - frameStart()) * 1000);
                frameStart() = -1;
            },
            Qt::DirectConnection);
    }
    double ms() const { return m_microseconds / 1000.0; }

private:
    static double &frameStart()
    {
        thread_local double start = -1;
        return start;
    }
    std::atomic<qint64> m_microseconds { 0 };
};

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

// An instant as the server writes it.
QString serverStamp(const QDateTime &at)
{
    return at.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Splits one of the user's stopped, unlocked entries in the middle, on the server itself (the stand-in
// server answers requests without a session as its development user). Skips `skip` such entries.
bool splitOnServer(const QString &server, const ProjectedEntries &entries, int skip)
{
    for (const ProjectedEntry &projected : entries) {
        using Member = TimeEntryRecord::Member;
        if (projected.isString(Member::DeletedAt) || !projected.isString(Member::StopAt))
            continue;
        const QJsonObject entry = projected.toJson();
        const QDateTime start = QDateTime::fromString(entry.value(QStringLiteral("start_at")).toString(), Qt::ISODate);
        const QDateTime stop = QDateTime::fromString(entry.value(QStringLiteral("stop_at")).toString(), Qt::ISODate);
        if (!start.isValid() || !stop.isValid() || start.secsTo(stop) < 4
            || entry.value(QStringLiteral("deleted_at")).isString()
            || entry.value(QStringLiteral("period_locked")).toBool() || skip-- > 0)
            continue;
        const int status = postJson(server
                + QStringLiteral("/v1/workspaces/%1/time-entries/%2/split")
                      .arg(entry.value(QStringLiteral("workspace_id")).toString(),
                          entry.value(QStringLiteral("id")).toString()),
            QJsonObject { { QStringLiteral("split_at"), serverStamp(start.addSecs(start.secsTo(stop) / 2)) } });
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
    // The process's CPU time (every thread) less the window's drawing.
    double process = 0;
    double longest = 0;
    double floorLongest = 0;
    qint64 written = 0;
    quint64 saves = 0;
    double shown = -1;
};

void printStep(const char *kind, const StepFigures &step)
{
    std::printf("%s %.2f %.2f %.2f %lld %llu %.2f %.2f\n", kind, step.work, step.longest, step.floorLongest,
        qlonglong(step.written), qulonglong(step.saves), step.shown, step.process);
}

// A colleague logs a new hour of work on the server: the next snapshot differs from the last one
// by an entry that is not the user's.
bool colleagueLogsEntry(const QString &server, const QString &workspace, int n)
{
    const Workload::Names names { workspace, QString(), QDate() };
    const QDateTime stop = QDateTime::currentDateTimeUtc().addSecs(-3600 - n * 60);
    return testHook(server, QStringLiteral("/_test/entries"),
        QJsonObject { { QStringLiteral("workspace_id"), workspace },
            { QStringLiteral("user_id"), Workload::colleague(names, n % Workload::colleagueCount) },
            { QStringLiteral("description"), QStringLiteral("colleague's entry %1").arg(n) },
            { QStringLiteral("start_at"), serverStamp(stop.addSecs(-3600)) },
            { QStringLiteral("stop_at"), serverStamp(stop) } });
}

const char *graphicsName(QQuickWindow *window)
{
    switch (window->rendererInterface()->graphicsApi()) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGL:
        return "OpenGL";
    case QSGRendererInterface::Vulkan:
        return "Vulkan";
    default:
        return "other";
    }
}

// Runs `step` (which starts something) until `done`, then as long again with nothing happening for
// the floor; `shown`, when given, is when the step is first seen done.
using Measure = std::function<bool(const std::function<bool()> &step, const std::function<bool()> &done,
    const std::function<bool()> &shown, StepFigures *figures)>;

// The password sign-in, the session renewal and the sign-out of the stand-in server's own account
// (whose password arrives on stdin), `accountCycles` times each, each until what it started ended.
// The sign-in of the first cycle is made from the restart's developer entry with its stored
// workspace, later ones from the signed-out window; every one loads the workspace.
int runAccountPaths(Controller *controller, const int &readies, const Measure &measure)
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no password on stdin\n");
        return 1;
    }
    const QString password = QString::fromUtf8(input.readLine()).trimmed();
    const QString email = DevServer::demoEmail();
    if (password.isEmpty()) {
        std::fprintf(stderr, "no password on stdin\n");
        return 1;
    }
    const QString renewed = QStringLiteral("Same-account session renewed; protected local work retained");
    for (int cycle = 0; cycle < accountCycles; ++cycle) {
        struct Path
        {
            const char *name;
            std::function<void()> act;
            std::function<bool()> done;
        };
        int before = 0;
        const QList<Path> paths {
            { "signin", [&] { controller->loginAccount(email, password); },
                [&] { return controller->accountSignedIn() && readies > before && settled(*controller); } },
            { "renewal", [&] { controller->reauthenticateAccount(email, password); },
                [&] { return controller->message() == renewed && readies > before && settled(*controller); } },
            { "signout", [&] { controller->logoutAccount(); },
                [&] { return !controller->accountSignedIn() && settled(*controller); } },
        };
        for (const Path &path : paths) {
            if (!settle(*controller)) {
                std::fprintf(stderr, "the client did not settle before the %s\n", path.name);
                return 1;
            }
            Bench::waitFor([] { return false; }, 300); // the window idles between the paths
            before = readies;
            StepFigures figures;
            const bool ok = measure(
                [&] {
                    path.act();
                    return controller->busy();
                },
                path.done, {}, &figures);
            if (!ok) {
                // The server's and the Controller's messages never hold a secret.
                std::fprintf(stderr, "the %s did not end: %s\n", path.name, qPrintable(controller->message()));
                return 1;
            }
            std::printf("%s %.2f %.2f\n", path.name, figures.longest, figures.floorLongest);
        }
    }
    return 0;
}

// Clicks on the window's start/stop button, each timed from the press to the button's own change
// and to the first frame drawn with it, each followed until what it started ended. `kind`:
//   "idle": on a window with nothing running;
//   "changed": during periodic syncs that each bring a colleague's new entry, the clicks spread
//     evenly over such a sync's length (timed on syncs without a click first);
//   "held": during periodic syncs whose reply the server holds back `heldSnapshotMs` (the reply
//     then brings a colleague's new entry), spread evenly over the hold;
//   "push": a start, then the measured stop while the start's push is in flight (the server holds
//     it back `heldPushMs`), spread from `pushClicksFromMs` after the push was sent to its end.
// Prints "click <to the change> <to the frame>" per click (-1: not within `shownTimeoutMs`) and
// "lost <clicks>" for clicks the window showed no change for or that did not stay carried out.
int runClicks(
    Controller *controller, QQuickWindow *window, const QString &server, const QString &kind, const int &readies)
{
    auto *button = qobject_cast<QQuickItem *>(WindowHarness::find(window, QStringLiteral("timerAction")));
    if (!button || !firstFrameShown(window)) {
        std::fprintf(stderr, "the window has no start button or never drew a frame\n");
        return 1;
    }
    Bench::Clicker clicker(window);
    Bench::ShownWatcher shown(window, button, "text");
    std::printf("input %s\n", clicker.throughDisplay() ? "X server" : "queued events");
    const QString workspace = controller->workspace();
    const QString snapshotPath = QStringLiteral("/v1/sync/snapshot?workspace_id=") + workspace;
    int entriesLogged = 0;
    // A periodic sync begins, as its timer would begin it; false when the Controller did not start one.
    const auto periodicSync = [&] {
        ControllerProbe::syncTimerFires(*controller);
        return ControllerProbe::backgroundLoading(*controller);
    };
    // One click at `atNs` (now when that passed); its figures printed when `measured`. Returns what
    // the button shows after it, or nothing when the window showed no change.
    const auto click = [&](qint64 atNs, bool measured) {
        const QVariant before = shown.value();
        shown.arm();
        clicker.clickAt(button, atNs);
        Bench::waitFor([&] { return shown.changedAt() > 0 && shown.drawnAt() > 0; }, shownTimeoutMs);
        clicker.finish();
        const qint64 sent = clicker.sentAt();
        const double toChange = shown.changedAt() > 0 ? double(shown.changedAt() - sent) / 1e6 : -1;
        const double toFrame = shown.drawnAt() > 0 ? double(shown.drawnAt() - sent) / 1e6 : -1;
        if (measured)
            std::printf("click %.2f %.2f\n", toChange, toFrame);
        const QVariant after = shown.value();
        return shown.changedAt() > 0 && after != before ? after : QVariant();
    };
    int lost = 0;
    // After a click and all it started: the button must still show what the click made it show.
    const auto stayed = [&](const QVariant &afterClick) {
        if (!settle(*controller)) {
            std::fprintf(stderr, "the client did not settle: %s\n", qPrintable(controller->message()));
            return false;
        }
        if (!afterClick.isValid() || shown.value() != afterClick)
            ++lost;
        return true;
    };

    double syncMs = 0;
    if (kind == u"changed") {
        QList<double> lengths;
        for (int sync = 0; sync < syncsTimedBeforeClicks; ++sync) {
            if (!settle(*controller) || !colleagueLogsEntry(server, workspace, entriesLogged++)) {
                std::fprintf(stderr, "no colleague's entry could be added\n");
                return 1;
            }
            const int before = readies;
            const qint64 began = Bench::monotonicNs();
            if (!periodicSync() || !Bench::waitFor([&] { return readies > before && settled(*controller); }, 180000)) {
                std::fprintf(stderr, "the periodic sync did not run: %s\n", qPrintable(controller->message()));
                return 1;
            }
            lengths.append(double(Bench::monotonicNs() - began) / 1e6);
        }
        std::sort(lengths.begin(), lengths.end());
        syncMs = lengths.at(lengths.size() / 2);
        std::printf("synclength %.2f\n", syncMs);
    }

    if (!settle(*controller)) {
        std::fprintf(stderr, "the client did not settle: %s\n", qPrintable(controller->message()));
        return 1;
    }
    for (int run = 0; run < clickRuns; ++run) {
        Bench::waitFor([] { return false; }, 300); // the window idles between clicks
        // Where in its span this click falls: evenly over the span, never at either end.
        const double share = (run + 0.5) / clickRuns;
        qint64 at = Bench::monotonicNs();
        if (kind == u"changed" || kind == u"held") {
            if (!colleagueLogsEntry(server, workspace, entriesLogged++)
                || (kind == u"held" && !serverHoldsNext(server, snapshotPath, heldSnapshotMs))) {
                std::fprintf(stderr, "the server took no change or fault\n");
                return 1;
            }
            at = Bench::monotonicNs();
            if (!periodicSync()) {
                std::fprintf(stderr, "the periodic sync did not start\n");
                return 1;
            }
            at += qint64((kind == u"changed" ? syncMs : heldSnapshotMs) * share * 1e6);
        } else if (kind == u"push") {
            if (!serverHoldsNext(server, QStringLiteral("/v1/sync/push"), heldPushMs)) {
                std::fprintf(stderr, "the server took no fault\n");
                return 1;
            }
            if (!click(Bench::monotonicNs(), false).isValid()
                || !Bench::waitFor([&] { return ControllerProbe::pushInFlight(*controller); }, shownTimeoutMs)) {
                std::fprintf(stderr, "the start was not pushed: %s\n", qPrintable(controller->message()));
                return 1;
            }
            at = Bench::monotonicNs() + qint64((pushClicksFromMs + (heldPushMs - pushClicksFromMs) * share) * 1e6);
        }
        if (!stayed(click(at, true)))
            return 1;
    }
    std::printf("lost %d\n", lost);
    return 0;
}

// A client process. "first": connect on a first start. "idle": a restart (its longest stall from
// connect to ready() printed), then ten idle syncs. "changed": a restart, then ten syncs that each
// bring a changed snapshot. "timer": a restart, one forced whole-state save (its bytes, what one
// save costs in this run), then ten timer actions (start, stop, ...), each waited for until its
// push, acknowledgement and reload are done. "edit": a restart, then ten entry edits. "account": a
// restart, then the account paths (runAccountPaths). "clicks-<kind>": a restart, then clicks on the
// window (runClicks). Every mode ends by destroying the Controller, as Quit does; all but "first"
// print what that wrote ("quit").
int runClient(const QString &server, const QString &mode)
{
    const bool changedSyncs = mode == QLatin1String("changed");
    const bool timerActions = mode == QLatin1String("timer");
    const bool entryEdits = mode == QLatin1String("edit");
    const bool accountPaths = mode == QLatin1String("account");
    const bool clicks = mode.startsWith(QLatin1String("clicks-"));
    // The Controller and the window made as main() makes them; the benchmark connects by itself.
    auto program = std::make_unique<Program>();
    Controller *controller = &program->controller();
    QQuickWindow *window = program->window();
    if (!window)
        return 1;
    // The benchmark drives the syncs itself, one after another, instead of every 15 seconds.
    ControllerProbe::stopSyncTimer(*controller);
    // As in main(), the connection starts once the window has shown its first frame.
    if (!firstFrameShown(window)) {
        std::fprintf(stderr, "the window never drew a frame\n");
        return 1;
    }
    Bench::startedAsMain(window);

    int readies = 0;
    QObject::connect(controller, &Controller::ready, [&readies] { ++readies; });
    StallMeter stalls;
    DrawingMeter drawingMeter(window);
    QElapsedTimer clock;
    clock.start();
    // When the window's entry list first holds entries: on a restart, the stored ones. Its own frame
    // is not included.
    double listedMs = -1;
    auto *listModel = window->findChild<QAbstractItemModel *>(QStringLiteral("entryPresentation"));
    if (!listModel)
        return 1;
    const auto listed = [&] {
        if (listedMs < 0 && listModel->rowCount() > 0)
            listedMs = double(clock.nsecsElapsed()) / 1e6;
    };
    QObject::connect(listModel, &QAbstractItemModel::modelReset, listed);
    QObject::connect(listModel, &QAbstractItemModel::rowsInserted, listed);
    controller->connectServer(server);
    if (!Bench::waitFor([&] { return readies > 0 && !controller->busy(); }, 120000)) {
        std::fprintf(stderr, "no ready(): %s\n", qPrintable(controller->message()));
        return 1;
    }
    const double connectMs = double(clock.nsecsElapsed()) / 1e6;
    const double connectStall = stalls.longestMs();
    std::printf("connect %.1f\n", connectMs);
    std::printf("listed %.1f\n", listedMs);
    if (mode == QLatin1String("first")) {
        // What the window drew with, and how many entries the workspace brought (none when it was
        // refused, as too large for instance).
        std::printf("graphics %s\n", graphicsName(window));
        std::printf("projected %lld\n", qlonglong(ControllerProbe::projectedRecords(*controller).size()));
        std::printf("message %s\n", qPrintable(controller->message()));
        std::printf("peak %ld\n", Bench::statusKilobytes("VmHWM"));
        // The first session ends as a user's does, with Quit, which writes the workspace whose save
        // the sync put off: every restart that follows finds it stored, as the next start would.
        program->endWindow();
        program.reset();
        return 0;
    }
    // The restart's floor: the longest stall over as long again once it settled.
    stalls.reset();
    Bench::waitFor([] { return false; }, int(connectMs));
    std::printf("restart %.2f %.2f\n", connectStall, stalls.longestMs());

    // Runs `step` (which starts something) until `done`, and then as long again with nothing
    // happening for the floor.
    const Measure measure = [&](const std::function<bool()> &step, const std::function<bool()> &done,
                                const std::function<bool()> &shown, StepFigures *figures) {
        const qint64 writtenBefore = writtenBytes();
        const quint64 savesBefore = controller->vault()->savesCommitted();
        stalls.reset();
        const double cpu = threadCpuMs();
        const double processCpu = processCpuMs();
        const double drawing = drawingMeter.ms();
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
        figures->process = processCpuMs() - processCpu - (drawingMeter.ms() - drawing);
        figures->longest = stalls.longestMs();
        figures->written = writtenBytes() - writtenBefore;
        figures->saves = controller->vault()->savesCommitted() - savesBefore;
        const qint64 took = wall.elapsed();
        stalls.reset();
        Bench::waitFor([] { return false; }, int(took));
        figures->floorLongest = stalls.longestMs();
        return true;
    };

    if (accountPaths) {
        if (const int failed = runAccountPaths(controller, readies, measure))
            return failed;
    } else if (clicks) {
        if (const int failed = runClicks(controller, window, server, mode.mid(7), readies))
            return failed;
    } else if (entryEdits) {
        // Each edit renames one of the user's closed entries; it shows once the window's entry
        // list carries the new description (looked at on changed(), as the window does).
        const ProjectedEntries entries = ControllerProbe::projectedRecords(*controller);
        QString editedId;
        QString editedTo;
        bool editShown = false;
        QObject::connect(controller, &Controller::changed, [&] {
            if (editShown || editedId.isEmpty())
                return;
            // What the window's list shows, which may follow the Controller's own entries a moment later.
            for (const QVariant &row : controller->entryRows()) {
                const ProjectedEntry listed = row.value<ProjectedEntry>();
                if (listed.id() == editedId) {
                    editShown = listed.textOf(TimeEntryRecord::Description) == editedTo;
                    break;
                }
            }
        });
        qsizetype next = 0;
        for (int action = 0; action < timerActionRuns; ++action) {
            Bench::waitFor([] { return false; }, 300); // the window idles between edits
            QJsonObject entry;
            while (next < entries.size() && entry.isEmpty()) {
                const ProjectedEntry &candidate = entries.at(next++);
                if (candidate.isString(TimeEntryRecord::StopAt) && !candidate.isString(TimeEntryRecord::DeletedAt)
                    && !candidate.value(QLatin1String("period_locked")).toBool())
                    entry = candidate.toJson();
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
            if (changedSyncs && !splitOnServer(server, ControllerProbe::projectedRecords(*controller), sync)) {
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
    program->endWindow();
    const qint64 writtenBefore = writtenBytes();
    program.reset();
    std::printf("quit %lld\n", writtenBytes() - writtenBefore);
    return 0;
}

// A bare Material window: reports its peak memory a second after its first frame was on the screen.
// Drawn as Qt chooses, or with `renderer` "software" by Qt Quick's software renderer.
int runBare(const QString &renderer)
{
    if (renderer == u"software")
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(QByteArray(bareWindow));
    auto *window
        = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window || !firstFrameShown(window))
        return 1;
    Bench::waitFor([] { return false; }, 1000);
    std::printf("graphics %s\n", graphicsName(window));
    std::printf("peak %ld\n", Bench::statusKilobytes("VmHWM"));
    return 0;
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
        // "Frame rendered" from the basic and the software render loops, "frame rendered" from the
        // threaded one.
        if (seen.contains("rame rendered"))
            at = double(clock.nsecsElapsed()) / 1e6;
    }
    child.kill();
    child.waitForFinished(5000);
    return at;
}

// Each run moved by `offset`.
Bench::Figures shifted(const Bench::Figures &figures, double offset)
{
    Bench::Figures result;
    for (const double value : figures.runs)
        result.add(value + offset);
    return result;
}

Bench::Figures scaled(const Bench::Figures &figures, double factor)
{
    Bench::Figures result;
    for (const double value : figures.runs)
        result.add(value * factor);
    return result;
}

// A figure with its floor (when there is one) and its goal, judged on every run (Bench::everyRun):
// every goal here is said of what each run measured. `judged` false prints the goal text without a
// verdict.
void goal(const char *name, const Bench::Figures &figures, const char *unit, const char *floorName,
    const Bench::Figures &floor, const char *goalText, const Bench::EveryRun &verdict, bool judged = true)
{
    Bench::print(name, figures, unit);
    if (floorName)
        Bench::print(QByteArray("  ").append(floorName).constData(), floor, unit);
    if (judged && workloadEntries != goalEntries)
        std::printf("    goal: %s: not judged (stated at %d entries, measured at %d)\n", goalText, goalEntries,
            workloadEntries);
    else if (judged)
        std::printf("    goal: %s: %s\n", goalText, verdict.text().constData());
    else
        std::printf("    goal: %s\n", goalText);
}

// The figures of one kind of click over every run.
struct ClickFigures
{
    ClickFigures(const char *kind, const QString &title)
        : kind(kind)
        , title(title)
    {
    }
    const char *kind;
    QString title;
    Bench::Figures toChange;
    Bench::Figures toFrame;
    Bench::Figures runMedians;
    Bench::Figures syncLength;
    int notShown = 0;
    int lost = 0;
};

// Reads a click client's lines into `figures`; a click not shown within the time-out counts as that
// time-out (less than it took).
void readClicks(const QList<QByteArray> &lines, ClickFigures *figures)
{
    Bench::Figures run;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.first() == "click") {
            const double toChange = parts.value(1).toDouble();
            const double toFrame = parts.value(2).toDouble();
            if (toChange < 0 || toFrame < 0)
                ++figures->notShown;
            figures->toChange.add(toChange < 0 ? shownTimeoutMs : toChange);
            figures->toFrame.add(toFrame < 0 ? shownTimeoutMs : toFrame);
            run.add(toFrame < 0 ? shownTimeoutMs : toFrame);
        } else if (parts.first() == "lost") {
            figures->lost += parts.value(1).toInt();
        } else if (parts.first() == "synclength") {
            figures->syncLength.add(parts.value(1).toDouble());
        }
    }
    if (!run.runs.isEmpty())
        figures->runMedians.add(run.median());
}

void printClicks(const QList<ClickFigures> &kinds, const QString &setting)
{
    std::printf(" clicks on the window's start/stop button: from the press to the button's own change (its\n"
                " text, with its icon) and to the first frame drawn with it, each click followed until what it\n"
                " started ended (%s)\n",
        qPrintable(setting));
    const bool goalSetting = windowPlatform == u"xcb" && availableCpus() == 2 && workloadEntries == goalEntries;
    bool allMet = true;
    bool anyMeasured = false;
    for (const ClickFigures &kind : kinds) {
        if (kind.toFrame.runs.isEmpty())
            continue;
        anyMeasured = true;
        std::printf("  %s\n", qPrintable(kind.title));
        if (!kind.syncLength.runs.isEmpty())
            Bench::print("  length of a changed sync without a click", kind.syncLength);
        Bench::print("  to the button's change", kind.toChange, "ms", 0, "clicks");
        Bench::print("  to the first frame with it", kind.toFrame, "ms", 0, "clicks");
        Bench::print("    the median click of each run", kind.runMedians);
        std::printf("    not shown within %d s: %d; not carried out or not kept: %d\n", shownTimeoutMs / 1000,
            kind.notShown, kind.lost);
        // The goal names a median of its own, over every click of every run, beside a bound for every
        // click.
        const bool met = kind.toFrame.median() <= 100 && Bench::everyRunAtMost(kind.toFrame, 250).met()
            && kind.notShown == 0 && kind.lost == 0;
        allMet = allMet && met;
        if (goalSetting)
            std::printf("    goal: shown within 100 ms (median) and 250 ms (max): %s\n", met ? "met" : "NOT MET");
    }
    if (!anyMeasured)
        return;
    if (goalSetting)
        std::printf("  goal: every click shown within 100 ms (median) and 250 ms (max) of it, in a real window on two "
                    "cores at %d entries: %s\n",
            goalEntries, allMet ? "met" : "NOT MET");
    else
        std::printf("  goal: every click shown within 100 ms (median) and 250 ms (max) of it, in a real window on two "
                    "cores at %d entries: not judged here (this run: %s, %d CPUs, %d entries)\n",
            goalEntries, qPrintable(windowPlatform), availableCpus(), workloadEntries);
}

// Peak resident memory through a first start and through ten changed syncs at `growthFrom` and at
// `growthTo` entries, and the growth per entry between them (a pair of runs per figure).
int runGrowth(int runs)
{
    struct Size
    {
        int entries;
        Bench::Figures first;
        Bench::Figures changed;
        Bench::Figures projected;
        QString refused;
    };
    QList<Size> sizes { { growthFrom, {}, {}, {}, {} }, { growthTo, {}, {}, {}, {} } };
    for (Size &size : sizes) {
        FixtureServer server;
        if (!startServer(server, size.entries))
            return 1;
        QTemporaryDir profiles;
        for (int run = 0; run < runs; ++run) {
            const QProcessEnvironment environment
                = Bench::profile(profiles.filePath(QString::number(run)), windowPlatform);
            const ChildResult first
                = runChild({ QStringLiteral("--client"), server.url, QStringLiteral("first") }, environment);
            if (!first.ok) {
                std::fprintf(stderr, "a client run failed\n");
                return 1;
            }
            double projected = 0;
            for (const QByteArray &line : first.lines) {
                if (line.startsWith("peak "))
                    size.first.add(line.mid(5).toDouble() / 1024.0);
                else if (line.startsWith("projected "))
                    projected = line.mid(10).toDouble();
                else if (line.startsWith("message ") && projected == 0)
                    size.refused = QString::fromUtf8(line.mid(8));
            }
            size.projected.add(projected);
            if (projected == 0)
                break; // the workspace was refused: nothing to sync
            const ChildResult changed
                = runChild({ QStringLiteral("--client"), server.url, QStringLiteral("changed") }, environment);
            if (!changed.ok) {
                std::fprintf(stderr, "a client run failed\n");
                return 1;
            }
            for (const QByteArray &line : changed.lines) {
                if (line.startsWith("peak "))
                    size.changed.add(line.mid(5).toDouble() / 1024.0);
            }
        }
    }
    std::printf("peak resident memory from %d to %d entries (%d runs each, %d CPUs available, %s)\n", growthFrom,
        growthTo, runs, availableCpus(), qPrintable(windowPlatform));
    for (const Size &size : sizes) {
        std::printf(" %d entries\n", size.entries);
        Bench::print("projected entries of the first start", size.projected, "");
        if (size.projected.minimum() == 0) {
            std::printf("  the workspace was not loaded: %s\n", qPrintable(size.refused));
            std::printf("  growth per entry: not measured\n");
            return 0;
        }
        Bench::print("peak, first start", size.first, "MB");
        Bench::print("peak, restart and ten changed syncs", size.changed, "MB");
    }
    const auto perEntry = [&](Bench::Figures Size::*figures) {
        Bench::Figures growth;
        const Bench::Figures &from = sizes.at(0).*figures;
        const Bench::Figures &to = sizes.at(1).*figures;
        for (qsizetype run = 0; run < std::min(from.runs.size(), to.runs.size()); ++run)
            growth.add((to.runs.at(run) - from.runs.at(run)) * 1024 * 1024 / (growthTo - growthFrom));
        return growth;
    };
    const Bench::Figures firstGrowth = perEntry(&Size::first);
    const Bench::Figures changedGrowth = perEntry(&Size::changed);
    std::printf(" growth per entry (run n at %d against run n at %d)\n", growthTo, growthFrom);
    Bench::print("first start", firstGrowth, "B");
    Bench::print("restart and ten changed syncs", changedGrowth, "B");
    Bench::Figures growth = firstGrowth;
    growth.runs.append(changedGrowth.runs);
    std::printf("    goal: at most 700 B per entry (every pair of runs): %s\n",
        Bench::everyRunAtMost(growth, 700).text("pairs").constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known, also into a file
    Bench::showOnADisplay(argc, argv);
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
        return runBare(arguments.value(2));
    if (arguments.value(1) == QLatin1String("--bare-window")) {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QQmlApplicationEngine engine;
        engine.loadData(QByteArray(bareWindow));
        return QCoreApplication::exec();
    }

    // "--start-only" measures start to first frame alone (for iterating on start-up), "--no-start"
    // everything but it.
    bool startOnly = false;
    bool noStart = false;
    bool growth = false;
    int runs = 5;
    const QStringList allParts { QStringLiteral("start"), QStringLiteral("syncs"), QStringLiteral("timer"),
        QStringLiteral("edit"), QStringLiteral("clicks"), QStringLiteral("account"), QStringLiteral("memory") };
    QSet<QString> parts(allParts.begin(), allParts.end());
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        bool ok = true;
        if (argument == u"--start-only") {
            startOnly = true;
        } else if (argument == u"--no-start") {
            noStart = true;
        } else if (argument == u"--growth") {
            growth = true;
        } else if (argument == u"--window") {
            windowPlatform = QStringLiteral("xcb");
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
            std::fprintf(stderr,
                "unknown argument %s; give [runs] [--window] [--entries N] [--only %s] "
                "[--start-only | --no-start] [--growth]\n",
                qPrintable(argument), qPrintable(allParts.join(QLatin1Char(','))));
            return 2;
        }
    }
    runs = std::max(5, runs);
    if (noStart)
        parts.remove(QStringLiteral("start"));
    std::printf("bench_program on %s: %s windows, %d CPUs available, load average %s\n",
        qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)), qPrintable(windowPlatform), availableCpus(),
        qPrintable(loadAverage()));
    if (growth)
        return runGrowth(runs);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/Tallyway");

    // Start to first frame, the real program and a bare window alternated. A start is short and its
    // spread on a shared machine wide, so this part takes at least 20 runs of each.
    const int startRuns = parts.contains(QStringLiteral("start")) ? std::max(20, runs) : 0;
    QTemporaryDir frames;
    Bench::Figures real;
    Bench::Figures bare;
    for (int run = 0; run < startRuns; ++run) {
        const QProcessEnvironment environment = Bench::profile(frames.filePath(QString::number(run)), windowPlatform);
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
    parts.remove(QStringLiteral("start"));
    if (startOnly || parts.isEmpty())
        return 0;

    FixtureServer server;
    if (!startServer(server, workloadEntries))
        return 1;
    const QString url = server.url;
    Bench::Figures first;
    Bench::Figures restart;
    Bench::Figures restartListed;
    Bench::Figures restartStall;
    Bench::Figures restartFloor;
    Bench::Figures peakFirst;
    Bench::Figures idleWork;
    Bench::Figures idleProcess;
    Bench::Figures idleStall;
    Bench::Figures idleFloor;
    Bench::Figures idleWritten;
    Bench::Figures idlePeak;
    Bench::Figures changedWork;
    Bench::Figures changedProcess;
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
    QString bareGraphics = QStringLiteral("unknown");
    Bench::Figures bareSoftwarePeak;
    QString statusLine;
    QString graphics = QStringLiteral("unknown");
    QString clickInput;
    QList<ClickFigures> clickKinds {
        { "idle", QStringLiteral("on an idle window") },
        { "changed",
            QStringLiteral(
                "during a periodic sync that brings a colleague's new entry (clicks spread over the sync)") },
        { "held",
            QStringLiteral(
                "during a periodic sync whose reply the server holds back %1 s, then brings a colleague's new "
                "entry (clicks spread over the hold)")
                .arg(heldSnapshotMs / 1000.0) },
        { "push",
            QStringLiteral(
                "a stop while the start's push is in flight (the server holds it back %1 s; clicks from %2 s "
                "after it was sent to its end)")
                .arg(heldPushMs / 1000.0)
                .arg(pushClicksFromMs / 1000.0) },
    };
    struct AccountPath
    {
        const char *kind;
        const char *title;
        Bench::Figures stall;
        Bench::Figures floor;
        double most = 0;
        double floorMost = 0;
    };
    QList<AccountPath> accountPaths {
        { "signin", "password sign-in", {}, {}, 0, 0 },
        { "renewal", "session renewal", {}, {}, 0, 0 },
        { "signout", "sign-out", {}, {}, 0, 0 },
    };
    QTemporaryDir profiles;
    for (int run = 0; run < runs; ++run) {
        const QProcessEnvironment environment = Bench::profile(profiles.filePath(QString::number(run)), windowPlatform);
        // Each client restarts on the store the first start wrote; the account paths go last, as a
        // sign-out leaves the store signed out.
        bool failed = false;
        const auto client = [&](const char *mode, bool wanted, const QByteArray &input = {}) {
            if (!wanted || failed)
                return ChildResult { {}, true };
            ChildResult result
                = runChild({ QStringLiteral("--client"), url, QString::fromLatin1(mode) }, environment, input);
            failed = !result.ok;
            return result;
        };
        const ChildResult start = client("first", true);
        const ChildResult idle = client("idle", parts.contains(QStringLiteral("syncs")));
        const ChildResult changed = client("changed", parts.contains(QStringLiteral("syncs")));
        const ChildResult timer = client("timer", parts.contains(QStringLiteral("timer")));
        const ChildResult edit = client("edit", parts.contains(QStringLiteral("edit")));
        for (ClickFigures &kind : clickKinds) {
            const ChildResult clicked
                = client(QByteArray("clicks-").append(kind.kind).constData(), parts.contains(QStringLiteral("clicks")));
            readClicks(clicked.lines, &kind);
            for (const QByteArray &line : clicked.lines) {
                if (line.startsWith("input "))
                    clickInput = QString::fromUtf8(line.mid(6));
            }
        }
        const ChildResult account
            = client("account", parts.contains(QStringLiteral("account")), server.password + '\n');
        const ChildResult bare = runChild(
            { QStringLiteral("--bare") }, Bench::profile(profiles.filePath(QStringLiteral("bare")), windowPlatform));
        // Where the program chose the software renderer on a display, the bare window drawn that way too.
        const bool softwareBare = windowPlatform == u"xcb" && start.lines.contains(QByteArray("graphics software"));
        const ChildResult bareSoftware = softwareBare
            ? runChild({ QStringLiteral("--bare"), QStringLiteral("software") },
                Bench::profile(profiles.filePath(QStringLiteral("bare-software")), windowPlatform))
            : ChildResult { {}, true };
        if (failed || !bare.ok || !bareSoftware.ok) {
            std::fprintf(stderr, "a client run failed\n");
            return 1;
        }
        for (const QByteArray &line : account.lines) {
            const QList<QByteArray> fields = line.split(' ');
            for (AccountPath &path : accountPaths) {
                if (fields.first() == path.kind) {
                    path.most = std::max(path.most, fields.value(1).toDouble());
                    path.floorMost = std::max(path.floorMost, fields.value(2).toDouble());
                }
            }
        }
        for (AccountPath &path : accountPaths) {
            if (!account.lines.isEmpty() && !account.lines.first().isEmpty()) {
                path.stall.add(path.most);
                path.floor.add(path.floorMost);
            }
            path.most = path.floorMost = 0;
        }
        for (const QByteArray &line : start.lines) {
            if (line.startsWith("connect "))
                first.add(line.mid(8).toDouble());
            else if (line.startsWith("peak "))
                peakFirst.add(line.mid(5).toDouble() / 1024.0);
            else if (line.startsWith("graphics "))
                graphics = QString::fromUtf8(line.mid(9));
        }
        for (const QByteArray &line : bare.lines) {
            if (line.startsWith("peak "))
                barePeak.add(line.mid(5).toDouble() / 1024.0);
            else if (line.startsWith("graphics "))
                bareGraphics = QString::fromUtf8(line.mid(9));
        }
        for (const QByteArray &line : bareSoftware.lines) {
            if (line.startsWith("peak "))
                bareSoftwarePeak.add(line.mid(5).toDouble() / 1024.0);
        }
        // The restart figures come from the first client that restarted.
        const ChildResult *restartChild = nullptr;
        for (const ChildResult *child : { &idle, &changed, &timer, &edit, &account }) {
            if (!restartChild && !child->lines.isEmpty() && !child->lines.first().isEmpty())
                restartChild = child;
        }
        // Per client: the most of its steps' work, stall and floor, the sum of their writes and
        // saves, the most saves of one step.
        struct Steps
        {
            double work = 0, process = 0, longest = 0, floor = 0, shown = 0, written = 0, saves = 0, mostSaves = 0,
                   peak = 0, quit = 0;
            QList<double> shownAll;
        };
        const auto read = [&](const ChildResult &child, Steps *steps) {
            for (const QByteArray &line : child.lines) {
                const QList<QByteArray> fields = line.split(' ');
                if (fields.first() == "connect") {
                    if (&child == restartChild)
                        restart.add(fields.value(1).toDouble());
                } else if (fields.first() == "listed") {
                    if (&child == restartChild)
                        restartListed.add(fields.value(1).toDouble());
                } else if (fields.first() == "restart") {
                    if (&child == restartChild) {
                        restartStall.add(fields.value(1).toDouble());
                        restartFloor.add(fields.value(2).toDouble());
                    }
                } else if (fields.first() == "sync" || fields.first() == "action") {
                    steps->work = std::max(steps->work, fields.value(1).toDouble());
                    steps->process = std::max(steps->process, fields.value(7).toDouble());
                    steps->longest = std::max(steps->longest, fields.value(2).toDouble());
                    steps->floor = std::max(steps->floor, fields.value(3).toDouble());
                    steps->written += fields.value(4).toDouble();
                    steps->saves += fields.value(5).toDouble();
                    steps->mostSaves = std::max(steps->mostSaves, fields.value(5).toDouble());
                    steps->shownAll.append(fields.value(6).toDouble());
                } else if (fields.first() == "peak") {
                    steps->peak = fields.value(1).toDouble() / 1024.0;
                } else if (fields.first() == "quit") {
                    steps->quit = fields.value(1).toDouble();
                } else if (fields.first() == "wholesave") {
                    wholeSave.add(fields.value(1).toDouble() / 1e6);
                } else if (fields.first() == "message" && run == 0 && &child == &changed) {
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
        if (parts.contains(QStringLiteral("syncs"))) {
            idleWork.add(idleSteps.work);
            idleProcess.add(idleSteps.process);
            idleStall.add(idleSteps.longest);
            idleFloor.add(idleSteps.floor);
            idleWritten.add(idleSteps.written);
            idlePeak.add(idleSteps.peak);
            changedWork.add(changedSteps.work);
            changedProcess.add(changedSteps.process);
            changedStall.add(changedSteps.longest);
            changedFloor.add(changedSteps.floor);
            changedWritten.add(changedSteps.written / 1e6);
            changedSaves.add(changedSteps.saves);
            changedQuit.add(changedSteps.quit / 1e6);
            changedPeak.add(changedSteps.peak);
        }
        if (parts.contains(QStringLiteral("timer"))) {
            std::sort(timerSteps.shownAll.begin(), timerSteps.shownAll.end());
            timerShown.add(timerSteps.shownAll.value(timerSteps.shownAll.size() / 2));
            timerStall.add(timerSteps.longest);
            timerFloor.add(timerSteps.floor);
            timerSaves.add(timerSteps.mostSaves);
            timerWritten.add(timerSteps.written / timerActionRuns / 1e6);
            timerPeak.add(timerSteps.peak);
        }
        if (parts.contains(QStringLiteral("edit"))) {
            std::sort(editSteps.shownAll.begin(), editSteps.shownAll.end());
            editShown.add(editSteps.shownAll.value(editSteps.shownAll.size() / 2));
            editStall.add(editSteps.longest);
            editFloor.add(editSteps.floor);
            editSaves.add(editSteps.mostSaves);
            editPeak.add(editSteps.peak);
        }
    }
    const QString setting = QStringLiteral("%1 windows drawn with %2").arg(windowPlatform, graphics);
    std::printf("the program at %d entries (%d runs, %d CPUs available, %s)\n", workloadEntries, runs, availableCpus(),
        qPrintable(setting));
    std::printf(" connecting\n");
    Bench::print("connect to first ready(), first start", first);
    if (!restart.runs.isEmpty()) {
        Bench::print("connect to first ready(), restart", restart);
        // The goal is stated on two cores: on any other number it is printed, not judged.
        const bool twoCores = availableCpus() == 2;
        goal("connect to the stored entries listed, restart", restartListed, "ms", nullptr, {},
            twoCores ? "at most 500 ms in every run, on 2 cores (goal 3; the window's own frame not included)"
                     : "at most 500 ms in every run, on 2 cores (goal 3): not judged on another number of cores",
            Bench::everyRun(restartListed, [](double ms) { return ms >= 0 && ms <= 500; }), twoCores);
        goal("longest GUI-thread stall, restart to ready()", restartStall, "ms", "floor: as long again, settled",
            restartFloor, "no stall over 50 ms (every run)", Bench::everyRunAtMost(restartStall, 50));
    }
    if (parts.contains(QStringLiteral("syncs"))) {
        std::printf(" ten idle syncs after a restart\n");
        Bench::print("GUI-thread work, the most of one sync", idleWork);
        goal("longest GUI-thread stall over them", idleStall, "ms", "floor: as long again without a sync", idleFloor,
            "no stall over 100 ms (every run)", Bench::everyRunAtMost(idleStall, 100));
        goal("bytes written by them", idleWritten, "B", nullptr, {}, "nothing written (goal 4; every run)",
            Bench::everyRunAtMost(idleWritten, 0));
        std::printf(" ten syncs that each bring a changed snapshot (someone split an entry), after a restart\n");
        Bench::print("GUI-thread work, the most of one sync", changedWork);
        if (windowPlatform == u"offscreen") {
            goal("process CPU outside drawing, the most of one sync", changedProcess, "ms",
                "floor: the same of an idle sync", idleProcess, "at most 300 ms (goal 2; every run)",
                Bench::everyRunAtMost(changedProcess, 300));
        } else {
            // A real window's GL driver rasterises on threads of its own, which the drawing measured
            // (each frame's synchronisation and rendering) does not hold.
            Bench::print("process CPU outside the frames' own work, the most of one sync", changedProcess);
            Bench::print("  floor: the same of an idle sync", idleProcess);
            std::printf("    goal 2 (300 ms of process CPU outside drawing) is judged offscreen only\n");
        }
        goal("longest GUI-thread stall over them", changedStall, "ms", "floor: as long again without a sync",
            changedFloor, "no stall over 50 ms (every run)", Bench::everyRunAtMost(changedStall, 50));
        goal("written over the ten", changedWritten, "MB", "floor: the ten idle syncs", scaled(idleWritten, 1e-6),
            "at most 100 MB (goal 4: per 90 s; ten syncs stand for 150 s; every run)",
            Bench::everyRunAtMost(changedWritten, 100));
        Bench::print("whole-state saves committed over the ten", changedSaves, "");
        Bench::print("written when the Controller is destroyed after", changedQuit, "MB");
        std::printf("  goal 4, at most twelve whole-state saves an hour: not measured (the run is minutes long)\n");
    }
    if (parts.contains(QStringLiteral("timer"))) {
        std::printf(" ten timer actions (start, stop, ...), each until pushed, acknowledged and reloaded\n");
        goal("click to the controller's timer changed, median", timerShown, "ms", nullptr, {},
            "within 250 ms, the median action of every run (goal 2; the window's own frame not included)",
            Bench::everyRunAtMost(timerShown, 250));
        goal("longest GUI-thread stall over them", timerStall, "ms", "floor: as long again without an action",
            timerFloor, "no stall over 50 ms (every run)", Bench::everyRunAtMost(timerStall, 50));
        goal("whole-state saves, the most of one action", timerSaves, "", nullptr, {},
            "at most two (goal 4; every run)", Bench::everyRunAtMost(timerSaves, 2));
        goal("written per action", timerWritten, "MB", "one whole-state save in this run", wholeSave,
            "none of its own (report only)", {}, false);
    }
    if (parts.contains(QStringLiteral("edit"))) {
        std::printf(" ten entry edits (a new description), each until pushed, acknowledged and reloaded\n");
        goal("edit to its row in the entry list, median", editShown, "ms", nullptr, {},
            "within 250 ms, the median edit of every run (goal 2; the window's own frame not included)",
            Bench::everyRunAtMost(editShown, 250));
        goal("longest GUI-thread stall over them", editStall, "ms", "floor: as long again without an edit", editFloor,
            "no stall over 50 ms (every run)", Bench::everyRunAtMost(editStall, 50));
        goal("whole-state saves, the most of one edit", editSaves, "", nullptr, {}, "at most two (goal 4; every run)",
            Bench::everyRunAtMost(editSaves, 2));
    }
    if (parts.contains(QStringLiteral("clicks"))) {
        printClicks(clickKinds, setting + QStringLiteral(", clicks sent as ") + clickInput);
    }
    if (parts.contains(QStringLiteral("account"))) {
        std::printf(" the account paths after a restart, each until what it started ended (%d of each per run; the "
                    "most of a run)\n",
            accountCycles);
        for (const AccountPath &path : accountPaths)
            goal(QByteArray("longest GUI-thread stall, ").append(path.title).constData(), path.stall, "ms",
                "floor: as long again, settled", path.floor, "no stall over 50 ms (every run)",
                Bench::everyRunAtMost(path.stall, 50));
    }
    std::printf(" memory (%s)\n", qPrintable(setting));
    const bool realWindow = windowPlatform == u"xcb";
    Bench::print(qPrintable(QStringLiteral("peak resident memory, bare window of 1180x820 (%1)").arg(bareGraphics)),
        barePeak, "MB");
    if (!bareSoftwarePeak.runs.isEmpty())
        Bench::print("  the same drawn with software, as the program", bareSoftwarePeak, "MB");
    goal("peak resident memory, first start", peakFirst, "MB", nullptr, {}, "under 300 MB (goal 5; every run)",
        Bench::everyRunUnder(peakFirst, 300));
    struct Peak
    {
        const char *name;
        const Bench::Figures &figures;
    };
    QList<Peak> peaks { { "first start", peakFirst } };
    if (parts.contains(QStringLiteral("syncs"))) {
        peaks.append({ "idle syncs", idlePeak });
        goal("peak resident memory, restart and ten idle syncs", idlePeak, "MB", nullptr, {},
            "under 300 MB (goal 5; every run)", Bench::everyRunUnder(idlePeak, 300));
        goal("peak resident memory, restart and ten changed syncs", changedPeak, "MB", nullptr, {},
            "under 300 MB (goal 5; every run)", Bench::everyRunUnder(changedPeak, 300));
        peaks.append({ "changed syncs", changedPeak });
    }
    if (parts.contains(QStringLiteral("timer"))) {
        goal("peak resident memory, restart and ten timer actions", timerPeak, "MB", nullptr, {},
            "under 300 MB (goal 5; every run)", Bench::everyRunUnder(timerPeak, 300));
        peaks.append({ "timer actions", timerPeak });
    }
    if (parts.contains(QStringLiteral("edit"))) {
        goal("peak resident memory, restart and ten entry edits", editPeak, "MB", nullptr, {},
            "under 300 MB (goal 5; every run)", Bench::everyRunUnder(editPeak, 300));
        peaks.append({ "entry edits", editPeak });
    }
    // Above the bare window: each run's peak less the bare window's median of this run.
    Bench::Figures above;
    for (const Peak &peak : peaks) {
        const Bench::Figures over = shifted(peak.figures, -barePeak.median());
        Bench::print(QByteArray("  over the bare window, ").append(peak.name).constData(), over, "MB");
        above.runs.append(over.runs);
    }
    if (realWindow && workloadEntries == goalEntries)
        std::printf("    goal: at most the bare window plus 100 MB (every run above): %s\n",
            Bench::everyRunAtMost(above, 100).text().constData());
    else
        std::printf("    goal: at most the bare window plus 100 MB, in a real window at %d entries: not judged here\n",
            goalEntries);
    if (!statusLine.isEmpty())
        std::printf("  status line after the changed syncs: %s\n", qPrintable(statusLine));
    std::printf(" goal 6 is this run under taskset -c 0,1\n");
    return 0;
}
