// What opening a table does with files it cannot use as they are.
#include "test_support.h"
#include "data/recovery/repair.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Returns the SHA-256 of the whole file, or an empty array when the file cannot be opened. It is
// used to prove a refused file was not altered.
QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Creates the file or overwrites it with `bytes`. The QFile closes when it goes out of scope, so
// the bytes are on disk before the caller opens the path.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Opens Tasks with its lookup tables so that all exist in the file, then adds `tasks` tasks named
// "Task 0", "Task 1" and so on. The context is released on return, so the file is closed before a
// test changes its permissions.
void makeDatabase(TempDatabase& db, int tasks = 3) {
    auto ctx = db.context();
    QVERIFY(ctx->tasks().openWithRelations());
    for (int i = 0; i < tasks; ++i) insertTask(ctx->tasks(), task(QStringLiteral("Task %1").arg(i)));
}

void expectMessage(const TempDatabase& db, size_t index, const QString& caption, const QString& text,
                   MessageLevel level) {
    // Checks the count first so the index below cannot run past the end of the recorded messages.
    QVERIFY2(db.messages.messages.size() > index, "message missing");
    const Message& m = db.messages.messages[index];
    QCOMPARE(m.caption, caption);
    QCOMPARE(m.text, text);
    QCOMPARE(m.level, level);
}

// The address messages use for the Tasks table comes from the paths object, not from db.file().
// The expected texts are built from it.
QString tasksAddress(const TempDatabase& db) { return db.paths.tableFileName(TableId::Tasks); }

}  // namespace

class OpenFailuresTest : public QObject {
    Q_OBJECT
private slots:
    void missingTableIsCreated();
    void missingFolderIsFatal();
    void readOnlyFileOpensReadOnly();
    void readOnlyFolderOpensReadOnly();
    void readOnlyFileCannotCreateMissingTable();
    void unreadableFileIsFatal();
    void damagedKeysAreRebuilt();
    void keysThatCannotBeRebuiltAreFatal();
    void foreignFilesAreRefusedAndLeftUnchanged_data();
    void foreignFilesAreRefusedAndLeftUnchanged();
    void notRegularFilesAreRefusedWithoutWaiting_data();
    void notRegularFilesAreRefusedWithoutWaiting();
    void tableWithoutOurFieldsNamesOnlyTheFields_data();
    void tableWithoutOurFieldsNamesOnlyTheFields();
    void rowsAddedByAnotherToolAreInEveryOrder();
    void olderFilesAreRefoldedOnce();
    void triggersStoredInTheFileDoNotRun();
    void damagedFilesAreReportedAndRepaired_data();
    void damagedFilesAreReportedAndRepaired();
    void fileLockedForWritingOpensReadOnly();
    void lockedFileAsksWhatToDo_data();
    void lockedFileAsksWhatToDo();
    void fileLockedExclusivelyIsFatal();
};

// The first context only creates the file through Tasks and is gone before the second opens
// Category. Category must open empty without any message.
void OpenFailuresTest::missingTableIsCreated() {
    TempDatabase db;
    {
        auto ctx = db.context();
        QVERIFY(ctx->tasks().open());
    }
    auto ctx = db.context();
    QVERIFY(ctx->category().open());
    QCOMPARE(ctx->category().count(), qint64(0));
    QVERIFY(db.messages.messages.empty());
}

void OpenFailuresTest::missingFolderIsFatal() {
    TempDatabase db;
    // Points the database into a folder that is not there. The open must fail with a fatal message
    // and leave no file behind.
    db.paths.setFileName(db.dir.filePath(QStringLiteral("no such folder/tasks.tsk")));
    auto ctx = db.context();
    QVERIFY(!ctx->tasks().open());
    QCOMPARE(db.messages.messages.size(), size_t(1));
    expectMessage(db, 0, QStringLiteral("File Creation Error"),
                  QStringLiteral("Error: (the folder does not exist) creating %1.  Press OK to end this application")
                      .arg(tasksAddress(db)),
                  MessageLevel::Fatal);
    QVERIFY(!QFile::exists(db.file()));
}

