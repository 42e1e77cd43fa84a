#pragma once
// Which other programs have a file open, as the system's process table
// (/proc) shows it. An SQLite connection that is not in a transaction holds
// no lock, so a lock test cannot see it; its open file can be seen here.
// Only processes the user may look into are seen: those of the same user
// (or all, for the superuser).
#include <QString>
#include <QStringList>
#include <vector>

namespace ostrelin {

struct OpenElsewhere {
    qint64 pid = 0;
    QString program;  // the process's name, e.g. "sqlite3"
};

// The processes other than this one that have any of `files` open (each
// found by its device and inode, whatever name it was opened under).
// Files that do not exist are left out.
std::vector<OpenElsewhere> processesWithOpen(const QStringList& files);

}  // namespace ostrelin
