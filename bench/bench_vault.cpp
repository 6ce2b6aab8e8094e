// Times one save and one load of a large durable state through the Vault alone: the shared workload
// (devserver/workload.h: 50,000 workspace entries, 100 periods, 500 queued changes). Unlike
// bench_durable, a save here always writes the whole text (the Controller's text cache and unchanged
// save skipping are not involved), and a load stops at the parsed object. A save is serialise, seal, write
// and sync (WAL, synchronous=FULL); a load is read, unseal and parse. Each is run several times and
// also taken apart into its steps, and the peak resident memory is reported. The same save given to
// the store thread (saveInBackground) is timed twice: how long it holds the calling thread, and how
// long until it reports that it committed.
//
// The goals (save under 200 ms; load and apply under 400 ms) are judged by bench_durable, which
// measures them as the application runs them; the figures here are the Vault's share.
//
// Usage: bench_vault [rounds]   (default 5). The store is written to a temporary folder that is
// removed afterwards; the key lives in memory only.
#include "store/secretstore.h"
#include "store/vault.h"
#include "vaulttesting.h"
#include "workload.h"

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
    void write(
        const QString &service, const QString &key, const QByteArray &value, QObject *context, Callback done) override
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
    double maximum() const { return runs.isEmpty() ? 0 : *std::max_element(runs.begin(), runs.end()); }
};

double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// No goal is judged here (see above).
void print(const char *name, const Figures &figures, int decimals = 1)
{
    std::printf("  %-34s median %8.*f ms   min %8.*f ms   max %8.*f ms\n", name, decimals, figures.median(), decimals,
        figures.minimum(), decimals, figures.maximum());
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
    const QJsonObject state = Workload::durableState(Workload::benchmarkNames());
    const double buildMs = double(building.nsecsElapsed()) / 1e6;
    const QByteArray json = QJsonDocument(state).toJson(QJsonDocument::Compact);
    std::printf("state: %lld bytes of compact JSON (50,000 entries, 500 queued), built in %.0f ms\n",
        static_cast<long long>(json.size()), buildMs);
    const long afterState = statusKb("VmRSS");

    Figures save, saveText, background, backgroundDone, serialise, seal, write, load, read, unseal, parse;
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
    const QString readerName = QUuid::createUuid().toString();
    QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), readerName);
    reader.setDatabaseName(Vault::databasePath(server));
    if (!reader.open()) {
        std::fprintf(stderr, "the store could not be read\n");
        return 1;
    }
    const QByteArray key(32, 'k');
    const QByteArray additionalData = QByteArrayLiteral("bench additional data");
    for (int round = 0; round < rounds; ++round) {
        bool saved = false;
        measured(save, &savePeak, [&] { saved = VaultTesting::saveState(vault, state); });
        if (!saved) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
        measured(saveText, nullptr, [&] { saved = vault.saveSerialized(json); });
        // The same text saved on the store thread: how long the caller is held, and how long until
        // the save reports that it committed.
        {
            bool committed = false;
            QEventLoop reported;
            QElapsedTimer sinceAsked;
            sinceAsked.start();
            background.add(timed([&] {
                vault.saveInBackground({ json }, [&](bool done) {
                    committed = done;
                    backgroundDone.add(double(sinceAsked.nsecsElapsed()) / 1e6);
                    reported.quit();
                });
            }));
            reported.exec();
            if (!saved || !committed) {
                std::fprintf(stderr, "save failed\n");
                return 1;
            }
        }
        {
            bool trusted = false;
            QJsonObject loaded;
            measured(load, &loadPeak, [&] { loaded = VaultTesting::loadState(vault, &trusted); });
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
            // A connection of its own: the Vault's may be used only on its store thread.
            QSqlQuery query(reader);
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
    print("save (serialise+seal+write+sync)", save);
    print("save of ready JSON text", saveText);
    print("  saveInBackground: caller held", background, 3);
    print("  saveInBackground: until done", backgroundDone);
    print("  serialise (QJsonDocument)", serialise);
    print("  seal (AES-256-GCM)", seal);
    print("  write + commit + sync", write);
    print("load (read+unseal+parse)", load);
    print("  read row", read);
    print("  unseal", unseal);
    print("  parse (QJsonDocument)", parse);
    std::printf("memory: resident before building the state %ld kB, after %ld kB\n", baseline, afterState);
    std::printf("        peak added by one save %ld kB, by one load %ld kB; peak of the whole run %ld kB\n", savePeak,
        loadPeak, statusKb("VmHWM"));
    return 0;
}
