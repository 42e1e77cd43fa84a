// The copy of the task database kept beside it before each big step (an
// archive run, an import, a key rebuild, Repair): made before anything
// changes, a whole task database, named in the step's message, the last
// three of each step kept, and no step without it.
#include "archive/archive_tasks.h"
#include "data/recovery/repair.h"
#include "data/store/safety_copy.h"
#include "data/exchange/task_import.h"
#include "gui_support.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <csignal>
#include <sys/resource.h>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Every task of a file, its fields joined, in record order: read with
// plain SQL, so a copy with keys still to be rebuilt is read as it is.
QStringList tasksOf(const QString& file) {
    if (inspectDatabaseFile(file) != FileKind::TaskDatabase) return {QStringLiteral("<not a task database>")};
    sql::Connection c(file, sql::Connection::Mode::ReadOnly, false);
    auto rows = c.prepare(QStringLiteral("SELECT TaskDescription, Category, Owner, Company, Status, Notes FROM Tasks ORDER BY rowid"));
    QStringList out;
    while (rows.step()) out << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(rows.text(0), rows.text(1), rows.text(2), rows.text(3), rows.text(4), rows.text(5));
    return out;
}

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

void fill(TempDatabase& db, int tasks) {
    auto ctx = db.context();
    QVERIFY(ctx->tasks().openWithRelations());
    for (int i = 0; i < tasks; ++i) {
        TaskRecord r = task(QStringLiteral("Task %1").arg(i), QStringLiteral("Cat %1").arg(i % 3), QStringLiteral("Owner %1").arg(i % 2));
        r.Status = quint8(i % 4 == 0 ? Completed : Active);
        r.Notes = QString(200 + i, QLatin1Char('n'));
        insertTask(ctx->tasks(), r);
    }
}

// A path of a copy the message names ("... kept as PATH.").
QString copyNamedIn(const QString& text) {
    return QRegularExpression(QStringLiteral("kept as (\\S+\\.tsk)")).match(text).captured(1);
}

struct StepRun {
    bool done = false;  // the step did its work
    QString message;    // what the user is told
    QString copy;       // the copy the step reports
};

// Gives the step work to do: a closed task to archive, a key to rebuild.
void prepare(const QString& step, TempDatabase& db) {
    if (step == QLatin1String("archive")) {
        auto ctx = db.context();
        QVERIFY(ctx->tasks().openWithRelations());
        TaskRecord r = task(QStringLiteral("closed %1").arg(ctx->tasks().count()));
        r.Status = Completed;
        insertTask(ctx->tasks(), r);
    } else if (step == QLatin1String("keys")) {
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, false);
        other.exec(QStringLiteral("DROP INDEX Tasks_DueDateKey"));
    }
}

// Runs one step as the program does, on the database `db` names.
StepRun runStep(const QString& step, TempDatabase& db) {
    StepRun run;
    db.messages.messages.clear();
    if (step == QLatin1String("archive")) {
        const qsizetype before = tasksOf(db.file()).size();
        auto ctx = db.context();
        BoxesNamed done(QStringLiteral("ArchiveDone"), QMessageBox::Ok);
        BoxesNamed aborted(QStringLiteral("ArchiveAborted"), QMessageBox::Ok);
        ArchiveTasks(*ctx, db.dir.filePath(QStringLiteral("archive.tsk")), nullptr);
        ctx.reset();
        db.paths.setFileName(db.file());
        run.message = (done.seen + aborted.seen).value(0).text;
        run.done = tasksOf(db.file()).size() < before;
        run.copy = copyNamedIn(run.message);
    } else if (step == QLatin1String("import")) {
        const QString input = db.dir.filePath(QStringLiteral("in.csv"));
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly)) return run;
        f.write("TaskDescription,Category\r\nImported,Cat 9\r\n");
        f.close();
        auto ctx = db.context();
        const ImportSummary summary = importTasks(*ctx, input);
        run.done = summary.status.ok() && summary.imported == 1;
        run.message = describeImport(summary, input).join(QLatin1Char('\n'));
        run.copy = summary.safetyCopy;
    } else if (step == QLatin1String("keys")) {
        auto ctx = db.context();
        ctx->tasks().open();
        for (const Message& m : db.messages.messages) run.message += m.caption + QStringLiteral(": ") + m.text + QLatin1Char('\n');
        sql::Connection check(db.file(), sql::Connection::Mode::ReadOnly, false);
        auto key = check.prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'Tasks_DueDateKey'"));
        run.done = key.step() && key.integer(0) == 1;
        run.copy = copyNamedIn(run.message);
    } else if (step == QLatin1String("repair")) {
        const RepairResult result = repairTaskDatabase(db.file());
        run.done = result.status.ok();
        run.message = result.status ? QStringLiteral("The damaged file is kept as %1.").arg(result.damagedCopy) : result.status.text();
        run.copy = result.damagedCopy;
    }
    return run;
}

