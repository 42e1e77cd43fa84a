/*
 * Carries out one sync of a task database with its bound CalDAV collection, and binds or unbinds
 * that collection. SyncRun::run reads the binding, builds a CalDavClient and hands it to Run::go.
 * go pulls first: it lists what changed, fetches the changed items in batches, and merges each one
 * into the tasks and the item table inside a transaction. Only if the pull succeeds does it push:
 * tasks edited here are uploaded, and items whose task is gone are deleted on the server. Both
 * phases count their deletions against deletionNeedsAsking and the DeletionAgreement before
 * deleting anything. A Run method that returns false has already put the reason into out_.status
 * through stop or serverFailed.
 */
#include "sync/sync_run.h"

#include "data/core/tables.h"
#include "data/core/task_fields.h"
#include "data/store/context.h"
#include "data/store/sync_state.h"
#include "data/store/task_store.h"
#include "sync/caldav_client.h"
#include "sync/field_merge.h"
#include "sync/vtodo_mapping.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace ostrelin::sync {
namespace {

// Also the step of the fetch loop in applyListing: 250 changed hrefs give the batches starting at
// 0, 100 and 200.
constexpr int kBatch = 100;  // items per fetch and per transaction
// upload allows kMergeTries + 2 passes (5). A pass may refetch, rename or drop the item and then
// try again; after the last pass the run stops with changedElsewhere.
constexpr int kMergeTries = 3;

// Used as the time of a conflict, of a task new from the server, and of the write in
// writeServerTask.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Two records count as the same when changedTaskFields reports no field. This is used both to
// detect edits here and to skip writes that would change nothing.
bool sameFields(const TaskRecord& a, const TaskRecord& b) { return changedTaskFields(a, b).isEmpty(); }

// Whether the task differs from its copy at the last sync: edited here.
bool editedHere(const TaskRecord& task, const Item& item) { return !item.base || !sameFields(task, *item.base); }

// Status 0 means no HTTP answer came at all, so the client's failure text is shown instead. 507 is
// tested before the general >= 500 case; for example 503 gives "the server failed (503)" and 302
// reaches the last line.
QString serverWord(const HttpAnswer& a) {
    if (a.status == 0) return QStringLiteral("the server is not reachable: %1").arg(a.failure);
    if (a.status == 401) return QStringLiteral("the server did not accept the user name and password");
    if (a.status == 403) return QStringLiteral("the server refused it (403 Forbidden)");
    if (a.status == 404) return QStringLiteral("the collection is not on the server (404 Not Found)");
    if (a.status == 507) return QStringLiteral("the server's storage is full");
    if (a.status >= 500) return QStringLiteral("the server failed (%1)").arg(a.status);
    return QStringLiteral("the server answered %1").arg(a.status);
}

// A refusal of one item (its data, its component), as against the server
// being unwell or unwilling as a whole.
bool refusesItem(const HttpAnswer& a) { return a.status == 400 || a.status == 403 || a.status == 409 || a.status == 415 || a.status == 422; }

// Example: 422 with the body "bad  DTSTART" gives "422: bad DTSTART"; an empty body gives just
// "422". Only the first 400 bytes of the body are used.
QString refusalText(const HttpAnswer& a) {
    QString body = QString::fromUtf8(a.body.left(400)).simplified();
    return QStringLiteral("%1%2").arg(a.status).arg(body.isEmpty() ? QString() : QStringLiteral(": ") + body);
}

// The UID becomes the file name of a new href only if it has 1 to 200 letters, digits, '.', '_',
// '@' or '-'. Any other UID, including an empty one, gets a random UUID name in newHref.
bool urlSafe(const QString& uid) {
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._@-]{1,200}$"));
    return safe.match(uid).hasMatch();
}

// Holds the state of a single run. go() is the only public entry, and out_, failure_ and the
// counters accumulate across pull and push.
class Run {
public:
    // store_ is a TaskStore on the same context; every task write of the run goes through it as an
    // import.
    Run(WindowContext& context, CalDavClient& client, DeletionAgreement agreed)
        : context_(context), tasks_(context.tasks()), store_(context), client_(client), agreed_(agreed) {}

