// Undo and redo over the change journal: every kind of step taken back and
// done again leaves the stored records as they were, byte for byte (change
// times aside), with their Uids; a record changed after the step is never
// written over unasked; the history is the file's and outlives the program.
#include "test_support.h"

#include "data/exchange/task_import.h"
#include "data/store/task_store.h"
#include "data/store/undo_history.h"

#include <QUuid>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Every stored column but the change time, of every record, by Uid.
QString state(const QString& file) {
    sql::Connection c(file, sql::Connection::Mode::ReadOnly, false);
    QString out;
    for (const char* table : {"Tasks", "Category", "Company", "Owner"}) {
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
        QVERIFY(store.addTask(task(QStringLiteral("Plan the trip"))));
        QVERIFY(store.addValue(TableId::Category, QStringLiteral("Home")));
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
        } else {
            QFAIL("unknown action");
        }
    }
};

const auto yes = [](const QStringList&) { return true; };
const auto no = [](const QStringList&) { return false; };

}  // namespace

class UndoTest : public QObject {
    Q_OBJECT
private slots:
    void everyStepTakenBackAndDoneAgain_data();
    void everyStepTakenBackAndDoneAgain();
    void laterChangeIsNotWrittenOverUnasked_data();
    void laterChangeIsNotWrittenOverUnasked();
    void historyOutlivesTheProgram();
    void whatIsNotTakenBackSaysWhy();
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
}

void UndoTest::everyStepTakenBackAndDoneAgain() {
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(QString, task);
    Fixture f;
    const QString taskUid = task.isEmpty() ? QString() : f.uidOf(task);
    const QString before = state(f.db.file());
    f.act(action);
    const QString after = state(f.db.file());
    QVERIFY(after != before);

    UndoHistory history(*f.ctx);
    QCOMPARE(history.nextUndo().name, name);
    QCOMPARE(history.nextRedo().step, qint64(0));
    for (int round = 0; round < 2; ++round) {  // the second round undoes a redo
        const Status undone = history.undo(no);
        QVERIFY2(undone, qPrintable(undone.text()));
        QCOMPARE(state(f.db.file()), before);
        QCOMPARE(history.nextRedo().name, name);
        if (!taskUid.isEmpty()) QCOMPARE(history.lastTaskUid(), taskUid);
        QVERIFY(history.redo(no));
        QCOMPARE(state(f.db.file()), after);
        QCOMPARE(history.nextUndo().name, name);
        QCOMPARE(history.nextRedo().step, qint64(0));
    }
    // A new step clears what could be redone.
    QVERIFY(history.undo(no));
    QVERIFY(TaskStore(*f.ctx).addTask(::ostrelin::test::task(QStringLiteral("Something else"))));
    QCOMPARE(history.nextRedo().step, qint64(0));
    QCOMPARE(history.nextUndo().name, QStringLiteral("Add Task 'Something else'"));
}

// The bank task's priority and notes were changed by a save; another
// program then changes its notes. Undo names the task and asks.
void UndoTest::laterChangeIsNotWrittenOverUnasked_data() {
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("notes");  // after the undo
    QTest::addColumn<int>("priority");
    QTest::newRow("leave it") << false << "theirs" << 3;
    QTest::newRow("restore over it") << true << "ask about the fee" << 1;
}

void UndoTest::laterChangeIsNotWrittenOverUnasked() {
    QFETCH(bool, overwrite);
    QFETCH(QString, notes);
    QFETCH(int, priority);
    Fixture f;
    f.act(QStringLiteral("save task"));
    sql::Connection(f.db.file(), sql::Connection::Mode::ReadWrite, false)
        .exec(QStringLiteral("UPDATE Tasks SET Notes = 'theirs', Modified = Modified + 1 WHERE TaskDescription = 'Call the bank'"));
    UndoHistory history(*f.ctx);
    QStringList asked;
    const Status done = history.undo([&](const QStringList& changed) {
        asked = changed;
        return overwrite;
    });
    QCOMPARE(asked, QStringList{QStringLiteral("task 'Call the bank' (changed since)")});
    QCOMPARE(done.kind(), overwrite ? Status::Kind::Ok : Status::Kind::Cancelled);
    const TaskRecord now = f.taskNamed(QStringLiteral("Call the bank"));
    QCOMPARE(now.Notes, notes);
    QCOMPARE(int(now.Priority), priority);
    QCOMPARE(history.nextRedo().step != 0, overwrite);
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

void UndoTest::whatIsNotTakenBackSaysWhy() {
    Fixture f;
    f.ctx->tasks().closeWithRelations();
    QVERIFY(TaskStore(*f.ctx).emptyDatabase(f.db.dir.filePath(QStringLiteral("kept.tsk"))));
    const QString before = state(f.db.file());
    UndoHistory history(*f.ctx);
    const UndoHistory::Next next = history.nextUndo();
    QCOMPARE(next.name, QStringLiteral("New Task Database"));
    QVERIFY2(next.whyNot.contains(QStringLiteral("kept.tsk")), qPrintable(next.whyNot));
    QCOMPARE(history.undo(yes).kind(), Status::Kind::Refused);
    QCOMPARE(state(f.db.file()), before);
}

QTEST_GUILESS_MAIN(UndoTest)
#include "tst_undo.moc"
