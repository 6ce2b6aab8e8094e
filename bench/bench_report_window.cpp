// A report of 20,000 rows in the real window: the reports screen of Main over a real Controller,
// against the stand-in server's benchmark workspace (a child process). Goal: the report pages and
// scrolls without stalls. Measured, over several runs:
//   - generate: "Generate report" pressed until the first 500 rows are in the list (wall time), and the
//     window's own share of it (the time the window spends answering the reply's changed());
//   - every page: "Load more rows from the same snapshot" pressed until its rows are in the list, and
//     the window's share;
//   - a changed() that is not a report reply (every sync and status message brings one), with 20,000
//     rows held, against what reading the rows again costs (the peer: what the window would pay on every
//     change if it re-read the rows each time);
//   - scrolling: the time from moving the list to its next rendered frame, by wheel-sized steps and by
//     jumps to far rows, with the first page (500 rows) and with all 20,000, against the floor of a frame
//     with nothing moved. Rows made on demand keep the 20,000-row figures at the 500-row ones.
// Figures are min / median / max over all samples of all runs. A frame here is the window laid out,
// synchronised and rendered into an image (software rendering on the offscreen platform): the floor
// shows what every frame costs before anything moves.
//
// Needs the Secret Service:  tests/run-test.sh build/bench/bench_report_window [runs]
#include "benchserver.h"
#include "controllerprobe.h"
#include "windowharness.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QDate>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// The shared benchmark workload with 20,202 entries, about 20,000 of them in the report (the exact
// number is what the report itself counts).
constexpr int fixtureEntries = 20202;

struct Samples
{
    QList<double> values;
    void add(double value) { values.append(value); }
    void print(const char *what) const
    {
        if (values.isEmpty()) {
            std::printf("  %-58s no samples\n", what);
            return;
        }
        QList<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const qsizetype n = sorted.size();
        const double median = n % 2 ? sorted.at(n / 2) : (sorted.at(n / 2 - 1) + sorted.at(n / 2)) / 2;
        std::printf("  %-58s min %8.2f  median %8.2f  max %8.2f ms  (%lld samples)\n", what, sorted.first(), median,
            sorted.last(), qlonglong(n));
    }
    double median() const
    {
        QList<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? 0 : sorted.at(sorted.size() / 2);
    }
};

