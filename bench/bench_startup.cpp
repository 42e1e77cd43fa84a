// bench_startup PROGRAM QT_FLOOR [DATABASE...]: the whole process from its
// start to the task list's first rows and count on screen, for an empty
// database and each DATABASE given, next to the toolkit's floor (QT_FLOOR: a
// bare Qt Widgets window with a 40-row table, quitting once its rows are
// painted) and the sqlite3 tool running the same count and first page on the
// same file. All run on an offscreen screen of 1920 by 1080 pixels.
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
#include <algorithm>
#include <cstdio>

using namespace ostrelin;
using namespace ostrelin::bench;

namespace {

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
    QTemporaryDir screenDir;
    // A screen as large as a desktop's: on the offscreen platform's default
    // one (800 pixels) the task count falls outside the window.
    {
        QFile screen(screenDir.filePath(QStringLiteral("screen.json")));
        if (!screen.open(QIODevice::WriteOnly)) return 1;
        screen.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screenDir.filePath(QStringLiteral("screen.json"))));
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

    std::printf("process start to the first rows on screen (offscreen platform, 1920x1080), %d rounds by turns; "
                "medians with (least-most)\n\n", rounds);
    std::printf("| database | ours ms | floor ms | ours/floor | sqlite3 ms | count+page ms | goal ms (floor + count+page + 20) | "
                "ours MB | floor MB |\n|---|---|---|---|---|---|---|---|---|\n");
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
            const ProcessRun o = runProcess({copy});
            const ProcessRun f = runProcess({floor});
            const ProcessRun s = runProcess({QStringLiteral("sqlite3"), file}, QFile::encodeName(sqlFile));
            const ProcessRun bare = runProcess({QStringLiteral("sqlite3"), file}, QFile::encodeName(oneFile));
            ours.push_back(o.seconds);
            floors.push_back(f.seconds);
            ratios.push_back(o.seconds / f.seconds);
            tool.push_back(s.seconds);
            count.push_back(std::max(0.0, s.seconds - bare.seconds));
            oursMB.push_back(o.peakMB);
            floorMB.push_back(f.peakMB);
        }
        const QString name = database == QLatin1String("empty") ? database : QFileInfo(database).fileName();
        const auto ms = [](const std::vector<double>& v) {
            const auto [least, most] = std::minmax_element(v.begin(), v.end());
            return QStringLiteral("%1 (%2-%3)").arg(median(v) * 1000, 0, 'f', 1).arg(*least * 1000, 0, 'f', 1).arg(*most * 1000, 0, 'f', 1);
        };
        std::printf("| %s | %s | %s | %.2f | %s | %s | %.1f | %.1f | %.1f |\n", qPrintable(name), qPrintable(ms(ours)),
                    qPrintable(ms(floors)), median(ratios), qPrintable(ms(tool)), qPrintable(ms(count)),
                    (median(floors) + median(count)) * 1000 + 20, median(oursMB), median(floorMB));
        std::fflush(stdout);
    }
    std::printf("\nsqlite3 ms: the tool's whole process running the same count and first page;\n"
                "count ms: that minus the tool's own start-up (a bare SELECT 1).\n");
    return 0;
}
