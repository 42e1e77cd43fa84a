#include "app/frame.h"

#include "app/about_box.h"
#include "app/splash_screen.h"
#include "app/startup.h"
#include "archive/archive_tasks.h"
#include "browse/browse_tasks.h"
#include "browse/browse_waiting_on.h"
#include "app/reminders.h"
#include "app/sync_service.h"
#include "browse/task_table_view.h"
#include "data/store/context.h"
#include "data/recovery/repair.h"
#include "data/store/safety_copy.h"
#include "data/store/task_database.h"
#include "data/store/task_store.h"
#include "ui/dialog_units.h"
#include "import_export/exchange_progress.h"
#include "ui/help.h"
#include "ui/hints.h"
#include "ui/on_screen.h"
#include "reports/rpt_picker.h"
#include "ui/printing.h"
#include "ui/resources.h"
#include "ui/window_memory.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMdiSubWindow>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QUrl>
#include <QMimeData>
#include <QDropEvent>
#include <QDragEnterEvent>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <utility>

namespace ostrelin {

namespace {

// Runs `then` once, after `widget` has first been painted.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget* widget, std::function<void()> then) : QObject(widget), then_(std::move(then)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && then_) {
            QTimer::singleShot(0, parent(), std::exchange(then_, {}));
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> then_;
};

const QString kSection = QStringLiteral("Main");
constexpr WindowMemoryOptions kMemory{true, true};
constexpr int kReopenDelayMs = 1000;
// How often the reopen looks again while a window still has the file open.
constexpr int kReleaseWaitMs = 200;
// How often a notice of a replaced database looks whether a window still waits for an answer.
constexpr int kReplacedCheckMs = 500;
// The name of New's copy of a task database it empties.
const QString kNewDatabaseStep = QStringLiteral("new");
}  // namespace

Main::Main(Startup& startup, WindowContext& context) : startup_(startup), context_(context) {
    ensureResources();
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Ostrelin"));
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/ostrelin.png")));
    workspace_ = new QMdiArea(this);
    workspace_->setObjectName(QStringLiteral("Workspace"));
    setCentralWidget(workspace_);
    setAcceptDrops(true);  // a task database dropped anywhere on the window opens
    reminders_ = new Reminders(context_, startup_.settings(), this);
    connect(reminders_, &Reminders::showDueTasks, this, [this](qint32 day) {
        startTaskList();
        if (BrowseTasks* list = BrowseTasks::openInstance()) list->showDueUpTo(day);
        activateWindow();
    });

    const DialogUnits du(*this);
    versionZone_ = new QLabel(QStringLiteral("Ostrelin " OSTRELIN_VERSION), this);  // the version from the build, as everywhere
    versionZone_->setObjectName(QStringLiteral("VersionZone"));
    versionZone_->setFixedWidth(du.x(50));
    statusBar()->addPermanentWidget(versionZone_);

    help_ = new HelpContext(*this, QStringLiteral("introduction.htm"));
    reopenTimer_ = new QTimer(this);
    reopenTimer_->setSingleShot(true);
    reopenTimer_->setInterval(kReopenDelayMs);
    connect(reopenTimer_, &QTimer::timeout, this, &Main::reopen);

    buildSync();
    buildMenus();
    buildToolBar();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showFocusHint(now); });
    // Another program may have put a new file in place of the database
    // meanwhile: looked at when the user comes back, and told by a table
    // that found it on a write.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) checkDatabaseInPlace();
    });
    setReplacedDatabaseHandler([this](const QString& path) {
        QTimer::singleShot(0, this, [this, path] { databaseReplaced(path); });
    });

    // The frame opens maximized unless a saved place says otherwise; its
    // normal place, until one is remembered, is most of the screen.
    placeCentred(*this, firstStartSize(), nullptr);
    setWindowState(windowState() | Qt::WindowMaximized);
    restoreWindowPosition(*this, startup_.settings(), kSection, kMemory);
}

