// The main window: its menus and toolbar, the database commands, help,
// links, the splash screen and the about box.
#include "app/about_box.h"
#include "app/frame.h"
#include "app/splash_screen.h"
#include "app/startup.h"
#include "browse/browse_tasks.h"
#include "browse/browse_waiting_on.h"
#include "browse/task_table_view.h"
#include "data/exchange/task_import.h"
#include "data/settings/recent_databases.h"
#include "data/store/safety_copy.h"
#include "data/store/task_store.h"
#include "data/store/schema.h"
#include "gui_support.h"
#include "hostile_files.h"
#include "test_support.h"
#include "ui/help.h"
#include "ui/message_box_sink.h"
#include "ui/printing.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <cstdio>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Fixture for most tests: a frame on a fresh database path in a temporary folder, with messages
// recorded instead of shown and file dialogs answered from nextChoice. Members are destroyed in
// reverse order of declaration, so the frame goes first, then the context, then the startup, and
// the temporary folder is removed last, after everything that could hold its files.
struct Frame {
    QTemporaryDir dir;
    DatabasePaths paths;
    RecordingSink sink;
    // Held by pointer so the constructor can build them in the order they need: startup begun
    // first, then the context, then the frame that takes both by reference.
    std::unique_ptr<Startup> startup;
    std::unique_ptr<WindowContext> context;
    std::unique_ptr<Main> main;
    std::vector<FileDialogSpec> dialogs;  // the file dialogs shown, in order
    QString nextChoice;

    Frame() {
        startup = std::make_unique<Startup>(locateProgramFiles(keepFilesBesideProgram(dir.path())), paths);
        // begin() runs before the context and frame exist; both are made from the state it leaves
        // in startup and paths.
        startup->begin();
        context = std::make_unique<WindowContext>(sink, paths);
        main = std::make_unique<Main>(*startup, *context);
        // With the splash off, no extra top-level window competes for focus or modality in the
        // tests.
        main->setSplashEnabled(false);
        // Every file dialog the frame asks for is recorded and answered without a window.
        // std::exchange hands back the pending choice and leaves nextChoice empty, so one
        // willChoose answers one dialog and any later dialog sees a cancel.
        main->setFileChooser([this](QWidget*, const FileDialogSpec& spec) {
            dialogs.push_back(spec);
            return std::exchange(nextChoice, QString());
        });
    }
    // The file the next file dialog returns (empty: the user cancels).
    void willChoose(const QString& file) { nextChoice = file; }
    // Goes back to the real chooser, for tests that check the QFileDialog itself through
    // cancelFileDialog.
    void useRealFileDialogs() { main->setFileChooser(chooseWithFileDialog); }
    // Looks an action up by object name anywhere under the frame; qFatal stops the whole run on a
    // misspelt name instead of letting a null pointer crash a later line.
    QAction* action(const char* name) const {
        auto* a = main->findChild<QAction*>(QString::fromLatin1(name));
        if (!a) qFatal("no action %s", name);
        return a;
    }
    // Reads the LastDB entry from the settings file afresh on each call, so tests see what the
    // frame wrote to disk rather than what it holds in memory.
    QString lastDB() const {
        return PrivateProfile(startup->files().settingsFile).value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"));
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// Checks the next real file dialog against what the command must show, then cancels it.
void cancelFileDialog(const QString& title, FileDialogSpec::Kind kind, bool confirmsOverwrite, QString* startedWith = nullptr) {
    // The lambda captures the arguments by value because it runs later, when the command opens its
    // dialog, after this function has returned; startedWith is only a pointer, and the caller must
    // keep the string it points to alive.
    whenModalOpens([=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), title);
        QCOMPARE(dialog->nameFilters(), QStringList{"Task Database (*.tsk)"});
        // Save and Open dialogs differ in accept mode. An Open dialog must also demand an existing
        // file, while a Save dialog is checked for whether it asks before overwriting.
        QCOMPARE(dialog->acceptMode(), kind == FileDialogSpec::Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        if (kind == FileDialogSpec::Kind::Open) QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        else QCOMPARE(!dialog->testOption(QFileDialog::DontConfirmOverwrite), confirmsOverwrite);
        // value(0) yields an empty string when no file is selected, which the caller then compares
        // against what it expects.
        if (startedWith) *startedWith = dialog->selectedFiles().value(0);
        dialog->reject();
    });
}

// Builds a task database on its own paths, sink and context, separate from any frame. It inserts
// one task and one owner per count: with tasks = 3 it writes Task 0 to Task 2 and Owner 0 to Owner
// 2. The context goes out of scope at the end, so nothing stays open on the file.
void makeTaskDatabase(const QString& file, int tasks) {
    DatabasePaths paths;
    paths.setFileName(file);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    QVERIFY(ctx.tasks().openWithRelations());
    for (int i = 0; i < tasks; ++i) {
        ctx.tasks().buffer().TaskDescription = QStringLiteral("Task %1").arg(i);
        QVERIFY(ctx.tasks().insert());
        ctx.owner().buffer().Value = QStringLiteral("Owner %1").arg(i);
        QVERIFY(ctx.owner().insert());
    }
}

// Counts a file's tasks through a read-only open of its own, so a test can look at a database
// while the frame also has it. It returns -1 when the tasks table cannot be opened, a value no
// expected count matches.
qint64 taskCount(const QString& file) {
    DatabasePaths paths;
    paths.setFileName(file);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    if (!ctx.tasks().open(OpenMode::ReadOnly)) return -1;
    return ctx.tasks().count();
}

// SHA-256 of the whole file. Tests take it before and after a refused command to show that the
// refusal did not write to the file.
QByteArray digest(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Stands in for the desktop's URL opener. QDesktopServices::setUrlHandler calls the slot named
// "open" by its name, so the slot must keep that name and stay a slot for the links test to see
// any URL.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Counts the mouse presses a widget receives.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    // Counts presses and returns false, so the event still reaches the watched widget and the
    // click keeps its normal effect.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        return false;
    }
};

}  // namespace

class FrameTest : public QObject {
    Q_OBJECT
private slots:
    void openedWithoutSettingsIsMaximized();
    void menuItems_data();
    void menuItems();
    void standardShortcuts_data();
    void standardShortcuts();
    void toolbarButtons_data();
    void toolbarButtons();
    void statusBarZones();
    void newDatabase_data();
    void newDatabase();
    void newOnExistingDatabaseEmptiesIt_data();
    void newOnExistingDatabaseEmptiesIt();
    void newOffersAnUnusedName();
    void browseWhileNewIsPendingWaitsForTheReopen();
    void newEmptiesOnlyWhenNoWindowHasTheTables();
    void repairReopensTheSavedTasks();
    void newWithOtherExtensionAsksBeforeReplacingDatabase();
    void cancellingChangesNothing();
    void openUsesFileUnderItsOwnName();
    void taskListFollowsTheDatabase();
    void undoAndRedoFromTheEditMenu();
    void largeUndoShowsItsProgress();
    void replacedDatabaseIsOpenedAgain_data();
    void replacedDatabaseIsOpenedAgain();
    void openRefusesFilesOfOtherKinds_data();
    void openRefusesFilesOfOtherKinds();
    void openNamedFile_data();
    void openNamedFile();
    void dialogsStartWhereTheLastEnded();
    void helpTopicRule();
    void helpTakesInputBesideAModalWindow();
    void links();
    void editCommandsActOnFocusedField();
    void windowMenu();
    void printSetup();
    void reportCommands_data();
    void reportCommands();
    void importRefusesWhatIsNotAFile_data();
    void importRefusesWhatIsNotAFile();
    void splashClosesByTimer();
    void splashClosesOnClick();
    void storeMessageOutlivesTheSplashScreen();
    void fatalMessageEndsTheLoopNotTheCall();
    void splashClosesWhenFrameIsClicked();
    void aboutBox();
};

// Checked right after construction and before show(), so the maximized state comes from the frame
// itself when it has no window settings, not from the window system.
void FrameTest::openedWithoutSettingsIsMaximized() {
    Frame f;
    QVERIFY(f.main->windowState() & Qt::WindowMaximized);
    QCOMPARE(f.main->windowTitle(), QStringLiteral("Ostrelin"));
    QVERIFY(!f.main->windowIcon().isNull());
}

