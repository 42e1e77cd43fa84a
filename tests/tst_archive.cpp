// The archive run: which tasks move, with their notes and lookup values;
// the archive file created or grown; "No Records"; the progress window; the
// frame's refusals; and failures that must leave every task in exactly one
// of the two files (a read-only archive, a run killed half way).
#include "app/frame.h"
#include "app/startup.h"
#include "archive/archive_tasks.h"
#include "gui_support.h"
#include "test_support.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <csignal>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

struct Counts {
    QStringList live, archived;  // descriptions, sorted
};

// Opens the file read-only through a context of its own and reads every task with no key. It sorts
// the result so comparisons do not depend on storage order. A file that cannot be opened gives the
// single entry "<cannot open>", which fails any comparison with real descriptions.
QStringList descriptions(const QString& file) {
    DatabasePaths paths;
    paths.setFileName(file);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    if (!ctx.tasks().open(OpenMode::ReadOnly)) return {QStringLiteral("<cannot open>")};
    QStringList out;
    Reader<TaskRecord> r(ctx.tasks(), nullptr);
    r.startAtBeginning();
    while (r.next()) out << ctx.tasks().buffer().TaskDescription;
    out.sort();
    return out;
}

// Any id other than Category or Owner reads the Company table. Duplicates are kept, which
// emptyValuesAddOneRecordEach relies on.
QStringList lookupValues(const QString& file, TableId id) {
    DatabasePaths paths;
    paths.setFileName(file);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    LookupTable& t = id == TableId::Category ? ctx.category() : id == TableId::Owner ? ctx.owner() : ctx.company();
    if (!t.open(OpenMode::ReadOnly)) return {QStringLiteral("<cannot open>")};
    QStringList out;
    Reader<LookupRecord> r(t, nullptr);
    r.startAtBeginning();
    while (r.next()) out << t.buffer().Value;
    out.sort();
    return out;
}

// `archive` and `context` are built from `db`, so `db` must stay the first member.
struct Fixture {
    TempDatabase db;
    QString archive = db.dir.filePath(QStringLiteral("archive.tsk"));
    std::unique_ptr<WindowContext> context = db.context();

    qint64 add(const QString& description, int status, const QString& category = {}, const QString& owner = {},
               const QString& company = {}, const QString& notes = {}) {
        TasksTable& t = context->tasks();
        // Opens the tasks with their relations on first use, so a run of adds shares one open
        // table.
        if (!t.isOpen() && !t.openWithRelations()) qFatal("cannot open");
        TaskRecord r = task(description, category, owner, company);
        // Statuses are passed as plain ints; movesClosedTasksWithTheirValues walks 1 to 7.
        r.Status = quint8(status);
        r.Notes = notes;
        const qint64 at = insertTask(t, r);
        return at;
    }
    void closeTables() { context->tasks().closeWithRelations(); }
    // Runs the archive as the frame does and sets the table names back;
    // the summary at the end is answered and kept in `summaries`.
    void run(std::function<void(ArchiveProgress*)> watch = {}) {
        // add() leaves the tables open, so they are closed before the run.
        closeTables();
        // The watcher is set before ArchiveTasks because the progress window is modal and the run
        // blocks. qobject_cast gives null for any other window, which progressWindow checks.
        if (watch) whenModalOpens([watch](QWidget* w) { watch(qobject_cast<ArchiveProgress*>(w)); });
        // Answers the "ArchiveDone" box with Ok and keeps what it showed.
        BoxesNamed summary(QStringLiteral("ArchiveDone"), QMessageBox::Ok);
        ArchiveTasks(*context, archive, nullptr);
        summaries += summary.seen;
        db.paths.setFileName(db.file());
    }
    QList<SeenMessage> summaries;
};