// Four fifths of the screen each way, and at least room for the task list
// at its smallest beside the menus, toolbar and status bar (within the screen).
QSize Main::firstStartSize() {
    const QRect screen = areaFor(*this);
    if (screen.isEmpty()) return size();
    // Above and below the workspace: the menus, the toolbar, the status bar.
    int bars = menuBar()->sizeHint().height() + statusBar()->sizeHint().height();
    for (const QToolBar* bar : findChildren<QToolBar*>()) bars += bar->sizeHint().height();
    const int edge = 2 * workspace_->frameWidth();
    const QSize list = BrowseTasks::smallestSize(*this) + QSize(edge, edge + bars);
    return (screen.size() * 4 / 5).expandedTo(list).boundedTo(screen.size());
}

Main::~Main() { setReplacedDatabaseHandler({}); }

void Main::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (opened_) return;
    opened_ = true;
    // Once the frame is on screen: the task list and the splash screen.
    QTimer::singleShot(0, this, &Main::afterOpening);
}

void Main::afterOpening() {
    if (!startDatabase_.isEmpty()) {
        const QString fileName = QFileInfo(std::exchange(startDatabase_, QString())).absoluteFilePath();
        dialogFileName_ = fileName;
        if (!refuseToOpen(fileName)) startup_.setDatabase(fileName);
    }
    QWidget* rows = openTaskList();
    QTimer::singleShot(0, reminders_, &Reminders::remindNow);  // once the window is up
    sync_->databaseChanged();
    // The splash screen comes once the first rows are on screen, not before them.
    if (rows) new AfterFirstPaint(rows, [this] { showSplash(); });
    else showSplash();
    // The start-up benchmark times the whole process up to those first rows.
    if (rows && qEnvironmentVariableIsSet("OSTRELIN_QUIT_WHEN_SHOWN")) new AfterFirstPaint(rows, &QApplication::quit);
}

void Main::showSplash() {
    if (!splashEnabled_) return;
    auto* splash = new SplashScreen();
    placeCentred(*splash, splash->size(), this);
    splash->show();
    splash->activateWindow();
}

void Main::startTaskList() { openTaskList(); }

TaskListHost Main::taskListHost() {
    TaskListHost host;
    host.workspace = workspace_;
    host.settings = &startup_.settings();
    host.messages = &context_.messages();
    host.paths = &context_.paths();
    host.updateTask = updateTask_;
    host.chooseFile = chooseFile_;
    host.showStatus = [this](const QString& text) {
        if (text.isEmpty()) statusBar()->clearMessage();
        else statusBar()->showMessage(text);
    };
    return host;
}

void Main::startWaitingOn() {
    BrowseWaitingOn* window = BrowseWaitingOn::start(taskListHost());
    if (!window) return;
    // It lets go of the database when the task list does (Open, New, Repair).
    connect(this, &Main::taskListCloseRequested, window, [window] {
        if (QWidget* sub = window->parentWidget()) sub->close();
    }, Qt::QueuedConnection);
}

QWidget* Main::openTaskList() {
    if (reopenTimer_->isActive()) return nullptr;  // the reopen brings the list up
    BrowseTasks* list = BrowseTasks::start(taskListHost());
    if (!list) return nullptr;
    databaseIdentity_ = fileIdentity(context_.paths().fileName());
    // The frame reaches the task list only through its close request.
    connect(this, &Main::taskListCloseRequested, list, [list] {
        if (QMdiSubWindow* sub = list->subWindow()) sub->close();
    }, Qt::QueuedConnection);
    return list->list().viewport();
}

void Main::checkDatabaseInPlace() {
    const FileIdentity now = fileIdentity(context_.paths().fileName());
    if (databaseIdentity_.valid && now.valid && now != databaseIdentity_) databaseReplaced(context_.paths().fileName());
}

