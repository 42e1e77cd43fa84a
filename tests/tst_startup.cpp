// Start-up and shut-down: the database in use, the settings written, the
// new-database name rule and the frame's remembered place.
#include "app/frame.h"
#include "app/startup.h"
#include "browse/browse_tasks.h"
#include "data/store/task_store.h"
#include "data/store/schema.h"
#include "test_support.h"
#include "ui/dialog_units.h"

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrelin;
using namespace ostrelin::test;

// Each private slot is run by QTest::qExec in the order declared, and a slot ending in _data
// supplies the rows for the slot of the same name without it.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartUsesDefaultDatabase();
    void lastDatabase_data();
    void lastDatabase();
    void fatalFailureForgetsLastDatabase();
    void momentaryLockIsWaitedFor();
    void lockedDatabaseKeepsLastDatabase();
    void newDatabaseName_data();
    void settingsBesideProgramKeepFilesThere();
    void newDatabaseName();
    void unusedDatabaseName_data();
    void unusedDatabaseName();
    void newOnExistingDatabaseEmptiesIt();
    void readOnlyProgramFolderUsesPerUserFiles();
    void installedCopyStartsFromItsOwnSettings();
    void settingsThatAreNotAFile_data();
    void settingsThatAreNotAFile();
    void frameClosing_data();
    void frameClosing();
};