// One row per action, keyed by object name; an empty status string means the action has no status
// tip.
void FrameTest::menuItems_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("enabled");
    const struct {
        const char *name, *text, *status;
        bool enabled;
    } items[] = {
        {"?FileMenu", "&File", "File Menu", true},
        {"?FileNewTaskDatabase", "&New Task Database...", "Create new Task Database", true},
        {"?FileOpenTaskDatabase", "&Open Task Database...", "Open existing Task Database", true},
        {"?FileArchiveTasks", "&Archive Tasks...", "", true},
        {"?PrintSetup", "&Print Setup ...", "Setup printer", true},
        {"?Exit", "E&xit", "Exit Ostrelin", true},
        {"?EditMenu", "&Edit", "Edit Menu", true},
        {"?Cut", "Cu&t", "Remove item to Windows Clipboard", true},
        {"?Copy", "&Copy", "Copy item to Windows Clipboard", true},
        {"?Paste", "&Paste", "Paste contents of Windows Clipboard", true},
        {"?EditUndo", "&Undo", "Take back the last change to the task database", true},
        {"?EditRedo", "&Redo", "Do again what was taken back", true},
        {"?BrowseMenu", "&Browse", "Browse Menu", true},
        {"?BrowseTasks", "&Browse Task Database", "Browse Task Database", true},
        {"?BrowseWaitingOn", "&Waiting On", "The tasks waiting on others, by whom, the longest unchanged first", true},
        {"?BrowseUpdateLists", "&Update Lists", "Update Lists", true},
        {"?BrowseUpdateListStaffList", "O&wner List", "Update Owner List", true},
        {"?BrowseUpdateListCategoryList", "&Category List", "Update Category List", true},
        {"?BrowseUpdateListsCompanyList", "Co&mpany List", "Update Company List", true},
        {"?TaskMenu", "Tas&k", "Task Menu", true},
        {"?TaskMarkDone", "Mark &Done", "Set the selected tasks to Completed, closed today", true},
        {"?TaskReminders", "&Remind of Due Tasks", "A desktop notification of the tasks due today and overdue", true},
        {"?ReportMenu", "&Reports", "Reports Menu", true},
        {"?ReportsReportPicker", "Report &Picker ...", "Report Picker", true},
        {"?ReportsDetailReports", "&Detail Reports", "Detail Reports", true},
        {"?ReportsDetailReportsByPriority", "by &Priority", "Detail Report by Priority", true},
        {"?ReportsDetailReportsByDescription", "by Des&cription", "Detail Report by Description", true},
        {"?ReportsOneLinerReports", "&Summary Reports", "One Liner Reports", true},
        {"?ReportsOneLinerReportsByDueDate", "by &Due Date", "One Liner Report by Due Date", true},
        {"?ReportsOneLinerReportsByOwner", "by O&wner", "One Liner Report by Owner", true},
        {"?WindowMenu", "&Window", "Create and Arrange windows", true},
        {"?Tile", "T&ile", "Make all open windows visible", true},
        {"?Cascade", "&Cascade", "Stack all open windows", true},
        {"?Arrange", "&Arrange Icons", "Align all window icons", true},
        {"?HelpMenu", "&Help", "Windows Help", true},
        {"?HelpIndex", "&Contents", "View the help file", true},
        {"?HelpLicence", "Copyright and &Licence", "Who made the program and on what terms", true},
        {"?HelpAbout", "&About Ostrelin", "", true},
    };
    // Each row is named after the action's object name, so a failure report shows which action
    // differed.
    for (const auto& i : items)
        QTest::newRow(i.name) << QString::fromLatin1(i.name) << QString::fromLatin1(i.text) << QString::fromLatin1(i.status) << i.enabled;
}

void FrameTest::menuItems() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(bool, enabled);
    Frame f;
    // action() aborts the run on a missing name, so a renamed action shows up here rather than as
    // a later null pointer.
    QAction* a = f.action(name.toLatin1().constData());
    QCOMPARE(a->text(), text);
    QCOMPARE(a->statusTip(), status);
    QCOMPARE(a->isEnabled(), enabled);
}

// Quit and redo are given as explicit keys, while the others use the platform's standard keys;
// each row compares whatever sequence that resolves to on the running platform.
void FrameTest::standardShortcuts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("open") << "?FileOpenTaskDatabase" << QKeySequence(QKeySequence::Open);
    QTest::newRow("print: the picker") << "?ReportsReportPicker" << QKeySequence(QKeySequence::Print);
    QTest::newRow("quit") << "?Exit" << QKeySequence(Qt::CTRL | Qt::Key_Q);
    QTest::newRow("undo") << "?EditUndo" << QKeySequence(QKeySequence::Undo);
    QTest::newRow("redo") << "?EditRedo" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    QTest::newRow("mark done") << "?TaskMarkDone" << QKeySequence(Qt::CTRL | Qt::Key_D);
}

// The keys people know, shown in the menus beside their items.
void FrameTest::standardShortcuts() {
    QFETCH(QString, name);
    QFETCH(QKeySequence, keys);
    Frame f;
    // Guards against a standard key that has no binding on this platform, where comparing two
    // empty sequences would prove nothing.
    QVERIFY(!keys.isEmpty());
    QCOMPARE(f.action(name.toLatin1().constData())->shortcut(), keys);
}

void FrameTest::toolbarButtons_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("new") << "?NewDB" << "New Task Database" << true;
    QTest::newRow("open") << "?OpenDB" << "Open Task Database" << true;
    QTest::newRow("browse") << "?BrowseDB" << "Browse Task Database" << true;
    QTest::newRow("archive") << "?Archive" << "Archive Tasks" << true;
    QTest::newRow("report picker") << "?ReportPicker" << "Report Picker" << true;
    QTest::newRow("help") << "?TBHelp" << "Help" << true;
}

void FrameTest::toolbarButtons() {
    QFETCH(QString, name);
    QFETCH(QString, tip);
    QFETCH(bool, enabled);
    Frame f;
    // Looked up as a QToolButton by object name, so each row also checks the widget's type.
    auto* button = f.main->findChild<QToolButton*>(name);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), tip);
    QCOMPARE(button->accessibleName(), tip);  // what a screen reader says for the icon
    QVERIFY(!button->icon().isNull());
    // A button may carry text only if its style shows just the icon, so no text appears beside the
    // icon on the toolbar.
    QVERIFY(button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly);
    QCOMPARE(button->isEnabled(), enabled);
    // The toolbar's separator line is looked for on every row, by its object name.
    QVERIFY(f.main->findChild<QWidget*>(QStringLiteral("?TBLine")));
}

void FrameTest::statusBarZones() {
    Frame f;
    f.main->show();
    auto* zone = f.main->findChild<QLabel*>(QStringLiteral("VersionZone"));
    QVERIFY(zone);
    QCOMPARE(zone->text(), QStringLiteral("Ostrelin 1.0.1"));
    // showStatusText makes the action pass its status tip to the frame, as hovering over it would;
    // the frame must show that tip in its status bar.
    f.action("?FileOpenTaskDatabase")->showStatusText(f.main.get());
    QCOMPARE(f.main->statusBar()->currentMessage(), QStringLiteral("Open existing Task Database"));
}

void FrameTest::newDatabase_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("created");
    // The typed name's extension is replaced by .tsk, or .tsk is added. The third row puts a dot
    // only in a folder name, so "v1.2/work" must become "v1.2/work.tsk" rather than have "2/work"
    // taken as an extension.
    QTest::newRow("other extension") << "work.dat" << "work.tsk";
    QTest::newRow("no extension") << "work" << "work.tsk";
    QTest::newRow("dot in a folder name") << "v1.2/work" << "v1.2/work.tsk";
}

