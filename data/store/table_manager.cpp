/*
 * Opens one table of the task database file and works on its rows one record at a time through a
 * buffer that the subclasses fill and read. Opening checks the table against its definition: it
 * creates a missing table, adds missing folded sort columns, gives rows their identity, rebuilds
 * keys that do not match and folds rows that other tools added. Each record operation then goes
 * through `guarded`, which records a status and, when damage is reported and repaired, runs the
 * work once more. Writes first check whether another program replaced the file and, if so, open it
 * again. `TablesForCall` opens tables for the length of one call and closes only those it opened.
 */
#include "data/store/table_manager.h"

#include "data/core/codes.h"
#include "data/store/context.h"
#include "data/core/dates.h"
#include "data/store/record_identity.h"
#include "data/store/task_search.h"
#include "data/core/task_fields.h"
#include "data/core/sql_text.h"

#include <QFileInfo>

namespace ostrelin {

namespace {

QString placeholders(qsizetype n) { return sql::marks(n); }
QString tupleOf(const QStringList& columns) { return sql::tuple(columns); }

// Doubles any embedded quote so the name stays one SQL identifier: a"b becomes "a""b".
QString quotedName(QString name) { return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

// "Category_ci = ostrelin_fold(Category), ...": every folded copy made anew.
QString refoldSets(const TableDef& def) {
    QStringList sets;
    for (const auto& c : def.columns)
        if (c.keyed) sets << QStringLiteral("%1 = ostrelin_fold(%2)").arg(TableDef::foldedColumn(c.name), c.name);
    return sets.join(QStringLiteral(", "));
}

}  // namespace

// Drops every index on the table, refolds the folded copies of all rows, then creates the key,
// unfolded and identity indexes again. Everything runs in one transaction, so a failure leaves the
// old keys in place; the error text goes to `error` and the result is false.
bool rebuildTableKeys(sql::Connection& c, const TableDef& def, QString& error) {
    if (c.isReadOnly()) {
        error = QStringLiteral("the file is read-only");
        return false;
    }
    try {
        sql::Transaction tx(c);
        auto list = c.prepare(QStringLiteral(
            "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL"));
        list.bind(1, def.name);
        QStringList old;
        while (list.step()) old << list.text(0);
        // Resets the listing so that no statement is still reading the schema when the indexes are
        // dropped.
        list.reset();
        for (const auto& name : old) c.exec(QStringLiteral("DROP INDEX %1").arg(quotedName(name)));
        // The rows are refolded before the indexes are created, so each index is built once, from
        // the final values.
        c.exec(QStringLiteral("UPDATE %1 SET %2").arg(def.name, refoldSets(def)));
        for (const auto& k : def.keys) c.exec(def.createIndexSql(k));
        c.exec(def.createUnfoldedIndexSql());
        ensureIdentity(c, def);
        tx.commit();
    } catch (const sql::Error& e) {
        error = e.text();
        return false;
    }
    return true;
}

// The definition is looked up once here; `open` checks the file's table name against its id.
TableBase::TableBase(WindowContext& context, TableId id) : context_(context), def_(tableDef(id)) {}

TableBase::~TableBase() = default;

// False when not open. Otherwise true when the connection is read-only or the table was opened in
// ReadOnly mode.
bool TableBase::isReadOnly() const {
    return connection_ && (connection_->isReadOnly() || mode_ == OpenMode::ReadOnly);
}

// Always returns false, so that callers can write `return failOpen(...)`. Dropping the connection
// leaves the table closed after any failed open step.
bool TableBase::failOpen(MessageId id, const QString& errorText, bool quiet, bool lock) {
    if (!quiet) context_.messages().show(makeMessage(id, {address_, errorText, {}, {}, lock}));
    connection_.reset();
    return false;
}

// Returns at once if the table is already open, whatever mode is asked for now. Exclusive opens
// are quiet: their failures show no message.
bool TableBase::open(OpenMode mode) {
    if (isOpen()) return true;
    const bool quiet = mode == OpenMode::Exclusive;
    mode_ = mode;
    address_ = context_.paths().tableFileName(def_.id);
    const TableAddress where = splitTableAddress(address_);
    // Only the four known table names can be addressed; the file holds no others of ours.
    const TableDef* named = where.tableName.isEmpty() ? &def_ : tableDefByName(where.tableName);
    if (!named || named->id != def_.id)
        return failOpen(MessageId::FileAccessError,
                        QStringLiteral("no table named \"%1\"").arg(where.tableName), quiet);
    sqlName_ = def_.name;
    insertSql_.clear();  // the file's columns decide them
    fetchByUidSql_.clear();

    // The file is opened for writing unless the mode is ReadOnly.
    auto file = context_.openFile(where.filePath, mode != OpenMode::ReadOnly, quiet, address_);
    if (!file.connection) return false;
    connection_ = file.connection;
    if (!ensureTable(quiet)) return false;
    position_ = 0;
    return true;
}

// If the table is absent, creates it together with its indexes, and the search index for Tasks, in
// one transaction. If it is present, checks its fields, adds folded copies, identity and keys,
// then folds new rows. `again` is false only in the recursive call after a damage report, so a
// repair is tried at most once per open.
bool TableBase::ensureTable(bool quiet, bool again) {
    try {
        auto& exists = connection_->cached(
            QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?"));
        exists.bind(1, sqlName_);
        exists.step();
        const bool present = exists.integer(0) > 0;
        // The cached statement is reset so that it is free for reuse and holds no read on the
        // file.
        exists.reset();
        if (!present) {
            // Emptying never creates: a table not there yet is left for later.
            if (quiet) return failOpen(MessageId::FileAccessError, {}, true);
            try {
                sql::Transaction tx(*connection_);
                connection_->exec(def_.createTableSql());
                for (const auto& k : def_.keys) connection_->exec(def_.createIndexSql(k));
                connection_->exec(def_.createUnfoldedIndexSql());
                connection_->exec(def_.createIdentityIndexSql());
                if (def_.id == TableId::Tasks) search::createIndex(*connection_);
                tx.commit();
            } catch (const sql::Error& e) {
                return failOpen(MessageId::FileCreationError, e.text(), false);
            }
            // A table just made has its identity columns, so the check `hasIdentityColumns` does
            // for a found table is not needed.
            hasIdentity_ = true;
            return true;
        }
        // Every field must be there; anything else is not our table. The
        // folded copies are ours to add when another tool left them out.
        auto info = connection_->prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        info.bind(1, sqlName_);
        QStringList have;
        while (info.step()) have << info.text(0);
        QStringList missingFields, missingCopies;
        for (const auto& c : def_.columns) {
            if (!have.contains(c.name)) missingFields << c.name;
            if (c.keyed && !have.contains(TableDef::foldedColumn(c.name))) missingCopies << TableDef::foldedColumn(c.name);
        }
        if (!missingFields.isEmpty())
            return failOpen(MessageId::FileAccessError,
                            QStringLiteral("the table lacks the fields %1").arg(missingFields.join(QStringLiteral(", "))),
                            quiet);
        // Added copies hold '' in every row. `foldNewRows` below finds those rows through the
        // unfolded condition and fills them in.
        if (!missingCopies.isEmpty() && !addFoldedColumns(missingCopies, quiet)) return false;
        // Identity is given before `hasIdentity_` is read, because `giveRowsIdentity` may add the
        // columns themselves.
        giveRowsIdentity();
        hasIdentity_ = hasIdentityColumns(*connection_, def_);
        if (!keysMatch(*connection_, def_)) {
            if (quiet) return failOpen(MessageId::FileAccessError, {}, true);
            QString error;
            // Keys that do not match are rebuilt through the context, which also owns the message.
            // A failed rebuild fails the open with the rebuild's error text.
            if (!context_.rebuildKeys(*connection_, address_, error)) return failOpen(MessageId::KeyNotBuilt, error, false);
        }
        foldNewRows();
    } catch (const sql::Error& e) {
        if (sql::isDamage(e.code()) && !quiet) {
            // A damaged key met here (before the file's check found it) is
            // cured by the rebuild: the open goes on as a read would.
            if (!again) return failOpen(MessageId::FileDamaged, e.text(), false);  // the rebuilt keys did not cure it
            // After a successful damage report, the whole check runs once more with `again` false.
            if (context_.reportDamage(splitTableAddress(address_).filePath, address_, e.text())) return ensureTable(quiet, false);
            return failOpen(MessageId::FileAccessError, e.text(), true);  // reportDamage has said it
        }
        // The lock flag lets the message tell a locked file from other access errors.
        return failOpen(MessageId::FileAccessError, e.text(), quiet, sql::isLock(e.code()));
    }
    return true;
}

// Each missing copy is added as NOT NULL with default ''. SQLite accepts a NOT NULL column in
// ALTER TABLE only when it has a non-null default. An SQL error here propagates to `ensureTable`'s
// handler.
bool TableBase::addFoldedColumns(const QStringList& missing, bool quiet) {
    if (connection_->isReadOnly())
        return failOpen(MessageId::FileAccessError,
                        QStringLiteral("the table lacks its sort columns and the file is read-only"), quiet);
    sql::Transaction tx(*connection_);
    for (const auto& column : missing)
        connection_->exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT NOT NULL DEFAULT ''").arg(sqlName_, column));
    tx.commit();
    return true;
}

// Compares the stored SQL of each key index, as text, with what the definition would create. The
// identity index is ignored, and the unfolded index is set aside. Any other extra or missing index
// fails the size check: for example, three keys against four remaining indexes gives false.
bool keysMatch(sql::Connection& c, const TableDef& def) {
    auto list = c.prepare(QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?"));
    list.bind(1, def.name);
    QHash<QString, QString> have;
    while (list.step()) have.insert(list.text(0), list.text(1));
    list.reset();
    const QString unfolded = have.take(def.unfoldedIndexName());
    have.remove(def.identityIndexName());  // not a key: ensureIdentity looks after it
    if (have.size() != int(def.keys.size())) return false;
    for (const auto& k : def.keys)
        if (have.value(def.indexName(k)) != def.createIndexSql(k)) return false;
    // A wrong or missing unfolded index is remade in place when the file is writable. It never
    // makes the keys count as mismatched, so a read-only file with a stale one still opens.
    if (unfolded != def.createUnfoldedIndexSql() && !c.isReadOnly()) {
        sql::Transaction tx(c);
        if (!unfolded.isEmpty()) c.exec(QStringLiteral("DROP INDEX %1").arg(def.unfoldedIndexName()));
        c.exec(def.createUnfoldedIndexSql());
        tx.commit();
    }
    return true;
}

// Rows without identity (another tool's) get theirs. Only a table that
// needs it is written, so an open stays a read while another program
// writes; a lock or damage leaves the table as it is (reads report damage,
// and a record without a Uid is found by its position), as a file opened
// read-only is read as it is.
void TableBase::giveRowsIdentity() {
    if (connection_->isReadOnly()) return;
    try {
        // When identity is already complete, no transaction starts, so the open takes no write
        // lock.
        if (hasIdentityColumns(*connection_, def_) && identityComplete(*connection_, def_)) return;
        sql::Transaction tx(*connection_);
        ensureIdentity(*connection_, def_);
        tx.commit();
    } catch (const sql::Error&) {
    }
}

// Rows another tool added carry empty folded copies and so are missing from
// the key orders: found through the helper index, they are folded here.
void TableBase::foldNewRows() {
    // A probe with LIMIT 1 comes first, so a table with no unfolded rows is never written.
    // Otherwise only the unfolded rows are updated. SQL errors propagate to `ensureTable`'s
    // handler.
    if (connection_->isReadOnly()) return;
    auto& any = connection_->cached(
        QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1").arg(sqlName_, def_.unfoldedCondition()));
    const bool found = any.step();
    any.reset();
    if (!found) return;
    connection_->exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(sqlName_, refoldSets(def_), def_.unfoldedCondition()));
}

// The buffer keeps its values; only the connection and position go.
void TableBase::close() {
    connection_.reset();
    position_ = 0;
}

// Stops at the first table that fails to open, leaving the ones opened before it open.
bool TableBase::openWithRelations(OpenMode mode) {
    if (!open(mode)) return false;
    for (TableBase* t : relations_)
        if (!t->open(mode)) return false;
    return true;
}

void TableBase::closeWithRelations() {
    close();
    for (TableBase* t : relations_) t->close();
}

namespace {
// The status text that `change` and `remove` report when the buffer came from a file that has
// since been replaced.
const QString kReplacedFileText = QStringLiteral(
    "another program has put a new file in place of the one this record was read from; the file is read again now");
}

// Returns true only when `work` runs to its end. If the table is not open, it refuses without
// running anything. The work must tolerate a second run, since it is repeated once after a damage
// report that repaired the keys.
bool TableBase::guarded(const std::function<void()>& work) {
    lastStatus_ = {};
    if (!connection_) {
        lastStatus_ = Status::refused(QStringLiteral("the table is not open"));
        return false;
    }
    // Runs at most twice: `again` is true on the first pass and false on the second, so a second
    // failure returns false.
    for (bool again = true;; again = false) {
        try {
            work();
            lastStatus_ = {};
            return true;
        } catch (const sql::Error& e) {
            lastStatus_ = sql::statusOf(e);
            // Keys rebuilt after damage: the read or write is tried once more.
            if (!again || !sql::isDamage(e.code()) ||
                !context_.reportDamage(splitTableAddress(address_).filePath, address_, e.text()))
                return false;
        }
    }
}

// Column 0 is always rowid, then one column per field in definition order (NULL for fields not
// wanted), then Uid and change time, or NULL and 0 without identity. With three fields, Uid is
// column 4, which matches `readRow`'s 1 + 3.
QString TableBase::selectColumns(const QStringList& wanted) const {
    QStringList cols{QStringLiteral("rowid")};
    for (const auto& c : def_.columns) cols << (wanted.isEmpty() || wanted.contains(c.name) ? c.name : QStringLiteral("NULL"));
    if (hasIdentity_) cols << QString::fromLatin1(TableDef::kUidColumn) << QString::fromLatin1(TableDef::kModifiedColumn);
    else cols << QStringLiteral("NULL") << QStringLiteral("0");
    return cols.join(QStringLiteral(", "));
}

// Field values start at column 1, after the rowid that `selectColumns` puts first.
void TableBase::readRow(const sql::Statement& stmt) {
    readBuffer(stmt, 1);
    const int at = 1 + int(def_.columns.size());
    RecordIdentity& id = bufferIdentity();
    id.uid = stmt.text(at);
    id.modified = stmt.integer(at + 1);
}

// Where a change or removal finds its record: by its Uid when it has one,
// so that a position another record took since is never written over.
QString TableBase::whereSameRecord() const {
    // A record with no Uid in a table with identity is matched by rowid and a null Uid. A row that
    // has gained a Uid since then is not written over.
    if (!hasIdentity_) return QStringLiteral("rowid = ?");
    return bufferIdentity().uid.isEmpty() ? QStringLiteral("rowid = ? AND %1 IS NULL").arg(QLatin1String(TableDef::kUidColumn))
                                          : QStringLiteral("%1 = ?").arg(QLatin1String(TableDef::kUidColumn));
}

// Must bind exactly what `whereSameRecord` chose: the Uid when there is one, otherwise the current
// position.
void TableBase::bindSameRecord(sql::Statement& stmt, int index) const {
    if (hasIdentity_ && !bufferIdentity().uid.isEmpty()) stmt.bind(index, bufferIdentity().uid);
    else stmt.bind(index, position_);
}

bool TableBase::followReplacedFile() {
    // Acts only outside a transaction, so work in progress is never cut off. Returns true whenever
    // it closed the table, whether or not it could reopen it.
    if (!connection_ || !sqlite3_get_autocommit(connection_->handle()) || !connection_->hasMoved()) return false;
    const QString path = connection_->path();
    const OpenMode mode = mode_;
    close();
    // A file removed (not replaced) is not made again, empty, by a write.
    if (QFileInfo::exists(path)) open(mode);
    noticeReplacedDatabase(path);
    // Sets the general I/O status only when the reopen left nothing more specific.
    if (!connection_ && lastStatus_.ok())
        lastStatus_ = Status::io(QStringLiteral("another program has removed or replaced the file, and it cannot be opened again"));
    return true;
}

bool TableBase::insert() { return insertRecord(false); }

bool TableBase::insertCopy() { return insertRecord(true); }

// `keepIdentity` (insertCopy) keeps the buffer's Uid and change time. An empty Uid gets a new one
// with a fresh time, and a kept Uid with time 0 gets a fresh time. Without identity columns, the
// buffer's identity is cleared after the insert.
bool TableBase::insertRecord(bool keepIdentity) {
    lastStatus_ = {};
    if (followReplacedFile() && !connection_) return false;
    if (isReadOnly()) {
        lastStatus_ = Status::readOnly(QStringLiteral("the file is open read-only"));
        return false;
    }
    // Made once per open: an import inserts many records.
    if (insertSql_.isEmpty()) {
        QStringList cols;
        for (const auto& c : def_.columns) cols << c.name;
        for (const auto& c : def_.columns)
            if (c.keyed) cols << TableDef::foldedColumn(c.name);
        // Fields, then folded copies, come before the identity. With 5 fields of which 2 are
        // keyed, Uid binds at 8 and the change time at 9.
        insertIdentityAt_ = int(cols.size()) + 1;
        if (hasIdentity_) cols << QString::fromLatin1(TableDef::kUidColumn) << QString::fromLatin1(TableDef::kModifiedColumn);
        insertSql_ = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(sqlName_, cols.join(QStringLiteral(", ")), placeholders(int(cols.size())));
    }
    return guarded([&] {
        const int identityAt = insertIdentityAt_;
        auto& stmt = connection_->cached(insertSql_);
        RecordIdentity id = keepIdentity ? bufferIdentity() : RecordIdentity{};
        if (id.uid.isEmpty()) id = {newUid(), nextModifiedTime(0)};
        else if (id.modified == 0) id.modified = nextModifiedTime(0);
        bindBuffer(stmt, 1);
        if (hasIdentity_) {
            stmt.bind(identityAt, id.uid);
            stmt.bind(identityAt + 1, id.modified);
        } else {
            id = {};
        }
        stmt.run();
        // The new row becomes the current record, so a following `change` or `remove` acts on it.
        position_ = connection_->lastInsertRowid();
        bufferIdentity() = id;
    });
}

// A replaced file fails the change as not found, because the buffer was read from the old file.
bool TableBase::change() {
    if (followReplacedFile()) {
        lastStatus_ = Status::notFound(kReplacedFileText);
        return false;
    }
    if (isReadOnly()) {
        lastStatus_ = Status::readOnly(QStringLiteral("the file is open read-only"));
        return false;
    }
    bool found = false;
    qint64 modified = 0;
    const bool ok = guarded([&] {
        QStringList sets;
        for (const auto& c : def_.columns) sets << c.name + QStringLiteral(" = ?");
        for (const auto& c : def_.columns)
            if (c.keyed) sets << TableDef::foldedColumn(c.name) + QStringLiteral(" = ?");
        // The change time only ever grows, whatever another program's clock said.
        const QString modifiedColumn = QString::fromLatin1(TableDef::kModifiedColumn);
        // The change time is always the last parameter of SET: a stored 2000 against a clock
        // reading of 1500 gives 2001.
        if (hasIdentity_) sets << QStringLiteral("%1 = max(%1 + 1, ?)").arg(modifiedColumn);
        auto& stmt = connection_->cached(QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
                                             .arg(sqlName_, sets.join(QStringLiteral(", ")), whereSameRecord(),
                                                  hasIdentity_ ? modifiedColumn : QStringLiteral("0")));
        bindBuffer(stmt, 1);
        if (hasIdentity_) stmt.bind(int(sets.size()), nextModifiedTime(0));
        // The record parameter follows the SET list. With 5 fields, 2 keyed and identity, there
        // are 8 sets: the time binds at 8 and the record at 9.
        bindSameRecord(stmt, int(sets.size()) + 1);
        found = stmt.step();
        if (found) modified = stmt.integer(0);
        stmt.reset();
    });
    // Zero rows updated means another program removed the record, or gave it a Uid, since it was
    // read.
    if (ok && !found) lastStatus_ = Status::notFound(QStringLiteral("the record no longer exists"));
    if (ok && found && hasIdentity_) bufferIdentity().modified = modified;
    return ok && found;
}

bool TableBase::remove() {
    if (followReplacedFile()) {
        lastStatus_ = Status::notFound(kReplacedFileText);
        return false;
    }
    if (isReadOnly()) {
        lastStatus_ = Status::readOnly(QStringLiteral("the file is open read-only"));
        return false;
    }
    bool found = false;
    const bool ok = guarded([&] {
        auto& stmt = connection_->cached(QStringLiteral("DELETE FROM %1 WHERE %2").arg(sqlName_, whereSameRecord()));
        bindSameRecord(stmt, 1);
        stmt.run();
        found = connection_->changes() > 0;
    });
    if (ok && !found) lastStatus_ = Status::notFound(QStringLiteral("the record no longer exists"));
    // After a removal, no record is current.
    if (ok && found) position_ = 0;
    return ok && found;
}

// `lastMissed_` tells a record that is gone from a read that failed.
bool TableBase::fetchPosition(qint64 rowid) {
    bool found = false;
    lastMissed_ = false;
    const bool ok = guarded([&] {
        auto& stmt = connection_->cached(
            QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(selectColumns(), sqlName_));
        stmt.bind(1, rowid);
        if (stmt.step()) {
            readRow(stmt);
            position_ = rowid;
            found = true;
        }
        stmt.reset();
    });
    if (ok && !found) {
        lastStatus_ = Status::notFound(QStringLiteral("the record no longer exists"));
        lastMissed_ = true;
    }
    return ok && found;
}

bool TableBase::fetchRecord(qint64 rowid, const QString& uid) {
    // Without a Uid, or in a table without identity, the record is found by its position.
    if (uid.isEmpty() || !hasIdentity_) return fetchPosition(rowid);
    bool found = false;
    lastMissed_ = false;
    const bool ok = guarded([&] {
        // The statement is built once per open; `open` clears it because `hasIdentity_` can differ
        // from file to file.
        if (fetchByUidSql_.isEmpty())
            fetchByUidSql_ = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(selectColumns(), sqlName_, QLatin1String(TableDef::kUidColumn));
        auto& stmt = connection_->cached(fetchByUidSql_);
        stmt.bind(1, uid);
        if (stmt.step()) {
            readRow(stmt);
            position_ = stmt.integer(0);
            found = true;
        }
        stmt.reset();
    });
    if (ok && !found) {
        lastStatus_ = Status::notFound(QStringLiteral("the record no longer exists"));
        lastMissed_ = true;
    }
    return ok && found;
}

// Keyed text components are given in stored, folded form, matching the folded columns the keys
// compare; other components keep their raw value.
QVariantList TableBase::bufferKeyValues(const KeyDef& key) const {
    QVariantList values;
    for (const auto& c : key.components) {
        const int i = def_.columnIndex(c);
        const QVariant v = fieldValue(i);
        values << (def_.columns[i].keyed
                       ? QVariant(foldedText(storedText(v.toString(), def_.columns[i].width)))
                       : v);
    }
    return values;
}

KeyPosition TableBase::keyPosition(const KeyDef* key) const {
    // Without a key, only the position orders records.
    return {key ? bufferKeyValues(*key) : QVariantList{}, position_};
}

// Finds the first record, in key order with rowid breaking ties, whose key components equal the
// buffer's, and makes it current.
bool TableBase::fetch(const KeyDef& key) {
    const QVariantList values = bufferKeyValues(key);
    // A key holds no record whose components are all empty.
    bool allEmpty = true;
    for (const auto& v : values)
        if (v.typeId() == QMetaType::QString ? !v.toString().isEmpty() : v.toLongLong() != 0) allEmpty = false;
    if (allEmpty) {
        lastStatus_ = Status::notFound(QStringLiteral("no record with that key"));
        return false;
    }
    bool found = false;
    const bool ok = guarded([&] {
        const QStringList cols = def_.keyColumns(key);
        QStringList terms;
        for (const auto& c : cols) terms << c + QStringLiteral(" = ?");
        auto& stmt = connection_->cached(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 AND %4 ORDER BY %5, rowid LIMIT 1")
                .arg(selectColumns(), sqlName_, def_.keyCondition(key),
                     terms.join(QStringLiteral(" AND ")), cols.join(QStringLiteral(", "))));
        for (int i = 0; i < values.size(); ++i) stmt.bind(i + 1, values[i]);
        if (stmt.step()) {
            readRow(stmt);
            position_ = stmt.integer(0);
            found = true;
        }
        stmt.reset();
    });
    if (ok && !found) lastStatus_ = Status::notFound(QStringLiteral("no record with that key"));
    return ok && found;
}

// Refused unless the table was opened Exclusive. The exclusive transaction keeps other connections
// from reading or writing while the rows go.
bool TableBase::empty() {
    if (mode_ != OpenMode::Exclusive) {
        lastStatus_ = Status::refused(QStringLiteral("the table is not open exclusively"));
        return false;
    }
    return guarded([&] {
        sql::Transaction tx(*connection_, "BEGIN EXCLUSIVE");
        if (def_.id == TableId::Tasks) search::emptyTasks(*connection_);
        else connection_->exec(QStringLiteral("DELETE FROM %1").arg(sqlName_));
        tx.commit();
        position_ = 0;
    });
}

QString TableBase::countSql(const KeyDef* key, const Filter& filter) const {
    QStringList where;
    if (key)
        where << (filter.isEmpty() || filter.narrowsKey(key->components) ? def_.keyCondition(*key)
                                                                               : def_.keyConditionUnindexed(*key));
    if (!filter.isEmpty()) where << filter.sql();
    QString sql = QStringLiteral("SELECT count(*) FROM %1").arg(def_.name);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    return sql;
}

// Returns -1 when the query fails; the status then holds the reason.
qint64 TableBase::count(const KeyDef* key, const Filter& filter) {
    qint64 n = -1;
    guarded([&] {
        auto& stmt = connection_->cached(countSql(key, filter));
        for (int i = 0; i < filter.parameters().size(); ++i) stmt.bind(i + 1, filter.parameters()[i]);
        stmt.step();
        n = stmt.integer(0);
        stmt.reset();
    });
    return n;
}

// Counts the records that come before `at` in key order, then rowid, using a row-value comparison,
// which gives `at`'s zero-based rank. With values ("b") and rowid 7, the rows counted are those
// where (key, rowid) < ("b", 7). Returns -1 on failure.
qint64 TableBase::rankOf(const KeyDef* key, const Filter& filter, const KeyPosition& at) {
    qint64 n = -1;
    guarded([&] {
        QStringList cols = key ? def_.keyColumns(*key) : QStringList{};
        cols << QStringLiteral("rowid");
        QStringList where;
        if (key) where << def_.keyCondition(*key);
        if (!filter.isEmpty()) where << filter.sql();
        where << QStringLiteral("%1 < (%2)").arg(tupleOf(cols), placeholders(int(cols.size())));
        auto& stmt = connection_->cached(QStringLiteral("SELECT count(*) FROM %1 WHERE %2")
                                             .arg(sqlName_, where.join(QStringLiteral(" AND "))));
        int p = 1;
        for (const auto& v : filter.parameters()) stmt.bind(p++, v);
        for (const auto& v : at.values) stmt.bind(p++, v);
        stmt.bind(p, at.rowid);
        stmt.step();
        n = stmt.integer(0);
        stmt.reset();
    });
    return n;
}

// Reads up to `limit` rows, in key order then rowid order, forward or backward, handing each rowid
// to `onRow`. After starts strictly past `from`, including its rowid. AtOrAfterValues compares key
// values only, so equal keys are included. Any other start reads from the first row. Returns the
// number of rows handed out, or -1.
int TableBase::readPage(const KeyDef* key, const Filter& filter, Direction dir, StartKind kind,
                        const KeyPosition& from, int limit, const std::function<void(qint64)>& onRow) {
    int rows = 0;
    const bool ok = guarded([&] {
        // A second try (after damaged keys were rebuilt) meets the rows
        // already handed out first, in the same order: they are skipped.
        int seen = 0;
        const QStringList keyCols = key ? def_.keyColumns(*key) : QStringList{};
        QStringList orderCols = keyCols;
        orderCols << QStringLiteral("rowid");
        const bool forward = dir == Direction::Forward;
        QStringList where;
        if (key) where << def_.keyCondition(*key);
        if (!filter.isEmpty()) where << filter.sql();
        if (kind == StartKind::After)
            where << QStringLiteral("%1 %2 (%3)").arg(tupleOf(orderCols), forward ? QStringLiteral(">") : QStringLiteral("<"),
                                                       placeholders(int(orderCols.size())));
        else if (kind == StartKind::AtOrAfterValues && key)
            where << QStringLiteral("%1 %2 (%3)").arg(tupleOf(keyCols), forward ? QStringLiteral(">=") : QStringLiteral("<="),
                                                       placeholders(int(keyCols.size())));
        QStringList order;
        // Backward reads reverse both the comparison and every ordering column, so rowid still
        // breaks ties consistently.
        for (const auto& c : orderCols) order << c + (forward ? QString() : QStringLiteral(" DESC"));
        QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selectColumns(wantedFields_), sqlName_);
        if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
        sql += QStringLiteral(" ORDER BY %1 LIMIT ?").arg(order.join(QStringLiteral(", ")));
        auto& stmt = connection_->cached(sql);
        int p = 1;
        for (const auto& v : filter.parameters()) stmt.bind(p++, v);
        if (kind == StartKind::After) {
            for (const auto& v : from.values) stmt.bind(p++, v);
            stmt.bind(p++, from.rowid);
        } else if (kind == StartKind::AtOrAfterValues && key) {
            for (const auto& v : from.values) stmt.bind(p++, v);
        }
        stmt.bind(p, qint64(limit));
        try {
            while (stmt.step()) {
                // `rows` lives outside the lambda, so a second run skips exactly the rows the
                // first run had already handed out.
                if (seen++ < rows) continue;
                readRow(stmt);
                ++rows;
                onRow(stmt.integer(0));
            }
        } catch (...) {
            stmt.reset();
            throw;
        }
        stmt.reset();
    });
    return ok ? rows : -1;
}

// Not run through `guarded`: an error is not retried, and damage is only reported. `onRow`
// returning false stops the scan early without failing it. Each row becomes the current record
// before `onRow` sees it.
bool TableBase::scan(const KeyDef* key, const Filter& filter, const std::function<bool(qint64)>& onRow) {
    lastStatus_ = {};
    if (!connection_) {
        lastStatus_ = Status::refused(QStringLiteral("the table is not open"));
        return false;
    }
    QStringList where;
    if (key) where << def_.keyCondition(*key);
    if (!filter.isEmpty()) where << filter.sql();
    QStringList order = key ? def_.keyColumns(*key) : QStringList{};
    order << QStringLiteral("rowid");
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selectColumns(), sqlName_);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    try {
        // Not cached: the statement must let go of its read lock when done.
        auto stmt = connection_->prepare(sql);
        int p = 1;
        for (const auto& v : filter.parameters()) stmt.bind(p++, v);
        while (stmt.step()) {
            readRow(stmt);
            position_ = stmt.integer(0);
            if (!onRow(position_)) break;
        }
    } catch (const sql::Error& e) {
        lastStatus_ = sql::statusOf(e);
        if (sql::isDamage(e.code())) context_.reportDamage(splitTableAddress(address_).filePath, address_, e.text());
        return false;
    }
    return true;
}

// Opens only the tables that are still closed. On the first failure it stops with `opened_` false;
// the tables it opened before are still closed by the destructor.
TablesForCall::TablesForCall(std::initializer_list<TableBase*> tables) {
    for (TableBase* t : tables) {
        if (t->isOpen()) continue;
        if (!t->open()) {
            opened_ = false;
            return;
        }
        openedHere_.push_back(t);
    }
}

TablesForCall::~TablesForCall() {
    for (TableBase* t : openedHere_) t->close();
}

// --- Tasks -----------------------------------------------------------------

TasksTable::TasksTable(WindowContext& context, bool archiveTwin)
    : Table<TaskRecord>(context, TableId::Tasks), archiveTwin_(archiveTwin) {}

void TasksTable::prepareNew() {
    buffer_ = TaskRecord{};
    // The archive twin starts from a blank record with no defaults.
    if (archiveTwin_) return;
    buffer_.Priority = Medium;
    buffer_.Status = Pending;
    buffer_.StartDate = today();
    buffer_.EnterDate = today();
}

bool TasksTable::validatePercentComplete(bool showMessage) {
    // Only the upper bound is checked here; the archive twin accepts any value.
    if (archiveTwin_ || buffer_.PercentComplete <= 100) return true;
    if (showMessage)
        context().messages().show(makeMessage(MessageId::RangeError, {{}, {}, QStringLiteral("Percent Complete"),
                                                                      QStringLiteral("0 .. 100")}));
    return false;
}

// Binds every field in `taskFields` order, numbers as integers and texts in stored form, and then
// the folded copies of the keyed texts. This matches the column order in `insertRecord` and the
// SET order in `change`.
void TasksTable::bindBuffer(sql::Statement& s, int i) const {
    QString folded[kTaskFieldCount];
    int keyed = 0;
    for (const TaskField& f : taskFields()) {
        if (!f.isText()) {
            s.bind(i++, f.value(buffer_).toLongLong());
            continue;
        }
        const QString& text = buffer_.*std::get<QString TaskRecord::*>(f.member);
        // The memo keeps its blanks; the other texts are stored as keys compare them.
        const QString stored = f.form == TaskField::Form::Memo ? text.left(f.width) : storedText(text, f.width);
        if (f.keyed) folded[keyed++] = foldedText(stored);
        s.bind(i++, stored);
    }
    for (int k = 0; k < keyed; ++k) s.bind(i++, folded[k]);
}

// Reads in the same field order as `bindBuffer`, from column `i` on.
void TasksTable::readBuffer(const sql::Statement& s, int i) {
    for (const TaskField& f : taskFields()) {
        if (f.isText()) buffer_.*std::get<QString TaskRecord::*>(f.member) = s.text(i++);
        else f.setValue(buffer_, s.integer(i++));
    }
}

QVariant TasksTable::fieldValue(int column) const {
    // An out-of-range column gives an invalid QVariant.
    return column >= 0 && column < kTaskFieldCount ? taskFields()[column].value(buffer_) : QVariant();
}

// --- Category, Owner, Company ----------------------------------------------

LookupTable::LookupTable(WindowContext& context, TableId id) : Table<LookupRecord>(context, id) {}

void LookupTable::bindBuffer(sql::Statement& s, int i) const {
    // The value is stored at width 100, followed by its folded copy.
    const QString value = storedText(buffer_.Value, 100);
    s.bind(i++, value);
    s.bind(i, foldedText(value));
}

void LookupTable::readBuffer(const sql::Statement& s, int i) { buffer_.Value = s.text(i); }

// The record has one field, so every column index gives it.
QVariant LookupTable::fieldValue(int) const { return buffer_.Value; }

}  // namespace ostrelin