double ms(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Times every changed() of the Controller from its first receiver to its last: the one connected
// before the window was loaded runs first, the one connected after it runs last, and between them run
// the window's bindings and handlers.
struct ChangeTimer
{
    QElapsedTimer clock;
    double last = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    WindowHarness::prepareApplication();
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    QProcess server;
    const QString address = Bench::startFixtureServer(server, fixtureEntries);
    if (address.isEmpty())
        return 1;

    Controller controller;
    if (!Bench::connectAndSettle(controller, address))
        return 1;
    // A periodic sync in the middle of a measurement would be measured too.
    ControllerProbe::stopSyncTimer(controller);

    ChangeTimer change;
    QObject::connect(&controller, &Controller::changed, &controller, [&change] { change.clock.start(); });
    WindowHarness harness(&controller, false);
    if (!harness.load()) {
        std::fprintf(stderr, "the window did not load\n");
        return 1;
    }
    QObject::connect(&controller, &Controller::changed, &controller, [&change] { change.last = ms(change.clock); });
    QQuickWindow *window = harness.window();
    harness.click(harness.item(QStringLiteral("navigation1")));
    QQuickItem *list = harness.item(QStringLiteral("reportList"));
    QQuickItem *generate = harness.item(QStringLiteral("generateReport"));
    QQuickItem *loadMore = harness.item(QStringLiteral("loadMoreReport"));
    QQuickItem *kind = harness.item(QStringLiteral("reportKind"));
    if (!list || !generate || !loadMore || !kind)
        return 1;
    kind->setProperty("currentIndex", 1); // "detailed": one row per entry
    kind->setProperty("chosenValue", QStringLiteral("detailed"));
    const QString from = QDate::currentDate().addDays(-(fixtureEntries / 8 + 10)).toString(Qt::ISODate);
    const QString to = QDate::currentDate().toString(Qt::ISODate);
    harness.write(QStringLiteral("reportFrom"), "text", from);
    harness.write(QStringLiteral("reportTo"), "text", to);
    std::printf("Report of the benchmark workspace in the window, detailed by project, %s to %s, %d runs\n",
        qPrintable(from), qPrintable(to), runs);

    const auto count = [list] { return list->property("count").toInt(); };
    // Moves the list and renders the window as it then stands (the offscreen platform shows no frames
    // by itself; grabbing one lays out, synchronises and renders the scene, as a frame does); the
    // milliseconds taken.
    const auto frameAfter = [&](const std::function<void()> &move) {
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        move();
        const QImage frame = window->grabWindow();
        return frame.isNull() ? -1.0 : ms(clock);
    };
    const auto contentY = [list] { return list->property("contentY").toDouble(); };
    const auto setContentY = [list](double y) { list->setProperty("contentY", y); };
    const auto originY = [list] { return list->property("originY").toDouble(); };
    const auto lastY = [list] {
        return list->property("originY").toDouble() + list->property("contentHeight").toDouble() - list->height();
    };
    const auto jump = [list](int index) {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
    };

    Samples generateWall, generateWindow, pageWall, pageWindow, firstPageWindow, lastPageWindow, allPagesWall;
    Samples unrelatedWindow, rereadPeer, floor, step500, step20k, jump500, jump20k;
    QRandomGenerator random(20250304);
    for (int run = 0; run < runs; ++run) {
        // --- generate --------------------------------------------------------------------------
        QElapsedTimer clock;
        clock.start();
        harness.click(generate);
        if (!controller.busy() || !Bench::waitFor([&] { return !controller.busy() && count() == 500; }, 180000)) {
            std::fprintf(stderr, "the report did not arrive: %s\n", qPrintable(controller.message()));
            return 1;
        }
        generateWall.add(ms(clock));
        generateWindow.add(change.last);
        std::printf("  run %d: generated in %.0f ms\n", run + 1, generateWall.values.constLast());

        // --- scrolling the first page ----------------------------------------------------------
        for (int i = 0; i < 20; ++i)
            floor.add(frameAfter([] {}));
        setContentY(originY());
        for (int i = 0; i < 60 && contentY() < lastY(); ++i)
            step500.add(frameAfter([&] { setContentY(std::min(lastY(), contentY() + 240)); }));
        for (int i = 0; i < 20; ++i)
            jump500.add(frameAfter([&] { jump(int(random.bounded(500))); }));

        // --- every page ------------------------------------------------------------------------
        QElapsedTimer all;
        all.start();
        int pages = 0;
        while (controller.reportHasMore()) {
            const int before = count();
            // "Load more" stands under the last row.
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            Bench::waitFor([] { return false; }, 20);
            clock.restart();
            harness.click(loadMore);
            if (!controller.busy() || !Bench::waitFor([&] { return !controller.busy() && count() > before; }, 60000)) {
                std::fprintf(stderr, "a page did not arrive: %s\n", qPrintable(controller.message()));
                return 1;
            }
            pageWall.add(ms(clock));
            pageWindow.add(change.last);
            if (pages == 0)
                firstPageWindow.add(change.last);
            ++pages;
        }
        lastPageWindow.add(change.last);
        allPagesWall.add(ms(all));
        // Every row the report counts is in the controller and in the window's list, none twice.
        const int reportCount = controller.reportTotals().value(QStringLiteral("entry_count")).toInt();
        if (count() != controller.reportRows().size() || count() != reportCount) {
            std::fprintf(stderr, "the list holds %d rows, the controller %lld, the report counts %d\n", count(),
                qlonglong(controller.reportRows().size()), reportCount);
            return 1;
        }

        // --- changes that are not report replies, with every row held --------------------------
        for (int i = 0; i < 20; ++i) {
            Q_EMIT controller.changed();
            unrelatedWindow.add(change.last);
        }
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer peer;
            peer.start();
            harness.evaluate(QStringLiteral("reportsScreen.item.readRows()"));
            rereadPeer.add(ms(peer));
        }

        // --- scrolling 20,000 rows -------------------------------------------------------------
        jump(count() / 2);
        Bench::waitFor([] { return false; }, 50);
        for (int i = 0; i < 60; ++i)
            step20k.add(frameAfter([&] { setContentY(contentY() + 240); }));
        for (int i = 0; i < 20; ++i)
            jump20k.add(frameAfter([&] { jump(int(random.bounded(count()))); }));
        jump(0);
        setContentY(originY());
        std::printf("  run %d: %d pages, %d rows in the list\n", run + 1, pages, count());
    }

    std::printf("\nGenerating and paging (wall time includes the server computing and sending the rows)\n");
    generateWall.print("generate, click to 500 rows listed");
    generateWindow.print("  the window's share (reply's changed())");
    pageWall.print("load more, click to 500 more rows listed");
    pageWindow.print("  the window's share, every page");
    firstPageWindow.print("  the window's share, first page (1,000 rows held)");
    lastPageWindow.print("  the window's share, last page (20,000 rows held)");
    allPagesWall.print("all 39 pages, one after another");
    std::printf("\nA change that is not a report reply, 20,000 rows held\n");
    unrelatedWindow.print("the window's share of changed()");
    rereadPeer.print("peer: reading the 20,000 rows again");
    std::printf("\nScrolling: moving the list to its next rendered frame\n");
    floor.print("floor: a frame with nothing moved");
    step500.print("wheel steps of 240 px, 500 rows");
    step20k.print("wheel steps of 240 px, 20,000 rows");
    jump500.print("jumps to a random row, 500 rows");
    jump20k.print("jumps to a random row, 20,000 rows");
    std::printf("  20,000 rows against 500 rows, medians: steps %.2f times, jumps %.2f times\n",
        step500.median() > 0 ? step20k.median() / step500.median() : 0.0,
        jump500.median() > 0 ? jump20k.median() / jump500.median() : 0.0);

    const QStringList warnings = harness.warnings();
    if (!warnings.isEmpty())
        std::printf("\nQML warnings:\n%s\n", qPrintable(warnings.join(QLatin1Char('\n'))));
    server.terminate();
    server.waitForFinished(5000);
    return warnings.isEmpty() ? 0 : 1;
}