void FrameTest::newDatabase() {
    QFETCH(QString, typed);
    QFETCH(QString, created);
    Frame f;
    // The v1.2 folder must exist for the third row; in the other rows it is an unused folder.
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("v1.2")));
    const QString expected = f.dir.filePath(created);
    // The task list must be asked to close exactly once, before the database changes under it.
    QSignalSpy closeRequests(f.main.get(), &Main::taskListCloseRequested);
    f.willChoose(f.dir.filePath(typed));
    f.action("?FileNewTaskDatabase")->trigger();
    QCOMPARE(f.dialogs.back().title, QStringLiteral("Create new Task Database"));
    QCOMPARE(f.paths.fileName(), expected);
    // Each table is addressed as the database file name followed by a backslash, an exclamation
    // mark and the table name, here Owner.
    QCOMPARE(f.paths.tableFileName(TableId::Owner), expected + QStringLiteral("\\!Owner"));
    QCOMPARE(f.lastDB(), expected);
    QCOMPARE(closeRequests.count(), 1);
    // The database is made when the one-second timer fires, not before.
    QVERIFY(f.main->reopenTimer()->isActive());
    // One second; the wait below allows three times that for the file to appear.
    QCOMPARE(f.main->reopenTimer()->interval(), 1000);
    QVERIFY(!QFile::exists(expected));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(expected), 3000);
    QCOMPARE(inspectDatabaseFile(expected), FileKind::TaskDatabase);
    // Only the .tsk name is created; the typed name may exist afterwards only in a row where it
    // equals the created one.
    QVERIFY(!QFile::exists(f.dir.filePath(typed)) || typed == created);
    // Nothing reached the message sink: New on a name no file has asks no question.
    QVERIFY(f.sink.messages.empty());
}

void FrameTest::newOnExistingDatabaseEmptiesIt_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes: emptied, a copy kept") << true;
    QTest::newRow("no: nothing changes") << false;
}

// New onto an existing task database says which file it is and how many
// tasks it holds, with No the default; Yes keeps a copy before emptying it.
void FrameTest::newOnExistingDatabaseEmptiesIt() {
    QFETCH(bool, yes);
    Frame f;
    const QString before = f.paths.fileName();
    const QString existing = f.path("full.tsk");
    makeTaskDatabase(existing, 3);
    f.willChoose(existing);
    SeenMessage seen;
    // answerMessage takes the button to press on the next message box and fills seen with what
    // that box showed: its name, caption, text and default button.
    answerMessage(yes ? QMessageBox::Yes : QMessageBox::No, &seen);
    f.action("?NewDB")->trigger();
    QCOMPARE(f.dialogs.back().title, QStringLiteral("Create new Task Database"));
    QVERIFY(!f.dialogs.back().confirmOverwrite);  // the question below is the one that counts
    QCOMPARE(seen.name, QStringLiteral("EmptyTaskDatabase"));
    QCOMPARE(seen.defaultButton, QMessageBox::No);
    // The question must name the file by its full path and give its task count, here the 3 written
    // by makeTaskDatabase above.
    QVERIFY2(seen.text.contains(existing) && seen.text.contains(QStringLiteral("holding 3 tasks")), qPrintable(seen.text));
    // On No, the frame keeps the database in use, starts no reopen and leaves all three tasks in
    // the file.
    if (!yes) {
        QCOMPARE(f.paths.fileName(), before);
        QVERIFY(!f.main->reopenTimer()->isActive());
        QCOMPARE(taskCount(existing), qint64(3));
        return;
    }
    QCOMPARE(f.paths.fileName(), existing);
    QCOMPARE(taskCount(existing), qint64(3));  // emptied only when the timer fires
    // Allows up to three seconds for the one-second timer to fire and empty the file.
    QTRY_COMPARE_WITH_TIMEOUT(taskCount(existing), qint64(0), 3000);
    DatabasePaths paths;
    paths.setFileName(existing);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    // The owners are emptied along with the tasks: the three owners that makeTaskDatabase inserted
    // are gone too.
    QVERIFY(ctx.owner().open());
    QCOMPARE(ctx.owner().count(), qint64(0));
    // The copy the question named holds what the file held.
    QStringList copies = QDir(f.dir.path()).entryList({QStringLiteral("full.before-new-*.tsk")}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    // entryList gives bare names, but taskCount and the status bar check below need the full path.
    copies.front() = f.dir.filePath(copies.front());
    QVERIFY2(seen.text.contains(QFileInfo(copies.front()).fileName()), qPrintable(seen.text));
    QCOMPARE(taskCount(copies.front()), qint64(3));
    // The status bar names the kept copy by its full path.
    QVERIFY(f.main->statusBar()->currentMessage().contains(copies.front()));
    f.main->close();
}

// New offers a name no file has: never the database in use or another file.
void FrameTest::newOffersAnUnusedName() {
    Frame f;
    const QString open = f.path("New Tasks.tsk");
    makeTaskDatabase(open, 1);
    // The database in use is "New Tasks.tsk", so the first free name the New dialog can start with
    // is "New Tasks 2.tsk".
    f.startup->setDatabase(open);
    // No willChoose comes before it, so nextChoice is empty and the dialog is cancelled; the
    // database in use keeps its one task.
    f.action("?NewDB")->trigger();  // cancelled: nothing chosen
    QCOMPARE(f.dialogs.back().start, f.path("New Tasks 2.tsk"));
    QCOMPARE(f.paths.fileName(), open);
    QCOMPARE(taskCount(open), qint64(1));
}

// Browse during the wait after New opens nothing: the pending reopen brings
// the list up, on the emptied file.
void FrameTest::browseWhileNewIsPendingWaitsForTheReopen() {
    Frame f;
    const QString existing = f.path("full.tsk");
    makeTaskDatabase(existing, 3);
    f.willChoose(existing);
    answerMessage(QMessageBox::Yes);
    f.action("?NewDB")->trigger();
    // Browse is triggered while the reopen timer is still pending. The list must not open yet,
    // either on the old file or on the file about to be emptied.
    f.action("?BrowseTasks")->trigger();
    QVERIFY(!BrowseTasks::openInstance());
    // The reopen then brings the list up by itself within three seconds, already showing the
    // emptied file.
    QTRY_VERIFY_WITH_TIMEOUT(BrowseTasks::openInstance(), 3000);
    QCOMPARE(BrowseTasks::openInstance()->model().count(), qint64(0));
    QCOMPARE(taskCount(existing), qint64(0));
    f.main->close();
}

// A window of this program still reading the file is not emptied under.
void FrameTest::newEmptiesOnlyWhenNoWindowHasTheTables() {
    Frame f;
    const QString existing = f.path("full.tsk");
    makeTaskDatabase(existing, 3);
    // A second context on the same paths stands for another window of this program; the reset()
    // below is what lets the frame go ahead.
    auto reader = std::make_unique<WindowContext>(f.sink, f.paths);
    f.willChoose(existing);
    answerMessage(QMessageBox::Yes);
    f.action("?NewDB")->trigger();
    QVERIFY(reader->tasks().open());
    // 1.5 s is longer than the one-second interval, so the timer has had its turn while the reader
    // held the tasks table open. The three tasks must still be there and no list may have opened.
    QTest::qWait(1500);
    QCOMPARE(reader->tasks().count(), qint64(3));
    QVERIFY(!BrowseTasks::openInstance());
    // Destroying the reader lets go of its tables; only then may the reopen empty the file and
    // open the list.
    reader.reset();
    QTRY_VERIFY_WITH_TIMEOUT(BrowseTasks::openInstance(), 3000);
    QCOMPARE(taskCount(existing), qint64(0));
    f.main->close();
}

// Repair puts what can still be read of a damaged database in its place,
// keeps the damaged file beside it and reopens the task list on the new one.
void FrameTest::repairReopensTheSavedTasks() {
    Frame f;
    const QString file = f.path("damaged.tsk");
    // 300 tasks make the file span several 4096-byte blocks, so damage to one block still leaves
    // most of the tasks readable.
    makeTaskDatabase(file, 300);
    {
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadWrite));
        // Overwrites one block at a 4096-aligned offset near the middle. For a 1,000,000-byte
        // file: 1,000,000 / 4096 = 244, then / 2 = 122, then × 4096 = 499,712, so bytes 499,712 to
        // 503,807 are replaced.
        QVERIFY(raw.seek(raw.size() / 4096 / 2 * 4096));
        raw.write(QByteArray(4096, '\x5a'));
    }
    // The damaged file is made the database in use, so the repair replaces the file the frame
    // reopens.
    f.startup->setDatabase(file);
    SeenMessage seen;
    answerMessage(QMessageBox::Ok, &seen);
    f.main->repairDatabase(file);
    // The repair closes the list first; it comes back on the repaired file within five seconds.
    QVERIFY(!BrowseTasks::openInstance());
    QTRY_VERIFY_WITH_TIMEOUT(BrowseTasks::openInstance(), 5000);
    QCOMPARE(seen.caption, QStringLiteral("Repair Task Database"));
    QVERIFY2(seen.text.contains(QStringLiteral(" tasks and ")), qPrintable(seen.text));
    const qint64 saved = taskCount(file);
    // Between 190 and 300 of the 300 tasks must be recovered.
    QVERIFY2(saved >= 190 && saved <= 300, qPrintable(QString::number(saved)));  // one page of tasks lost at most
    QCOMPARE(BrowseTasks::openInstance()->model().count(), saved);
    // The message names where the damaged file is kept, beside the repaired one.
    const QRegularExpressionMatch kept = QRegularExpression(QStringLiteral("The damaged file is kept as (.+)\\.$")).match(seen.text);
    QVERIFY2(kept.hasMatch(), qPrintable(seen.text));
    // The kept copy's name starts with the original's base name, then ".before-repair-", then
    // today's date in ISO form.
    QVERIFY2(QFileInfo(kept.captured(1)).fileName().startsWith(QStringLiteral("damaged.before-repair-") + QDate::currentDate().toString(Qt::ISODate)),
             qPrintable(kept.captured(1)));
    QVERIFY(QFile::exists(kept.captured(1)));
    // LastDB still names the repaired file, not the kept copy.
    QCOMPARE(f.lastDB(), file);
    f.main->close();
}

