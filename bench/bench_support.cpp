/*
 * Measures two sides for the benchmarks: work timed in-process with QElapsedTimer, and the sqlite3
 * tool run as a child process on a script of repeated statements, with its bare start-up
 * subtracted. paired alternates the two sides round by round and returns medians. The file also
 * writes bound values into SQL, sizes repetition counts, prints the results table, reads memory
 * figures from /proc, and spawns whole programs with posix_spawnp, taking wall time and peak
 * resident size from wait4. A failed tool or program run exits the process with status 1.
 */
#include "bench/bench_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// Handed to posix_spawnp so children inherit the current environment, including variables set
// earlier with qputenv.
extern char** environ;

namespace ostrelin::bench {

namespace {

// Seconds one run of the tool takes on `file` with `script` as its input.
double toolRun(const QString& file, const QString& script) {
    // The script reaches the tool as its standard input through a temporary file. The flush makes
    // the whole script visible to the tool, and the file is removed when f goes out of scope after
    // the run.
    QTemporaryFile f;
    f.open();
    f.write(script.toUtf8());
    f.flush();
    QProcess p;
    p.setStandardInputFile(f.fileName());
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    // The timer covers the whole child process, start-up included; sqliteOnce and sqliteSeconds
    // subtract that start-up.
    t.start();
    p.start(QStringLiteral("sqlite3"), {file});
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    return t.nsecsElapsed() / 1e9;
}

// Exactly one semicolon closes each copy. For example "SELECT 1" with times 3 gives "SELECT
// 1;\nSELECT 1;\nSELECT 1;\n".
QString repeated(const QString& sql, int times) {
    QString statement = sql.trimmed();
    if (!statement.endsWith(QLatin1Char(';'))) statement += QLatin1Char(';');
    QString script;
    for (int i = 0; i < times; ++i) script += statement + QLatin1Char('\n');
    return script;
}

}  // namespace

double sqliteOnce(const QString& file, const QString& sql, int times) {
    const double bare = toolRun(file, QStringLiteral("SELECT 1;\n"));
    // The 1e-7 floor keeps ratios finite when start-up noise exceeds the work: a 4 ms bare run
    // against a 3.9 ms script would otherwise give a negative time.
    return std::max((toolRun(file, repeated(sql, times)) - bare) / times, 1e-7);
}

double sqliteSeconds(const QString& file, const QString& sql, int times) {
    // The fastest start-up and the fastest run, each of five: a slow start-up
    // taken off a fast run would flatter the tool.
    const QString script = repeated(sql, times);
    // Starting at 1e9 means the first attempt always sets both minimums.
    double baseline = 1e9, total = 1e9;
    for (int attempt = 0; attempt < 5; ++attempt) {
        baseline = std::min(baseline, toolRun(file, QStringLiteral("SELECT 1;\n")));
        total = std::min(total, toolRun(file, script));
    }
    return std::max((total - baseline) / times, 1e-7);
}

double ourOnce(const std::function<void()>& work, int times) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < times; ++i) work();
    // Time per repetition, averaged over the run.
    return t.nsecsElapsed() / 1e9 / times;
}

// Within each round our side runs first, then the tool, with the same repetitions.
Paired paired(const QString& file, const std::function<void()>& work, const QString& sql, int times, int rounds) {
    std::vector<double> ours, theirs, ratios;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(ourOnce(work, times));
        theirs.push_back(sqliteOnce(file, sql, times));
        ratios.push_back(ours.back() / theirs.back());
    }
    return {median(ours), median(theirs), median(ratios)};
}

QString literal(const QVariant& v) {
    // Strings are quoted with inner single quotes doubled, so O'Brien becomes 'O''Brien'. Every
    // other type is written as a whole number through toLongLong.
    if (v.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    return QString::number(v.toLongLong());
}

QString inlined(QString sql, const QVariantList& params) {
    // Each value replaces the first '?' still present in the text, so params must be in
    // placeholder order.
    for (const auto& v : params) sql.replace(sql.indexOf(QLatin1Char('?')), 1, literal(v));
    return sql;
}

// Aims at about 0.3 s per run, kept between 1 and 500 repetitions: a 2 ms call gives 150, and a
// 0.1 µs call is capped at 500. The 1e-6 floor prevents division by zero.
int repeatsFor(double roughSeconds) { return std::clamp(int(0.3 / std::max(roughSeconds, 1e-6)), 1, 500); }

void printHeader() {
    // Column widths match those in report.
    std::printf("| %-52s | %10s | %10s | %5s |\n", "operation", "ours ms", "sqlite3 ms", "ratio");
    std::printf("|%s|%s|%s|%s|\n", QByteArray(54, '-').constData(), QByteArray(12, '-').constData(),
                QByteArray(12, '-').constData(), QByteArray(7, '-').constData());
}

void report(const QString& name, const Paired& figures) {
    std::printf("| %-52s | %10.3f | %10.3f | %5.2f |\n", qPrintable(name), figures.ours * 1000, figures.theirs * 1000,
                figures.ratio);
    std::fflush(stdout);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count averages the middle two values: {1, 2, 3, 4} gives 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double statusMegabytes(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing 5 to clear_refs resets the peak resident size (VmHWM) to the current size.
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

ProcessRun runProcess(const QStringList& command, const QByteArray& stdinFile) {
    std::vector<QByteArray> args;
    // The encoded arguments are kept alive in args, because argv points into their data during the
    // spawn.
    for (const QString& a : command) args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from stdinFile, or /dev/null when none is given; output and errors are
    // both discarded.
    posix_spawn_file_actions_addopen(&actions, 0, stdinFile.isEmpty() ? "/dev/null" : stdinFile.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0], which lets "sqlite3" be given by name alone.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // A spawn failure, a wait failure, a signal or a nonzero exit all end the benchmark.
    if (spawned != 0 || wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", qPrintable(command.join(QLatin1Char(' '))), status);
        std::exit(1);
    }
    // ru_maxrss is reported in kilobytes, so dividing by 1024 gives megabytes.
    return {timer.nsecsElapsed() / 1e9, usage.ru_maxrss / 1024.0};
}

}  // namespace ostrelin::bench