// The child of killedRunLeavesEveryTaskInOneFile: moves one task per batch
// for ever, saying how many it has moved.
int runChild(const QString& file, const QString& archive) {
    // Returns 2 when the move cannot open or keep its copy. After each one-task batch it prints
    // the running total and flushes, so the parent can read the line at once. It returns 0 as soon
    // as a batch's outcome is not Moved.
    DatabasePaths paths;
    paths.setFileName(file);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    ArchiveMove move(ctx, archive);
    if (!move.open() || !move.keepCopy()) return 2;
    for (;;) {
        const auto batch = move.moveBatch(1);
        std::printf("%lld\n", static_cast<long long>(move.moved()));
        std::fflush(stdout);
        if (batch.outcome != ArchiveMove::Outcome::Moved) return 0;
    }
}

}  // namespace

class ArchiveTest : public QObject {
    Q_OBJECT
private slots:
    void movesClosedTasksWithTheirValues();
    void secondRunGrowsTheArchive();
    void emptyValuesAddOneRecordEach();
    void noClosedTaskChangesNothing();
    void progressWindow();
    void cancelStopsBetweenBatches();
    void readOnlyArchiveMovesNothing();
    void failureMidRun();
    void triggerInTheFileDoesNotRun();
    void killedRunLeavesEveryTaskInOneFile();
    void frameRefusesTheDatabaseInUse_data();
    void frameRefusesTheDatabaseInUse();
};

void ArchiveTest::movesClosedTasksWithTheirValues() {
    Fixture f;
    for (int status = 1; status <= 7; ++status)
        f.add(QStringLiteral("status %1").arg(status), status, QStringLiteral("cat %1").arg(status),
              QStringLiteral("Ann"), QStringLiteral("Acme"), QStringLiteral("notes of %1").arg(status));
    f.add(QStringLiteral("also cancelled"), Cancelled, QStringLiteral("cat 7"), QStringLiteral("ann"), QStringLiteral("Acme"));
    QVERIFY(!QFile::exists(f.archive));
    f.run();
    // With statuses 1 to 7 plus one more Cancelled task, 5 stay and 3 move: status 6, status 7 and
    // "also cancelled". So only statuses 6 and 7 are closed.
    QCOMPARE(descriptions(f.db.file()), (QStringList{"status 1", "status 2", "status 3", "status 4", "status 5"}));
    QCOMPARE(descriptions(f.archive), (QStringList{"also cancelled", "status 6", "status 7"}));
    // The run creates the archive, which did not exist before.
    QCOMPARE(inspectDatabaseFile(f.archive), FileKind::TaskDatabase);
    QCOMPARE(lookupValues(f.archive, TableId::Category), (QStringList{"cat 6", "cat 7"}));
    QCOMPARE(lookupValues(f.archive, TableId::Owner), QStringList{"Ann"});  // once, whatever the case
    QCOMPARE(lookupValues(f.archive, TableId::Company), QStringList{"Acme"});
    // Notes and every field travel with the task.
    DatabasePaths paths;
    paths.setFileName(f.archive);
    RecordingSink sink;
    WindowContext archive(sink, paths);
    QVERIFY(archive.tasks().open(OpenMode::ReadOnly));
    // The description put in the buffer is the value fetched on the key.
    archive.tasks().buffer().TaskDescription = QStringLiteral("status 6");
    QVERIFY(archive.tasks().fetch(*tasksKey("TaskDescriptionKey")));
    QCOMPARE(archive.tasks().buffer().Notes, QStringLiteral("notes of 6"));
    QCOMPARE(archive.tasks().buffer().Status, quint8(Completed));
    QCOMPARE(archive.tasks().buffer().Owner, QStringLiteral("Ann"));
    // The live lookup tables are only read.
    QCOMPARE(lookupValues(f.db.file(), TableId::Owner), QStringList{});
    QVERIFY(f.db.messages.messages.empty());
    // The summary says how many moved, and where the file as it was is kept.
    QCOMPARE(f.summaries.size(), 1);
    // Three tasks moved; the kept copy sits in the database's folder under a name starting
    // "tasks.before-archive-".
    QVERIFY2(f.summaries[0].text.startsWith(QStringLiteral("3 tasks were moved to %1.").arg(f.archive)), qPrintable(f.summaries[0].text));
    QVERIFY2(f.summaries[0].text.contains(QStringLiteral("is kept as %1").arg(f.db.dir.filePath(QStringLiteral("tasks.before-archive-")))),
             qPrintable(f.summaries[0].text));
}