void FrameTest::newWithOtherExtensionAsksBeforeReplacingDatabase() {
    Frame f;
    const QString before = f.paths.fileName();
    const QString existing = f.path("clients.tsk");
    makeTaskDatabase(existing, 2);
    SeenMessage seen;
    // "clients.dat" becomes "clients.tsk", as in newDatabase. That name belongs to the existing
    // two-task database, so the empty-database question is asked.
    f.willChoose(f.path("clients.dat"));
    answerMessage(QMessageBox::No, &seen);
    f.action("?FileNewTaskDatabase")->trigger();
    QCOMPARE(seen.name, QStringLiteral("EmptyTaskDatabase"));
    // The question names the .tsk file that the typed name became, not the .dat name that was
    // typed.
    QVERIFY2(seen.text.contains(existing + QStringLiteral(" is a task database holding 2 tasks")), qPrintable(seen.text));
    QCOMPARE(f.paths.fileName(), before);
    QVERIFY(!f.main->reopenTimer()->isActive());
    QCOMPARE(taskCount(existing), qint64(2));
}

void FrameTest::cancellingChangesNothing() {
    Frame f;
    const QString before = f.paths.fileName();
    QSignalSpy closeRequests(f.main.get(), &Main::taskListCloseRequested);
    // Real dialogs here, so cancelFileDialog can check the title, filters and mode of each
    // QFileDialog before cancelling it.
    f.useRealFileDialogs();
    // One expectation is set up before each command, for the dialog that command opens.
    cancelFileDialog(QStringLiteral("Create new Task Database"), FileDialogSpec::Kind::Save, false);
    f.action("?FileNewTaskDatabase")->trigger();
    cancelFileDialog(QStringLiteral("Open existing Task Database"), FileDialogSpec::Kind::Open, false);
    f.action("?OpenDB")->trigger();
    QCOMPARE(f.paths.fileName(), before);
    QCOMPARE(f.lastDB(), before);
    // A cancelled New or Open must neither ask the task list to close nor start a reopen.
    QCOMPARE(closeRequests.count(), 0);
    QVERIFY(!f.main->reopenTimer()->isActive());
}

// The frame opens the task list when it opens, brings it forward instead of
// opening a second, and after Open closes it and reopens it on the new file.
// An undo of thousands of tasks runs beside a progress window, with the
// frame's own tables, and the list follows it.
void FrameTest::largeUndoShowsItsProgress() {
    Frame f;
    f.main->show();
    QTRY_VERIFY(BrowseTasks::openInstance());
    BrowseTasks* list = BrowseTasks::openInstance();
    const QString csv = f.dir.filePath(QStringLiteral("many.csv"));
    {
        QFile out(csv);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("TaskDescription,Category\n");
        for (int i = 0; i < 2500; ++i) out.write(QStringLiteral("Task %1,Work\n").arg(i).toUtf8());
    }
    // Imports 2500 rows through the store directly, outside the frame's menus; the list must then
    // pick up the change.
    QCOMPARE(importTasks(*f.context, csv).status.kind(), Status::Kind::Ok);
    QTRY_COMPARE(list->model().count(), qint64(2500));

    // ShownWindows collects the object names of windows shown while it exists, so a progress
    // window that opens and closes again is still seen.
    ShownWindows shown;
    f.action("?EditUndo")->trigger();
    QVERIFY2(shown.names.contains(QStringLiteral("UndoProgress")), qPrintable(shown.names.join(QLatin1Char(','))));
    // The count is written with a thousands separator: 2500 tasks read "2,500".
    QCOMPARE(f.main->statusBar()->currentMessage(), QStringLiteral("Undone: Import of 2,500 Tasks"));
    QTRY_COMPARE(list->model().count(), qint64(0));
    f.action("?EditRedo")->trigger();
    QTRY_COMPARE(list->model().count(), qint64(2500));

    // Cancel, whenever it comes, leaves the import whole or undone whole.
    whenModalOpens([](QWidget* modal) {
        // Only the progress window is cancelled; any other modal window is left alone.
        if (modal->objectName() == QLatin1String("UndoProgress")) static_cast<QDialog*>(modal)->reject();
    });
    f.action("?EditUndo")->trigger();
    const QString said = f.main->statusBar()->currentMessage();
    // Cancel may arrive before or after the undo has done its work, so either message is accepted.
    // The next line ties the task count to the message given: 2500 tasks left after "Nothing was
    // changed.", 0 after "Undone".
    QVERIFY2(said == QLatin1String("Nothing was changed.") || said == QLatin1String("Undone: Import of 2,500 Tasks"), qPrintable(said));
    QTRY_COMPARE(list->model().count(), qint64(said == QLatin1String("Nothing was changed.") ? 2500 : 0));
}

void FrameTest::replacedDatabaseIsOpenedAgain_data() {
    QTest::addColumn<bool>("foundOnAWrite");
    QTest::newRow("noticed when the user comes back") << false;
    QTest::newRow("told by a table that found it on a write") << true;
}

// Another program moves a new file over the open database: the frame says
// so and the task list shows what the new file holds.
void FrameTest::replacedDatabaseIsOpenedAgain() {
    QFETCH(bool, foundOnAWrite);
    Frame f;
    const QString file = f.path("work.tsk");
    makeTaskDatabase(file, 2);
    f.startup->setDatabase(file);
    f.main->show();
    QTRY_VERIFY(BrowseTasks::openInstance());
    QCOMPARE(BrowseTasks::openInstance()->model().count(), qint64(2));
    // The file has not been replaced yet, so the check finds nothing and no modal box opens.
    f.main->checkDatabaseInPlace();  // the same file: nothing to say
    QVERIFY(!QApplication::activeModalWidget());

    WindowContext writer(f.sink, f.paths);  // another window of this program, with the old file open
    // The writer holds the old file's tasks table open across the rename, so its later insert goes
    // through a table that was already open.
    QVERIFY(writer.tasks().open());
    const QString incoming = f.path("incoming.tsk");
    makeTaskDatabase(incoming, 5);
    // Moves the five-task file over work.tsk with the C library's rename, which returns 0 on
    // success, as another program replacing the file would.
    QCOMPARE(::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(file).constData()), 0);
    SeenMessage seen;
    answerMessage(QMessageBox::Ok, &seen);
    if (foundOnAWrite) {
        // A fresh record clears what the buffer held, so only the description below is set on the
        // inserted task.
        writer.tasks().buffer() = TaskRecord{};
        writer.tasks().buffer().TaskDescription = QStringLiteral("typed meanwhile");
        QVERIFY2(writer.tasks().insert(), qPrintable(writer.tasks().lastError()));  // into the new file
    } else {
        // With no write, the frame finds the replacement only when asked to check, as it would
        // when the user comes back.
        f.main->checkDatabaseInPlace();
    }
    QTRY_COMPARE(seen.name, QStringLiteral("DatabaseReplaced"));
    QVERIFY2(seen.text.contains(file), qPrintable(seen.text));
    // 5 tasks come from the incoming file; in the write row the writer adds one more, making 6.
    const qint64 tasks = foundOnAWrite ? 6 : 5;
    QTRY_VERIFY_WITH_TIMEOUT(BrowseTasks::openInstance() && BrowseTasks::openInstance()->model().count() == tasks, 5000);
    // The frame keeps the same path; only the file behind it has changed.
    QCOMPARE(f.paths.fileName(), file);
    f.main->close();
}

