/*
 * Makes a single-file copy of a database beside it before a large step, and prunes older copies of
 * that step. keepSafetyCopy checks the step word and the path and picks a free name with
 * safetyCopyName. It then writes into that name plus ".partial" through backupInto, renames the
 * result, and last calls removeOlderSafetyCopies, sparing the new copy. copyFailure turns SQLite
 * result codes into Damaged or Io statuses, and on every failure the partial file and the files
 * beside it are removed.
 */
#include "data/store/safety_copy.h"

#include "data/core/sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>

namespace ostrelin {
namespace {

// How long a database another program is writing is waited for.
constexpr int kLockWaitMs = 5000;

// Files SQLite may keep beside a database; a name is taken if any of them exists, so a new copy
// never opens a stale -wal or -journal left from an earlier file of that name.
const QStringList kCompanions = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

// "tasks.tsk" gives ".tsk"; a name without a suffix gives an empty text, so copy names get no
// trailing dot.
QString dotSuffix(const QFileInfo& info) { return info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix(); }

bool taken(const QString& name) {
    if (QFileInfo::exists(name)) return true;
    for (const QString& companion : kCompanions)
        if (QFileInfo::exists(name + companion)) return true;
    return false;
}

void removeWithCompanions(const QString& name) {
    // QFile::remove on a file that does not exist only returns false, so this is called whether or
    // not the files are there.
    QFile::remove(name);
    for (const QString& companion : kCompanions) QFile::remove(name + companion);
}

// Why SQLite failed: in the system's words where the system refused a
// read or write, else in SQLite's.
QString cause(sqlite3* source, sqlite3* target, int rc) {
    // The copy is asked first, so a failed write is reported with the system's error on the target
    // before any on the source; a null handle is skipped.
    for (sqlite3* db : {target, source})
        if (const int system = db ? sqlite3_system_errno(db) : 0; system != 0) return QString::fromLocal8Bit(std::strerror(system));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

Status copyFailure(const QString& copy, sqlite3* source, sqlite3* target, int rc) {
    // Damage is tested before locking, and only what is neither is reported as a write failure
    // naming the copy.
    if (sql::isDamage(rc)) return Status::damaged(QStringLiteral("the database cannot be read to copy it (%1)").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    if (sql::isLock(rc)) return Status::io(QStringLiteral("another program keeps the database locked, so no copy of it could be made"));
    return Status::io(QStringLiteral("the copy %1 could not be written: %2").arg(QDir::toNativeSeparators(copy), cause(source, target, rc)));
}

// Copies every page into `partial`, then switches the copy to a rollback
// journal so that it is one file, whatever the database's journal mode.
Status backupInto(const QString& database, const QString& partial, const QString& copy) {
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(database).constData(), &source, SQLITE_OPEN_READONLY, nullptr);
    // Each step runs only while rc is still SQLITE_OK, so rc carries the first failure through to
    // copyFailure.
    if (rc == SQLITE_OK) rc = sqlite3_open_v2(QFile::encodeName(partial).constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        for (sqlite3* db : {source, target}) {
            // Extended codes let isDamage and isLock tell causes apart; the busy timeout waits up
            // to kLockWaitMs for another program's lock on either file.
            sqlite3_extended_result_codes(db, 1);
            sqlite3_busy_timeout(db, kLockWaitMs);
        }
        if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main")) {
            // -1 copies all pages in one step, which returns SQLITE_DONE on success; then the code
            // from finish is kept, so an error reported only at finish still fails the copy, while
            // a failed step keeps its own code.
            rc = sqlite3_backup_step(backup, -1);
            const int finished = sqlite3_backup_finish(backup);
            rc = rc == SQLITE_DONE ? finished : rc;
        } else {
            // When the backup cannot start, SQLite records why on the target connection.
            rc = sqlite3_extended_errcode(target);
        }
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(target, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    const Status made = rc == SQLITE_OK ? Status() : copyFailure(copy, source, target, rc);
    // sqlite3_close_v2 accepts a null handle, so both closes run whichever open failed.
    sqlite3_close_v2(source);
    sqlite3_close_v2(target);
    return made;
}

}  // namespace

QString safetyCopyName(const QString& database, const QString& step, const QDateTime& now) {
    const QFileInfo info(database);
    // completeBaseName keeps everything before the last suffix, so "a.b.tsk" gives the stem "a.b"
    // and the suffix ".tsk".
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".before-") + step +
                         QLatin1Char('-') + now.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    const QString suffix = dotSuffix(info);
    QString name = stem + suffix;
    // When the plain name is taken, "-2" goes before the suffix, then "-3", until a free name is
    // found.
    for (int n = 2; taken(name); ++n) name = stem + QStringLiteral("-%1").arg(n) + suffix;
    return name;
}

void removeOlderSafetyCopies(const QString& database, const QString& step, int keep, const QString& spare) {
    const QFileInfo info(database);
    // Captures the time stamp and the optional number; copies made before other steps or of other
    // databases in the folder do not match.
    const QRegularExpression pattern(QLatin1Char('^') + QRegularExpression::escape(info.completeBaseName()) +
                                     QStringLiteral("\\.before-") + QRegularExpression::escape(step) +
                                     QStringLiteral("-(\\d{4}-\\d{2}-\\d{2}-\\d{6})(?:-(\\d+))?") +
                                     QRegularExpression::escape(dotSuffix(info)) + QLatin1Char('$'));
    struct Copy {
        QString stamp;
        int n;
        QString path;
    };
    std::vector<Copy> copies;
    const QDir folder = info.absoluteDir();
    // QDir::Hidden includes copies whose names start with a dot, as those of a database named that
    // way do.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch()) continue;
        const QString path = folder.filePath(name);
        // The spare is compared by absolute path, so it is neither removed nor counted among the
        // others.
        if (QFileInfo(path).absoluteFilePath() == QFileInfo(spare).absoluteFilePath()) continue;
        // A copy without a number counts as 1, so it sorts before the "-2" made in the same
        // second.
        copies.push_back({m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt(), path});
    }
    // The stamp's fixed-width fields run from year down to second, so text order is time order;
    // ties go by number.
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return std::tie(a.stamp, a.n) < std::tie(b.stamp, b.n); });
    // The spare takes one of the `keep` places: with keep 3 and a spare, 2 others stay, so of 5
    // matches the 3 oldest go; max keeps this from going below 0.
    const qsizetype others = std::max(0, keep - (spare.isEmpty() ? 0 : 1));
    for (qsizetype i = 0; i + others < qsizetype(copies.size()); ++i) removeWithCompanions(copies[i].path);
}