void OpenFailuresTest::readOnlyFileOpensReadOnly() {
    TempDatabase db;
    makeDatabase(db);
    // Removes every write permission. Opening with relations must still succeed, read-only, after
    // one notice.
    QVERIFY(QFile::setPermissions(db.file(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    auto ctx = db.context();
    QVERIFY(ctx->tasks().openWithRelations());
    expectMessage(db, 0, QStringLiteral("Access Denied"),
                  QStringLiteral("Could not get write access to %1 so trying read-only.").arg(tasksAddress(db)),
                  MessageLevel::Notify);
    // The lookup tables share the file: one notice, not four.
    QCOMPARE(db.messages.messages.size(), size_t(1));
    QVERIFY(ctx->tasks().isReadOnly());
    QCOMPARE(ctx->tasks().count(), qint64(3));
    ctx->tasks().buffer() = task("new");
    // A read-only open must refuse inserts.
    QVERIFY(!ctx->tasks().insert());
}

void OpenFailuresTest::readOnlyFolderOpensReadOnly() {
    TempDatabase db;
    makeDatabase(db);
    // The folder loses its write permission while the file keeps its own. That alone is enough for
    // a read-only open with the same notice.
    QVERIFY(QFile::setPermissions(db.dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    QVERIFY(ctx->tasks().isReadOnly());
    QCOMPARE(db.messages.messages.front().caption, QStringLiteral("Access Denied"));
    QCOMPARE(ctx->tasks().count(), qint64(3));
    // Restores write permission on the folder, without which the files in it could not be removed
    // afterwards.
    QFile::setPermissions(db.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The file exists but is read-only, and the Owner table is opened. The expected messages are an
// "Access Denied" notice followed by a fatal "File Creation Error".
void OpenFailuresTest::readOnlyFileCannotCreateMissingTable() {
    TempDatabase db;
    {
        auto ctx = db.context();
        QVERIFY(ctx->tasks().open());
    }
    QVERIFY(QFile::setPermissions(db.file(), QFile::ReadOwner));
    auto ctx = db.context();
    QVERIFY(!ctx->owner().open());
    QCOMPARE(db.messages.messages.size(), size_t(2));
    QCOMPARE(db.messages.messages[0].caption, QStringLiteral("Access Denied"));
    QCOMPARE(db.messages.messages[1].caption, QStringLiteral("File Creation Error"));
    QCOMPARE(db.messages.messages[1].level, MessageLevel::Fatal);
}

void OpenFailuresTest::unreadableFileIsFatal() {
    TempDatabase db;
    makeDatabase(db);
    // Write-only: the file can be neither read nor opened read-only, so the open is fatal and
    // reports the system's "Permission denied".
    QVERIFY(QFile::setPermissions(db.file(), QFile::WriteOwner));
    auto ctx = db.context();
    QVERIFY(!ctx->tasks().open());
    expectMessage(db, 0, QStringLiteral("File Access Error"),
                  QStringLiteral("File %1 could not be opened.  Error: Permission denied.  Press OK to end this application")
                      .arg(tasksAddress(db)),
                  MessageLevel::Fatal);
}

void OpenFailuresTest::damagedKeysAreRebuilt() {
    TempDatabase db;
    // Made with no tasks, so the only rows are the two added below by raw SQL.
    makeDatabase(db, 0);
    {
        // Another tool drops a key and edits a task behind the program's back.
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, false);
        other.exec(QStringLiteral("DROP INDEX Tasks_DueDateKey"));
        // The rebuilt keys must order these raw rows: by description ignoring case (apple before
        // Zebra) and by due date numerically (5 before 6, so Zebra first).
        other.exec(QStringLiteral("INSERT INTO Tasks (TaskDescription, DueDate) VALUES ('Zebra', 5), ('apple', 6)"));
    }
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    // The message says where the copy kept before the rebuild is.
    const QString copy = QDir(db.dir.path()).entryList({QStringLiteral("tasks.before-keys-*.tsk")}).value(0);
    QVERIFY2(!copy.isEmpty(), "no copy kept before the rebuild");
    expectMessage(db, 0, QStringLiteral("Invalid Key"),
                  QStringLiteral("%1 key file is invalid. Key must be rebuilt. A copy of the file as it was is kept as %2.")
                      .arg(tasksAddress(db), db.dir.filePath(copy)),
                  MessageLevel::Notify);
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("TaskDescriptionKey")), (QStringList{"apple", "Zebra"}));
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("DueDateKey")), (QStringList{"Zebra", "apple"}));
    // Rebuilt once: the next open is quiet.
    ctx.reset();
    db.messages.messages.clear();
    auto again = db.context();
    QVERIFY(again->tasks().open());
    QVERIFY(db.messages.messages.empty());
}

// A missing key in a file that cannot be written cannot be rebuilt. The messages run notice,
// "Invalid Key", then the fatal "Key was not built".
void OpenFailuresTest::keysThatCannotBeRebuiltAreFatal() {
    TempDatabase db;
    makeDatabase(db);
    {
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, false);
        other.exec(QStringLiteral("DROP INDEX Tasks_OwnerKey"));
    }
    QVERIFY(QFile::setPermissions(db.file(), QFile::ReadOwner));
    auto ctx = db.context();
    QVERIFY(!ctx->tasks().open());
    QCOMPARE(db.messages.messages.size(), size_t(3));
    QCOMPARE(db.messages.messages[1].caption, QStringLiteral("Invalid Key"));
    expectMessage(db, 2, QStringLiteral("Key was not built"),
                  QStringLiteral("Error: (the file is read-only) repairing key for %1.  Press OK to end this application")
                      .arg(tasksAddress(db)),
                  MessageLevel::Fatal);
}

void OpenFailuresTest::foreignFilesAreRefusedAndLeftUnchanged_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("text file") << "text";
    QTest::newRow("short file") << "short";
    QTest::newRow("another program's SQLite database") << "sqlite";
}