void ArchiveTest::secondRunGrowsTheArchive() {
    Fixture f;
    f.add(QStringLiteral("first"), Completed, QStringLiteral("Home"));
    f.run();
    f.add(QStringLiteral("second"), Cancelled, QStringLiteral("Home"));
    f.add(QStringLiteral("third"), Completed, QStringLiteral("Work"));
    f.run();
    // The second run adds to the file made by the first.
    QCOMPARE(descriptions(f.archive), (QStringList{"first", "second", "third"}));
    // Both runs brought a "Home" task, yet the archive holds "Home" once.
    QCOMPARE(lookupValues(f.archive, TableId::Category), (QStringList{"Home", "Work"}));
    QCOMPARE(descriptions(f.db.file()), QStringList{});
}

void ArchiveTest::emptyValuesAddOneRecordEach() {
    Fixture f;
    f.add(QStringLiteral("a"), Completed);
    f.add(QStringLiteral("b"), Completed);
    f.run();
    // Unlike a repeated value such as "Home", each empty value adds a record of its own: two tasks
    // give two.
    QCOMPARE(lookupValues(f.archive, TableId::Category), (QStringList{"", ""}));
    QCOMPARE(lookupValues(f.archive, TableId::Owner), (QStringList{"", ""}));
}

void ArchiveTest::noClosedTaskChangesNothing() {
    Fixture f;
    f.add(QStringLiteral("open"), Active);
    SeenMessage seen;
    // Set up before the run to take the "No Records" box. No "ArchiveDone" box follows, so
    // `summaries` stays empty.
    answerMessage(QMessageBox::Ok, &seen);
    f.run();
    QCOMPARE(seen.caption, QStringLiteral("No Records"));
    QCOMPARE(seen.text, QStringLiteral("There are no records available to process."));
    QVERIFY(f.summaries.isEmpty());
    // Nothing to move, nothing to keep a copy of.
    QCOMPARE(QDir(f.db.dir.path()).entryList({QStringLiteral("tasks.before-*")}), QStringList{});
    QCOMPARE(descriptions(f.db.file()), QStringList{"open"});
    // The archive is still created, with all four tables, when nothing moves.
    QCOMPARE(descriptions(f.archive), QStringList{});  // created empty, all four tables there
    QCOMPARE(lookupValues(f.archive, TableId::Company), QStringList{});
}

void ArchiveTest::progressWindow() {
    Fixture f;
    for (int i = 0; i < 4; ++i) f.add(QStringLiteral("closed %1").arg(i), Completed);
    // Four closed among eight tasks; the last reading of the window is expected to be "50%
    // Complete".
    for (int i = 0; i < 4; ++i) f.add(QStringLiteral("open %1").arg(i), Pending);
    QString caption, firstText, cancelText;
    QStringList texts;
    f.run([&](ArchiveProgress* window) {
        QVERIFY(window);
        caption = window->windowTitle();
        firstText = window->percentText();
        // Without a close button, Cancel is the only way to end the run early.
        QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
        cancelText = window->findChild<QPushButton*>(QStringLiteral("?Progress:Cancel"))->text();
        texts << window->findChild<QLabel*>(QStringLiteral("?Progress:UserString"))->text();
        // Polls while the run goes on, until the window hides at its end.
        QTRY_VERIFY(!window->isVisible());
        texts << window->percentText();
    });
    QCOMPARE(caption, QStringLiteral("Processing Records"));
    QCOMPARE(firstText, QStringLiteral("0% Completed"));
    QCOMPARE(cancelText, QStringLiteral("Cancel"));
    QCOMPARE(texts, (QStringList{"Archiving closed or canceled tasks...", "50% Complete"}));
}

