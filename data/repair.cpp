/*
 * Repairs a damaged task database by copying what can still be read into a new .repairing.tsk file
 * beside it, then swapping the files. The lookup tables and then Tasks are read through SQLite in
 * rowid order, inside one transaction on the new file. If Tasks could not be read to the end, the
 * file's leaf pages are scanned, and rows shaped like Tasks rows that were not already saved are
 * added. The damaged file and its -journal then move to a safety-copy name, the new file takes the
 * old name, and repair copies beyond kKeptCopies are removed.
 */
#include "data/repair.h"

#include "data/context.h"
#include "data/page_scan.h"
#include "data/safety_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace ostrelin {
namespace {

// Columns in table order, so result column i+1 is the def's column i; column 0 is the rowid.
QString fieldList(const TableDef& def) {
    QStringList names;
    for (const auto& c : def.columns) names << c.name;
    return names.join(QStringLiteral(", "));
}

// Reads a table of the damaged file in rowid order until the end or the
// first damaged page. Returns false when it stopped early.
bool readRows(sql::Connection* source, const TableDef& def, const std::function<void(qint64, const sql::Statement&)>& onRow) {
    // No connection means nothing is read and false is returned, so a file SQLite cannot open
    // still gets its Tasks page scan.
    if (!source) return false;
    try {
        auto rows = source->prepare(QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid").arg(fieldList(def), def.name));
        while (rows.step()) onRow(rows.integer(0), rows);
        // Any other error returns false, after the rows read so far have already been handed to
        // onRow.
        return true;
    } catch (const sql::Error& e) {
        // A table that is not there has nothing to save.
        return !e.text().startsWith(QStringLiteral("no such table")) ? false : true;
    }
}

// Index i is the i-th Tasks field. Integers are cast without range checks, so 300 read for
// Priority becomes quint8 44.
TaskRecord taskFrom(const std::function<QVariant(int)>& value) {
    TaskRecord r;
    r.TaskDescription = value(0).toString();
    r.Category = value(1).toString();
    r.Company = value(2).toString();
    r.Priority = quint8(value(3).toLongLong());
    r.StartDate = qint32(value(4).toLongLong());
    r.DueDate = qint32(value(5).toLongLong());
    r.CloseDate = qint32(value(6).toLongLong());
    r.Status = quint8(value(7).toLongLong());
    r.EstimatedWorkTime = value(8).toString();
    r.ActualWorkTime = value(9).toString();
    r.WaitingOn = value(10).toString();
    r.PercentComplete = quint8(value(11).toLongLong());
    r.Owner = value(12).toString();
    r.EnterDate = qint32(value(13).toLongLong());
    r.Notes = value(14).toString();
    return r;
}

// A row of the Tasks table as stored: the fields, then the folded copies.
bool looksLikeTask(const ScannedRow& row) {
    const TableDef& def = tableDef(TableId::Tasks);
    int keyed = 0;
    for (const auto& c : def.columns) keyed += c.keyed ? 1 : 0;
    // One value is needed per column plus one per keyed column. For example, 15 columns with 3
    // keyed needs exactly 18 values.
    if (row.values.size() != qsizetype(def.columns.size()) + keyed) return false;
    for (int i = 0; i < row.values.size(); ++i) {
        // Values past the fields are the folded copies and must be text. A NULL or real value
        // anywhere rejects the row.
        const bool text = i >= int(def.columns.size()) || def.columns[i].type == ColumnType::Text;
        if (row.values[i].typeId() != (text ? QMetaType::QString : QMetaType::LongLong)) return false;
    }
    return true;
}

}  // namespace

RepairResult repairTaskDatabase(const QString& path, const QDateTime& now) {
    RepairResult result;
    const QFileInfo info(path);
    const QString fresh = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".repairing.tsk");
    // Clears what an earlier run left behind, so that the new file starts empty.
    QFile::remove(fresh);
    QFile::remove(fresh + QStringLiteral("-journal"));

    RecordingSink sink;
    DatabasePaths paths;
    paths.setFileName(fresh);
    {
        WindowContext target(sink, paths);
        if (!target.tasks().openWithRelations()) {
            result.error = sink.messages.empty() ? QStringLiteral("the new file could not be made") : sink.messages.back().text;
            return result;
        }
        std::unique_ptr<sql::Connection> source;
        try {
            source = std::make_unique<sql::Connection>(path, sql::Connection::Mode::ReadOnly, false);
        } catch (const sql::Error&) {
            // Unreadable as a database: the pages are read below all the same.
        }
        try {
            // On an sql::Error nothing is committed, and ok stays false.
            sql::Transaction tx(*target.tasks().connection());
            for (LookupTable* table : {&target.category(), &target.owner(), &target.company()}) {
                readRows(source.get(), table->def(), [&](qint64, const sql::Statement& row) {
                    table->buffer().Value = row.text(1);
                    if (table->insert()) ++result.lookups;
                });
            }
            // Holds rowids of the damaged file, so the page scan skips tasks already copied
            // through SQLite. Only successful inserts are added.
            QSet<qint64> saved;
            TasksTable& tasks = target.tasks();
            const bool whole = readRows(source.get(), tasks.def(), [&](qint64 rowid, const sql::Statement& row) {
                tasks.buffer() = taskFrom([&](int i) { return row.value(i + 1); });
                if (tasks.insert()) saved.insert(rowid);
            });
            // Tasks past a damaged page, or under a damaged upper page, are
            // still in their leaf pages.
            if (!whole) {
                scanLeafRows(path, [&](const ScannedRow& row) {
                    // Rows of other tables are told apart by shape alone, and a rowid that was
                    // already saved is not inserted twice.
                    if (saved.contains(row.rowid) || !looksLikeTask(row)) return;
                    tasks.buffer() = taskFrom([&](int i) { return row.values[i]; });
                    if (tasks.insert()) saved.insert(row.rowid);
                });
            }
            result.tasks = saved.size();
            tx.commit();
        } catch (const sql::Error& e) {
            result.error = e.text();
            return result;
        }
    }

    result.damagedCopy = safetyCopyName(path, QStringLiteral("repair"), now);
    // Until this rename succeeds, the damaged file is untouched. On failure, only the new file is
    // removed.
    if (!QFile::rename(path, result.damagedCopy)) {
        result.error = QStringLiteral("the damaged file could not be renamed");
        QFile::remove(fresh);
        return result;
    }
    const QString journal = path + QStringLiteral("-journal");
    // The -journal moves with the database, so it is never left beside the new file under the old
    // name.
    if (QFile::exists(journal)) QFile::rename(journal, result.damagedCopy + QStringLiteral("-journal"));
    if (!QFile::rename(fresh, path)) {
        result.error = QStringLiteral("the repaired file could not take the damaged file's place");
        return result;
    }
    forgetDamage(path);
    removeOlderSafetyCopies(path, QStringLiteral("repair"), kKeptCopies, result.damagedCopy);
    result.ok = true;
    return result;
}

}  // namespace ostrelin
