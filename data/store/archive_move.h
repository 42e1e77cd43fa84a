#pragma once
// Moving closed tasks (status above 5) from the database a context has open
// into an archive file, with the category, company and owner values they
// use. Each batch of tasks moves in one transaction across both files, so
// a task is at every moment in exactly one of them: a failure or a crash
// rolls the whole batch back. The run is one step of the live file's change
// journal, which names the archive file.
#include "data/store/context.h"
#include "data/core/status.h"

#include <atomic>
#include <memory>

namespace ostrelin {

class AttachedDatabase;

class ArchiveMove {
public:
    // Uses the context's live tables and archive twins; the context's table
    // file names point at the archive from open() on (the caller sets them back).
    ArchiveMove(WindowContext& context, QString archivePath);
    ~ArchiveMove();
    ArchiveMove(const ArchiveMove&) = delete;
    ArchiveMove& operator=(const ArchiveMove&) = delete;

    // Opens the live tables, points the table file names at the archive and
    // opens its tables there (creating those missing). Failures are reported
    // through the context's message sink.
    bool open();
    void close();

    // Keeps a copy of the live database as it is beside it (keepSafetyCopy).
    // No batch moves before this has succeeded. It reads the whole file, so
    // it runs where the batches run, off the window's thread.
    Status keepCopy();
    const QString& safetyCopy() const { return safetyCopy_; }  // once keepCopy() succeeded

    qint64 recordsAtStart() const { return recordsAtStart_; }  // tasks in the live table when opened
    qint64 closedAtStart() const { return closedAtStart_; }    // closed tasks then
    qint64 moved() const { return moved_; }

    enum class Outcome { Moved, Finished, Cancelled, InsertFailed, DeleteFailed };
    struct Batch {
        Outcome outcome = Outcome::Moved;
        int moved = 0;
        Status status;  // ok, Cancelled, or why the batch failed (locked, I/O, damaged...)
    };
    // Moves up to `limit` closed tasks, in the table's record order, with a
    // few statements over the whole batch. `stop` is looked at between them:
    // when set, the batch rolls back (Cancelled); sqlite3_interrupt on the
    // tasks table's connection (an Interruptible::Scope over it) stops a
    // statement that runs. `handled` counts the tasks once the batch is moved.
    // The batch may run on another thread than the one that opened the
    // tables, as long as nothing else uses them meanwhile.
    Batch moveBatch(int limit, const std::atomic<bool>* stop = nullptr, std::atomic<qint64>* handled = nullptr);

private:

    WindowContext& context_;
    QString archivePath_;
    std::unique_ptr<AttachedDatabase> attached_;  // the archive file, on the live connection
    qint64 recordsAtStart_ = 0;
    qint64 closedAtStart_ = 0;
    qint64 moved_ = 0;
    qint64 lastPosition_ = 0;  // tasks are taken in rowid order after this one
    qint64 journalStep_ = 0;   // the run's step in the journal, once a batch moved
    QString safetyCopy_;
    bool copyKept_ = false;
};

}  // namespace ostrelin
