#pragma once
// What sync keeps in the task database file, beside the tasks:
//   SyncBinding   the one collection the file syncs with (address, user,
//                 the server's sync token or collection tag as last applied)
//   SyncItem      per item on the server: its address, the task's Uid, its
//                 ETag, the server's copy of it (edited property by property
//                 on upload) and the task as it stood at the last sync (the
//                 merge base, which also tells whether the task changed here,
//                 whatever program changed it); 'archived' once the task went
//                 to the archive file, 'foreign' for what is not one task,
//                 'refused' for a task the server would not take
//   SyncConflict  values that lost a merge, for the user to reapply
// No password is kept here: the file is copied and mailed around.
// Every function works in the caller's transaction, if any, and throws
// sql::Error as the connection does.
#include "data/core/records.h"
#include "data/core/sqlite.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace ostrelin::sync {

struct Binding {
    QString collection;  // the collection's address
    QString user;
    QString token;       // the sync token applied last; empty before the first run
    QString ctag;        // the collection tag applied last (servers without tokens)
};

struct Item {
    QString href;  // the item's path on the server
    QString uid;
    QByteArray etag;  // empty: not known (fetched before the next write)
    QByteArray ics;   // the server's copy
    std::optional<TaskRecord> base;
    QString state = QStringLiteral("bound");  // bound | archived | foreign | refused
    QString error;    // the server's word on a refused upload
    std::optional<TaskRecord> refused;  // the task as the server refused it (not tried again unchanged)
};

std::optional<Binding> binding(sql::Connection& c);
// Binds the file to `collection`. Bound to the same collection as the same
// user already (a password given again), it keeps its state; a binding to
// another one forgets the state of the one before.
void bind(sql::Connection& c, const QString& collection, const QString& user);
// Removes the binding and all sync state (New Task Database, a new binding).
void unbind(sql::Connection& c);
void setToken(sql::Connection& c, const QString& token, const QString& ctag);

std::optional<Item> itemByHref(sql::Connection& c, const QString& href);
// `withCopy` false leaves out the server's copy (a look at the merge base).
std::optional<Item> itemByUid(sql::Connection& c, const QString& uid, bool withCopy = true);
// What a run compares with a listing, for every item: no copies, no bases,
// so that it stays small for a large collection.
struct ItemKey {
    QString href, uid;
    QByteArray etag;
    QString state;
};
std::vector<ItemKey> itemKeys(sql::Connection& c);
// The items in `state` ("refused": for the Sync Status window), and their number.
std::vector<Item> itemsInState(sql::Connection& c, const QString& state);
qint64 itemCount(sql::Connection& c, const QString& state);
// The bound items whose task is no longer in main.Tasks (deleted here).
std::vector<Item> boundItemsWithoutTask(sql::Connection& c);
void putItem(sql::Connection& c, const Item& item);
void removeItem(sql::Connection& c, const QString& href);
// The items of the tasks of main.Tasks that `where` selects (with ?1 and ?2
// bound to `first` and `last`) go to the archive file: they stay on the
// server. Nothing when the file is not bound.
void markArchivedWhere(sql::Connection& c, const QString& where, qint64 first, qint64 last);

void addConflict(sql::Connection& c, const QString& uid, const QString& field, const QVariant& kept, const QVariant& other,
                 qint64 atMs);
qint64 conflictCount(sql::Connection& c);

struct Conflict {
    qint64 id = 0;
    QString uid, field;
    QVariant kept, other;  // the value the task took, the one that lost
    qint64 at = 0;         // when (UTC milliseconds)
};
// The conflicts kept, the newest first.
std::vector<Conflict> conflicts(sql::Connection& c);
void dropConflict(sql::Connection& c, qint64 id);

}  // namespace ostrelin::sync
