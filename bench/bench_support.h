#pragma once
// Timing helpers shared by the benchmarks: our code next to the stock
// sqlite3 tool running the same SQL on the same file.
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

namespace ostrelin::bench {

// Seconds the sqlite3 tool takes for `sql` (one or more statements) run
// `times` times on `file`, its start-up time taken off.
double sqliteSeconds(const QString& file, const QString& sql, int times);
// Seconds `work` takes, best of three runs of `times` repetitions.
double ourSeconds(const std::function<void()>& work, int times);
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

void printHeader();
void report(const QString& name, double ours, double theirs);

}  // namespace ostrelin::bench
