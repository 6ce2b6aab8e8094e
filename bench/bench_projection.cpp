// How long one projection of the offline queue takes on the shared workload (devserver/workload.h:
// 50,000 workspace entries, 20,000 of them the user's, 100 periods, 500 queued changes): from
// scratch (a state just parsed, as after a load) and again after one queued change (the cache of
// the previous projection reused, as after every change). Goal for both: below 100 ms.
//
// Usage: bench_projection [runs]   (default 9; prints min, median and max)
#include "benchfigures.h"
#include "sync/durablejson.h"
#include "sync/syncstate.h"
#include "workload.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 9;

    // The application projects the states it reads from text (the Vault's and the server's): the
    // snapshot's entries as records.
    const QByteArray text
        = QJsonDocument(Workload::durableState(Workload::benchmarkNames())).toJson(QJsonDocument::Compact);
    const SyncState::Durable state = DurableJson::readStored(Vault::Stored { text, true, true }).state;
    qsizetype projected = 0;
    qsizetype locked = 0;
    const Bench::Figures scratch = Bench::time(runs, [&] {
        const QJsonObject result = SyncState::project(state, nullptr);
        const QJsonArray entries = result.value(QStringLiteral("entries")).toArray();
        projected = entries.size();
        locked = 0;
        for (const QJsonValue &entry : entries)
            locked += entry.toObject().value(QStringLiteral("period_locked")).toBool() ? 1 : 0;
    });

    SyncState::ProjectionCache cache;
    SyncState::project(state, &cache);
    SyncState::Durable changed = state;
    int edits = 0;
    const Bench::Figures again = Bench::time(runs, [&] {
        QJsonObject item = changed.queue.at(0).toObject();
        QJsonObject mutation = item.value(QStringLiteral("mutation")).toObject();
        mutation.insert(
            QStringLiteral("payload"), QJsonObject { { QStringLiteral("description"), QString::number(++edits) } });
        item.insert(QStringLiteral("mutation"), mutation);
        changed.queue.replace(0, item);
        SyncState::project(changed, &cache);
    });

    std::printf("projection: %lld snapshot entries, %lld periods, %lld queued changes\n",
        qlonglong(state.snapshot.entries().size()), qlonglong(state.snapshot.periods().size()),
        qlonglong(state.queue.size()));
    std::printf("  %lld projected entries, %lld period-locked\n", qlonglong(projected), qlonglong(locked));
    Bench::print("projection from scratch", scratch, "ms", 100);
    Bench::print("projection after one queued change", again, "ms", 100);
    return 0;
}
