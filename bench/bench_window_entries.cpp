// The timer screen over a large workspace: the real window `Main` over a real Controller holding the
// shared workload (devserver/workload.h: 20,000 of the user's own entries among 50,000, 500 queued
// changes), beside the same window over a small peer of the same make (200 own entries among 500,
// 5 queued changes) measured in the same run, the two alternating. The list must stay smooth: it
// creates delegates only for what is in view, and the window builds its presentation of the list
// once per changed(), so the figures at 20,000 should stay close to the peer's, apart from what
// grows with the list by design (reading it and building the presentation).
//
// Each figure is the minimum, median and maximum over the runs, in milliseconds:
//   open            loading Main until the timer screen shows its list in front, every row there
//   reload          a reload that changed nothing: the Controller's lists rebuilt from the same
//                   snapshot (not timed), then its changed() and the next frame
//   edit            the same after one entry's description changed: the presentation is derived
//                   again, the list reset and the reading position restored
//   page            one page down the list and the frame that shows it, over the first 100 pages
//                   (median and slowest frame of the run)
//   to the end      from the top to the last row in 40 equal jumps, a frame after each (the whole
//                   run), then one more frame at the very end
//   nudge frame     the list moved by one pixel and the frame that shows it, with no row created
//                   or reused: the floor of every frame figure (the offscreen window draws in
//                   software, so a frame of the whole window is far from free)
//   fresh rows      the list's model taken away and given back at the top, and the frame: every
//                   row in view made anew with none to reuse, as when a restart lists the stored
//                   entries (median of ten per run)
//
// Usage: tests/run-test.sh build/bench/bench_window_entries [runs]   (default 5)
#include "benchfigures.h"
#include "controllerprobe.h"
#include "windowharness.h"
#include "workload.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

double elapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// One frame: the scene is polished, laid out and rendered.
void frame(QQuickWindow *window)
{
    window->grabWindow();
}

struct Figures
{
    Bench::Figures open;
    Bench::Figures reload;
    Bench::Figures edit;
    Bench::Figures pageMedian;
    Bench::Figures pageSlowest;
    Bench::Figures toEnd;
    Bench::Figures nudge;
    Bench::Figures fresh;
    qsizetype rows = 0;
    int warnings = 0;
};

// The Controller's lists built again from its snapshot, as after a reload or a queued change;
// `edit` changes one own entry's description first.
void rebuildLists(Controller &controller, int edit)
{
    if (edit > 0) {
        int own = 0;
        while (!Workload::ownEntry(own))
            ++own;
        ControllerProbe::editRecord(controller, own, QStringLiteral("Edited %1").arg(edit));
    }
    ControllerProbe::projectQueue(controller);
}

