// How long one projection of the offline queue takes on a large workspace. The Controller
// recomputes it whole after every queued change, acknowledgement and load, so it has to stay well
// under a frame's worth of waiting: the goal is below 100 ms for 50,000 snapshot entries (20,000
// of them the user's own), 100 timesheet periods and 500 queued changes.
//
// Usage: bench_projection [runs]   (default 20; prints the fastest and the median run)
#include "syncstate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kWorkspace = QStringLiteral("ws-bench");
const QString kUser = QStringLiteral("user-bench");
const QDateTime kOrigin(QDate(2023, 1, 2), QTime(8, 0), Qt::UTC);

QString entityId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

QJsonObject makeEntry(int n, const QString &workspace, const QString &user)
{
    // Two entries a day, an hour each, spread over the years the snapshot covers.
    const QDateTime start = kOrigin.addSecs(qint64(n / 2) * 86400 + (n % 2) * 4 * 3600);
    return QJsonObject{{"id", entityId(n)},
                       {"workspace_id", workspace},
                       {"user_id", user},
                       {"start_at", SyncState::utcStamp(start)},
                       {"stop_at", SyncState::utcStamp(start.addSecs(3600))},
                       {"paused_at", QJsonValue::Null},
                       {"deleted_at", QJsonValue::Null},
                       {"description", QStringLiteral("Entry %1").arg(n)},
                       {"project_id", QStringLiteral("project-%1").arg(n % 40)},
                       {"task_id", QJsonValue::Null},
                       {"billable", n % 3 != 0},
                       {"tag_ids", QJsonArray{QStringLiteral("tag-%1").arg(n % 7)}},
                       {"duration_seconds", 3600},
                       {"version", 1 + n % 5},
                       {"created_at", SyncState::utcStamp(start)}};
}

QJsonObject makeState()
{
    QJsonArray entries;
    for (int n = 0; n < 50000; ++n) {
        // Two in five are the user's own in the selected workspace (20,000 in all); the rest
        // belong to colleagues or to another workspace.
        const bool own = n % 5 < 2;
        entries.append(makeEntry(n, own || n % 2 ? kWorkspace : QStringLiteral("ws-other"),
                                 own ? kUser : QStringLiteral("user-%1").arg(n % 30)));
    }

    QJsonArray periods;
    for (int n = 0; n < 100; ++n) {
        // Weekly periods, mostly closed, a few of other members.
        const QDateTime start = kOrigin.addDays(qint64(n) * 7);
        static const char *const statuses[] = {"submitted", "approved", "draft", "rejected"};
        periods.append(QJsonObject{{"id", QStringLiteral("period-%1").arg(n)},
                                   {"workspace_id", kWorkspace},
                                   {"user_id", n % 10 == 9 ? QStringLiteral("user-3") : kUser},
                                   {"status", QString::fromLatin1(statuses[n % 4])},
                                   {"start_at", SyncState::utcStamp(start)},
                                   {"end_at", SyncState::utcStamp(start.addDays(7))}});
    }

    QJsonArray queue;
    const QDateTime now(QDate(2024, 6, 3), QTime(9, 0), Qt::UTC);
    for (int n = 0; n < 500; ++n) {
        QJsonObject mutation;
        const int own = (n * 37 % 20000) / 2 * 5 + (n % 2); // an own entry (n % 5 < 2)
        switch (n % 10) {
        case 0: // a timer run: start, pause, resume, stop of one new entity
            mutation = SyncState::mutation("timer.start", entityId(100000 + n), 0,
                                           {{"start_at", SyncState::utcStamp(now.addSecs(n * 60))},
                                            {"description", "Timer"}},
                                           "device", kWorkspace);
            break;
        case 1:
            mutation = SyncState::mutation("timer.pause", entityId(100000 + n - 1), 1,
                                           {{"pause_at", SyncState::utcStamp(now.addSecs(n * 60 + 10))}}, "device",
                                           kWorkspace);
            break;
        case 2:
            mutation = SyncState::mutation("timer.resume", entityId(100000 + n - 2), 2,
                                           {{"resume_at", SyncState::utcStamp(now.addSecs(n * 60 + 20))}}, "device",
                                           kWorkspace);
            break;
        case 3:
            mutation = SyncState::mutation("timer.stop", entityId(100000 + n - 3), 3,
                                           {{"stop_at", SyncState::utcStamp(now.addSecs(n * 60 + 30))}}, "device",
                                           kWorkspace);
            break;
        case 4:
        case 5:
            mutation = SyncState::mutation("entry.update", entityId(own), 1,
                                           {{"description", "Edited"}, {"billable", true}}, "device", kWorkspace);
            break;
        case 6:
            mutation = SyncState::mutation("entry.create", entityId(200000 + n), 0,
                                           {{"start_at", SyncState::utcStamp(now.addSecs(-n * 3600))},
                                            {"stop_at", SyncState::utcStamp(now.addSecs(-n * 3600 + 1800))},
                                            {"description", "Manual"}},
                                           "device", kWorkspace);
            break;
        case 7:
            mutation = SyncState::mutation("entry.delete", entityId(own), 1, {}, "device", kWorkspace);
            break;
        case 8:
            mutation = SyncState::mutation("entry.restore", entityId(own), 2, {}, "device", kWorkspace);
            break;
        default: // a change queued in another workspace
            mutation = SyncState::mutation("entry.update", entityId(own), 1, {{"description", "Elsewhere"}},
                                           "device", QStringLiteral("ws-other"));
            break;
        }
        QJsonObject item = SyncState::pendingItem(mutation);
        if (n == 0)
            item.insert("status", QStringLiteral("conflict"));
        queue.append(item);
    }

    SyncState::Durable members;
    members.me = QJsonObject{{"id", kUser}};
    members.workspace = kWorkspace;
    members.snapshot = QJsonObject{{"time_entries", entries}, {"timesheet_periods", periods}};
    members.timer = makeEntry(49995, kWorkspace, kUser);
    members.queue = queue;
    return SyncState::durableState(members);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;

    // The application only ever projects states parsed from JSON text (the Vault's and the
    // server's), whose storage differs from values built in memory; measure that form.
    const QJsonObject state =
        QJsonDocument::fromJson(QJsonDocument(makeState()).toJson(QJsonDocument::Compact)).object();
    std::vector<double> timings;
    qsizetype projected = 0;
    qsizetype locked = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const QJsonObject result = SyncState::project(state);
        timings.push_back(clock.nsecsElapsed() / 1e6);
        const QJsonArray entries = result.value("entries").toArray();
        projected = entries.size();
        locked = 0;
        for (const QJsonValue &entry : entries)
            locked += entry.toObject().value("period_locked").toBool() ? 1 : 0;
    }

    std::printf("projection: %lld snapshot entries, %lld periods, %lld queued changes\n",
                qlonglong(state.value("snapshot").toObject().value("time_entries").toArray().size()),
                qlonglong(state.value("snapshot").toObject().value("timesheet_periods").toArray().size()),
                qlonglong(state.value("queue").toArray().size()));
    std::printf("  %lld projected entries, %lld period-locked\n", qlonglong(projected), qlonglong(locked));
    std::printf("  fastest %.1f ms, median %.1f ms over %d runs (goal: below 100 ms)\n",
                *std::min_element(timings.begin(), timings.end()), median(timings), runs);
    return 0;
}
