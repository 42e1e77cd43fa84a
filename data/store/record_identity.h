#pragma once
// Giving records their identity (see RecordIdentity): new UUIDs, change
// times, and the identity columns and index of a table in a file.
#include "data/core/records.h"
#include "data/core/sqlite.h"
#include "data/core/tables.h"

namespace ostrelin {

QString newUid();  // a random UUID without braces
// The change time a record gets now: the clock, but always later than the
// time it had, so that a change is seen even when the clock stood still.
qint64 nextModifiedTime(qint64 previous);

// Makes the SQL function ostrelin_uid() (a new UUID) known to a connection.
void registerUidFunction(sql::Connection& c);

// Whether the table `def` in the file has its identity columns.
bool hasIdentityColumns(sql::Connection& c, const TableDef& def);

// Whether the table has its identity columns and index and every row a Uid:
// reads only (one index probe), and throws sql::Error.
bool identityComplete(sql::Connection& c, const TableDef& def);

// Gives the table its identity columns and unique index when it lacks them,
// and every row without a Uid (added by another tool, or by an older
// version of the program) one, with the change time now. A Uid that another
// tool copied onto a second row is replaced on the later row. Needs a
// writable connection and ostrelin_uid(), and is run inside the caller's
// transaction; throws sql::Error. Costs one index probe when there is
// nothing to do.
void ensureIdentity(sql::Connection& c, const TableDef& def);

}  // namespace ostrelin
