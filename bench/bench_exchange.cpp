// bench_exchange FILE [ROUNDS]: exports the tasks of FILE to CSV and
// iCalendar and imports each file into a fresh empty database, as the
// program does (streamed), beside the stock sqlite3 tool: its `.mode csv`
// export of the same sixteen columns (the fields and the Uid), and its `.import` into a fresh
// database of the same schema (same page cache) of a CSV of every column of
// the table (the folded key columns too, so that its keys hold what ours
// hold). Every step, ours and the tool's, runs as a process of its own
// (this program with --step), so its peak memory is its own (from wait4).
// The sides take turns, ROUNDS times (3); the tables give the medians with
// the spread, the median of the rounds' ratios and the time per task.
// FILE is only read.
#include "bench/bench_support.h"
#include "data/store/schema.h"
#include "data/exchange/task_export.h"
#include "data/exchange/task_import.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>

using namespace ostrelin;
using namespace ostrelin::bench;

namespace {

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

int ourExport(const QString& database, ExchangeFormat format, const QString& out) {
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    if (!ctx.tasks().open(OpenMode::ReadOnly)) qFatal("cannot open %s", qPrintable(database));
    const ExportOutcome o = exportTasks(ctx.tasks(), nullptr, {}, format, out);
    if (o.status.kind() != Status::Kind::Ok) qFatal("export failed: %s", qPrintable(o.status.text()));
    return 0;
}

int ourImport(const QString& file, const QString& database) {
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    const ImportSummary s = importTasks(ctx, file);
    if (!s.status.ok() || s.skipped != 0) qFatal("import failed: %s", qPrintable(s.status.text()));
    return 0;
}

// The tool, fed a script of dot commands and SQL.
ProcessRun tool(const QTemporaryDir& dir, const QString& database, const QString& script) {
    const QString scriptFile = dir.filePath(QStringLiteral("script.sql"));
    QFile f(scriptFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(script.toUtf8()) < 0) qFatal("cannot write the script");
    f.close();
    return runProcess({QStringLiteral("sqlite3"), database}, QFile::encodeName(scriptFile));
}

qint64 taskCount(const QString& database) {
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    return ctx.tasks().open(OpenMode::ReadOnly) ? ctx.tasks().count() : -1;
}

QString spread(const std::vector<double>& values) {
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("%1 (%2-%3)").arg(median(values), 0, 'f', 2).arg(*least, 0, 'f', 2).arg(*most, 0, 'f', 2);
}

std::vector<double> ratios(const std::vector<ProcessRun>& ours, const std::vector<ProcessRun>& theirs) {
    std::vector<double> r;
    for (size_t i = 0; i < ours.size(); ++i) r.push_back(ours[i].seconds / theirs[i].seconds);
    return r;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == QLatin1String("--step")) {
        if (args[1] == QLatin1String("export-csv")) return ourExport(args[2], ExchangeFormat::Csv, args[3]);
        if (args[1] == QLatin1String("export-ics")) return ourExport(args[2], ExchangeFormat::ICalendar, args[3]);
        if (args[1] == QLatin1String("import")) return ourImport(args[2], args[3]);
        return 2;
    }
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: bench_exchange FILE [ROUNDS]\n");
        return 2;
    }
    const QString source = args[0];
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
    const qint64 tasks = taskCount(source);
    if (tasks < 0) qFatal("%s is not a task database", qPrintable(source));
    const QString self = QCoreApplication::applicationFilePath();
    QTemporaryDir dir;
    const QString ourCsv = dir.filePath(QStringLiteral("ours.csv")), ourIcs = dir.filePath(QStringLiteral("ours.ics"));
    const QString toolCsv = dir.filePath(QStringLiteral("tool.csv")), toolWide = dir.filePath(QStringLiteral("tool-all-columns.csv"));
    const QString target = dir.filePath(QStringLiteral("target.tsk"));
    const TableDef& def = tableDef(TableId::Tasks);
    QStringList fields;
    for (const auto& c : def.columns) fields << c.name;
    fields << QString::fromLatin1(TableDef::kUidColumn);  // our CSV's last column
    // Every column of the table in its order, for the tool's import.
    tool(dir, source, QStringLiteral(".mode csv\n.output %1\nSELECT * FROM Tasks;\n").arg(toolWide));
    std::map<QString, std::vector<ProcessRun>> runs;
    std::printf("%lld tasks in %s, %d rounds\n", tasks, qPrintable(source), rounds);
    for (int round = 1; round <= rounds; ++round) {
        runs["csv export"].push_back(runProcess({self, QStringLiteral("--step"), QStringLiteral("export-csv"), source, ourCsv}));
        runs["sqlite3 csv export"].push_back(
            tool(dir, source, QStringLiteral(".mode csv\n.headers on\n.output %1\nSELECT %2 FROM Tasks;\n").arg(toolCsv, fields.join(QStringLiteral(", ")))));
        runs["ics export"].push_back(runProcess({self, QStringLiteral("--step"), QStringLiteral("export-ics"), source, ourIcs}));
        makeEmptyDatabase(target);
        runs["csv import"].push_back(runProcess({self, QStringLiteral("--step"), QStringLiteral("import"), ourCsv, target}));
        if (taskCount(target) != tasks) qFatal("our CSV import stored %lld tasks", taskCount(target));
        makeEmptyDatabase(target);
        runs["sqlite3 csv import"].push_back(
            tool(dir, target, QStringLiteral("PRAGMA cache_size = -65536;\n.import --csv %1 Tasks\n").arg(toolWide)));
        if (taskCount(target) != tasks) qFatal("sqlite3 imported %lld tasks", taskCount(target));
        makeEmptyDatabase(target);
        runs["ics import"].push_back(runProcess({self, QStringLiteral("--step"), QStringLiteral("import"), ourIcs, target}));
        if (taskCount(target) != tasks) qFatal("our iCalendar import stored %lld tasks", taskCount(target));
        std::fprintf(stderr, "round %d of %d done\n", round, rounds);
    }
    std::printf("\n| step | seconds, median (least-most) | us per task | peak MB, median (least-most) |\n|---|---|---|---|\n");
    for (const auto& [name, list] : runs) {
        std::vector<double> seconds, peaks;
        for (const ProcessRun& r : list) {
            seconds.push_back(r.seconds);
            peaks.push_back(r.peakMB);
        }
        std::printf("| %s | %s | %.2f | %s |\n", qPrintable(name), qPrintable(spread(seconds)), median(seconds) * 1e6 / double(tasks),
                    qPrintable(spread(peaks)));
    }
    std::printf("\nratios, ours / sqlite3 (median of the rounds' ratios): CSV export %.2f, iCalendar export %.2f (beside the tool's CSV export), "
                "CSV import %.2f, iCalendar import %.2f (beside the tool's import)\n",
                median(ratios(runs["csv export"], runs["sqlite3 csv export"])), median(ratios(runs["ics export"], runs["sqlite3 csv export"])),
                median(ratios(runs["csv import"], runs["sqlite3 csv import"])), median(ratios(runs["ics import"], runs["sqlite3 csv import"])));
    std::printf("file sizes: ours.csv %lld MB, sqlite3's csv of the same columns %lld MB, ours.ics %lld MB\n", QFile(ourCsv).size() >> 20,
                QFile(toolCsv).size() >> 20, QFile(ourIcs).size() >> 20);
    return 0;
}
