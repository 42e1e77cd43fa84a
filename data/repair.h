#pragma once
// Repair of a damaged task database: every task and lookup record that can
// still be read is copied into a new file, the damaged file is kept beside
// it under another name, and the new file takes its place.
#include <QDateTime>
#include <QString>

namespace ostrelin {

struct RepairResult {
    bool ok = false;
    QString error;         // why it failed, when it did
    qint64 tasks = 0;      // task records saved
    qint64 lookups = 0;    // category, owner and company records saved
    QString damagedCopy;   // where the damaged file is kept: named as a safety copy (safetyCopyName),
                           // e.g. tasks.before-repair-2026-12-12-101500.tsk
};

// No connection of this process may have the file open while it runs. The
// last kKeptCopies damaged files kept by Repair stay; older ones are removed.
RepairResult repairTaskDatabase(const QString& path, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace ostrelin
