#pragma once
// Every change this program makes to tasks and list values goes through a
// TaskStore: one transaction per call, records in by value with the version
// the caller read, a Status out that says what happened. A change or a
// removal of a record that changed or went since the caller read it is
// refused (ChangedElsewhere, NotFound) instead of written over; a task's
// save merges instead (saveTask). Other failures: ReadOnly, Locked,
// Damaged, Io, and NotFound for a file another program replaced meanwhile.
// After a call the context's table buffer holds the record as stored, for
// the window to show; on a failure it holds what the call was given.
// Records are taken by value: a caller may pass that buffer itself.
// Committed changes are announced (StoreChanges) for the windows to refresh,
// and written to the file's change journal (change_journal.h) in the same
// transaction: each call is one step there, named for the undo history.
#include "data/store/change_journal.h"
#include "data/store/context.h"
#include "data/core/status.h"

#include <functional>
#include <memory>
#include <vector>

namespace ostrelin {

class TaskStore {
public:
    explicit TaskStore(WindowContext& context) : context_(context) {}

    // A new task, with a new Uid and change time whatever `task` holds.
    Status addTask(TaskRecord task);
    // Writes the fields in which `edited` differs from `asRead` onto the
    // task as stored now (found by its Uid; at `position` when it has none).
    // Where the stored task changed meanwhile in a field changed here too, to
    // another value, `keepMine` is asked with the fields' names: true writes
    // these values, false writes nothing and gives ChangedElsewhere. A task
    // deleted meanwhile gives NotFound; one changed again at each of 20
    // tries gives Locked.
    using KeepMine = std::function<bool(const QStringList& bothChanged)>;
    Status saveTask(TaskRecord asRead, TaskRecord edited, qint64 position, const KeepMine& keepMine);
    // Deletes the task as the caller read it (at `position` when it has no Uid).
    Status removeTask(TaskRecord asRead, qint64 position);

    // Several tasks at once (the list's selection), by Uid, in one step:
    // "Delete 12 Tasks", "Mark Done 12 Tasks" ("... Task 'x'" for one).
    // Tasks gone meanwhile are passed over; `done` (when given) tells how
    // many were written. Refused when none is left.
    Status removeTasks(const QStringList& uids, qint64* done = nullptr);
    // Sets the tasks to Completed, with `today` as close date and 100 %
    // complete; tasks that are so already are left as they are.
    Status markDone(const QStringList& uids, qint32 today, qint64* done = nullptr);

    // The lists of categories, companies and owners (`list`: one of them).
    Status addValue(TableId list, const QString& value);
    // Renames the value as the caller read it; refused when it was renamed
    // or deleted meanwhile.
    Status renameValue(TableId list, LookupRecord asRead, qint64 position, const QString& value);
    Status removeValue(TableId list, LookupRecord asRead, qint64 position);

    // The writes of an import, inside the one transaction the import holds
    // on the context's connection (they begin and commit none of their own),
    // between beginImport() and endImport(), which make them one step.
    // A task with the Uid of a stored task updates it: only the fields
    // `given` marks (all without it) are taken, and a task that would not
    // change is left as it is; any other task is added, keeping its Uid
    // when it has one.
    enum class Imported { Added, Updated, Unchanged };
    Status importTask(TaskRecord task, const std::vector<bool>* given, Imported& what);
    // Adds a name to a list inside the caller's transaction.
    Status importValue(TableId list, const QString& value);
    // Removes the task with this Uid inside the caller's transaction (a
    // sync that found it deleted on the server); NotFound when it is gone.
    Status importRemoval(const QString& uid);
    // Around an import's writes, inside its transaction. `word` names the
    // step: "Import of 3 Tasks", "Sync of 2 Changed Tasks and 1 Deleted Task".
    void beginImport(const QString& word = QStringLiteral("Import"));
    Status endImport(qint64 added, qint64 updated, qint64 removed = 0);

    // New Task Database over an existing file: removes every task and list
    // value in one exclusive transaction, and starts the file's journal
    // anew with one step that names `keptCopy`, the copy of what it held.
    // Refused while another window of this process has the file open.
    Status emptyDatabase(const QString& keptCopy);

private:
    LookupTable& lookup(TableId list) const;
    // Runs `write` on each task of `uids` still there (in the table's
    // buffer), in one step named for the verb and the tasks written.
    Status eachTask(const char* verb, const QStringList& uids, qint64* done,
                    const std::function<bool(TasksTable& tasks, journal::StepWriter& journal)>& write);
    // Runs `work` in one transaction on the table's connection: committed
    // when it gives ok, rolled back otherwise.
    // Its journal step is written in the same transaction. `replaced`: what
    // a file another program put in place of the one open means for `work`.
    enum class Replaced { Refuse, Follow };
    Status inTransaction(TableBase& table, const QString& step, const std::function<Status(journal::StepWriter&)>& work,
                         Replaced replaced = Replaced::Refuse);

    WindowContext& context_;
    std::unique_ptr<journal::StepWriter> import_;  // the step of an import under way
    QString importWord_;
    qint64 importFirstRowid_ = 0;                  // tasks added by it come after this position
};

// The merging save behind TaskStore::saveTask, on the buffer of `tasks`
// (holding the edited task at its position). On Written the buffer holds
// the task as stored; on any other outcome it is as it was.
// `alsoWrite` as for changeIfUnchangedSince.
ChangeOutcome saveTaskChanges(TasksTable& tasks, const TaskRecord& asRead,
                              const std::function<bool(const QStringList& bothChanged)>& keepMine,
                              const std::function<void(const TaskRecord& before)>& alsoWrite = {});

}  // namespace ostrelin