    // Returns out_ in every case. The traffic counts and conflicts are filled in even when the run
    // stopped part-way.
    SyncOutcome go() {
        TablesForCall tables{&tasks_, &context_.category(), &context_.company(), &context_.owner()};
        // A table that is closed while its last status is ok still fails the run, with a generic
        // refusal.
        for (TableBase* t : std::initializer_list<TableBase*>{&tasks_, &context_.category(), &context_.company(), &context_.owner()})
            if (!t->isOpen()) return failed(t->lastStatus().ok() ? Status::refused(QStringLiteral("the task database cannot be opened")) : t->lastStatus());
        // Checked before any server request, so a read-only file costs no network traffic.
        if (tasks_.isReadOnly()) return failed(Status::readOnly(QStringLiteral("the task database is read-only")));
        // c_ is the connection that every item, binding and token helper below works on.
        c_ = tasks_.connection();
        try {
            // Inside the try, so that an SQL error while reading the binding becomes the outcome's
            // status.
            const auto bound = binding(*c_);
            if (!bound) return failed(Status::refused(QStringLiteral("the task database is not bound to a server")));
            binding_ = *bound;
            // push runs only after a successful pull, so local tasks are never written over a
            // server state that has not been applied here.
            if (pull() && push()) out_.conflicts = conflictsAdded_;
        } catch (const sql::Error& e) {
            // An SQL error ends the run; whatever earlier transactions committed stays in place.
            out_.status = sql::statusOf(e);
        }
        out_.conflicts = conflictsAdded_;
        out_.requests = client_.counts().requests;
        out_.bytesSent = client_.counts().sent;
        out_.bytesReceived = client_.counts().received;
        return out_;
    }

private:
    // Used for go's early exits, before any request is made.
    SyncOutcome failed(Status why) {
        out_.status = std::move(why);
        return out_;
    }
    // Records why and returns false, so that callers can write `return stop(...)`.
    bool stop(Status why) {
        out_.status = std::move(why);
        return false;
    }
    // If the stop flag ended the request, the run is reported as cancelled rather than as a server
    // failure. A 401 or 403 becomes refused; anything else becomes io. For example, 503 gives "…:
    // the server failed (503)" as io.
    bool serverFailed(const HttpAnswer& a, const char* doing) {
        if (client_.stopped()) return stop(Status::cancelled());
        const QString text = QStringLiteral("%1: %2").arg(QLatin1String(doing), serverWord(a));
        out_.unreachable = a.status == 0;
        // Refused: the user or the server must act; I/O: it may pass by itself.
        return stop(a.status == 401 || a.status == 403 ? Status::refused(text) : Status::io(text));
    }

    // --- pull --------------------------------------------------------------

    bool pull() {
        Listing listing;
        // A full listing covers the whole collection, so applyListing takes every known href that
        // is missing from it as removed.
        bool full = false;
        // Filled only on the collection-tag path. Left empty, it makes applyListing keep the
        // stored ctag.
        QString newCtag;
        // Whether sync-collection reports are used. It is cleared when the server's answers show
        // no support for them.
        bool tokens = true;
        if (!binding_.token.isEmpty()) {
            listing = client_.changesSince(binding_.token);
            // A token the server no longer knows: everything is listed afresh.
            if (listing.answer.status == 403 || listing.answer.status == 409) {
                if (listing.answer.body.contains("valid-sync-token")) listing = client_.changesSince(QString()), full = true;
                else tokens = false;
            }
        } else {
            // With no stored token (the first run, or a server on the tag path), everything is
            // listed.
            listing = client_.changesSince(QString());
            full = true;
        }
        const int st = listing.answer.status;
        // These answers are taken to mean that sync-collection is not supported, and the tag path
        // below is used. This also covers a 403 from the retry with an empty token.
        if (st == 403 || st == 405 || st == 415 || st == 501 || (st == 400 && tokens)) tokens = false;
        if (tokens) {
            if (st != 207) return serverFailed(listing.answer, "the changes on the server cannot be listed");
            // A truncated report is continued with the token it returned, and the items are
            // appended. Paging stops with an error after 10000 extra pages.
            for (int pages = 0; listing.truncated; ++pages) {
                if (pages == 10000) return stop(Status::io(QStringLiteral("the server's list of changes does not end")));
                Listing more = client_.changesSince(listing.token);
                if (more.answer.status != 207) return serverFailed(more.answer, "the changes on the server cannot be listed");
                for (ListedItem& i : more.items) listing.items.push_back(std::move(i));
                listing.token = more.token;
                listing.truncated = more.truncated;
            }
        } else {
            // No sync tokens here: the collection's tag says whether anything changed.
            QString token;
            const HttpAnswer tags = client_.collectionTags(newCtag, token);
            if (tags.status != 207) return serverFailed(tags, "the collection cannot be read");
            // If the tag is unchanged, there is nothing to pull and the stored token and tag stay.
            // An empty tag never counts as unchanged, so it leads to a full listing.
            if (!newCtag.isEmpty() && newCtag == binding_.ctag) return true;
            listing = client_.allTasks();
            if (listing.answer.status != 207) return serverFailed(listing.answer, "the tasks on the server cannot be listed");
            // Cleared so that applyListing keeps the stored token instead of one from the listing.
            listing.token.clear();
            full = true;
        }
        return applyListing(listing, full, newCtag);
    }