// A first start keeps settings and tasks in the per-user folders, never
// beside the program (a build folder, ~/.local/bin): nothing is written there.
void StartupTest::firstStartUsesDefaultDatabase() {
    QTemporaryDir dir;
    DatabasePaths paths;
    // The temporary folder is empty, so there is no settings file beside the program, and the
    // assertions below require the settings and the database to go to the per-user folders.
    Startup startup(locateProgramFiles(dir.path()), paths);
    startup.begin();
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Ostrelin.tsk");
    // The per-user folders lie under the temporary HOME that main sets once for the whole run, so
    // a database left there by an earlier slot would make the existence check below fail.
    QFile::remove(expected);
    QCOMPARE(paths.fileName(), expected);
    // Table names come from the database path with a backslash, '!' and the table name appended;
    // only the one database file is later checked on disk.
    QCOMPARE(paths.tableFileName(TableId::Tasks), expected + QStringLiteral("\\!Tasks"));
    QCOMPARE(paths.tableFileName(TableId::Company), expected + QStringLiteral("\\!Company"));
    // begin() records the chosen database as LastDB at once, before any table has been opened.
    QCOMPARE(startup.settings().value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")), expected);
    QVERIFY(!QFile::exists(expected));  // nothing is opened at start-up

    // The task list the frame starts opens the tables: the database is created then.
    RecordingSink sink;
    WindowContext context(sink, paths);
    Main frame(startup, context);
    frame.setSplashEnabled(false);
    frame.startTaskList();
    QVERIFY(BrowseTasks::openInstance());
    QVERIFY(QFile::exists(expected));
    QCOMPARE(inspectDatabaseFile(expected), FileKind::TaskDatabase);
    frame.close();
    startup.finish();
    // finish() writes the settings file; after this first session the test requires the entry read
    // here to be "0".
    QCOMPARE(PrivateProfile(startup.files().settingsFile).value(QStringLiteral("__Dont_Touch_Me__"), QStringLiteral("Sectors")),
             QStringLiteral("0"));
    // Neither settings nor database may land in the program folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QFile::remove(expected);
    // Both files are removed because later slots share the same per-user folders.
    QFile::remove(startup.files().settingsFile);
}

// A user who keeps the settings file beside the program keeps working there.
void StartupTest::settingsBesideProgramKeepFilesThere() {
    QTemporaryDir dir;
    {
        QFile settings(dir.filePath(QStringLiteral("Ostrelin.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[OSTRELIN]\nLastDB=" + dir.filePath(QStringLiteral("clients.tsk")).toUtf8() + "\n");
    }
    // A settings file already beside the program keeps both it and the default database in that
    // folder, and leaves nothing shipped to copy from.
    const ProgramFiles files = locateProgramFiles(dir.path());
    QCOMPARE(files.settingsFile, dir.filePath(QStringLiteral("Ostrelin.ini")));
    QCOMPARE(files.defaultDatabase, dir.filePath(QStringLiteral("Ostrelin.tsk")));
    QVERIFY(files.shippedSettings.isEmpty());
    DatabasePaths paths;
    Startup startup(files, paths);
    startup.begin();
    QCOMPARE(paths.fileName(), dir.filePath(QStringLiteral("clients.tsk")));
}

// A null string means no LastDB entry is written, blanks alone count as no entry, and a path with
// spaces is kept whole.
void StartupTest::lastDatabase_data() {
    QTest::addColumn<QString>("lastDB");
    QTest::addColumn<bool>("isDefault");
    QTest::newRow("missing key") << QString() << true;
    QTest::newRow("spaces only") << "    " << true;
    QTest::newRow("a path with spaces") << "/srv/My Tasks/client list.dat" << false;
}

void StartupTest::lastDatabase() {
    QFETCH(QString, lastDB);
    QFETCH(bool, isDefault);
    QTemporaryDir dir;
    const ProgramFiles files = locateProgramFiles(keepFilesBesideProgram(dir.path()));
    // The section and key are written in a letter case different from the one read back below, so
    // the lookup must ignore case.
    if (!lastDB.isNull()) PrivateProfile(files.settingsFile).setValue(QStringLiteral("Ostrelin"), QStringLiteral("lastdb"), lastDB);
    DatabasePaths paths;
    Startup startup(files, paths);
    startup.begin();
    // For example, the "spaces only" row expects files.defaultDatabase, and begin() writes that
    // default back over the blank entry.
    const QString expected = isDefault ? files.defaultDatabase : lastDB;
    QCOMPARE(paths.fileName(), expected);
    QCOMPARE(PrivateProfile(files.settingsFile).value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")), expected);
}

void StartupTest::fatalFailureForgetsLastDatabase() {
    QTemporaryDir dir;
    const ProgramFiles files = locateProgramFiles(keepFilesBesideProgram(dir.path()));
    // The folder "vanished" is never created, so opening the tasks table cannot create the file.
    const QString gone = dir.filePath(QStringLiteral("vanished/tasks.tsk"));
    PrivateProfile(files.settingsFile).setValue(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"), gone);
    DatabasePaths paths;
    Startup startup(files, paths);
    startup.begin();
    RecordingSink sink;
    WindowContext context(sink, paths);
    QVERIFY(!context.tasks().open());
    QCOMPARE(sink.messages.size(), size_t(1));
    // Exactly one message is posted, captioned "File Creation Error", and afterFatalFailure then
    // works from it.
    QCOMPARE(sink.messages.front().caption, QStringLiteral("File Creation Error"));
    // What the program does after a fatal message, before it is shown: the
    // message says where the next start goes and how to come back.
    QCOMPARE(startup.afterFatalFailure(sink.messages.front()),
             QStringLiteral("The next start opens %1; use Open Task Database to return to %2.")
                 .arg(files.defaultDatabase, gone));
    // afterFatalFailure has reset LastDB to the default path, which the returned text names as the
    // next start.
    QCOMPARE(startup.settings().value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")), files.defaultDatabase);

    // A failure on some other file leaves LastDB alone.
    startup.setDatabase(dir.filePath(QStringLiteral("mine.tsk")));
    // The copy keeps the real message's level and caption and changes only its file, to a table
    // address in another database, so the empty result depends on the file alone.
    Message other = sink.messages.front();
    other.file = tableAddress(dir.filePath(QStringLiteral("archive.tsk")), QStringLiteral("Tasks"));
    QCOMPARE(startup.afterFatalFailure(other), QString());
    // setDatabase has written mine.tsk as LastDB, and the unrelated failure must leave it as it
    // is.
    QCOMPARE(startup.settings().value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")),
             dir.filePath(QStringLiteral("mine.tsk")));
}

// Another program holds the file for a moment: the open waits for it.
void StartupTest::momentaryLockIsWaitedFor() {
    QTemporaryDir dir;
    DatabasePaths paths;
    paths.setFileName(dir.filePath(QStringLiteral("busy.tsk")));
    RecordingSink sink;
    {
        // The first context creates the database and releases it at the end of the block, so the
        // only lock later held is the exclusive one below.
        WindowContext first(sink, paths);
        QVERIFY(first.tasks().openWithRelations());
    }
    sql::Connection other(paths.fileName(), sql::Connection::Mode::ReadWrite, false);
    // An exclusive transaction on a second connection locks the file against other connections
    // until the ROLLBACK.
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    // The lock is released 1.5 s later from another thread, so the open on this thread succeeds
    // only if it keeps retrying for at least that long.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        other.exec(QStringLiteral("ROLLBACK"));
    });
    WindowContext context(sink, paths);
    const bool opened = context.tasks().openWithRelations();
    // The thread is joined before any check can return early, so it never outlives the connection
    // it holds by reference.
    release.join();
    QVERIFY(opened);
    // Waiting must end in a normal read-write open, not a read-only fallback, and must post no
    // message.
    QVERIFY(!context.tasks().isReadOnly());
    QVERIFY(sink.messages.empty());
}

void StartupTest::lockedDatabaseKeepsLastDatabase() {
    QTemporaryDir dir;
    const ProgramFiles files = locateProgramFiles(keepFilesBesideProgram(dir.path()));
    const QString locked = dir.filePath(QStringLiteral("locked.tsk"));
    DatabasePaths paths;
    Startup startup(files, paths);
    // begin() is not called; the final check still finds locked.tsk as LastDB, so setDatabase
    // itself records it.
    startup.setDatabase(locked);
    RecordingSink sink;
    {
        WindowContext first(sink, paths);
        QVERIFY(first.tasks().openWithRelations());
    }
    sql::Connection other(locked, sql::Connection::Mode::ReadWrite, false);
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    WindowContext context(sink, paths);
    // Here the lock is kept until after the open has failed, so the wait runs out.
    QVERIFY(!context.tasks().open());
    other.exec(QStringLiteral("ROLLBACK"));
    QVERIFY(!sink.messages.empty());
    // Several messages may be posted; the last one is the fatal one, marked as a lock failure.
    const Message& fatal = sink.messages.back();
    QCOMPARE(fatal.level, MessageLevel::Fatal);
    QVERIFY(fatal.lockFailure);
    // Unlike the missing folder above, a lock failure returns no note and keeps LastDB pointing at
    // the locked file.
    QCOMPARE(startup.afterFatalFailure(fatal), QString());
    QCOMPARE(startup.settings().value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")), locked);
}

// Only the last path component's extension is replaced: "/data/v1.2/work" gets ".tsk" appended,
// "work.2024.bak" loses only ".bak", and a relative path is resolved against the current folder.
void StartupTest::newDatabaseName_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("other extension") << "/data/work.dat" << "/data/work.tsk";
    QTest::newRow("no extension") << "/data/work" << "/data/work.tsk";
    QTest::newRow("already .tsk") << "/data/work.tsk" << "/data/work.tsk";
    QTest::newRow("dot in a folder name") << "/data/v1.2/work" << "/data/v1.2/work.tsk";
    QTest::newRow("two dots") << "/data/work.2024.bak" << "/data/work.2024.tsk";
    QTest::newRow("relative") << "lists/work.txt" << QDir::current().absoluteFilePath(QStringLiteral("lists/work.tsk"));
}

void StartupTest::newDatabaseName() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(newDatabaseFileName(chosen), expected);
}

// Numbering starts at 2 and takes the first free number, so a gap is filled; a folder with the
// candidate name counts as taken.
void StartupTest::unusedDatabaseName_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty folder") << QStringList() << "New Tasks.tsk";
    QTest::newRow("taken") << QStringList{"New Tasks.tsk"} << "New Tasks 2.tsk";
    QTest::newRow("two taken") << QStringList{"New Tasks.tsk", "New Tasks 2.tsk"} << "New Tasks 3.tsk";
    QTest::newRow("a gap is used") << QStringList{"New Tasks.tsk", "New Tasks 3.tsk"} << "New Tasks 2.tsk";
    QTest::newRow("a folder of that name") << QStringList{"New Tasks.tsk/"} << "New Tasks 2.tsk";
}

void StartupTest::unusedDatabaseName() {
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString& name : existing) {
        // A fixture name ending in '/' stands for a folder rather than a file.
        if (name.endsWith(QLatin1Char('/'))) QVERIFY(QDir(dir.path()).mkdir(name));
        else QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
    }
    QCOMPARE(unusedDatabaseFileName(dir.path()), dir.filePath(expected));
}

void StartupTest::newOnExistingDatabaseEmptiesIt() {
    QTemporaryDir dir;
    DatabasePaths paths;
    paths.setFileName(dir.filePath(QStringLiteral("full.tsk")));
    RecordingSink sink;
    WindowContext context(sink, paths);
    QVERIFY(context.tasks().openWithRelations());
    context.tasks().buffer().TaskDescription = QStringLiteral("x");
    QVERIFY(context.tasks().insert());
    // One record goes into each lookup table, so emptying must clear all four tables, not only
    // Tasks.
    for (LookupTable* t : {&context.category(), &context.owner(), &context.company()}) {
        t->buffer().Value = QStringLiteral("v");
        QVERIFY(t->insert());
    }
    QVERIFY(TaskStore(context).emptyDatabase(QString()));  // closes the context's own instances first
    // The tables must open again after emptying, each with zero records and with no message
    // posted.
    QVERIFY(context.tasks().openWithRelations());
    for (TableBase* t : std::initializer_list<TableBase*>{&context.tasks(), &context.category(), &context.owner(), &context.company()})
        QCOMPARE(t->count(), qint64(0));
    QVERIFY(sink.messages.empty());
}

void StartupTest::readOnlyProgramFolderUsesPerUserFiles() {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkdir(program));
    // Owner read and execute only makes the folder unwritable, which holds only because main drops
    // root privileges.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    const ProgramFiles files = locateProgramFiles(program);
    QVERIFY(!files.settingsFile.startsWith(program));
    // The fallback paths are the Qt per-user config and data locations, both under the temporary
    // HOME.
    QCOMPARE(files.settingsFile, QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Ostrelin.ini"));
    QCOMPARE(files.defaultDatabase, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Ostrelin.tsk"));
    PrivateProfile settings(files.settingsFile);
    // Writing the per-user settings file must succeed even though the program folder refuses
    // writes.
    QVERIFY(settings.setValue(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"), files.defaultDatabase));
}

// The settings file shipped beside an installed copy is the starting point
// of the per-user one; what the per-user file holds wins.
void StartupTest::installedCopyStartsFromItsOwnSettings() {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkdir(program));
    {
        QFile shipped(program + QStringLiteral("/Ostrelin.ini"));
        QVERIFY(shipped.open(QIODevice::WriteOnly));
        shipped.write("[OSTRELIN]\nLastDB=/srv/team.tsk\n[Main]\nMaximize=No\nXPos=7\n");
    }
    // The folder is made read-only after the shipped file is written, so the per-user settings are
    // used and the shipped file becomes their starting point.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    const ProgramFiles files = locateProgramFiles(program);
    // A per-user file left by an earlier slot is removed, so the per-user file holds only the
    // Maximize=Yes written next.
    QFile::remove(files.settingsFile);
    PrivateProfile(files.settingsFile).setValue(QStringLiteral("Main"), QStringLiteral("Maximize"), QStringLiteral("Yes"));
    DatabasePaths paths;
    Startup startup(files, paths);
    // After begin(), LastDB and XPos come from the shipped file while Maximize comes from the
    // per-user file, which wins where both hold the key.
    startup.begin();
    QCOMPARE(paths.fileName(), QStringLiteral("/srv/team.tsk"));
    QCOMPARE(startup.settings().value(QStringLiteral("Main"), QStringLiteral("Maximize")), QStringLiteral("Yes"));
    QCOMPARE(startup.settings().value(QStringLiteral("Main"), QStringLiteral("XPos")), QStringLiteral("7"));
    QFile::remove(files.settingsFile);
    // Write permission is restored so QTemporaryDir can delete the folder and the shipped file in
    // it.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void StartupTest::settingsThatAreNotAFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "pipe";
    QTest::newRow("link to an endless device") << "/dev/zero";
    QTest::newRow("folder") << "folder";
}

// A settings file that is a named pipe, a device or a folder is never opened
// (reading it would block before any window, or never end): the program
// starts from the defaults and leaves it as it is.
void StartupTest::settingsThatAreNotAFile() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    ProgramFiles files;
    // ProgramFiles is filled by hand here instead of through locateProgramFiles.
    files.programDirectory = dir.path() + QLatin1Char('/');
    files.settingsFile = dir.filePath(QStringLiteral("Ostrelin.ini"));
    files.defaultDatabase = dir.filePath(QStringLiteral("Ostrelin.tsk"));
    const QByteArray name = QFile::encodeName(files.settingsFile);
    // The "pipe" row makes a FIFO and the "folder" row a directory; any other row's kind is a link
    // target, here /dev/zero.
    if (kind == QLatin1String("pipe")) QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == QLatin1String("folder")) QVERIFY(QDir().mkdir(files.settingsFile));
    else QCOMPARE(::symlink(QFile::encodeName(kind).constData(), name.constData()), 0);
    // stat follows a link, so if the program replaced any of these paths with a regular file, the
    // mode or inode recorded here would differ afterwards.
    struct stat before {};
    QCOMPARE(::stat(name.constData(), &before), 0);

    DatabasePaths paths;
    Startup startup(files, paths);
    startup.begin();
    QCOMPARE(paths.fileName(), files.defaultDatabase);
    // finish() must not write to the path either, as the comparison that follows shows.
    startup.finish();
    struct stat after {};
    QCOMPARE(::stat(name.constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
}

// The state column is an int holding a Qt::WindowState: a maximized close saves "Yes" and drops
// the place, a minimized close keeps the earlier "No" and drops the place, and only a normal close
// keeps it.
void StartupTest::frameClosing_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("maximize");
    QTest::addColumn<bool>("placeKept");
    QTest::newRow("maximized") << int(Qt::WindowMaximized) << "Yes" << false;
    QTest::newRow("minimized") << int(Qt::WindowMinimized) << "No" << false;  // "No" from the earlier session
    QTest::newRow("normal") << int(Qt::WindowNoState) << "No" << true;
}

void StartupTest::frameClosing() {
    QFETCH(int, state);
    QFETCH(QString, maximize);
    QFETCH(bool, placeKept);
    QTemporaryDir dir;
    DatabasePaths paths;
    Startup startup(locateProgramFiles(keepFilesBesideProgram(dir.path())), paths);
    startup.begin();
    // A reference to the startup's own settings, read again after the frame has been destroyed.
    PrivateProfile& s = startup.settings();
    // Width and Height are in dialog units, and the size check below converts them through
    // DialogUnits.
    for (auto [k, v] : {std::pair{"Maximize", "No"}, {"XPos", "10"}, {"YPos", "20"}, {"Width", "400"}, {"Height", "300"}})
        s.setValue(QStringLiteral("Main"), QString::fromLatin1(k), QString::fromLatin1(v));
    RecordingSink sink;
    WindowContext context(sink, paths);
    {
        Main frame(startup, context);
        frame.setSplashEnabled(false);
        QCOMPARE(frame.objectName(), QStringLiteral("Main"));
        QCOMPARE(frame.windowTitle(), QStringLiteral("Ostrelin"));
        QVERIFY(!frame.isMaximized());  // the saved place wins over the default
        const DialogUnits du(frame);
        QCOMPARE(frame.size(), QSize(du.x(400), du.y(300)));  // within the test screen, so kept as it was
        frame.show();
        // The state is set after show(), so it applies to a visible window before close() saves
        // it.
        frame.setWindowState(Qt::WindowStates(state));
        frame.close();
    }
    QCOMPARE(s.value(QStringLiteral("Main"), QStringLiteral("Maximize")), maximize);
    // A dropped place reads back as an empty value for both the size and the position keys.
    QCOMPARE(s.value(QStringLiteral("Main"), QStringLiteral("Width")).isEmpty(), !placeKept);
    QCOMPARE(s.value(QStringLiteral("Main"), QStringLiteral("XPos")).isEmpty(), !placeKept);

    // A new frame built from the same settings starts maximized only when "Yes" was saved.
    Main again(startup, context);
    QCOMPARE(again.isMaximized(), maximize == QLatin1String("Yes"));
}

int main(int argc, char* argv[]) {
    // Folder permissions do not bind the superuser; test as an ordinary user.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        qCritical("cannot drop root privileges");
        return 1;
    }
    // HOME and the XDG folders point into a temporary folder before the application exists, so
    // every per-user path in the run is under it and is deleted when main returns.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    // QStandardPaths builds the per-user locations from these names, and the tests compare against
    // those locations.
    QApplication::setApplicationName(QStringLiteral("Ostrelin"));
    QApplication::setOrganizationName(QStringLiteral("Ostrelin"));
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
