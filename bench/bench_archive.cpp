// bench_archive FILE [RUNS]: archives the closed tasks of a fresh copy of
// FILE as the program does (the progress window's batches, each in one
// transaction across both files), and the same move done by the stock
// sqlite3 tool in one transaction, with the same cache and journal settings,
// on another fresh copy; the two sides take turns, RUNS times each (3), and
// the median of the pairs' ratios is reported. Also the peak memory of our
// runs, the longest the window's event loop was kept waiting, and how soon
// Cancel closes the window.
#include "archive/archive_tasks.h"
#include "bench/bench_support.h"
#include "data/store/schema.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace ostrelin;
using namespace ostrelin::bench;

namespace {

qint64 countTasks(const QString& file, const QString& filter = {}) {
    DatabasePaths paths;
    paths.setFileName(file);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    if (!ctx.tasks().open(OpenMode::ReadOnly)) return -1;
    return ctx.tasks().count(nullptr, Filter::parse(filter));
}

// An empty archive with the four tables, as the program would create it.
void makeEmptyArchive(const QString& file) {
    DatabasePaths paths;
    paths.setFileName(file);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    ctx.tasks().openWithRelations();
}

QString lookupSql(const QString& column) {
    return QStringLiteral(
               "INSERT INTO a.%1 (%1, %1_ci) SELECT %1, %1_ci FROM main.Tasks WHERE Status > 5 AND %1_ci = '' "
               "UNION ALL SELECT min(%1), %1_ci FROM main.Tasks WHERE Status > 5 AND %1_ci <> '' "
               "AND %1_ci NOT IN (SELECT %1_ci FROM a.%1 WHERE %1_ci <> '') GROUP BY %1_ci;\n")
        .arg(column);
}

struct Copies {
    QString live, archive;
};
Copies freshCopies(const QTemporaryDir& dir, const QString& source, const QString& name) {
    Copies c{dir.filePath(name + QStringLiteral(".tsk")), dir.filePath(name + QStringLiteral("-archive.tsk"))};
    QFile::remove(c.live);
    QFile::remove(c.archive);
    if (!QFile::copy(source, c.live)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        std::exit(1);
    }
    makeEmptyArchive(c.archive);
    return c;
}

struct OurRun {
    double seconds = 0;
    double peakMB = 0;
    qint64 longestWaitMs = 0;
};

// Closes the summary an archive run ends with, as the user would.
class SummaryCloser {
public:
    SummaryCloser() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->objectName() == QLatin1String("ArchiveDone")) box->done(QMessageBox::Ok);
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// The archive run itself (with the copy of the database it keeps first),
// its window on the offscreen platform.
OurRun runOurs(const Copies& c) {
    DatabasePaths paths;
    paths.setFileName(c.live);
    RecordingSink sink;
    WindowContext context(sink, paths);
    OurRun result;
    QElapsedTimer sinceTick;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] { result.longestWaitMs = std::max(result.longestWaitMs, sinceTick.restart()); });
    resetPeakMemory();
    QElapsedTimer run;
    run.start();
    sinceTick.start();
    watch.start();
    SummaryCloser closer;
    ArchiveTasks(context, c.archive, nullptr);
    watch.stop();
    result.seconds = run.nsecsElapsed() / 1e9;
    result.peakMB = statusMegabytes("VmHWM");
    return result;
}