    // Compares the listing with the known items to plan fetches and removals. It then applies the
    // deletion guard and writes everything in batches, with the new token committed together with
    // the last batch.
    bool applyListing(const Listing& listing, bool full, const QString& ctag) {
        QHash<QString, ItemKey> known;
        // Known items keyed by href. Their ETags decide what needs fetching.
        for (ItemKey& i : itemKeys(*c_)) known.insert(i.href, std::move(i));
        QStringList fetch, removed;
        QSet<QString> listed;
        const QString ownPath = client_.collectionPath();
        for (const ListedItem& l : listing.items) {
            // Skips the collection's own entry, empty hrefs, and any href ending in '/'.
            if (l.href == ownPath || l.href.isEmpty() || l.href.endsWith(QLatin1Char('/'))) continue;  // the collection itself
            listed.insert(l.href);
            const auto at = known.constFind(l.href);
            if (l.gone) {
                if (at != known.cend()) removed << l.href;
            } else if (at == known.cend() || at->etag.isEmpty() || at->etag != l.etag) {
                fetch << l.href;
            }
        }
        // Only for a full listing: a known href that is absent counts as removed. An incremental
        // listing removes only the hrefs it reports as gone.
        if (full)
            for (auto it = known.cbegin(); it != known.cend(); ++it)
                if (!listed.contains(it.key())) removed << it.key();
        // Deletions here that the guard must see before anything is written.
        qint64 deletions = 0, synced = 0;
        for (const ItemKey& i : std::as_const(known)) synced += i.state == QLatin1String("bound") ? 1 : 0;
        for (const QString& href : std::as_const(removed)) {
            const std::optional<Item> i = itemByHref(*c_, href);
            // A removal is counted only for a bound item whose task is here and unedited, because
            // applyRemoval keeps edited tasks. Example: 30 bound and 10 removed, 2 of them edited,
            // gives 8; 8 >= 4 and 32 > 30, so the user is asked.
            if (i && i->state == QLatin1String("bound") && tasks_.fetchRecord(0, i->uid) && !editedHere(tasks_.buffer(), *i)) ++deletions;
        }
        // The agreement has to cover this count on the local side (server = false) to skip the
        // question.
        if (!agreed_.covers(deletions, false) && deletionNeedsAsking(deletions, synced)) {
            out_.deletionsToConfirm = deletions;
            out_.deletionsOnServer = false;
            return stop(Status::refused(QStringLiteral("the server no longer holds %1 of the %2 synced tasks: deleting them here waits for your word")
                                            .arg(deletions).arg(synced)));
        }
        // An empty token or tag from the listing means the stored one is written back unchanged.
        const QString token = listing.token.isEmpty() ? binding_.token : listing.token;
        const QString tag = ctag.isEmpty() ? binding_.ctag : ctag;
        // With nothing fetched, nothing removed and the same token and tag, no transaction is
        // opened.
        if (fetch.isEmpty() && removed.isEmpty() && token == binding_.token && tag == binding_.ctag) return true;  // nothing to write
        // Each batch in one transaction; the removals and the token with the last.
        for (qsizetype from = 0; from < fetch.size() || from == 0; from += kBatch) {
            const QStringList batch = fetch.mid(from, kBatch);
            Listing got;
            if (!batch.isEmpty()) {
                got = client_.fetch(batch);
                if (got.answer.status != 207) return serverFailed(got.answer, "the changed tasks cannot be fetched");
                // Every item asked for comes back, with its data or as gone:
                // else this batch and the token wait for the next run.
                QSet<QString> answered;
                // An item counts as answered when it is gone or carries data. One missing item
                // stops the run before this batch's transaction, so the batch and the token are
                // fetched again next time.
                for (const ListedItem& item : got.items)
                    if (item.gone || !item.ics.isEmpty()) answered.insert(item.href);
                for (const QString& href : batch)
                    if (!answered.contains(href))
                        return stop(Status::io(QStringLiteral("the server left out %1 of the tasks asked for").arg(href)));
            }
            const bool last = from + kBatch >= fetch.size();
            // Failures inside the work are collected by note and returned by inSyncStep before
            // commit().
            Status written = inSyncStep([&] {
                for (const ListedItem& item : got.items)
                    if (!item.gone && !item.ics.isEmpty()) applyServerItem(item.href, item.etag, item.ics);
                if (last) {
                    for (const QString& href : std::as_const(removed)) applyRemoval(href);
                    setToken(*c_, token, tag);
                }
            });
            // Batches committed before this one stay. The token is written only with the last
            // batch, so the next run lists those changes again and finds their ETags already
            // known.
            if (!written) return stop(written);
            if (last) break;
        }
        return true;
    }

