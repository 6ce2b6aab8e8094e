// A report of 20,000 rows through the real client: the query, every page by cursor, and the
// export in each format, against the stand-in server running as a child process (so that only
// the client's memory is measured). The client keeps the rows once and appends each page in
// place, and an export goes to its file as it arrives, so:
//   - paging should grow the resident memory by about one copy of the rows, no more;
//   - an export should raise the peak by a small, fixed amount whatever the file's size (goal: under
//     4 MiB in every export, against files of up to 9.5 MiB here).
// The figures are VmRSS and VmHWM deltas of this process (the peak is reset before each step).
//
// Needs the Secret Service: run it as  tests/run-test.sh build/bench/bench_reports
#include "benchfigures.h"
#include "benchserver.h"
#include "controllerprobe.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <malloc.h>

namespace {

// The shared benchmark workload with 20,202 entries, about 20,000 of them in the report (the exact
// number is what the report itself counts).
constexpr int fixtureEntries = 20202;
constexpr int exportRuns = 5;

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

// Bytes the allocator has handed out and not had back: what the process holds, without the freed
// memory that the allocator keeps for later.
double heapMib()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1048576.0;
}

// Gives freed memory back to the system, so that the resident size shows what is held.
long trimmedRssKb()
{
    malloc_trim(0);
    return statusKb("VmRSS");
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double mib(double kb)
{
    return kb / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));

    QProcess server;
    const QString address = Bench::startFixtureServer(server, fixtureEntries);
    if (address.isEmpty())
        return 1;

    Controller controller;
    if (!Bench::connectAndSettle(controller, address))
        return 1;

    const QDate today = QDate::currentDate();
    const QString from = today.addDays(-(fixtureEntries / 8 + 10)).toString(Qt::ISODate);
    const QString to = today.toString(Qt::ISODate);
    std::printf(
        "Report of the benchmark workspace, %s to %s, detailed, by project\n", qPrintable(from), qPrintable(to));

    // --- the query and every page --------------------------------------------------------------
    QCoreApplication::processEvents();
    const long rssBefore = trimmedRssKb();
    const double heapBefore = heapMib();
    resetPeak();
    const long peakBefore = statusKb("VmHWM");
    QElapsedTimer clock;
    clock.start();
    controller.queryReport(QStringLiteral("detailed"), from, to, QStringLiteral("UTC"), QStringLiteral("project"));
    if (!Bench::waitFor([&] { return !controller.busy(); }, 120000))
        return 1;
    const double queryMs = double(clock.nsecsElapsed()) / 1e6;
    std::printf("  query:      %8.1f ms  %s\n", queryMs, qPrintable(controller.message()));

    int pages = 0;
    clock.restart();
    double slowestPage = 0;
    while (controller.reportHasMore()) {
        QElapsedTimer page;
        page.start();
        controller.loadMoreReport();
        if (!Bench::waitFor([&] { return !controller.busy(); }, 60000))
            return 1;
        slowestPage = std::max(slowestPage, double(page.nsecsElapsed()) / 1e6);
        ++pages;
    }
    const double pagesMs = double(clock.nsecsElapsed()) / 1e6;
    const long peakPaged = statusKb("VmHWM");
    QCoreApplication::processEvents();
    const long rssPaged = trimmedRssKb();
    const double heapPaged = heapMib();
    const qsizetype rows = ControllerProbe::reportRowCount(controller);
    std::printf("  %d pages:   %8.1f ms  (%.1f ms a page, slowest %.1f ms)  %s\n", pages, pagesMs,
        pages ? pagesMs / pages : 0.0, slowestPage, qPrintable(controller.message()));
    const int counted = controller.reportTotals().value(QStringLiteral("entry_count")).toInt();
    if (rows != counted)
        std::printf("  UNEXPECTED: %lld rows held, the report counts %d\n", qlonglong(rows), counted);

    // What the rows themselves take: one more copy of them, built the way the client builds
    // them (each page parsed on its own and appended), measured as memory handed out.
    const QJsonArray held = ControllerProbe::reportRows(controller);
    QList<QByteArray> pageTexts;
    for (qsizetype first = 0; first < held.size(); first += 500) {
        QJsonArray page;
        for (qsizetype i = first; i < std::min<qsizetype>(first + 500, held.size()); ++i)
            page.append(held.at(i));
        pageTexts.append(
            QJsonDocument(QJsonObject { { QStringLiteral("rows"), page } }).toJson(QJsonDocument::Compact));
    }
    qsizetype textBytes = 0;
    for (const QByteArray &page : std::as_const(pageTexts))
        textBytes += page.size();
    const double heapBeforeCopy = heapMib();
    QJsonArray copy;
    for (const QByteArray &page : std::as_const(pageTexts)) {
        const QJsonArray parsed = QJsonDocument::fromJson(page).object().value(QStringLiteral("rows")).toArray();
        for (const QJsonValue &row : parsed)
            copy.append(row);
    }
    const double rowsMib = heapMib() - heapBeforeCopy;
    copy = QJsonArray();
    pageTexts.clear();

    const double grown = mib(rssPaged - rssBefore);
    const double heapGrown = heapPaged - heapBefore;
    std::printf("  rows: %lld, %.1f MiB as compact JSON, %.1f MiB as one copy in memory\n", qlonglong(rows),
        textBytes / 1048576.0, rowsMib);
    std::printf("  while paging: memory in use +%.1f MiB (%.2f times the rows), resident +%.1f MiB, "
                "peak +%.1f MiB\n",
        heapGrown, rowsMib > 0 ? heapGrown / rowsMib : 0.0, grown, mib(peakPaged - peakBefore));
    std::printf(
        "  goal, memory in use at most the rows plus 10%%: %s\n", heapGrown <= rowsMib * 1.1 ? "met" : "MISSED");

    // --- exports -----------------------------------------------------------------------------------
    // Each format exported `exportRuns` times; the goal is judged on every export's peak.
    QTemporaryDir folder;
    for (const QString &format :
        { QStringLiteral("csv"), QStringLiteral("xlsx"), QStringLiteral("json"), QStringLiteral("html") }) {
        const QString path = folder.filePath(QStringLiteral("report.") + format);
        controller.setSaveFileChooser([path](const QString &, const QString &, const QString &) { return path; });
        Bench::Figures took;
        Bench::Figures peak;
        QString outcome;
        for (int run = 0; run < exportRuns; ++run) {
            QFile::remove(path);
            ControllerProbe::setMessage(controller, QString());
            QCoreApplication::processEvents();
            const long rss = trimmedRssKb();
            resetPeak();
            clock.restart();
            controller.downloadReport(format);
            if (!Bench::waitFor([&] { return !controller.message().isEmpty(); }, 120000))
                return 1;
            took.add(double(clock.nsecsElapsed()) / 1e6);
            peak.add(mib(statusKb("VmHWM") - rss));
            outcome = controller.message();
        }
        // The body never sits in memory whole: the peak stays within a few read buffers.
        std::printf("  export %s: %.1f MiB written, %s\n", qPrintable(format), QFileInfo(path).size() / 1048576.0,
            qPrintable(outcome));
        Bench::print("  time", took);
        Bench::print("  peak memory added", peak, "MiB", 4);
    }

    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