// Says that the database was replaced and shows what the new file holds. A
// form still open keeps what was typed (its next save goes into the new
// file): the list is reopened once no window waits for an answer.
void Main::databaseReplaced(const QString& path) {
    const QString fileName = context_.paths().fileName();
    if (canonicalFilePath(path) != canonicalFilePath(fileName) || replacedNoticeShown_) return;
    if (QApplication::activeModalWidget() || reopenTimer_->isActive() || pendingReopen_ != Reopen::None) {
        QTimer::singleShot(kReplacedCheckMs, this, [this, path] { databaseReplaced(path); });
        return;
    }
    // Looked at again now: a reopen of this program's own (Open, Repair) may
    // have taken the new file meanwhile.
    if (fileIdentity(fileName) == databaseIdentity_) return;
    databaseIdentity_ = fileIdentity(fileName);
    replacedNoticeShown_ = true;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Task Database Replaced"),
                    QStringLiteral("%1 was replaced by another program after it was opened here. "
                                   "It is opened again to show the tasks it holds now.")
                        .arg(QDir::toNativeSeparators(fileName)),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("DatabaseReplaced"));
    box.exec();
    replacedNoticeShown_ = false;
    changeDatabase(fileName, Reopen::Open);
}

// The frame's status bar shows the hint of the control that has the focus,
// in the frame or in any window over it.
void Main::showFocusHint(QWidget* focused) {
    for (QWidget* w = focused; w && w != this; w = w->parentWidget()) {
        const QString hint = hintOf(w);
        if (!hint.isEmpty()) {
            statusBar()->showMessage(hint);
            return;
        }
    }
}

void Main::closeEvent(QCloseEvent* event) {
    // The windows inside close first and keep their places and layouts.
    workspace_->closeAllSubWindows();
    rememberWindowPosition(*this, startup_.settings(), kSection, kMemory);
    if (auto* help = HelpWindow::existing()) help->close();
    event->accept();
}

// --- database commands -----------------------------------------------------

void Main::newTaskDatabase() {
    // The dialog starts on a name no file has yet, beside the file last
    // chosen or the database in use: never on an existing file.
    const QString near = dialogFileName_.isEmpty() ? context_.paths().fileName() : dialogFileName_;
    const QString chosen = chooseFile_(this, {QStringLiteral("NewTaskDatabaseDialog"), QStringLiteral("Create new Task Database"),
                                              FileDialogSpec::Kind::Save, false,
                                              unusedDatabaseFileName(QFileInfo(near).absolutePath())});
    if (chosen.isEmpty()) return;
    dialogFileName_ = chosen;
    const QString fileName = newDatabaseFileName(chosen);
    if (!confirmNewDatabaseOver(fileName)) return;
    changeDatabase(fileName, Reopen::New);
}

// New onto an existing file: an empty file is replaced and a task database
// emptied only when the user says so (a task database after a copy of it is
// kept); a file of another kind is never taken over.
bool Main::confirmNewDatabaseOver(const QString& fileName) {
    QString why;
    switch (inspectDatabaseFile(fileName, &why)) {
    case FileKind::Missing:
        return true;
    case FileKind::Empty:
        return confirmReplace(fileName);
    case FileKind::Foreign:
    case FileKind::Unreadable:
        showFileAccessError(fileName, why);
        return false;
    case FileKind::TaskDatabase:
        break;
    }
    const qint64 tasks = countTasksIn(fileName);
    // The copy is made when the file is emptied, under the name said here.
    newDatabaseCopyTime_ = QDateTime::currentDateTime();
    const QString holding = tasks < 0    ? QStringLiteral("a task database (its tasks cannot be counted now)")
                            : tasks == 1 ? QStringLiteral("a task database holding 1 task")
                                         : QStringLiteral("a task database holding %L1 tasks").arg(tasks);
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Create new Task Database"),
                         QStringLiteral("%1 is %2.\n\nA new task database in its place deletes all its tasks and its category, "
                                        "company and owner lists. A copy of the file is kept beside it first, as %3.\n\n"
                                        "Empty %4 and start a new task database in it?")
                             .arg(QDir::toNativeSeparators(fileName), holding,
                                  QFileInfo(safetyCopyName(fileName, kNewDatabaseStep, newDatabaseCopyTime_)).fileName(), QFileInfo(fileName).fileName()),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("EmptyTaskDatabase"));
    question.setDefaultButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

