// bench_exchange FILE [ROUNDS]: exports the tasks of FILE to CSV and
// iCalendar and imports each file into a fresh empty database, as the
// program does (in process, streamed), beside the stock sqlite3 tool's
// `.mode csv` export of the Tasks table and its `.import` of that file into
// a fresh database of the same schema (same page cache). The sides take
// turns, ROUNDS times (3); the tables give medians and the median of the
// rounds' ratios, the peak memory of our runs (VmHWM) and, for iCalendar,
// the time per task. FILE is only read.
#include "bench/bench_support.h"
#include "data/store/schema.h"
#include "data/exchange/task_export.h"
#include "data/exchange/task_import.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <map>

using namespace ostrelin;
using namespace ostrelin::bench;

namespace {

struct Run {
    double seconds = 0;
    double peakMB = 0;
};

// An empty database with the four tables, as the program creates it.
void makeEmptyDatabase(const QString& file) {
    QFile::remove(file);
    DatabasePaths paths;
    paths.setFileName(file);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    ctx.tasks().open();
    for (TableBase* t : std::initializer_list<TableBase*>{&ctx.category(), &ctx.company(), &ctx.owner()}) t->open();
}

Run ourExport(const QString& database, ExchangeFormat format, const QString& out) {
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    if (!ctx.tasks().open(OpenMode::ReadOnly)) qFatal("cannot open %s", qPrintable(database));
    // The background check of the file would share the cores; its end arrives through the event loop.
    while (ctx.fileCheckRunning()) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    resetPeakMemory();
    QElapsedTimer t;
    t.start();
    const ExportOutcome o = exportTasks(ctx.tasks(), nullptr, {}, format, out);
    Run r{t.nsecsElapsed() / 1e9, statusMegabytes("VmHWM")};
    if (o.status.kind() != Status::Kind::Ok) qFatal("export failed: %s", qPrintable(o.status.text()));
    return r;
}

Run ourImport(const QString& file, const QString& database) {
    makeEmptyDatabase(database);
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    resetPeakMemory();
    QElapsedTimer t;
    t.start();
    const ImportSummary s = importTasks(ctx, file);
    Run r{t.nsecsElapsed() / 1e9, statusMegabytes("VmHWM")};
    if (!s.status.ok() || s.skipped != 0) qFatal("import failed: %s", qPrintable(s.status.text()));
    return r;
}

double tool(const QString& database, const QString& script) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlite3"), {database});  // dot commands are read from its input
    p.write(script.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitCode() != 0) qFatal("sqlite3 failed: %s", p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e9;
}

qint64 taskCount(const QString& database) {
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    return ctx.tasks().open(OpenMode::ReadOnly) ? ctx.tasks().count() : -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_exchange FILE [ROUNDS]\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const qint64 tasks = taskCount(source);
    if (tasks < 0) qFatal("%s is not a task database", argv[1]);
    QTemporaryDir dir;
    const QString ourCsv = dir.filePath(QStringLiteral("ours.csv")), ourIcs = dir.filePath(QStringLiteral("ours.ics"));
    const QString toolCsv = dir.filePath(QStringLiteral("tool.csv")), target = dir.filePath(QStringLiteral("target.tsk"));
    std::map<std::string, std::vector<double>> seconds, peaks;
    std::vector<double> exportRatios, importRatios;
    std::printf("%lld tasks in %s, %d rounds\n", tasks, argv[1], rounds);
    for (int round = 1; round <= rounds; ++round) {
        const Run csvOut = ourExport(source, ExchangeFormat::Csv, ourCsv);
        const double toolOut = tool(source, QStringLiteral(".mode csv\n.headers on\n.output %1\nSELECT * FROM Tasks;\n").arg(toolCsv));
        const Run icsOut = ourExport(source, ExchangeFormat::ICalendar, ourIcs);
        const Run csvIn = ourImport(ourCsv, target);
        makeEmptyDatabase(target);
        const double toolIn = tool(target, QStringLiteral("PRAGMA cache_size = -65536;\n.import --csv --skip 1 %1 Tasks\n").arg(toolCsv));
        if (taskCount(target) != tasks) qFatal("sqlite3 imported %lld tasks", taskCount(target));
        const Run icsIn = ourImport(ourIcs, target);
        std::printf("round %d: csv export %.2f s (sqlite3 %.2f), csv import %.2f s (sqlite3 %.2f), ics export %.2f s, ics import %.2f s\n",
                    round, csvOut.seconds, toolOut, csvIn.seconds, toolIn, icsOut.seconds, icsIn.seconds);
        std::fflush(stdout);
        for (const auto& [name, run] : std::initializer_list<std::pair<std::string, Run>>{
                 {"csv export", csvOut}, {"csv import", csvIn}, {"ics export", icsOut}, {"ics import", icsIn}}) {
            seconds[name].push_back(run.seconds);
            peaks[name].push_back(run.peakMB);
        }
        seconds["sqlite3 csv export"].push_back(toolOut);
        seconds["sqlite3 csv import"].push_back(toolIn);
        exportRatios.push_back(csvOut.seconds / toolOut);
        importRatios.push_back(csvIn.seconds / toolIn);
    }
    std::printf("\n| %-22s | %9s | %12s | %13s |\n", "what (median)", "seconds", "us per task", "peak VmHWM MB");
    std::printf("|%s|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(11, '-').c_str(), std::string(14, '-').c_str(), std::string(15, '-').c_str());
    for (const auto& [name, list] : seconds) {
        const double s = median(list);
        const auto peak = peaks.find(name);
        std::printf("| %-22s | %9.2f | %12.2f | %13s |\n", name.c_str(), s, s * 1e6 / double(tasks),
                    peak == peaks.end() ? "-" : QByteArray::number(median(peak->second), 'f', 0).constData());
    }
    std::printf("\nCSV ratio ours / sqlite3 (median of the rounds): export %.2f, import %.2f\n", median(exportRatios), median(importRatios));
    std::printf("file sizes: ours.csv %lld MB, sqlite3's csv %lld MB, ours.ics %lld MB\n", QFile(ourCsv).size() >> 20,
                QFile(toolCsv).size() >> 20, QFile(ourIcs).size() >> 20);
    return 0;
}