void FrameTest::taskListFollowsTheDatabase() {
    Frame f;
    f.main->show();
    QTRY_VERIFY(BrowseTasks::openInstance());
    BrowseTasks* first = BrowseTasks::openInstance();
    // The list's file label shows the full path of the database in use.
    QCOMPARE(first->findChild<QLabel*>(QStringLiteral("?FIL:FileName"))->text(), f.paths.fileName());
    // A control's hint shows in the frame's status bar while it has the focus.
    f.main->activateWindow();
    // Focus goes to the first child widget of the status filter, the one that carries the hint.
    first->findChild<QWidget*>(QStringLiteral("?StatusFilter"))->findChildren<QWidget*>().first()->setFocus();
    QTRY_COMPARE(f.main->statusBar()->currentMessage(), QStringLiteral("Status Filter"));
    first->list().setFocus();
    QTRY_COMPARE(f.main->statusBar()->currentMessage(), QStringLiteral("Browsing Records"));
    // Browse on a minimized list restores it; the subwindow count stays at one, so no second list
    // was opened.
    first->subWindow()->showMinimized();
    f.action("?BrowseTasks")->trigger();
    QTRY_VERIFY(!first->subWindow()->isMinimized());
    QCOMPARE(f.main->workspace()->subWindowList().size(), 1);

    const QString other = f.path("clients.tsk");
    makeTaskDatabase(other, 5);
    f.willChoose(other);
    f.action("?OpenDB")->trigger();
    // Open first closes the list on the frame's request, then the reopen brings up a new list on
    // the new file.
    QTRY_VERIFY(!BrowseTasks::openInstance());  // closed on the frame's request
    QTRY_VERIFY_WITH_TIMEOUT(BrowseTasks::openInstance(), 3000);
    BrowseTasks* reopened = BrowseTasks::openInstance();
    QCOMPARE(reopened->findChild<QLabel*>(QStringLiteral("?FIL:FileName"))->text(), other);
    QCOMPARE(reopened->model().count(), qint64(5));

    // Closing the frame closes the task list, which keeps its layout.
    f.main->close();
    QVERIFY(!BrowseTasks::openInstance());
    // Closing stores the list's layout under BrowseFormat in the settings file.
    QVERIFY(!PrivateProfile(f.startup->files().settingsFile).value(QStringLiteral("OSTRELIN"), QStringLiteral("BrowseFormat")).isEmpty());
}

// Edit > Undo names the step it takes back, takes it back, and the task
// list shows the task again, highlighted; Redo does it again.
void FrameTest::undoAndRedoFromTheEditMenu() {
    Frame f;
    f.main->show();
    QTRY_VERIFY(BrowseTasks::openInstance());
    BrowseTasks* list = BrowseTasks::openInstance();
    TasksTable& tasks = f.context->tasks();
    const TablesForCall open{&tasks};
    TaskStore store(*f.context);
    QVERIFY(store.addTask(task(QStringLiteral("Call the bank"))));
    QVERIFY(store.addTask(task(QStringLiteral("Plan the trip"))));
    // Position 1 holds "Call the bank", the task the Undo text below names; removing it leaves one
    // task.
    QVERIFY(tasks.fetchPosition(1));
    QVERIFY(store.removeTask(tasks.buffer(), 1));
    QTRY_COMPARE(list->model().count(), qint64(1));

    auto* edit = f.main->findChild<QMenu*>(QStringLiteral("?EditMenu"));
    // Emitting aboutToShow makes the menu refresh the texts and states of its items, as it would
    // when opened, without showing it.
    emit edit->aboutToShow();
    QCOMPARE(f.action("?EditUndo")->text(), QStringLiteral("&Undo Delete Task 'Call the bank'"));
    // Nothing has been undone yet, so Redo is greyed.
    QVERIFY(!f.action("?EditRedo")->isEnabled());
    f.action("?EditUndo")->trigger();
    QTRY_COMPARE(list->model().count(), qint64(2));
    QCOMPARE(f.main->statusBar()->currentMessage(), QStringLiteral("Undone: Delete Task 'Call the bank'"));
    // After the undo, the list's current row is the restored task.
    QCOMPARE(list->model().row(list->list().currentRow())->TaskDescription, QStringLiteral("Call the bank"));
    emit edit->aboutToShow();
    QCOMPARE(f.action("?EditRedo")->text(), QStringLiteral("&Redo Delete Task 'Call the bank'"));
    f.action("?EditRedo")->trigger();
    QTRY_COMPARE(list->model().count(), qint64(1));
    QCOMPARE(f.main->statusBar()->currentMessage(), QStringLiteral("Redone: Delete Task 'Call the bank'"));

    // Task > Mark Done acts on the list's highlighted task, as one step.
    f.action("?TaskMarkDone")->trigger();
    // After the redo, "Plan the trip" is the only task left and the highlighted one, so Mark Done
    // acts on it.
    QCOMPARE(f.main->statusBar()->currentMessage(), QStringLiteral("Marked done: 1 task."));
    emit edit->aboutToShow();
    // Mark Done is recorded as one undo step, named after its task.
    QCOMPARE(f.action("?EditUndo")->text(), QStringLiteral("&Undo Mark Done Task 'Plan the trip'"));
}

void FrameTest::openUsesFileUnderItsOwnName() {
    Frame f;
    const QString other = f.path("clients.dat");
    makeTaskDatabase(other, 4);
    QSignalSpy closeRequests(f.main.get(), &Main::taskListCloseRequested);
    f.willChoose(other);
    f.action("?FileOpenTaskDatabase")->trigger();
    QCOMPARE(f.dialogs.back().title, QStringLiteral("Open existing Task Database"));
    // Open keeps the file's own .dat name, unlike New, which replaces the extension.
    QCOMPARE(f.paths.fileName(), other);
    QCOMPARE(f.lastDB(), other);
    QCOMPARE(closeRequests.count(), 1);
    // The reopen finishes and the file still holds its four tasks: opening does not empty it.
    QTRY_VERIFY_WITH_TIMEOUT(!f.main->reopenTimer()->isActive(), 3000);
    QCOMPARE(taskCount(other), qint64(4));
    QVERIFY(f.sink.messages.empty());
}

void FrameTest::openRefusesFilesOfOtherKinds_data() {
    QTest::addColumn<bool>("sqlite");
    QTest::newRow("text file") << false;
    QTest::newRow("another program's SQLite database") << true;
}

void FrameTest::openRefusesFilesOfOtherKinds() {
    QFETCH(bool, sqlite);
    Frame f;
    const QString before = f.paths.fileName();
    const QString foreign = f.path("notes.tsk");
    if (sqlite) {
        // Makes a valid SQLite file with one table of its own, so the refusal must come from
        // looking at what the file holds, not from failing to read a database.
        sql::Connection(foreign, sql::Connection::Mode::ReadWrite, true).exec(QStringLiteral("CREATE TABLE t (x)"));
    } else {
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("my shopping list\n");
    }
    // Taken before the Open and compared after it.
    const QByteArray bytes = digest(foreign);
    QSignalSpy closeRequests(f.main.get(), &Main::taskListCloseRequested);
    SeenMessage seen;
    f.willChoose(foreign);
    answerMessage(QMessageBox::Ok, &seen);
    f.action("?FileOpenTaskDatabase")->trigger();
    QCOMPARE(seen.caption, QStringLiteral("File Access Error"));
    QVERIFY2(seen.text.startsWith(QStringLiteral("File %1 could not be opened.  Error: not a task database").arg(foreign)), qPrintable(seen.text));
    // This refusal is not fatal: the message lacks the ending that asks the user to press OK to
    // end.
    QVERIFY(!seen.text.contains(QStringLiteral("Press OK to end")));
    QCOMPARE(digest(foreign), bytes);
    QCOMPARE(f.paths.fileName(), before);
    QCOMPARE(f.lastDB(), before);
    QCOMPARE(closeRequests.count(), 0);
    QVERIFY(!f.main->reopenTimer()->isActive());
}

