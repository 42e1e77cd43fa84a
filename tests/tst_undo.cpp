// Undo and redo over the change journal: every kind of step taken back and
// done again leaves the stored records as they were, byte for byte (change
// times aside), with their Uids; a record changed after the step is never
// written over unasked; the history is the file's and outlives the program.
#include "test_support.h"

#include "data/exchange/task_import.h"
#include "data/store/archive_move.h"
#include "data/store/task_store.h"
#include "data/store/undo_history.h"

#include <QUuid>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Every stored column but the change time, of every record, by Uid.
QString state(const QString& file, std::initializer_list<const char*> tables = {"Tasks", "Category", "Company", "Owner"}) {
    if (!QFile::exists(file)) return {};
    sql::Connection c(file, sql::Connection::Mode::ReadOnly, false);
    QString out;
    for (const char* table : tables) {
        QStringList columns;
        auto info = c.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE name <> 'Modified'"));
        info.bind(1, QString::fromLatin1(table));
        while (info.step()) columns << info.text(0);
        if (columns.isEmpty()) continue;
        auto rows = c.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY Uid").arg(columns.join(QStringLiteral(", ")), QLatin1String(table)));
        while (rows.step()) {
            out += QLatin1String(table) + QLatin1Char(':');
            for (int i = 0; i < rows.columnCount(); ++i) out += rows.value(i).toString() + QLatin1Char('|');
            out += QLatin1Char('\n');
        }
    }
    return out;
}

struct Fixture {
    TempDatabase db;
    std::unique_ptr<WindowContext> ctx = db.context();
    Fixture() {
        TaskStore store(*ctx);
        QVERIFY(ctx->tasks().openWithRelations());
        TaskRecord bank = task(QStringLiteral("Call the bank"), QStringLiteral("Home"));
        bank.Priority = 1;
        bank.Notes = QStringLiteral("ask about the fee");
        QVERIFY(store.addTask(bank));
        TaskRecord trip = task(QStringLiteral("Plan the trip"), QStringLiteral("Travel"));
        trip.Status = Completed;  // the one task an archive run moves
        QVERIFY(store.addTask(trip));
        QVERIFY(store.addValue(TableId::Category, QStringLiteral("Home")));
    }
    QString archive() const { return db.dir.filePath(QStringLiteral("archive.tsk")); }
    QString keptCopy() const { return db.dir.filePath(QStringLiteral("kept.tsk")); }
    // Both files as the tests compare them: the archive by its tasks.
    QString files() const { return state(db.file()) + QStringLiteral("archive:\n") + state(archive(), {"Tasks"}); }
    void archiveClosedTasks(int batches = 100) {
        ctx->tasks().closeWithRelations();
        {
            ArchiveMove move(*ctx, archive());
            QVERIFY(move.open());
            QVERIFY(move.keepCopy());
            for (int i = 0; i < batches && move.moveBatch(5).outcome == ArchiveMove::Outcome::Moved; ++i) {
            }
        }
        db.paths.setFileName(db.file());  // the run left the table names on the archive
        QVERIFY(ctx->tasks().openWithRelations());
    }
    QString uidOf(const QString& description) {
        sql::Connection c(db.file(), sql::Connection::Mode::ReadOnly, false);
        auto find = c.prepare(QStringLiteral("SELECT Uid FROM Tasks WHERE TaskDescription = ?"));
        find.bind(1, description);
        return find.step() ? find.text(0) : QString();
    }
    TaskRecord taskNamed(const QString& description) {
        return ctx->tasks().fetchRecord(0, uidOf(description)) ? ctx->tasks().buffer() : TaskRecord{};
    }
    LookupRecord home() {
        LookupTable& list = ctx->category();
        list.clear();
        list.buffer().Value = QStringLiteral("Home");
        return list.fetch(list.def().keys.front()) ? list.buffer() : LookupRecord{};
    }
    // Does `action` through the store, as the windows do.
    void act(const QString& action) {
        TaskStore store(*ctx);
        if (action == QLatin1String("add task")) {
            QVERIFY(store.addTask(task(QStringLiteral("Pay the rent"))));
        } else if (action == QLatin1String("save task")) {
            const TaskRecord asRead = taskNamed(QStringLiteral("Call the bank"));
            TaskRecord edited = asRead;
            edited.Priority = 3;
            edited.Notes = QStringLiteral("fee waived");
            QVERIFY(store.saveTask(asRead, edited, ctx->tasks().position(), [](const QStringList&) { return true; }));
        } else if (action == QLatin1String("delete task")) {
            const TaskRecord asRead = taskNamed(QStringLiteral("Call the bank"));
            QVERIFY(store.removeTask(asRead, ctx->tasks().position()));
        } else if (action == QLatin1String("add category")) {
            QVERIFY(store.addValue(TableId::Category, QStringLiteral("Work")));
        } else if (action == QLatin1String("rename category")) {
            const LookupRecord asRead = home();
            QVERIFY(store.renameValue(TableId::Category, asRead, ctx->category().position(), QStringLiteral("House")));
        } else if (action == QLatin1String("delete category")) {
            const LookupRecord asRead = home();
            QVERIFY(store.removeValue(TableId::Category, asRead, ctx->category().position()));
        } else if (action == QLatin1String("import")) {
            const QString csv = db.dir.filePath(QStringLiteral("in.csv"));
            QFile out(csv);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QStringLiteral("TaskDescription,Category,Uid\nBook the hotel,Travel,\nCall the bank,Work,%1\n")
                          .arg(uidOf(QStringLiteral("Call the bank")))
                          .toUtf8());
            out.close();
            QCOMPARE(importTasks(*ctx, csv).status.kind(), Status::Kind::Ok);
            QVERIFY(ctx->tasks().openWithRelations());
        } else if (action == QLatin1String("delete two")) {
            qint64 deleted = 0;
            QVERIFY(store.removeTasks({uidOf(QStringLiteral("Call the bank")), uidOf(QStringLiteral("Plan the trip"))}, &deleted));
            QCOMPARE(deleted, qint64(2));
        } else if (action == QLatin1String("mark two done")) {
            qint64 marked = 0;
            QVERIFY(store.markDone({uidOf(QStringLiteral("Call the bank")), uidOf(QStringLiteral("Plan the trip"))}, 40000, &marked));
            QCOMPARE(marked, qint64(2));
            for (const char* description : {"Call the bank", "Plan the trip"}) {
                const TaskRecord done = taskNamed(QString::fromLatin1(description));
                QCOMPARE(int(done.Status), int(Completed));
                QCOMPARE(done.CloseDate, 40000);
                QCOMPARE(int(done.PercentComplete), 100);
            }
        } else if (action == QLatin1String("archive")) {
            archiveClosedTasks();
        } else if (action == QLatin1String("new database")) {
            ctx->tasks().closeWithRelations();
            QVERIFY(QFile::copy(db.file(), keptCopy()));
            QVERIFY(store.emptyDatabase(keptCopy()));
            QVERIFY(ctx->tasks().openWithRelations());
        } else {
            QFAIL("unknown action");
        }
    }
};