void Main::openTaskDatabase() {
    const QString chosen = chooseFile_(this, {QStringLiteral("OpenTaskDatabaseDialog"), QStringLiteral("Open existing Task Database"),
                                              FileDialogSpec::Kind::Open, false, dialogFileName_});
    if (chosen.isEmpty()) return;
    dialogFileName_ = chosen;
    const QString fileName = QFileInfo(chosen).absoluteFilePath();
    openNamedDatabase(fileName);
}

void Main::openNamedDatabase(const QString& fileName) {
    if (refuseToOpen(fileName)) return;
    changeDatabase(QFileInfo(fileName).absoluteFilePath(), Reopen::Open);
}

// A task database dropped on the window opens as Open opens it.
namespace {
QString droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile()) return {};
    return data->urls().front().toLocalFile();
}
}  // namespace

void Main::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Main::dropEvent(QDropEvent* event) {
    const QString file = droppedFile(event->mimeData());
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    openNamedDatabase(file);
}

void Main::archiveTasks() {
    QMessageBox question(QMessageBox::Question, QStringLiteral("Archive Tasks?"),
                         QStringLiteral("Ready to move Cancelled and Completed tasks to an Archive Database?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("ArchiveTasksQuestion"));
    question.setDefaultButton(QMessageBox::Yes);
    if (question.exec() != QMessageBox::Yes) return;
    auto aborted = [this](const QString& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Archive Task Database Aborted"), text, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ArchiveAborted"));
        box.exec();
    };
    const QString chosen = chooseFile_(this, {QStringLiteral("ArchiveTaskDatabaseDialog"), QStringLiteral("Select Archive Task Database"),
                                              FileDialogSpec::Kind::Save, false, dialogFileName_});
    if (chosen.isEmpty())
        return aborted(QStringLiteral("The Archive Task Database process has been aborted. No records have been archived."));
    const QString archivePath = newDatabaseFileName(chosen);
    dialogFileName_ = archivePath;
    // One file under another name (relative, "..", a link) is still the same file.
    if (canonicalFilePath(archivePath) == canonicalFilePath(context_.paths().fileName()))
        return aborted(QStringLiteral("You are not allowed to archive tasks to the Task Database that is currently open. "
                                      "No records have been archived."));
    if (refuseIfNotTaskDatabase(archivePath)) return;
    ArchiveTasks(context_, archivePath, this);
    // The run left the table file names on the archive: they are formed
    // again, and the task list reopens without the archived tasks.
    changeDatabase(context_.paths().fileName(), Reopen::Open);
}

void Main::exportTasks() { ExportTasks(context_.paths().fileName(), QString(), QString(), chooseFile_, this); }

void Main::importTasks() {
    // The task list reopens to show the tasks added.
    if (ImportTasks(context_.paths().fileName(), chooseFile_, this)) changeDatabase(context_.paths().fileName(), Reopen::Open);
}

bool Main::confirmReplace(const QString& fileName) {
    QMessageBox question(QMessageBox::Question, QStringLiteral("Create new Task Database"),
                         QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(fileName).fileName()),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("ReplaceFile"));
    question.setDefaultButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

// A file of another kind is never taken over: the database in use stays.
bool Main::refuseIfNotTaskDatabase(const QString& fileName) {
    QString why;
    const FileKind kind = inspectDatabaseFile(fileName, &why);
    if (kind != FileKind::Foreign && kind != FileKind::Unreadable) return false;
    showFileAccessError(fileName, why);
    return true;
}

// Opening an existing database: a file that is not there is not created
// (a mistyped name would otherwise become a new, empty database).
bool Main::refuseToOpen(const QString& fileName) {
    if (inspectDatabaseFile(fileName) == FileKind::Missing) {
        showFileAccessError(fileName, QStringLiteral("the file does not exist"));
        return true;
    }
    return refuseIfNotTaskDatabase(fileName);
}

void Main::showFileAccessError(const QString& fileName, const QString& why) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("File Access Error"),
                    QStringLiteral("File %1 could not be opened.  Error: %2.").arg(fileName, why),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("NotATaskDatabase"));
    box.exec();
}

