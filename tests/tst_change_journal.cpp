// The change journal: every kind of write the store makes is one step,
// named for the undo history, whose entries say per Uid what it changed;
// a write that is refused leaves no step; the journal keeps the newer of
// its two limits and goes with the records through Repair.
#include "test_support.h"

#include "data/store/archive_move.h"
#include "data/store/change_journal.h"
#include "data/recovery/repair.h"
#include "data/exchange/task_import.h"
#include "data/store/task_store.h"

#include <QJsonDocument>
#include <QUuid>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Text for each entry kind, indexed by int(e.kind), so its order has to follow the numeric values
// of the journal's entry kinds.
const char* const kKinds[] = {"added", "changed", "removed", "archived"};

// Renders a field set as compact JSON, or as "-" when it is empty. QJsonObject keeps its keys
// sorted, so the rows below write them in alphabetical order.
QString json(const QJsonObject& o) { return o.isEmpty() ? QStringLiteral("-") : QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// The fixture: an open task, a closed one, and a category.
TaskRecord bankTask() {
    // Priority and Notes are the fields the "save task" row edits, so its before side shows
    // exactly these two.
    TaskRecord r = task(QStringLiteral("Call the bank"), QStringLiteral("Home"));
    r.Priority = 1;
    r.Notes = QStringLiteral("ask about the fee");
    return r;
}

// The two closed tasks are the ones the archive row expects to move; the open bank task stays.
TaskRecord closedTask(const QString& description) {
    TaskRecord r = task(description);
    r.Status = Completed;
    return r;
}

// Builds a fresh database with three tasks and the Home category, each added through TaskStore, so
// it starts with four journal steps, as goesWithTheRecordsThroughRepair counts.
struct Fixture {
    TempDatabase db;
    std::unique_ptr<WindowContext> ctx = db.context();

    Fixture() {
        TaskStore store(*ctx);
        QVERIFY(ctx->tasks().openWithRelations());
        for (const TaskRecord& r : {bankTask(), closedTask(QStringLiteral("Old report")), closedTask(QStringLiteral("Old invoice"))})
            QVERIFY(store.addTask(r));
        QVERIFY(store.addValue(TableId::Category, QStringLiteral("Home")));
    }
    sql::Connection& c() { return *ctx->tasks().connection(); }
    // The task as stored now, by its description (its position in the table's buffer).
    TaskRecord taskNamed(const QString& description) {
        TasksTable& tasks = ctx->tasks();
        // Fetching by the task's Uid loads the record into the table's buffer; when the fetch
        // fails, a default TaskRecord comes back instead.
        return tasks.fetchRecord(0, uidOf(QStringLiteral("Tasks"), description)) ? tasks.buffer() : TaskRecord{};
    }
    // Tasks is searched by TaskDescription, and a list table by a column named like the table
    // itself, such as Category.Category. Returns an empty string when no row matches.
    QString uidOf(const QString& table, const QString& value) {
        auto find = c().prepare(QStringLiteral("SELECT Uid FROM %1 WHERE %2 = ?")
                                    .arg(table, table == QLatin1String("Tasks") ? QStringLiteral("TaskDescription") : table));
        find.bind(1, value);
        return find.step() ? find.text(0) : QString();
    }
    // Counts journal steps, or returns -1 if the count cannot be read.
    qint64 steps() {
        auto n = c().prepare(QStringLiteral("SELECT count(*) FROM JournalStep"));
        return n.step() ? n.integer(0) : -1;
    }
};

}  // namespace

class ChangeJournalTest : public QObject {
    Q_OBJECT
private slots:
    void everyWriteIsOneNamedStep_data();
    void everyWriteIsOneNamedStep();
    void keepsTheNewerOfItsLimits_data();
    void keepsTheNewerOfItsLimits();
    void goesWithTheRecordsThroughRepair();
};