const auto yes = [](const undo::InTheWay&) { return true; };
const auto no = [](const undo::InTheWay&) { return false; };

}  // namespace

class UndoTest : public QObject {
    Q_OBJECT
private slots:
    void everyStepTakenBackAndDoneAgain_data();
    void everyStepTakenBackAndDoneAgain();
    void laterChangeIsNotWrittenOverUnasked_data();
    void laterChangeIsNotWrittenOverUnasked();
    void whatMovedOnAfterThePlanRefuses_data();
    void whatMovedOnAfterThePlanRefuses();
    void historyOutlivesTheProgram();
    void whatIsGoneSaysWhy_data();
    void whatIsGoneSaysWhy();
    void archiveRunTakenBackWhole_data();
    void archiveRunTakenBackWhole();
};

void UndoTest::everyStepTakenBackAndDoneAgain_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("task");  // the task the list shows after undo and redo, empty: none
    QTest::newRow("add task") << "add task" << "Add Task 'Pay the rent'" << "Pay the rent";
    QTest::newRow("save task") << "save task" << "Change Task 'Call the bank'" << "Call the bank";
    QTest::newRow("delete task") << "delete task" << "Delete Task 'Call the bank'" << "Call the bank";
    QTest::newRow("add category") << "add category" << "Add Category 'Work'" << "";
    QTest::newRow("rename category") << "rename category" << "Rename Category 'Home' to 'House'" << "";
    QTest::newRow("delete category") << "delete category" << "Delete Category 'Home'" << "";
    QTest::newRow("import") << "import" << "Import of 1 Task and 1 Changed Task" << "Call the bank";
    QTest::newRow("delete two") << "delete two" << "Delete 2 Tasks" << "Plan the trip";
    QTest::newRow("mark two done") << "mark two done" << "Mark Done 2 Tasks" << "Call the bank";
    QTest::newRow("archive") << "archive" << "Archive of 1 Task" << "Plan the trip";
    QTest::newRow("new database") << "new database" << "New Task Database" << "";
}

