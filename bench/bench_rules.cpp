// Times the entry rules that run on the window's hot paths against a large workspace:
//   - EntrySuggestionRules::matching on a prebuilt index, once per keystroke (goal: under 2 ms a call
//     with 20,000 own entries);
//   - EntryOps::buildLists, once per projection (goal: under 150 ms for 20,000 own entries);
// and reports the per-projection index build beside them. Exits 1 when a goal is missed.

#include "entryops.h"
#include "entrysuggestionrules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

constexpr int kEntries = 20000;

// Projected entries as the projection hands them over: one workspace and user, ordered by id, with
// the device keys, a few queued, deleted and merged ones, and nearly every description distinct so
// that a query that matches nothing walks the whole index.
QJsonArray projectedEntries()
{
    static const char *const words[] = {"review", "design", "deploy", "client", "call", "report",
                                        "invoice", "planning", "support", "research", "meeting", "fix"};
    QRandomGenerator random(20250304);
    QJsonArray entries;
    const QDateTime origin(QDate(2023, 1, 1), QTime(6, 0), Qt::UTC);
    for (int i = 0; i < kEntries; ++i) {
        const QDateTime start = origin.addSecs(qint64(random.bounded(2 * 365 * 24)) * 3600);
        const qint64 duration = 900 + random.bounded(4 * 3600);
        const QString description = QStringLiteral("%1 %2 %3 #%4")
                                        .arg(QLatin1String(words[random.bounded(12)]),
                                             QLatin1String(words[random.bounded(12)]),
                                             QLatin1String(words[random.bounded(12)]))
                                        .arg(i % 15000);
        QJsonObject entry{
            {"id", QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0'))},
            {"workspace_id", "11111111-1111-4111-8111-111111111111"},
            {"user_id", "22222222-2222-4222-8222-222222222222"},
            {"description", description},
            {"project_id", i % 7 == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(QStringLiteral("project-%1").arg(i % 40))},
            {"task_id", QJsonValue::Null},
            {"tag_ids", QJsonArray{QStringLiteral("tag-%1").arg(i % 9), QStringLiteral("tag-%1").arg(i % 5)}},
            {"billable", i % 3 != 0},
            {"start_at", start.toString(Qt::ISODate)},
            {"stop_at", start.addSecs(duration).toString(Qt::ISODate)},
            {"deleted_at", i % 97 == 0 ? QJsonValue(QStringLiteral("2025-01-01T00:00:00Z")) : QJsonValue(QJsonValue::Null)},
            {"merged_into_id", i % 389 == 0 ? QJsonValue(QStringLiteral("merged")) : QJsonValue(QJsonValue::Null)},
            {"version", 1 + i % 4},
            {"created_at", start.toString(Qt::ISODate)},
            {"duration_seconds", duration},
            {"period_locked", false},
        };
        if (i % 500 == 0) {
            entry.insert("local_pending", true);
            entry.insert("local_conflict", false);
        }
        entries.append(entry);
    }
    return entries;
}

// Median of several runs, in milliseconds.
double medianMs(int runs, const std::function<void()> &work)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QJsonArray entries = projectedEntries();
    bool met = true;

    qsizetype listed = 0;
    const double lists = medianMs(9, [&] { listed = EntryOps::buildLists(entries).entries.size(); });
    out << QStringLiteral("EntryOps::buildLists, %1 entries (%2 listed): %3 ms (goal < 150 ms)\n")
               .arg(kEntries)
               .arg(listed)
               .arg(lists, 0, 'f', 2);
    met = met && lists < 150.0;

    EntrySuggestionRules::Index index;
    const double build = medianMs(9, [&] { index = EntrySuggestionRules::buildIndex(entries); });
    out << QStringLiteral("EntrySuggestionRules::buildIndex, %1 entries (%2 distinct): %3 ms (once per projection)\n")
               .arg(kEntries)
               .arg(index.positions.size())
               .arg(build, 0, 'f', 2);

    // The typed text grows one key at a time; the last queries match rarely or never, which walks
    // the whole index.
    const QStringList queries{"", "r", "re", "rev", "REVIEW", "review de", "#1499", "#14999", "zz", "no such words"};
    for (const QString &query : queries) {
        qsizetype found = 0;
        const double perCall = medianMs(201, [&] { found = EntrySuggestionRules::matching(index, query, 5).size(); });
        out << QStringLiteral("EntrySuggestionRules::matching \"%1\" (%2 rows): %3 ms (goal < 2 ms)\n")
                   .arg(query)
                   .arg(found)
                   .arg(perCall, 0, 'f', 3);
        met = met && perCall < 2.0;
    }

    out << (met ? "all goals met\n" : "GOAL MISSED\n");
    return met ? 0 : 1;
}