void ArchiveTest::cancelStopsBetweenBatches() {
    Fixture f;
    {
        // The comma operator opens the tables with their relations and then yields the connection,
        // so all 20000 inserts commit together.
        sql::Transaction tx(*(f.context->tasks().openWithRelations(), f.context->tasks().connection()));
        // Zero-padded, e.g. "closed 00042", so every name is unique.
        for (int i = 0; i < 20000; ++i) f.add(QStringLiteral("closed %1").arg(i, 5, 10, QLatin1Char('0')), Completed);
        tx.commit();
    }
    f.run([](ArchiveProgress* window) {
        // Clicks Cancel once the percentage has moved off 0%, that is, after the run has reported
        // progress.
        QTRY_VERIFY(window->percentText() != QLatin1String("0% Completed"));
        window->findChild<QPushButton*>(QStringLiteral("?Progress:Cancel"))->click();
    });
    const QStringList live = descriptions(f.db.file()), archived = descriptions(f.archive);
    QVERIFY(!archived.isEmpty());
    QVERIFY2(!live.isEmpty(), "the run finished before Cancel: make the table larger");
    // Every task is in exactly one of the two files.
    QCOMPARE(live.size() + archived.size(), 20000);
    for (const QString& d : archived) QVERIFY(!live.contains(d));
}

void ArchiveTest::readOnlyArchiveMovesNothing() {
    Fixture f;
    f.add(QStringLiteral("done"), Completed, QStringLiteral("Home"));
    f.add(QStringLiteral("open"), Active);
    {   // an existing archive the user may not write
        DatabasePaths paths;
        paths.setFileName(f.archive);
        RecordingSink sink;
        WindowContext archive(sink, paths);
        QVERIFY(archive.tasks().openWithRelations());
        insertTask(archive.tasks(), task(QStringLiteral("archived earlier")));
    }
    // Read-only for the owner; under a user who may write it anyway, the test cannot fail the
    // insert and is skipped.
    QVERIFY(QFile::setPermissions(f.archive, QFile::ReadOwner | QFile::ReadUser));
    if (QFileInfo(f.archive).isWritable()) QSKIP("running as a user who may write any file");
    f.run();
    QCOMPARE(descriptions(f.db.file()), (QStringList{"done", "open"}));
    QCOMPARE(descriptions(f.archive), QStringList{"archived earlier"});
    QStringList captions;
    for (const Message& m : f.db.messages.messages) captions << m.caption;
    // The failed insert is reported, and neither file changes.
    QVERIFY2(captions.contains(QStringLiteral("Record Insert Error")), qPrintable(captions.join(QStringLiteral(", "))));
}

// A failure in the middle of a run, injected by a check another tool added
// to the archive's table: the batch in hand rolls back as a whole.
void ArchiveTest::failureMidRun() {
    Fixture f;
    {
        sql::Transaction tx(*(f.context->tasks().openWithRelations(), f.context->tasks().connection()));
        for (int i = 0; i < 1000; ++i) f.add(QStringLiteral("task %1").arg(i, 4, 10, QLatin1Char('0')), Completed);
        tx.commit();
    }
    f.closeTables();
    {   // the archive exists already, its Tasks table made with a check that refuses one task
        DatabasePaths paths;
        paths.setFileName(f.archive);
        RecordingSink sink;
        WindowContext archive(sink, paths);
        QVERIFY(archive.tasks().openWithRelations());
    }
    {
        // Opens the archive directly to replace its Tasks table. chop(1) removes the closing
        // parenthesis of the CREATE TABLE statement, so the constraint is added inside it.
        // Dropping the table drops its indexes, so they are made again.
        sql::Connection other(f.archive, sql::Connection::Mode::ReadWrite, false);
        QString create = tableDef(TableId::Tasks).createTableSql();
        create.chop(1);
        other.exec(QStringLiteral("DROP TABLE Tasks"));
        other.exec(create + QStringLiteral(", CONSTRAINT injected_failure CHECK (TaskDescription <> 'task 0700'))"));
        for (const auto& k : tableDef(TableId::Tasks).keys) other.exec(tableDef(TableId::Tasks).createIndexSql(k));
        other.exec(tableDef(TableId::Tasks).createUnfoldedIndexSql());
    }
    f.run();
    QVERIFY(!f.db.messages.messages.empty());
    QCOMPARE(f.db.messages.messages.back().caption, QStringLiteral("Record Insert Error"));
    QVERIFY(f.db.messages.messages.back().text.contains(QStringLiteral("injected_failure")));
    QVERIFY(f.db.messages.messages.back().text.contains(QStringLiteral("Process:View")));
    const QStringList live = descriptions(f.db.file()), archived = descriptions(f.archive);
    QCOMPARE(live.size() + archived.size(), 1000);
    QVERIFY(live.contains(QStringLiteral("task 0700")));
    QVERIFY(!archived.contains(QStringLiteral("task 0700")));
    // Tasks before the failing batch stay moved, "task 0700" stays live, and no task is in both
    // files.
    QVERIFY(archived.contains(QStringLiteral("task 0000")));  // batches before the failure stay moved
    for (const QString& d : archived) QVERIFY(!live.contains(d));
}