void UndoTest::everyStepTakenBackAndDoneAgain() {
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(QString, task);
    Fixture f;
    const QString taskUid = task.isEmpty() ? QString() : f.uidOf(task);
    const QString before = f.files();
    f.act(action);
    const QString after = f.files();
    QVERIFY(after != before);

    // The archive keeps the list values the run added; a redo adds none again.
    const QString archiveLists = state(f.archive(), {"Category", "Company", "Owner"});

    UndoHistory history(*f.ctx);
    QCOMPARE(history.nextUndo().name, name);
    QCOMPARE(history.nextRedo().step, qint64(0));
    for (int round = 0; round < 2; ++round) {  // the second round undoes a redo
        const Status undone = history.undo(no);
        QVERIFY2(undone, qPrintable(undone.text()));
        QCOMPARE(f.files(), before);
        // Only the first undo of New Task Database needs the copy it kept.
        if (action == QLatin1String("new database")) QFile::remove(f.keptCopy());
        QCOMPARE(history.nextRedo().name, name);
        if (!taskUid.isEmpty()) QCOMPARE(history.lastTaskUid(), taskUid);
        const Status redone = history.redo(no);
        QVERIFY2(redone, qPrintable(redone.text()));
        QCOMPARE(f.files(), after);
        QCOMPARE(state(f.archive(), {"Category", "Company", "Owner"}), archiveLists);
        QCOMPARE(history.nextUndo().name, name);
        QCOMPARE(history.nextRedo().step, qint64(0));
    }
    // A new step clears what could be redone.
    QVERIFY(history.undo(no));
    QVERIFY(TaskStore(*f.ctx).addTask(::ostrelin::test::task(QStringLiteral("Something else"))));
    QCOMPARE(history.nextRedo().step, qint64(0));
    QCOMPARE(history.nextUndo().name, QStringLiteral("Add Task 'Something else'"));
}

// After the step, another program changes the notes of a task the step
// wrote (a save changed the bank task; an import added the hotel). Undo
// names the task and asks; left, nothing changes; restored over, the step
// is taken back whole.
void UndoTest::laterChangeIsNotWrittenOverUnasked_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("task");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("notes");  // of the task after the undo; empty: gone
    QTest::newRow("save, leave it") << "save task" << "Call the bank" << false << "theirs";
    QTest::newRow("save, restore over it") << "save task" << "Call the bank" << true << "ask about the fee";
    QTest::newRow("import, leave it") << "import" << "Book the hotel" << false << "theirs";
    QTest::newRow("import, restore over it") << "import" << "Book the hotel" << true << "";
}

void UndoTest::laterChangeIsNotWrittenOverUnasked() {
    QFETCH(QString, action);
    QFETCH(QString, task);
    QFETCH(bool, overwrite);
    QFETCH(QString, notes);
    Fixture f;
    f.act(action);
    sql::Connection(f.db.file(), sql::Connection::Mode::ReadWrite, false)
        .exec(QStringLiteral("UPDATE Tasks SET Notes = 'theirs', Modified = Modified + 1 WHERE TaskDescription = '%1'").arg(task));
    const QString changed = f.files();
    UndoHistory history(*f.ctx);
    undo::InTheWay asked;
    const Status done = history.undo([&](const undo::InTheWay& inTheWay) {
        asked = inTheWay;
        return overwrite;
    });
    QCOMPARE(asked.names, QStringList{QStringLiteral("task '%1' (changed since)").arg(task)});
    QCOMPARE(asked.count, qint64(1));
    QCOMPARE(done.kind(), overwrite ? Status::Kind::Ok : Status::Kind::Cancelled);
    if (!overwrite) QCOMPARE(f.files(), changed);
    QCOMPARE(f.taskNamed(task).Notes, notes);
    QCOMPARE(history.nextRedo().step != 0, overwrite);
}

// Between the question and the undo (a plan carried out later), another
// program takes a step, undoes the same step, or changes the record in the
// way again: nothing is written, and the caller hears why.
void UndoTest::whatMovedOnAfterThePlanRefuses_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("a step taken elsewhere") << "add";
    QTest::newRow("the same step undone elsewhere") << "undo";
    QTest::newRow("the record in the way changed again") << "change";
}

