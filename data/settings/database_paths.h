#pragma once
// The database in use (FIL:FileName) and the four table file names formed
// from it. A table is addressed as "<database path>\!<table name>".
#include "data/core/tables.h"

#include <QString>
#include <array>

namespace ostrelin {

struct TableAddress {
    QString filePath;
    QString tableName;
};

QString tableAddress(const QString& databasePath, const QString& tableName);
TableAddress splitTableAddress(const QString& address);  // at the last "\!"

class DatabasePaths {
public:
    QString fileName() const { return fileName_; }
    // Sets FIL:FileName and forms the four table file names from it.
    void setFileName(const QString& fileName);
    QString tableFileName(TableId id) const { return tableNames_[static_cast<int>(id)]; }
    // Points one table file name elsewhere (the archive run does this).
    void setTableFileName(TableId id, const QString& address);

private:
    QString fileName_;
    std::array<QString, 4> tableNames_;
};

// One name per file, whatever form the path takes (relative, "..", links),
// also for a file that does not exist yet.
QString canonicalFilePath(const QString& path);

// The process-wide values, shared by every window context.
DatabasePaths& processPaths();

}  // namespace ostrelin
