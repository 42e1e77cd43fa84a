// What opening a table does with files it cannot use as they are.
#include "test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <unistd.h>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void makeDatabase(TempDatabase& db, int tasks = 3) {
    auto ctx = db.context();
    QVERIFY(ctx->tasks().openWithRelations());
    for (int i = 0; i < tasks; ++i) insertTask(ctx->tasks(), task(QStringLiteral("Task %1").arg(i)));
}

void expectMessage(const TempDatabase& db, size_t index, const QString& caption, const QString& text,
                   MessageLevel level) {
    QVERIFY2(db.messages.messages.size() > index, "message missing");
    const Message& m = db.messages.messages[index];
    QCOMPARE(m.caption, caption);
    QCOMPARE(m.text, text);
    QCOMPARE(m.level, level);
}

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
    void fileLockedForWritingOpensReadOnly();
    void fileLockedExclusivelyIsFatal();
};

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
    QVERIFY(!ctx->tasks().insert());
}

void OpenFailuresTest::readOnlyFolderOpensReadOnly() {
    TempDatabase db;
    makeDatabase(db);
    QVERIFY(QFile::setPermissions(db.dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    QVERIFY(ctx->tasks().isReadOnly());
    QCOMPARE(db.messages.messages.front().caption, QStringLiteral("Access Denied"));
    QCOMPARE(ctx->tasks().count(), qint64(3));
    QFile::setPermissions(db.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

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
    makeDatabase(db, 0);
    {
        // Another tool drops a key and edits a task behind the program's back.
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, false);
        other.exec(QStringLiteral("DROP INDEX Tasks_DueDateKey"));
        other.exec(QStringLiteral("INSERT INTO Tasks (TaskDescription, DueDate) VALUES ('Zebra', 5), ('apple', 6)"));
    }
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    expectMessage(db, 0, QStringLiteral("Invalid Key"),
                  QStringLiteral("%1 key file is invalid. Key must be rebuilt.").arg(tasksAddress(db)),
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

void OpenFailuresTest::foreignFilesAreRefusedAndLeftUnchanged() {
    QFETCH(QString, kind);
    TempDatabase db(QStringLiteral("foreign.tsk"));
    if (kind == QLatin1String("text")) {
        writeFile(db.file(), QByteArray("Some notes of mine.\n").repeated(20));
    } else if (kind == QLatin1String("short")) {
        writeFile(db.file(), QByteArray("SQLite"));
    } else {
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, true);
        other.exec(QStringLiteral("CREATE TABLE Tasks (x); INSERT INTO Tasks VALUES (1)"));
    }
    const QByteArray before = digest(db.file());
    const QStringList filesBefore = QDir(db.dir.path()).entryList(QDir::Files);
    auto ctx = db.context();
    QVERIFY(!ctx->tasks().openWithRelations());
    QCOMPARE(db.messages.messages.size(), size_t(1));
    const Message& m = db.messages.messages.front();
    QCOMPARE(m.caption, QStringLiteral("File Access Error"));
    QVERIFY(m.text.startsWith(QStringLiteral("File %1 could not be opened.  Error: not a task database").arg(tasksAddress(db))));
    QCOMPARE(m.level, MessageLevel::Fatal);
    QCOMPARE(digest(db.file()), before);
    QCOMPARE(QDir(db.dir.path()).entryList(QDir::Files), filesBefore);
}

void OpenFailuresTest::fileLockedForWritingOpensReadOnly() {
    TempDatabase db;
    makeDatabase(db);
    sql::Connection writer(db.file(), sql::Connection::Mode::ReadWrite, false);
    writer.exec(QStringLiteral("BEGIN IMMEDIATE; INSERT INTO Owner (Owner) VALUES ('x')"));
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    QCOMPARE(db.messages.messages.front().caption, QStringLiteral("Access Denied"));
    QVERIFY(ctx->tasks().isReadOnly());
    QCOMPARE(ctx->tasks().count(), qint64(3));
    writer.exec(QStringLiteral("ROLLBACK"));
}

void OpenFailuresTest::fileLockedExclusivelyIsFatal() {
    TempDatabase db;
    makeDatabase(db);
    sql::Connection writer(db.file(), sql::Connection::Mode::ReadWrite, false);
    writer.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    auto ctx = db.context();
    QVERIFY(!ctx->tasks().open());
    QCOMPARE(db.messages.messages.size(), size_t(2));
    QCOMPARE(db.messages.messages[0].caption, QStringLiteral("Access Denied"));
    QCOMPARE(db.messages.messages[1].caption, QStringLiteral("File Access Error"));
    QCOMPARE(db.messages.messages[1].level, MessageLevel::Fatal);
    writer.exec(QStringLiteral("ROLLBACK"));
}

int main(int argc, char* argv[]) {
    // File permissions do not bind the superuser; test as an ordinary user.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        qCritical("cannot drop root privileges");
        return 1;
    }
    QCoreApplication app(argc, argv);
    OpenFailuresTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_open_failures.moc"
