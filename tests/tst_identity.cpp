// Who a task is: a Uid that no other task ever takes, kept through edits,
// archive, export and import, and files of every earlier version; changes
// found by it, and saved as merges of what each side changed.
#include "test_support.h"

#include "data/store/migrations.h"
#include "data/exchange/task_export.h"
#include "data/core/task_fields.h"
#include "data/exchange/task_import.h"
#include "data/store/task_store.h"

#include <QProcess>
#include <QUuid>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Runs SQL through the stock sqlite3 tool: another program, with no idea
// of Uids or change times.
void otherProgram(const QString& file, const QString& sql) {
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {file, sql});
    QVERIFY2(tool.waitForFinished(30000), "sqlite3 did not end");
    QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, tool.readAllStandardError().constData());
}

QStringList column(const QString& file, const QString& query) {
    sql::Connection c(file, sql::Connection::Mode::ReadOnly, false);
    auto stmt = c.prepare(query);
    QStringList out;
    while (stmt.step()) out << stmt.text(0);
    return out;
}

QString fixturePath(const char* name) { return QStringLiteral(OSTRELIN_FIXTURES "/") + QLatin1String(name); }

// A task database made from one of the fixtures: the SQL a given version
// of the program would have stored.
void makeFromFixture(const QString& file, const char* fixture) {
    QFile sqlFile(fixturePath(fixture));
    QVERIFY(sqlFile.open(QIODevice::ReadOnly));
    sql::Connection c(file, sql::Connection::Mode::ReadWrite, true);
    c.exec(QString::fromUtf8(sqlFile.readAll()));
}

}  // namespace

class IdentityTest : public QObject {
    Q_OBJECT
private slots:
    void staleRecordIsNeverAnother_data();
    void staleRecordIsNeverAnother();
    void savesMergeWhatEachSideChanged_data();
    void savesMergeWhatEachSideChanged();
    void identityKeptThroughEditExportImport();
    void identityKeptThroughArchive();
    void olderFilesAreMigratedOrReadAsTheyAre_data();
    void olderFilesAreMigratedOrReadAsTheyAre();
    void foreignRowsGetTheirOwnUid();
    void importOfSomeFieldsKeepsTheOthers();
    void archiveTakesATaskItHoldsAlready();
    void openingReadsWhileAnotherProgramWrites();
    void olderTableWithoutSortCopies();
};

// The other side deletes the newest record and adds one, which SQLite gives
// the freed position; this side still holds the deleted one. Deleting or
// changing it must not touch the new record.
void IdentityTest::staleRecordIsNeverAnother_data() {
    QTest::addColumn<bool>("task");           // else a category
    QTest::addColumn<bool>("otherProcess");   // the sqlite3 tool, else a second context of this one
    QTest::addColumn<bool>("remove");         // else a change (a rename)
    for (bool task : {true, false})
        for (bool process : {false, true})
            for (bool remove : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3")
                                             .arg(task ? "task" : "category", process ? "other program" : "other window",
                                                  remove ? "delete" : "change")))
                    << task << process << remove;
}

void IdentityTest::staleRecordIsNeverAnother() {
    QFETCH(bool, task);
    QFETCH(bool, otherProcess);
    QFETCH(bool, remove);
    TempDatabase db;
    auto here = db.context();
    auto there = db.context();
    TableBase& mine = task ? static_cast<TableBase&>(here->tasks()) : here->category();
    const QString table = task ? QStringLiteral("Tasks") : QStringLiteral("Category");
    const QString field = task ? QStringLiteral("TaskDescription") : QStringLiteral("Category");
    QVERIFY(mine.open());
    const auto add = [&](WindowContext& ctx, const QString& text) {
        if (task) return insertTask(ctx.tasks(), test::task(text));
        ctx.category().clear();
        ctx.category().buffer().Value = text;
        if (!ctx.category().insert()) qFatal("insert failed");
        return ctx.category().position();
    };
    add(*here, QStringLiteral("Older"));
    const qint64 newest = add(*here, QStringLiteral("Stale"));  // this side holds it in its buffer

    if (otherProcess) {
        otherProgram(db.file(), QStringLiteral("DELETE FROM %1 WHERE rowid = %2; INSERT INTO %1 (%3) VALUES ('Fresh');")
                                    .arg(table).arg(newest).arg(field));
    } else {
        TableBase& theirs = task ? static_cast<TableBase&>(there->tasks()) : there->category();
        QVERIFY(theirs.open());
        QVERIFY(task ? there->tasks().fetchPosition(newest) : there->category().fetchPosition(newest));
        QVERIFY(theirs.remove());
        add(*there, QStringLiteral("Fresh"));
    }
    // The fixture shows the fault: the new record took the freed position.
    QCOMPARE(column(db.file(), QStringLiteral("SELECT %1 FROM %2 WHERE rowid = %3").arg(field, table).arg(newest)),
             QStringList{QStringLiteral("Fresh")});

    if (task) here->tasks().buffer().TaskDescription = QStringLiteral("Mine");
    else here->category().buffer().Value = QStringLiteral("Mine");
    QVERIFY(!(remove ? mine.remove() : mine.change()));
    QCOMPARE(mine.lastError(), QStringLiteral("the record no longer exists"));
    QCOMPARE(column(db.file(), QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(field, table)),
             (QStringList{QStringLiteral("Older"), QStringLiteral("Fresh")}));
    // Read again by who it was, it is gone; the position alone would find the new one.
    QVERIFY(task ? !here->tasks().fetchRecord(newest, here->tasks().buffer().identity.uid)
                 : !here->category().fetchRecord(newest, here->category().buffer().identity.uid));
    QVERIFY(mine.lastMissedRecord());
}