// A trigger another tool stored in the file does not run inside the program:
// it can neither stop a run nor add work to it.
void ArchiveTest::triggerInTheFileDoesNotRun() {
    Fixture f;
    {
        sql::Transaction tx(*(f.context->tasks().openWithRelations(), f.context->tasks().connection()));
        for (int i = 0; i < 1000; ++i) f.add(QStringLiteral("task %1").arg(i, 4, 10, QLatin1Char('0')), Completed);
        tx.commit();
    }
    f.closeTables();
    // The trigger would abort deleting "task 0700" from the live file. All 1000 tasks moving shows
    // it never fired.
    sql::Connection(f.db.file(), sql::Connection::Mode::ReadWrite, false)
        .exec(QStringLiteral("CREATE TRIGGER fail BEFORE DELETE ON Tasks WHEN OLD.TaskDescription = 'task 0700' "
                             "BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
    f.run();
    QVERIFY(descriptions(f.db.file()).isEmpty());
    QCOMPARE(descriptions(f.archive).size(), 1000);
}

void ArchiveTest::killedRunLeavesEveryTaskInOneFile() {
    Fixture f;
    {
        sql::Transaction tx(*(f.context->tasks().openWithRelations(), f.context->tasks().connection()));
        // Odd numbers are Completed and even ones Pending, so 1000 of 2000 are closed.
        for (int i = 0; i < 2000; ++i) f.add(QStringLiteral("task %1").arg(i, 4, 10, QLatin1Char('0')), i % 2 ? Completed : Pending);
        tx.commit();
    }
    f.closeTables();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both paths go to the child in one variable, split on the newline in main().
    env.insert(QStringLiteral("ARCHIVE_CHILD"), f.db.file() + QLatin1Char('\n') + f.archive);
    child.setProcessEnvironment(env);
    // The child is this same test program; main() sees ARCHIVE_CHILD and runs runChild.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    qint64 moved = 0;
    // Reads until the child reports at least 100 moved or stays silent for 10 seconds; the last
    // line read gives the count.
    while (moved < 100 && child.waitForReadyRead(10000))
        while (child.canReadLine()) moved = child.readLine().trimmed().toLongLong();
    QVERIFY2(moved >= 100, "the child did not get going");
    ::kill(pid_t(child.processId()), SIGKILL);  // in the middle of a batch, most likely
    child.waitForFinished();
    const QStringList live = descriptions(f.db.file()), archived = descriptions(f.archive);
    QCOMPARE(live.size() + archived.size(), 2000);
    // At least the 100 reported moved and fewer than all 1000 closed tasks, so the kill came
    // mid-run.
    QVERIFY(archived.size() >= 100 && archived.size() < 1000);
    QStringList all = live + archived;
    // After removing duplicates 2000 remain, so no description is in both files.
    all.removeDuplicates();
    QCOMPARE(all.size(), 2000);
    // mid(5) strips "task ", e.g. "task 0123" gives 123, which is odd and so Completed.
    for (const QString& d : archived) QVERIFY(d.mid(5).toInt() % 2 == 1);  // only closed tasks moved
}

// Four names for the file that is open: the path itself, one through "..", a symbolic link to it,
// and the same base name with another extension.
void ArchiveTest::frameRefusesTheDatabaseInUse_data() {
    QTest::addColumn<QString>("form");
    QTest::newRow("same path") << "same";
    QTest::newRow("with ..") << "dots";
    QTest::newRow("through a link") << "link";
    QTest::newRow("other extension") << "extension";
}

void ArchiveTest::frameRefusesTheDatabaseInUse() {
    QFETCH(QString, form);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    DatabasePaths paths;
    // Program files are kept beside the temporary folder, and begin() sets `paths` to the database
    // in use.
    Startup startup(locateProgramFiles(keepFilesBesideProgram(dir.path())), paths);
    startup.begin();
    RecordingSink sink;
    WindowContext context(sink, paths);
    QVERIFY(context.tasks().openWithRelations());
    insertTask(context.tasks(), task(QStringLiteral("done")));
    // Changed to Completed so there is a task the archive would move.
    context.tasks().buffer().Status = Completed;
    QVERIFY(context.tasks().change());
    context.tasks().closeWithRelations();
    const QString inUse = paths.fileName();
    QString chosen = inUse;
    // "sub/.." leads back to the folder, so this names the same file as `inUse`.
    if (form == QLatin1String("dots")) chosen = dir.filePath(QStringLiteral("sub/../Ostrelin.tsk"));
    if (form == QLatin1String("link")) {
        chosen = dir.filePath(QStringLiteral("sub/alias.tsk"));
        QVERIFY(QFile::link(inUse, chosen));
    }
    // A name with another extension; the test expects it to be refused too.
    if (form == QLatin1String("extension")) chosen = dir.filePath(QStringLiteral("Ostrelin.dat"));
    Main frame(startup, context);
    frame.setSplashEnabled(false);
    frame.setFileChooser([&](QWidget*, const FileDialogSpec& spec) {
        // Returns `chosen` only for the archive dialog that does not confirm overwriting; any
        // other dialog gets an empty answer.
        if (spec.title != QLatin1String("Select Archive Task Database") || spec.confirmOverwrite) return QString();
        return chosen;
    });
    SeenMessage seen;
    // Takes the "Archive Tasks?" question; the handler below takes the next box, the refusal, and
    // records it.
    answerMessage(QMessageBox::Yes);  // "Archive Tasks?"
    whenModalOpens([&](QWidget*) {
        // the question is answered above; the next box is the refusal
        answerMessage(QMessageBox::Ok, &seen);
    });
    frame.findChild<QAction*>(QStringLiteral("?FileArchiveTasks"))->trigger();
    QCOMPARE(seen.caption, QStringLiteral("Archive Task Database Aborted"));
    QCOMPARE(seen.text, QStringLiteral("You are not allowed to archive tasks to the Task Database that is currently open. "
                                       "No records have been archived."));
    // The live file keeps its task and `paths` still names it.
    QCOMPARE(descriptions(inUse), QStringList{"done"});
    QCOMPARE(paths.fileName(), inUse);
}

int main(int argc, char* argv[]) {
    const QByteArray child = qgetenv("ARCHIVE_CHILD");
    // In the child, only runChild runs, under a QCoreApplication; its result is the exit code.
    // value() gives an empty string for a missing part.
    if (!child.isEmpty()) {
        QCoreApplication app(argc, argv);
        const QStringList files = QString::fromLocal8Bit(child).split(QLatin1Char('\n'));
        return runChild(files.value(0), files.value(1));
    }
    QApplication app(argc, argv);
    ArchiveTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_archive.moc"
