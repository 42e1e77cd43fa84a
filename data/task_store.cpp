#include "data/task_store.h"

#include "data/task_fields.h"

namespace ostrelin {

ChangeOutcome saveTaskChanges(TasksTable& tasks, const TaskRecord& asRead,
                              const std::function<bool(const QStringList& bothChanged)>& keepMine) {
    const TaskRecord mine = tasks.buffer();
    const qint64 at = tasks.position();
    TaskRecord base = asRead;
    QStringList agreed;  // fields the user chose to keep their values for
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
            tasks.setPosition(at);
            return gone ? ChangeOutcome::DeletedElsewhere : ChangeOutcome::Failed;
        }
        const TaskRecord stored = tasks.buffer();
        // A task read before it had a Uid is found again by its position
        // only, which another task may hold by now: every field changed
        // here is the user's to decide then.
        const bool sure = !asRead.identity.uid.isEmpty();
        QStringList bothChanged;
        for (const TaskField& f : taskFields())
            if (f.differs(asRead, mine) && (!sure || (f.differs(asRead, stored) && f.differs(mine, stored))))
                bothChanged << QString::fromLatin1(f.name);
        bool askAgain = false;
        for (const QString& field : bothChanged) askAgain = askAgain || !agreed.contains(field);
        if (askAgain) {
            if (!keepMine(bothChanged)) {
                tasks.buffer() = mine;
                tasks.setPosition(at);
                return ChangeOutcome::ChangedElsewhere;
            }
            agreed << bothChanged;
        }
        tasks.buffer() = mergeTaskChanges(stored, asRead, mine);
        base = stored;
    }
    // Changed elsewhere at every try: said as a failure, which the user may try again.
    tasks.buffer() = mine;
    tasks.setPosition(at);
    return ChangeOutcome::Failed;
}

}  // namespace ostrelin
