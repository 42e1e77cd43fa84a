#pragma once
// Browse > Waiting On: the tasks whose status is Waiting, grouped by the
// party they wait on, each with the days since it was last changed, the
// longest unchanged first (data/store/waiting_on.h). Enter or a
// double-click opens a task in the task form, as the task list does; the
// list follows changes made elsewhere.
#include "browse/browse_tasks.h"
#include "data/store/waiting_on.h"

#include <QWidget>
#include <memory>

class QTreeView;

namespace ostrelin {

class DataVersionWatch;
class WaitingOnModel;

class BrowseWaitingOn : public QWidget {
    Q_OBJECT
public:
    // Opens the window in the host's workspace; one that is open already
    // comes forward instead (nullptr then, and when the tables cannot be opened).
    static BrowseWaitingOn* start(const TaskListHost& host);
    static BrowseWaitingOn* openInstance();
    ~BrowseWaitingOn() override;

    QTreeView& list() const { return *list_; }
    // Reads the list again, keeping the highlighted task highlighted. The
    // parties open when the list is short; a long one opens a party at a time.
    void reread();
    static constexpr int kOpenedTasks = 2000;
    // The task form on the highlighted task (nothing on a party's line).
    void openHighlighted();

protected:
    void changeEvent(QEvent* event) override;

private:
    explicit BrowseWaitingOn(const TaskListHost& host);
    QString highlightedUid() const;

    TaskListHost host_;
    std::unique_ptr<WindowContext> context_;
    std::unique_ptr<DataVersionWatch> watch_;  // changes of other programs, looked for at activation
    WaitingOnModel* model_ = nullptr;
    QTreeView* list_ = nullptr;
    bool busy_ = false;  // the task form is open
    bool rereadQueued_ = false;
};

}  // namespace ostrelin