const QStringList kSteps = {QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("keys"), QStringLiteral("repair")};

// Limits the size of files this process writes, as a full disk or a quota
// would, while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

}  // namespace

class SafetyCopyTest : public QObject {
    Q_OBJECT
private slots:
    void eachStepKeepsTheDatabaseAsItWas_data();
    void eachStepKeepsTheDatabaseAsItWas();
    void fourthCopyRemovesTheOldest_data();
    void fourthCopyRemovesTheOldest();
    void copyThatCannotBeWrittenStopsTheStep_data();
    void copyThatCannotBeWrittenStopsTheStep();
    void walDatabaseIsCopiedWhole();
};

void SafetyCopyTest::eachStepKeepsTheDatabaseAsItWas_data() {
    QTest::addColumn<QString>("step");
    for (const QString& step : kSteps) QTest::newRow(qPrintable(step)) << step;
}

void SafetyCopyTest::eachStepKeepsTheDatabaseAsItWas() {
    QFETCH(QString, step);
    TempDatabase db;
    fill(db, 40);
    prepare(step, db);
    const QStringList before = tasksOf(db.file());
    const StepRun run = runStep(step, db);
    QVERIFY2(run.done, qPrintable(run.message));
    QVERIFY2(!run.copy.isEmpty(), qPrintable(run.message));
    QVERIFY2(run.message.contains(run.copy), qPrintable(run.message));  // the user is told where it is
    QVERIFY2(QFileInfo(run.copy).fileName().startsWith(QStringLiteral("tasks.before-%1-%2").arg(step, QDate::currentDate().toString(Qt::ISODate))),
             qPrintable(run.copy));
    QCOMPARE(QFileInfo(run.copy).absolutePath(), QFileInfo(db.file()).absolutePath());
    QCOMPARE(inspectDatabaseFile(run.copy), FileKind::TaskDatabase);
    QCOMPARE(tasksOf(run.copy), before);
    // One file, without a journal or -wal beside it.
    for (const char* companion : {"-wal", "-shm", "-journal"}) QVERIFY(!QFile::exists(run.copy + QLatin1String(companion)));
    // And the step went on to change the database.
    if (step == QLatin1String("archive") || step == QLatin1String("import")) QVERIFY(tasksOf(db.file()) != before);
}

void SafetyCopyTest::fourthCopyRemovesTheOldest_data() { eachStepKeepsTheDatabaseAsItWas_data(); }

void SafetyCopyTest::fourthCopyRemovesTheOldest() {
    QFETCH(QString, step);
    TempDatabase db;
    fill(db, 10);
    // Copies of another step, of another database and an older one of
    // another form are not this step's to remove.
    const QStringList strangers = {QStringLiteral("tasks.before-new-2020-01-01-000000.tsk"),
                                   QStringLiteral("other.before-%1-2020-01-01-000000.tsk").arg(step),
                                   QStringLiteral("tasks.before-%1-notes.tsk").arg(step)};
    for (const QString& name : strangers) QVERIFY(QFile::copy(db.file(), db.dir.filePath(name)));
    QStringList copies;
    for (int i = 0; i < 4; ++i) {
        prepare(step, db);
        const StepRun run = runStep(step, db);
        QVERIFY2(run.done && !run.copy.isEmpty(), qPrintable(run.message));
        QVERIFY2(!copies.contains(run.copy), "a copy was written over");
        copies << run.copy;
    }
    QVERIFY2(!QFile::exists(copies[0]), qPrintable(copies[0]));
    for (int i = 1; i < 4; ++i) {
        QVERIFY2(QFile::exists(copies[i]), qPrintable(copies[i]));
        QCOMPARE(inspectDatabaseFile(copies[i]), FileKind::TaskDatabase);
    }
    for (const QString& name : strangers) QVERIFY2(QFile::exists(db.dir.filePath(name)), qPrintable(name));
    QCOMPARE(QDir(db.dir.path()).entryList({QStringLiteral("tasks.before-%1-2*").arg(step)}).size(), 3);
}

