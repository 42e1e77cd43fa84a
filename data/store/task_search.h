#pragma once
// The full-text index of the tasks' texts (description, notes, category,
// company, owner, waiting on) that search as you type reads.
//
// Each text is folded as the keys fold it (foldedText) before SQLite's
// unicode61 tokenizer splits it into words, so a search compares accents
// and case aside as the orders do, and a word matches at its start.
//
// Every row whose texts change is noted in TaskSearchPending, in the
// writer's own transaction, whatever writes it: another program through
// triggers stored in the file; this program, which runs no trigger of a
// file, through SQLite's pre-update hook (so set-wise statements are
// noted as single writes are). Before each commit of its own, the program
// indexes the rows noted (noteOwnChanges(), set up by
// registerSqlFunctions()). Rows another program wrote, and a file that has
// no index yet, are brought up to date by buildIndex() in short
// transactions, beside the window.
#include "data/core/sqlite.h"
#include "data/core/status.h"
#include "data/filter/filter.h"

#include <QString>
#include <atomic>

namespace ostrelin::search {

// The words of a task's texts as the index holds them.
QString indexedWords(const QStringList& texts);

// The full-text query for what the user typed: every word must begin a
// word of the task (an apostrophe or hyphen inside a word asks for the
// words it joins, one after the other). Empty when nothing was typed but
// blanks and punctuation.
QString matchQuery(const QString& typed);
// The filter narrowed to the tasks a search for `typed` finds, for a
// reader on any connection (blank: the filter as it is).
Filter narrowed(const Filter& filter, const QString& typed);

// How far the index of the file on a connection is.
struct IndexState {
    bool exists = false;    // the index, its pending list and its triggers are all there
    bool complete = false;  // every row was indexed once (buildIndex() ended)
    qint64 pending = 0;     // rows changed since, not indexed yet
    bool current() const { return exists && complete && pending == 0; }
};
IndexState indexState(sql::Connection& c);
// The rows buildIndex() has still to index (pending ones included).
qint64 rowsToIndex(sql::Connection& c);

// A new, complete index for a Tasks table with no rows yet; in the
// caller's transaction.
void createIndex(sql::Connection& c);
// Removes the index (a key rebuild), so that it is built again.
void dropIndex(sql::Connection& c);
// Removes every task and makes the index anew for the empty table, without
// taking each row's words out one by one; in the caller's transaction.
void emptyTasks(sql::Connection& c);

// Notes what a connection of this program changes in Tasks, and indexes
// it before each commit (for a write outside a transaction, in one of its
// own right after).
void noteOwnChanges(sql::Connection& c);

// Indexes the rows TaskSearchPending names, in the caller's transaction;
// does nothing when the file has no index.
void indexPending(sql::Connection& c);

// Whether a search can read the index of the file on a connection now. A
// few rows pending (others' writes) are indexed at once, in a transaction
// of their own; a missing index, or one far behind, needs buildIndex(); a
// file that may not be written is searched as its index stands, or not at
// all when it has none.
enum class Readiness { Ready, NeedsBuild, CannotBuild };
Readiness makeReady(sql::Connection& c, qint64 indexAtOnce = 5000);

// Brings the index up to date on a connection of its own (one that writes
// no task): made when it is missing (or made by another rule of folding),
// filled `batch` rows per transaction, so that the program's saves wait
// for one batch at most; pending rows indexed, as many per transaction. Counts the rows done in
// `progress` (out of the count of Tasks); `stop` ends it after the batch
// in hand (one batch is made even when it is set), and a later build goes
// on from there. Throws sql::Error.
void buildIndex(sql::Connection& c, const std::atomic<bool>& stop, std::atomic<qint64>& progress, int batch = 20000);

}  // namespace ostrelin::search
