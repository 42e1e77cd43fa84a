// The store's writes: each call ends in one Status, and a call that fails
// leaves the file exactly as it was. The conditions are those of real use:
// the record as read, changed or deleted by another program since, a file
// open read-only, a file another program keeps locked, and a disk that
// fills before or while the change is written.
#include "filling_disk.h"
#include "test_support.h"

#include "data/core/dates.h"
#include "data/store/task_store.h"

#include <QProcess>

using namespace ostrelin;
using namespace ostrelin::test;

Q_DECLARE_METATYPE(Status::Kind)

namespace {

// Every stored field of both tables, in the order of their Uids.
QString dump(const QString& file) {
    sql::Connection c(file, sql::Connection::Mode::ReadOnly, false);
    QString out;
    for (const char* table : {"Tasks", "Category"}) {
        auto stmt = c.prepare(QStringLiteral("SELECT * FROM %1 ORDER BY Uid").arg(QLatin1String(table)));
        while (stmt.step()) {
            for (int i = 0; i < stmt.columnCount(); ++i) out += stmt.value(i).toString() + QLatin1Char('|');
            out += QLatin1Char('\n');
        }
    }
    return out;
}

// The stock sqlite3 tool: another program.
class OtherProgram {
public:
    explicit OtherProgram(const QString& file) { tool_.start(QStringLiteral("sqlite3"), {file}); }
    ~OtherProgram() {
        tool_.closeWriteChannel();
        tool_.waitForFinished(30000);
    }
    // Runs SQL and waits until the tool has done it.
    void run(const QString& sql) {
        tool_.write((sql + QStringLiteral(";\nSELECT 'done';\n")).toUtf8());
        while (!tool_.readAllStandardOutput().contains("done"))
            if (!tool_.waitForReadyRead(30000)) qFatal("sqlite3 did not answer: %s", tool_.readAllStandardError().constData());
        if (const QByteArray error = tool_.readAllStandardError(); !error.isEmpty()) qFatal("sqlite3: %s", error.constData());
    }

private:
    QProcess tool_;
};

}  // namespace

class TaskStoreTest : public QObject {
    Q_OBJECT
private slots:
    void writesEndInOneStatus_data();
    void writesEndInOneStatus();
};

void TaskStoreTest::writesEndInOneStatus_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<Status::Kind>("expected");
    using K = Status::Kind;
    const struct {
        const char* op;
        K asRead, changed, deleted;  // an added record does not depend on one read
    } ops[] = {
        {"addTask", K::Ok, K::Ok, K::Ok},
        {"saveTask", K::Ok, K::ChangedElsewhere, K::NotFound},
        {"removeTask", K::Ok, K::ChangedElsewhere, K::NotFound},
        {"addValue", K::Ok, K::Ok, K::Ok},
        {"renameValue", K::Ok, K::ChangedElsewhere, K::NotFound},
        {"removeValue", K::Ok, K::ChangedElsewhere, K::NotFound},
        // The list's selection acts on the tasks as they are when it acts.
        {"removeTasks", K::Ok, K::Ok, K::NotFound},
        {"markDone", K::Ok, K::Ok, K::NotFound},
    };
    for (const auto& o : ops) {
        const QString op = QString::fromLatin1(o.op);
        QTest::addRow("%s as read", o.op) << op << "as read" << o.asRead;
        QTest::addRow("%s changed elsewhere", o.op) << op << "changed elsewhere" << o.changed;
        QTest::addRow("%s deleted elsewhere", o.op) << op << "deleted elsewhere" << o.deleted;
        QTest::addRow("%s read-only", o.op) << op << "read-only" << K::ReadOnly;
        QTest::addRow("%s locked", o.op) << op << "locked" << K::Locked;
        QTest::addRow("%s disk full at once", o.op) << op << "disk full at once" << K::Io;
        QTest::addRow("%s disk full midway", o.op) << op << "disk full midway" << K::Io;
    }
}

