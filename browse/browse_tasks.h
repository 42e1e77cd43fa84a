#pragma once
// The task list window: the tasks of the open database in one of seven
// orders (one per tab), with the status filter beside the list, the count,
// and the buttons that start the task form.
#include "browse/task_list_filter.h"
#include "browse/task_list_model.h"
#include "data/store/context.h"
#include "ui/file_dialogs.h"

#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QTabBar;
class QTimer;

namespace ostrelin {

class AnchoredLayout;
class DataVersionWatch;
class FillingColumn;
class FilterControls;
class HelpContext;
class PrivateProfile;
class BackgroundCount;
class TaskSearchField;
class TaskTableView;

// The task form, called modally on the caller's context with the request
// left in it; it leaves its response there.
using UpdateTaskProcedure = std::function<void(WindowContext& context, QWidget* parent)>;

// What the task list needs from the frame that starts it.
struct TaskListHost {
    QMdiArea* workspace = nullptr;
    PrivateProfile* settings = nullptr;
    MessageSink* messages = nullptr;
    DatabasePaths* paths = nullptr;
    UpdateTaskProcedure updateTask;  // not set: the buttons call nothing
    FileChooser chooseFile = chooseWithFileDialog;  // the export's file dialog
    std::function<void(const QString&)> showStatus;  // a line in the frame's status bar (empty clears it)
};

class BrowseTasks : public QWidget {
    Q_OBJECT
public:
    // Opens the task list in the host's workspace. When one is open already
    // (and the request is not Select) it is brought forward instead and
    // nullptr returned; nullptr too when the tables cannot be opened.
    static BrowseTasks* start(const TaskListHost& host, Request request = Request::None);
    // The open task list (the single-instance marker), nullptr when none.
    static BrowseTasks* openInstance();
    // The smallest size the window's controls fit in, in the font of `window`.
    static QSize smallestSize(const QWidget& window);

    ~BrowseTasks() override;

    QMdiSubWindow* subWindow() const;
    WindowContext& context() { return *context_; }
    TaskListModel& model() { return *model_; }
    TaskTableView& list() const { return *list_; }
    int currentTab() const;  // 1..7
    void selectTab(int tab);
    TaskListFilter& filter() { return filter_; }
    QString filterExpression() const { return expression_; }
    // Builds the filter expression from the filter settings and the current
    // tab, and re-reads and recounts the list with it.
    void applyFilter();

public slots:
    void bringForward();  // restores a minimized window and activates it
    void insertTask();
    void changeTask();
    // Deletes the highlighted task through the task form, or the selected
    // tasks after one question when several are selected.
    void deleteTask();
    // Sets the selected tasks (the highlighted one when none is) to
    // Completed, closed today, 100 % complete, in one step.
    void markSelectedDone();
    // Reads the list again (F5), keeping the highlighted task highlighted
    // (found by its Uid, wherever a change moved it in the order).
    void rereadHere();
    // Reads the list again with the task `uid` highlighted (when it is listed).
    void showTask(const QString& uid);
    // The tab by due date with the tasks due on or before `day`, every status.
    void showDueUpTo(qint32 day);
    // Exports the tasks the list shows: its filter and search, in its order.
    void exportListedTasks();
    // Narrows the list to the tasks whose texts hold every word typed
    // (blank: all of them), as the search field does.
    void search(const QString& typed);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    BrowseTasks(const TaskListHost& host, Request request);
    bool openTables();
    void buildControls();
    void restoreColumns();
    void saveColumns();
    void reread(std::optional<KeyPosition> highlight, int fallbackRow);
    void readAgain(std::optional<KeyPosition> highlight, int fallbackRow);
    void updateButtons();
    void watchForChanges();
    void tellReadFailure(const QString& reason);
    // A message box over the list, named `name`.
    void tell(QMessageBox::Icon icon, const char* name, const QString& caption, const QString& text);
    void rereadWhenChanged();
    void callUpdateTask(Request request);
    void locate(const QString& typed);
    void showPopup(const QPoint& at);
    // The Uids of the selected tasks in list order (the highlighted one when none is).
    QStringList selectedUids();
    void deleteSelected(qint64 count);
    void showStatus(const QString& text);
    void showCount();
    void countExactly();

    TaskListHost host_;
    Request request_;
    std::unique_ptr<WindowContext> context_;
    std::unique_ptr<TaskView> view_;
    TaskListModel* model_ = nullptr;
    TaskTableView* list_ = nullptr;
    FillingColumn* description_ = nullptr;  // the column that reaches the list's right edge
    QTabBar* tabs_ = nullptr;
    QButtonGroup* statusChoices_ = nullptr;
    QLabel* count_ = nullptr;
    TaskSearchField* search_ = nullptr;
    QString searched_;  // the words the list is narrowed by
    // The count of a search that found many tasks, taken beside the list.
    std::unique_ptr<BackgroundCount> exactCount_;
    QTimer* exactCountTimer_ = nullptr;
    QPushButton *insert_ = nullptr, *change_ = nullptr, *delete_ = nullptr;
    HelpContext* help_ = nullptr;
    FilterControls* filterControls_ = nullptr;
    std::unique_ptr<AnchoredLayout> layout_;
    TaskListFilter filter_;
    QString expression_;
    // Changes committed by other windows, background jobs and programs
    // show without F5: looked for after this program's commits, when the
    // window is activated and every second.
    std::unique_ptr<DataVersionWatch> watch_;
    QTimer* lookTimer_ = nullptr;
    bool busy_ = false;         // the task form or a question of this window is open
    bool lookQueued_ = false;   // a look for changes waits in the event queue
    bool readFailureShown_ = false;  // said once per reading of the list
    bool setMarker_ = false;
    bool maximizedBeforeMinimize_ = false;
};

}  // namespace ostrelin
