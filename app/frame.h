#pragma once
// The application frame: the one main window, with the menus, toolbar and
// status bar from which every function is reached, and the workspace inside
// which the task list and other windows open.
#include "browse/browse_tasks.h"
#include "data/store/context.h"
#include "forms/update_task.h"
#include "ui/file_dialogs.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;

namespace ostrelin {

class HelpContext;
class SyncService;
class Startup;
struct RepairResult;
class WindowContext;

class Main : public QMainWindow {
    Q_OBJECT
public:
    Main(Startup& startup, WindowContext& context);
    ~Main() override;

    QMdiArea* workspace() const { return workspace_; }
    HelpContext& help() const { return *help_; }
    // Shared by the New, Open and Archive dialogs: each starts where the last ended.
    QString dialogFileName() const { return dialogFileName_; }
    QTimer* reopenTimer() const { return reopenTimer_; }
    // Whether the splash screen is shown when the frame opens.
    void setSplashEnabled(bool on) { splashEnabled_ = on; }
    // The task form the task list calls (set once the form exists).
    void setUpdateTask(std::function<void(WindowContext&, QWidget*)> form) { updateTask_ = std::move(form); }
    // Replaces the file dialogs (tests drive the commands without them).
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // A database named on the command line: once the frame is on screen it is
    // taken as Open Task Database takes a chosen file (refused with the same
    // message when it is missing or not a task database).
    void setStartDatabase(const QString& fileName) { startDatabase_ = fileName; }

public slots:
    void newTaskDatabase();
    void openTaskDatabase();
    // Opens a database named by Open Recent or dropped on the window, as
    // Open does after its file dialog.
    void openNamedDatabase(const QString& fileName);
    void archiveTasks();
    void exportTasks();
    void importTasks();
    void printSetup();
    void reportPicker();
    void showHelpContents();
    void showToolbarHelp();
    void showAbout();
    // Starts the task list, or brings the open one forward; nothing while a
    // database change waits for its reopen (which starts the list).
    void startTaskList();
    void startWaitingOn();
    // File > Sync Settings, Sync Now and Sync Status.
    void syncSettings();
    void syncNow();
    void syncStatus();
    SyncService& syncService() { return *sync_; }
    // Copies what can be read of a damaged database into a new file in its
    // place (the damaged one kept beside it) and reopens the task list on it.
    void repairDatabase(const QString& fileName);
    // Whether the database path still names the file the task list opened;
    // when another program put a new file there, says so and reopens it.
    void checkDatabaseInPlace();
    // Edit > Undo and Edit > Redo: the newest step of the database's history
    // taken back, or done again; the status bar says which.
    void undoStep();
    void redoStep();

signals:
    // Asks the open task list to close before the database changes.
    void taskListCloseRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Reopen { None, Open, New, Repair };

    // Names Edit > Undo and Edit > Redo for the steps they would take.
    void nameUndoSteps(QAction* undo, QAction* redo);
    void takeStep(bool undo);

    QSize firstStartSize();
    void buildMenus();
    void buildToolBar();
    void fillWindowMenu();
    void fillRecentMenu(QMenu* recent);
    // The frame's services for the windows in its workspace.
    TaskListHost taskListHost();
    class Reminders* reminders_ = nullptr;
    SyncService* sync_ = nullptr;
    QLabel* syncZone_ = nullptr;  // the status bar's word on the last sync
    void buildSync();
    void arrangeIcons();
    void afterOpening();
    void showSplash();
    // Opens the task list; its rows' viewport, or nullptr when it did not open.
    QWidget* openTaskList();
    void showFocusHint(QWidget* focused);
    void changeDatabase(const QString& fileName, Reopen reopen);
    void reopen();
    bool releaseDatabase();
    void showRepairResult(const QString& fileName, const RepairResult& result);
    bool refuseIfNotTaskDatabase(const QString& fileName);
    bool refuseToOpen(const QString& fileName);
    void showFileAccessError(const QString& fileName, const QString& why);
    bool confirmReplace(const QString& fileName);
    bool confirmNewDatabaseOver(const QString& fileName);
    void startNewDatabase(const QString& fileName);
    void databaseReplaced(const QString& path);

    Startup& startup_;
    WindowContext& context_;
    QMdiArea* workspace_;
    QLabel* versionZone_;
    QMenu* windowMenu_ = nullptr;
    HelpContext* help_;
    QTimer* reopenTimer_;
    Reopen pendingReopen_ = Reopen::None;
    FileIdentity databaseIdentity_;  // of the file the task list opened
    bool replacedNoticeShown_ = false;
    QDateTime newDatabaseCopyTime_;  // when New asked to empty a task database
    QString dialogFileName_;
    QString startDatabase_;
    FileChooser chooseFile_ = chooseWithFileDialog;
    std::function<void(WindowContext&, QWidget*)> updateTask_ = UpdateTask;
    bool opened_ = false;
    bool splashEnabled_ = true;
};

}  // namespace ostrelin
