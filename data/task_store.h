#pragma once
// Saving a task that another window or program may have changed since it
// was read: only the fields changed here are written, onto the task as it
// is stored now.
#include "data/table_manager.h"

#include <functional>

namespace ostrelin {

// Writes the fields in which the buffer of `tasks` differs from `asRead`
// over the task as it is stored now (found by its Uid), in one transaction
// each try. When the stored task changed meanwhile in fields the buffer
// changed too, to other values, `keepMine` is asked with their names (again
// only when a later try finds another such field): true writes the buffer's
// values for them, false writes nothing and gives ChangedElsewhere. A task
// changed elsewhere at every one of 20 tries gives Failed. On Written the
// buffer holds the task as stored; on any other outcome it is as it was.
ChangeOutcome saveTaskChanges(TasksTable& tasks, const TaskRecord& asRead,
                              const std::function<bool(const QStringList& bothChanged)>& keepMine);

}  // namespace ostrelin
