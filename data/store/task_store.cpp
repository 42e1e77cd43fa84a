/*
 * Carries out the TaskStore writes. Each edit of a task or list value runs through inTransaction,
 * which opens a transaction on the table's connection and a journal step inside it, so the change
 * and its undo record are committed together or not at all. Bulk edits go through eachTask, which
 * names the step after the count actually written. Import writes run inside a transaction the
 * caller holds: beginImport opens one step and remembers the highest rowid, the import calls
 * journal into it as they go, and endImport journals the added rows and names the step.
 * saveTaskChanges retries a save against other writers, merging their changes and asking about
 * fields both sides changed.
 */
#include "data/store/task_store.h"

#include "data/core/codes.h"
#include "data/core/task_fields.h"
#include "data/store/sync_state.h"
#include "data/store/task_search.h"

#include <QLocale>

namespace ostrelin {
namespace {

// Shared text of the ChangedElsewhere status given by saveTask, removeTask, renameValue and
// removeValue.
const QString kChangedText = QStringLiteral("another window or program changed it after it was shown here");

// "Delete Task 'Call the bank'": what the undo history calls a step.
QString stepName(const char* what, const QString& kind, const QString& name) {
    return QStringLiteral("%1 %2 '%3'").arg(QLatin1String(what), kind, name);
}

// Tasks are named in the history by their description, so two tasks with the same description give
// steps with the same name.
QString taskStep(const char* what, const TaskRecord& task) { return stepName(what, QStringLiteral("Task"), task.TaskDescription); }

}  // namespace

// Tasks has no lookup table, so passing TableId::Tasks breaks the precondition and reaches
// Q_UNREACHABLE.
LookupTable& TaskStore::lookup(TableId list) const {
    switch (list) {
    case TableId::Category: return context_.category();
    case TableId::Company: return context_.company();
    case TableId::Owner: return context_.owner();
    case TableId::Tasks: break;
    }
    Q_UNREACHABLE();
}

Status TaskStore::inTransaction(TableBase& table, const QString& step, const std::function<Status(journal::StepWriter&)>& work,
                                Replaced replaced) {
    // A record read from a file another program has since replaced is not
    // in the file there now, whatever that holds at its place; a new one
    // goes into the file the path names now, so that nothing typed is lost.
    if (table.followReplacedFile() && (replaced == Replaced::Refuse || !table.isOpen()))
        return table.isOpen() ? Status::notFound(QStringLiteral("another program has put a new file in place of the one it was read from"))
                              : table.lastStatus();
    // Past the check above, either no replacement was seen, or Follow was asked and the table is
    // open on the new file.
    if (!table.connection()) return Status::refused(QStringLiteral("the table is not open"));
    if (table.isReadOnly()) return Status::readOnly(QStringLiteral("the file is open read-only"));
    try {
        // The StepWriter is made inside the Transaction, so its journal rows belong to it and go
        // away with the rest when nothing is committed.
        sql::Transaction transaction(*table.connection());
        journal::StepWriter journal(*table.connection(), step);
        Status done = work(journal);
        // A failing Status from work is returned without a commit, so none of its partial writes
        // are kept.
        if (done) transaction.commit();
        return done;
    } catch (const sql::Error& e) {
        return sql::statusOf(e);
    }
}

Status TaskStore::addTask(TaskRecord task) {
    TasksTable& tasks = context_.tasks();
    const Status done = inTransaction(tasks, taskStep("Add", task), [&](journal::StepWriter& journal) -> Status {
        tasks.buffer() = task;
        if (!tasks.insert()) return tasks.lastStatus();
        // The identity is read after insert, once the buffer holds the identity the insert gave.
        journal.added(TableId::Tasks, tasks.buffer().identity);
        return {};
    }, Replaced::Follow);
    // The task was copied into the buffer above, so on success the buffer keeps the stored record;
    // on failure it gets back what the caller passed, for the window to show again.
    if (!done) tasks.buffer() = std::move(task);
    return done;
}

Status TaskStore::saveTask(TaskRecord asRead, TaskRecord edited, qint64 position, const KeepMine& keepMine) {
    TasksTable& tasks = context_.tasks();
    tasks.buffer() = edited;
    tasks.setPosition(position);
    // journalChange names the step after the task as stored before the change. saveTaskChanges
    // hands it on to changeIfUnchangedSince, to run with the write.
    const auto journalChange = [&](const TaskRecord& before) {
        journal::StepWriter journal(*tasks.connection(), taskStep("Change", before));
        journal.changed(TableId::Tasks, tasks.buffer().identity, journal::fieldsOf(before), journal::fieldsOf(tasks.buffer()));
    };
    switch (saveTaskChanges(tasks, asRead, keepMine, journalChange)) {
    case ChangeOutcome::Written: return {};
    case ChangeOutcome::ChangedElsewhere: return Status::changedElsewhere(kChangedText);
    case ChangeOutcome::DeletedElsewhere: return Status::notFound(QStringLiteral("another window or program deleted it after it was shown here"));
    case ChangeOutcome::Failed: break;
    }
    // A Failed outcome with an ok lastStatus means every one of the 20 tries lost to another
    // writer, reported as Locked; otherwise the table's own error is given.
    return tasks.lastStatus().ok() ? Status::locked(QStringLiteral("another program changed it again at every try"))
                                   : tasks.lastStatus();
}

Status TaskStore::removeTask(TaskRecord asRead, qint64 position) {
    TasksTable& tasks = context_.tasks();
    const Status done = inTransaction(tasks, taskStep("Delete", asRead), [&](journal::StepWriter& journal) -> Status {
        // The task is read again inside the transaction, so the comparison below sees the row as
        // it is stored now.
        if (!tasks.fetchRecord(position, asRead.identity.uid)) return tasks.lastStatus();
        // If any field differs from what the caller read, the delete is refused rather than
        // removing a version the user has not seen.
        if (!(tasks.buffer() == asRead)) return Status::changedElsewhere(kChangedText);
        // A copy of the stored record is kept so the journal records the fields as they were
        // before removal.
        const TaskRecord stored = tasks.buffer();
        if (!tasks.remove()) return tasks.lastStatus();
        journal.removed(TableId::Tasks, stored.identity, journal::fieldsOf(stored));
        return {};
    });
    // fetchRecord has overwritten the buffer and position, so on failure they are set back to what
    // the caller read.
    if (!done) {
        tasks.buffer() = asRead;
        tasks.setPosition(position);
    }
    return done;
}

Status TaskStore::eachTask(const char* verb, const QStringList& uids, qint64* done,
                           const std::function<bool(TasksTable& tasks, journal::StepWriter& journal)>& write) {
    TasksTable& tasks = context_.tasks();
    qint64 written = 0;
    QString first;  // the description of the first task written
    // name(1) gives "Mark Done Task 'Call the bank'"; name(12) gives "Mark Done 12 Tasks", with
    // the count formatted for the locale.
    const auto name = [&](qint64 count) {
        return count == 1 ? stepName(verb, QStringLiteral("Task"), first)
                          : QStringLiteral("%1 %2 Tasks").arg(QLatin1String(verb), QLocale().toString(count));
    };
    // The step starts without a name; it is named when the first task is found and named again
    // after the loop.
    const Status status = inTransaction(tasks, QString(), [&](journal::StepWriter& journal) -> Status {
        for (const QString& uid : uids) {
            if (!tasks.fetchRecord(0, uid)) {
                if (tasks.lastMissedRecord()) continue;  // gone meanwhile
                return tasks.lastStatus();
            }
            if (written == 0) {
                first = tasks.buffer().TaskDescription;
                journal.setName(name(uids.size()));  // as its row is made; set right below when some were gone
            }
            if (!write(tasks, journal)) return tasks.lastStatus();
            ++written;
        }
        // An empty uid list is a success that writes nothing. When every uid is gone the result is
        // NotFound, so the empty step is not committed.
        if (written == 0) return uids.isEmpty() ? Status{} : Status::notFound(QStringLiteral("the tasks were deleted meanwhile"));
        // For example, 3 uids with one gone: the step was first named for 3 and is now named
        // "Delete 2 Tasks".
        journal.setName(name(written));
        journal.rename();
        return {};
    });
    // done is 0 on any failure, because the whole transaction was rolled back even if some tasks
    // had been written.
    if (done) *done = status ? written : 0;
    return status;
}

Status TaskStore::removeTasks(const QStringList& uids, qint64* done) {
    return eachTask("Delete", uids, done, [](TasksTable& tasks, journal::StepWriter& journal) {
        const TaskRecord stored = tasks.buffer();
        if (!tasks.remove()) return false;
        journal.removed(TableId::Tasks, stored.identity, journal::fieldsOf(stored));
        return true;
    });
}

Status TaskStore::markDone(const QStringList& uids, qint32 today, qint64* done) {
    return eachTask("Mark Done", uids, done, [today](TasksTable& tasks, journal::StepWriter& journal) {
        // before is a copy taken before task edits the buffer in place.
        const TaskRecord before = tasks.buffer();
        TaskRecord& task = tasks.buffer();
        // A task already complete in all three fields still counts toward done, but it is neither
        // changed nor journaled.
        if (task.Status == Completed && task.PercentComplete == 100 && task.CloseDate != 0) return true;
        task.Status = Completed;
        task.PercentComplete = 100;
        task.CloseDate = today;
        if (!tasks.change()) return false;
        journal.changed(TableId::Tasks, tasks.buffer().identity, journal::fieldsOf(before), journal::fieldsOf(tasks.buffer()));
        return true;
    });
}

Status TaskStore::addValue(TableId list, const QString& value) {
    LookupTable& table = lookup(list);
    return inTransaction(table, stepName("Add", table.def().name, value), [&](journal::StepWriter& journal) -> Status {
        // clear() first, so no field of an earlier record stays in the buffer next to the new
        // value.
        table.clear();
        table.buffer().Value = value;
        if (!table.insert()) return table.lastStatus();
        journal.added(list, table.buffer().identity);
        return {};
    }, Replaced::Follow);
}

Status TaskStore::renameValue(TableId list, LookupRecord asRead, qint64 position, const QString& value) {
    LookupTable& table = lookup(list);
    const QString step = QStringLiteral("Rename %1 '%2' to '%3'").arg(table.def().name, asRead.Value, value);
    const Status done = inTransaction(table, step, [&](journal::StepWriter& journal) -> Status {
        if (!table.fetchRecord(position, asRead.identity.uid)) return table.lastStatus();
        // The caller may know only the value and Uid it showed.
        if (table.buffer().Value != asRead.Value) return Status::changedElsewhere(kChangedText);
        // Renaming a value to the value it already has is a success that writes nothing.
        if (table.buffer().Value == value) return {};
        const LookupRecord before = table.buffer();
        table.buffer().Value = value;
        if (!table.change()) return table.lastStatus();
        journal.changed(list, table.buffer().identity, journal::fieldsOf(before), journal::fieldsOf(table.buffer()));
        return {};
    });
    // On failure the buffer holds the caller's record with the new value, so the window keeps what
    // was typed.
    if (!done) {
        table.buffer() = asRead;
        table.buffer().Value = value;
        table.setPosition(position);
    }
    return done;
}

Status TaskStore::removeValue(TableId list, LookupRecord asRead, qint64 position) {
    LookupTable& table = lookup(list);
    const Status done = inTransaction(table, stepName("Delete", table.def().name, asRead.Value), [&](journal::StepWriter& journal) -> Status {
        if (!table.fetchRecord(position, asRead.identity.uid)) return table.lastStatus();
        // Only the value is compared, as for a rename, because the caller may know no other field.
        if (table.buffer().Value != asRead.Value) return Status::changedElsewhere(kChangedText);
        const LookupRecord stored = table.buffer();
        if (!table.remove()) return table.lastStatus();
        journal.removed(list, stored.identity, journal::fieldsOf(stored));
        return {};
    });
    if (!done) {
        table.buffer() = asRead;
        table.setPosition(position);
    }
    return done;
}

void TaskStore::beginImport(const QString& word) {
    TasksTable& tasks = context_.tasks();
    importWord_ = word;
    // The step writer lives until endImport, so every import write journals into this one step.
    import_ = std::make_unique<journal::StepWriter>(*tasks.connection(), word);
    auto& last = tasks.connection()->cached(QStringLiteral("SELECT max(rowid) FROM Tasks"));
    // An empty table gives 0. For example, if max(rowid) is 40, rows above 40 are taken as added
    // by this import.
    importFirstRowid_ = last.step() ? last.integer(0) : 0;
    // The cached statement is reset so it does not stay open reading Tasks during the import.
    last.reset();
}

Status TaskStore::endImport(qint64 added, qint64 updated, qint64 removed) {
    if (!import_) return Status::refused(QStringLiteral("no import is under way"));
    // The tasks added are the rows after the last one there was: one
    // statement journals them all, instead of a row of SQL per task.
    try {
        if (added > 0)
            import_->addedWhere(TableId::Tasks, QStringLiteral("rowid > ?"), {importFirstRowid_});
        QStringList parts;
        if (added > 0) parts << QLocale().toString(added) + (added == 1 ? QStringLiteral(" Task") : QStringLiteral(" Tasks"));
        if (updated > 0) parts << QLocale().toString(updated) + (updated == 1 ? QStringLiteral(" Changed Task") : QStringLiteral(" Changed Tasks"));
        if (removed > 0) parts << QLocale().toString(removed) + (removed == 1 ? QStringLiteral(" Deleted Task") : QStringLiteral(" Deleted Tasks"));
        // For example, word "Sync" with added 3 and updated 2 gives "Sync of 3 Tasks and 2 Changed
        // Tasks"; with nothing counted the step is just "Sync".
        import_->setName(parts.isEmpty() ? importWord_ : importWord_ + QStringLiteral(" of ") + parts.join(QStringLiteral(" and ")));
        import_->rename();
    } catch (const sql::Error& e) {
        // The step writer is dropped on failure too, so a later beginImport starts afresh; the
        // transaction stays the caller's to end.
        import_.reset();
        return sql::statusOf(e);
    }
    import_.reset();
    return {};
}

Status TaskStore::importTask(TaskRecord task, const std::vector<bool>* given, Imported& what) {
    TasksTable& tasks = context_.tasks();
    // A Uid that is found leads to an update; an empty Uid or a missing record falls through to
    // the insert below.
    if (!task.identity.uid.isEmpty() && tasks.fetchRecord(0, task.identity.uid)) {
        const TaskRecord stored = tasks.buffer();
        TaskRecord updated = stored;
        for (int i = 0; i < kTaskFieldCount; ++i)
            if (!given || (*given)[size_t(i)]) taskFields()[size_t(i)].setValue(updated, taskFields()[size_t(i)].value(task));
        // The stored record is compared with the merged copy rather than the import, so fields
        // left unmarked never count as changes.
        if (changedTaskFields(stored, updated).isEmpty()) {
            what = Imported::Unchanged;
            return {};
        }
        tasks.buffer() = updated;
        if (!tasks.change()) return tasks.lastStatus();
        // A task this import added is journaled once, as added, at its end.
        if (import_ && tasks.position() <= importFirstRowid_) {
            try {
                import_->changed(TableId::Tasks, tasks.buffer().identity, journal::fieldsOf(stored), journal::fieldsOf(tasks.buffer()));
            } catch (const sql::Error& e) {
                return sql::statusOf(e);
            }
        }
        what = Imported::Updated;
        return {};
    }
    // A lookup that failed for any reason other than a missing row is an error, not a cue to
    // insert.
    if (!task.identity.uid.isEmpty() && !tasks.lastMissedRecord()) return tasks.lastStatus();
    tasks.buffer() = task;
    // Added tasks are not journaled here; endImport journals every added row with one statement.
    if (!tasks.insertCopy()) return tasks.lastStatus();
    what = Imported::Added;
    return {};
}

Status TaskStore::importRemoval(const QString& uid) {
    TasksTable& tasks = context_.tasks();
    // A missing task gives NotFound; any other lookup failure passes on the table's status.
    if (!tasks.fetchRecord(0, uid)) return tasks.lastMissedRecord() ? Status::notFound(QStringLiteral("the task is gone")) : tasks.lastStatus();
    const TaskRecord stored = tasks.buffer();
    if (!tasks.remove()) return tasks.lastStatus();
    // The removal is journaled only when an import step is open; without beginImport it is made
    // with no journal row.
    if (import_) {
        try {
            import_->removed(TableId::Tasks, stored.identity, journal::fieldsOf(stored));
        } catch (const sql::Error& e) {
            return sql::statusOf(e);
        }
    }
    return {};
}

Status TaskStore::importValue(TableId list, const QString& value) {
    LookupTable& table = lookup(list);
    table.clear();
    table.buffer().Value = value;
    if (!table.insert()) return table.lastStatus();
    // As for removals, the value is journaled only while an import step is open.
    if (import_) {
        try {
            import_->added(list, table.buffer().identity);
        } catch (const sql::Error& e) {
            return sql::statusOf(e);
        }
    }
    return {};
}

Status TaskStore::emptyDatabase(const QString& keptCopy) {
    TableBase* tables[] = {&context_.tasks(), &context_.category(), &context_.owner(), &context_.company()};
    // This window's tables are closed first, so the count below sees only the connections of other
    // windows.
    for (TableBase* t : tables) t->close();
    // Another window reading the file would go on showing what is gone.
    if (connectionsTo(splitTableAddress(context_.paths().tableFileName(TableId::Tasks)).filePath) > 0)
        return Status::refused(QStringLiteral("another window has the file open"));
    TasksTable& tasks = context_.tasks();
    // When the exclusive open is refused without an error status, the reply names the likely
    // causes.
    if (!tasks.open(OpenMode::Exclusive)) {
        const Status why = tasks.lastStatus();
        return why.ok() ? Status::refused(QStringLiteral("it cannot be opened for emptying: it may be read-only or in use by another program"))
                        : why;
    }
    Status done;
    try {
        sql::Connection& c = *tasks.connection();
        // BEGIN EXCLUSIVE takes the write lock at once, not at the first write.
        sql::Transaction transaction(c, "BEGIN EXCLUSIVE");
        for (TableBase* t : tables) {
            // A table may be absent from the file; it is passed over instead of failing the
            // delete.
            auto exists = c.prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?"));
            exists.bind(1, t->def().name);
            const bool present = exists.step() && exists.integer(0) > 0;
            exists.reset();  // a table is not dropped while a statement reads
            if (!present) continue;
            // Tasks goes through emptyTasks, so the search index is remade empty along with the
            // table.
            if (t == &tasks) search::emptyTasks(c);
            else c.exec(QStringLiteral("DELETE FROM %1").arg(t->def().name));
        }
        // The history of tasks no longer here would undo into an empty file.
        if (journal::hasTables(c)) c.exec(QStringLiteral("DELETE FROM Journal; DELETE FROM JournalStep"));
        // A file bound to a server would delete every task there at its next sync.
        sync::unbind(c);
        // The new journal begins with this single step naming the kept copy, written in the same
        // transaction.
        journal::StepWriter(c, QStringLiteral("New Task Database"), keptCopy).begin();
        transaction.commit();
    } catch (const sql::Error& e) {
        done = sql::statusOf(e);
    }
    // The table is closed on success and on failure alike; none of the tables closed above is
    // reopened here.
    tasks.close();
    return done;
}

ChangeOutcome saveTaskChanges(TasksTable& tasks, const TaskRecord& asRead,
                              const std::function<bool(const QStringList& bothChanged)>& keepMine,
                              const std::function<void(const TaskRecord& before)>& alsoWrite) {
    // mine and at are kept so the buffer and position can be put back on every outcome except
    // Written.
    const TaskRecord mine = tasks.buffer();
    const qint64 at = tasks.position();
    TaskRecord base = asRead;
    QStringList agreed;  // fields the user chose to keep their values for
    // Another program may change the task again between a read and the
    // write; each try writes onto the version just read, or tries again.
    for (int tries = 0; tries < 20; ++tries) {
        // base is the version this try expects to find stored: asRead at first, then the version
        // fetched after a lost try.
        const ChangeOutcome outcome = tasks.changeIfUnchangedSince(base, alsoWrite);
        if (outcome == ChangeOutcome::Written) return outcome;
        if (outcome != ChangeOutcome::ChangedElsewhere) {
            tasks.buffer() = mine;
            return outcome;
        }
        // If the task cannot be read again, a missing row gives DeletedElsewhere and any other
        // failure gives Failed.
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
        // For example, if Status was read as 1, set to 2 here and stored as 3, it conflicts; if it
        // is stored as 2, both sides agree and no question is asked.
        for (const TaskField& f : taskFields())
            if (f.differs(asRead, mine) && (!sure || (f.differs(asRead, stored) && f.differs(mine, stored))))
                bothChanged << QString::fromLatin1(f.name);
        bool askAgain = false;
        // The user is asked again only when some conflicting field was not agreed before, so a
        // field kept once is not asked about at every retry.
        for (const QString& field : bothChanged) askAgain = askAgain || !agreed.contains(field);
        if (askAgain) {
            if (!keepMine(bothChanged)) {
                tasks.buffer() = mine;
                tasks.setPosition(at);
                return ChangeOutcome::ChangedElsewhere;
            }
            agreed << bothChanged;
        }
        // The merge of stored, asRead and mine is written at the next try, with stored as the
        // version expected.
        tasks.buffer() = mergeTaskChanges(stored, asRead, mine);
        base = stored;
    }
    // Changed elsewhere at every try: said as a failure, which the user may try again.
    tasks.buffer() = mine;
    tasks.setPosition(at);
    return ChangeOutcome::Failed;
}

}  // namespace ostrelin