// A file named on the command line and a file chosen in Open Task Database
// are taken, or refused, alike.
void FrameTest::openNamedFile_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal");  // empty: opened
    // Four ways times four kinds make sixteen rows; an empty refusal means the file is opened.
    for (const char* way : {"command line", "Open", "Open Recent", "dropped"}) {
        QTest::addRow("%s: task database", way) << way << "task database" << "";
        QTest::addRow("%s: another program's SQLite file", way) << way << "foreign" << "not a task database (a database of another program)";
        QTest::addRow("%s: text file", way) << way << "text" << "not a task database";
        QTest::addRow("%s: missing file", way) << way << "missing" << "the file does not exist";
    }
}

// Every way a file's name reaches the frame opens a task database and
// refuses anything else with the same message, changing nothing; Open
// Recent greys a file that is gone instead.
void FrameTest::openNamedFile() {
    QFETCH(QString, way);
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    Frame f;
    const QString before = f.paths.fileName();
    // The database in use holds one task, so after a refusal the list shows 1 and after an opening
    // it shows 3.
    makeTaskDatabase(before, 1);
    const QString file = f.path("named.tsk");
    if (kind == QLatin1String("task database")) {
        makeTaskDatabase(file, 3);
    } else if (kind == QLatin1String("foreign")) {
        sql::Connection(file, sql::Connection::Mode::ReadWrite, true).exec(QStringLiteral("CREATE TABLE t (x)"));
    } else if (kind == QLatin1String("text")) {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("my shopping list\n");
    }
    // A missing file has no digest; an empty array stands in its place.
    const QByteArray bytes = kind == QLatin1String("missing") ? QByteArray() : digest(file);
    // Open Recent with a missing file greys the menu item instead of refusing, so no message
    // appears and nothing is opened.
    const bool greyed = way == QLatin1String("Open Recent") && kind == QLatin1String("missing");
    if (greyed) refusal.clear();

    SeenMessage seen;
    // A message box is answered only where a refusal is expected; otherwise seen stays empty,
    // which is checked below.
    if (!refusal.isEmpty()) answerMessage(QMessageBox::Ok, &seen);
    if (way == QLatin1String("command line")) {
        // The command-line file is set before show(), when the frame opens its first database.
        f.main->setStartDatabase(file);
        f.main->show();
    } else {
        f.main->show();
        QTRY_VERIFY(BrowseTasks::openInstance());
        // A second window on the database in use; whether it closes shows whether the frame let go
        // of that file.
        f.action("?BrowseWaitingOn")->trigger();  // a second window on the database in use
        QVERIFY(BrowseWaitingOn::openInstance());
        if (way == QLatin1String("Open")) {
            f.willChoose(file);
            f.action("?FileOpenTaskDatabase")->trigger();
        } else if (way == QLatin1String("Open Recent")) {
            // rememberDatabase puts the file first in the recent list, so it becomes item 1 of the
            // Open Recent menu.
            rememberDatabase(f.startup->settings(), file);  // opened some time before
            // aboutToShow fills the recent menu; item 1 must read "&1" followed by the full path.
            emit f.main->findChild<QMenu*>(QStringLiteral("?FileOpenRecent"))->aboutToShow();
            QAction* first = f.action("?FileOpenRecent1");
            QCOMPARE(first->text(), QStringLiteral("&1 %1").arg(file));
            QCOMPARE(first->isEnabled(), !greyed);
            first->trigger();
        } else {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            // The frame must accept the drag's enter event, or a real drop would not be delivered.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(f.main.get(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(f.main.get(), &drop);
        }
    }
    const bool opened = refusal.isEmpty() && !greyed;
    const QString expected = opened ? file : before;
    if (refusal.isEmpty()) {
        // No message box was answered, so the caption is still empty.
        QCOMPARE(seen.caption, QString());
    } else {
        QTRY_COMPARE(seen.caption, QStringLiteral("File Access Error"));
        QCOMPARE(seen.text, QStringLiteral("File %1 could not be opened.  Error: %2.").arg(file, refusal));
        // A refused file is left unchanged, and a missing one is still missing.
        QCOMPARE(kind == QLatin1String("missing") ? QByteArray() : digest(file), bytes);
        QCOMPARE(QFile::exists(file), kind != QLatin1String("missing"));  // never created
    }
    QTRY_COMPARE(f.paths.fileName(), expected);
    QCOMPARE(f.lastDB(), expected);
    // The first recent entry is the opened file. With Open Recent it is the file remembered above
    // even when refused; otherwise it is the database still in use.
    QCOMPARE(recentDatabases(f.startup->settings()).value(0), opened || way == QLatin1String("Open Recent") ? file : before);
    // The task list comes up on the database in use.
    QTRY_VERIFY_WITH_TIMEOUT(BrowseTasks::openInstance() && !f.main->reopenTimer()->isActive(), 3000);
    // Either the 3 tasks of the opened file or the 1 task of the database still in use.
    QCOMPARE(BrowseTasks::openInstance()->model().count(), qint64(opened ? 3 : 1));
    // The other window lets go of the file left; a refusal leaves it open.
    if (way != QLatin1String("command line")) QTRY_COMPARE(BrowseWaitingOn::openInstance() == nullptr, opened);
    f.main->close();
}

void FrameTest::dialogsStartWhereTheLastEnded() {
    Frame f;
    // No name is held before any file dialog has been used.
    QVERIFY(f.main->dialogFileName().isEmpty());
    const QString typed = f.path("first.dat");
    f.willChoose(typed);
    f.action("?FileNewTaskDatabase")->trigger();
    QCOMPARE(f.main->dialogFileName(), typed);
    QString startedWith;
    f.useRealFileDialogs();
    cancelFileDialog(QStringLiteral("Open existing Task Database"), FileDialogSpec::Kind::Open, false, &startedWith);
    f.action("?FileOpenTaskDatabase")->trigger();
    // The Open dialog starts on the name last chosen in New, the typed "first.dat", not the .tsk
    // name New made of it.
    QCOMPARE(startedWith, typed);
}

void FrameTest::helpTopicRule() {
    Frame f;
    f.main->show();
    // Help Contents opens the index topic.
    f.action("?HelpIndex")->trigger();
    QVERIFY(HelpWindow::existing());
    QCOMPARE(HelpWindow::existing()->currentTopic(), QStringLiteral("index.htm"));
    HelpWindow::existing()->showTopic(QStringLiteral("lookuplists.htm"));  // the user reads on
    // F1 on the frame goes back to index.htm, not to the page the user read on to.
    QTest::keyClick(f.main.get(), Qt::Key_F1);
    QCOMPARE(HelpWindow::existing()->currentTopic(), QStringLiteral("index.htm"));

    // The toolbar Help button asks for introduction.htm, and F1 afterwards returns to that topic,
    // so the topic F1 shows follows the last help command used.
    f.action("?TBHelp")->trigger();
    QCOMPARE(HelpWindow::existing()->currentTopic(), QStringLiteral("introduction.htm"));
    HelpWindow::existing()->showTopic(QStringLiteral("reportpicker.htm"));
    QTest::keyClick(f.main.get(), Qt::Key_F1);
    QCOMPARE(HelpWindow::existing()->currentTopic(), QStringLiteral("introduction.htm"));
    // Every named topic is a real page.
    for (const char* topic : {"introduction.htm", "programoverview2.htm", "editingatask.htm", "lookuplists.htm", "reportpicker.htm", "index.htm"})
        QVERIFY2(QFile::exists(QStringLiteral(":/help/") + QLatin1String(topic)), topic);
    // Escape in the help window closes it.
    QTest::keyClick(HelpWindow::existing()->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser")), Qt::Key_Escape);
    QTRY_VERIFY(!HelpWindow::existing());
    f.main->close();
}

// Help asked for in a modal window (a form, a list, the calendar) can be read
// and clicked while that window stays open, also after a second modal window
// opened over the first (the calendar over the task form) has closed again.
void FrameTest::helpTakesInputBesideAModalWindow() {
    QDialog form;
    form.setObjectName(QStringLiteral("SomeForm"));
    // Gives the form its help topic, the one F1 inside it would show.
    new HelpContext(form, QStringLiteral("editingatask.htm"));
    PressCounter counter;
    QString shownTopic;
    // Clicks the middle of the help window's page through its window handle; counter.presses grows
    // only if the click reaches the page.
    auto clickHelp = [&] {
        HelpWindow* help = HelpWindow::existing();
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QWidget* page = help->findChild<QTextBrowser*>()->viewport();
        // Removing before installing keeps a single registration of the counter on the page across
        // the two calls.
        page->removeEventFilter(&counter);
        page->installEventFilter(&counter);
        // Through the window system, where a blocked window loses its input.
        QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, page->mapTo(help, page->rect().center()));
    };
    // Each answerModal handler runs when the next modal window opens: the outer one gets the form,
    // and the inner one gets the calendar opened over the form.
    answerModal([&](QWidget* outer) {
        QDialog calendar(outer);
        // An empty topic stands for the contents page, which is why the topic shown is index.htm.
        new HelpContext(calendar, QString());  // the contents page
        answerModal([&](QWidget* inner) {
            // F1 in the calendar, the innermost modal window, opens help.
            QTest::keyClick(inner, Qt::Key_F1);
            shownTopic = HelpWindow::existing() ? HelpWindow::existing()->currentTopic() : QString();
            clickHelp();
            inner->close();
        });
        // Blocks until the inner handler closes the calendar; after that the form is the modal
        // window again.
        calendar.exec();
        QTest::qWait(50);  // the help window follows the form again
        // The second click comes with only the form open.
        clickHelp();
        outer->close();
    });
    form.exec();
    QCOMPARE(shownTopic, QStringLiteral("index.htm"));
    // One press with the calendar open and one after it closed: both clicks reached the page.
    QCOMPARE(counter.presses, 2);
    QVERIFY(HelpWindow::existing() && HelpWindow::existing()->isVisible());  // it outlives the modal windows
    HelpWindow::existing()->close();
    QTRY_VERIFY(!HelpWindow::existing());
}

