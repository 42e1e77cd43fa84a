#pragma once
// The three-way merge of a task changed here and on the server, field by
// field against the task as it stood at the last sync (the base):
//   changed on one side only        that side's value
//   changed on both, to one value   that value
//   changed on both, differently    the later edit's value; the other is
//                                   kept as a conflict the user can reapply
// Without a base (a task found on both sides at the first sync), every
// field that differs counts as changed on both sides.
#include "data/core/records.h"

#include <QString>
#include <QVariant>
#include <vector>

namespace ostrelin::sync {

struct FieldConflict {
    QString field;   // the field's name (task_fields.h)
    QVariant kept;   // the value the task has now
    QVariant other;  // the value that lost
};

struct MergedTask {
    TaskRecord task;  // the local task's identity, the merged fields
    std::vector<FieldConflict> conflicts;
};

MergedTask mergeTask(const TaskRecord* base, const TaskRecord& local, const TaskRecord& server, bool localIsLater);

}  // namespace ostrelin::sync