    // Runs `work` in one transaction with the store's writes as one step.
    Status inSyncStep(const std::function<void()>& work) {
        // Reset for each step, so that out_ only ever adds counts from committed steps.
        added_ = changed_ = removed_ = 0;
        try {
            // Any return or exception before commit() leaves this step uncommitted.
            sql::Transaction transaction(*c_);
            // Groups the step's task writes as one import step named "Sync".
            store_.beginImport(QStringLiteral("Sync"));
            work();
            // The first noted failure aborts the step. It is cleared so that the next step starts
            // without it.
            if (!failure_.ok()) {
                Status why = failure_;
                failure_ = {};
                return why;
            }
            if (const Status named = store_.endImport(added_, changed_, removed_); !named) return named;
            transaction.commit();
        } catch (const sql::Error& e) {
            return sql::statusOf(e);
        }
        // Counted only after commit() has succeeded.
        out_.downloaded += added_ + changed_;
        out_.deletedHere += removed_;
        return {};
    }

    // Keeps only the first failure of a step; later ones are dropped.
    void note(const Status& s) {
        if (!s.ok() && failure_.ok()) failure_ = s;
    }

    // Makes sure the task's Category, Company and Owner values exist in their lookup tables before
    // the task is imported. Values are compared after foldedText, so each folded value is imported
    // at most once per run.
    void addValues(const TaskRecord& t) {
        const std::pair<TableId, const QString*> values[] = {
            {TableId::Category, &t.Category}, {TableId::Company, &t.Company}, {TableId::Owner, &t.Owner}};
        for (const auto& [list, value] : values) {
            if (value->isEmpty()) continue;
            QSet<QString>& names = namesOf(list);
            const QString folded = foldedText(*value);
            if (names.contains(folded)) continue;
            note(store_.importValue(list, *value));
            names.insert(folded);
        }
    }

    // Reads the names of a lookup table on first use and caches them in names_ for the rest of the
    // run. addValues adds each name it imports to the same set.
    QSet<QString>& namesOf(TableId list) {
        auto it = names_.find(int(list));
        if (it != names_.end()) return *it;
        LookupTable& table = list == TableId::Category ? context_.category() : list == TableId::Company ? context_.company() : context_.owner();
        QSet<QString> names;
        table.scan(nullptr, {}, [&](qint64) {
            names.insert(foldedText(table.buffer().Value));
            return true;
        });
        return *names_.insert(int(list), names);
    }

    // addValues runs first so that the lookup values exist when the task is imported. Only Added
    // and Updated results are counted.
    void store(TaskRecord task) {
        addValues(task);
        TaskStore::Imported what;
        note(store_.importTask(std::move(task), nullptr, what));
        if (what == TaskStore::Imported::Added) ++added_;
        if (what == TaskStore::Imported::Updated) ++changed_;
    }