// The tool: the same move in one transaction, with the cache and journal
// settings the program's move uses. Its start-up (milliseconds) is counted.
double runTool(const Copies& c) {
    QStringList columns;
    for (const auto& col : tableDef(TableId::Tasks).columns) columns << col.name;
    for (const auto& col : tableDef(TableId::Tasks).columns)
        if (col.keyed) columns << TableDef::foldedColumn(col.name);
    const QString script =
        QStringLiteral("ATTACH '%1' AS a;\n"
                       "PRAGMA main.journal_mode = TRUNCATE; PRAGMA a.journal_mode = TRUNCATE;\n"
                       "PRAGMA main.cache_size = -65536; PRAGMA a.cache_size = -16384;\n"
                       "BEGIN;\nINSERT INTO a.Tasks (%2) SELECT %2 FROM main.Tasks WHERE Status > 5;\n")
            .arg(c.archive, columns.join(QStringLiteral(", "))) +
        lookupSql(QStringLiteral("Category")) + lookupSql(QStringLiteral("Company")) + lookupSql(QStringLiteral("Owner")) +
        QStringLiteral("DELETE FROM main.Tasks WHERE Status > 5;\nCOMMIT");
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer once;
    once.start();
    tool.start(QStringLiteral("sqlite3"), {c.live, script});
    tool.waitForFinished(-1);
    const double seconds = once.nsecsElapsed() / 1e9;
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", tool.readAllStandardError().constData());
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_archive FILE [RUNS]\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    QTemporaryDir dir(QFileInfo(source).absolutePath() + QStringLiteral("/bench_archive-XXXXXX"));
    const qint64 total = countTasks(source), closed = countTasks(source, QStringLiteral("TMS:Status > 5"));
    std::printf("%lld tasks, %lld of them closed, in %s; %d runs a side, taking turns\n\n", static_cast<long long>(total),
                static_cast<long long>(closed), argv[1], runs);

    const double before = statusMegabytes("VmRSS");
    std::vector<double> ours, tools, ratios, peaks;
    qint64 longestWait = 0;
    Copies last, lastTool;
    for (int i = 0; i < runs; ++i) {
        last = freshCopies(dir, source, QStringLiteral("ours"));
        const OurRun r = runOurs(last);
        lastTool = freshCopies(dir, source, QStringLiteral("tool"));
        const double t = runTool(lastTool);
        ours.push_back(r.seconds);
        tools.push_back(t);
        ratios.push_back(r.seconds / t);
        peaks.push_back(r.peakMB);
        longestWait = std::max(longestWait, r.longestWaitMs);
        std::printf("run %d: ours %.3f s (peak %.0f MB), sqlite3 %.3f s, ratio %.2f\n", i + 1, r.seconds, r.peakMB, t, r.seconds / t);
    }

    // Cancel three seconds into a run on a fresh copy: how long until the window has closed.
    const Copies cancelled = freshCopies(dir, source, QStringLiteral("cancelled"));
    DatabasePaths cancelPaths;
    cancelPaths.setFileName(cancelled.live);
    RecordingSink sink;
    WindowContext cancelContext(sink, cancelPaths);
    QElapsedTimer sinceCancel;
    qint64 cancelMs = -1;
    QTimer::singleShot(3000, [&] {
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            sinceCancel.start();
            window->reject();
        }
    });
    {
        SummaryCloser closer;
        ArchiveTasks(cancelContext, cancelled.archive, nullptr);
    }
    if (sinceCancel.isValid()) cancelMs = sinceCancel.elapsed();
    const qint64 cancelledLive = countTasks(cancelled.live), cancelledArchived = countTasks(cancelled.archive);

    std::printf("\n| %-46s | %10s |\n", "what (median)", "seconds");
    std::printf("|%s|%s|\n", QByteArray(48, '-').constData(), QByteArray(12, '-').constData());
    std::printf("| %-46s | %10.3f |\n", "ours: archive run with its window", median(ours));
    std::printf("| %-46s | %10.3f |\n", "sqlite3: the same move in one transaction", median(tools));
    std::printf("\nratio ours / sqlite3 (median of the pairs): %.2f\n", median(ratios));
    std::printf("memory: %.0f MB resident before the runs, peak during a run %.0f MB (median), %.0f MB at most\n", before,
                median(peaks), *std::max_element(peaks.begin(), peaks.end()));
    std::printf("longest the window waited for the run: %lld ms\n", static_cast<long long>(longestWait));
    std::printf("Cancel 3 s into a run: window closed %lld ms after it; %lld live + %lld archived = %lld\n",
                static_cast<long long>(cancelMs), static_cast<long long>(cancelledLive),
                static_cast<long long>(cancelledArchived), static_cast<long long>(cancelledLive + cancelledArchived));
    std::printf("afterwards: ours %lld live + %lld archived; sqlite3 %lld live + %lld archived\n",
                static_cast<long long>(countTasks(last.live)), static_cast<long long>(countTasks(last.archive)),
                static_cast<long long>(countTasks(lastTool.live)), static_cast<long long>(countTasks(lastTool.archive)));
    return 0;
}