// `entries`: one line per entry, "kind table who before after", where who
// is $ and the task's description or list value the Uid belongs to, and
// before/after are the kept fields ("-": none).
void ChangeJournalTest::everyWriteIsOneNamedStep_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");  // empty: no step is written
    // For the archive and new-database rows this is a file name in the test folder, and the step's
    // detail must be that file's full path.
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("add task") << "add task" << "Add Task 'Pay the rent'" << ""
                              << QStringList{"added Tasks $Pay the rent - -"};
    QTest::newRow("save task") << "save task" << "Change Task 'Call the bank'" << ""
                               << QStringList{R"(changed Tasks $Call the bank {"Notes":"ask about the fee","Priority":1} {"Notes":"fee waived","Priority":3})"};
    QTest::newRow("delete task") << "delete task" << "Delete Task 'Call the bank'" << ""
                                 << QStringList{"removed Tasks $Call the bank " + json(journal::fieldsOf(bankTask())) + " -"};
    // The stale row changes the task behind the store's back, so removeTask refuses it and no step
    // is added.
    QTest::newRow("stale delete is refused") << "stale delete" << "" << "" << QStringList{};
    QTest::newRow("add category") << "add category" << "Add Category 'Work'" << ""
                                  << QStringList{"added Category $Work - -"};
    QTest::newRow("rename category") << "rename category" << "Rename Category 'Home' to 'House'" << ""
                                     << QStringList{R"(changed Category $House {"Value":"Home"} {"Value":"House"})"};
    QTest::newRow("delete category") << "delete category" << "Delete Category 'Home'" << ""
                                     << QStringList{R"(removed Category $Home {"Value":"Home"} -)"};
    // In one step, the import adds Work as a category, moves Call the bank to it by its Uid and
    // adds Plan the trip, with the entries in this order.
    QTest::newRow("import") << "import" << "Import of 1 Task and 1 Changed Task" << ""
                            << QStringList{"added Category $Work - -",
                                           R"(changed Tasks $Call the bank {"Category":"Home"} {"Category":"Work"})",
                                           "added Tasks $Plan the trip - -"};
    // Two rows carry the same new Uid: the first adds the task and the second renames it, so the
    // journal holds a single added entry under the final description.
    QTest::newRow("import of a task and a change to it") << "import new and changed" << "Import of 1 Task and 1 Changed Task" << ""
                                                        << QStringList{"added Tasks $Plan the trip again - -"};
    // Three moveBatch(1) calls: two move one task each, and the third finishes. Both moves land in
    // one step.
    QTest::newRow("archive in two batches") << "archive" << "Archive of 2 Tasks" << "archive.tsk"
                                            << QStringList{"archived Tasks $Old report - -", "archived Tasks $Old invoice - -"};
    // Replacing the database keeps a copy under detail and leaves the file with one step and no
    // entries.
    QTest::newRow("new task database") << "new database" << "New Task Database" << "kept copy.tsk" << QStringList{};
}

