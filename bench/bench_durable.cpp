// The durable state at scale, through the Controller as the application uses it: projection, one
// save (serialise, seal, write, sync), a save after the snapshot changed, and one load (read,
// unseal, parse, apply). 50,000 snapshot entries (20,000 of them the user's), 100 timesheet periods
// and 500 queued changes: about 27 MB of state JSON.
//
// Needs the Secret Service: run it as  tests/run-test.sh build/bench/bench_durable [rounds]
#include "controllerprobe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

const QString workspace = QStringLiteral("0f0e0d0c-0000-4000-8000-000000000001");
const QString user = QStringLiteral("0a0b0c0d-0000-4000-8000-0000000000aa");

QString stamp(qint64 minutes)
{
    return QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(minutes * 60).toString(Qt::ISODate);
}

QJsonObject state()
{
    QJsonArray entries;
    for (int i = 0; i < 50000; ++i) {
        const bool own = i % 5 < 2;
        entries.append(QJsonObject{
            {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("workspace_id"), workspace},
            {QStringLiteral("user_id"), own ? user : QStringLiteral("other-%1").arg(i % 40)},
            {QStringLiteral("description"), QStringLiteral("Work item %1 for the quarterly review").arg(i)},
            {QStringLiteral("project_id"), QStringLiteral("project-%1").arg(i % 30)},
            {QStringLiteral("task_id"), QJsonValue::Null},
            {QStringLiteral("billable"), i % 3 == 0},
            {QStringLiteral("tag_ids"), QJsonArray{QStringLiteral("tag-a"), QStringLiteral("tag-b")}},
            {QStringLiteral("start_at"), stamp(i * 30)},
            {QStringLiteral("stop_at"), stamp(i * 30 + 25)},
            {QStringLiteral("paused_at"), QJsonValue::Null},
            {QStringLiteral("deleted_at"), QJsonValue::Null},
            {QStringLiteral("merged_into_id"), QJsonValue::Null},
            {QStringLiteral("duration_seconds"), 1500},
            {QStringLiteral("version"), 1 + i % 4},
            {QStringLiteral("created_at"), stamp(i * 30)},
        });
    }
    QJsonArray periods;
    for (int i = 0; i < 100; ++i) {
        periods.append(QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                   {QStringLiteral("workspace_id"), workspace},
                                   {QStringLiteral("user_id"), i % 2 ? user : QStringLiteral("other-1")},
                                   {QStringLiteral("status"), i % 3 ? QStringLiteral("approved") : QStringLiteral("draft")},
                                   {QStringLiteral("start_at"), stamp(i * 14 * 1440)},
                                   {QStringLiteral("end_at"), stamp((i * 14 + 7) * 1440)},
                                   {QStringLiteral("version"), 1}});
    }
    QJsonArray queue;
    for (int i = 0; i < 500; ++i) {
        const QJsonObject target = entries.at((i * 5) % 50000).toObject();
        queue.append(QJsonObject{
            {QStringLiteral("status"), QStringLiteral("pending")},
            {QStringLiteral("mutation"),
             QJsonObject{{QStringLiteral("mutation_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                         {QStringLiteral("device_id"), QStringLiteral("bench")},
                         {QStringLiteral("workspace_id"), workspace},
                         {QStringLiteral("entity_id"), target[QStringLiteral("id")]},
                         {QStringLiteral("base_version"), target[QStringLiteral("version")]},
                         {QStringLiteral("operation"), QStringLiteral("entry.update")},
                         {QStringLiteral("payload"), QJsonObject{{QStringLiteral("description"), QStringLiteral("edited %1").arg(i)}}}}}});
    }
    const QJsonObject snapshot{{QStringLiteral("time_entries"), entries},
                               {QStringLiteral("timesheet_periods"), periods},
                               {QStringLiteral("catalog"), QJsonObject{{QStringLiteral("projects"), QJsonArray()},
                                                                       {QStringLiteral("clients"), QJsonArray()},
                                                                       {QStringLiteral("tags"), QJsonArray()}}},
                               {QStringLiteral("permissions"), QJsonObject()}};
    return QJsonObject{{QStringLiteral("auth"), QJsonObject()},
                       {QStringLiteral("signed_out"), false},
                       {QStringLiteral("me"), QJsonObject{{QStringLiteral("id"), user}}},
                       {QStringLiteral("workspaces"), QJsonArray{QJsonObject{{QStringLiteral("id"), workspace}}}},
                       {QStringLiteral("workspace"), workspace},
                       {QStringLiteral("snapshot"), snapshot},
                       {QStringLiteral("timer"), QJsonObject()},
                       {QStringLiteral("queue"), queue}};
}

long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

template<typename F>
double median(int rounds, F &&run)
{
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        run();
        times.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    Controller controller;
    QSignalSpy unlocked(controller.vault(), &Vault::ready);
    controller.vault()->unlock(QStringLiteral("https://bench.tallyway.example"));
    while (unlocked.isEmpty() && controller.vault()->usable() == false)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!controller.vault()->usable()) {
        std::fprintf(stderr, "The Vault could not be unlocked (run through tests/run-test.sh).\n");
        return 1;
    }

    const QJsonObject big = state();
    const qsizetype bytes = QJsonDocument(big).toJson(QJsonDocument::Compact).size();
    ControllerProbe::applyDurable(controller, big);

    const double project = median(rounds, [&] { ControllerProbe::projectQueue(controller); });
    const double coldSave = median(1, [&] { ControllerProbe::saveState(controller); });
    const double warmSave = median(rounds, [&] { ControllerProbe::saveState(controller); });
    // An acknowledgement replaces one snapshot entry: the cached text no longer fits.
    int n = 0;
    const double changedSave = median(rounds, [&] {
        QJsonObject snapshot = ControllerProbe::snapshot(controller);
        QJsonArray entries = snapshot.take(QStringLiteral("time_entries")).toArray();
        QJsonObject entry = entries.at(25000).toObject();
        entry.insert(QStringLiteral("description"), QStringLiteral("changed %1").arg(++n));
        entries.replace(25000, entry);
        snapshot.insert(QStringLiteral("time_entries"), entries);
        ControllerProbe::setSnapshot(controller, snapshot);
        ControllerProbe::saveState(controller);
    });
    const double load = median(rounds, [&] {
        bool trusted = false;
        const QJsonObject loaded = controller.vault()->load(&trusted);
        ControllerProbe::applyDurable(controller, loaded);
    });

    std::printf("state JSON          %.1f MB\n", bytes / 1e6);
    std::printf("projection + lists  %8.1f ms   (projection alone: bench_projection, goal < 100)\n", project);
    std::printf("save, first         %8.1f ms\n", coldSave);
    std::printf("save, cached        %8.1f ms   (goal < 200)\n", warmSave);
    std::printf("save, snapshot new  %8.1f ms\n", changedSave);
    std::printf("load and apply      %8.1f ms   (goal < 400, includes a projection)\n", load);
    std::printf("peak memory         %8.1f MB\n", peakKilobytes() / 1024.0);
    return 0;
}
