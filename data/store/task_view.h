#pragma once
// The task list's read-only view of Tasks: the few fields a list row shows,
// read a page at a time in the order of a key with a filter. Pages are
// found by key position (not by offset), so any part of a large table is
// reached quickly and nothing but the visible pages is held in memory.
#include "data/filter/filter.h"
#include "data/store/table_manager.h"

#include <optional>
#include <vector>

namespace ostrelin {

struct TaskRow {
    qint64 position = 0;  // the task's place in the table (its rowid)
    QString TaskDescription;
    QString Category;
    QString Owner;
    qint32 StartDate = 0;
    qint32 DueDate = 0;
    qint32 CloseDate = 0;
    quint8 Status = 0;
    quint8 Priority = 0;
    QString uid;             // who the task is (empty in an older file read as it is)
    QVariantList keyValues;  // the stored values of the order's key

    KeyPosition keyPosition() const { return {keyValues, position}; }
};

class TaskView {
public:
    // Reads through an open Tasks table (its connection).
    explicit TaskView(TasksTable& tasks);

    void setOrder(const KeyDef* key);  // a key of Tasks
    void setFilter(Filter filter);
    // Narrows the rows further to the tasks whose texts hold every word
    // typed (see task_search.h); blank: no search. The tasks found are
    // looked up again by each count().
    void setSearch(const QString& typed);
    const KeyDef* order() const { return key_; }
    const Filter& filter() const { return filter_; }
    bool searching() const { return !matchQuery_.isEmpty(); }

    // Number of tasks the list shows; -1 when reading fails. A search that
    // finds many tasks gives how many it found, the most the list can show
    // (countEstimated()), as counting those the filter and the order keep
    // would keep the first rows waiting: exactCountSql() counts them on a
    // connection of its own.
    qint64 count();
    bool countEstimated() const { return estimated_; }
    QString exactCountSql() const;
    QVariantList exactCountParameters() const;
    qint64 exactCount();  // the same here; -1 when reading fails

    enum class From { Start, End, After, Before, AtOrAfter };
    // Up to `limit` rows in key order (From::End and From::Before read
    // backwards and return the rows in key order all the same).
    std::vector<TaskRow> page(From from, const KeyPosition& at, int limit);
    // The key position of the row at a zero-based index, from the key alone.
    std::optional<KeyPosition> positionAt(qint64 index);
    // The key position of the task with a Uid, in this order (filter aside);
    // nullopt when no task has it or reading fails.
    std::optional<KeyPosition> positionOf(const QString& uid);
    // Zero-based index of a position in the order (the number of rows before it).
    qint64 indexOf(const KeyPosition& at);
    // Index of the first row whose first key field is at or after `value`
    // (text compared without regard to case).
    qint64 indexOfFirstAtOrAfter(const QVariant& value);

    QString lastError() const { return lastError_; }

private:
    QString whereClause(const QString& extra) const;
    qint64 countFound();
    int bindFilter(sql::Statement& stmt) const;
    KeyPosition keyPositionOf(const sql::Statement& stmt) const;  // a row of "rowid, <key columns>"
    template <class Work> bool guarded(Work&& work);

    TasksTable& tasks_;
    const KeyDef* key_ = nullptr;
    Filter filter_;
    QStringList keyColumns_;
    QString matchQuery_;
    qint64 found_ = 0;  // the tasks the search found at the last count
    bool estimated_ = false;
    QString lastError_;
};

}  // namespace ostrelin