KeptCopy keepSafetyCopy(const QString& database, const QString& step, const QDateTime& now) {
    // Only lower-case letters, so the step can put no separator or dot into the copy's name.
    static const QRegularExpression word(QStringLiteral("^[a-z]+$"));
    if (!word.match(step).hasMatch()) return {Status::refused(QStringLiteral("\"%1\" is not a step a copy can be named for").arg(step)), {}};
    const QFileInfo info(database);
    // A missing or zero-length database has nothing to lose: ok with an empty path.
    if (!info.exists() || (info.isFile() && info.size() == 0)) return {};
    // A pipe or a device could block the copy for good; a folder is no database.
    if (!info.isFile()) return {Status::refused(QStringLiteral("%1 is not a file").arg(QDir::toNativeSeparators(database))), {}};
    const QString copy = safetyCopyName(database, step, now);
    // Made under a name no copy has, then renamed: a copy cut short by a
    // failure or a crash is never taken for a whole one.
    const QString partial = copy + QStringLiteral(".partial");
    // Clears a partial copy left by an earlier crash, so the backup starts on a new file.
    removeWithCompanions(partial);
    if (const Status made = backupInto(database, partial, copy); !made) {
        removeWithCompanions(partial);
        return {made, {}};
    }
    if (!QFile::rename(partial, copy)) {
        removeWithCompanions(partial);
        return {Status::io(QStringLiteral("the copy %1 could not be given its name").arg(QDir::toNativeSeparators(copy))), {}};
    }
    // Pruning runs after the rename, with the new copy as the spare, so it is never removed.
    removeOlderSafetyCopies(database, step, kKeptCopies, copy);
    return {{}, copy};
}

}  // namespace ostrelin
