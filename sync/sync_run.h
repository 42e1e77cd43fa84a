#pragma once
// One sync of a task database with the collection it is bound to.
//  1. Pull: what changed on the server since the token last applied
//     (sync-collection; a server without it: the collection tag, then every
//     task's ETag), the changed items fetched 100 at a time, each batch
//     applied in one transaction (the token with the last), so that a run
//     killed half-way goes on from where it stopped next time.
//  2. Push: every task that differs from its copy at the last sync (whatever
//     program changed it), new ones, and tasks deleted here; each write
//     conditional on the ETag the item was read with. An item changed on
//     the server meanwhile (412) is fetched, merged and written again.
// A downloaded change is stored as the merge base too, so it never counts
// as an edit here (no echo upload). Conflicts go into SyncConflict
// (field_merge.h). A run that would delete many tasks on either side stops
// before deleting and says how many (deletionsToConfirm), until the caller
// allows it.
#include "data/core/status.h"

#include <QString>
#include <atomic>
#include <optional>
#include <utility>

namespace ostrelin {
class WindowContext;
}

namespace ostrelin::sync {

struct SyncOutcome {
    Status status;  // ok, or why the run stopped (the server, the file, a question)
    qint64 downloaded = 0, uploaded = 0, deletedHere = 0, deletedThere = 0, conflicts = 0, refused = 0;
    qint64 deletionsToConfirm = 0;  // > 0: stopped before deleting this many tasks
    bool deletionsOnServer = false; // where they would have been deleted
    bool unreachable = false;       // the server did not answer at all
    qint64 requests = 0, bytesSent = 0, bytesReceived = 0;
};

// How many deletions in one run are asked about first: more than 20, more
// than a quarter of the synced tasks (when that is 4 or more), or all of
// them (2 or more).
bool deletionNeedsAsking(qint64 deletions, qint64 synced);

// What the user agreed to delete after a run stopped to ask: at most that
// many on that side, or (the command line's --allow-deletions) any.
struct DeletionAgreement {
    qint64 upTo = 0;
    bool onServer = false;
    bool any = false;
    bool covers(qint64 count, bool server) const { return any || (count <= upTo && server == onServer); }
};

class SyncRun {
public:
    SyncRun(WindowContext& context, QString password);
    // Deletions past the limit that the user agreed to are carried out.
    void agreeToDeletions(DeletionAgreement agreed) { agreed_ = agreed; }
    // Milliseconds a request may stand without progress (30 s unless set).
    void setTimeout(int ms) { timeoutMs_ = ms; }
    // Set from another thread to end the run soon: what it wrote stays
    // (each batch is whole), the rest waits for the next run.
    void setStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
    SyncOutcome run();

private:
    WindowContext& context_;
    QString password_;
    DeletionAgreement agreed_;
    int timeoutMs_ = 30000;
    const std::atomic<bool>* stop_ = nullptr;
};

// The collection the database of `context` is bound to, and the user;
// nothing when it is not bound (or cannot be read: `why` says).
std::optional<std::pair<QString, QString>> boundCollection(WindowContext& context, Status& why);

// Ends the binding: the database no longer syncs (its tasks and the
// server's items stay as they are).
Status unbindCollection(WindowContext& context);

// Binds the database of `context` to the task collection at `collection`
// after asking the server for it (made there first with `create`). Any
// binding before is forgotten. Refused when the server does not answer as
// a CalDAV collection (its answer quoted).
Status bindCollection(WindowContext& context, const QString& collection, const QString& user, const QString& password,
                      bool create, const std::atomic<bool>* stop = nullptr);

}  // namespace ostrelin::sync