// The Help menu's licence item and the about box's links show what the
// program has (its help, its copyright file) in the help window; nothing
// is sent to an address outside the program.
void FrameTest::links() {
    UrlRecorder recorder;
    const QStringList schemes{"mailto", "https", "http", "file"};
    // Every scheme a link might use is routed to the recorder, so any attempt to open something
    // outside the program is recorded instead of launched.
    for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    // The handlers are unset on any exit from the test, including an early return from a failed
    // check.
    auto unset = qScopeGuard([&] {
        for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
    });
    // Returns the topic of a visible help window, or an empty string when there is none.
    const auto shown = [] {
        auto* help = HelpWindow::existing();
        return help && help->isVisible() ? help->currentTopic() : QString();
    };
    Frame f;
    f.action("?HelpLicence")->trigger();
    QCOMPARE(shown(), kCopyrightTopic);
    // The copyright file keeps its lines: it is shown as the text it is.
    const QString text = HelpWindow::existing()->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"))->toPlainText();
    // Both checks depend on toPlainText keeping the file's newlines.
    QVERIFY2(text.contains(QLatin1String("\nFiles: *\nCopyright: ")) && text.contains(QLatin1String("Ostrelin developers")),
             qPrintable(text));
    HelpWindow::existing()->close();
    QTRY_VERIFY(!HelpWindow::existing());

    AboutBox box(f.main.get());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // For each link: its clickable area, the label inside it, and the topic it opens.
    const struct {
        const char *area, *text;
        QString topic;
    } links[] = {{"?HelpLink", "?Prompt4", QStringLiteral("index.htm")}, {"?LicenceLink", "?Prompt5", kCopyrightTopic}};
    for (const auto& l : links) {
        auto* w = box.findChild<QWidget*>(QString::fromLatin1(l.area));
        QVERIFY2(w, l.area);
        QCOMPARE(w->cursor().shape(), Qt::PointingHandCursor);
        // The clickable area covers the label's whole geometry, so a click anywhere on the text
        // lands on the link.
        QVERIFY(w->geometry().contains(box.findChild<QLabel*>(QString::fromLatin1(l.text))->geometry()));  // the whole link text
        // With no position given, QTest clicks the centre of the area.
        QTest::mouseClick(w, Qt::LeftButton);
        QTRY_COMPARE(shown(), l.topic);
    }
    QVERIFY(box.isVisible());  // a link leaves the about box open
    // Any URL handed to the desktop would be in recorder.urls; the first one is printed on
    // failure.
    QVERIFY2(recorder.urls.isEmpty(), qPrintable(recorder.urls.value(0).toString()));
    HelpWindow::existing()->close();
    QTRY_VERIFY(!HelpWindow::existing());
}

void FrameTest::editCommandsActOnFocusedField() {
    Frame f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    auto* edit = new QLineEdit(QStringLiteral("call Ann back"));
    // The line edit is shown in a subwindow so it can take the focus inside the frame.
    f.main->workspace()->addSubWindow(edit)->show();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    // Cut, Copy and Paste act on whichever field has the focus, here the line edit with all its
    // text selected.
    f.action("?Cut")->trigger();
    QCOMPARE(edit->text(), QString());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("call Ann back"));
    f.action("?Paste")->trigger();
    f.action("?Paste")->trigger();
    // After Cut emptied the field, two pastes insert the clipboard's text twice at the cursor.
    QCOMPARE(edit->text(), QStringLiteral("call Ann backcall Ann back"));
    // Selects the first four characters for Copy.
    edit->setSelection(0, 4);
    f.action("?Copy")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("call"));
}

void FrameTest::windowMenu() {
    Frame f;
    // A normal window of fixed size gives tiling and cascading a known area, whatever the screen.
    f.main->showNormal();
    f.main->resize(900, 700);
    QMdiArea* area = f.main->workspace();
    QMdiSubWindow* one = area->addSubWindow(new QLabel(QStringLiteral("one")));
    one->setWindowTitle(QStringLiteral("First list"));
    QMdiSubWindow* two = area->addSubWindow(new QLabel(QStringLiteral("two")));
    two->setWindowTitle(QStringLiteral("Second list"));
    one->show();
    two->show();
    auto* menu = f.main->findChild<QMenu*>(QStringLiteral("?WindowMenu"));
    // aboutToShow makes the Window menu list its subwindows, numbered from &1 in the order they
    // were added.
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    QVERIFY(texts.contains(QStringLiteral("&1 First list")));
    QVERIFY(texts.contains(QStringLiteral("&2 Second list")));

    f.action("?Tile")->trigger();
    // Tiled windows do not overlap; cascaded ones overlap with their corners offset.
    QVERIFY(!one->geometry().intersects(two->geometry()));
    f.action("?Cascade")->trigger();
    QVERIFY(one->geometry().intersects(two->geometry()));
    QVERIFY(one->pos() != two->pos());
    two->showMinimized();
    f.action("?Arrange")->trigger();
    // Arrange Icons puts the minimized window on the viewport's bottom edge; QRect::bottom() is y
    // + height - 1, hence the minus one.
    QCOMPARE(two->geometry().bottom(), area->viewport()->height() - 1);
}

void FrameTest::printSetup() {
    Frame f;
    // With a printer, the Print Setup dialog must open with its title and is then cancelled;
    // without one, a message says that no printer is installed.
    if (printerInstalled()) {
        whenModalOpens([](QWidget* w) {
            QCOMPARE(w->windowTitle(), QStringLiteral("Print Setup"));
            static_cast<QDialog*>(w)->reject();
        });
    } else {
        SeenMessage seen;
        answerMessage(QMessageBox::Ok, &seen);
        f.action("?PrintSetup")->trigger();
        QCOMPARE(seen.caption, QStringLiteral("Print Setup"));
        QVERIFY(seen.text.startsWith(QStringLiteral("No printer is installed")));
        return;
    }
    f.action("?PrintSetup")->trigger();
}

// A store message (the background check may send one at start-up) shown
// while the splash screen is the active window stays up when the splash
// closes itself, and closes when the user answers it.
void FrameTest::storeMessageOutlivesTheSplashScreen() {
    // QPointer turns null once the splash object is destroyed, which is how these tests see that
    // it closed and deleted itself.
    QPointer<SplashScreen> splash = new SplashScreen();
    splash->show();
    splash->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(splash.data()));
    // The splash closes itself after 100 ms while the message box opened below is up; at 600 ms
    // the box, if it is still the active modal widget, is read and accepted.
    QTimer::singleShot(100, splash, &QWidget::close);
    QString seenAfterSplash;
    QTimer::singleShot(600, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seenAfterSplash = box->text();
        box->accept();
    });
    MessageBoxSink sink;
    // show() returns only after the box is answered, so the checks below run after both timers
    // have fired.
    sink.show(makeMessage(MessageId::AccessDenied, {QStringLiteral("tasks.tsk\\!Tasks"), {}, {}, {}}));
    QVERIFY(!splash);
    QCOMPARE(seenAfterSplash, QStringLiteral("Could not get write access to tasks.tsk\\!Tasks so trying read-only."));
}

