#pragma once

// What every benchmark prints the same way: the minimum, median and maximum of several runs, and a
// goal judged only where the figure is exactly what the goal names.
//
// A goal on a figure that each run has (one save's time, a run's longest stall, a process's peak
// memory) holds for every run: it is judged on the worst run, as `everyRun` judges it, however good
// the median is. Only a goal that names a median itself (a ratio of medians, the median click) is
// judged on the median.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace Bench {

struct Figures
{
    QList<double> runs;

    void add(double value) { runs.append(value); }
    double minimum() const { return runs.isEmpty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
    double maximum() const { return runs.isEmpty() ? 0 : *std::max_element(runs.begin(), runs.end()); }
    double median() const
    {
        if (runs.isEmpty())
            return 0;
        QList<double> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        return sorted.at(sorted.size() / 2);
    }
};

// Milliseconds of each of `runs` runs of `work`.
inline Figures time(int runs, const std::function<void()> &work)
{
    Figures figures;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        figures.add(double(clock.nsecsElapsed()) / 1e6);
    }
    return figures;
}

// How a goal that every run must meet fared: the runs that missed it, of the runs measured.
struct EveryRun
{
    qsizetype missed = 0;
    qsizetype runs = 0;
    // With no runs nothing was measured, and nothing is met.
    bool met() const { return runs > 0 && missed == 0; }
    // "met", "NOT MET (2 of 5 runs)" or "not measured".
    QByteArray text(const char *counted = "runs") const
    {
        if (runs == 0)
            return "not measured";
        if (missed == 0)
            return "met";
        return QByteArray("NOT MET (") + QByteArray::number(missed) + " of " + QByteArray::number(runs) + ' ' + counted
            + ')';
    }
};

// Judges a goal on every run: the worst run decides.
inline EveryRun everyRun(const Figures &figures, const std::function<bool(double)> &meets)
{
    EveryRun judged;
    judged.runs = figures.runs.size();
    judged.missed
        = std::count_if(figures.runs.cbegin(), figures.runs.cend(), [&](double value) { return !meets(value); });
    return judged;
}

// The same for a goal of at most `most`, and of under `bound`.
inline EveryRun everyRunAtMost(const Figures &figures, double most)
{
    return everyRun(figures, [most](double value) { return value <= most; });
}
inline EveryRun everyRunUnder(const Figures &figures, double bound)
{
    return everyRun(figures, [bound](double value) { return value < bound; });
}

// One line: name, min / median / max in the unit, and, when a goal is given, whether every run is
// below it; `counted` names what the figures are of (runs, clicks, ...).
inline void print(
    const char *name, const Figures &figures, const char *unit = "ms", double goal = 0, const char *counted = "runs")
{
    std::printf("  %-46s min %9.2f  median %9.2f  max %9.2f %s", name, figures.minimum(), figures.median(),
        figures.maximum(), unit);
    if (goal > 0)
        std::printf(
            "   goal < %g %s, every run: %s", goal, unit, everyRunUnder(figures, goal).text(counted).constData());
    std::printf("  (%lld %s)\n", qlonglong(figures.runs.size()), counted);
}

// A field of /proc/self/status in kilobytes (VmHWM: peak resident, VmRSS: resident now).
inline long statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Resets the peak resident figure to the present one, so that a later VmHWM is the peak of what
// followed (Linux 4.0 and later).
inline bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace Bench
