// bench_undo FILE [ROUNDS]: the undo and redo of the two largest steps
// beside the steps themselves, as the program carries them out (the
// undo on the progress window's path, told its progress):
//   import   FILE's closed tasks exported to CSV once, then imported into a fresh
//            empty database, undone, done again; and the stock sqlite3
//            tool deleting the same tasks from a copy of the imported file
//            in one transaction (the floor of the undo: no journal kept)
//   archive  the same tasks of a fresh copy of FILE archived in growing batches
//            as the archive window runs them, undone, done again
// Each side's seconds per round, the medians, the median of the rounds'
// ratios of undo and redo to the step, and the peak memory (VmHWM) of each
// undo, the longest look before one, and the journal's share of the file
// after the import, its undo and redo. Counts are checked after every step.
// FILE is only read.
#include "bench/bench_support.h"
#include "data/exchange/task_export.h"
#include "data/exchange/task_import.h"
#include "data/store/archive_move.h"
#include "data/store/schema.h"
#include "data/store/undo_history.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <map>

using namespace ostrelin;
using namespace ostrelin::bench;

namespace {

qint64 count(const QString& database, const QString& sql = QStringLiteral("SELECT count(*) FROM Tasks")) {
    sql::Connection c(database, sql::Connection::Mode::ReadOnly, false);
    auto s = c.prepare(sql);
    return s.step() ? s.integer(0) : -1;
}

void makeEmptyDatabase(const QString& file) {
    QFile::remove(file);
    DatabasePaths paths;
    paths.setFileName(file);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    ctx.tasks().openWithRelations();
}

void waitForFileCheck(WindowContext& ctx) {
    while (ctx.fileCheckRunning()) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

// One undo or redo as Edit > Undo carries it out (nothing in the way).
struct Taken {
    double seconds = 0;
    double planSeconds = 0;  // the look before the question, on the window's thread
    double peakMB = 0;
};
Taken take(WindowContext& ctx, bool undo) {
    resetPeakMemory();
    QElapsedTimer t;
    t.start();
    UndoHistory history(ctx);
    const UndoHistory::Plan plan = history.plan(undo);
    const double planned = t.nsecsElapsed() / 1e9;
    if (plan.step == 0 || !plan.whyNot.isEmpty() || plan.inTheWay.count > 0)
        qFatal("cannot %s: %s", undo ? "undo" : "redo", qPrintable(plan.whyNot));
    qint64 heard = 0;
    const Status done = history.carryOut(plan, false, [&heard](qint64 handled) {
        heard = handled;
        return true;
    });
    if (!done) qFatal("%s failed: %s", undo ? "undo" : "redo", qPrintable(done.text()));
    return {t.nsecsElapsed() / 1e9, planned, statusMegabytes("VmHWM")};
}

double tool(const QString& database, const QString& sql) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlite3"), {database, sql});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) qFatal("sqlite3 failed: %s", p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e9;
}

// Megabytes the change journal takes in a file, and the whole file's.
struct JournalShare {
    double journalMB = 0, fileMB = 0;
};
JournalShare journalShare(const QString& database) {
    sql::Connection c(database, sql::Connection::Mode::ReadOnly, false);
    auto s = c.prepare(QStringLiteral("SELECT sum(pgsize) FILTER (WHERE name IN ('Journal', 'JournalStep', 'Journal_Step')), sum(pgsize) FROM dbstat"));
    return s.step() ? JournalShare{s.integer(0) / 1048576.0, s.integer(1) / 1048576.0} : JournalShare{};
}

void copyFresh(const QString& from, const QString& to) {
    QFile::remove(to);
    if (!QFile::copy(from, to)) qFatal("cannot copy %s", qPrintable(from));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_undo FILE [ROUNDS]\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const qint64 tasks = count(source);
    const qint64 closed = count(source, QStringLiteral("SELECT count(*) FROM Tasks WHERE Status > 5"));
    QTemporaryDir dir(QFileInfo(source).absolutePath() + QStringLiteral("/bench_undo-XXXXXX"));
    const QString csv = dir.filePath(QStringLiteral("tasks.csv"));
    {
        DatabasePaths paths;
        paths.setFileName(source);
        RecordingSink sink;
        WindowContext ctx(sink, paths);
        if (!ctx.tasks().open(OpenMode::ReadOnly)) qFatal("cannot open %s", argv[1]);
        waitForFileCheck(ctx);
        if (!exportTasks(ctx.tasks(), nullptr, Filter::parse(QStringLiteral("TMS:Status > 5")), ExchangeFormat::Csv, csv).status.ok()) qFatal("export failed");
    }
    std::printf("%lld tasks, %lld of them closed, in %s; %d rounds\n\n", static_cast<long long>(tasks), static_cast<long long>(closed), argv[1], rounds);

    std::map<std::string, std::vector<double>> seconds;
    std::vector<double> importUndoRatios, importRedoRatios, archiveUndoRatios, archiveRedoRatios, toolRatios;
    double undoPeak = 0, longestPlan = 0;
    for (int round = 1; round <= rounds; ++round) {
        // Import, undone and done again.
        const QString imported = dir.filePath(QStringLiteral("imported.tsk"));
        makeEmptyDatabase(imported);
        DatabasePaths paths;
        paths.setFileName(imported);
        RecordingSink sink;
        double importSeconds = 0;
        Taken importUndo, importRedo;
        double toolDelete = 0;
        {
            WindowContext ctx(sink, paths);
            QElapsedTimer t;
            t.start();
            const ImportSummary s = importTasks(ctx, csv);
            importSeconds = t.nsecsElapsed() / 1e9;
            if (!s.status.ok() || count(imported) != closed) qFatal("import failed: %s", qPrintable(s.status.text()));
            // The floor: the tool deleting the same tasks from a copy.
            const QString copy = dir.filePath(QStringLiteral("tool.tsk"));
            copyFresh(imported, copy);
            toolDelete = tool(copy, QStringLiteral("PRAGMA cache_size = -65536; BEGIN; DELETE FROM Tasks WHERE Uid IN "
                                                   "(SELECT Uid FROM Journal WHERE Step = (SELECT max(Step) FROM JournalStep)); COMMIT"));
            if (count(copy) != 0) qFatal("sqlite3 left tasks");
            QFile::remove(copy);
            if (!ctx.tasks().openWithRelations()) qFatal("cannot open %s", qPrintable(imported));
            waitForFileCheck(ctx);
            const JournalShare afterImport = journalShare(imported);
            importUndo = take(ctx, true);
            if (count(imported) != 0) qFatal("the undo of the import left %lld tasks", count(imported));
            const JournalShare afterUndo = journalShare(imported);
            importRedo = take(ctx, false);
            if (count(imported) != closed) qFatal("the redo of the import gave %lld tasks", count(imported));
            const JournalShare afterRedo = journalShare(imported);
            if (round == 1)
                std::printf("journal / file: after the import %.1f / %.1f MB (%.1f%%), after its undo %.1f / %.1f MB, after the redo %.1f / %.1f MB (%.1f%%)\n",
                            afterImport.journalMB, afterImport.fileMB, 100 * afterImport.journalMB / afterImport.fileMB, afterUndo.journalMB,
                            afterUndo.fileMB, afterRedo.journalMB, afterRedo.fileMB, 100 * afterRedo.journalMB / afterRedo.fileMB);
        }
        QFile::remove(imported);

        // Archive run, undone and done again.
        const QString live = dir.filePath(QStringLiteral("live.tsk"));
        const QString archive = dir.filePath(QStringLiteral("archive.tsk"));
        copyFresh(source, live);
        makeEmptyDatabase(archive);
        paths.setFileName(live);
        double archiveSeconds = 0;
        Taken archiveUndo, archiveRedo;
        {
            WindowContext ctx(sink, paths);
            QElapsedTimer t;
            t.start();
            {
                ArchiveMove move(ctx, archive);
                if (!move.open() || !move.keepCopy()) qFatal("cannot archive");
                // The window's batches: growing while they run quickly.
                int size = 1;
                for (;;) {
                    QElapsedTimer batch;
                    batch.start();
                    const ArchiveMove::Batch b = move.moveBatch(size);
                    if (b.outcome != ArchiveMove::Outcome::Moved) {
                        if (b.outcome != ArchiveMove::Outcome::Finished) qFatal("archive failed: %s", qPrintable(b.status.text()));
                        break;
                    }
                    if (batch.elapsed() < 1500) size = std::min(size * 2, 50000);
                    else if (batch.elapsed() > 4500) size = std::max(1, size / 2);
                }
                QFile::remove(move.safetyCopy());
            }
            archiveSeconds = t.nsecsElapsed() / 1e9;
            paths.setFileName(live);
            if (count(archive) != closed || count(live) != tasks - closed) qFatal("the archive run moved %lld tasks", count(archive));
            if (!ctx.tasks().openWithRelations()) qFatal("cannot open %s", qPrintable(live));
            waitForFileCheck(ctx);
            archiveUndo = take(ctx, true);
            if (count(archive) != 0 || count(live) != tasks) qFatal("the undo of the archive run left %lld tasks in the archive", count(archive));
            archiveRedo = take(ctx, false);
            if (count(archive) != closed || count(live) != tasks - closed) qFatal("the redo of the archive run moved %lld tasks", count(archive));
        }
        QFile::remove(live);
        QFile::remove(archive);

        std::printf("round %d: import %.2f s, undo %.2f s, redo %.2f s, sqlite3 delete %.2f s | archive %.2f s, undo %.2f s, redo %.2f s\n", round,
                    importSeconds, importUndo.seconds, importRedo.seconds, toolDelete, archiveSeconds, archiveUndo.seconds, archiveRedo.seconds);
        std::fflush(stdout);
        seconds["import"].push_back(importSeconds);
        seconds["import undo"].push_back(importUndo.seconds);
        seconds["import redo"].push_back(importRedo.seconds);
        seconds["sqlite3 delete"].push_back(toolDelete);
        seconds["archive"].push_back(archiveSeconds);
        seconds["archive undo"].push_back(archiveUndo.seconds);
        seconds["archive redo"].push_back(archiveRedo.seconds);
        importUndoRatios.push_back(importUndo.seconds / importSeconds);
        importRedoRatios.push_back(importRedo.seconds / importSeconds);
        archiveUndoRatios.push_back(archiveUndo.seconds / archiveSeconds);
        archiveRedoRatios.push_back(archiveRedo.seconds / archiveSeconds);
        toolRatios.push_back(importUndo.seconds / toolDelete);
        undoPeak = std::max({undoPeak, importUndo.peakMB, archiveUndo.peakMB});
        longestPlan = std::max({longestPlan, importUndo.planSeconds, importRedo.planSeconds, archiveUndo.planSeconds, archiveRedo.planSeconds});
    }
    std::printf("\nmedians of %d rounds (min - max):\n", rounds);
    for (const auto& [name, values] : seconds)
        std::printf("  %-15s %7.2f s  (%.2f - %.2f)\n", name.c_str(), median(values), *std::min_element(values.begin(), values.end()),
                    *std::max_element(values.begin(), values.end()));
    std::printf("\nratios (median of the rounds): import undo / import %.2f, redo / import %.2f; archive undo / archive %.2f, redo / archive %.2f\n",
                median(importUndoRatios), median(importRedoRatios), median(archiveUndoRatios), median(archiveRedoRatios));
    std::printf("import undo / sqlite3 deleting the same tasks: %.2f\n", median(toolRatios));
    std::printf("peak memory during an undo: %.0f MB\n", undoPeak);
    std::printf("longest look at the file before an undo or redo (run beside its progress window): %.2f s\n", longestPlan);
    return 0;
}
