// bench_startup PROGRAM QT_FLOOR [DATABASE...]: the whole process from its
// start to the task list's first rows and count on screen, for an empty
// database and each DATABASE given, next to the toolkit's floor (QT_FLOOR: a
// bare Qt Widgets window with a 40-row table, painted once) and the sqlite3
// tool running the same count and first page on the same file.
//
// Each round runs the three side by side (ours, floor, sqlite3); the figures
// are the medians of the rounds, and the ratio the median of the rounds'
// ratios, so a change of machine load moves both sides alike. The program is
// copied into a folder of its own with a settings file naming the database,
// and told through OSTRELIN_QUIT_WHEN_SHOWN to quit after that first paint.
#include "bench/bench_support.h"
#include "data/store/schema.h"
#include "data/core/sql_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

using namespace ostrelin;
using namespace ostrelin::bench;

namespace {

struct Run {
    double seconds = 0;
    double peakMB = 0;
};

// Runs a program to its end with its output discarded: wall time and peak
// resident size. A failed run ends the benchmark: its time would mean nothing.
Run runProcess(const QStringList& command, const QByteArray& stdinFile = {}) {
    std::vector<QByteArray> args;
    for (const QString& a : command) args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinFile.isEmpty() ? "/dev/null" : stdinFile.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", qPrintable(command.join(QLatin1Char(' '))), status);
        std::exit(1);
    }
    return {timer.nsecsElapsed() / 1e9, usage.ru_maxrss / 1024.0};
}

// What the task list runs on opening: the count of the first order and its first page.
QString openingSql() {
    const TableDef& def = tableDef(TableId::Tasks);
    const KeyDef& key = def.keys.front();
    QStringList cols{QStringLiteral("rowid")};
    for (const auto& c : def.columns) cols << c.name;
    const QString cond = def.keyCondition(key);
    return QStringLiteral("SELECT count(*) FROM Tasks WHERE %1;\nSELECT %2 FROM Tasks WHERE %1 ORDER BY %3, rowid LIMIT 40;\n")
        .arg(cond, cols.join(QStringLiteral(", ")), def.keyColumns(key).join(QStringLiteral(", ")));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup PROGRAM QT_FLOOR [DATABASE...]\n");
        return 2;
    }
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString floor = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("OSTRELIN_QUIT_WHEN_SHOWN", "1");
    const int rounds = qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 11;

    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("ostrelin"));
    if (!QFile::copy(program, copy)) {
        std::fprintf(stderr, "cannot copy %s\n", argv[1]);
        return 1;
    }
    QStringList databases{QStringLiteral("empty")};
    for (int i = 3; i < argc; ++i) databases << QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
    const QString sqlFile = dir.filePath(QStringLiteral("opening.sql"));
    const QString oneFile = dir.filePath(QStringLiteral("one.sql"));
    {
        QFile f(sqlFile), one(oneFile);
        if (!f.open(QIODevice::WriteOnly) || !one.open(QIODevice::WriteOnly)) return 1;
        f.write(openingSql().toUtf8());
        one.write("SELECT 1;\n");
    }

    std::printf("process start to the first rows on screen (offscreen platform), medians of %d rounds\n\n", rounds);
    std::printf("| %-24s | %8s | %8s | %5s | %11s | %8s | %8s | %8s |\n", "database", "ours ms", "floor ms", "ratio",
                "sqlite3 ms", "count ms", "ours MB", "floor MB");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", QByteArray(26, '-').constData(), QByteArray(10, '-').constData(),
                QByteArray(10, '-').constData(), QByteArray(7, '-').constData(), QByteArray(13, '-').constData(),
                QByteArray(10, '-').constData(), QByteArray(10, '-').constData(), QByteArray(10, '-').constData());
    for (const QString& database : databases) {
        QString file = database;
        if (database == QLatin1String("empty")) {
            file = dir.filePath(QStringLiteral("empty.tsk"));
            QFile::remove(file);
        }
        {
            QFile settings(dir.filePath(QStringLiteral("Ostrelin.ini")));
            if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
            settings.write("[OSTRELIN]\nLastDB=" + QFile::encodeName(file) + "\n");
        }
        runProcess({copy});  // creates the empty database, warms the file cache
        std::vector<double> ours, floors, ratios, tool, count, oursMB, floorMB;
        for (int round = 0; round < rounds; ++round) {
            const Run o = runProcess({copy});
            const Run f = runProcess({floor});
            const Run s = runProcess({QStringLiteral("sqlite3"), file}, QFile::encodeName(sqlFile));
            const Run bare = runProcess({QStringLiteral("sqlite3"), file}, QFile::encodeName(oneFile));
            ours.push_back(o.seconds);
            floors.push_back(f.seconds);
            ratios.push_back(o.seconds / f.seconds);
            tool.push_back(s.seconds);
            count.push_back(std::max(0.0, s.seconds - bare.seconds));
            oursMB.push_back(o.peakMB);
            floorMB.push_back(f.peakMB);
        }
        const QString name = database == QLatin1String("empty") ? database : QFileInfo(database).fileName();
        std::printf("| %-24s | %8.1f | %8.1f | %5.2f | %11.1f | %8.1f | %8.1f | %8.1f |\n", qPrintable(name),
                    median(ours) * 1000, median(floors) * 1000, median(ratios), median(tool) * 1000,
                    median(count) * 1000, median(oursMB), median(floorMB));
        std::fflush(stdout);
    }
    std::printf("\nsqlite3 ms: the tool's whole process running the same count and first page;\n"
                "count ms: that minus the tool's own start-up (a bare SELECT 1).\n");
    return 0;
}
