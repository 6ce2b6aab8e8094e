// The durable state at scale, through the Controller as the application uses it, on the shared
// workload (devserver/workload.h: 50,000 workspace entries, 20,000 of them the user's, 100 periods,
// 500 queued changes):
//   - a save as the application makes it after an acknowledgement (one snapshot entry replaced):
//     serialise, seal, write, sync and checkpoint                                      goal < 200 ms
//     and the peak resident memory that one such save adds
//   - a save of an unchanged state (what every idle load ends with): skipped
//   - load and apply: read, unseal, parse, apply with the projection, lists and index  goal < 400 ms
//   - rebuild after a change (a queued change: projection, both lists, suggestion
//     index)                                                                            goal < 150 ms
//   - the first keystroke after a change (suggestions for a typed query)               goal < 2 ms
//   - peak resident memory while loading
//
// Needs the Secret Service: run it as  tests/run-test.sh build/bench/bench_durable [rounds]
#include "benchfigures.h"
#include "controllerprobe.h"
#include "sync/durablejson.h"
#include "vaulttesting.h"
#include "workload.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    const int rounds = argc > 1 ? std::max(5, atoi(argv[1])) : 7;

    const QString server = QStringLiteral("https://bench.tallyway.example");
    Controller controller;
    QSignalSpy unlocked(controller.vault(), &Vault::ready);
    controller.vault()->unlock(server);
    while (unlocked.isEmpty() && !controller.vault()->usable())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!controller.vault()->usable()) {
        std::fprintf(stderr, "The Vault could not be unlocked (run through tests/run-test.sh).\n");
        return 1;
    }

    const Workload::Names names = Workload::benchmarkNames();
    qsizetype bytes = 0;
    {
        const QJsonObject state = Workload::durableState(names);
        bytes = QJsonDocument(state).toJson(QJsonDocument::Compact).size();
        ControllerProbe::applyDurable(controller, state);
    }
    std::printf("workload: %d entries (%lld the user's), %d periods, %d queued; state JSON %.1f MB; %d rounds\n",
        Workload::defaultEntries, qlonglong(ControllerProbe::projectedRecords(controller).size()),
        Workload::periodCount, Workload::queuedChanges, bytes / 1e6, rounds);

    // The first save writes everything and fills the snapshot's text cache.
    Bench::Figures first = Bench::time(1, [&] { ControllerProbe::saveState(controller); });
    Bench::print("save, first (whole text written)", first);

    Bench::print(
        "save, nothing changed (skipped)", Bench::time(rounds, [&] { ControllerProbe::saveState(controller); }));

    // An acknowledgement replaces one snapshot entry with the server's copy, then saves.
    int n = 0;
    const Bench::Figures changedSave = Bench::time(rounds, [&] {
        ControllerProbe::editRecord(controller, 25000, QStringLiteral("changed %1").arg(++n));
        if (!ControllerProbe::saveState(controller))
            std::fprintf(stderr, "save failed\n");
    });
    Bench::print("vault save as the app does it (one entry changed)", changedSave, "ms", 200);
    {
        // The same save once more, for the memory it needs beyond what is resident between saves.
        ControllerProbe::editRecord(controller, 25000, QStringLiteral("changed once more"));
        const long before = Bench::statusKilobytes("VmRSS");
        Bench::resetPeak();
        if (!ControllerProbe::saveState(controller))
            std::fprintf(stderr, "save failed\n");
        std::printf("  resident between saves %.1f MB, peak added by one such save %.1f MB\n", before / 1024.0,
            (Bench::statusKilobytes("VmHWM") - before) / 1024.0);
    }

    // A queued change: the projection, both lists and the suggestion index are rebuilt.
    const QJsonArray queue = ControllerProbe::queue(controller);
    int edits = 0;
    Bench::Figures keystroke;
    const Bench::Figures rebuild = Bench::time(rounds, [&] {
        QJsonArray changed = queue;
        QJsonObject item = changed.first().toObject();
        QJsonObject mutation = item.value(QStringLiteral("mutation")).toObject();
        mutation.insert(QStringLiteral("payload"),
            QJsonObject { { QStringLiteral("description"), QStringLiteral("typed %1").arg(++edits) } });
        item.insert(QStringLiteral("mutation"), mutation);
        changed.replace(0, item);
        ControllerProbe::setQueue(controller, changed);
        ControllerProbe::projectQueue(controller);
        QElapsedTimer clock;
        clock.start();
        const QVariantList rows = controller.recentSuggestions(QStringLiteral("review de"));
        keystroke.add(double(clock.nsecsElapsed()) / 1e6);
        if (rows.isEmpty())
            std::fprintf(stderr, "no suggestion\n");
    });
    Bench::print("rebuild after a change (incl. suggestion index)", rebuild, "ms", 150);
    Bench::print("first keystroke after a change", keystroke, "ms", 2);

    if (!ControllerProbe::saveState(controller))
        std::fprintf(stderr, "save failed\n");
    const long beforeLoad = Bench::statusKilobytes("VmRSS");
    Bench::resetPeak();
    const Bench::Figures load = Bench::time(rounds, [&] {
        const DurableJson::Stored loaded = DurableJson::readStored(controller.vault()->load());
        if (!loaded.trusted)
            std::fprintf(stderr, "load failed\n");
        ControllerProbe::applyDurable(controller, loaded.state);
    });
    Bench::print("load and apply (incl. projection, lists, index)", load, "ms", 400);
    std::printf("  resident before loading %.1f MB, peak while loading %.1f MB, after %.1f MB\n", beforeLoad / 1024.0,
        Bench::statusKilobytes("VmHWM") / 1024.0, Bench::statusKilobytes("VmRSS") / 1024.0);
    const QString path = Vault::databasePath(server);
    std::printf("  database file %.1f MB, write-ahead log %.1f MB\n", QFileInfo(path).size() / 1e6,
        QFileInfo(path + QStringLiteral("-wal")).size() / 1e6);
    return 0;
}
