#pragma once
// A thin RAII layer over the SQLite C library.
#include "data/core/status.h"

#include <QHashFunctions>
#include <QString>
#include <QVariant>
#include <sqlite3.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace ostrelin::sql {

class Error : public std::runtime_error {
public:
    Error(int code, const QString& text);
    int code() const { return code_; }
    QString text() const { return text_; }

private:
    int code_;
    QString text_;
};

// SQLite says the file is damaged (a page or the header is not as it must be).
bool isDamage(int code);
// Another connection holds the file (or a table) locked.
bool isLock(int code);
// The error as the store reports it: damaged, locked, read-only or I/O.
Status statusOf(const Error& error);

class Statement;

class Connection {
public:
    enum class Mode { ReadWrite, ReadOnly };
    // Opens an existing file, or creates it in ReadWrite mode with create = true.
    Connection(const QString& path, Mode mode, bool create);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const QString& sql);
    Statement prepare(const QString& sql);
    // A cached statement for SQL that is run over and over (reads, writes).
    Statement& cached(const QString& sql);
    qint64 lastInsertRowid() const;
    int changes() const;
    bool isReadOnly() const;
    // The path names another file than the one opened (another program
    // moved a file over it, or removed it): writes would fail.
    bool hasMoved() const;
    QString path() const { return path_; }
    sqlite3* handle() const { return db_; }
    void throwLastError(int code) const;
    // Announces (StoreChanges) the rows this connection changed once they
    // are committed: called where a statement or a transaction may end.
    void noteCommittedWrites();
    // While one is alive, what the connection writes is its own (temporary
    // tables, which no other connection sees) and is not announced.
    class PrivateWrites {
    public:
        explicit PrivateWrites(Connection& c) : c_(c) { ++c_.privateWrites_; }
        ~PrivateWrites() { --c_.privateWrites_; }
        PrivateWrites(const PrivateWrites&) = delete;
        PrivateWrites& operator=(const PrivateWrites&) = delete;

    private:
        Connection& c_;
    };
    // Work that belongs to every write transaction of this connection (an
    // index kept beside the rows): run by Transaction::commit() just before
    // COMMIT, inside the transaction; what it throws rolls it back.
    void setBeforeCommit(std::function<void(Connection&)> work) { beforeCommit_ = std::move(work); }
    void runBeforeCommit() {
        if (beforeCommit_) beforeCommit_(*this);
    }
    // The same for a statement that wrote outside a transaction: called once
    // it has committed.
    void setAfterWrites(std::function<void(Connection&)> work) { afterWrites_ = std::move(work); }
    // Keeps an object the connection's hooks use alive as long as the connection.
    void keep(std::shared_ptr<void> object) { kept_.push_back(std::move(object)); }

private:
    sqlite3* db_ = nullptr;
    qint64 announcedChanges_ = 0;  // the connection's total of changed rows last announced
    int privateWrites_ = 0;        // PrivateWrites alive
    QString path_;
    std::unordered_map<QString, std::unique_ptr<Statement>> cache_;
    std::function<void(Connection&)> beforeCommit_, afterWrites_;
    std::vector<std::shared_ptr<void>> kept_;
};

class Statement {
public:
    Statement(Connection& connection, const QString& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    void bind(int index, qint64 value);
    void bind(int index, const QString& value);
    void bind(int index, const QVariant& value);  // integer or text; NULL for an invalid QVariant
    bool step();   // true while a row is available
    void reset();  // also clears the bindings
    void run();    // step through to the end, then reset

    int columnCount() const;
    qint64 integer(int column) const;
    QString text(int column) const;
    QByteArray bytes(int column) const;  // a text's bytes as stored, unchecked
    QVariant value(int column) const;

private:
    Connection* connection_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Begins on construction, rolls back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Connection& connection, const char* begin = "BEGIN IMMEDIATE");
    ~Transaction();
    void commit();

private:
    Connection& connection_;
    bool open_ = true;
};

}  // namespace ostrelin::sql
