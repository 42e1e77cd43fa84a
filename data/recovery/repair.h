#pragma once
// Repair of a damaged task database: every task and lookup record that can
// still be read is copied into a new file, the damaged file is kept beside
// it under another name, and the new file takes its place.
#include "data/core/status.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace ostrelin {

// A record saved with only what could be vouched for: a text cut where its
// overflow chain breaks, or where it stops being UTF-8.
struct SavedInPart {
    QString table;       // "Tasks", "Category", "Owner" or "Company"
    QString name;        // the task's description or the list value, as saved
    QStringList fields;  // the fields saved in part, e.g. {"Notes"}
};

struct RepairResult {
    // ok once the new file took the damaged one's place; else why not.
    Status status = Status::refused(QStringLiteral("the repair has not run"));
    qint64 tasks = 0;      // task records saved
    qint64 lookups = 0;    // category, owner and company records saved
    std::vector<SavedInPart> savedInPart;  // among those saved
    qint64 lookupsNotPlaced = 0;  // list values found whose list could not be told (the damaged file keeps them)
    bool historyLost = false;     // the file's change journal could not be read whole (the damaged file keeps it)
    QString damagedCopy;   // where the damaged file is kept: named as a safety copy (safetyCopyName),
                           // e.g. tasks.before-repair-2026-12-12-101500.tsk
};

// The change journal goes with the records when it can be read whole.
// Refused (nothing changed, `error` says so) while a window of this program
// or another program has the file open. Tasks and list values that only the
// file's -wal holds are saved too: the -wal is written into the file first
// where SQLite can, and read page by page where it cannot; the -wal, -shm
// and -journal go with the damaged file, never stay beside the new one.
// The last kKeptCopies damaged files kept by Repair stay; older ones are removed.
RepairResult repairTaskDatabase(const QString& path, const QDateTime& now = QDateTime::currentDateTime());

// What Repair of `file` did, for people: the counts, the records saved in
// part (the first few by name), the list values left out, and where the
// damaged file is kept (the last sentence); or why it failed.
QString describeRepair(const QString& file, const RepairResult& result);

}  // namespace ostrelin
