/*
 * Runs a task import as one database transaction: importTasks opens the file and keeps a safety
 * copy of the task database, then drives a TaskImport through begin, the format reader's add calls
 * and finish. TaskImport opens the task, category, company and owner tables, starts the
 * transaction, and may drop the task keys for a large file. Each add either records the row's
 * problems or adds missing list names and stores the task through TaskStore. finish rebuilds
 * dropped keys, ends the store's import and commits. Once fail has run, every later add and finish
 * returns false.
 */
#include "data/exchange/task_import.h"

#include "data/exchange/csv_exchange.h"
#include "data/exchange/exchange_fields.h"
#include "data/exchange/ics_exchange.h"
#include "data/settings/input_file.h"
#include "data/core/printable_text.h"
#include "data/store/safety_copy.h"
#include "data/core/task_fields.h"
#include "data/store/task_store.h"

#include <QDir>
#include <QFile>

namespace ostrelin {
namespace {

// Collects the folded form of every value in a list, so addLookup tells a new name with one set
// lookup rather than a query per row.
QSet<QString> foldedNames(LookupTable& table) {
    QSet<QString> names;
    table.scan(nullptr, {}, [&](qint64) {
        names.insert(foldedText(table.buffer().Value));
        return true;
    });
    return names;
}

}  // namespace

TaskImport::TaskImport(WindowContext& context, ImportSummary& summary, const ExchangeControl& control)
    : context_(context), summary_(summary), control_(control), store_(context) {}

TaskImport::~TaskImport() {
    transaction_.reset();  // rolls back when not committed
    tables_.reset();       // closes what begin() opened
}

bool TaskImport::begin(qint64 fileBytes) {
    TasksTable& tasks = context_.tasks();
    LookupTable* lookups[] = {&context_.category(), &context_.company(), &context_.owner()};
    tables_ = std::make_unique<TablesForCall>(std::initializer_list<TableBase*>{&tasks, lookups[0], lookups[1], lookups[2]});
    for (TableBase* t : std::initializer_list<TableBase*>{&tasks, lookups[0], lookups[1], lookups[2]})
        if (!t->isOpen()) {
            // A table that is not open but whose status is ok still yields a failure, as Refused.
            const Status why = t->lastStatus().ok() ? Status::refused(QString()) : t->lastStatus();
            fail(why.withText(QStringLiteral("the %1 table cannot be opened%2").arg(t->def().name, t->lastError().isEmpty() ? QString() : QStringLiteral(": ") + t->lastError())));
            return false;
        }
    // Refused before any transaction is begun.
    if (tasks.isReadOnly()) {
        fail(Status::readOnly(QStringLiteral("the task database is read-only")));
        return false;
    }
    // One transaction covers the tasks and the lists: they share the file's connection.
    for (LookupTable* t : lookups)
        if (t->connection() != tasks.connection()) {
            fail(Status::refused(QStringLiteral("the %1 list is not in the task database's file").arg(t->def().name)));
            return false;
        }
    // Every step here throws sql::Error on failure. The negative cache size is in KiB: -65536 asks
    // for 64 MiB.
    try {
        // Many keys change: a larger page cache saves reading the same pages again.
        tasks.connection()->exec(QStringLiteral("PRAGMA cache_size = -65536"));
        transaction_ = std::make_unique<sql::Transaction>(*tasks.connection());
        store_.beginImport();
        // Inserting into nine keys row by row costs more, once they outgrow
        // the cache, than making them again from the sorted table.
        if (fileBytes >= kBulkImportLeastBytes) {
            auto& count = tasks.connection()->cached(QStringLiteral("SELECT count(*) FROM Tasks"));
            const qint64 stored = count.step() ? count.integer(0) : 0;
            // Reset so the cached statement can run again.
            count.reset();
            // Example: a 3 MiB file (3,145,728 bytes) with 10,000 tasks stored gives 3,000,000, so
            // the keys are dropped; with 20,000 stored they stay. Files under 2<<20 bytes
            // (2,097,152) never drop them.
            if (fileBytes >= stored * kBulkImportBytesPerTask) {
                for (const KeyDef& k : tasks.def().keys)
                    tasks.connection()->exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(tasks.def().indexName(k)));
                // Set only after every drop succeeded.
                keysDropped_ = true;
            }
        }
    } catch (const sql::Error& e) {
        fail(sql::statusOf(e).withText(QStringLiteral("the task database cannot be written: %1").arg(e.text())));
        return false;
    }
    // Read inside the transaction, from the lists this import adds to.
    categories_ = foldedNames(context_.category());
    companies_ = foldedNames(context_.company());
    owners_ = foldedNames(context_.owner());
    return true;
}

