// bench_browse FILE [--search]: times the task list window on a task database (opening,
// each tab, the jump to the last row, the locator, a filter) next to the
// stock sqlite3 tool running the very statements the list ran, captured
// from the connection, and reports the program's memory at the end.
#include "bench/bench_support.h"
#include "browse/browse_tasks.h"
#include "browse/task_search_field.h"
#include "browse/task_table_view.h"
#include "data/settings/profile.h"
#include "data/store/schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <cstdio>

using namespace ostrelin;
using namespace ostrelin::bench;

namespace {

QString g_file;
QStringList g_statements;  // captured while tracing
constexpr int kRounds = 7;

int traceStatement(unsigned, void*, void* statement, void*) {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql) g_statements << QString::fromUtf8(sql);
    sqlite3_free(sql);
    return 0;
}

// Runs `work` once while capturing the SQL it runs; returns that SQL.
QString capture(BrowseTasks& list, const std::function<void()>& work) {
    sqlite3* db = list.context().tasks().connection()->handle();
    g_statements.clear();
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceStatement, nullptr);
    work();
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return g_statements.join(QStringLiteral(";\n"));
}

// The list as the user sees it: the visible rows painted.
void paint(BrowseTasks& list) {
    list.list().viewport()->repaint();
    QApplication::processEvents();
}

// The rows the list shows, read without painting them.
void readVisibleRows(BrowseTasks& list) {
    const int first = std::max(0, list.list().rowAt(0));
    const int rows = list.list().viewport()->height() / std::max(1, list.list().rowHeight(0)) + 1;
    for (int r = first; r < first + rows; ++r) list.model().row(r);
}

double once(const std::function<void()>& prepare, const std::function<void()>& work) {
    prepare();
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e9;
}

struct Figures {
    double rows = 0, shown = 0, sqlite = 0, rowsRatio = 0, shownRatio = 0;
};

void printRow(const QString& name, const Figures& f) {
    std::printf("| %-44s | %10.3f | %10.3f | %10.3f | %5.2f | %5.2f |\n", qPrintable(name), f.rows * 1000, f.shown * 1000,
                f.sqlite * 1000, f.rowsRatio, f.shownRatio);
    std::fflush(stdout);
}

// Rounds of: `rows` timed, `shown` timed, the tool running `sql`; medians.
Figures byTurns(const std::function<double()>& rows, const std::function<double()>& shown, const QString& sql, int times) {
    std::vector<double> r, s, q, rr, sr;
    for (int round = 0; round < kRounds; ++round) {
        r.push_back(rows());
        s.push_back(shown());
        q.push_back(sqliteOnce(g_file, sql, times));
        rr.push_back(r.back() / q.back());
        sr.push_back(s.back() / q.back());
    }
    return {median(r), median(s), median(q), median(rr), median(sr)};
}

