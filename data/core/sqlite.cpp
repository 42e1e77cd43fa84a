/*
 * Wraps SQLite connections, statements and transactions, turning failure codes into Error
 * exceptions and errors into Status kinds. A Connection owns the handle and a cache of prepared
 * statements. A Statement binds, steps and reads rows. A Transaction begins on construction and
 * rolls back unless committed. Wherever a statement or transaction can end, noteCommittedWrites
 * compares the connection's total of changed rows with the last announced total. Once autocommit
 * is back, it runs the after-writes hook and announces the path through StoreChanges.
 */
#include "data/core/sqlite.h"

#include "data/core/store_changes.h"

#include <QStringDecoder>
#include <cstring>

namespace ostrelin::sql {

Error::Error(int code, const QString& text)
    : std::runtime_error(text.toStdString()), code_(code), text_(text) {}

// With extended result codes on, the primary code sits in the low byte, so SQLITE_CORRUPT_VTAB
// still counts as damage.
bool isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool isLock(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Checked in this order: damage, then lock, then read-only; any other code is reported as I/O.
Status statusOf(const Error& error) {
    if (isDamage(error.code())) return Status::damaged(error.text());
    if (isLock(error.code())) return Status::locked(error.text());
    if ((error.code() & 0xff) == SQLITE_READONLY) return Status::readOnly(error.text());
    return Status::io(error.text());
}

Connection::Connection(const QString& path, Mode mode, bool create) : path_(path) {
    int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create && mode == Mode::ReadWrite) flags |= SQLITE_OPEN_CREATE;
    // NOMUTEX leaves the handle without locks of its own, so one connection must not be used by
    // two threads at once.
    flags |= SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails; its message is then more
        // specific than the code's text, and the handle still has to be closed.
        const QString text = db_ ? QString::fromUtf8(sqlite3_errmsg(db_))
                                 : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(rc, text);
    }
    // Extended codes keep their detail in errors, while isDamage and isLock mask them down to the
    // primary code.
    sqlite3_extended_result_codes(db_, 1);
    // Files are shared with other tools; never trust code stored in them.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Triggers and views another tool stored in the file must not make the
    // program do more than read and write its tables (the store notes its
    // own changes through the pre-update hook instead: task_search.h).
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
}

Connection::~Connection() {
    // Cached statements are finalized first; with statements still open, sqlite3_close_v2 only
    // defers the close.
    cache_.clear();
    sqlite3_close_v2(db_);
}

void Connection::throwLastError(int code) const {
    throw Error(code, QString::fromUtf8(sqlite3_errmsg(db_)));
}

void Connection::exec(const QString& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString text = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(err);
        throw Error(rc, text);
    }
    // BEGIN, COMMIT, ROLLBACK and plain statements all pass here, so the COMMIT run through exec
    // is where a transaction's rows get announced.
    noteCommittedWrites();
}

void Connection::noteCommittedWrites() {
    // Inside a transaction nothing has been committed yet; the later COMMIT comes back here with
    // the full total.
    if (!sqlite3_get_autocommit(db_)) return;  // still inside a transaction
    // Counts rows a rollback undid too: a listener then finds nothing new.
    const qint64 total = sqlite3_total_changes64(db_);
    // Example: a committed insert of 3 rows moves the total from 10 to 13 and is announced once;
    // another call at 13 does nothing.
    if (total == announcedChanges_) return;
    announcedChanges_ = total;
    // The total is recorded even while PrivateWrites is alive, so rows written to temporary tables
    // are not announced by a later call either.
    if (privateWrites_ > 0) return;
    if (afterWrites_) afterWrites_(*this);
    StoreChanges::instance().announce(path_);
}

Statement Connection::prepare(const QString& sql) { return Statement(*this, sql); }

Statement& Connection::cached(const QString& sql) {
    // operator[] inserts an empty slot first; if preparing throws, the slot is erased so that a
    // later call tries again instead of finding an empty pointer.
    auto& slot = cache_[sql];
    if (!slot) {
        try {
            slot = std::make_unique<Statement>(*this, sql);
        } catch (...) {
            cache_.erase(sql);
            throw;
        }
    }
    // The reference stays valid while the connection lives, because unordered_map elements keep
    // their address on insertion and the cache is cleared only in the destructor.
    return *slot;
}

qint64 Connection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
bool Connection::isReadOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }
bool Connection::hasMoved() const {
    int moved = 0;
    // A failed file-control call counts as not moved.
    return sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

Statement::Statement(Connection& connection, const QString& sql) : connection_(&connection) {
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(connection.handle(), utf8.constData(), int(utf8.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) connection.throwLastError(rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), stmt_(other.stmt_) {
    // The moved-from object's destructor then finalizes a null pointer, which SQLite ignores.
    other.stmt_ = nullptr;
}

void Statement::bind(int index, qint64 value) { sqlite3_bind_int64(stmt_, index, value); }

void Statement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed when this returns.
    sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, const QVariant& value) {
    if (!value.isValid()) {
        if (const int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) connection_->throwLastError(rc);
        return;
    }
    // A string binds as text; any other valid type goes through toLongLong, so a bool binds as 0
    // or 1.
    if (value.typeId() == QMetaType::QString)
        bind(index, value.toString());
    else
        bind(index, value.toLongLong());
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        // A write outside a transaction has committed by the time the step reports DONE, so it is
        // announced here.
        connection_->noteCommittedWrites();
        return false;
    }
    // The statement is reset before throwing, so a cached statement can be stepped again; the
    // step's code is kept for the Error.
    const int code = rc;
    sqlite3_reset(stmt_);
    connection_->throwLastError(code);
    return false;
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    // A write stopped at its first row (RETURNING) commits here.
    connection_->noteCommittedWrites();
}

void Statement::run() {
    try {
        while (step()) {
        }
    } catch (...) {
        // Reset on both paths, so a cached statement is not left in the middle of a run.
        reset();
        throw;
    }
    reset();
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

qint64 Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

QString Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // QString::fromUtf8 drops a U+FEFF that a text begins with, taking it for
    // a byte-order mark; a stored text keeps it.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(data, size));
    }
    return QString::fromUtf8(data, size);
}

QByteArray Statement::bytes(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // Read through the text accessor, so a number or blob comes back as SQLite's text form of it.
    return QByteArray(data, sqlite3_column_bytes(stmt_, column));
}

QVariant Statement::value(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return QVariant(integer(column));
    case SQLITE_NULL: return QVariant();
    // Every other type, reals and blobs included, comes back as text.
    default: return QVariant(text(column));
    }
}

Transaction::Transaction(Connection& connection, const char* begin) : connection_(connection) {
    // The default BEGIN IMMEDIATE takes the write lock at once, so a lock conflict shows up here
    // rather than at the first write.
    connection_.exec(QString::fromLatin1(begin));
}

Transaction::~Transaction() {
    // After commit() there is nothing left to roll back.
    if (!open_) return;
    try {
        connection_.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
        // The transaction may already have been rolled back by SQLite itself.
    }
}

void Transaction::commit() {
    // The hook runs inside the transaction; if it throws, open_ stays true and the destructor
    // rolls back.
    connection_.runBeforeCommit();
    connection_.exec(QStringLiteral("COMMIT"));
    // Cleared only after COMMIT succeeds; a failed COMMIT leaves the rollback to the destructor.
    open_ = false;
}

}  // namespace ostrelin::sql
