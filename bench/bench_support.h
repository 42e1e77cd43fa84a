#pragma once
// Timing helpers shared by the benchmarks: our code next to the stock
// sqlite3 tool running the same SQL on the same file.
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

namespace ostrelin::bench {

// Seconds the sqlite3 tool takes for `sql` (one or more statements) run
// `times` times on `file`, in one run of the tool, its start-up (a bare run
// just before) taken off. A failing run of the tool ends the benchmark.
double sqliteOnce(const QString& file, const QString& sql, int times);
// The same, the fastest of five runs: for figures that stand alone.
double sqliteSeconds(const QString& file, const QString& sql, int times);
// Seconds `work` takes, one run of `times` repetitions.
double ourOnce(const std::function<void()>& work, int times);

// Our side and the tool's, run by turns so that a change of machine load
// moves both alike: per round `work` run `times` times, then the tool
// running `sql` `times` times on `file`. The medians of each side and the
// median of the rounds' ratios.
struct Paired {
    double ours = 0;
    double theirs = 0;
    double ratio = 0;
};
Paired paired(const QString& file, const std::function<void()>& work, const QString& sql, int times, int rounds = 5);
// A value written as an SQL literal.
QString literal(const QVariant& v);
// SQL with its bound values written in.
QString inlined(QString sql, const QVariantList& params);
// Repetitions that make a run of about 0.3 seconds.
int repeatsFor(double roughSeconds);

// The median of a set of timings (0 for none).
double median(std::vector<double> values);
// A field of /proc/self/status in megabytes ("VmRSS" now, "VmHWM" the peak),
// and the reset of that peak to the present resident size.
double statusMegabytes(const char* field);
void resetPeakMemory();

// Runs a program to its end, its standard input from `stdinFile` (or
// empty), its output discarded: wall time and peak resident size, from
// wait4. A failed run ends the benchmark: its figures would mean nothing.
struct ProcessRun {
    double seconds = 0;
    double peakMB = 0;
};
ProcessRun runProcess(const QStringList& command, const QByteArray& stdinFile = {});

void printHeader();
void report(const QString& name, const Paired& figures);

}  // namespace ostrelin::bench
