#pragma once
// Whole-database operations: naming a new database, counting its tasks.
// (Emptying one is the task store's: TaskStore::emptyDatabase.)
#include <QString>

namespace ostrelin {

class WindowContext;

constexpr const char* kDatabaseExtension = ".tsk";

// The file a new database is created as: the chosen name made absolute, its
// extension (from the last dot of the file-name part) replaced by ".tsk".
QString newDatabaseFileName(const QString& chosen);

// The name New offers in `folder`: "New Tasks.tsk", or "New Tasks 2.tsk",
// "New Tasks 3.tsk"... when that exists, so no existing file is proposed.
QString unusedDatabaseFileName(const QString& folder);

// How many tasks the task database `path` holds, read without taking the
// file over; -1 when it cannot be read (locked, damaged, no Tasks table).
qint64 countTasksIn(const QString& path);


}  // namespace ostrelin
