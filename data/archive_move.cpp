#include "data/archive_move.h"

#include "data/codes.h"

namespace ostrelin {
namespace {

const QString kSchema = QStringLiteral("archive");

// Every stored column of a table: the fields, then the folded copies.
QString allColumns(const TableDef& def) {
    QStringList cols;
    for (const auto& c : def.columns) cols << c.name;
    for (const auto& c : def.columns)
        if (c.keyed) cols << TableDef::foldedColumn(c.name);
    return cols.join(QStringLiteral(", "));
}

// Adds a task's value to an archive lookup table unless the table's key
// finds it there already. The key leaves out blank values, so a blank value
// is never found and is added each time.
QString addLookupSql(const QString& column) {
    const QString folded = TableDef::foldedColumn(column);
    return QStringLiteral(
               "INSERT INTO archive.%1 (%1, %2) SELECT t.%1, t.%2 FROM main.Tasks t WHERE t.rowid = ?1 "
               "AND (t.%2 = '' OR NOT EXISTS (SELECT 1 FROM archive.%1 a WHERE a.%2 = t.%2 AND a.%2 <> ''))")
        .arg(column, folded);
}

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
        auto attach = live.prepare(QStringLiteral("ATTACH DATABASE ? AS archive"));
        attach.bind(1, splitTableAddress(context_.tasksArchive().openedAddress()).filePath);
        attach.run();
        attached_ = true;
        // A transaction spans files atomically only with rollback journals.
        for (const QString& schema : {QStringLiteral("main"), kSchema}) {
            auto mode = live.prepare(QStringLiteral("PRAGMA %1.journal_mode").arg(schema));
            mode.step();
            const QString current = mode.text(0).toLower();
            mode.reset();
            if (current == QLatin1String("wal") || current == QLatin1String("off") || current == QLatin1String("memory"))
                live.exec(QStringLiteral("PRAGMA %1.journal_mode = DELETE").arg(schema));
            // Many commits follow: keep the journal files instead of making them anew each time.
            if (current != QLatin1String("persist")) live.exec(QStringLiteral("PRAGMA %1.journal_mode = TRUNCATE").arg(schema));
        }
        // The run touches every key of Tasks in both files: a larger page
        // cache saves reading the same pages again from batch to batch.
        live.exec(QStringLiteral("PRAGMA main.cache_size = -131072; PRAGMA archive.cache_size = -32768"));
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

void ArchiveMove::close() {
    if (attached_) {
        try {
            if (sql::Connection* live = context_.tasks().connection()) live->exec(QStringLiteral("DETACH DATABASE archive"));
        } catch (const sql::Error&) {
            // Detaching only fails while a statement still runs; closing the tables ends it anyway.
        }
        attached_ = false;
    }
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
    if (!live || !attached_) {
        batch.outcome = Outcome::InsertFailed;
        batch.error = QStringLiteral("the tables are not open");
        return batch;
    }
    const TableDef& tasks = tableDef(TableId::Tasks);
    std::vector<qint64> positions;
    int step = 0;  // 0 insert, 1 lookups, 2 delete: which failure to report
    try {
        sql::Transaction tx(*live);
        auto& next = live->cached(QStringLiteral("SELECT rowid FROM main.Tasks WHERE Status > 5 AND rowid > ? ORDER BY rowid LIMIT ?"));
        next.bind(1, lastPosition_);
        next.bind(2, qint64(limit));
        while (next.step()) positions.push_back(next.integer(0));
        next.reset();
        if (positions.empty()) {
            batch.outcome = Outcome::Finished;
            return batch;
        }
        auto& copy = live->cached(QStringLiteral("INSERT INTO archive.Tasks (%1) SELECT %1 FROM main.Tasks WHERE rowid = ?")
                                      .arg(allColumns(tasks)));
        auto& remove = live->cached(QStringLiteral("DELETE FROM main.Tasks WHERE rowid = ?"));
        for (qint64 position : positions) {
            if (stop && stop->load()) {
                batch.outcome = Outcome::Cancelled;
                return batch;  // rolled back: the batch's tasks stay where they were
            }
            step = 0;
            copy.bind(1, position);
            copy.run();
            for (const char* column : {"Category", "Company", "Owner"}) {
                // A lookup value that cannot be added is not worth stopping the run for.
                try {
                    auto& add = live->cached(addLookupSql(QString::fromLatin1(column)));
                    add.bind(1, position);
                    add.run();
                } catch (const sql::Error&) {
                    // Some failures end the whole transaction; the task must not be deleted then.
                    if (sqlite3_get_autocommit(live->handle())) throw;
                }
            }
            step = 2;
            remove.bind(1, position);
            remove.run();
            if (handled) ++*handled;
        }
        step = 0;  // a failed commit leaves the tasks where they were: report it as the insert's
        tx.commit();
    } catch (const sql::Error& e) {
        batch.outcome = step == 2 ? Outcome::DeleteFailed : Outcome::InsertFailed;
        batch.error = e.text();
        return batch;  // the transaction rolled back: every task of the batch is still in the live file
    }
    batch.moved = int(positions.size());
    moved_ += batch.moved;
    lastPosition_ = positions.back();
    batch.outcome = int(positions.size()) < limit ? Outcome::Finished : Outcome::Moved;
    return batch;
}

}  // namespace ostrelin
