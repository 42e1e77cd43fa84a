#pragma once
// The tasks a reminder names: not closed, due on or before a day, and
// (with `changedAfterMs`) changed after a time: those a reminder earlier
// that day did not name yet. Read through an open Tasks table's
// connection, overdue first (oldest due date first), at most `limit` of
// them named; all of them counted.
#include "data/store/table_manager.h"
#include "data/core/status.h"

#include <vector>

namespace ostrelin {

struct DueTask {
    QString uid;
    QString description;
    qint32 dueDate = 0;
};

struct DueTasks {
    qint64 count = 0;             // all the open tasks due on or before the day
    std::vector<DueTask> named;   // the first `limit` of them
    Status status;                // why nothing could be read
};

DueTasks readDueTasks(TasksTable& tasks, qint32 day, qint64 changedAfterMs, int limit);

}  // namespace ostrelin