// The form read a task; meanwhile another window or program changed it.
// Saving writes only the fields the form changed; the user is asked only
// where both sides changed the same field to different values.
void IdentityTest::savesMergeWhatEachSideChanged_data() {
    QTest::addColumn<bool>("otherProcess");
    QTest::addColumn<QString>("theirField");   // the field the other side changed
    QTest::addColumn<QString>("theirValue");
    QTest::addColumn<bool>("keepMine");        // the answer when asked
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("storedNotes");
    QTest::addColumn<int>("storedPriority");
    for (bool process : {false, true}) {
        const QString who = process ? QStringLiteral("other program: ") : QStringLiteral("other window: ");
        QTest::newRow(qPrintable(who + "notes there, priority here")) << process << "Notes" << "their notes" << false << false
                                                                      << int(ChangeOutcome::Written) << "their notes" << int(High);
        QTest::newRow(qPrintable(who + "priority on both, keep mine")) << process << "Priority" << "3" << true << true
                                                                       << int(ChangeOutcome::Written) << "first notes" << int(High);
        QTest::newRow(qPrintable(who + "priority on both, back to the form"))
            << process << "Priority" << "3" << false << true << int(ChangeOutcome::ChangedElsewhere) << "first notes" << int(Low);
        QTest::newRow(qPrintable(who + "priority on both, same value")) << process << "Priority" << "1" << false << false
                                                                        << int(ChangeOutcome::Written) << "first notes" << int(High);
    }
}

void IdentityTest::savesMergeWhatEachSideChanged() {
    QFETCH(bool, otherProcess);
    QFETCH(QString, theirField);
    QFETCH(QString, theirValue);
    QFETCH(bool, keepMine);
    QFETCH(bool, asked);
    QFETCH(int, outcome);
    QFETCH(QString, storedNotes);
    QFETCH(int, storedPriority);
    TempDatabase db;
    auto here = db.context();
    auto there = db.context();
    QVERIFY(here->tasks().open());
    TaskRecord first = task(QStringLiteral("Shared"));
    first.Notes = QStringLiteral("first notes");
    first.Priority = Medium;
    const qint64 at = insertTask(here->tasks(), first);
    QVERIFY(here->tasks().fetchPosition(at));
    const TaskRecord asRead = here->tasks().buffer();

    if (otherProcess) {
        otherProgram(db.file(), QStringLiteral("UPDATE Tasks SET %1 = '%2' WHERE rowid = %3").arg(theirField, theirValue).arg(at));
    } else {
        QVERIFY(there->tasks().open());
        QVERIFY(there->tasks().fetchPosition(at));
        taskField(theirField)->setValue(there->tasks().buffer(), theirField == QLatin1String("Notes") ? QVariant(theirValue) : QVariant(theirValue.toLongLong()));
        QVERIFY(there->tasks().change());
    }

    here->tasks().buffer().Priority = High;  // what the form changed
    QStringList askedAbout;
    const ChangeOutcome result = saveTaskChanges(here->tasks(), asRead, [&](const QStringList& both) {
        askedAbout = both;
        return keepMine;
    });
    QCOMPARE(int(result), outcome);
    QCOMPARE(askedAbout, asked ? QStringList{QStringLiteral("Priority")} : QStringList{});
    QCOMPARE(column(db.file(), QStringLiteral("SELECT Notes FROM Tasks")), QStringList{storedNotes});
    QCOMPARE(column(db.file(), QStringLiteral("SELECT Priority FROM Tasks")), QStringList{QString::number(storedPriority)});
    QCOMPARE(column(db.file(), QStringLiteral("SELECT Uid FROM Tasks")), QStringList{asRead.identity.uid});
    if (result == ChangeOutcome::Written) {
        // The form's buffer holds the task as stored, who it is and its change time too.
        const TaskRecord saved = here->tasks().buffer();
        QVERIFY(there->tasks().open());
        QVERIFY(there->tasks().fetchRecord(0, asRead.identity.uid));
        QVERIFY(there->tasks().buffer() == saved);
        QVERIFY(saved.identity.modified > asRead.identity.modified);
    } else {
        QCOMPARE(here->tasks().buffer().Priority, quint8(High));  // the form keeps what was typed
    }
}