void TaskImport::fail(const Status& why) {
    failed_ = true;
    summary_.status = why.withText(printableText(why.text()));  // it may quote the file
}

bool TaskImport::add(qint64 line, const TaskRecord& task, const QStringList& problems, const std::vector<bool>* given) {
    if (failed_) return false;
    // A stop is honoured before each row is looked at.
    if (stopped()) return false;
    QStringList all = problems;
    all << taskMisfits(task);
    // A row with any problem is skipped whole, before its names reach the lists.
    if (!all.isEmpty()) {
        ++summary_.skipped;
        for (const QString& p : all)
            if (summary_.problems.size() < kListedProblems) summary_.problems.push_back({line, printableText(p)});
        return true;
    }
    // The list names go in before the task; when one cannot be added, fail() has already set the
    // summary.
    if (!addLookup(TableId::Category, categories_, task.Category) || !addLookup(TableId::Company, companies_, task.Company) ||
        !addLookup(TableId::Owner, owners_, task.Owner))
        return false;
    TaskStore::Imported what;
    if (const Status stored = store_.importTask(task, given, what); !stored) {
        fail(stored.withText(QStringLiteral("line %1: the task cannot be stored: %2").arg(line).arg(stored.text())));
        return false;
    }
    // Added counts as imported, Updated as updated, and any other result as unchanged.
    ++(what == TaskStore::Imported::Added ? summary_.imported : what == TaskStore::Imported::Updated ? summary_.updated : summary_.unchanged);
    return true;
}

// Counted under the escaped name, which describeImport prints.
void TaskImport::skipComponent(const QString& name) { ++summary_.otherComponents[printableText(name)]; }

bool TaskImport::addLookup(TableId list, QSet<QString>& known, const QString& value) {
    // Compared in the form it would be stored; an empty value adds nothing.
    const QString stored = storedText(value, 100);
    if (stored.isEmpty()) return true;
    const QString folded = foldedText(stored);
    if (known.contains(folded)) return true;
    if (const Status added = store_.importValue(list, stored); !added) {
        fail(added.withText(QStringLiteral("\"%1\" cannot be added to the %2 list: %3").arg(stored, tableDef(list).name, added.text())));
        return false;
    }
    // Added to the set only after the insert succeeded, so a later row with the same folded name
    // neither adds it again nor counts it twice.
    known.insert(folded);
    ++summary_.lookupsAdded;
    return true;
}

bool TaskImport::finish() {
    if (failed_) return false;
    // Returning false without a commit leaves the transaction for the destructor to roll back.
    if (stopped()) {
        summary_.status = Status::cancelled();
        return false;
    }
    // Dropped keys are made again before the commit, so no import is committed without them.
    if (keysDropped_ && !rebuildKeys()) return false;
    if (const Status journaled = store_.endImport(summary_.imported, summary_.updated); !journaled) {
        fail(journaled.withText(QStringLiteral("the import cannot be saved: %1").arg(journaled.text())));
        return false;
    }
    try {
        transaction_->commit();
    } catch (const sql::Error& e) {
        fail(sql::statusOf(e).withText(QStringLiteral("the import cannot be saved: %1").arg(e.text())));
        return false;
    }
    // The status turns ok only after the commit.
    summary_.status = {};
    return true;
}

