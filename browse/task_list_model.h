#pragma once
// The rows of the task list: texts, colours and alignments of each cell,
// read from the task view a page at a time as the list scrolls. Only a
// bounded number of pages is kept, so memory stays flat at any table size.
#include "browse/column_layout.h"
#include "data/store/task_view.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <list>

namespace ostrelin {

class TaskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Description, Category, Owner, StartDate, DueDate, Status, Priority, ColumnCount };

    explicit TaskListModel(TaskView& view, QObject* parent = nullptr);

    void setColumnLayout(const ColumnLayout& layout);
    const ColumnLayout& columnLayout() const { return layout_; }

    // Counts again and forgets every row read so far. When counting fails
    // the list stays as it was (readFailed() says why); returns whether it succeeded.
    bool reload();
    qint64 count() const { return count_; }
    // The count once it is known exactly (after an estimate): rows past it go.
    void setCount(qint64 n);

    // The row at an index, read when needed; nullptr past the end or when
    // reading fails. A page that failed is not read again before reload(),
    // and its rows show kUnreadText instead of looking empty.
    const TaskRow* row(int index) const;
    // The index of a task in the list, or -1 when the list does not show it.
    int indexOf(const KeyPosition& at) const;
    // The first row whose first key field is at or after a value.
    int locate(const QVariant& value) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Cell colours: white on red for an overdue due date and for priority High.
    static bool dueDateMarked(const TaskRow& row, qint32 today);
    static bool priorityMarked(const TaskRow& row);

    static inline const QString kUnreadText = QStringLiteral("(could not be read)");
    static constexpr int kPageRows = 100;
    static constexpr int kPagesKept = 40;

signals:
    // A read failed (a lock another program held past the wait, the disk):
    // queued, since it may come from painting.
    void readFailed(const QString& reason);

private:
    const std::vector<TaskRow>* page(int number) const;
    std::vector<TaskRow> readPage(int number) const;
    QString cellText(const TaskRow& row, int column) const;

    TaskView& view_;
    ColumnLayout layout_;
    qint64 count_ = 0;
    qint32 today_ = 0;
    mutable QHash<int, std::vector<TaskRow>> pages_;
    mutable std::list<int> recent_;  // page numbers, most recently used first
    mutable QSet<int> unreadPages_;  // pages whose read failed since reload()
};

}  // namespace ostrelin