// Edited, exported and imported again (into the same file and into
// another), a task stays the one task it was.
void IdentityTest::identityKeptThroughEditExportImport() {
    for (ExchangeFormat format : {ExchangeFormat::Csv, ExchangeFormat::ICalendar}) {
        TempDatabase db;
        auto ctx = db.context();
        TasksTable& tasks = ctx->tasks();
        QVERIFY(tasks.open());
        const qint64 a = insertTask(tasks, task(QStringLiteral("Alpha")));
        insertTask(tasks, task(QStringLiteral("Beta")));
        QVERIFY(tasks.fetchPosition(a));
        const RecordIdentity before = tasks.buffer().identity;
        tasks.buffer().Notes = QStringLiteral("edited");
        QVERIFY(tasks.change());
        QVERIFY(tasks.fetchPosition(a));
        QCOMPARE(tasks.buffer().identity.uid, before.uid);
        QVERIFY(tasks.buffer().identity.modified > before.modified);

        const QString file = db.dir.filePath(format == ExchangeFormat::Csv ? QStringLiteral("out.csv") : QStringLiteral("out.ics"));
        QCOMPARE(exportTasks(tasks, nullptr, {}, format, file).status.kind(), Status::Kind::Ok);
        // Changed here after the export: the import brings the exported value back.
        tasks.buffer().Notes = QStringLiteral("changed after the export");
        QVERIFY(tasks.change());
        const QStringList uids = column(db.file(), QStringLiteral("SELECT Uid FROM Tasks ORDER BY rowid"));
        tasks.close();

        ImportSummary again = importTasks(*ctx, file);
        QCOMPARE(again.status.kind(), Status::Kind::Ok);
        QCOMPARE(again.imported, qint64(0));
        QCOMPARE(again.updated, qint64(1));
        QCOMPARE(again.unchanged, qint64(1));
        QCOMPARE(column(db.file(), QStringLiteral("SELECT Uid FROM Tasks ORDER BY rowid")), uids);
        QCOMPARE(column(db.file(), QStringLiteral("SELECT Notes FROM Tasks ORDER BY rowid")), (QStringList{QStringLiteral("edited"), QString()}));

        TempDatabase other;
        auto elsewhere = other.context();
        const ImportSummary copied = importTasks(*elsewhere, file);
        QCOMPARE(copied.imported, qint64(2));
        QCOMPARE(column(other.file(), QStringLiteral("SELECT Uid FROM Tasks ORDER BY rowid")), uids);
    }
}

void IdentityTest::identityKeptThroughArchive() {
    TempDatabase db;
    auto ctx = db.context();
    TaskRecord closed = task(QStringLiteral("Done"));
    closed.Status = Completed;
    {
        QVERIFY(ctx->tasks().open());
        insertTask(ctx->tasks(), closed);
        insertTask(ctx->tasks(), task(QStringLiteral("Open")));
        ctx->tasks().close();
    }
    const QString uid = column(db.file(), QStringLiteral("SELECT Uid FROM Tasks WHERE TaskDescription = 'Done'")).value(0);
    QVERIFY(!uid.isEmpty());
    const QString archive = db.dir.filePath(QStringLiteral("archive.tsk"));
    {
        ArchiveMove move(*ctx, archive);
        QVERIFY(move.open());
        QVERIFY(move.keepCopy());
        QCOMPARE(int(move.moveBatch(100).outcome), int(ArchiveMove::Outcome::Finished));
    }
    QCOMPARE(column(archive, QStringLiteral("SELECT Uid FROM Tasks")), QStringList{uid});
    QCOMPARE(column(db.file(), QStringLiteral("SELECT count(*) FROM Tasks WHERE Uid = '%1'").arg(uid)), QStringList{QStringLiteral("0")});
    // The list values the archive file was given have identities of their own.
    QCOMPARE(column(archive, QStringLiteral("SELECT count(*) FROM Category WHERE Uid IS NULL")), QStringList{QStringLiteral("0")});
}