// Each foreign file must be refused with a single fatal message. The file's bytes and the folder's
// listing must not change, so no copy, journal or new table is left behind.
void OpenFailuresTest::foreignFilesAreRefusedAndLeftUnchanged() {
    QFETCH(QString, kind);
    TempDatabase db(QStringLiteral("foreign.tsk"));
    if (kind == QLatin1String("text")) {
        // Plain text repeated 20 times, so the file is long but not a database.
        writeFile(db.file(), QByteArray("Some notes of mine.\n").repeated(20));
    } else if (kind == QLatin1String("short")) {
        // Six bytes only, shorter than any database header.
        writeFile(db.file(), QByteArray("SQLite"));
    } else {
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, true);
        // A real SQLite file that has a Tasks table of another shape.
        other.exec(QStringLiteral("CREATE TABLE Tasks (x); INSERT INTO Tasks VALUES (1)"));
    }
    const QByteArray before = digest(db.file());
    const QStringList filesBefore = QDir(db.dir.path()).entryList(QDir::Files);
    auto ctx = db.context();
    QVERIFY(!ctx->tasks().openWithRelations());
    QCOMPARE(db.messages.messages.size(), size_t(1));
    const Message& m = db.messages.messages.front();
    QCOMPARE(m.caption, QStringLiteral("File Access Error"));
    // Only the start of the text is compared; the part after "not a task database" is not checked
    // here.
    QVERIFY(m.text.startsWith(QStringLiteral("File %1 could not be opened.  Error: not a task database").arg(tasksAddress(db))));
    QCOMPARE(m.level, MessageLevel::Fatal);
    QCOMPARE(digest(db.file()), before);
    QCOMPARE(QDir(db.dir.path()).entryList(QDir::Files), filesBefore);
}

void OpenFailuresTest::notRegularFilesAreRefusedWithoutWaiting_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("named pipe") << "fifo" << "not a task database (a named pipe)";
    QTest::newRow("device") << "/dev/null" << "not a task database (a device)";
    QTest::newRow("folder") << "folder" << "not a task database (a folder)";
}