    // One item as the server has it now, merged with the task here.
    void applyServerItem(const QString& href, const QByteArray& etag, const QByteArray& ics) {
        QString why;
        const std::optional<ServerTask> server = readServerTask(ics, why);
        std::optional<Item> item = itemByHref(*c_, href);
        // The ETag is stored, so an unchanged ETag means the same foreign item is not fetched
        // again. Its uid field holds the href.
        if (!server) {
            // Not one task (an event, several UIDs): left alone, not fetched again.
            Item foreign{href, href, etag, {}, std::nullopt, QStringLiteral("foreign"), why, std::nullopt};
            putItem(*c_, foreign);
            return;
        }
        // If the href is unknown, the item is looked up by UID. Finding it there means the task
        // moved to a new href on the server.
        if (!item) item = itemByUid(*c_, server->uid);
        // The item under the old href is dropped, so the UID is bound to one href only.
        if (item && item->href != href) removeItem(*c_, item->href);  // the task moved on the server
        Item next{href, server->uid, etag, ics, server->task, QStringLiteral("bound"), {}, std::nullopt};
        TaskRecord incoming = server->task;
        if (!tasks_.fetchRecord(0, server->uid)) {
            // lastMissedRecord false means the read failed rather than found no task. That failure
            // is noted and nothing is written.
            if (!tasks_.lastMissedRecord()) return note(tasks_.lastStatus());
            const bool unchangedThere = item && item->base && sameFields(incoming, *item->base);
            if (item && item->state == QLatin1String("archived")) {
                // In the archive file: the server's copy is followed, the merge
                // base kept for the day the task comes back.
                next.state = item->state;
                next.base = item->base;
                putItem(*c_, next);
                return;
            }
            // The item stays bound with the new ETag and the old base while its task is absent.
            // push then finds it in boundItemsWithoutTask and deletes it on the server using this
            // ETag.
            if (unchangedThere) {
                // Deleted here, not changed there: the deletion stands (and goes
                // to the server with this ETag).
                next.base = item->base;
                putItem(*c_, next);
                return;
            }
            // New on the server, or changed there after it was deleted here: the change wins.
            incoming.identity = {server->uid, nowMs()};
            store(incoming);
            putItem(*c_, next);
            return;
        }
        const TaskRecord local = tasks_.buffer();
        TaskRecord result = incoming;
        // With a base and no edit here, the server's fields are taken as they are. Only the local
        // identity is kept.
        if (item && item->base && !editedHere(local, *item)) {
            result.identity = local.identity;
        } else {
            const TaskRecord* base = item && item->base ? &*item->base : nullptr;
            // If the server gives no modification time (0), the server's edit counts as later.
            // Equal times also go to the server.
            const bool localLater = server->modified == 0 ? false : local.identity.modified > server->modified;
            MergedTask merged = mergeTask(base, local, incoming, localLater);
            for (const FieldConflict& f : merged.conflicts) {
                addConflict(*c_, server->uid, f.field, f.kept, f.other, nowMs());
                ++conflictsAdded_;
            }
            result = merged.task;
        }
        // If the merge leaves the task unchanged, no import is made, but the item and its base are
        // still updated.
        if (!sameFields(result, local)) store(result);
        putItem(*c_, next);
    }

    // The item row is removed in every case where it exists. The task is removed only if the item
    // was bound and the task is here and unedited. An edited task is left without an item, so push
    // uploads it as new. A NotFound from the store is not treated as a failure.
    void applyRemoval(const QString& href) {
        const std::optional<Item> item = itemByHref(*c_, href);
        if (!item) return;
        removeItem(*c_, href);
        if (item->state != QLatin1String("bound")) return;
        if (!tasks_.fetchRecord(0, item->uid)) return;
        // Changed here since: it goes to the server again as new.
        if (editedHere(tasks_.buffer(), *item)) return;
        const Status gone = store_.importRemoval(item->uid);
        if (gone) ++removed_;
        else if (gone.kind() != Status::Kind::NotFound) note(gone);
    }

    // --- push --------------------------------------------------------------