void Main::changeDatabase(const QString& fileName, Reopen reopen) {
    emit taskListCloseRequested();
    sync_->hold();
    startup_.setDatabase(fileName);
    pendingReopen_ = reopen;
    reopenTimer_->start(kReopenDelayMs);
}

void Main::repairDatabase(const QString& fileName) {
    emit taskListCloseRequested();
    sync_->hold();
    startup_.setDatabase(fileName);
    pendingReopen_ = Reopen::Repair;
    reopenTimer_->start(kReopenDelayMs);
}

// Closes the frame's own tables; true when no other window has the
// database open either (a closing task list may take a moment longer).
bool Main::releaseDatabase() {
    for (TableBase* t : std::initializer_list<TableBase*>{&context_.tasks(), &context_.category(), &context_.owner(),
                                                          &context_.company()})
        t->close();
    context_.stopFileChecks();
    return connectionsTo(context_.paths().fileName()) == 0;
}

void Main::reopen() {
    reopenTimer_->stop();
    if (pendingReopen_ == Reopen::New || pendingReopen_ == Reopen::Repair) {
        // Emptying or replacing a file a window still reads would show it
        // tasks that are gone: wait until every window has let go.
        if (!releaseDatabase()) {
            reopenTimer_->start(kReleaseWaitMs);
            return;
        }
        if (pendingReopen_ == Reopen::New) {
            startNewDatabase(context_.paths().fileName());
        } else {
            const QString fileName = context_.paths().fileName();
            showRepairResult(fileName, repairTaskDatabase(fileName));
        }
    }
    pendingReopen_ = Reopen::None;
    startTaskList();
    reminders_->remindNow();  // the tasks due in the database now open
    sync_->databaseChanged();
}

// Empties the task database New was pointed at, once a copy of it is kept;
// a file that was not there yet is made by the task list that opens next.
void Main::startNewDatabase(const QString& fileName) {
    if (inspectDatabaseFile(fileName) != FileKind::TaskDatabase) return;
    const KeptCopy copy = keepSafetyCopy(fileName, kNewDatabaseStep, newDatabaseCopyTime_);
    if (!copy.status) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Create new Task Database"),
                        QStringLiteral("%1 was not emptied: no copy of it could be kept (%2). It is opened as it was.")
                            .arg(QDir::toNativeSeparators(fileName), copy.status.text()),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("NewDatabaseNotStarted"));
        box.exec();
        return;
    }
    if (const Status emptied = TaskStore(context_).emptyDatabase(copy.path); !emptied) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Create new Task Database"),
                        QStringLiteral("%1 could not be emptied (%2). What it held is kept in %3.")
                            .arg(QDir::toNativeSeparators(fileName), emptied.text(), QDir::toNativeSeparators(copy.path)),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("NewDatabaseNotStarted"));
        box.exec();
        return;
    }
    statusBar()->showMessage(QStringLiteral("%1 is empty; what it held is kept in %2.")
                                 .arg(QFileInfo(fileName).fileName(), QDir::toNativeSeparators(copy.path)));
}

void Main::showRepairResult(const QString& fileName, const RepairResult& result) {
    const bool whole = result.status.ok() && result.savedInPart.empty() && result.lookupsNotPlaced == 0 && !result.historyLost;
    QMessageBox box(whole ? QMessageBox::Information : QMessageBox::Warning, QStringLiteral("Repair Task Database"),
                    describeRepair(fileName, result), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("RepairResult"));
    box.exec();
}

// --- other commands --------------------------------------------------------

void Main::printSetup() { showPrintSetup(this); }

void Main::reportPicker() { RPTPicker(context_, this); }

void Main::showHelpContents() {
    help_->setTopic(QString());
    help_->show();
}

void Main::showToolbarHelp() {
    help_->setTopic(QStringLiteral("introduction.htm"));
    help_->show();
}

void Main::showAbout() {
    AboutBox box(this);
    box.exec();
}

}  // namespace ostrelin
