#pragma once
// The change journal: what each step of the task store changed, kept in the
// database file it changed, for an undo history and a sync to read after a
// restart. A step is one action of the user (a save, a deletion, an import,
// an archive run); its entries say, per record (by Uid), what the step did.
// An entry holds only what the file does not hold anyway:
//   added     the record's change time after the step (the record is in its table)
//   changed   the fields that changed, before and after, and its change time after
//   removed   every field as it was, with its change time
//   archived  the task's change time (the task is in the archive file named
//             by the step's detail)
//   unarchived  the task's change time (an undo brought it back from the
//             archive file of the archive run it took back)
// Entries are written in the transaction of the change they describe, so a
// step is in the journal exactly when its changes are in the file. The
// journal keeps the last kKeptSteps steps or the last kKeptDays days,
// whichever holds more. Tables, readable with the sqlite3 tool:
//   JournalStep (Step, At, Name, Detail)
//   Journal (Seq, Step, TableName, Uid, Kind, Modified, Before, After)
// with Before and After as JSON objects of field names and values.
// Everything here throws sql::Error.
#include "data/core/records.h"
#include "data/core/sqlite.h"
#include "data/core/tables.h"

#include <QJsonObject>
#include <limits>
#include <vector>

namespace ostrelin::journal {

inline constexpr int kKeptSteps = 1000;
inline constexpr int kKeptDays = 30;

enum class Kind { Added, Changed, Removed, Archived, Unarchived };

struct Step {
    qint64 id = 0;
    qint64 at = 0;   // UTC ms when it began
    QString name;    // what the user did: "Delete Task 'Call the bank'"
    QString detail;  // the archive file of an archive run, else empty
};

struct Entry {
    qint64 seq = 0;
    qint64 step = 0;
    TableId table = TableId::Tasks;
    QString uid;
    Kind kind = Kind::Added;
    qint64 modified = 0;  // the record's change time after the step; before it for a removal
    QJsonObject before, after;
};

// The journal's names of kinds and tables read back; an unknown one
// throws (SQLITE_CORRUPT).
Kind kindNamed(const QString& name);
TableId tableNamed(const QString& name);

// Makes the journal's tables in a file (`schema`: main or an attached one) that lacks them.
void createTables(sql::Connection& c, const QString& schema = QStringLiteral("main"));
bool hasTables(sql::Connection& c, const QString& schema = QStringLiteral("main"));
// Copies the journal of one attached file into another (a rebuild), with
// its numbering: `to` gets the tables in any case, and their rows when
// `from` can be read whole (false when not: the history starts anew).
bool copyTables(sql::Connection& c, const QString& from, const QString& to);
// Copies the journal from one file's connection into another's (Repair),
// inside the caller's transaction on `to`: all of it or, when `from` cannot
// be read whole (damaged), none (false). True when `from` has none.
bool copyBetween(sql::Connection& from, sql::Connection& to);

// The fields of a record as the journal keeps them (identity aside).
QJsonObject fieldsOf(const TaskRecord& task);
QJsonObject fieldsOf(const LookupRecord& value);

// A step being written, inside the caller's transaction. The step's row is
// made with its first entry, so a step that changed nothing leaves none.
// In a file without the journal's tables (an older file a lock kept from
// being brought up to date) it writes nothing.
// A step may span several transactions (an archive run moves batches): each
// writes its entries, and the step stays whole however far the run got.
class StepWriter {
public:
    // `step`: a step begun by an earlier transaction, to go on with.
    StepWriter(sql::Connection& c, QString name, QString detail = {}, qint64 step = 0);
    void setName(const QString& name);  // written with the next entry, or by rename()

    void added(TableId table, const RecordIdentity& id);
    // Of `before` and `after` (fieldsOf), only the fields that differ are kept.
    void changed(TableId table, const RecordIdentity& after, const QJsonObject& before, const QJsonObject& afterFields);
    void removed(TableId table, const RecordIdentity& id, const QJsonObject& fields);
    // Entries for many records at once: one per row of `table` that `where`
    // selects (SQL over the table's own columns, with `bindings` in order).
    void addedWhere(TableId table, const QString& where, const QVariantList& bindings);
    void archivedWhere(const QString& where, const QVariantList& bindings);
    // Entries of `kind` for the rows of a query (with `bindings` in order)
    // with the columns Uid, Modified and, for a removal, Fields (the fields
    // as taskFieldsJsonSql() gives them), in the order it gives them.
    void entriesSelected(TableId table, Kind kind, const QString& select, const QVariantList& bindings);

    // Makes the step's row now, with or without entries.
    void begin() { ensureStep(); }
    qint64 stepId() const { return step_; }
    // Writes the step's current name (after setName) when it has a row.
    void rename();

private:
    void ensureStep();
    void entry(TableId table, const QString& uid, Kind kind, qint64 modified, const QJsonObject& before,
               const QJsonObject& after);
    void entriesWhere(TableId table, Kind kind, const QString& where, const QVariantList& bindings);

    sql::Connection& c_;
    QString name_, detail_;
    qint64 step_ = 0;
    bool renamed_ = false;
    bool kept_ = false;  // the file has a journal
};

// The newest steps first, at most `limit`.
std::vector<Step> recentSteps(sql::Connection& c, int limit);
// The entries of a step, oldest first; those from `fromSeq` to `toSeq` only.
std::vector<Entry> entriesOf(sql::Connection& c, qint64 step, qint64 fromSeq = 0,
                             qint64 toSeq = std::numeric_limits<qint64>::max());

// The fields of a task row (columns of `alias`) as SQL builds the JSON
// object fieldsOf() gives, for entries written by a query.
QString taskFieldsJsonSql(const QString& alias);
// SQL for the value of one field out of such an object held in `json`,
// as the field is stored (blank text or 0 when missing).
QString taskFieldFromJsonSql(const QString& field, const QString& json);

// Drops the steps beyond the kept ones, counted at `nowMs`.
void prune(sql::Connection& c, qint64 nowMs);

}  // namespace ostrelin::journal
