// bench_archive FILE: archives the closed tasks of a copy of FILE as the
// program does (the progress window's batches, each in one transaction
// across both files), and the same move done by the stock sqlite3 tool in
// one transaction on another copy. Reports both times and the longest the
// window's event loop was kept waiting (how soon Cancel would act).
#include "archive/archive_tasks.h"
#include "data/schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace ostrelin;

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

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_archive FILE\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir dir(QFileInfo(source).absolutePath() + QStringLiteral("/bench_archive-XXXXXX"));
    const QString ours = dir.filePath(QStringLiteral("ours.tsk")), oursArchive = dir.filePath(QStringLiteral("ours-archive.tsk"));
    const QString tool = dir.filePath(QStringLiteral("tool.tsk")), toolArchive = dir.filePath(QStringLiteral("tool-archive.tsk"));
    if (!QFile::copy(source, ours) || !QFile::copy(source, tool)) {
        std::fprintf(stderr, "cannot copy %s\n", argv[1]);
        return 1;
    }
    makeEmptyArchive(oursArchive);
    makeEmptyArchive(toolArchive);
    const qint64 total = countTasks(ours), closed = countTasks(ours, QStringLiteral("TMS:Status > 5"));
    std::printf("%lld tasks, %lld of them closed, in %s\n\n", static_cast<long long>(total), static_cast<long long>(closed), argv[1]);

    // Ours: the archive run itself, its window on the offscreen platform.
    DatabasePaths paths;
    paths.setFileName(ours);
    RecordingSink sink;
    WindowContext context(sink, paths);
    qint64 longestWait = 0;
    QElapsedTimer sinceTick;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        longestWait = std::max(longestWait, sinceTick.restart());
    });
    QElapsedTimer run;
    run.start();
    sinceTick.start();
    watch.start();
    ArchiveTasks(context, oursArchive, nullptr);
    watch.stop();
    const double oursSeconds = run.nsecsElapsed() / 1e9;

    // The tool: the same move in one transaction.
    QStringList columns;
    for (const auto& c : tableDef(TableId::Tasks).columns) columns << c.name;
    for (const auto& c : tableDef(TableId::Tasks).columns)
        if (c.keyed) columns << TableDef::foldedColumn(c.name);
    const QString script = QStringLiteral("ATTACH '%1' AS a;\nBEGIN;\nINSERT INTO a.Tasks (%2) SELECT %2 FROM main.Tasks WHERE Status > 5;\n")
                               .arg(toolArchive, columns.join(QStringLiteral(", "))) +
                           lookupSql(QStringLiteral("Category")) + lookupSql(QStringLiteral("Company")) +
                           lookupSql(QStringLiteral("Owner")) + QStringLiteral("DELETE FROM main.Tasks WHERE Status > 5;\nCOMMIT");
    // The move changes the file, so it runs once (the tool's start-up, a few
    // milliseconds, is part of the figure).
    QProcess fresh;
    QElapsedTimer once;
    once.start();
    fresh.setStandardInputFile(QProcess::nullDevice());
    fresh.start(QStringLiteral("sqlite3"), {tool, script});
    fresh.waitForFinished(-1);
    const double toolOnce = once.nsecsElapsed() / 1e9;

    // Cancel three seconds into a run on a fresh copy: how long until the window has closed.
    const QString cancelled = dir.filePath(QStringLiteral("cancelled.tsk")), cancelledArchive = dir.filePath(QStringLiteral("cancelled-archive.tsk"));
    QFile::copy(source, cancelled);
    makeEmptyArchive(cancelledArchive);
    DatabasePaths cancelPaths;
    cancelPaths.setFileName(cancelled);
    WindowContext cancelContext(sink, cancelPaths);
    QElapsedTimer sinceCancel;
    qint64 cancelMs = -1;
    QTimer::singleShot(3000, [&] {
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            sinceCancel.start();
            window->reject();
        }
    });
    ArchiveTasks(cancelContext, cancelledArchive, nullptr);
    if (sinceCancel.isValid()) cancelMs = sinceCancel.elapsed();
    const qint64 cancelledLive = countTasks(cancelled), cancelledArchived = countTasks(cancelledArchive);

    std::printf("| %-46s | %10s |\n", "what", "seconds");
    std::printf("|%s|%s|\n", QByteArray(48, '-').constData(), QByteArray(12, '-').constData());
    std::printf("| %-46s | %10.3f |\n", "ours: archive run with its window", oursSeconds);
    std::printf("| %-46s | %10.3f |\n", "sqlite3: the same move in one transaction", toolOnce);
    std::printf("\nratio ours / sqlite3: %.2f\n", oursSeconds / toolOnce);
    std::printf("longest the window waited for the run: %lld ms\n", static_cast<long long>(longestWait));
    std::printf("Cancel 3 s into a run: window closed %lld ms after it; %lld live + %lld archived = %lld\n",
                static_cast<long long>(cancelMs), static_cast<long long>(cancelledLive),
                static_cast<long long>(cancelledArchived), static_cast<long long>(cancelledLive + cancelledArchived));
    std::printf("afterwards: ours %lld live + %lld archived; sqlite3 %lld live + %lld archived\n",
                static_cast<long long>(countTasks(ours)), static_cast<long long>(countTasks(oursArchive)),
                static_cast<long long>(countTasks(tool)), static_cast<long long>(countTasks(toolArchive)));
    return 0;
}
