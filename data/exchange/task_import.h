#pragma once
// Importing tasks from a CSV or iCalendar file into the database a window
// context names. The whole import is one transaction: it lands completely
// or not at all, and Cancel or a failure leaves the database as it was.
// A row (a CSV line, an iCalendar VTODO) whose values do not fit (an
// unknown status, a date that cannot be read, a text longer than its
// field) is skipped whole and reported with its line; the other rows are
// stored. Categories, companies and owners not in their lists yet are added
// to them, as the add forms would, but only for rows that are stored.
// A row that carries the Uid of a task of the database (a file exported
// from it) updates that task instead of adding a copy (the fields the file
// leaves out stay as they are); a row with another
// Uid is added under it; a row without one is added as a new task.
#include "data/store/context.h"
#include "data/exchange/exchange.h"
#include "data/store/task_store.h"

#include <QMap>
#include <QSet>
#include <vector>

namespace ostrelin {

struct ImportProblem {
    qint64 line = 0;  // 1-based line of the file where the row begins
    QString text;     // control characters quoted from the file are escaped (printableText)
};

struct ImportSummary {
    // ok: imported; Cancelled: rolled back as asked; any other: why nothing
    // was imported (its text's control characters escaped).
    Status status = Status::refused(QStringLiteral("the import has not run"));
    qint64 imported = 0;      // tasks added
    qint64 updated = 0;       // tasks of the database the file carries (by Uid) with other values
    qint64 unchanged = 0;     // tasks of the database the file carries as they are
    qint64 skipped = 0;       // rows skipped for their values
    qint64 lookupsAdded = 0;  // category, company and owner names added
    std::vector<ImportProblem> problems;    // the first kListedProblems, in file order
    QMap<QString, qint64> otherComponents;  // iCalendar components that are not tasks, by name
    QString safetyCopy;  // the database as it was before the import, kept beside it
};

constexpr int kListedProblems = 1000;

// Imports `file` (its format found from its first line) into the context's
// database, which must exist; the context's tables are opened and closed here.
// A file that is not a regular file (a named pipe, a device, a folder) is
// refused before it is opened (see input_file.h). A line or field longer
// than any field of a task can hold is a problem of its row, never read
// into memory whole. A copy of the database is kept beside it first
// (keepSafetyCopy); when it cannot be made, nothing is imported (Failed,
// the error says why).
ImportSummary importTasks(WindowContext& context, const QString& file, const ExchangeControl& control = {});

// The summary as lines for people: the counts, then (unless left out, as
// the command line does, which writes them as FILE:LINE) one line per problem.
enum class ProblemLines { Listed, LeftOut };
QStringList describeImport(const ImportSummary& summary, const QString& file, ProblemLines problems = ProblemLines::Listed);

// What the format readers hand their rows to.
class TaskImport {
public:
    TaskImport(WindowContext& context, ImportSummary& summary, const ExchangeControl& control);
    ~TaskImport();  // rolls back unless finish() committed
    TaskImport(const TaskImport&) = delete;
    TaskImport& operator=(const TaskImport&) = delete;

    // Opens the tables the context has not open yet (closed again at the
    // end) and begins the transaction; summary.status on failure.
    // `fileBytes`: the size of the file read, which tells roughly how many
    // tasks come (0: unknown).
    bool begin(qint64 fileBytes = 0);
    // Stores the task, or skips it when `problems` is not empty or it does
    // not fit. False when the import must end (Cancel, a failed write).
    // `given` (by field, in table order) names the fields the file holds for
    // the task: a task it updates keeps its other fields. Null: all of them.
    bool add(qint64 line, const TaskRecord& task, const QStringList& problems, const std::vector<bool>* given = nullptr);
    void skipComponent(const QString& name);
    void readBytes(qint64 bytes) {
        if (control_.handled) *control_.handled += bytes;
    }
    bool stopped() const { return stopRequested(control_); }
    // Commits; false (summary says why) when cancelled or failed.
    bool finish();
    // A problem with the file as a whole: nothing is imported.
    void fail(const Status& why);

private:
    bool addLookup(TableId list, QSet<QString>& known, const QString& value);
    bool rebuildKeys();

    WindowContext& context_;
    ImportSummary& summary_;
    const ExchangeControl& control_;
    std::unique_ptr<TablesForCall> tables_;
    std::unique_ptr<sql::Transaction> transaction_;
    TaskStore store_;  // its writes are one step of the journal
    QSet<QString> categories_, companies_, owners_;  // folded names in the lists
    bool failed_ = false;
    // Many tasks into a file that holds fewer: the task keys are dropped at
    // the start and made again, sorted, at the end, in the same transaction.
    bool keysDropped_ = false;
};

// A file of at least this many bytes per task already stored (and of at
// least kBulkImportLeastBytes) is imported with the task keys made afresh.
constexpr qint64 kBulkImportBytesPerTask = 300;
constexpr qint64 kBulkImportLeastBytes = 2 << 20;

}  // namespace ostrelin