// Times an operation with the visible rows read (and with them painted),
// by turns with the sqlite3 tool running the statements the operation ran.
void time(const QString& name, BrowseTasks& list, const std::function<void()>& prepare, const std::function<void()>& work) {
    // BENCH_ONLY=text times only the operations whose names hold that text.
    if (const QString only = qEnvironmentVariable("BENCH_ONLY"); !only.isEmpty() && !name.contains(only)) return;
    auto preparePainted = [&] { prepare(); paint(list); };
    preparePainted();
    const QString sql = capture(list, [&] { work(); readVisibleRows(list); });
    if (qEnvironmentVariableIsSet("BENCH_SHOW_SQL")) std::printf("%s\n", qPrintable(sql));
    const double rough = once(preparePainted, [&] { work(); readVisibleRows(list); });
    printRow(name, byTurns([&] { return once(preparePainted, [&] { work(); readVisibleRows(list); }); },
                           [&] { return once(preparePainted, [&] { work(); paint(list); }); }, sql, repeatsFor(rough)));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_browse FILE [--search]\n");
        return 2;
    }
    g_file = QString::fromLocal8Bit(argv[1]);
    const bool searchOnly = argc > 2 && QByteArray(argv[2]) == "--search";
    const double startMB = statusMegabytes("VmRSS");
    QTemporaryDir dir;
    PrivateProfile settings(dir.filePath(QStringLiteral("Ostrelin.ini")));
    RecordingSink sink;
    DatabasePaths paths;
    paths.setFileName(g_file);
    QMdiArea workspace;
    workspace.resize(1280, 800);
    workspace.show();
    TaskListHost host{&workspace, &settings, &sink, &paths, {}};

    // Opening: the window, the count and the first rows on screen. The first
    // opening also pays for the toolkit's one-time set-up (fonts, styles).
    struct Opened {
        BrowseTasks* list;
        double rowsReady;  // the window built, the count taken, the visible rows read
        double shown;      // and the window painted
    };
    auto openList = [&] {
        QElapsedTimer t;
        t.start();
        BrowseTasks* opened = BrowseTasks::start(host);
        if (!opened) {
            std::fprintf(stderr, "cannot open %s\n", argv[1]);
            std::exit(1);
        }
        readVisibleRows(*opened);
        const double ready = t.nsecsElapsed() / 1e9;
        paint(*opened);
        return Opened{opened, ready, t.nsecsElapsed() / 1e9};
    };
    Opened first = openList();
    BrowseTasks* list = first.list;
    // A file without a search index gets one, beside the window; it is
    // waited for here, so that it runs beside none of the timings.
    auto* search = list->findChild<TaskSearchField*>(QStringLiteral("?Search"));
    {
        QElapsedTimer t;
        t.start();
        while (!search->isEnabled()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        std::printf("search index ready %.1f s after the list opened (0 when the file had it)\n", t.nsecsElapsed() / 1e9);
    }
    std::printf("%lld tasks in %s\n\n", static_cast<long long>(list->model().count()), argv[1]);
    std::printf("ours and sqlite3 by turns, medians of %d rounds; ratios: medians of the rounds' ratios to sqlite3\n\n", kRounds);
    std::printf("| %-44s | %10s | %10s | %10s | %5s | %5s |\n", "operation", "rows ms", "shown ms", "sqlite3 ms", "rows", "shown");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", QByteArray(46, '-').constData(), QByteArray(12, '-').constData(),
                QByteArray(12, '-').constData(), QByteArray(12, '-').constData(), QByteArray(7, '-').constData(),
                QByteArray(7, '-').constData());
    // The opening runs what selecting tab 1 runs: the count and the first page.
    list->selectTab(2);
    paint(*list);
    const QString openSql = capture(*list, [&] { list->selectTab(1); readVisibleRows(*list); });
    const int openTimes = repeatsFor(first.rowsReady);
    const double firstSql = sqliteOnce(g_file, openSql, openTimes);
    printRow(QStringLiteral("open the list, first time in the process"),
             {first.rowsReady, first.shown, firstSql, first.rowsReady / firstSql, first.shown / firstSql});
    Opened again{};
    const auto reopen = [&] {
        delete list->subWindow();
        again = openList();
        list = again.list;
    };
    // Each round opens the list once and takes both of that opening's times.
    printRow(QStringLiteral("open the list again"),
             byTurns([&] { reopen(); return again.rowsReady; }, [&] { return again.shown; }, openSql, openTimes));

    // --search: the search rows alone.
    if (!searchOnly) {
        const char* tabNames[] = {"Task Description", "Category", "Owner", "Start Date", "Due Date", "Status", "Priority"};
        for (int tab = 1; tab <= 7; ++tab) {
            const int from = tab == 1 ? 2 : 1;
            time(QStringLiteral("tab %1 (%2)").arg(tab).arg(QLatin1String(tabNames[tab - 1])), *list,
                 [&] { list->selectTab(from); },
                 [&] { list->selectTab(tab); });
        }
        for (int tab : {1, 5}) {
            time(QStringLiteral("tab %1: jump to the last row").arg(tab), *list,
                 [&] { list->selectTab(tab == 1 ? 2 : 1); list->selectTab(tab); },
                 [&] { list->list().setCurrentRow(int(list->model().count() - 1)); });
            time(QStringLiteral("tab %1: jump to the middle").arg(tab), *list,
                 [&] { list->selectTab(tab == 1 ? 2 : 1); list->selectTab(tab); },
                 [&] { list->list().setCurrentRow(int(list->model().count() / 2)); });
        }
        time(QStringLiteral("tab 1: locator \"m\""), *list,
             [&] { list->selectTab(2); list->selectTab(1); },
             [&] { QTest::keyClick(&list->list(), Qt::Key_M); });
        time(QStringLiteral("tab 4: locator \"7\" (a day number)"), *list,
             [&] { list->selectTab(1); list->selectTab(4); list->list().setCurrentRow(int(list->model().count() - 1)); },
             [&] { QTest::keyClick(&list->list(), Qt::Key_7); });
        const struct {
            int tab;
            int status;
            const char* name;
        } filters[] = {{1, 3, "tab 1, status Active"}, {6, 7, "tab 6, status Completed"}, {7, 2, "tab 7, status Pending"}};
        for (const auto& f : filters) {
            time(QStringLiteral("filter %1").arg(QLatin1String(f.name)), *list,
                 [&] { list->filter().statusChoice = 1; list->selectTab(f.tab); },
                 [&] { list->filter().statusChoice = f.status; list->applyFilter(); });
        }
        list->filter().statusChoice = 1;

        // The filters of tabs 2 to 5, alone and with a status; names from the lookup tables.
        auto firstName = [&](LookupTable& table) {
            Reader<LookupRecord> reader(table, &table.def().keys.front());
            reader.startAtBeginning();
            return reader.next() ? table.buffer().Value : QString();
        };
        const QString category = firstName(list->context().category());
        const QString owner = firstName(list->context().owner());
        const qint32 from = dayNumber(2022, 6, 1), to = dayNumber(2022, 8, 31);
        const struct {
            int tab;
            int status;
            const char* name;
            std::function<void(TaskListFilter&)> set;
        } tabFilters[] = {
            {2, 1, "tab 2, one category", [&](TaskListFilter& f) { f.category = category; }},
            {2, 3, "tab 2, one category, Active", [&](TaskListFilter& f) { f.category = category; }},
            {3, 1, "tab 3, one owner", [&](TaskListFilter& f) { f.owner = owner; }},
            {3, 2, "tab 3, one owner, Pending", [&](TaskListFilter& f) { f.owner = owner; }},
            {4, 1, "tab 4, start dates of a quarter", [&](TaskListFilter& f) { f.BStartDate = from; f.EStartDate = to; }},
            {4, 1, "tab 4, start dates from a day on", [&](TaskListFilter& f) { f.BStartDate = from; }},
            {5, 1, "tab 5, due dates of a quarter", [&](TaskListFilter& f) { f.BDueDate = from; f.EDueDate = to; }},
            {5, 7, "tab 5, due dates of a quarter, Completed", [&](TaskListFilter& f) { f.BDueDate = from; f.EDueDate = to; }},
        };
        for (const auto& f : tabFilters) {
            time(QStringLiteral("filter %1").arg(QLatin1String(f.name)), *list,
                 [&] { list->filter() = TaskListFilter{}; list->selectTab(f.tab); },
                 [&] { f.set(list->filter()); list->filter().statusChoice = f.status; list->applyFilter(); });
        }
        list->filter() = TaskListFilter{};
        list->applyFilter();

    }
    // Search as you type: from the key press to the first rows (the list
    // was opened again since: its field is looked up again).
    search = list->findChild<TaskSearchField*>(QStringLiteral("?Search"));
    // The key is typed; the search runs at the next turn of the event loop.
    const auto type = [&](QChar key) {
        QTest::keyClicks(search, QString(key));
        QApplication::processEvents();
        QApplication::processEvents();
    };
    const struct {
        int tab;
        int status;
        const char* before;
        char key;
        const char* what;
    } searches[] = {
        {1, 1, "", 'i', "one letter, most tasks"},
        {1, 1, "in", 'v', "a word start in a third of the tasks"},
        {1, 1, "invoice bu", 'd', "two words"},
        {1, 1, "13", '7', "a number in few tasks"},
        {1, 1, "zz", 'z', "nothing found"},
        {6, 7, "in", 'v', "a word start, tab 6, Completed"},
        {2, 1, "budget 13", '7', "two words, tab 2"},
    };
    for (const auto& s : searches) {
        time(QStringLiteral("search \"%1%2\" typed: %3").arg(QLatin1String(s.before)).arg(QLatin1Char(s.key)).arg(QLatin1String(s.what)),
             *list,
             [&] {
                 list->filter().statusChoice = s.status;
                 list->selectTab(s.tab);
                 search->setText(QString::fromLatin1(s.before));
                 QApplication::processEvents();
                 QApplication::processEvents();
             },
             [&] { type(QLatin1Char(s.key)); });
    }
    search->clear();
    list->filter() = TaskListFilter{};
    list->applyFilter();

    // Scroll about: memory must stay flat whatever was visited.
    for (int tab = 1; tab <= 7; ++tab) {
        list->selectTab(tab);
        const int n = int(list->model().count());
        for (int step = 0; step < 200 && n > 0; ++step) {
            list->list().setCurrentRow(int((qint64(step) * 7919 * 104729) % n));
            paint(*list);
        }
    }
    std::printf("\nresident memory: %.1f MB at start, %.1f MB after opening, every tab and 1,400 jumps (peak %.1f MB)\n", startMB,
                statusMegabytes("VmRSS"), statusMegabytes("VmHWM"));
    delete list->subWindow();
    return 0;
}
