#pragma once
// The task list's search field: what is typed narrows the list to the
// tasks whose texts hold every word (see data/store/task_search.h). It
// says so while the file's search index is being prepared, and is usable
// once it is. Escape clears it; Down, Up and the page keys hand the keys
// to the list.
#include "data/store/search_index_job.h"

#include <QLineEdit>
#include <QTimer>
#include <memory>

namespace ostrelin {

class TasksTable;

class TaskSearchField : public QLineEdit {
    Q_OBJECT
public:
    TaskSearchField(TasksTable& tasks, QWidget* parent);
    ~TaskSearchField() override;

    // Whether a search can run now (a few rows others changed are indexed
    // first). When it cannot, the field says why; when the index is being
    // prepared, searchChanged() follows once it is.
    bool makeReady();

signals:
    // The text to search for, once per turn of the event loop however many
    // keys were typed in it.
    void searchChanged(const QString& typed);
    void toList();  // a key that moves in the list was pressed

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startPreparing();
    void showProgress();
    void unavailable(const QString& why);
    void makePlaceholderReadable();

    TasksTable& tasks_;
    std::unique_ptr<SearchIndexJob> job_;
    bool preparing_ = false;  // job_ is running
    QTimer typed_;     // gathers the keys of one turn of the event loop
    QTimer progress_;  // shows how far the preparation has come
};

}  // namespace ostrelin
