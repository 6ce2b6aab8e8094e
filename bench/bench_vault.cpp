// Times one save and one load of a large durable state through the Vault: a snapshot of 50,000 time
// entries and a queue of 500 changes, about 27 MB of compact JSON. A save is serialise, seal, write
// and sync (WAL, synchronous=FULL); a load is read, unseal and parse. Each is run several times and
// also taken apart into its steps, and the peak resident memory is reported.
//
// Goals: save under 200 ms, load under 400 ms.
//
// Usage: bench_vault [rounds]   (default 5). The store is written to a temporary folder that is
// removed afterwards; the key lives in memory only.
#include "secretstore.h"
#include "vault.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Answers on the next event-loop turn, as a real secret store would.
class MemorySecretStore : public SecretStore
{
public:
    void read(const QString &service, const QString &key, QObject *context, Callback done) override
    {
        Result result;
        const auto found = m_entries.constFind(service + QLatin1Char('\n') + key);
        if (found == m_entries.cend())
            result.error = Error::EntryNotFound;
        else
            result.value = *found;
        answer(context, std::move(done), result);
    }
    void write(const QString &service, const QString &key, const QByteArray &value, QObject *context,
               Callback done) override
    {
        m_entries.insert(service + QLatin1Char('\n') + key, value);
        answer(context, std::move(done), {});
    }
    void remove(const QString &service, const QString &key, QObject *context, Callback done) override
    {
        m_entries.remove(service + QLatin1Char('\n') + key);
        answer(context, std::move(done), {});
    }

private:
    static void answer(QObject *context, Callback done, const Result &result)
    {
        if (done)
            QTimer::singleShot(0, context, [done = std::move(done), result] { done(result); });
    }
    QHash<QString, QByteArray> m_entries;
};

QString uuid(int kind, int index)
{
    // Deterministic ids so that every run builds the same state.
    return QStringLiteral("%1-%2-4%3-8%4-%5")
        .arg(kind, 8, 16, QLatin1Char('0'))
        .arg(index % 0x10000, 4, 16, QLatin1Char('0'))
        .arg(index % 0x1000, 3, 16, QLatin1Char('0'))
        .arg((index * 7) % 0x1000, 3, 16, QLatin1Char('0'))
        .arg(index, 12, 16, QLatin1Char('0'));
}

QString stamp(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1704096000 + seconds, Qt::UTC).toString(Qt::ISODate);
}

QJsonObject timeEntry(int index)
{
    const qint64 start = qint64(index) * 3600;
    const int duration = 900 + (index * 37) % 7200;
    return QJsonObject{
        {"id", uuid(1, index)},
        {"workspace_id", uuid(2, 1)},
        {"user_id", uuid(3, index % 12)},
        {"project_id", uuid(4, index % 40)},
        {"task_id", QJsonValue::Null},
        {"description", QStringLiteral("Plan review, item %1 – סקירה רבעונית").arg(index)},
        {"start_at", stamp(start)},
        {"stop_at", stamp(start + duration)},
        {"duration_seconds", duration},
        {"billable", index % 3 != 0},
        {"tags", QJsonArray{QStringLiteral("design"), QStringLiteral("client-%1").arg(index % 9)}},
        {"hourly_rate", 180 + index % 5 * 10},
        {"version", 1 + index % 6},
        {"created_at", stamp(start + duration)},
        {"updated_at", stamp(start + duration + 60)},
        {"deleted_at", QJsonValue::Null},
    };
}

QJsonObject largeState(int entries, int queued)
{
    QJsonArray timeEntries;
    for (int i = 0; i < entries; ++i)
        timeEntries.append(timeEntry(i));
    QJsonArray projects;
    for (int i = 0; i < 40; ++i)
        projects.append(QJsonObject{{"id", uuid(4, i)}, {"name", QStringLiteral("Project %1").arg(i)},
                                    {"billable", true}, {"archived", false}});
    QJsonArray queue;
    for (int i = 0; i < queued; ++i) {
        QJsonObject payload = timeEntry(entries + i);
        payload.remove("version");
        queue.append(QJsonObject{
            {"status", "pending"},
            {"mutation", QJsonObject{{"mutation_id", uuid(5, i)},
                                     {"device_id", uuid(6, 1)},
                                     {"workspace_id", uuid(2, 1)},
                                     {"entity_id", uuid(1, entries + i)},
                                     {"base_version", 0},
                                     {"operation", "entry.create"},
                                     {"payload", payload}}}});
    }
    return QJsonObject{
        {"auth", QJsonObject{{"user_id", uuid(3, 0)}, {"session_id", uuid(7, 0)}, {"token", "benchmark"}}},
        {"signed_out", false},
        {"me", QJsonObject{{"id", uuid(3, 0)}, {"name", "Bench"}}},
        {"workspaces", QJsonArray{QJsonObject{{"id", uuid(2, 1)}, {"name", "Bench"}}}},
        {"workspace", uuid(2, 1)},
        {"snapshot", QJsonObject{{"catalog", QJsonObject{{"projects", projects}}}, {"time_entries", timeEntries}}},
        {"timer", QJsonObject()},
        {"queue", queue},
        {"recovery_history", QJsonArray()},
        {"norvel_native_pending", QJsonObject()},
        {"first_workspace_request", QJsonObject()},
    };
}