    bool push() {
        // Task by task, each beside its item's merge base: nothing of the
        // whole collection is held at once.
        const qint64 synced = itemCount(*c_, QStringLiteral("bound"));
        // UIDs are collected during the scan and uploaded after it, so that no upload runs while
        // the table is being scanned.
        QStringList toWrite;
        const bool read = tasks_.scan(nullptr, {}, [&](qint64) {
            const TaskRecord& t = tasks_.buffer();
            // Tasks without a UID are never sent.
            if (t.identity.uid.isEmpty()) return true;
            const std::optional<Item> item = itemByUid(*c_, t.identity.uid, false);
            if (!item) toWrite << t.identity.uid;
            else if (item->state == QLatin1String("refused") ? !(item->refused && sameFields(t, *item->refused)) : editedHere(t, *item))
                toWrite << t.identity.uid;
            else if (item->state == QLatin1String("archived")) toWrite << t.identity.uid;  // back from the archive
            return true;
        });
        if (!read) return stop(tasks_.lastStatus());
        // Bound items whose task no longer exists here; these are deletions on the server.
        const std::vector<Item> toDelete = boundItemsWithoutTask(*c_);
        const qint64 deleting = qint64(toDelete.size());
        // Example: 3 deletions of 10 synced is not over 20, under 4, and below 10, so no question
        // is asked.
        if (!agreed_.covers(deleting, true) && deletionNeedsAsking(deleting, synced)) {
            out_.deletionsToConfirm = deleting;
            out_.deletionsOnServer = true;
            return stop(Status::refused(QStringLiteral("%1 of the %2 synced tasks are no longer here: deleting them on the server waits for your word")
                                            .arg(deleting).arg(synced)));
        }
        // Uploads come before deletions. The first failure in either loop ends push.
        for (const QString& uid : std::as_const(toWrite))
            if (!upload(uid)) return false;
        for (const Item& i : std::as_const(toDelete))
            if (!deleteOnServer(i)) return false;
        return true;
    }

    // Fetches one item and merges it in (before writing over it).
    bool refetch(const QString& href) {
        const Listing got = client_.fetch({href});
        if (got.answer.status != 207) return serverFailed(got.answer, "a task cannot be fetched");
        bool answered = false;
        for (const ListedItem& item : got.items) answered = answered || item.gone || !item.ics.isEmpty();
        if (!answered) return stop(Status::io(QStringLiteral("the server left out %1 when it was asked for it").arg(href)));
        const Status written = inSyncStep([&] {
            for (const ListedItem& item : got.items) {
                if (item.gone) applyRemoval(item.href);
                else if (!item.ics.isEmpty()) applyServerItem(item.href, item.etag, item.ics);
            }
        });
        return written ? true : stop(written);
    }

    // The href is the collection path, then the UID (or a random UUID when urlSafe rejects it),
    // then ".ics".
    QString newHref(const QString& uid) const {
        return client_.collectionPath() + (urlSafe(uid) ? uid : QUuid::createUuid().toString(QUuid::WithoutBraces)) + QStringLiteral(".ics");
    }

    Status noStrongEtag(const QString& href) const {
        return Status::refused(QStringLiteral("the server gives no ETag to write %1 over safely: it is left as it is there").arg(href));
    }

