#include "data/task_store.h"

#include "data/task_fields.h"

namespace ostrelin {

ChangeOutcome saveTaskChanges(TasksTable& tasks, const TaskRecord& asRead,
                              const std::function<bool(const QStringList& bothChanged)>& keepMine) {
    const TaskRecord mine = tasks.buffer();
    const qint64 at = tasks.position();
    TaskRecord base = asRead;
    bool asked = false;
    // Another program may change the task again between a read and the
    // write; each try writes onto the version just read, or tries again.
    for (int tries = 0; tries < 20; ++tries) {
        const ChangeOutcome outcome = tasks.changeIfUnchangedSince(base);
        if (outcome == ChangeOutcome::Written) return outcome;
        if (outcome != ChangeOutcome::ChangedElsewhere) {
            tasks.buffer() = mine;
            return outcome;
        }
        if (!tasks.fetchRecord(at, asRead.identity.uid)) {
            const bool gone = tasks.lastMissedRecord();
            tasks.buffer() = mine;
            return gone ? ChangeOutcome::DeletedElsewhere : ChangeOutcome::Failed;
        }
        const TaskRecord stored = tasks.buffer();
        QStringList bothChanged;
        for (const TaskField& f : taskFields())
            if (f.differs(asRead, mine) && f.differs(asRead, stored) && f.differs(mine, stored))
                bothChanged << QString::fromLatin1(f.name);
        if (!bothChanged.isEmpty() && !asked) {
            asked = true;
            if (!keepMine(bothChanged)) {
                tasks.buffer() = mine;
                return ChangeOutcome::ChangedElsewhere;
            }
        }
        tasks.buffer() = mergeTaskChanges(stored, asRead, mine);
        base = stored;
    }
    tasks.buffer() = mine;
    tasks.setPosition(at);
    return ChangeOutcome::ChangedElsewhere;
}

}  // namespace ostrelin
