#pragma once
// Taking back journal entries a run at a time: consecutive entries of one
// step, on one table, of one kind. A run of added, removed, archived or
// brought-back tasks is taken back as a set, with a few statements for
// thousands of tasks, so that undoing an import or an archive run of
// 100,000 tasks takes no longer than the run did; changes, and the lists'
// values, are taken back one record at a time by the undo history.
// Also here: New Task Database taken back from the copy it kept.
// Everything runs inside the caller's transaction and throws sql::Error.
#include "data/store/change_journal.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace ostrelin::undo {

// The records that stand in the way of taking a step back, for the user:
// the first few by name, all counted, and all of them by Uid and change
// time, so that one changed again after the question is noticed.
struct InTheWay {
    static constexpr int kNamed = 10;
    qint64 count = 0;
    QStringList names;  // "task 'Call the bank' (changed since)"
    quint64 versions = 0;  // the records' Uids and change times, summed as hashes
    void add(const QString& name, const QString& uid, qint64 modified);
    bool operator==(const InTheWay&) const = default;
};

// Consecutive entries of one step on one table of one kind.
struct Run {
    TableId table = TableId::Tasks;
    journal::Kind kind = journal::Kind::Added;
    qint64 step = 0;
    qint64 first = 0, last = 0;  // the entries' Seq, both included
    qint64 size = 0;
    bool setWise() const { return table == TableId::Tasks && kind != journal::Kind::Changed; }
};
// A set-wise run holds at most this many entries, so that progress shows
// and Cancel is heard between them.
inline constexpr qint64 kRunSize = 5000;
// The runs of a step, newest first.
std::vector<Run> runsOf(sql::Connection& c, qint64 step);

// For a set-wise run: adds what stands in the way to `found`, writing
// nothing. Archived and unarchived runs need the archive file attached as
// "archive".
void lookAt(sql::Connection& c, const Run& run, InTheWay& found);
// Writes the opposite of a set-wise run as entries of `journal`'s step:
//   added       the tasks are removed (those gone already stay gone)
//   removed     the tasks come back with their Uids (not those there again)
//   archived    the tasks come back from the archive file, which loses them
//   unarchived  the tasks go to the archive file again
// Returns the Uid of the run's newest task, for the list to show.
QString takeBack(sql::Connection& c, const Run& run, journal::StepWriter& journal);

// New Task Database taken back, with the copy it kept attached as "kept":
// every task and list value of the copy comes back with its Uid (a record
// there again since is left as it is; what was added since stays), and so
// does the history of changes before `emptiedAt`, the step that emptied it.
qint64 recordsInCopy(sql::Connection& c);
void lookAtCopy(sql::Connection& c, InTheWay& found);
// `progress` is told the records restored so far; false from it stops
// (throws an interrupt, for the caller to roll back).
void restoreFromCopy(sql::Connection& c, journal::StepWriter& journal, qint64 emptiedAt,
                     const std::function<bool(qint64 restored)>& progress);

}  // namespace ostrelin::undo