// A copy cut short (the file size limit stands for a full disk) stops the
// step before it changes anything, says so, and leaves no part copy.
void SafetyCopyTest::copyThatCannotBeWrittenStopsTheStep_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("said");  // in the step's message
    QTest::newRow("archive") << "archive" << "No records have been archived: no copy of the task database could be kept first";
    QTest::newRow("import") << "import" << "Nothing was imported from";
    QTest::newRow("keys") << "keys" << "Key was not built: Error: (no copy of the file could be kept first";
}

void SafetyCopyTest::copyThatCannotBeWrittenStopsTheStep() {
    QFETCH(QString, step);
    QFETCH(QString, said);
    TempDatabase db;
    fill(db, 200);
    prepare(step, db);
    if (step == QLatin1String("archive")) {
        // The archive is there already: making it is not what fails.
        DatabasePaths paths;
        paths.setFileName(db.dir.filePath(QStringLiteral("archive.tsk")));
        RecordingSink sink;
        WindowContext archive(sink, paths);
        QVERIFY(archive.tasks().openWithRelations());
    }
    const QStringList before = tasksOf(db.file());
    const QByteArray bytes = digest(db.file());
    QVERIFY(QFileInfo(db.file()).size() > 16384);
    StepRun run;
    {
        FileSizeLimit limit(16384);
        run = runStep(step, db);
    }
    QVERIFY2(!run.done, qPrintable(run.message));
    QVERIFY2(run.message.contains(said), qPrintable(run.message));
    QVERIFY2(run.message.contains(QStringLiteral("File too large")), qPrintable(run.message));  // the cause, in the system's words
    QCOMPARE(digest(db.file()), bytes);
    QCOMPARE(tasksOf(db.file()), before);
    QCOMPARE(QDir(db.dir.path()).entryList({QStringLiteral("tasks.before-*")}), QStringList{});
    if (step == QLatin1String("archive")) QCOMPARE(tasksOf(db.dir.filePath(QStringLiteral("archive.tsk"))), QStringList{});
}

// A database in WAL mode with tasks only in its -wal (its program ended
// without a checkpoint): the copy holds them, as one file.
void SafetyCopyTest::walDatabaseIsCopiedWhole() {
    TempDatabase db;
    fill(db, 5);
    {
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, false);
        other.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        sqlite3_db_config(other.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        other.exec(QStringLiteral("INSERT INTO Tasks (TaskDescription) VALUES ('only in the wal')"));
    }
    QVERIFY(QFileInfo(db.file() + QStringLiteral("-wal")).size() > 0);
    const KeptCopy copy = keepSafetyCopy(db.file(), QStringLiteral("new"), QDateTime(QDate(2026, 12, 12), QTime(10, 15)));
    QVERIFY2(copy.status, qPrintable(copy.status.text()));
    QCOMPARE(copy.path, db.dir.filePath(QStringLiteral("tasks.before-new-2026-12-12-101500.tsk")));
    const QStringList copied = tasksOf(copy.path);
    QCOMPARE(copied.size(), 6);
    QVERIFY2(copied.last().startsWith(QStringLiteral("only in the wal|")), qPrintable(copied.last()));
    QVERIFY(!QFile::exists(copy.path + QStringLiteral("-wal")));
    // The same second again: a name of its own.
    const KeptCopy again = keepSafetyCopy(db.file(), QStringLiteral("new"), QDateTime(QDate(2026, 12, 12), QTime(10, 15)));
    QCOMPARE(again.path, db.dir.filePath(QStringLiteral("tasks.before-new-2026-12-12-101500-2.tsk")));
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SafetyCopyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_safety_copy.moc"