    bool upload(const QString& uid) {
        bool refetched = false;
        for (int tries = 0; tries < kMergeTries + 2; ++tries) {
            // If the task has disappeared since the scan, there is nothing to upload and the run
            // goes on.
            if (!tasks_.fetchRecord(0, uid)) return tasks_.lastMissedRecord() ? true : stop(tasks_.lastStatus());
            const TaskRecord task = tasks_.buffer();
            std::optional<Item> item = itemByUid(*c_, uid);
            // Back from the archive file, or its ETag unknown: the server's
            // copy is read (and merged) before anything is written over it.
            const bool archived = item && item->state == QLatin1String("archived");
            // A bound item with data but no ETag is one whose last PUT answer carried none.
            const bool etagUnknown = item && item->state == QLatin1String("bound") && item->etag.isEmpty() && !item->ics.isEmpty();
            if (archived || etagUnknown) {
                // If there is still no ETag after one refetch, the run stops rather than overwrite
                // the server's copy without a condition.
                if (etagUnknown && refetched) return stop(noStrongEtag(item->href));
                if (!refetch(item->href)) return false;
                refetched = true;
                continue;
            }
            // An item without data, such as the renamed placeholder put at 464, is written as new
            // to its href.
            const bool isNew = !item || item->ics.isEmpty();
            QString href = item ? item->href : newHref(uid);
            const TaskRecord* base = !isNew && item->base ? &*item->base : nullptr;
            // For an existing item, the last uploaded data and the base are passed along with the
            // task.
            const QByteArray ics = writeServerTask(task, uid, isNew ? QByteArray() : item->ics, base, nowMs());
            // New items send an empty ETag. Existing items send the ETag the item was read with.
            const HttpAnswer a = client_.put(href, ics, isNew ? QByteArray() : item->etag);
            if (a.ok()) {
                // Without an ETag the item is read again before the next write.
                putItem(*c_, Item{href, uid, a.etag, ics, task, QStringLiteral("bound"), {}, std::nullopt});
                ++out_.uploaded;
                return true;
            }
            if (a.status == 412 && isNew) {
                // The name is taken: by this task (an earlier upload whose answer
                // was lost) it is merged; by another, the task takes a new name.
                const Listing got = client_.fetch({href});
                if (got.answer.status != 207) return serverFailed(got.answer, "a task cannot be fetched");
                QString why;
                // The held copy is read only when the answer has data; otherwise it is treated as
                // belonging to another task.
                const auto held = got.items.empty() || got.items.front().ics.isEmpty() ? std::nullopt : readServerTask(got.items.front().ics, why);
                if (held && held->uid == uid) {
                    if (!refetch(href)) return false;
                } else {
                    // The placeholder has a random href and no data, so the next pass PUTs the
                    // task as new under that name.
                    putItem(*c_, Item{client_.collectionPath() + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".ics"),
                                      uid, {}, {}, std::nullopt, QStringLiteral("bound"), {}, std::nullopt});
                }
                continue;
            }
            // A 412 on an existing item means it was changed there. The refetch merges that change
            // into the task and the item, and the next pass writes again with the new ETag.
            if (a.status == 412) {
                if (!refetch(href)) return false;  // changed there meanwhile: merged, then written again
                continue;
            }
            // The item row is removed, so the next pass finds no item and creates the task anew
            // under a fresh href.
            if (a.status == 404 || a.status == 410) {
                removeItem(*c_, href);  // deleted there, changed here: uploaded again as new
                continue;
            }
            // The refusal is recorded with the task as sent. The item keeps its href and other
            // data, and the run moves on to the other tasks.
            if (refusesItem(a)) {
                Item refused = item.value_or(Item{href, uid, {}, {}, std::nullopt, {}, {}, std::nullopt});
                refused.href = href;
                refused.state = QStringLiteral("refused");
                refused.error = refusalText(a);
                refused.refused = task;
                putItem(*c_, refused);
                ++out_.refused;
                return true;  // the others go on
            }
            return serverFailed(a, "a task cannot be written to the server");
        }
        // Reached after kMergeTries + 2 passes without a successful write.
        return stop(Status::changedElsewhere(QStringLiteral("a task changed on the server at every try to write it")));
    }

    // Deletes one item whose task is gone here. Its ETag is learned by a refetch first if the item
    // has none.
    bool deleteOnServer(Item item) {
        if (item.etag.isEmpty()) {
            // Read first: changed there, it comes back here; else its ETag is known.
            if (!refetch(item.href)) return false;
            // If the refetch brought the task back (it was changed on the server), nothing is
            // deleted.
            if (tasks_.fetchRecord(0, item.uid)) return true;
            const std::optional<Item> now = itemByHref(*c_, item.href);
            // If the refetch removed the item or changed its state, there is nothing left to
            // delete.
            if (!now || now->state != QLatin1String("bound")) return true;
            if (now->etag.isEmpty()) return stop(noStrongEtag(item.href));
            item = *now;
        }
        const HttpAnswer a = client_.remove(item.href, item.etag);
        // A 404 or 410 means the item is already gone there; it is counted as deleted there too.
        if (a.ok() || a.status == 404 || a.status == 410) {
            removeItem(*c_, item.href);
            ++out_.deletedThere;
            return true;
        }
        // The refetch merges the server's change, and applyServerItem brings the task back here.
        if (a.status == 412) return refetch(item.href);  // changed there after it was deleted here: it comes back
        return serverFailed(a, "a task cannot be deleted on the server");
    }

    WindowContext& context_;
    TasksTable& tasks_;
    TaskStore store_;
    CalDavClient& client_;
    DeletionAgreement agreed_;
    sql::Connection* c_ = nullptr;
    Binding binding_;
    SyncOutcome out_;
    Status failure_;
    qint64 added_ = 0, changed_ = 0, removed_ = 0, conflictsAdded_ = 0;
    QHash<int, QSet<QString>> names_;
};

}  // namespace

