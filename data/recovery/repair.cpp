#include "data/recovery/repair.h"

#include "data/store/change_journal.h"
#include "data/store/context.h"
#include "data/recovery/open_elsewhere.h"
#include "data/recovery/page_scan.h"
#include "data/store/record_identity.h"
#include "data/store/safety_copy.h"
#include "data/core/task_fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <map>

namespace ostrelin {
namespace {

// How long a lock on the damaged file is waited for before the file counts
// as in use elsewhere.
constexpr int kLockWaitMs = 2000;

// The files SQLite keeps beside a database while it is used.
const QStringList kCompanions = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

constexpr TableId kLists[] = {TableId::Category, TableId::Owner, TableId::Company};

QString inUseText() { return QStringLiteral("close it there, then choose Repair again"); }

// Repair puts a new file in the old one's place: a program that still has
// the old one open would go on writing into the damaged copy, or leave its
// -wal beside the new file.
Status openElsewhere(const QString& path) {
    if (connectionsTo(path) > 0) return Status::refused(QStringLiteral("it is still open in a window of this program"));
    QStringList files{path};
    for (const QString& companion : kCompanions) files << path + companion;
    const std::vector<OpenElsewhere> users = processesWithOpen(files);
    if (!users.empty())
        return Status::refused(QStringLiteral("it is open in %1 (process %2): %3").arg(users.front().program).arg(users.front().pid).arg(inUseText()));
    return {};
}

// The damaged file through SQLite, held by this connection alone (the
// exclusive locking mode keeps the lock until it closes), with what its -wal
// holds written into it first, so that once it closes its pages are the
// database as SQLite sees it. Null when SQLite cannot read the file: its
// pages, and its -wal, are read all the same. `refusal` is set when another
// connection holds the file.
std::unique_ptr<sql::Connection> holdFile(const QString& path, Status& refusal) {
    std::unique_ptr<sql::Connection> c;
    for (const auto mode : {sql::Connection::Mode::ReadWrite, sql::Connection::Mode::ReadOnly}) {
        try {
            c = std::make_unique<sql::Connection>(path, mode, false);
            break;
        } catch (const sql::Error&) {
            // A file that may not be written is read as it is.
        }
    }
    if (!c) return nullptr;
    try {
        sqlite3_busy_timeout(c->handle(), kLockWaitMs);
        if (c->isReadOnly()) return c;
        c->exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        c->exec(QStringLiteral("BEGIN EXCLUSIVE; COMMIT"));
    } catch (const sql::Error& e) {
        if (sql::isLock(e.code())) refusal = Status::refused(QStringLiteral("another program is using it: %1").arg(inUseText()));
        return nullptr;
    }
    try {
        c->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    } catch (const sql::Error&) {
        // What stays in the -wal is read from there, and the -wal goes with the damaged file.
    }
    return c;
}

// The fields, then the Uid and the change time (NULL and 0 in an older file).
QString fieldList(sql::Connection& source, const TableDef& def) {
    QStringList names;
    for (const auto& c : def.columns) names << c.name;
    if (hasIdentityColumns(source, def)) names << QString::fromLatin1(TableDef::kUidColumn) << QString::fromLatin1(TableDef::kModifiedColumn);
    else names << QStringLiteral("NULL") << QStringLiteral("0");
    return names.join(QStringLiteral(", "));
}

// Reads a table in rowid order until the end or the first damaged page. A
// row with text that is not UTF-8 is left to the page scan, which can tell
// how much of it to trust. False when not every row was handed on.
bool readRows(sql::Connection* source, const TableDef& def, const std::function<void(qint64, const sql::Statement&)>& onRow) {
    if (!source) return false;
    bool whole = true;
    try {
        auto rows = source->prepare(QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid").arg(fieldList(*source, def), def.name));
        while (rows.step()) {
            bool utf8 = true;
            for (size_t i = 0; i < def.columns.size(); ++i) {
                if (def.columns[i].type != ColumnType::Text) continue;
                const QByteArray text = rows.bytes(int(i) + 1);
                utf8 = utf8 && validUtf8Length(text) == text.size();
            }
            if (utf8) onRow(rows.integer(0), rows);
            whole = whole && utf8;
        }
        return whole;
    } catch (const sql::Error& e) {
        // A table that is not there has nothing to save.
        return e.text().startsWith(QStringLiteral("no such table"));
    }
}

// A task from its fields' values in field order.
TaskRecord taskFrom(const std::function<QVariant(int)>& value) {
    TaskRecord r;
    for (int i = 0; i < kTaskFieldCount; ++i) taskFields()[i].setValue(r, value(i));
    return r;
}

// Where a row as a table of ours stores it has its identity: after the
// fields and the folded copies.
int identityIndex(const TableDef& def) {
    int keyed = 0;
    for (const auto& c : def.columns) keyed += c.keyed ? 1 : 0;
    return int(def.columns.size()) + keyed;
}

// A row as a table of ours stores it: the fields, then the folded copies,
// then (in a file of this version) the Uid and the change time, whatever
// damage left of those two: the task is worth more than who it was.
bool hasShapeOf(const ScannedRow& row, const TableDef& def) {
    const int fixed = identityIndex(def);
    if (row.values.size() != fixed && row.values.size() != fixed + 2) return false;
    for (int i = 0; i < fixed; ++i) {
        const bool text = i >= int(def.columns.size()) || def.columns[i].type == ColumnType::Text;
        if (row.values[i].typeId() != (text ? QMetaType::QString : QMetaType::LongLong)) return false;
    }
    return true;
}

// A Uid read from a damaged file: kept only when it is whole and a UUID.
RecordIdentity trustedIdentity(const QVariant& uid, const QVariant& modified) {
    if (uid.typeId() != QMetaType::QString || QUuid::fromString(uid.toString()).isNull()) return {};
    return {uid.toString(), modified.typeId() == QMetaType::LongLong ? modified.toLongLong() : 0};
}

// The identity a scanned row of that shape carries (none in an older file,
// nor where the page that held it was lost).
RecordIdentity identityOf(const ScannedRow& row, const TableDef& def) {
    const int at = identityIndex(def);
    if (row.values.size() < at + 2 || row.partial.contains(at) || row.partial.contains(at + 1)) return {};
    return trustedIdentity(row.values[at], row.values[at + 1]);
}

// The fields (not the folded copies) of a scanned row read only in part.
QStringList partialFields(const ScannedRow& row, const TableDef& def) {
    QStringList fields;
    for (int i : row.partial)
        if (i < int(def.columns.size())) fields << def.columns[i].name;
    return fields;
}

// Writes what is saved into the new file, each record once, and keeps the
// counts, the records saved in part, and the list values the tasks use.
class Rescue {
public:
    Rescue(WindowContext& target, RepairResult& result) : target_(target), result_(result) {}

    void task(qint64 rowid, const TaskRecord& r, const QStringList& partial) {
        if (saved_[TableId::Tasks].contains(rowid)) return;
        TasksTable& tasks = target_.tasks();
        tasks.buffer() = r;
        if (!insertKeepingIdentity(tasks)) return;
        saved_[TableId::Tasks].insert(rowid);
        ++result_.tasks;
        used_[TableId::Category].insert(foldedText(r.Category));
        used_[TableId::Owner].insert(foldedText(r.Owner));
        used_[TableId::Company].insert(foldedText(r.Company));
        if (!partial.isEmpty()) result_.savedInPart.push_back({tableDef(TableId::Tasks).name, r.TaskDescription, partial});
    }
    void lookup(TableId list, qint64 rowid, const QString& value, const RecordIdentity& identity, bool inPart) {
        if (saved_[list].contains(rowid)) return;
        LookupTable& table = list == TableId::Category ? target_.category() : list == TableId::Owner ? target_.owner() : target_.company();
        table.buffer() = {value, identity};
        if (!insertKeepingIdentity(table)) return;
        saved_[list].insert(rowid);
        ++result_.lookups;
        if (inPart) result_.savedInPart.push_back({table.def().name, value, {table.def().columns.front().name}});
    }
    // How many of `values` (folded) the saved tasks use in `list`.
    int uses(TableId list, const std::vector<ScannedRow>& rows) const {
        int n = 0;
        for (const ScannedRow& row : rows) n += used_.value(list).contains(foldedText(row.values[0].toString())) ? 1 : 0;
        return n;
    }

private:
    // A record keeps its Uid; when a damaged file gave two records the same
    // one, the second is saved under a new Uid rather than lost.
    template <class Record>
    static bool insertKeepingIdentity(Table<Record>& table) {
        return table.insertCopy() || (!table.buffer().identity.uid.isEmpty() && table.insert());
    }

    WindowContext& target_;
    RepairResult& result_;
    QHash<TableId, QSet<qint64>> saved_;  // rowids in the damaged file
    QHash<TableId, QSet<QString>> used_;
};

using ListRows = std::map<TableId, std::map<qint64, ScannedRow>>;  // by rowid

// Rows of lists whose tree the schema no longer names (it is damaged) go to
// the list whose values the saved tasks use most; trees no task tells apart
// fill the lists still empty in the order the program makes them. Returns
// how many rows are left without a list.
qint64 placeUnnamed(const std::map<qint64, std::vector<ScannedRow>>& unnamed, const QSet<TableId>& open, const Rescue& rescue, ListRows& lists) {
    std::vector<const std::vector<ScannedRow>*> undecided;
    for (const auto& [tree, rows] : unnamed) {
        TableId best = TableId::Tasks;
        int most = 0;
        for (TableId list : kLists)
            if (const int n = open.contains(list) ? rescue.uses(list, rows) : 0; n > most) {
                most = n;
                best = list;
            }
        if (most == 0) {
            undecided.push_back(&rows);
            continue;
        }
        for (const ScannedRow& row : rows) lists[best].emplace(row.rowid, row);
    }
    qint64 left = 0;
    for (const auto* rows : undecided) {
        const auto empty = std::find_if(std::begin(kLists), std::end(kLists), [&](TableId l) { return open.contains(l) && lists[l].empty(); });
        if (empty == std::end(kLists)) {
            left += qint64(rows->size());
            continue;
        }
        for (const ScannedRow& row : *rows) lists[*empty].emplace(row.rowid, row);
    }
    return left;
}

// Saves every record that can be read into the target's tables: first
// through SQLite, then, for the tables it could not read whole, from the
// pages of the file and its -wal.
Status saveReadable(const QString& path, WindowContext& target, RepairResult& result) {
    Status refusal;
    std::unique_ptr<sql::Connection> source = holdFile(path, refusal);
    if (!refusal) return refusal;
    sql::Transaction tx(*target.tasks().connection());
    Rescue rescue(target, result);
    QSet<TableId> unread;  // tables not read whole through SQLite
    for (TableId list : kLists)
        if (!readRows(source.get(), tableDef(list), [&](qint64 rowid, const sql::Statement& row) {
                rescue.lookup(list, rowid, row.text(1), trustedIdentity(row.value(2), row.value(3)), false);
            }))
            unread.insert(list);
    const TableDef& tasks = tableDef(TableId::Tasks);
    if (!readRows(source.get(), tasks, [&](qint64 rowid, const sql::Statement& row) {
            TaskRecord task = taskFrom([&](int i) { return row.value(i + 1); });
            task.identity = trustedIdentity(row.value(kTaskFieldCount + 1), row.value(kTaskFieldCount + 2));
            rescue.task(rowid, task, {});
        }))
        unread.insert(TableId::Tasks);
    // A file SQLite cannot open at all may have had one: it starts anew then.
    result.historyLost = !source || !journal::copyBetween(*source, *target.tasks().connection());
    // Let go: a -wal written into the file is gone, one that could not be is read with the pages.
    source.reset();
    if (!unread.isEmpty()) {
        ListRows lists;
        std::map<qint64, std::vector<ScannedRow>> unnamed;  // by tree
        scanLeafRows(path, [&](const ScannedRow& row) {
            if (hasShapeOf(row, tasks)) {
                if (unread.contains(TableId::Tasks))
                    rescue.task(row.rowid, [&] {
                        TaskRecord r = taskFrom([&](int i) { return row.values[i]; });
                        r.identity = identityOf(row, tasks);
                        return r;
                    }(), partialFields(row, tasks));
                return;
            }
            if (!hasShapeOf(row, tableDef(TableId::Category))) return;
            const TableDef* def = row.table.isEmpty() ? nullptr : tableDefByName(row.table);
            if (!def) {
                if (row.table.isEmpty()) unnamed[row.tree].push_back(row);
            } else if (def->id != TableId::Tasks && unread.contains(def->id)) {
                lists[def->id].emplace(row.rowid, row);
            }
        });
        result.lookupsNotPlaced = placeUnnamed(unnamed, unread, rescue, lists);
        for (const auto& [list, rows] : lists)
            for (const auto& [rowid, row] : rows)
                rescue.lookup(list, rowid, row.values[0].toString(), identityOf(row, tableDef(list)), !row.partial.isEmpty());
    }
    tx.commit();
    return {};
}

void removeWithCompanions(const QString& name) {
    QFile::remove(name);
    for (const QString& companion : kCompanions) QFile::remove(name + companion);
}

// Moves a database and the files SQLite keeps beside it together: left
// beside a new file of the same name, an old -wal would be played into it.
// All or nothing.
bool moveWithCompanions(const QString& from, const QString& to) {
    QStringList moved;
    for (const QString& suffix : QStringList{QString()} + kCompanions) {
        if (!QFileInfo::exists(from + suffix)) continue;
        if (!QFile::rename(from + suffix, to + suffix)) {
            for (const QString& back : moved) QFile::rename(to + back, from + back);
            return false;
        }
        moved << suffix;
    }
    return true;
}

}  // namespace

RepairResult repairTaskDatabase(const QString& path, const QDateTime& now) {
    RepairResult result;
    if (const Status elsewhere = openElsewhere(path); !elsewhere) {
        result.status = elsewhere;
        return result;
    }
    const QFileInfo info(path);
    const QString fresh = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".repairing.tsk");
    removeWithCompanions(fresh);
    RecordingSink sink;
    DatabasePaths paths;
    paths.setFileName(fresh);
    Status saved;
    {
        WindowContext target(sink, paths);
        if (!target.tasks().openWithRelations()) {
            saved = Status::io(sink.messages.empty() ? QStringLiteral("the new file could not be made") : sink.messages.back().text);
        } else {
            try {
                saved = saveReadable(path, target, result);
            } catch (const sql::Error& e) {
                saved = Status::io(e.text());
            }
        }
    }
    if (!saved) {
        result = {};
        result.status = saved;
        removeWithCompanions(fresh);
        return result;
    }