// A line of /proc/self/status in kB, e.g. "VmHWM".
long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Lets the next VmHWM reading show the peak of what follows only.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Figures
{
    QList<double> runs;
    void add(double ms) { runs.append(ms); }
    double median() const
    {
        QList<double> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? 0 : sorted.at(sorted.size() / 2);
    }
    double minimum() const { return runs.isEmpty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
};

double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

void print(const char *name, const Figures &figures, double goal = 0)
{
    std::printf("  %-34s median %8.1f ms   min %8.1f ms", name, figures.median(), figures.minimum());
    if (goal > 0)
        std::printf("   goal < %.0f ms: %s", goal, figures.median() < goal ? "met" : "MISSED");
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", folder.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    const int rounds = std::max(1, argc > 1 ? QByteArray(argv[1]).toInt() : 5);

    const QString server = QStringLiteral("https://api.tallyway.example");
    MemorySecretStore store;
    Vault vault(&store);
    QEventLoop loop;
    bool ready = false;
    QObject::connect(&vault, &Vault::ready, &loop, [&] {
        ready = true;
        loop.quit();
    });
    QObject::connect(&vault, &Vault::unavailable, &loop, &QEventLoop::quit);
    vault.unlock(server);
    loop.exec();
    if (!ready) {
        std::fprintf(stderr, "the vault did not unlock\n");
        return 1;
    }

    const long baseline = statusKb("VmRSS");
    QElapsedTimer building;
    building.start();
    const QJsonObject state = largeState(50000, 500);
    const double buildMs = double(building.nsecsElapsed()) / 1e6;
    const QByteArray json = QJsonDocument(state).toJson(QJsonDocument::Compact);
    std::printf("state: %lld bytes of compact JSON (50,000 entries, 500 queued), built in %.0f ms\n",
                static_cast<long long>(json.size()), buildMs);
    const long afterState = statusKb("VmRSS");

    Figures save, saveText, serialise, seal, write, load, read, unseal, parse;
    long savePeak = 0;
    long loadPeak = 0;
    // The peak that one step adds to what is resident before it.
    const auto measured = [](Figures &figures, long *peak, const std::function<void()> &work) {
        resetPeak();
        const long before = statusKb("VmRSS");
        figures.add(timed(work));
        if (peak)
            *peak = std::max(*peak, statusKb("VmHWM") - before);
    };
    const QByteArray key(32, 'k');
    const QByteArray additionalData = QByteArrayLiteral("bench additional data");
    for (int round = 0; round < rounds; ++round) {
        bool saved = false;
        measured(save, &savePeak, [&] { saved = vault.save(state); });
        if (!saved) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
        measured(saveText, nullptr, [&] { saved = vault.saveSerialized(json); });
        {
            bool trusted = false;
            QJsonObject loaded;
            measured(load, &loadPeak, [&] { loaded = vault.load(&trusted); });
            if (!trusted || loaded.value("snapshot").toObject().value("time_entries").toArray().size() != 50000) {
                std::fprintf(stderr, "load failed\n");
                return 1;
            }
        }

        // The same work, step by step.
        QByteArray text;
        measured(serialise, nullptr, [&] { text = QJsonDocument(state).toJson(QJsonDocument::Compact); });
        QByteArray blob;
        measured(seal, nullptr, [&] { blob = Vault::seal(text, key, additionalData); });
        const double sealedSave = timed([&] { vault.saveSerialized(text); });
        write.add(sealedSave - seal.runs.last());
        QByteArray payload;
        measured(read, nullptr, [&] {
            QSqlQuery query(QSqlDatabase::database(QSqlDatabase::connectionNames().value(0)));
            query.exec(QStringLiteral("SELECT payload FROM vault WHERE id=1"));
            if (query.next())
                payload = query.value(0).toByteArray();
        });
        QByteArray plain;
        measured(unseal, nullptr, [&] { plain = Vault::unseal(blob, key, additionalData); });
        measured(parse, nullptr, [&] { QJsonDocument::fromJson(plain).object(); });
    }

    std::printf("payload stored: %lld bytes; database file %lld bytes\n",
                static_cast<long long>(json.size() + 4 + Vault::blobOverhead),
                static_cast<long long>(QFileInfo(Vault::databasePath(server)).size()));
    std::printf("%d rounds\n", rounds);
    print("save (serialise+seal+write+sync)", save, 200);
    print("save of ready JSON text", saveText);
    print("  serialise (QJsonDocument)", serialise);
    print("  seal (AES-256-GCM)", seal);
    print("  write + commit + sync", write);
    print("load (read+unseal+parse)", load, 400);
    print("  read row", read);
    print("  unseal", unseal);
    print("  parse (QJsonDocument)", parse);
    std::printf("memory: resident before building the state %ld kB, after %ld kB\n", baseline, afterState);
    std::printf("        peak added by one save %ld kB, by one load %ld kB; peak of the whole run %ld kB\n", savePeak,
                loadPeak, statusKb("VmHWM"));
    return 0;
}