void ChangeJournalTest::everyWriteIsOneNamedStep() {
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(QString, detail);
    QFETCH(QStringList, entries);
    Fixture f;
    TaskStore store(*f.ctx);
    // Uids and change times by name, before the step (for what it removes)
    // and after it (for what it adds or changes).
    QHash<QString, RecordIdentity> before;
    // Identities are taken before the step because removed records are no longer in their table,
    // so their Uid and change time must come from here.
    for (const QString& d : {"Call the bank", "Old report", "Old invoice"}) before[d] = f.taskNamed(d).identity;
    // List values are recorded with change time 0; change times are compared only for tasks below.
    before[QStringLiteral("Home")] = {f.uidOf(QStringLiteral("Category"), QStringLiteral("Home")), 0};
    const qint64 stepsBefore = f.steps();

    if (action == QLatin1String("add task")) {
        QVERIFY(store.addTask(task(QStringLiteral("Pay the rent"))));
    } else if (action == QLatin1String("save task") || action == QLatin1String("delete task") || action == QLatin1String("stale delete")) {
        const TaskRecord asRead = f.taskNamed(QStringLiteral("Call the bank"));
        // The row position from the fetch, which saveTask and removeTask take together with the
        // record as it was read.
        const qint64 at = f.ctx->tasks().position();
        if (action == QLatin1String("save task")) {
            TaskRecord edited = asRead;
            edited.Priority = 3;
            edited.Notes = QStringLiteral("fee waived");
            // The last argument is a callback that answers true whenever it is called.
            QVERIFY(store.saveTask(asRead, edited, at, [](const QStringList&) { return true; }));
        } else if (action == QLatin1String("delete task")) {
            QVERIFY(store.removeTask(asRead, at));
        } else {
            // Changes the stored row behind the store, so asRead no longer matches it and the
            // delete must report ChangedElsewhere.
            f.c().exec(QStringLiteral("UPDATE Tasks SET Notes = 'changed elsewhere' WHERE TaskDescription = 'Call the bank'"));
            QCOMPARE(store.removeTask(asRead, at).kind(), Status::Kind::ChangedElsewhere);
        }
    } else if (action == QLatin1String("add category")) {
        QVERIFY(store.addValue(TableId::Category, QStringLiteral("Work")));
    } else if (action == QLatin1String("rename category") || action == QLatin1String("delete category")) {
        LookupTable& list = f.ctx->category();
        // Clears the buffer, sets Value and fetches by the table's first key, which finds the Home
        // row and its position.
        list.clear();
        list.buffer().Value = QStringLiteral("Home");
        QVERIFY(list.fetch(list.def().keys[0]));
        const LookupRecord asRead = list.buffer();
        QVERIFY(action == QLatin1String("rename category") ? store.renameValue(TableId::Category, asRead, list.position(), QStringLiteral("House"))
                                                           : store.removeValue(TableId::Category, asRead, list.position()));
    } else if (action.startsWith(QLatin1String("import"))) {
        const QString csv = f.db.dir.filePath(QStringLiteral("in.csv"));
        QFile out(csv);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // A task new to the file, then a change to it further down: one entry.
        const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // In the "import" row, Call the bank carries its own Uid, so it is matched and changed
        // rather than added again, while Plan the trip has an empty Uid and is new.
        out.write(action == QLatin1String("import")
                      ? QStringLiteral("TaskDescription,Category,Uid\nPlan the trip,,\nCall the bank,Work,%1\n")
                            .arg(before[QStringLiteral("Call the bank")].uid)
                            .toUtf8()
                      : QStringLiteral("TaskDescription,Uid\nPlan the trip,%1\nPlan the trip again,%1\n").arg(fresh).toUtf8());
        out.close();
        const ImportSummary summary = importTasks(*f.ctx, csv);
        QCOMPARE(summary.status.kind(), Status::Kind::Ok);
    } else if (action == QLatin1String("archive")) {
        f.ctx->tasks().closeWithRelations();
        ArchiveMove move(*f.ctx, f.db.dir.filePath(detail));
        QVERIFY(move.open());
        QVERIFY(move.keepCopy());
        QCOMPARE(int(move.moveBatch(1).outcome), int(ArchiveMove::Outcome::Moved));
        QCOMPARE(int(move.moveBatch(1).outcome), int(ArchiveMove::Outcome::Moved));
        QCOMPARE(int(move.moveBatch(1).outcome), int(ArchiveMove::Outcome::Finished));
    } else if (action == QLatin1String("new database")) {
        QVERIFY(store.emptyDatabase(f.db.dir.filePath(detail)));
    } else {
        QFAIL("unknown action");
    }

    f.ctx.reset();  // its tables let go of the file (and no longer point at the archive)
    // A fresh read-only connection sees what was written to the file.
    sql::Connection c(f.db.file(), sql::Connection::Mode::ReadOnly, false);
    auto counted = c.prepare(QStringLiteral("SELECT count(*) FROM JournalStep"));
    QVERIFY(counted.step());
    const qint64 stepsAfter = counted.integer(0);
    // A refused write must leave the step count unchanged.
    if (name.isEmpty()) {
        QCOMPARE(stepsAfter, stepsBefore);
        return;
    }
    // Newest step first.
    const auto steps = journal::recentSteps(c, 2);
    QVERIFY(!steps.empty());
    QCOMPARE(steps.front().name, name);
    QCOMPARE(steps.front().detail, detail.isEmpty() ? QString() : f.db.dir.filePath(detail));
    if (action == QLatin1String("new database")) QCOMPARE(stepsAfter, qint64(1));  // the file's history starts anew
    else QCOMPARE(stepsAfter, stepsBefore + 1);

    QStringList got;
    for (const journal::Entry& e : journal::entriesOf(c, steps.front().id)) {
        const QString table = tableDef(e.table).name;
        // Whose Uid it is: a record stored now, or one the step took away.
        QString who;
        auto named = c.prepare(QStringLiteral("SELECT %1, Modified FROM %2 WHERE Uid = ?")
                                       .arg(e.table == TableId::Tasks ? QStringLiteral("TaskDescription") : table, table));
        named.bind(1, e.uid);
        // For a record still stored, its description or value names it, and the entry must carry
        // the Modified value the write left.
        if (named.step()) {
            who = named.text(0);
            QCOMPARE(e.modified, named.integer(1));  // the change time the step left
        } else {
            // Otherwise the Uid belonged to a record the step removed or moved away, so it is
            // found among the identities taken before.
            for (auto it = before.begin(); it != before.end(); ++it)
                if (it.value().uid == e.uid) who = it.key();
            if (e.table == TableId::Tasks) QCOMPARE(e.modified, before[who].modified);  // the time it had when it went
        }
        // An entry whose Uid matches nothing known fails here, with the Uid in the message.
        QVERIFY2(!who.isEmpty(), qPrintable(e.uid));
        // Builds the "kind table $who before after" line that is compared with the row's entries.
        got << QStringLiteral("%1 %2 $%3 %4 %5").arg(QLatin1String(kKinds[int(e.kind)]), table, who, json(e.before), json(e.after));
    }
    QCOMPARE(got, entries);
}

