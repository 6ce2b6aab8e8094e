// How long the window waits for the entry lists on the shared workload (devserver/workload.h:
// 50,000 workspace entries, 20,000 of them the user's, 100 periods, 500 queued changes). The window
// reads the entry rows (`entryRows`, what its presentation reads) and `deletedEntries` after every
// changed() and asks for suggestions on every keystroke, while the lists themselves change only
// with the projection. Goals:
//   reading the entry rows while nothing changed                           below 1 ms
//   rebuilding after a change (projection, both lists, suggestion index)   below 150 ms
//   the first keystroke after a change                                     below 2 ms
//
// Usage: bench_entries [runs]   (default 9; prints min, median and max)
#include "../tests/support/controllerprobe.h"
#include "benchfigures.h"
#include "sync/durablejson.h"
#include "sync/syncstate.h"
#include "time/entrydays.h"
#include "time/entryops.h"
#include "time/entrysuggestionrules.h"
#include "time/workspaceprojection.h"
#include "workload.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>

int main(int argc, char **argv)
{
    // The Controller writes its device id into the settings; keep that out of the user's own.
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", profile.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    const int runs = argc > 1 ? qMax(5, QByteArray(argv[1]).toInt()) : 9;

    Controller controller;
    // The lists are built with each projection, here and now, as for a small workspace: the reads
    // below are of the lists built, not of empty ones while the engine builds them.
    ControllerProbe::setListsInBackgroundFrom(controller, std::numeric_limits<qsizetype>::max());
    // As the application holds it: read from its text.
    const QByteArray text
        = QJsonDocument(Workload::durableState(Workload::benchmarkNames())).toJson(QJsonDocument::Compact);
    ControllerProbe::applyDurable(controller, DurableJson::readStored(Vault::Stored { text, true, true }).state);
    std::printf("own entries %lld, listed %lld, deleted %lld\n",
        qlonglong(ControllerProbe::projectedRecords(controller).size()), qlonglong(controller.entryRows().size()),
        qlonglong(controller.deletedEntries().size()));

    qsizetype sink = 0;
    const auto perCall = [&](int calls, const std::function<void()> &work) {
        Bench::Figures figures = Bench::time(runs, [&] {
            for (int i = 0; i < calls; ++i)
                work();
        });
        for (double &run : figures.runs)
            run /= calls;
        return figures;
    };
    Bench::print(
        "read entry rows (nothing changed)", perCall(1000, [&] { sink += controller.entryRows().size(); }), "ms", 1);
    Bench::print("read entry rows as the window does (property)",
        perCall(1000, [&] { sink += controller.property("entryRows").toList().size(); }), "ms", 1);
    Bench::print(
        "read deletedEntries (nothing changed)", perCall(1000, [&] { sink += controller.deletedEntries().size(); }));
    Bench::print("suggestions for a typed query",
        perCall(100, [&] { sink += controller.recentSuggestions(QStringLiteral("review de")).size(); }), "ms", 2);

    // A change: one of the user's entries differs in the snapshot (as after an acknowledgement),
    // then the projection with both lists and the suggestion index is rebuilt.
    int edits = 0;
    Bench::Figures keystroke;
    const Bench::Figures rebuild = Bench::time(runs, [&] {
        ControllerProbe::editRecord(controller, 5, QStringLiteral("Edited %1").arg(++edits));
        ControllerProbe::projectQueue(controller);
        sink += controller.entryRows().size();
        QElapsedTimer clock;
        clock.start();
        sink += controller.recentSuggestions(QStringLiteral("review de")).size();
        keystroke.add(double(clock.nsecsElapsed()) / 1e6);
    });
    Bench::print("rebuild after a change (projection, lists, index)", rebuild, "ms", 150);
    Bench::print("first keystroke after a change", keystroke, "ms", 2);
    // A script that reads `entries` (not the window's list, which reads the rows) gets every row as
    // JSON, made at its first read after a change.
    Bench::Figures jsonRead;
    for (int run = 0; run < runs; ++run) {
        ControllerProbe::editRecord(controller, 5, QStringLiteral("Edited %1").arg(++edits));
        ControllerProbe::projectQueue(controller);
        QElapsedTimer clock;
        clock.start();
        sink += controller.entries().size();
        jsonRead.add(double(clock.nsecsElapsed()) / 1e6);
    }
    Bench::print("first read of entries as JSON after a change", jsonRead);

    // The parts, each on its own and without the cache the Controller keeps (the worst case).
    const ProjectedEntries projected = ControllerProbe::projectedRecords(controller);
    Bench::print("  part: the projection from scratch", Bench::time(runs, [&] {
        sink += WorkspaceProjection::project(ControllerProbe::durable(controller), nullptr).entries.size();
    }));
    Bench::print("  part: EntryOps::buildLists",
        Bench::time(runs, [&] { sink += EntryOps::buildLists(projected).entries.size(); }));
    const QVariantList listed = EntryOps::buildLists(projected).entries;
    Bench::print("  part: the listed rows' day figures (EntryDays, a zone's first listing)",
        Bench::time(runs, [&] { sink += EntryDays(QStringLiteral("Asia/Jerusalem")).rows(listed).size(); }));
    Bench::print("  part: EntrySuggestionRules::buildIndex",
        Bench::time(runs, [&] { sink += EntrySuggestionRules::buildIndex(projected).positions.size(); }));
    std::printf("(%lld)\n", qlonglong(sink % 10));
    return 0;
}