bool TaskImport::rebuildKeys() {
    TasksTable& tasks = context_.tasks();
    try {
        for (const KeyDef& k : tasks.def().keys) {
            // Cancel is honoured between keys; the keys already made are in the uncommitted
            // transaction.
            if (stopped()) {
                summary_.status = Status::cancelled();
                return false;
            }
            tasks.connection()->exec(tasks.def().createIndexSql(k));
        }
    } catch (const sql::Error& e) {
        fail(sql::statusOf(e).withText(QStringLiteral("the import cannot be saved: %1").arg(e.text())));
        return false;
    }
    // Cleared only once every key is made again.
    keysDropped_ = false;
    return true;
}

ImportSummary importTasks(WindowContext& context, const QString& file, const ExchangeControl& control) {
    ImportSummary summary;
    QFile input;
    // A pipe or a device is refused before it is opened: reading one can wait for good or never end.
    if (const Status opened = openReadableFile(file, input); !opened.ok()) {
        summary.status = opened.withText(printableText(opened.text()));
        return summary;
    }
    // The copy is made before the tables are opened for the import.
    const KeptCopy copy = keepSafetyCopy(splitTableAddress(context.paths().tableFileName(TableId::Tasks)).filePath, QStringLiteral("import"));
    if (!copy.status) {
        summary.status = copy.status.withText(
            QStringLiteral("no copy of the task database could be kept first, so it was left as it was: %1").arg(copy.status.text()));
        return summary;
    }
    summary.safetyCopy = copy.path;
    TaskImport import(context, summary, control);
    // begin's failure leaves its reason in the summary, with the safety copy's path kept.
    if (!import.begin(input.size())) return summary;
    const ExchangeFormat format = exchangeFormatOf(input);
    const Status read = format == ExchangeFormat::ICalendar ? readIcsTasks(input, import) : readCsvTasks(input, import);
    // A reader's whole-file error makes finish return false without committing.
    if (!read) import.fail(read);
    if (!import.finish()) {
        // updated, unchanged and skipped keep their counts, but describeImport prints no counts
        // when the status is not ok.
        summary.imported = 0;  // rolled back
        summary.lookupsAdded = 0;
    }
    return summary;
}

QStringList describeImport(const ImportSummary& s, const QString& file, ProblemLines problems) {
    QStringList lines;
    const QString copy = s.safetyCopy.isEmpty()
                             ? QString()
                             : QStringLiteral("The task database as it was before the import is kept as %1.").arg(QDir::toNativeSeparators(s.safetyCopy));
    // Cancelled is tested first, so it gets its own wording rather than the failure line.
    if (s.status.kind() == Status::Kind::Cancelled) {
        lines << QStringLiteral("The import of %1 was cancelled; the database is as it was.").arg(file);
        if (!copy.isEmpty()) lines << copy;
        return lines;
    }
    if (!s.status) {
        lines << QStringLiteral("Nothing was imported from %1: %2.").arg(file, s.status.text());
        if (!copy.isEmpty()) lines << copy;
        return lines;
    }
    lines << QStringLiteral("%1 tasks imported from %2.").arg(s.imported).arg(file);
    if (s.updated > 0 || s.unchanged > 0)
        lines << QStringLiteral("%1 tasks already in the database were updated, %2 were unchanged.").arg(s.updated).arg(s.unchanged);
    if (!copy.isEmpty()) lines << copy;
    if (s.lookupsAdded > 0) lines << QStringLiteral("%1 category, company and owner names added to their lists.").arg(s.lookupsAdded);
    // One line per component name, in the map's key order.
    for (auto it = s.otherComponents.cbegin(); it != s.otherComponents.cend(); ++it)
        lines << QStringLiteral("%1 %2 skipped (not a task).").arg(it.value()).arg(it.key());
    if (s.skipped > 0) {
        lines << QStringLiteral("%1 rows skipped because their values do not fit:").arg(s.skipped);
        if (problems == ProblemLines::Listed)
            for (const auto& p : s.problems) lines << QStringLiteral("line %1: %2").arg(p.line).arg(p.text);
        // Shown once the list has reached kListedProblems entries, also when the problems
        // themselves are left out.
        if (s.problems.size() >= size_t(kListedProblems)) lines << QStringLiteral("(only the first %1 problems are listed)").arg(kListedProblems);
    }
    return lines;
}

}  // namespace ostrelin