void UndoTest::whatMovedOnAfterThePlanRefuses() {
    QFETCH(QString, meanwhile);
    Fixture f;
    f.act(QStringLiteral("save task"));
    const auto otherProgram = [&](const QString& sql) { sql::Connection(f.db.file(), sql::Connection::Mode::ReadWrite, false).exec(sql); };
    const QString theirs = QStringLiteral("UPDATE Tasks SET Notes = '%1', Modified = Modified + 1 WHERE TaskDescription = 'Call the bank'");
    if (meanwhile == QLatin1String("change")) otherProgram(theirs.arg(QStringLiteral("theirs")));
    UndoHistory history(*f.ctx);
    const UndoHistory::Plan plan = history.plan(true);
    QCOMPARE(plan.inTheWay.count, qint64(meanwhile == QLatin1String("change") ? 1 : 0));

    auto other = f.db.context();  // a second copy of the program
    QVERIFY(other->tasks().openWithRelations());
    if (meanwhile == QLatin1String("add")) QVERIFY(TaskStore(*other).addTask(task(QStringLiteral("Water the plants"))));
    if (meanwhile == QLatin1String("undo")) QVERIFY(UndoHistory(*other).undo(no));
    if (meanwhile == QLatin1String("change")) otherProgram(theirs.arg(QStringLiteral("theirs again")));
    const QString before = state(f.db.file());
    const Status done = history.carryOut(plan, true);
    QCOMPARE(done.kind(), Status::Kind::ChangedElsewhere);
    QCOMPARE(state(f.db.file()), before);
}

void UndoTest::historyOutlivesTheProgram() {
    Fixture f;
    f.act(QStringLiteral("delete task"));
    const QString uid = f.uidOf(QStringLiteral("Plan the trip"));
    f.ctx.reset();  // the program ends
    auto again = f.db.context();
    UndoHistory history(*again);
    QCOMPARE(history.nextUndo().name, QStringLiteral("Delete Task 'Call the bank'"));
    QVERIFY(history.undo(no));
    QVERIFY(again->tasks().openWithRelations());
    QVERIFY(!f.uidOf(QStringLiteral("Call the bank")).isEmpty());
    QCOMPARE(f.uidOf(QStringLiteral("Plan the trip")), uid);
}

// An archive run and New Task Database are taken back from another file:
// when it has gone, undo says which and changes nothing.
void UndoTest::whatIsGoneSaysWhy_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("file");
    QTest::newRow("archive file") << "archive" << "archive.tsk";
    QTest::newRow("kept copy") << "new database" << "kept.tsk";
}

void UndoTest::whatIsGoneSaysWhy() {
    QFETCH(QString, action);
    QFETCH(QString, file);
    Fixture f;
    f.act(action);
    QVERIFY(QFile::remove(f.db.dir.filePath(file)));
    const QString before = state(f.db.file());
    UndoHistory history(*f.ctx);
    const UndoHistory::Plan plan = history.plan(true);
    QVERIFY2(plan.whyNot.contains(f.db.dir.filePath(file)), qPrintable(plan.whyNot));
    QCOMPARE(history.undo(yes).kind(), Status::Kind::Refused);
    QCOMPARE(state(f.db.file()), before);
}

// An archive run cut short (the program killed after some batches) is
// taken back whole, as far as it got; an undo cancelled half-way changes
// nothing. Every task is in exactly one of the two files throughout.
void UndoTest::archiveRunTakenBackWhole_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("taken back") << false;
    QTest::newRow("cancelled half-way") << true;
}

void UndoTest::archiveRunTakenBackWhole() {
    QFETCH(bool, cancel);
    Fixture f;
    {
        TaskStore store(*f.ctx);
        for (int i = 0; i < 12; ++i) {
            TaskRecord done = task(QStringLiteral("Closed %1").arg(i));
            done.Status = Cancelled;
            QVERIFY(store.addTask(done));
        }
    }
    const QString before = f.files();
    f.archiveClosedTasks(2);  // two batches of five, then the run ends unfinished
    const auto uids = [](const QString& file) {
        QStringList all;
        sql::Connection c(file, sql::Connection::Mode::ReadOnly, false);
        auto rows = c.prepare(QStringLiteral("SELECT Uid FROM Tasks"));
        while (rows.step()) all << rows.text(0);
        return all;
    };
    QCOMPARE(uids(f.archive()).size(), 10);
    const QString archived = f.files();

    UndoHistory history(*f.ctx);
    const UndoHistory::Plan plan = history.plan(true);
    QCOMPARE(plan.name, QStringLiteral("Archive of 10 Tasks"));
    QCOMPARE(plan.size, qint64(10));
    qint64 heard = 0;
    const Status done = history.carryOut(plan, false, [&](qint64 handled) {
        heard = handled;
        return !cancel;
    });
    QVERIFY2(done.kind() == (cancel ? Status::Kind::Cancelled : Status::Kind::Ok), qPrintable(done.text()));
    QCOMPARE(heard, qint64(10));  // told once the run's entries were written, before the commit
    QCOMPARE(f.files(), cancel ? archived : before);
    QStringList both = uids(f.db.file()) + uids(f.archive());
    const qsizetype all = both.size();
    both.removeDuplicates();
    QCOMPARE(both.size(), all);
    QCOMPARE(all, qsizetype(14));
}

QTEST_GUILESS_MAIN(UndoTest)
#include "tst_undo.moc"