    result.damagedCopy = safetyCopyName(path, QStringLiteral("repair"), now);
    if (!moveWithCompanions(path, result.damagedCopy)) {
        result.status = Status::io(QStringLiteral("the damaged file could not be moved aside"));
        removeWithCompanions(fresh);
        return result;
    }
    if (!QFile::rename(fresh, path)) {
        moveWithCompanions(result.damagedCopy, path);
        result.status = Status::io(QStringLiteral("the repaired file could not take the damaged file's place"));
        removeWithCompanions(fresh);
        return result;
    }
    forgetDamage(path);
    removeOlderSafetyCopies(path, QStringLiteral("repair"), kKeptCopies, result.damagedCopy);
    result.status = {};
    return result;
}

QString describeRepair(const QString& file, const RepairResult& result) {
    if (!result.status) return QStringLiteral("%1 could not be repaired: %2.").arg(QDir::toNativeSeparators(file), result.status.text());
    QString text = QStringLiteral("%1 tasks and %2 category, owner and company records were saved into a new %3.")
                       .arg(result.tasks)
                       .arg(result.lookups)
                       .arg(QDir::toNativeSeparators(file));
    if (!result.savedInPart.empty()) {
        constexpr size_t kNamed = 10;
        QStringList named;
        for (size_t i = 0; i < std::min(kNamed, result.savedInPart.size()); ++i) {
            const SavedInPart& part = result.savedInPart[i];
            const QString kind = part.table == tableDef(TableId::Tasks).name ? QStringLiteral("task") : part.table.toLower();
            named << QStringLiteral("%1 \"%2\" (%3)").arg(kind, part.name, part.fields.join(QStringLiteral(", ")));
        }
        if (result.savedInPart.size() > kNamed) named << QStringLiteral("and %1 more").arg(result.savedInPart.size() - kNamed);
        text += QStringLiteral("  Saved with only what could be read, as the file is damaged there (%1): %2.")
                    .arg(result.savedInPart.size())
                    .arg(named.join(QStringLiteral(", ")));
    }
    if (result.lookupsNotPlaced > 0)
        text += QStringLiteral("  %1 category, owner or company values were found whose list could not be told; they were not saved.")
                    .arg(result.lookupsNotPlaced);
    if (result.historyLost) text += QStringLiteral("  The history of changes (for undo) could not be read, and starts anew.");
    return text + QStringLiteral("  The damaged file is kept as %1.").arg(QDir::toNativeSeparators(result.damagedCopy));
}

}  // namespace ostrelin