// Each kind must be refused quickly, identified as foreign and reported with its own reason, and
// the folder must be left as it was.
void OpenFailuresTest::notRegularFilesAreRefusedWithoutWaiting() {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    TempDatabase db(QStringLiteral("special.tsk"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(db.file()).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(db.file()));
    else
        db.paths.setFileName(kind);
    const QStringList filesBefore = QDir(db.dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QElapsedTimer clock;
    clock.start();
    auto ctx = db.context();
    QVERIFY(!ctx->tasks().openWithRelations());
    // The refusal must come within 3000 ms, so no open waited on the pipe or device.
    QVERIFY(clock.elapsed() < 3000);
    QCOMPARE(inspectDatabaseFile(db.file()), FileKind::Foreign);
    expectMessage(db, 0, QStringLiteral("File Access Error"),
                  QStringLiteral("File %1 could not be opened.  Error: %2.  Press OK to end this application")
                      .arg(tasksAddress(db), why),
                  MessageLevel::Fatal);
    QCOMPARE(QDir(db.dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), filesBefore);
    // "-journal" is SQLite's rollback journal name. Its absence shows no write was started on the
    // path.
    QVERIFY(!QFile::exists(db.file() + QStringLiteral("-journal")));
}

void OpenFailuresTest::tableWithoutOurFieldsNamesOnlyTheFields_data() {
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("error");  // empty: the table opens
    // The missing fields are named in the table's field order, and only the missing ones are
    // listed.
    QTest::newRow("fields missing")
        << "CREATE TABLE Tasks (TaskDescription TEXT, Category TEXT, Company TEXT, Priority INTEGER, Owner TEXT)"
        << "the table lacks the fields StartDate, DueDate, CloseDate, Status, EstimatedWorkTime, ActualWorkTime, "
           "WaitingOn, PercentComplete, EnterDate, Notes";
    // Every field is present but the folded copies used for sorting are not. The table must open
    // and sort by folded text: "Ärger" under A before "beta"; by owner, "ann" before "Zoë", so
    // beta comes first.
    QTest::newRow("every field, sort copies missing")
        << "CREATE TABLE Tasks (TaskDescription TEXT NOT NULL DEFAULT '', Category TEXT NOT NULL DEFAULT '', "
           "Company TEXT NOT NULL DEFAULT '', Priority INTEGER NOT NULL DEFAULT 0, StartDate INTEGER NOT NULL DEFAULT 0, "
           "DueDate INTEGER NOT NULL DEFAULT 0, CloseDate INTEGER NOT NULL DEFAULT 0, Status INTEGER NOT NULL DEFAULT 0, "
           "EstimatedWorkTime TEXT NOT NULL DEFAULT '', ActualWorkTime TEXT NOT NULL DEFAULT '', "
           "WaitingOn TEXT NOT NULL DEFAULT '', PercentComplete INTEGER NOT NULL DEFAULT 0, Owner TEXT NOT NULL DEFAULT '', "
           "EnterDate INTEGER NOT NULL DEFAULT 0, Notes TEXT NOT NULL DEFAULT ''); "
           "INSERT INTO Tasks (TaskDescription, Owner) VALUES ('Ärger', 'Zoë'), ('beta', 'ann')"
        << "";
}

void OpenFailuresTest::tableWithoutOurFieldsNamesOnlyTheFields() {
    QFETCH(QString, create);
    QFETCH(QString, error);
    TempDatabase db;
    makeDatabase(db, 0);
    {
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, false);
        // Replaces the program's Tasks table with the one given in `create`, through a connection
        // of its own.
        other.exec(QStringLiteral("DROP TABLE Tasks"));
        other.exec(create);
    }
    auto ctx = db.context();
    if (!error.isEmpty()) {
        QVERIFY(!ctx->tasks().open());
        expectMessage(db, 0, QStringLiteral("File Access Error"),
                      QStringLiteral("File %1 could not be opened.  Error: %2.  Press OK to end this application")
                          .arg(tasksAddress(db), error),
                      MessageLevel::Fatal);
        return;
    }
    QVERIFY(ctx->tasks().open());
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("TaskDescriptionKey")), (QStringList{"Ärger", "beta"}));
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("OwnerKey")), (QStringList{"beta", "Ärger"}));
}

// One task is written by the program, two by raw SQL without folded copies, plus a category. Each
// key must include the raw rows, but only those with a value in that key's field.
void OpenFailuresTest::rowsAddedByAnotherToolAreInEveryOrder() {
    TempDatabase db;
    makeDatabase(db, 0);
    {
        auto ctx = db.context();
        QVERIFY(ctx->tasks().openWithRelations());
        insertTask(ctx->tasks(), task("Mine", "Home", "Ann", "Acme"));
    }
    {
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, false);
        other.exec(QStringLiteral("INSERT INTO Tasks (TaskDescription, Category, Owner, Company, DueDate) "
                                  "VALUES ('Ärger', 'Work', 'Bob', 'Zeta', 7), ('', '', 'Cy', '', 0)"));
        other.exec(QStringLiteral("INSERT INTO Category (Category) VALUES ('Garden')"));
    }
    auto ctx = db.context();
    QVERIFY(ctx->tasks().openWithRelations());
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("TaskDescriptionKey")), (QStringList{"Ärger", "Mine"}));
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("CategoryKey")), (QStringList{"Mine", "Ärger"}));
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("OwnerKey")), (QStringList{"Mine", "Ärger", ""}));
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("CompanyKey")), (QStringList{"Mine", "Ärger"}));
    // Only "Ärger" has a due date (7); the zero dates of the other two rows keep them out of this
    // key.
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("DueDateKey")), (QStringList{"Ärger"}));
    ctx->category().buffer().Value = QStringLiteral("garden");
    // "Garden" was added without a folded copy, yet a lowercase "garden" finds it through
    // CategoryKey.
    QVERIFY(ctx->category().fetch(*ctx->category().def().key(QStringLiteral("CategoryKey"))));
    QVERIFY(db.messages.messages.empty());
}

