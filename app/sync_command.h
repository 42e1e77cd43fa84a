#pragma once
// ostrelin --sync-setup URL USER [DATABASE] and ostrelin --sync [DATABASE].
#include "app/command_line.h"

namespace ostrelin {

// Binds the database to the collection (asking the server first). The
// password comes from standard input (asked for when it is a terminal).
// Returns 0 when bound, 1 otherwise.
int runSyncSetup(int argc, char* argv[], const CommandLine& line);
// One sync run. Returns 0 when synced, 1 when it failed or stopped to ask
// before deleting many tasks, 3 when values conflicted (listed on stdout).
int runSync(int argc, char* argv[], const CommandLine& line);

}  // namespace ostrelin
