// Times the entry rules that run on the window's hot paths, on the user's projected entries of the
// shared workload (devserver/workload.h: 20,000 of the 50,000 workspace entries):
//   - EntrySuggestionRules::matching on a prebuilt index, once per keystroke (goal: under 2 ms a call,
//     every call);
//   - EntryOps::buildLists and EntrySuggestionRules::buildIndex, once per projection: parts of the
//     rebuild after a change, whose goal (under 150 ms, with the projection) bench_entries measures
//     whole; here they are only reported.
// Exits 1 when a goal measured here is missed.

#include "benchfigures.h"
#include "sync/syncstate.h"
#include "time/entryops.h"
#include "time/entrysuggestionrules.h"
#include "time/workspaceprojection.h"
#include "workload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

// The user's entries as the projection hands them over (ordered by id, with the device keys).
ProjectedEntries projectedEntries()
{
    const QJsonObject state = QJsonDocument::fromJson(
        QJsonDocument(Workload::durableState(Workload::benchmarkNames())).toJson(QJsonDocument::Compact))
                                  .object();
    return WorkspaceProjection::project(SyncState::durableMembers(state), nullptr).entries;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const ProjectedEntries entries = projectedEntries();
    bool met = true;

    qsizetype listed = 0;
    const Bench::Figures lists = Bench::time(9, [&] { listed = EntryOps::buildLists(entries).entries.size(); });
    out << QStringLiteral("EntryOps::buildLists, %1 entries (%2 listed): min %3 / median %4 / max %5 ms "
                          "(part of the rebuild)\n")
               .arg(entries.size())
               .arg(listed)
               .arg(lists.minimum(), 0, 'f', 2)
               .arg(lists.median(), 0, 'f', 2)
               .arg(lists.maximum(), 0, 'f', 2);

    EntrySuggestionRules::Index index;
    const Bench::Figures build = Bench::time(9, [&] { index = EntrySuggestionRules::buildIndex(entries); });
    out << QStringLiteral("EntrySuggestionRules::buildIndex, %1 entries (%2 distinct): min %3 / median %4 / max %5 ms "
                          "(part of the rebuild)\n")
               .arg(entries.size())
               .arg(index.positions.size())
               .arg(build.minimum(), 0, 'f', 2)
               .arg(build.median(), 0, 'f', 2)
               .arg(build.maximum(), 0, 'f', 2);

    // The typed text grows one key at a time; the last queries match rarely or never, which walks
    // the whole index.
    const QStringList queries { "", "r", "re", "rev", "REVIEW", "review de", "#1499", "#4999", "zz", "no such words" };
    for (const QString &query : queries) {
        qsizetype found = 0;
        const Bench::Figures perCall
            = Bench::time(201, [&] { found = EntrySuggestionRules::matching(index, query, 5).size(); });
        out << QStringLiteral(
            "EntrySuggestionRules::matching \"%1\" (%2 rows): min %3 / median %4 / max %5 ms (goal < 2 ms, every "
            "call)\n")
                   .arg(query)
                   .arg(found)
                   .arg(perCall.minimum(), 0, 'f', 3)
                   .arg(perCall.median(), 0, 'f', 3)
                   .arg(perCall.maximum(), 0, 'f', 3);
        met = met && Bench::everyRunUnder(perCall, 2.0).met();
    }

    out << (met ? "matching: goal met for every query\n" : "matching: GOAL NOT MET\n");
    return met ? 0 : 1;
}
