// Reading the workspace snapshot reply on the shared workload (devserver/workload.h: 50,000 entries,
// 20,000 of them the user's, 100 periods), each way in a fresh process of its own so that every run
// starts from the same cold heap, the ways taking turns:
//   - qt       RequestRoutine::decode with QJsonDocument::fromJson, then ReplyShape::snapshot
//   - records  RecordReader::snapshotReply: simdjson straight into records, the same checks
//   - records again: the same reply read once more while the first reading is held, sharing what
//     it repeats, the entries whose text comes again without parsing them
//   - records as it arrives (and again): RecordReader::ReplyStream, the reply read in pieces of
//     256 kB as the network hands them over, never whole in memory (what a sync does)
// For each: the time to read the reply, the resident memory the result holds, the peak while
// reading, and the time to write the result back as compact text (QJsonDocument::toJson, or the
// records' own writer).
//
//   build/bench/bench_records [runs]      (5 runs by default, at least 5)
#include "benchfigures.h"
#include "network/replyshape.h"
#include "network/requestroutine.h"
#include "records/recordreader.h"
#include "workload.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const char *const ways[] = { "qt", "records", "records again", "records as it arrives", "records as it arrives again" };

// The reply read from `path` as it arrives.
RecordReader::Reply readAsItArrives(
    const QString &path, const Snapshot &previous, std::shared_ptr<const RecordReader::EntryTexts> texts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    RecordReader::ReplyStream stream(previous, std::move(texts));
    while (!file.atEnd())
        stream.feed(file.read(256 * 1024));
    return stream.finish();
}

// One reading in this process: prints "read_ms held_kb peak_kb write_ms entries".
int child(const QString &way, const QString &path)
{
    const bool again = way.endsWith(QLatin1String(" again"));
    const QString reader = again ? way.chopped(6) : way;
    const bool inPieces = reader == QLatin1String("records as it arrives");
    // Whole: as the reply arrives, one buffer of the announced length and the room a reader may want.
    QByteArray body;
    if (!inPieces) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        body.reserve(file.size() + RequestRoutine::spareRoom);
        body.append(file.readAll());
    }
    RecordReader::Reply previous;
    if (again)
        previous
            = inPieces ? readAsItArrives(path, Snapshot(), nullptr) : RecordReader::snapshotReply(body, 200, false);

    Bench::resetPeak();
    const long before = Bench::statusKilobytes("VmRSS");
    QElapsedTimer clock;
    clock.start();
    QJsonObject object;
    RecordReader::Reply reply;
    bool wellFormed = false;
    if (inPieces) {
        reply = readAsItArrives(path, previous.snapshot, previous.texts);
        wellFormed = reply.wellFormed;
    } else if (reader == QLatin1String("records")) {
        reply = again ? RecordReader::snapshotReply(body, 200, false, &previous.snapshot, previous.texts)
                      : RecordReader::snapshotReply(body, 200, false);
        wellFormed = reply.wellFormed;
    } else {
        object = RequestRoutine::decode(body, 200, false).object;
        wellFormed = ReplyShape::snapshot(object);
    }
    const double readMs = double(clock.nsecsElapsed()) / 1e6;
    // A body read whole is still held, as it was before reading: what is added is the result's.
    const long held = Bench::statusKilobytes("VmRSS") - before;
    const long peak = Bench::statusKilobytes("VmHWM") - before;
    body = QByteArray();

    clock.restart();
    qsizetype written = 0;
    if (reader != QLatin1String("qt")) {
        for (const QByteArray &piece : reply.snapshot.text())
            written += piece.size();
    } else {
        written = QJsonDocument(object).toJson(QJsonDocument::Compact).size();
    }
    const double writeMs = double(clock.nsecsElapsed()) / 1e6;
    const qsizetype entries = reader != QLatin1String("qt")
        ? reply.snapshot.entries().size()
        : object.value(QLatin1String("time_entries")).toArray().size();
    std::printf("%.3f %ld %ld %.3f %lld %lld\n", readMs, held, peak, writeMs, qlonglong(entries),
        qlonglong(wellFormed ? written : -1));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 5;

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("snapshot.json"));
    qsizetype bytes = 0;
    {
        const QByteArray text
            = QJsonDocument(Workload::snapshot(Workload::benchmarkNames())).toJson(QJsonDocument::Compact);
        bytes = text.size();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return 1;
    }
    std::printf("snapshot reply of %d entries: %.1f MB; %d runs of each way, taking turns, each in a fresh process\n",
        Workload::defaultEntries, bytes / 1e6, runs);

    struct Figures
    {
        Bench::Figures read, held, peak, write;
        qlonglong entries = -1;
        qlonglong written = -1;
    };
    QMap<int, Figures> figures;
    for (int run = 0; run < runs; ++run) {
        for (int w = 0; w < int(std::size(ways)); ++w) {
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--child"), QString::fromLatin1(ways[w]), path });
            if (!process.waitForFinished(600000) || process.exitCode() != 0) {
                std::fprintf(stderr, "the %s run failed\n", ways[w]);
                return 1;
            }
            const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
            if (fields.size() != 6)
                return 1;
            Figures &way = figures[w];
            way.read.add(fields[0].toDouble());
            way.held.add(fields[1].toDouble() / 1024);
            way.peak.add(fields[2].toDouble() / 1024);
            way.write.add(fields[3].toDouble());
            way.entries = fields[4].toLongLong();
            way.written = fields[5].toLongLong();
        }
    }
    for (int w = 0; w < int(std::size(ways)); ++w) {
        const Figures &way = figures[w];
        std::printf("%s: %lld entries, %s\n", ways[w], way.entries,
            way.written < 0
                ? "NOT a well-formed snapshot"
                : qPrintable(QStringLiteral("written back as %1 MB").arg(double(way.written) / 1e6, 0, 'f', 1)));
        Bench::print("read the reply", way.read);
        Bench::print("resident memory the result holds", way.held, "MB");
        Bench::print("peak resident memory while reading", way.peak, "MB");
        Bench::print("write it back as compact text", way.write);
    }
    return 0;
}
