#pragma once
// The versions of a task database file (PRAGMA user_version) as an ordered
// list of steps. A file is brought up to date when it is opened for writing,
// one step per transaction, so a step that fails leaves the file at the
// version before it; a file opened read-only is read as it is.
#include "data/core/sqlite.h"

#include <vector>

namespace ostrelin {

struct Migration {
    int version;        // the file's version after the step
    const char* what;   // what the step does, for messages and tests
    void (*run)(sql::Connection& c);  // inside the step's transaction; throws sql::Error
};

// 2: folded copies without accents (older files are folded again);
// 3: every record has a Uid and a change time;
// 4: the change journal's tables (change_journal.h).
const std::vector<Migration>& migrations();
int currentSchemaVersion();  // the last step's version

// The file's version (0 for a file no version of the program marked).
int schemaVersionOf(sql::Connection& c);

// Runs the steps above the file's version, in order. Needs the SQL
// functions of registerSqlFunctions(). Throws sql::Error; the steps done
// before a failing one stay done.
void upgradeFile(sql::Connection& c);

}  // namespace ostrelin
