#include "data/store/archive_move.h"

#include "data/store/attached_database.h"
#include "data/store/change_journal.h"
#include "data/core/codes.h"
#include "data/store/safety_copy.h"
#include "data/store/sync_state.h"

#include <QLocale>

namespace ostrelin {
namespace {

const QString kSchema = QStringLiteral("archive");

// The closed tasks of a batch: those after the last one moved, up to ?2.
const QString kBatchTasks = QStringLiteral("Status > 5 AND rowid > ?1 AND rowid <= ?2");

}  // namespace

ArchiveMove::ArchiveMove(WindowContext& context, QString archivePath)
    : context_(context), archivePath_(std::move(archivePath)) {}

ArchiveMove::~ArchiveMove() { close(); }

bool ArchiveMove::open() {
    TasksTable& tasks = context_.tasks();
    if (!tasks.openWithRelations()) return false;
    DatabasePaths& paths = context_.paths();
    for (TableId id : {TableId::Tasks, TableId::Category, TableId::Owner, TableId::Company})
        paths.setTableFileName(id, tableAddress(archivePath_, tableDef(id).name));
    for (TableBase* twin : std::initializer_list<TableBase*>{&context_.categoryArchive(), &context_.companyArchive(),
                                                             &context_.ownerArchive()})
        if (!twin->open()) return false;
    if (!context_.tasksArchive().openWithRelations()) return false;
    // The archive twins have made sure the archive file holds our tables;
    // the move itself runs on the live connection, with the archive attached,
    // so that one transaction covers both files.
    try {
        sql::Connection& live = *tasks.connection();
        attached_ = std::make_unique<AttachedDatabase>(live, splitTableAddress(context_.tasksArchive().openedAddress()).filePath,
                                                       kSchema, AttachedDatabase::Use::Write);
        // The run touches every key of Tasks in both files: a larger page
        // cache saves reading the same pages again from batch to batch.
        live.exec(QStringLiteral("PRAGMA main.cache_size = -65536; PRAGMA archive.cache_size = -16384"));
        recordsAtStart_ = tasks.count();
        closedAtStart_ = tasks.count(nullptr, Filter::parse(QStringLiteral("TMS:Status > 5")));
    } catch (const sql::Error& e) {
        context_.messages().show(makeMessage(MessageId::FileAccessError, {context_.tasksArchive().openedAddress(), e.text(), {}, {}}));
        return false;
    }
    // The run reads the live tables front to back.
    for (TableBase* t : std::initializer_list<TableBase*>{&tasks, &context_.company(), &context_.owner(), &context_.category()})
        t->setQuickScan(true);
    return true;
}

Status ArchiveMove::keepCopy() {
    const KeptCopy copy = keepSafetyCopy(splitTableAddress(context_.tasks().openedAddress()).filePath, QStringLiteral("archive"));
    if (!copy.status) return copy.status;
    safetyCopy_ = copy.path;
    copyKept_ = true;
    return {};
}

void ArchiveMove::close() {
    attached_.reset();
    for (TableBase* t : std::initializer_list<TableBase*>{&context_.categoryArchive(), &context_.companyArchive(),
                                                          &context_.ownerArchive()})
        t->close();
    for (TableBase* t : std::initializer_list<TableBase*>{&context_.tasks(), &context_.company(), &context_.owner(), &context_.category()})
        t->setQuickScan(false);
    context_.tasks().closeWithRelations();
    context_.tasksArchive().closeWithRelations();
}

ArchiveMove::Batch ArchiveMove::moveBatch(int limit, const std::atomic<bool>* stop, std::atomic<qint64>* handled) {
    Batch batch;
    sql::Connection* live = context_.tasks().connection();
    if (!live || !attached_ || !copyKept_) {
        batch.outcome = Outcome::InsertFailed;
        batch.status = Status::refused(copyKept_ ? QStringLiteral("the tables are not open") : QStringLiteral("no copy of the task database has been kept"));
        return batch;
    }
    const TableDef& tasks = tableDef(TableId::Tasks);
    qint64 last = 0;
    int found = 0;
    int step = 0;  // 0 insert, 1 lookups, 2 delete: which failure to report
    qint64 journalStep = journalStep_;
    const auto stopped = [stop] { return stop && stop->load(); };
    try {
        sql::Transaction tx(*live);
        // The batch: the next `limit` closed tasks in record order, as a
        // range of positions that the set statements below share.
        auto& next = live->cached(QStringLiteral(
            "SELECT count(*), max(rowid) FROM (SELECT rowid FROM main.Tasks WHERE Status > 5 AND rowid > ? ORDER BY rowid LIMIT ?)"));
        next.bind(1, lastPosition_);
        next.bind(2, qint64(limit));
        if (next.step()) {
            found = int(next.integer(0));
            last = next.integer(1);
        }
        next.reset();
        if (found == 0) {
            batch.outcome = Outcome::Finished;
            return batch;
        }
        const auto run = [&](const QString& sql) {
            if (stopped()) throw sql::Error(SQLITE_INTERRUPT, QStringLiteral("cancelled"));
            auto& statement = live->cached(sql);
            statement.bind(1, lastPosition_);
            statement.bind(2, last);
            statement.run();
        };
        // A task already in the archive (it was imported back from there, or
        // the archive began as a copy of this file) is replaced by this one.
        run(QStringLiteral("INSERT OR REPLACE INTO archive.Tasks (%1) SELECT %1 FROM main.Tasks WHERE %2 ORDER BY rowid")
                .arg(storedColumns(tasks), kBatchTasks));
        step = 1;
        for (const char* column : {"Category", "Company", "Owner"}) {
            // A lookup value that cannot be added is not worth stopping the run for.
            try {
                run(archiveLookupsSql(QString::fromLatin1(column), kBatchTasks));
            } catch (const sql::Error&) {
                // Some failures end the whole transaction; the tasks must not be deleted then.
                if (stopped() || sqlite3_get_autocommit(live->handle())) throw;
            }
        }
        step = 2;
        // The run is one step of the journal, whichever batch it ends at.
        journal::StepWriter journal(*live, QString(), archivePath_, journalStep_);
        journal.archivedWhere(kBatchTasks, {lastPosition_, last});
        journal.setName(QStringLiteral("Archive of %1 Task%2").arg(QLocale().toString(moved_ + found), moved_ + found == 1 ? QString() : QStringLiteral("s")));
        journal.rename();
        journalStep = journal.stepId();
        // Archived tasks stay on the server the file syncs with.
        sync::markArchivedWhere(*live, kBatchTasks, lastPosition_, last);
        run(QStringLiteral("DELETE FROM main.Tasks WHERE %1").arg(kBatchTasks));
        if (stopped()) throw sql::Error(SQLITE_INTERRUPT, QStringLiteral("cancelled"));
        step = 0;  // a failed commit leaves the tasks where they were: report it as the insert's
        tx.commit();
    } catch (const sql::Error& e) {
        // Rolled back: every task of the batch is still in the live file.
        if (stopped()) {
            batch.outcome = Outcome::Cancelled;
            batch.status = Status::cancelled();
            return batch;
        }
        batch.outcome = step == 2 ? Outcome::DeleteFailed : Outcome::InsertFailed;
        batch.status = sql::statusOf(e);
        return batch;
    }
    journalStep_ = journalStep;
    if (handled) *handled += found;
    batch.moved = found;
    moved_ += batch.moved;
    lastPosition_ = last;
    batch.outcome = found < limit ? Outcome::Finished : Outcome::Moved;
    return batch;
}

}  // namespace ostrelin