void TaskStoreTest::writesEndInOneStatus() {
    QFETCH(QString, op);
    QFETCH(QString, condition);
    QFETCH(Status::Kind, expected);
    FillingDisk disk;  // before any connection opens: they all write through it
    TempDatabase db;
    {
        auto setup = db.context();
        QVERIFY(setup->tasks().openWithRelations());
        insertTask(setup->tasks(), task(QStringLiteral("milk"), QStringLiteral("Home")));
        QVERIFY(TaskStore(*setup).addValue(TableId::Category, QStringLiteral("Home")));
    }
    auto context = db.context();
    TasksTable& tasks = context->tasks();
    QVERIFY(tasks.openWithRelations(condition == QLatin1String("read-only") ? OpenMode::ReadOnly : OpenMode::ReadWrite));
    // What the caller read: the task and the category value.
    QVERIFY(tasks.fetchPosition(1));
    const TaskRecord taskRead = tasks.buffer();
    const qint64 taskAt = tasks.position();
    QVERIFY(context->category().fetchPosition(1));
    const LookupRecord valueRead = context->category().buffer();
    const qint64 valueAt = context->category().position();

    OtherProgram other(db.file());
    if (condition == QLatin1String("changed elsewhere"))
        other.run(QStringLiteral("UPDATE Tasks SET Notes = 'theirs'; UPDATE Category SET Category = 'House'"));
    if (condition == QLatin1String("deleted elsewhere")) other.run(QStringLiteral("DELETE FROM Tasks; DELETE FROM Category"));
    const QString before = dump(db.file());
    if (condition == QLatin1String("locked")) other.run(QStringLiteral("BEGIN EXCLUSIVE"));
    // No room at all, or room for the start of the rollback journal only.
    if (condition == QLatin1String("disk full at once")) disk.arm(0);
    if (condition == QLatin1String("disk full midway")) disk.arm(5000);

    TaskStore store(*context);
    TaskRecord edited = taskRead;
    edited.Notes = QStringLiteral("mine");
    Status done;
    if (op == QLatin1String("addTask")) done = store.addTask(task(QStringLiteral("tea")));
    if (op == QLatin1String("saveTask")) done = store.saveTask(taskRead, edited, taskAt, [](const QStringList&) { return false; });
    if (op == QLatin1String("removeTask")) done = store.removeTask(taskRead, taskAt);
    if (op == QLatin1String("addValue")) done = store.addValue(TableId::Category, QStringLiteral("Garden"));
    if (op == QLatin1String("renameValue")) done = store.renameValue(TableId::Category, valueRead, valueAt, QStringLiteral("Garden"));
    if (op == QLatin1String("removeValue")) done = store.removeValue(TableId::Category, valueRead, valueAt);
    if (op == QLatin1String("removeTasks")) done = store.removeTasks({taskRead.identity.uid});
    if (op == QLatin1String("markDone")) done = store.markDone({taskRead.identity.uid}, today());
    if (condition == QLatin1String("locked")) other.run(QStringLiteral("ROLLBACK"));
    disk.disarm();
    // The next program to open the file finds it whole (a rollback journal
    // left behind by the failure is played back then).
    sql::Connection(db.file(), sql::Connection::Mode::ReadWrite, false).exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));

    QVERIFY2(done.kind() == expected, qPrintable(QStringLiteral("%1: %2").arg(int(done.kind())).arg(done.text())));
    QVERIFY2(done.ok() || !done.text().isEmpty(), "a failure says why");
    if (condition.startsWith(QLatin1String("disk full"))) QVERIFY2(done.text().contains(QLatin1String("full")), qPrintable(done.text()));
    // A write refused or failed leaves the file exactly as it was; one done changes it.
    QCOMPARE(dump(db.file()) == before, !done.ok());
}

QTEST_GUILESS_MAIN(TaskStoreTest)
#include "tst_task_store.moc"
