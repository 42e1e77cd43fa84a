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
// changed too, to other values, `keepMine` is asked once with their names:
// true writes the buffer's values for them, false writes nothing and gives
// ChangedElsewhere. On Written the buffer holds the task as stored; on any
// other outcome the buffer is as it was.
ChangeOutcome saveTaskChanges(TasksTable& tasks, const TaskRecord& asRead,
                              const std::function<bool(const QStringList& bothChanged)>& keepMine);

}  // namespace ostrelin
