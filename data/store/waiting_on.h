#pragma once
// The follow-up list of someone who delegates (Browse > Waiting On): the
// tasks whose status is Waiting, grouped by the party they wait on, the
// longest unchanged first. Parties compare as the keys compare text
// (without regard to case or accents); a group is named as its first task
// spells the party. Groups come in the order of their longest unchanged task.
#include "data/store/table_manager.h"
#include "data/core/status.h"

#include <vector>

namespace ostrelin {

struct WaitingTask {
    qint64 position = 0;   // the task's rowid
    QString uid;
    QString description;
    qint64 modified = 0;   // its last change, UTC ms
};

struct WaitingGroup {
    QString party;  // blank: waiting on no one named
    std::vector<WaitingTask> tasks;  // the longest unchanged first
};

// Reads through the open Tasks table's connection; `status` says why
// nothing could be read.
std::vector<WaitingGroup> readWaitingOn(TasksTable& tasks, Status& status);

// Whole days from a change time to `nowMs` (0 for a time in the future).
int daysSince(qint64 modifiedMs, qint64 nowMs);

}  // namespace ostrelin
