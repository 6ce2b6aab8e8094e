// How long the window waits for the entry lists on a large workspace. The window reads `entries`
// and `deletedEntries` after every changed() and asks for suggestions on every keystroke, while the
// lists themselves change only with the projection. The goals, with 20,000 of the user's own
// entries (in a snapshot of 50,000, 100 timesheet periods):
//   reading `entries` while nothing changed    below 1 ms
//   rebuilding after a change                  below 150 ms (projection, both lists, suggestions)
//
// Usage: bench_entries [runs]   (default 20; prints the fastest and the median run)
#include "../tests/support/controllerprobe.h"
#include "entryops.h"
#include "entrysuggestionrules.h"
#include "syncstate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kWorkspace = QStringLiteral("ws-bench");
const QString kUser = QStringLiteral("user-bench");
const QDateTime kOrigin(QDate(2023, 1, 2), QTime(8, 0), Qt::UTC);

QJsonObject makeEntry(int n, const QString &workspace, const QString &user)
{
    const QDateTime start = kOrigin.addSecs(qint64(n / 2) * 86400 + (n % 2) * 4 * 3600);
    return QJsonObject { { "id", QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')) },
        { "workspace_id", workspace }, { "user_id", user }, { "start_at", SyncState::utcStamp(start) },
        { "stop_at", SyncState::utcStamp(start.addSecs(3600)) }, { "paused_at", QJsonValue::Null },
        // One in a hundred deleted, so the deleted list is not empty either.
        { "deleted_at",
            n % 100 == 5 ? QJsonValue(SyncState::utcStamp(start.addSecs(7200))) : QJsonValue(QJsonValue::Null) },
        { "merged_into_id", QJsonValue::Null }, { "description", QStringLiteral("Task %1").arg(n % 700) },
        { "project_id", QStringLiteral("project-%1").arg(n % 40) }, { "task_id", QJsonValue::Null },
        { "billable", n % 3 != 0 }, { "tag_ids", QJsonArray { QStringLiteral("tag-%1").arg(n % 7) } },
        { "duration_seconds", 3600 }, { "version", 1 + n % 5 }, { "created_at", SyncState::utcStamp(start) } };
}

QJsonObject makeState()
{
    QJsonArray entries;
    for (int n = 0; n < 50000; ++n) {
        const bool own = n % 5 < 2; // 20,000 own entries in the selected workspace
        entries.append(makeEntry(n, own || n % 2 ? kWorkspace : QStringLiteral("ws-other"),
            own ? kUser : QStringLiteral("user-%1").arg(n % 30)));
    }
    QJsonArray periods;
    for (int n = 0; n < 100; ++n) {
        const QDateTime start = kOrigin.addDays(qint64(n) * 7);
        periods.append(QJsonObject { { "id", QStringLiteral("period-%1").arg(n) }, { "workspace_id", kWorkspace },
            { "user_id", kUser }, { "status", n % 2 ? "submitted" : "draft" },
            { "start_at", SyncState::utcStamp(start) }, { "end_at", SyncState::utcStamp(start.addDays(7)) } });
    }
    return QJsonObject { { "auth", QJsonObject() }, { "signed_out", false },
        { "me", QJsonObject { { "id", kUser }, { "timezone", "Asia/Jerusalem" } } },
        { "workspaces", QJsonArray { QJsonObject { { "id", kWorkspace }, { "name", "Bench" } } } },
        { "workspace", kWorkspace },
        { "snapshot", QJsonObject { { "time_entries", entries }, { "timesheet_periods", periods } } },
        { "timer", QJsonObject() }, { "queue", QJsonArray() }, { "recovery_history", QJsonArray() } };
}

struct Figures
{
    double fastest;
    double median;
};

// Milliseconds per call of `work`, measured over `calls` calls per run.
Figures measure(int runs, int calls, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < calls; ++i)
            work();
        times.push_back(double(clock.nsecsElapsed()) / 1e6 / calls);
    }
    std::sort(times.begin(), times.end());
    return Figures { times.front(), times[times.size() / 2] };
}

void print(const char *what, const Figures &figures)
{
    std::printf("%-52s fastest %9.4f ms   median %9.4f ms\n", what, figures.fastest, figures.median);
}

} // namespace

int main(int argc, char **argv)
{
    // The Controller writes its device id into the settings; keep that out of the user's own.
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", profile.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 20;

    Controller controller;
    QJsonObject state = makeState();
    ControllerProbe::applyDurable(controller, state);
    std::printf("own entries %lld, listed %lld, deleted %lld\n",
        qlonglong(ControllerProbe::projectedEntries(controller).size()), qlonglong(controller.entries().size()),
        qlonglong(controller.deletedEntries().size()));

    qsizetype sink = 0;
    print("read entries (nothing changed)", measure(runs, 1000, [&] { sink += controller.entries().size(); }));
    print("read entries as QML does (property)",
        measure(runs, 1000, [&] { sink += controller.property("entries").toList().size(); }));
    print("read deletedEntries (nothing changed)",
        measure(runs, 1000, [&] { sink += controller.deletedEntries().size(); }));
    print("suggestions for a typed query",
        measure(runs, 100, [&] { sink += controller.recentSuggestions(QStringLiteral("task 69")).size(); }));

    // A change: one own entry's description differs in the snapshot, then the projection with both
    // lists and the suggestion index is recomputed as after any queued change or acknowledgement.
    QJsonObject snapshot = state.value(QStringLiteral("snapshot")).toObject();
    QJsonArray entries = snapshot.value(QStringLiteral("time_entries")).toArray();
    int edits = 0;
    print("rebuild after a change (projection, lists, index)", measure(runs, 1, [&] {
        QJsonObject entry = entries.at(5).toObject();
        entry.insert(QStringLiteral("description"), QStringLiteral("Edited %1").arg(++edits));
        entries.replace(5, entry);
        snapshot.insert(QStringLiteral("time_entries"), entries);
        ControllerProbe::setSnapshot(controller, snapshot);
        ControllerProbe::projectQueue(controller);
        sink += controller.entries().size();
    }));

    const QJsonArray projected = ControllerProbe::projectedEntries(controller);
    print("  of which EntryOps::buildLists",
        measure(runs, 1, [&] { sink += EntryOps::buildLists(projected).entries.size(); }));
    print("  of which EntrySuggestionRules::buildIndex",
        measure(runs, 1, [&] { sink += EntrySuggestionRules::buildIndex(projected).positions.size(); }));
    print("  of which SyncState::project",
        measure(runs, 1, [&] { sink += SyncState::project(ControllerProbe::durableState(controller)).size(); }));
    std::printf("(%lld)\n", qlonglong(sink % 10));
    return 0;
}
