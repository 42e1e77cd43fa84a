/*
 * Carries out the task and lookup-list edits of the forms on the tables that `context_` holds.
 * Each change or removal of a record that is already stored runs in `inTransaction`. It reads the
 * record again by position and Uid and compares it with what the form showed, so a record changed
 * elsewhere is not written over. On failure the table buffer and position are set back to what the
 * caller had, so the form still shows the user's values. `saveTaskChanges` writes only the fields
 * edited here onto the stored task, for up to 20 tries.
 */
#include "data/task_store.h"

#include "data/task_fields.h"

namespace ostrelin {
namespace {

const QString kChangedText = QStringLiteral("another window or program changed it after it was shown here");

}  // namespace

// Maps a list id to its lookup table. Tasks is not a lookup list, so that case ends in
// `Q_UNREACHABLE`.
LookupTable& TaskStore::lookup(TableId list) const {
    switch (list) {
    case TableId::Category: return context_.category();
    case TableId::Company: return context_.company();
    case TableId::Owner: return context_.owner();
    case TableId::Tasks: break;
    }
    Q_UNREACHABLE();
}

// Runs `work` inside one SQL transaction and commits only when `work` returns an ok status. A
// failing status leaves the transaction without a commit, and an `sql::Error` thrown inside
// becomes the returned status. When `followReplacedFile()` reports true, `work` does not run: an
// open table gives notFound, a closed one gives its last status.
Status TaskStore::inTransaction(TableBase& table, const std::function<Status()>& work) {
    // A record read from a file another program has since replaced is not
    // in the file there now, whatever that holds at its place.
    if (table.followReplacedFile())
        return table.isOpen() ? Status::notFound(QStringLiteral("another program has put a new file in place of the one it was read from"))
                              : table.lastStatus();
    if (!table.connection()) return Status::refused(QStringLiteral("the table is not open"));
    try {
        sql::Transaction transaction(*table.connection());
        Status done = work();
        if (done) transaction.commit();
        return done;
    } catch (const sql::Error& e) {
        return sql::statusOf(e);
    }
}

// The task is moved into the buffer and inserted there. A failed insert returns the table's own
// status.
Status TaskStore::addTask(TaskRecord task) {
    TasksTable& tasks = context_.tasks();
    tasks.buffer() = std::move(task);
    return tasks.insert() ? Status{} : tasks.lastStatus();
}

// The edited task goes into the buffer at its position, and `saveTaskChanges` writes it. `Failed`
// with an ok last status means all 20 tries met another change, and that is reported as locked.
// Any other `Failed` returns the table's error.
Status TaskStore::saveTask(TaskRecord asRead, TaskRecord edited, qint64 position, const KeepMine& keepMine) {
    TasksTable& tasks = context_.tasks();
    tasks.buffer() = edited;
    tasks.setPosition(position);
    switch (saveTaskChanges(tasks, asRead, keepMine)) {
    case ChangeOutcome::Written: return {};
    case ChangeOutcome::ChangedElsewhere: return Status::changedElsewhere(kChangedText);
    case ChangeOutcome::DeletedElsewhere: return Status::notFound(QStringLiteral("another window or program deleted it after it was shown here"));
    case ChangeOutcome::Failed: break;
    }
    return tasks.lastStatus().ok() ? Status::locked(QStringLiteral("another program changed it again at every try"))
                                   : tasks.lastStatus();
}

// The task is removed only when the whole stored record still equals `asRead`. On any failure the
// buffer and position are restored, so the caller still points at the task it showed.
Status TaskStore::removeTask(TaskRecord asRead, qint64 position) {
    TasksTable& tasks = context_.tasks();
    const Status done = inTransaction(tasks, [&]() -> Status {
        if (!tasks.fetchRecord(position, asRead.identity.uid)) return tasks.lastStatus();
        if (!(tasks.buffer() == asRead)) return Status::changedElsewhere(kChangedText);
        return tasks.remove() ? Status{} : tasks.lastStatus();
    });
    if (!done) {
        tasks.buffer() = asRead;
        tasks.setPosition(position);
    }
    return done;
}

Status TaskStore::addValue(TableId list, const QString& value) {
    LookupTable& table = lookup(list);
    table.clear();
    table.buffer().Value = value;
    return table.insert() ? Status{} : table.lastStatus();
}

// Only the value is compared, since the list knows nothing more of the record. A new value equal
// to the stored one writes nothing and succeeds. On failure the buffer holds `asRead` with the
// typed value, so the user's text is not lost.
Status TaskStore::renameValue(TableId list, LookupRecord asRead, qint64 position, const QString& value) {
    LookupTable& table = lookup(list);
    const Status done = inTransaction(table, [&]() -> Status {
        if (!table.fetchRecord(position, asRead.identity.uid)) return table.lastStatus();
        // The caller may know only the value and Uid it showed.
        if (table.buffer().Value != asRead.Value) return Status::changedElsewhere(kChangedText);
        if (table.buffer().Value == value) return {};
        table.buffer().Value = value;
        return table.change() ? Status{} : table.lastStatus();
    });
    if (!done) {
        table.buffer() = asRead;
        table.buffer().Value = value;
        table.setPosition(position);
    }
    return done;
}

Status TaskStore::removeValue(TableId list, LookupRecord asRead, qint64 position) {
    LookupTable& table = lookup(list);
    const Status done = inTransaction(table, [&]() -> Status {
        if (!table.fetchRecord(position, asRead.identity.uid)) return table.lastStatus();
        if (table.buffer().Value != asRead.Value) return Status::changedElsewhere(kChangedText);
        return table.remove() ? Status{} : table.lastStatus();
    });
    if (!done) {
        table.buffer() = asRead;
        table.setPosition(position);
    }
    return done;
}

// With a Uid that is found, only the fields marked in `given` are copied onto the stored task (all
// of them when `given` is null). An import that changes no field is reported as Unchanged without
// a write.
Status TaskStore::importTask(TaskRecord task, const std::vector<bool>* given, Imported& what) {
    TasksTable& tasks = context_.tasks();
    if (!task.identity.uid.isEmpty() && tasks.fetchRecord(0, task.identity.uid)) {
        const TaskRecord stored = tasks.buffer();
        TaskRecord updated = stored;
        for (int i = 0; i < kTaskFieldCount; ++i)
            if (!given || (*given)[size_t(i)]) taskFields()[size_t(i)].setValue(updated, taskFields()[size_t(i)].value(task));
        if (changedTaskFields(stored, updated).isEmpty()) {
            what = Imported::Unchanged;
            return {};
        }
        tasks.buffer() = updated;
        if (!tasks.change()) return tasks.lastStatus();
        what = Imported::Updated;
        return {};
    }
    // A Uid that was not found because of an error, rather than a plain miss, stops the import. A
    // plain miss, or an empty Uid, inserts the task as a copy.
    if (!task.identity.uid.isEmpty() && !tasks.lastMissedRecord()) return tasks.lastStatus();
    tasks.buffer() = task;
    if (!tasks.insertCopy()) return tasks.lastStatus();
    what = Imported::Added;
    return {};
}

Status TaskStore::importValue(TableId list, const QString& value) {
    LookupTable& table = lookup(list);
    table.clear();
    table.buffer().Value = value;
    return table.insert() ? Status{} : table.lastStatus();
}

// Each try asks the table to write the buffer only if the stored task still equals `base`. `base`
// starts as `asRead`, then becomes the version read at the last try. `mine` and `at` are kept
// because every re-read overwrites the buffer and position.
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
        // The task is read again by its position and Uid. A plain miss means it was deleted
        // elsewhere. Any other read failure is reported as Failed.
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
        // The user is asked again only for a field not agreed to at an earlier try. A repeated
        // clash in the same fields is merged without a second question.
        for (const QString& field : bothChanged) askAgain = askAgain || !agreed.contains(field);
        if (askAgain) {
            if (!keepMine(bothChanged)) {
                tasks.buffer() = mine;
                tasks.setPosition(at);
                return ChangeOutcome::ChangedElsewhere;
            }
            agreed << bothChanged;
        }
        // The merged task becomes the buffer, and the version just read becomes the base that the
        // next try's write must still find.
        tasks.buffer() = mergeTaskChanges(stored, asRead, mine);
        base = stored;
    }
    // Changed elsewhere at every try: said as a failure, which the user may try again.
    tasks.buffer() = mine;
    tasks.setPosition(at);
    return ChangeOutcome::Failed;
}

}  // namespace ostrelin