// The journal keeps its last steps or its last days, whichever holds more.
void ChangeJournalTest::keepsTheNewerOfItsLimits_data() {
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("old");  // the oldest steps, made longer ago than the kept days
    QTest::addColumn<int>("kept");
    // Every row with more steps than kept has 100 steps beyond the step limit.
    const int more = journal::kKeptSteps + 100;
    QTest::newRow("more steps than kept, all recent") << more << 0 << more;
    QTest::newRow("more steps than kept, all old") << more << more << journal::kKeptSteps;
    // With 50 old steps, kKeptSteps + 50 are within the kept days, more than the step limit, so
    // all of them stay. With 300 old steps only kKeptSteps - 200 are recent, so the step limit
    // wins and kKeptSteps stay.
    QTest::newRow("more steps than kept, a few old") << more << 50 << more - 50;
    QTest::newRow("more steps than kept, more old than beyond") << more << 300 << journal::kKeptSteps;
    // With fewer steps than the limit, all stay regardless of age.
    QTest::newRow("fewer steps than kept, all old") << 300 << 300 << 300;
}

void ChangeJournalTest::keepsTheNewerOfItsLimits() {
    QFETCH(int, steps);
    QFETCH(int, old);
    QFETCH(int, kept);
    Fixture f;
    // Empties the journal so the fixture's four steps do not count.
    f.c().exec(QStringLiteral("DELETE FROM Journal; DELETE FROM JournalStep"));
    {
        sql::Transaction tx(f.c());
        // Each StepWriter writes one step with one added entry, so steps and entries match one to
        // one; all of them go into a single transaction.
        for (int i = 0; i < steps; ++i) {
            journal::StepWriter step(f.c(), QStringLiteral("Step %1").arg(i));
            step.added(TableId::Tasks, {QStringLiteral("uid %1").arg(i), 1});
        }
        tx.commit();
    }
    // Moves the oldest `old` steps, by step number, back by one day more than kKeptDays, in
    // milliseconds. With old at 0 the condition matches no step.
    auto age = f.c().prepare(QStringLiteral("UPDATE JournalStep SET At = At - ? WHERE Step < (SELECT min(Step) FROM JournalStep) + ?"));
    age.bind(1, (journal::kKeptDays + 1) * 24LL * 3600 * 1000);
    age.bind(2, qint64(old));
    age.run();
    // Prunes against the current time, so the aged steps fall outside the day limit.
    journal::prune(f.c(), QDateTime::currentMSecsSinceEpoch());
    const auto left = journal::recentSteps(f.c(), steps + 1);
    QCOMPARE(int(left.size()), kept);
    // The newest step, numbered steps - 1, comes first.
    QCOMPARE(left.front().name, QStringLiteral("Step %1").arg(steps - 1));  // the newest stay
    auto entries = f.c().prepare(QStringLiteral("SELECT count(*), min(Step) FROM Journal"));
    QVERIFY(entries.step());
    // One entry per kept step.
    QCOMPARE(entries.integer(0), qint64(kept));
    QCOMPARE(entries.integer(1), left.back().id);  // no entry outlives its step
}

void ChangeJournalTest::goesWithTheRecordsThroughRepair() {
    Fixture f;
    const std::vector<journal::Step> steps = journal::recentSteps(f.c(), 100);
    // The fixture's three task adds and one category add.
    QCOMPARE(int(steps.size()), 4);
    // The context is released so the repair works on the file alone.
    f.ctx.reset();
    const RepairResult result = repairTaskDatabase(f.db.file());
    QVERIFY2(result.status.ok(), qPrintable(result.status.text()));
    QVERIFY(!result.historyLost);
    sql::Connection c(f.db.file(), sql::Connection::Mode::ReadOnly, false);
    const auto after = journal::recentSteps(c, 100);
    QCOMPARE(after.size(), steps.size());
    // Each step keeps its name and order, and each still has its single entry.
    for (size_t i = 0; i < steps.size(); ++i) {
        QCOMPARE(after[i].name, steps[i].name);
        QCOMPARE(journal::entriesOf(c, after[i].id).size(), size_t(1));
    }
}

QTEST_GUILESS_MAIN(ChangeJournalTest)
#include "tst_change_journal.moc"