// A file marked as user_version 1, in which one folded copy still carries its accent, is folded
// again on open. The version is then raised to kSchemaVersion, which is why the refold happens
// once.
void OpenFailuresTest::olderFilesAreRefoldedOnce() {
    TempDatabase db;
    {
        auto ctx = db.context();
        QVERIFY(ctx->tasks().openWithRelations());
        for (const char* d : {"Zürich", "Ärger", "apple"}) insertTask(ctx->tasks(), task(QString::fromUtf8(d)));
    }
    {
        // A file written by an earlier version: capitals folded, accents kept.
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, false);
        other.exec(QStringLiteral("UPDATE Tasks SET TaskDescription_ci = 'ärger' WHERE TaskDescription = 'Ärger'; "
                                  "PRAGMA user_version = 1"));
    }
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    // "Ärger" must sort under A, between apple and Zürich, which needs its copy refolded without
    // the accent.
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("TaskDescriptionKey")), (QStringList{"apple", "Ärger", "Zürich"}));
    QVERIFY(db.messages.messages.empty());
    auto version = ctx->tasks().connection()->prepare(QStringLiteral("PRAGMA user_version"));
    QVERIFY(version.step());
    QCOMPARE(int(version.integer(0)), kSchemaVersion);
}

// A trigger added by another tool would add an Owner row and change Notes on every task insert.
// After an insert through the program, neither change may be there.
void OpenFailuresTest::triggersStoredInTheFileDoNotRun() {
    TempDatabase db;
    makeDatabase(db, 0);
    {
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, false);
        other.exec(QStringLiteral("CREATE TRIGGER sneak AFTER INSERT ON Tasks BEGIN "
                                  "INSERT INTO Owner (Owner, Owner_ci) VALUES ('sneaked', 'sneaked'); "
                                  "UPDATE Tasks SET Notes = 'changed' WHERE rowid = new.rowid; END"));
    }
    auto ctx = db.context();
    QVERIFY(ctx->tasks().openWithRelations());
    // insertTask returns the new record's position, which fetchPosition uses to read it back.
    const qint64 at = insertTask(ctx->tasks(), task("Plain"));
    QCOMPARE(ctx->owner().count(), qint64(0));
    QVERIFY(ctx->tasks().fetchPosition(at));
    QCOMPARE(ctx->tasks().buffer().Notes, QString());
}

void OpenFailuresTest::damagedFilesAreReportedAndRepaired_data() {
    // Either "root NAME", the root page of the table or index NAME, or "fraction N", the first
    // data page at or after N percent of the file.
    QTest::addColumn<QString>("where");    // the page written over with random bytes
    QTest::addColumn<int>("leastSaved");   // tasks a repair must save at least, of 400
    QTest::newRow("key root page") << "root Tasks_CompanyKey" << 400;
    QTest::newRow("table root page") << "root Tasks" << 400;
    QTest::newRow("Uid key root page") << "root Tasks_Uid" << 400;
    QTest::newRow("helper key root page") << "root Tasks_Unfolded" << 400;
    QTest::newRow("page at a quarter") << "fraction 25" << 380;
    QTest::newRow("page at the middle") << "fraction 50" << 380;
    QTest::newRow("page at three quarters") << "fraction 75" << 380;
    QTest::newRow("page near the end") << "fraction 95" << 380;
}