// A fatal message ends the program's event loop with failure once it is
// answered; the call that met the failure returns to its caller first
// instead of the process ending inside the store.
void FrameTest::fatalMessageEndsTheLoopNotTheCall() {
    MessageBoxSink sink;
    SeenMessage seen;
    answerMessage(QMessageBox::Ok, &seen);
    bool returned = false;
    // A zero-time timer, so the message is shown from inside the event loop that
    // QApplication::exec starts below.
    QTimer::singleShot(0, [&] {
        sink.show(makeMessage(MessageId::FileAccessError, {QStringLiteral("tasks.tsk\\!Tasks"), QStringLiteral("Permission denied"), {}, {}}));
        // Set only once show() has returned to this lambda.
        returned = true;
    });
    QCOMPARE(QApplication::exec(), EXIT_FAILURE);  // the program's loop, as main() runs it
    QVERIFY(returned);
    QVERIFY(sink.fatalShown());
    QCOMPARE(seen.caption, QStringLiteral("File Access Error"));
}

void FrameTest::splashClosesByTimer() {
    QPointer<SplashScreen> splash = new SplashScreen();
    splash->show();
    auto* text = splash->findChild<QLabel*>(QStringLiteral("?String1"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("Ostrelin 1.0.1"));
    QCOMPARE(text->font().pointSize(), 14);
    QCOMPARE(text->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
    // The timer is 5000 ms. The splash must still be there after 4 s and gone within 2.5 s more,
    // that is, between 4 and 6.5 s.
    QCOMPARE(splash->closeTimer()->interval(), 5000);
    QTest::qWait(4000);
    QVERIFY(splash);
    QTRY_VERIFY_WITH_TIMEOUT(!splash, 2500);
}

void FrameTest::splashClosesOnClick() {
    // A left click and a right click on the image each close a new splash.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        QPointer<SplashScreen> splash = new SplashScreen();
        splash->show();
        QVERIFY(QTest::qWaitForWindowExposed(splash.data()));
        QTest::mouseClick(splash->findChild<QLabel*>(QStringLiteral("?Image1")), button);
        QTRY_VERIFY(!splash);
    }
}

void FrameTest::splashClosesWhenFrameIsClicked() {
    Frame f;
    f.main->show();
    QPointer<SplashScreen> splash = new SplashScreen();
    splash->show();
    QVERIFY(QTest::qWaitForWindowExposed(splash.data()));
    // A click anywhere in the frame's workspace closes the splash shown over it.
    QTest::mouseClick(f.main->workspace()->viewport(), Qt::LeftButton);
    QTRY_VERIFY(!splash);
}

void FrameTest::aboutBox() {
    AboutBox box;
    QCOMPARE(box.objectName(), QStringLiteral("AboutBox"));
    QCOMPARE(box.windowTitle(), QStringLiteral("About Ostrelin"));
    // The about box has neither a close button nor a system menu, so Continue is its way out.
    QVERIFY(!(box.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(box.windowFlags() & Qt::WindowSystemMenuHint));
    const struct {
        const char *name, *text;
    } texts[] = {{"?Prompt6", "Ostrelin 1.0.1"}, {"?Prompt7", "Time Management for your Tasks"}, {"?Prompt2", "Help:"},
                 {"?Prompt3", "Licence:"}, {"?Prompt4", "Ostrelin Help"}, {"?Prompt5", "Copyright and licence"}};
    for (const auto& t : texts) {
        auto* label = box.findChild<QLabel*>(QString::fromLatin1(t.name));
        QVERIFY2(label, t.name);
        QCOMPARE(label->text(), QString::fromLatin1(t.text));
    }
    auto* cont = box.findChild<QPushButton*>(QStringLiteral("?AboutContinue"));
    // Continue is the default button, so Return presses it.
    QVERIFY(cont && cont->isDefault());
    QCOMPARE(cont->text(), QStringLiteral("Continue"));
    QVERIFY(!cont->icon().isNull());
    // 50 ms after exec() starts, Return presses the default Continue and exec() returns Accepted.
    QTimer::singleShot(50, &box, [&box] { QTest::keyClick(&box, Qt::Key_Return); });
    QCOMPARE(box.exec(), int(QDialog::Accepted));
}

// The report commands start their windows; on an empty database a direct
// report says there is nothing to print.
void FrameTest::reportCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("opens");
    QTest::newRow("menu picker") << "?ReportsReportPicker" << "RPTPicker";
    QTest::newRow("toolbar picker") << "?ReportPicker" << "RPTPicker";
    // The fixture's database holds no tasks, so the direct reports show NoRecords instead of
    // printing.
    QTest::newRow("detail by priority") << "?ReportsDetailReportsByPriority" << "NoRecords";
    QTest::newRow("summary by owner") << "?ReportsOneLinerReportsByOwner" << "NoRecords";
}

void FrameTest::reportCommands() {
    QFETCH(QString, command);
    QFETCH(QString, opens);
    Frame f;
    QString opened;
    // The progress window may come first; the answer is for the window after it.
    std::function<void(QWidget*)> answer = [&](QWidget* w) {
        // Registering again hands the same handler to the next modal window; the progress window
        // itself is not touched.
        if (w->objectName() == QLatin1String("ReportProgress")) return whenModalOpens(answer);
        // Without a printer, the offer of a PDF comes before the pass.
        if (w->objectName() == QLatin1String("NoPrinterInstalled")) {
            // Registers again first, then clicks Yes, since the click may open the next window
            // before click() returns.
            whenModalOpens(answer);
            return qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
        }
        // The first window that is neither the progress window nor the PDF offer is recorded and
        // rejected.
        opened = w->objectName();
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    };
    whenModalOpens(answer);
    f.action(command.toLatin1().constData())->trigger();
    QCOMPARE(opened, opens);
}

// Import Tasks of something that is not a file says why at once: it is
// never opened, so the window does not wait on a named pipe or read
// /dev/zero without end, and the database is left as it was.
void FrameTest::importRefusesWhatIsNotAFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("a named pipe") << "a named pipe" << "cannot be read: it is a named pipe";
    QTest::newRow("a device that never ends") << "a device that never ends" << "/dev/zero cannot be read: it is a device";
    QTest::newRow("a folder") << "a folder" << "cannot be read: it is a folder";
}

void FrameTest::importRefusesWhatIsNotAFile() {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    Frame f;
    // HostileFile makes the named kind of entry inside the temporary folder; made() reports
    // whether it could.
    const HostileFile file(f.dir, kind);
    QVERIFY(file.made());
    f.willChoose(file.path());
    // The database in use gets two tasks, which are counted again at the end.
    makeTaskDatabase(f.paths.fileName(), 2);
    SeenMessage seen;
    // Should the progress window come first, Cancel on it must not hang
    // (nor, were the file read after all, let the import run on); the answer
    // is for the summary after it.
    std::function<void(QWidget*)> answer = [&](QWidget* w) {
        if (w->objectName() == QLatin1String("ExchangeProgress")) {
            whenModalOpens(answer);
            // Rejects the progress window after registering again, so the summary that follows
            // still gets an answer.
            return qobject_cast<QDialog*>(w)->reject();
        }
        // Records the summary box's object name and text for the checks below.
        if (auto* box = qobject_cast<QMessageBox*>(w)) seen = {box->objectName(), box->text()};
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    };
    whenModalOpens(answer);
    f.action("?FileImportTasks")->trigger();
    QCOMPARE(seen.caption, QStringLiteral("ImportSummary"));
    QVERIFY2(seen.text.startsWith(QStringLiteral("Nothing was imported from ")) && seen.text.contains(why), qPrintable(seen.text));
    // The two tasks are untouched.
    QCOMPARE(taskCount(f.paths.fileName()), qint64(2));
}

// QTEST_MAIN creates the application object and runs every private slot above, calling each _data
// function before its test.
QTEST_MAIN(FrameTest)
#include "tst_frame.moc"
