#pragma once
// Whole-database operations: naming a new database and emptying one.
#include <QString>

namespace ostrelin {

class WindowContext;

constexpr const char* kDatabaseExtension = ".tsk";

// The file a new database is created as: the chosen name made absolute, its
// extension (from the last dot of the file-name part) replaced by ".tsk".
QString newDatabaseFileName(const QString& chosen);

// Removes every record of the four tables of the database the context's
// paths name, each step for all four tables before the next. Tables that
// cannot be opened exclusively (not there yet, in use) are left alone.
// Nothing is done, and false returned, while another window context of this
// process has the file open.
bool emptyTaskDatabase(WindowContext& context);

}  // namespace ostrelin