// A file of each earlier version: opened for writing it is brought up to
// date (every record gets a Uid, sort copies folded by today's rule);
// opened read-only it is read as it is, never refused.
void IdentityTest::olderFilesAreMigratedOrReadAsTheyAre_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QStringList>("order");  // by description
    const QStringList today{QStringLiteral("Ärger im Büro"), QStringLiteral("Call the bank"), QStringLiteral("Plan the trip")};
    for (const char* fixture : {"version1.sql", "version2.sql", "version3.sql"})
        for (bool readOnly : {false, true}) {
            // Read as it is, a file of version 1 sorts by its own copies, which kept the accents.
            const QStringList order = readOnly && QLatin1String(fixture) == QLatin1String("version1.sql")
                                          ? QStringList{today[1], today[2], today[0]}
                                          : today;
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(fixture), readOnly ? "read-only" : "read-write")))
                << QString::fromLatin1(fixture) << readOnly << order;
        }
}

void IdentityTest::olderFilesAreMigratedOrReadAsTheyAre() {
    QFETCH(QString, fixture);
    QFETCH(bool, readOnly);
    QFETCH(QStringList, order);
    QCOMPARE(kSchemaVersion, currentSchemaVersion());
    TempDatabase db;
    makeFromFixture(db.file(), qPrintable(fixture));
    const QString version = column(db.file(), QStringLiteral("PRAGMA user_version")).value(0);
    auto ctx = db.context();
    QVERIFY(ctx->tasks().openWithRelations(readOnly ? OpenMode::ReadOnly : OpenMode::ReadWrite));
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("TaskDescriptionKey")), order);
    TaskView view(ctx->tasks());
    const auto rows = view.page(TaskView::From::Start, {}, 10);
    QCOMPARE(rows.size(), size_t(3));
    ctx->tasks().closeWithRelations();
    QVERIFY(db.messages.messages.empty());
    const bool hadIdentity = fixture == QLatin1String("version3.sql");
    if (readOnly) {
        QCOMPARE(ctx->tasks().hasIdentity(), hadIdentity);
        QCOMPARE(rows.front().uid.isEmpty(), !hadIdentity);
        QCOMPARE(column(db.file(), QStringLiteral("PRAGMA user_version")).value(0), version);  // untouched
        return;
    }
    QCOMPARE(column(db.file(), QStringLiteral("PRAGMA user_version")), QStringList{QString::number(kSchemaVersion)});
    for (const char* table : {"Tasks", "Category", "Company", "Owner"}) {
        QCOMPARE(column(db.file(), QStringLiteral("SELECT count(*) FROM %1 WHERE Uid IS NULL OR Modified = 0").arg(QLatin1String(table))),
                 QStringList{QStringLiteral("0")});
        const QStringList uids = column(db.file(), QStringLiteral("SELECT Uid FROM %1").arg(QLatin1String(table)));
        QCOMPARE(QSet<QString>(uids.begin(), uids.end()).size(), uids.size());
    }
    QVERIFY(!QUuid::fromString(rows.front().uid).isNull());
    QCOMPARE(column(db.file(), QStringLiteral("SELECT count(*) FROM JournalStep")), QStringList{QStringLiteral("0")});
    QCOMPARE(column(db.file(), QStringLiteral("SELECT TaskDescription_ci FROM Tasks WHERE rowid = 1")), QStringList{QStringLiteral("arger im buro")});
}

// Rows another program adds have no Uid: each gets its own when the file is
// next opened, and a Uid another program copied onto a second row is
// replaced there.
void IdentityTest::foreignRowsGetTheirOwnUid() {
    TempDatabase db;
    {
        auto ctx = db.context();
        QVERIFY(ctx->tasks().open());
        insertTask(ctx->tasks(), task(QStringLiteral("Ours")));
    }
    otherProgram(db.file(), QStringLiteral("INSERT INTO Tasks (TaskDescription) VALUES ('Theirs 1'), ('Theirs 2');"
                                           "DROP INDEX Tasks_Uid;"
                                           "INSERT INTO Tasks (TaskDescription, Uid) SELECT 'Copy', Uid FROM Tasks WHERE rowid = 1;"));
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    const QStringList uids = column(db.file(), QStringLiteral("SELECT Uid FROM Tasks ORDER BY rowid"));
    QCOMPARE(uids.size(), 4);
    QCOMPARE(QSet<QString>(uids.begin(), uids.end()).size(), 4);
    for (const QString& uid : uids) QVERIFY2(!QUuid::fromString(uid).isNull(), qPrintable(uid));
    QCOMPARE(column(db.file(), QStringLiteral("SELECT Uid FROM Tasks WHERE TaskDescription = 'Ours'")), QStringList{uids.front()});
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("TaskDescriptionKey")),
             (QStringList{QStringLiteral("Copy"), QStringLiteral("Ours"), QStringLiteral("Theirs 1"), QStringLiteral("Theirs 2")}));
}