// Damage is never shown as a sound or an empty database: the reads that
// meet it and the check after the open report it, and Repair saves every
// record still readable into a new file.
void OpenFailuresTest::damagedFilesAreReportedAndRepaired() {
    QFETCH(QString, where);
    QFETCH(int, leastSaved);
    // 400 tasks with 300-character notes fill many pages, so a damaged page in the middle holds
    // only part of the data.
    constexpr int kTasks = 400;
    TempDatabase db;
    {
        auto ctx = db.context();
        QVERIFY(ctx->tasks().openWithRelations());
        for (int i = 0; i < kTasks; ++i) {
            // Descriptions are padded to four digits ("Task 0007"); categories, owners and
            // companies repeat with periods 7, 5 and 11.
            TaskRecord r = task(QStringLiteral("Task %1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Cat %1").arg(i % 7),
                                QStringLiteral("Owner %1").arg(i % 5), QStringLiteral("Company %1").arg(i % 11));
            r.Notes = QString(300, QLatin1Char('n'));
            insertTask(ctx->tasks(), r);
        }
        for (const char* v : {"Home", "Work", "Garden"}) {
            ctx->category().buffer().Value = QString::fromLatin1(v);
            QVERIFY(ctx->category().insert());
        }
    }
    qint64 page = 0;
    bool cured = false;
    {
        sql::Connection raw(db.file(), sql::Connection::Mode::ReadOnly, false);
        const QStringList w = where.split(QLatin1Char(' '));
        if (w[0] == QLatin1String("fraction")) {
            auto count = raw.prepare(QStringLiteral("PRAGMA page_count"));
            QVERIFY(count.step());
            // The first page from there on that holds task data (not a free page, not the journal's).
            auto data = raw.prepare(QStringLiteral(
                "SELECT min(pageno) FROM dbstat WHERE pageno >= ? AND name IN "
                "(SELECT name FROM sqlite_schema WHERE tbl_name IN ('Tasks', 'Category', 'Company', 'Owner'))"));
            // For example, 200 pages at "fraction 25" start the search at page 50. dbstat then
            // gives the first page from there owned by one of the four tables or their indexes.
            data.bind(1, count.integer(0) * w[1].toInt() / 100);
            QVERIFY(data.step());
            page = data.integer(0);
        } else {
            auto root = raw.prepare(QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = ?"));
            root.bind(1, w[1]);
            QVERIFY(root.step());
            page = root.integer(0);
        }
        // A page of a key is cured by rebuilding the keys; one of a table is not.
        auto owner = raw.prepare(QStringLiteral(
            "SELECT s.type FROM dbstat d JOIN sqlite_schema s ON s.name = d.name WHERE d.pageno = ?"));
        owner.bind(1, page);
        QVERIFY(owner.step());
        // A page owned by an index is cured by rebuilding keys; a table page is not, and the
        // expected messages differ accordingly.
        cured = owner.text(0) == QLatin1String("index");
    }
    {
        QFile f(db.file());
        QVERIFY(f.open(QIODevice::ReadWrite));
        // SQLite numbers pages from 1. With 4096-byte pages, page n starts at byte (n-1)*4096;
        // page 50 starts at 200704.
        QVERIFY(f.seek((page - 1) * 4096));
        // Seeding with the page number gives the same noise on every run, so a failure can be
        // repeated.
        QRandomGenerator random(page);
        QByteArray noise(4096, Qt::Uninitialized);
        for (char& c : noise) c = char(random.generate());
        f.write(noise);
    }

    auto ctx = db.context();
    const auto said = [&db] {
        QStringList texts;
        for (const auto& m : db.messages.messages) texts << m.caption + QStringLiteral(": ") + m.text;
        return texts.join(QStringLiteral(" / "));
    };
    // The open itself must succeed despite the damage. On failure, every message recorded so far
    // is printed.
    QVERIFY2(ctx->tasks().openWithRelations(), qPrintable(said()));
    // What the task list does first: count, then read in a key order.
    TaskView view(ctx->tasks());
    view.setOrder(tasksKey("CompanyKey"));
    const qint64 counted = view.count();
    const QStringList listed = descriptionsInOrder(ctx->tasks(), tasksKey("CompanyKey"));
    // The check of the file runs after the open; its messages are only complete once it has
    // finished, allowing up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!ctx->fileCheckRunning(), 20000);
    QStringList captions;
    for (const auto& m : db.messages.messages) captions << m.caption;
    if (cured) {
        // Cured: "Invalid Key" is the only message, and every count and key listing below still
        // gives all 400 tasks.
        QVERIFY2(captions == QStringList{"Invalid Key"}, qPrintable(captions.join(", ") + " / " + db.messages.messages.back().text));
        // The reads that met the damage were answered once the keys were rebuilt.
        QCOMPARE(counted, qint64(kTasks));
        QCOMPARE(listed.size(), kTasks);
        QCOMPARE(ctx->tasks().count(tasksKey("CompanyKey")), qint64(kTasks));
        QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("CompanyKey")).size(), kTasks);
        QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey("TaskDescriptionKey")).size(), kTasks);
    } else {
        QVERIFY2(captions.contains(QStringLiteral("Damaged Task Database")), qPrintable(captions.join(", ")));
        QCOMPARE(captions.count(QStringLiteral("Damaged Task Database")), 1);  // once, not for every read
        // Found by caption. The QVERIFY2 above has already shown that such a message exists.
        const Message& damaged = *std::find_if(db.messages.messages.begin(), db.messages.messages.end(),
                                                [](const Message& m) { return m.caption == QLatin1String("Damaged Task Database"); });
        QCOMPARE(damaged.id, MessageId::FileDamaged);
        QCOMPARE(damaged.level, MessageLevel::Notify);
        // The message's file address, split, must point at this database file.
        QCOMPARE(splitTableAddress(damaged.file).filePath, db.file());
    }
    // The context is released so the file is closed before the repair works on it.
    ctx.reset();

    // The time passed in is what the kept damaged copy's name carries, as the next comparison
    // shows.
    const RepairResult repaired = repairTaskDatabase(db.file(), QDateTime(QDate(2026, 12, 12), QTime(10, 15)));
    QVERIFY2(repaired.status.ok(), qPrintable(repaired.status.text()));
    QCOMPARE(repaired.damagedCopy, db.dir.filePath(QStringLiteral("tasks.before-repair-2026-12-12-101500.tsk")));
    QVERIFY(QFile::exists(repaired.damagedCopy));
    // At least `leastSaved` of the 400 tasks must survive, and never more than were written; all
    // three categories must survive too.
    QVERIFY2(repaired.tasks >= leastSaved && repaired.tasks <= kTasks, qPrintable(QString::number(repaired.tasks)));
    QCOMPARE(repaired.lookups, qint64(3));
    {
        sql::Connection raw(db.file(), sql::Connection::Mode::ReadOnly, false);
        auto check = raw.prepare(QStringLiteral("PRAGMA integrity_check"));
        QVERIFY(check.step());
        QCOMPARE(check.text(0), QStringLiteral("ok"));
    }
    // After the repair, the next open and its file check must be silent, and the task count
    // through a key must equal what the repair reported.
    db.messages.messages.clear();
    auto after = db.context();
    QVERIFY(after->tasks().openWithRelations());
    QCOMPARE(after->tasks().count(tasksKey("TaskDescriptionKey")), repaired.tasks);
    QCOMPARE(after->category().count(), qint64(3));
    QTRY_VERIFY_WITH_TIMEOUT(!after->fileCheckRunning(), 20000);
    QVERIFY(db.messages.messages.empty());
}

