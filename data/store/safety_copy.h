#pragma once
// A copy of a task database kept beside it before a step that changes much
// of it at once (an archive run, an import, a key rebuild, Repair, New over
// an existing file), so that the user can go back to the file as it was.
//
// A copy is named <stem>.before-<step>-yyyy-MM-dd-HHmmss.<suffix> in the
// database's folder (tasks.tsk -> tasks.before-import-2026-12-12-101500.tsk);
// a name already taken gets "-2", "-3", ... and no file is ever written over.
// The last kKeptCopies copies of each step and database are kept; older ones
// are removed when a new one is made.
#include "data/core/status.h"

#include <QDateTime>
#include <QString>

namespace ostrelin {

constexpr int kKeptCopies = 3;

struct KeptCopy {
    Status status;  // ok, or why no copy was kept
    QString path;   // the copy; empty when there was nothing to copy
};

// Copies `database` through SQLite's backup interface (a consistent copy,
// with what is still in its -wal, even while other connections read it) to
// a new file named for `step` (a lower-case word: "archive", "import",
// "keys", "new") and `now`, then removes the older copies of that step.
// The copy is one self-contained file (rollback journal mode) that opens as
// the database did.
// Returns ok with the copy's path; ok with an empty path when `database`
// does not exist or is empty (nothing to lose). Errors, after which no copy
// is left behind and the step must not run:
//   Refused  `step` is not a lower-case word, or `database` is not a
//            regular file (a folder, a pipe, a device)
//   Io       the copy could not be written (a full disk, a read-only folder)
//            or the database could not be read (locked past the wait)
//   Damaged  the database is not an SQLite file SQLite can read
// The text names the cause and reads after "because" or a colon.
KeptCopy keepSafetyCopy(const QString& database, const QString& step, const QDateTime& now = QDateTime::currentDateTime());

// The name a copy of `database` made before `step` at `now` gets: the
// first of <stem>.before-<step>-<date and time>[-N].<suffix> not taken yet
// (nor with -wal, -shm or -journal beside it). Repair moves the damaged
// file itself to this name.
QString safetyCopyName(const QString& database, const QString& step, const QDateTime& now);

// Removes the copies of `database` made before `step`, oldest first, until
// `keep` are left, never the one named `spare`; the -wal, -shm and
// -journal files beside a removed copy go with it.
void removeOlderSafetyCopies(const QString& database, const QString& step, int keep, const QString& spare);

}  // namespace ostrelin
