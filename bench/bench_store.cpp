// bench_store FILE: times the store's reads and writes on a task database and
// the same SQL in the stock sqlite3 tool on the same file, side by side.
#include "bench/bench_support.h"
#include "data/store/schema.h"
#include "data/core/sql_text.h"
#include "data/store/task_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <cstdio>
#include <functional>

using namespace ostrelin;

using namespace ostrelin::bench;

namespace {

// The database file under test, set once in main from the first argument; compare hands it to
// every pairing so the sqlite3 tool always reads the same file the store opened.
QString g_file;

// Binds g_file so that call sites pass only the work, the tool's SQL and the repetitions per
// round; the rounds stay at paired's default of five.
Paired compare(const std::function<void()>& work, const QString& sql, int times) { return paired(g_file, work, sql, times); }

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_store FILE [--no-full-read] [--key NAME]\n");
        return 2;
    }
    g_file = QString::fromLocal8Bit(argv[1]);
    // Options after the file name, in any order; the key name is whatever follows --key. For
    // example "--key X" runs only key X, while a trailing "--key" with nothing after it yields an
    // empty name through value(), and then every key runs.
    const QStringList options = QCoreApplication::arguments().mid(2);
    const bool fullRead = !options.contains(QStringLiteral("--no-full-read"));
    const qsizetype keyOption = options.indexOf(QStringLiteral("--key"));
    const QString onlyKey = keyOption >= 0 ? options.value(keyOption + 1) : QString();
    RecordingSink sink;
    DatabasePaths paths;
    paths.setFileName(g_file);
    WindowContext ctx(sink, paths);
    TasksTable& tasks = ctx.tasks();
    if (!tasks.openWithRelations()) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const TableDef& def = tasks.def();
    ctx.category().clear();
    // The category filter needs a category that exists, so the first record in CategoryKey order
    // is read and its Value is used in the expression below.
    Reader<LookupRecord> firstCategory(ctx.category(), ctx.category().def().key(QStringLiteral("CategoryKey")));
    firstCategory.startAtBeginning();
    firstCategory.next();
    const QString category = ctx.category().buffer().Value;
    // A fixed span of day numbers, used both as the due-date range filter and as the date fields
    // of the page's start value.
    const qint32 from = dayNumber(2022, 6, 1), to = dayNumber(2022, 8, 31);

    std::printf("%lld tasks in %s; ours and sqlite3 by turns, medians of 5 rounds, ratio the median of the rounds' ratios\n\n",
                static_cast<long long>(tasks.count()), argv[1]);
    printHeader();

    // Each filter runs on every key. The empty expression counts the whole key, and the other two
    // add conditions that the store turns into bound parameters.
    const struct {
        const char* name;
        QString expression;
    } filters[] = {
        {"count", {}},
        {"count, status and category", QStringLiteral("TMS:Status = 2 AND TMS:Category = '%1'").arg(category)},
        {"count, due-date range", QStringLiteral("TMS:DueDate >= %1 AND TMS:DueDate <= %2").arg(from).arg(to)},
    };
    // The same columns the store reads, so the tool's page and full read return rows of the same
    // width.
    QStringList cols{QStringLiteral("rowid")};
    for (const auto& c : def.columns) cols << c.name;
    // The store reads who each task is with it.
    if (tasks.hasIdentity()) cols << QString::fromLatin1(TableDef::kUidColumn) << QString::fromLatin1(TableDef::kModifiedColumn);

    for (const KeyDef& key : def.keys) {
        if (!onlyKey.isEmpty() && key.name != onlyKey) continue;
        const QString cond = def.keyCondition(key);
        const QStringList keyCols = def.keyColumns(key);
        for (const auto& f : filters) {
            const Filter filter = Filter::parse(f.expression);
            // The tool runs the store's own count statement, with each bound value written in as a
            // literal, so both sides execute the same SQL.
            const QString sql = inlined(tasks.countSql(&key, filter), filter.parameters());
            // A single timed call sizes the repetitions: a count taking 2 ms gives 0.3 / 0.002 =
            // 150 calls per round, for each side.
            const int n = repeatsFor(ourOnce([&] { tasks.count(&key, filter); }, 1));
            report(QStringLiteral("%1 %2").arg(key.name, QLatin1String(f.name)),
                   compare([&] { tasks.count(&key, filter); }, sql, n));
        }

        // The first 50 records from a start value in the middle of the key.
        const auto setStart = [&] {
            // Clearing first leaves unset fields empty. Text values beginning with M then place
            // the start of any key part way through its order rather than at an end.
            tasks.clear();
            TaskRecord& b = tasks.buffer();
            b.TaskDescription = QStringLiteral("M");
            b.Company = QStringLiteral("Company M");
            b.Owner = QStringLiteral("Owner M");
            b.Category = QStringLiteral("Category M");
            b.Priority = 2;
            b.Status = 4;
            b.StartDate = b.DueDate = b.EnterDate = from;
        };
        setStart();
        // The key's start tuple taken from the buffer, with each value turned into an SQL literal,
        // so the tool's page begins at the same place as the reader.
        const KeyPosition start = tasks.keyPosition(&key);
        QStringList startValues;
        for (const auto& v : start.values) startValues << literal(v);
        const auto first50 = [&] {
            Reader<TaskRecord> reader(tasks, &key);
            reader.startFromBuffer();
            // Stops after 50 records or at the end of the key; the loop body is empty because only
            // the reading is timed.
            for (int i = 0; i < 50 && reader.next(); ++i) {
            }
            setStart();  // the next round starts from the same value
        };
        const QString keyTuple = sql::tuple(keyCols);
        const QString startTuple = sql::tuple(startValues);
        // A row-value comparison orders tuples column by column, as the key does, and the trailing
        // rowid settles ties between equal keys.
        const QString pageSql = QStringLiteral("SELECT %1 FROM Tasks WHERE %2 AND %3 >= %4 ORDER BY %5, rowid LIMIT 50")
                                    .arg(cols.join(QStringLiteral(", ")), cond, keyTuple, startTuple,
                                         keyCols.join(QStringLiteral(", ")));
        // A fixed 200 repetitions per round for both sides.
        report(QStringLiteral("%1 first 50 from a start value").arg(key.name), compare(first50, pageSql, 200));

        if (fullRead) {
            const auto readAll = [&] {
                Reader<TaskRecord> reader(tasks, &key);
                reader.startAtBeginning();
                while (reader.next()) {
                }
            };
            const QString allSql = QStringLiteral("SELECT %1 FROM Tasks WHERE %2 ORDER BY %3, rowid")
                                       .arg(cols.join(QStringLiteral(", ")), cond, keyCols.join(QStringLiteral(", ")));
            // One repetition per round, since a single pass already reads the whole table.
            report(QStringLiteral("%1 full read in key order").arg(key.name), compare(readAll, allSql, 1));
        }
    }

    // One task inserted, changed and deleted, each in its own transaction.
    // The tool's rows carry a description of their own, so that each side
    // changes and deletes only the rows it inserted.
    const QString values = QStringLiteral(
        "('Tool task', 'Home', 'Acme', 2, 80000, 80010, 0, 1, '', '', '', 0, 'Ann', 80000, '', "
        "'tool task', 'home', 'acme', 'ann')");
    // The newest row the tool inserted, found by its folded description. Over 5 rounds of 20
    // inserts the tool adds 100 rows, and its 100 deletes each remove the newest that remains.
    const QString lastToolRow = QStringLiteral("(SELECT max(rowid) FROM Tasks WHERE TaskDescription_ci = 'tool task')");
    // Every column first, then the folded copy of each keyed column, in the order the values tuple
    // lists them.
    QStringList insertCols;
    for (const auto& c : def.columns) insertCols << c.name;
    for (const auto& c : def.columns)
        if (c.keyed) insertCols << TableDef::foldedColumn(c.name);
    const auto makeTask = [&] {
        tasks.prepareNew();
        tasks.buffer().TaskDescription = QStringLiteral("Bench task");
        tasks.buffer().Category = QStringLiteral("Home");
        tasks.buffer().Company = QStringLiteral("Acme");
        tasks.buffer().Owner = QStringLiteral("Ann");
    };
    // Ours through the task store, as the windows write: each call one
    // transaction with its step in the change journal.
    TaskStore store(ctx);
    // Per round, so each side makes 5 × 20 = 100 inserts, 100 changes and 100 deletes.
    constexpr int kWrites = 20;
    std::vector<qint64> inserted;
    report(QStringLiteral("insert one task"),
           compare([&] {
               makeTask();
               // A position is kept only when addTask succeeds; the change and delete steps work
               // only on these rows.
               if (store.addTask(tasks.buffer())) inserted.push_back(tasks.position());
           }, QStringLiteral("INSERT INTO Tasks (%1) VALUES %2").arg(insertCols.join(QStringLiteral(", ")), values), kWrites));
    size_t next = 0;
    size_t changed = 0;
    report(QStringLiteral("change one task"),
           compare([&] {
               // Cycles through the inserted rows: 100 change calls over 100 inserted rows touch
               // each row once.
               const qint64 at = inserted[next++ % inserted.size()];
               if (!tasks.fetchPosition(at)) return;
               const TaskRecord asRead = tasks.buffer();
               TaskRecord edited = asRead;
               edited.Status = asRead.Status == 2 ? 3 : 2;  // a real change each time, journaled
               // The callback accepts whatever list it is given. A change is counted only when
               // saveTask reports success.
               changed += bool(store.saveTask(asRead, edited, at, [](const QStringList&) { return true; }));
           }, QStringLiteral("UPDATE Tasks SET Status = 2, TaskDescription = 'Tool task', TaskDescription_ci = 'tool task' "
                             "WHERE rowid = %1").arg(lastToolRow), kWrites));
    // Reset so that the deletes walk the inserted rows from the first one.
    next = 0;
    size_t deleted = 0;
    report(QStringLiteral("delete one task"),
           compare([&] {
               // Each call deletes the next inserted row; calls past the end of the list only
               // advance next.
               if (next < inserted.size() && tasks.fetchPosition(inserted[next])) deleted += bool(store.removeTask(tasks.buffer(), inserted[next]));
               ++next;
           }, QStringLiteral("DELETE FROM Tasks WHERE rowid = %1").arg(lastToolRow), kWrites));
    // Each inserted row should have been changed and deleted exactly once. A shortfall is reported
    // but does not change the exit code.
    if (changed != inserted.size() || deleted != inserted.size())
        std::fprintf(stderr, "writes failed: %zu changed, %zu deleted of %zu\n", changed, deleted, inserted.size());
    std::printf("\nresident memory: %.1f MB at the end, peak %.1f MB\n", statusMegabytes("VmRSS"), statusMegabytes("VmHWM"));
    return 0;
}