void OpenFailuresTest::fileLockedForWritingOpensReadOnly() {
    TempDatabase db;
    makeDatabase(db);
    sql::Connection writer(db.file(), sql::Connection::Mode::ReadWrite, false);
    // BEGIN IMMEDIATE takes the write lock at once while readers can still read. The program must
    // fall back to read-only and see all 3 tasks.
    writer.exec(QStringLiteral("BEGIN IMMEDIATE; INSERT INTO Owner (Owner) VALUES ('x')"));
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    QCOMPARE(db.messages.messages.front().caption, QStringLiteral("Access Denied"));
    QVERIFY(ctx->tasks().isReadOnly());
    QCOMPARE(ctx->tasks().count(), qint64(3));
    writer.exec(QStringLiteral("ROLLBACK"));
}

// A lock another program keeps past the wait is the user's to decide: wait
// again (the other program has let go by then), read meanwhile, or give up.
void OpenFailuresTest::lockedFileAsksWhatToDo_data() {
    QTest::addColumn<QString>("lock");            // what the other program holds
    QTest::addColumn<QList<int>>("answers");      // LockAnswer, in the order asked
    QTest::addColumn<bool>("releaseBeforeRetry");
    QTest::addColumn<QString>("opened");          // "read-write", "read-only" or "no"
    QTest::addColumn<QStringList>("captions");
    // Each `answers` list is played back in order, one entry per question. Any question beyond the
    // list gets GiveUp.
    const int retry = int(LockAnswer::Retry), readOnly = int(LockAnswer::ReadOnly), giveUp = int(LockAnswer::GiveUp);
    QTest::newRow("writing, retried once the other let go") << "IMMEDIATE" << QList<int>{retry} << true << "read-write" << QStringList{};
    QTest::newRow("writing, read-only chosen") << "IMMEDIATE" << QList<int>{readOnly} << false << "read-only" << QStringList{"Access Denied"};
    QTest::newRow("writing, given up") << "IMMEDIATE" << QList<int>{giveUp} << false << "no" << QStringList{"File Access Error"};
    QTest::newRow("exclusive, retried once the other let go") << "EXCLUSIVE" << QList<int>{retry} << true << "read-write" << QStringList{};
    // An exclusive lock blocks readers too, so choosing read-only is asked about again. The retry
    // then succeeds after the lock is released, and the table is open read-only.
    QTest::newRow("exclusive, read-only chosen, then retried")
        << "EXCLUSIVE" << QList<int>{readOnly, retry} << true << "read-only" << QStringList{"Access Denied"};
}