// A CSV file that names only some fields, with the Uids of tasks of the
// database: those fields change, the others stay as they are.
void IdentityTest::importOfSomeFieldsKeepsTheOthers() {
    TempDatabase db;
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    TaskRecord t = task(QStringLiteral("Old name"));
    t.Notes = QStringLiteral("keep these notes");
    t.Priority = High;
    insertTask(ctx->tasks(), t);
    const QString uid = ctx->tasks().buffer().identity.uid;
    ctx->tasks().close();
    const QString file = db.dir.filePath(QStringLiteral("rename.csv"));
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write(QStringLiteral("Uid,TaskDescription\n%1,New name\n").arg(uid).toUtf8());
    csv.close();
    const ImportSummary s = importTasks(*ctx, file);
    QCOMPARE(s.updated, qint64(1));
    QCOMPARE(column(db.file(), QStringLiteral("SELECT TaskDescription || '|' || Notes || '|' || Priority FROM Tasks")),
             QStringList{QStringLiteral("New name|keep these notes|1")});
}

// A task whose Uid the archive file holds already (it was imported back
// from there) replaces that copy; the run does not stop at it.
void IdentityTest::archiveTakesATaskItHoldsAlready() {
    TempDatabase db;
    auto ctx = db.context();
    TaskRecord closed = task(QStringLiteral("Done again"));
    closed.Status = Completed;
    QVERIFY(ctx->tasks().open());
    insertTask(ctx->tasks(), closed);
    ctx->tasks().close();
    const QString archive = db.dir.filePath(QStringLiteral("archive.tsk"));
    QVERIFY(QFile::copy(db.file(), archive));  // the archive began as a copy of the file
    otherProgram(archive, QStringLiteral("UPDATE Tasks SET TaskDescription = 'Done'"));
    ArchiveMove move(*ctx, archive);
    QVERIFY(move.open());
    QVERIFY(move.keepCopy());
    QCOMPARE(int(move.moveBatch(100).outcome), int(ArchiveMove::Outcome::Finished));
    move.close();
    QCOMPARE(column(archive, QStringLiteral("SELECT TaskDescription FROM Tasks")), QStringList{QStringLiteral("Done again")});
    QCOMPARE(column(db.file(), QStringLiteral("SELECT count(*) FROM Tasks")), QStringList{QStringLiteral("0")});
}

// Opening a table only reads when its records all have their identity: a
// window opens while another program holds the file for a long write.
void IdentityTest::openingReadsWhileAnotherProgramWrites() {
    TempDatabase db;
    {
        auto ctx = db.context();
        QVERIFY(ctx->tasks().openWithRelations());
        insertTask(ctx->tasks(), task(QStringLiteral("One")));
    }
    sql::Connection writer(db.file(), sql::Connection::Mode::ReadWrite, false);
    writer.exec(QStringLiteral("BEGIN IMMEDIATE"));
    auto ctx = db.context();
    QVERIFY(ctx->tasks().openWithRelations());
    QCOMPARE(descriptionsInOrder(ctx->tasks(), nullptr), QStringList{QStringLiteral("One")});
    writer.exec(QStringLiteral("ROLLBACK"));
}

// A table of an older file that lacks its sort copies (another tool made
// it) gets them first and its identity after them, where Repair looks.
void IdentityTest::olderTableWithoutSortCopies() {
    TempDatabase db;
    makeFromFixture(db.file(), "version2.sql");
    otherProgram(db.file(), QStringLiteral("CREATE TABLE Bare (Owner TEXT NOT NULL DEFAULT '');"
                                           "INSERT INTO Bare SELECT Owner FROM Owner; DROP TABLE Owner;"
                                           "ALTER TABLE Bare RENAME TO Owner;"));
    auto ctx = db.context();
    QVERIFY(ctx->owner().open());
    QCOMPARE(column(db.file(), QStringLiteral("SELECT group_concat(name, ' ') FROM pragma_table_info('Owner')")),
             QStringList{QStringLiteral("Owner Owner_ci Uid Modified")});
    QCOMPARE(column(db.file(), QStringLiteral("SELECT count(*) FROM Owner WHERE Uid IS NULL")), QStringList{QStringLiteral("0")});
}

QTEST_GUILESS_MAIN(IdentityTest)
#include "tst_identity.moc"
