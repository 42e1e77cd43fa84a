/*
 * Merges a task three ways, field by field, starting from the local copy. A field changed on only
 * one side takes that side's value. Without a base, every differing field is a conflict:
 * localIsLater picks the winner, and the conflict records the kept value first, then the discarded
 * one.
 */
#include "sync/field_merge.h"

#include "data/core/task_fields.h"

namespace ostrelin::sync {

MergedTask mergeTask(const TaskRecord* base, const TaskRecord& local, const TaskRecord& server, bool localIsLater) {
    MergedTask out{local, {}};
    for (const TaskField& f : taskFields()) {
        const QVariant mine = f.value(local), theirs = f.value(server);
        if (mine == theirs) continue;
        if (base && f.value(*base) == mine) {
            f.setValue(out.task, theirs);  // changed on the server only
            continue;
        }
        if (base && f.value(*base) == theirs) continue;  // changed here only
        if (!localIsLater) f.setValue(out.task, theirs);
        out.conflicts.push_back({QString::fromLatin1(f.name), localIsLater ? mine : theirs, localIsLater ? theirs : mine});
    }
    return out;
}

}  // namespace ostrelin::sync
