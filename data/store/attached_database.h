#pragma once
// A second task database attached to a connection under a schema name, so
// that one transaction spans both files: the archive file of an archive run
// and of its undo, the copy New Task Database kept. Both files then use a
// rollback journal, the one kind SQLite commits atomically across files.
// Detached when destroyed (after the transaction has ended).
#include "data/core/sqlite.h"
#include "data/core/tables.h"

namespace ostrelin {

class AttachedDatabase {
public:
    enum class Use { Read, Write };
    // Throws sql::Error when the file cannot be attached.
    AttachedDatabase(sql::Connection& c, const QString& path, const QString& schema, Use use);
    ~AttachedDatabase();
    AttachedDatabase(const AttachedDatabase&) = delete;
    AttachedDatabase& operator=(const AttachedDatabase&) = delete;

    // Whether the attached file holds the table, with its identity columns.
    bool hasTable(const TableDef& def);

private:
    sql::Connection& c_;
    QString schema_;
};

// Every stored column of a table, comma-separated: the fields, the folded
// copies, and who the record is (Uid and change time).
QString storedColumns(const TableDef& def);

// SQL adding to the archive's list `column` (Category, Company, Owner) the
// values of the live tasks that `taskCondition` selects (with its own
// parameters), each value once unless the list's key finds it there
// already; the first task that names a value gives its spelling. The key
// leaves out blank values, so a blank value is never found: the archive run
// adds one for every task that has one (Blanks::PerTask).
enum class Blanks { PerTask, Skip };
QString archiveLookupsSql(const QString& column, const QString& taskCondition, Blanks blanks = Blanks::PerTask);

}  // namespace ostrelin