// One run over the Controller: opens the window, reloads, scrolls, and closes it again.
bool run(Controller &controller, Figures &figures)
{
    static int edits = 0;
    QElapsedTimer clock;
    clock.start();
    WindowHarness harness(&controller, false);
    std::printf("run over %lld entries\n", qlonglong(controller.entryRows().size()));
    if (!harness.load())
        return false;
    QQuickWindow *window = harness.window();
    QQuickItem *list = harness.item(QStringLiteral("entryList"));
    if (!list)
        return false;
    // A long list reaches the view over a few turns of the event loop, taken here one after another.
    while (list->property("count").toInt() != controller.entryRows().size()) {
        if (clock.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents();
    }
    frame(window);
    figures.open.add(elapsedMs(clock));
    figures.rows = list->property("count").toInt();

    list->setProperty("contentY", list->property("contentY").toReal() + 1);
    frame(window);
    clock.restart();
    list->setProperty("contentY", list->property("contentY").toReal() + 1);
    frame(window);
    figures.nudge.add(elapsedMs(clock));

    // Read a few pages down first, so that the reloads have a reading position to keep.
    list->setProperty("contentY", list->property("contentY").toReal() + 3 * list->height());
    frame(window);
    rebuildLists(controller, 0);
    clock.restart();
    Q_EMIT controller.changed();
    frame(window);
    figures.reload.add(elapsedMs(clock));
    rebuildLists(controller, ++edits);
    clock.restart();
    Q_EMIT controller.changed();
    QCoreApplication::processEvents(); // the reading position comes back on the next turn
    frame(window);
    figures.edit.add(elapsedMs(clock));

    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    frame(window);
    Bench::Figures pages;
    for (int page = 0; page < 100 && !list->property("atYEnd").toBool(); ++page) {
        clock.restart();
        list->setProperty("contentY", list->property("contentY").toReal() + list->height());
        frame(window);
        pages.add(elapsedMs(clock));
    }
    figures.pageMedian.add(pages.median());
    figures.pageSlowest.add(pages.maximum());

    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    frame(window);
    clock.restart();
    const qreal top = list->property("contentY").toReal();
    for (int jump = 1; jump <= 40; ++jump) {
        // The content height of rows not yet seen is an estimate that moves as rows are met.
        const qreal end
            = list->property("originY").toReal() + list->property("contentHeight").toReal() - list->height();
        list->setProperty("contentY", top + (end - top) * jump / 40);
        frame(window);
    }
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    frame(window);
    figures.toEnd.add(elapsedMs(clock));
    if (!list->property("atYEnd").toBool())
        std::printf("warning: the list did not reach its end\n");

    // The rows in view made anew, none to reuse, as when a restart lists the stored entries.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    const QVariant model = list->property("model");
    Bench::Figures fresh;
    for (int i = 0; i < 10; ++i) {
        list->setProperty("model", QVariant());
        frame(window);
        clock.restart();
        list->setProperty("model", model);
        frame(window);
        fresh.add(elapsedMs(clock));
    }
    figures.fresh.add(fresh.median());

    figures.warnings += int(harness.warnings().size());
    for (const QString &warning : harness.warnings())
        std::printf("QML warning: %s\n", qPrintable(warning));
    return true;
}

void print(const char *what, const Bench::Figures &atScale, const Bench::Figures &peer)
{
    std::printf("%s\n", what);
    Bench::print("20,000 own entries", atScale);
    Bench::print("peer, 200 own entries", peer);
}

} // namespace

int main(int argc, char **argv)
{
    // Figures appear as they are measured, also through a pipe.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The Controller writes its device id into the settings; keep that out of the user's own.
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", profile.filePath(QStringLiteral("data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    WindowHarness::prepareApplication();
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 5;

    // As the application holds its state: parsed from JSON text.
    const auto state = [](int entries, int queued) {
        return QJsonDocument::fromJson(
            QJsonDocument(Workload::durableState(Workload::benchmarkNames(), entries, queued))
                .toJson(QJsonDocument::Compact))
            .object();
    };
    Controller large;
    ControllerProbe::applyDurable(large, state(Workload::defaultEntries, Workload::queuedChanges));
    ControllerProbe::stopSyncTimer(large);
    Controller small;
    ControllerProbe::applyDurable(small, state(500, 5));
    ControllerProbe::stopSyncTimer(small);
    // The lists are built on the engine thread: every run, the first included, waits for them.
    if (!QTest::qWaitFor([&] { return !large.entryRows().isEmpty() && !small.entryRows().isEmpty(); }, 120000)) {
        std::printf("the entry lists were not built\n");
        return 1;
    }
    std::printf("listed entries: %lld (peer %lld); %d runs each, alternating\n", qlonglong(large.entryRows().size()),
        qlonglong(small.entryRows().size()), runs);

    Figures atScale;
    Figures peer;
    for (int i = 0; i < runs; ++i) {
        if (!run(large, atScale) || !run(small, peer)) {
            std::printf("the window did not open\n");
            return 1;
        }
    }
    std::printf("rows in the list: %lld (peer %lld)\n", qlonglong(atScale.rows), qlonglong(peer.rows));
    print("open", atScale.open, peer.open);
    print("reload", atScale.reload, peer.reload);
    print("edit", atScale.edit, peer.edit);
    print("page", atScale.pageMedian, peer.pageMedian);
    print("page slowest", atScale.pageSlowest, peer.pageSlowest);
    print("to the end", atScale.toEnd, peer.toEnd);
    print("nudge frame", atScale.nudge, peer.nudge);
    print("fresh rows", atScale.fresh, peer.fresh);
    if (atScale.warnings + peer.warnings > 0)
        std::printf("%d QML warnings\n", atScale.warnings + peer.warnings);
    return 0;
}