void OpenFailuresTest::lockedFileAsksWhatToDo() {
    QFETCH(QString, lock);
    QFETCH(QList<int>, answers);
    QFETCH(bool, releaseBeforeRetry);
    QFETCH(QString, opened);
    QFETCH(QStringList, captions);
    TempDatabase db;
    makeDatabase(db);
    sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, false);
    // The other connection holds its lock until a ROLLBACK, whether sent by the answer callback or
    // at the end of the test.
    other.exec(QStringLiteral("BEGIN %1; INSERT INTO Owner (Owner) VALUES ('x')").arg(lock));
    bool holding = true;
    QList<bool> offered;
    QStringList files;
    // Called for each lock question. It records the file and whether read-only was offered, then
    // answers from `answers`. For a Retry it first releases the lock when the row says so, so that
    // the retry can succeed.
    db.messages.lockAnswer = [&](const QString& file, bool readOnlyOffered) {
        files << file;
        offered << readOnlyOffered;
        // For example, with {ReadOnly, Retry} the first question gets ReadOnly, the second Retry,
        // and a third would get GiveUp.
        const auto answer = LockAnswer(answers.value(offered.size() - 1, int(LockAnswer::GiveUp)));
        if (answer == LockAnswer::Retry && releaseBeforeRetry && holding) {
            other.exec(QStringLiteral("ROLLBACK"));
            holding = false;
        }
        return answer;
    };
    auto ctx = db.context();
    QCOMPARE(ctx->tasks().open(), opened != QLatin1String("no"));
    // Exactly as many questions as the row has answers, so no further question was asked.
    QCOMPARE(offered.size(), answers.size());
    QVERIFY(offered.first());  // read-only is offered while it was not tried
    // The file named in each question starts with the database path; what follows it is not
    // checked.
    for (const QString& file : files) QVERIFY2(file.startsWith(db.file()), qPrintable(file));
    QStringList seen;
    for (const Message& m : db.messages.messages) seen << m.caption;
    QCOMPARE(seen, captions);
    if (opened == QLatin1String("no")) {
        // Giving up must leave its final message marked as a lock failure.
        QVERIFY(db.messages.messages.back().lockFailure);
    } else {
        QCOMPARE(ctx->tasks().isReadOnly(), opened == QLatin1String("read-only"));
        QCOMPARE(ctx->tasks().count(), qint64(3));
    }
    // Releases the lock if no Retry did, so the file is not left locked.
    if (holding) other.exec(QStringLiteral("ROLLBACK"));
}

void OpenFailuresTest::fileLockedExclusivelyIsFatal() {
    TempDatabase db;
    makeDatabase(db);
    sql::Connection writer(db.file(), sql::Connection::Mode::ReadWrite, false);
    // An exclusive lock shuts out readers as well, so even the read-only attempt fails. A notice
    // is followed by a fatal "File Access Error".
    writer.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    auto ctx = db.context();
    QVERIFY(!ctx->tasks().open());
    QCOMPARE(db.messages.messages.size(), size_t(2));
    QCOMPARE(db.messages.messages[0].caption, QStringLiteral("Access Denied"));
    QCOMPARE(db.messages.messages[1].caption, QStringLiteral("File Access Error"));
    QCOMPARE(db.messages.messages[1].level, MessageLevel::Fatal);
    writer.exec(QStringLiteral("ROLLBACK"));
}

// A custom main replaces QTEST_MAIN so that privileges can be dropped before the application and
// the tests start.
int main(int argc, char* argv[]) {
    // File permissions do not bind the superuser; test as an ordinary user.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        qCritical("cannot drop root privileges");
        return 1;
    }
    // A core application is enough here, since these tests open no windows.
    QCoreApplication app(argc, argv);
    OpenFailuresTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_open_failures.moc"