// Examples: 1 deletion never asks; 21 always asks; 5 of 16 asks (20 > 16); 5 of 30 does not ask; 2
// of 2 asks, because all of them would go.
bool deletionNeedsAsking(qint64 deletions, qint64 synced) {
    if (deletions <= 0) return false;
    if (deletions > 20) return true;
    if (deletions >= 4 && deletions * 4 > synced) return true;
    return deletions >= 2 && deletions >= synced;
}

SyncRun::SyncRun(WindowContext& context, QString password) : context_(context), password_(std::move(password)) {}

std::optional<std::pair<QString, QString>> boundCollection(WindowContext& context, Status& why) {
    TasksTable& tasks = context.tasks();
    TablesForCall open{&tasks};
    if (!tasks.isOpen()) {
        why = tasks.lastStatus().ok() ? Status::refused(QStringLiteral("the task database cannot be opened")) : tasks.lastStatus();
        return std::nullopt;
    }
    try {
        if (const auto bound = binding(*tasks.connection())) return std::make_pair(bound->collection, bound->user);
        why = Status::refused(QStringLiteral("the task database is not bound to a server"));
    } catch (const sql::Error& e) {
        why = sql::statusOf(e);
    }
    return std::nullopt;
}

// If the binding cannot be read, the outcome carries only the status. Otherwise the client gets
// the timeout and the stop flag before Run uses it.
SyncOutcome SyncRun::run() {
    Status why;
    const auto bound = boundCollection(context_, why);
    if (!bound) {
        SyncOutcome out;
        out.status = why;
        return out;
    }
    CalDavClient client(QUrl(bound->first), bound->second, password_);
    client.setTimeout(timeoutMs_);
    client.setStopFlag(stop_);
    return Run(context_, client, agreed_).go();
}

// Unbinds inside a transaction; an SQL error comes back as the status.
Status unbindCollection(WindowContext& context) {
    TasksTable& tasks = context.tasks();
    TablesForCall open{&tasks};
    if (!tasks.isOpen()) return tasks.lastStatus().ok() ? Status::refused(QStringLiteral("the task database cannot be opened")) : tasks.lastStatus();
    try {
        sql::Transaction transaction(*tasks.connection());
        unbind(*tasks.connection());
        transaction.commit();
    } catch (const sql::Error& e) {
        return sql::statusOf(e);
    }
    return {};
}

// Checks the address, optionally makes the collection, and reads it back before binding. The
// database is touched only once the server has answered 207.
Status bindCollection(WindowContext& context, const QString& collection, const QString& user, const QString& password,
                      bool create, const std::atomic<bool>* stop) {
    const QUrl url(collection);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return Status::refused(QStringLiteral("\"%1\" is not the address of a collection (https://...)").arg(collection));
    const bool loopback = url.host() == QLatin1String("localhost") || url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("::1");
    if (url.scheme() != QLatin1String("https") && !loopback)
        return Status::refused(QStringLiteral("the password would travel unencrypted: use an https:// address"));
    CalDavClient client(url, user, password);
    client.setStopFlag(stop);
    if (create) {
        // The new collection is named after the last path segment of the address, or "Tasks" when
        // that segment is empty. A 405 answer is let through to the read that follows.
        const HttpAnswer made = client.makeCollection(url.fileName().isEmpty() ? QStringLiteral("Tasks") : url.fileName());
        if (!made.ok() && made.status != 405) return Status::refused(QStringLiteral("the collection cannot be made: %1").arg(serverWord(made)));
    }
    QString ctag, token;
    const HttpAnswer tags = client.collectionTags(ctag, token);
    // Tested before the status, so that a stopped request reads as cancelled rather than as a
    // refusal.
    if (client.stopped()) return Status::cancelled();
    if (tags.status != 207) return Status::refused(QStringLiteral("the collection cannot be read: %1").arg(serverWord(tags)));
    TasksTable& tasks = context.tasks();
    TablesForCall open{&tasks};
    if (!tasks.isOpen()) return tasks.lastStatus().ok() ? Status::refused(QStringLiteral("the task database cannot be opened")) : tasks.lastStatus();
    if (tasks.isReadOnly()) return Status::readOnly(QStringLiteral("the task database is read-only"));
    try {
        sql::Transaction transaction(*tasks.connection());
        // The URL stored is the client's collection URL, not the text as typed.
        bind(*tasks.connection(), client.collection().toString(), user);
        transaction.commit();
    } catch (const sql::Error& e) {
        return sql::statusOf(e);
    }
    return {};
}

}  // namespace ostrelin::sync
