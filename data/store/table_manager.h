#pragma once
// Table managers: one instance per table and window context, each with its
// own record buffer. Records are read in the order of a key, fetched by key,
// inserted from the buffer, and changed or deleted at the current position.
#include "data/filter/filter.h"
#include "data/core/messages.h"
#include "data/core/records.h"
#include "data/core/sqlite.h"
#include "data/core/tables.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace ostrelin {

class WindowContext;

// Drops every index of a table and makes its keys anew, folding every row's
// copies again first (another tool may have left them stale). One transaction.
bool rebuildTableKeys(sql::Connection& c, const TableDef& def, QString& error);
// Whether the table's keys in the file are ours exactly, and no others. The
// helper index of rows without folded copies is not a key: when it is
// missing (a file of an older version) it is made quietly.
bool keysMatch(sql::Connection& c, const TableDef& def);

enum class OpenMode {
    ReadWrite,  // created when missing; falls back to read-only when access is denied
    ReadOnly,
    Exclusive,  // for emptying: never created, failures are not reported
};

// Where a record stands in a key order: the key's stored values and its rowid.
struct KeyPosition {
    QVariantList values;
    qint64 rowid = 0;
};

class TableBase {
public:
    TableBase(WindowContext& context, TableId id);
    virtual ~TableBase();
    TableBase(const TableBase&) = delete;
    TableBase& operator=(const TableBase&) = delete;

    const TableDef& def() const { return def_; }
    WindowContext& context() const { return context_; }

    // Opens through the table file name the context's paths give now.
    bool open(OpenMode mode = OpenMode::ReadWrite);
    void close();
    bool isOpen() const { return connection_ != nullptr; }
    bool isReadOnly() const;
    QString openedAddress() const { return address_; }  // table file name it was opened with

    // The tables opened and closed together with this one.
    void setRelations(std::vector<TableBase*> related) { relations_ = std::move(related); }
    bool openWithRelations(OpenMode mode = OpenMode::ReadWrite);
    void closeWithRelations();

    // Position of the record in the buffer (its rowid), 0 when none.
    qint64 position() const { return position_; }

    // Record operations; on failure they return false and lastStatus() says why.
    // When another program has put a new file in place of the one opened,
    // the table opens the file the path names now first (and tells the
    // handler of replaced files): an insert goes into it, while a change or
    // a removal is refused, since its position belongs to the old file.
    // A record is found for a change or removal by its Uid (the buffer's),
    // never by a position another record may have taken since; a record
    // without one (another tool's, read before it got one) by its position.
    // An insert gives the record a new Uid, whatever the buffer held; a
    // copy of a record from elsewhere (Repair, an import of our own file)
    // keeps the buffer's Uid and change time (a new Uid when it has none).
    bool insert();
    bool insertCopy();
    bool change();
    bool remove();
    bool fetchPosition(qint64 rowid);           // the record at a position
    // The record with the Uid `uid` (at the position `rowid` when it has
    // none); lastMissedRecord() when no record is that one any more.
    bool fetchRecord(qint64 rowid, const QString& uid);
    // Whether the table in the file has identity columns (an older file
    // opened read-only may lack them: its records then have none).
    bool hasIdentity() const { return hasIdentity_; }
    bool fetch(const KeyDef& key);              // first record with the buffer's key values
    bool empty();                               // all records; needs OpenMode::Exclusive
    // Why the last operation failed (ok when it did not): its kind and text.
    const Status& lastStatus() const { return lastStatus_; }
    QString lastError() const { return lastStatus_.text(); }
    // Whether the last fetch failed because no record is stored there.
    bool lastMissedRecord() const { return lastMissed_; }

    // Number of records in a key (all records with key == nullptr) that pass the filter.
    qint64 count(const KeyDef* key = nullptr, const Filter& filter = {});
    QString countSql(const KeyDef* key, const Filter& filter) const;  // what count() runs
    // Zero-based place of a position within a key order (for scroll bars).
    qint64 rankOf(const KeyDef* key, const Filter& filter, const KeyPosition& at);

    // The hint that a long sequential read follows (reads larger pages).
    void setQuickScan(bool on) { quickScan_ = on; }
    bool quickScan() const { return quickScan_; }
    // The hint that a Reader needs only these fields for a while (all of
    // them when empty): the others are left empty in the records it reads,
    // which saves reading them (the notes, above all).
    void setWantedFields(QStringList fields) { wantedFields_ = std::move(fields); }

    KeyPosition keyPosition(const KeyDef* key) const;  // of the record in the buffer

    // Raw page read used by Reader: rows after/before `from` in key order.
    enum class Direction { Forward, Backward };
    enum class StartKind { Edge, After, AtOrAfterValues };
    int readPage(const KeyDef* key, const Filter& filter, Direction dir, StartKind kind,
                 const KeyPosition& from, int limit,
                 const std::function<void(qint64 rowid)>& onRow);  // buffer holds the row

    // Reads every record of a key (all records in stored order with
    // key == nullptr) that passes the filter, through one statement: the
    // read sees the table as it was when it began, and holds a read lock
    // until it ends. The buffer holds each record while onRow runs; onRow
    // returns false to stop early. False (lastError() says why) on failure.
    bool scan(const KeyDef* key, const Filter& filter, const std::function<bool(qint64 rowid)>& onRow);

    // Makes a record read elsewhere (by a Reader) the current one.
    void setPosition(qint64 rowid) { position_ = rowid; }

    sql::Connection* connection() const { return connection_.get(); }

    // Opens the file the path names now when it is no longer the one opened
    // (outside a transaction only); true when it did.
    bool followReplacedFile();

protected:
    void setLastStatus(Status status) { lastStatus_ = std::move(status); }
    virtual void bindBuffer(sql::Statement& stmt, int first) const = 0;  // fields, then folded keys
    virtual void readBuffer(const sql::Statement& stmt, int first) = 0;  // fields in order
    virtual void clearBuffer() = 0;
    virtual QVariant fieldValue(int column) const = 0;
    virtual RecordIdentity& bufferIdentity() = 0;
    virtual const RecordIdentity& bufferIdentity() const = 0;

    QString selectColumns(const QStringList& wanted = {}) const;  // "rowid, <fields>, Uid, Modified"; NULL for fields not wanted
    void readRow(const sql::Statement& stmt);  // a row selected with selectColumns()

private:
    bool failOpen(MessageId id, const QString& errorText, bool quiet, bool lock = false);
    // `again`: a damage met here that rebuilding the keys cures is tried once more.
    bool ensureTable(bool quiet, bool again = true);
    bool addFoldedColumns(const QStringList& missing, bool quiet);
    void foldNewRows();
    void giveRowsIdentity();
    bool guarded(const std::function<void()>& work);
    bool insertRecord(bool keepIdentity);
    QString whereSameRecord() const;
    void bindSameRecord(sql::Statement& stmt, int index) const;
    QVariantList bufferKeyValues(const KeyDef& key) const;

    WindowContext& context_;
    const TableDef& def_;
    std::shared_ptr<sql::Connection> connection_;
    QString address_;
    QString sqlName_;
    QString insertSql_, fetchByUidSql_;  // made at their first use after an open
    int insertIdentityAt_ = 0;
    OpenMode mode_ = OpenMode::ReadWrite;
    std::vector<TableBase*> relations_;
    qint64 position_ = 0;
    Status lastStatus_;
    bool lastMissed_ = false;
    bool quickScan_ = false;
    QStringList wantedFields_;
    bool hasIdentity_ = false;
};

// Opens, for one procedure call, those of its tables that the caller's
// context does not have open yet, and closes only those again when it goes:
// the caller's open tables stay open. (A table already open counts as opened.)
class TablesForCall {
public:
    explicit TablesForCall(std::initializer_list<TableBase*> tables);
    ~TablesForCall();
    TablesForCall(const TablesForCall&) = delete;
    TablesForCall& operator=(const TablesForCall&) = delete;
    bool opened() const { return opened_; }

private:
    std::vector<TableBase*> openedHere_;
    bool opened_ = true;
};

enum class ChangeOutcome { Written, ChangedElsewhere, DeletedElsewhere, Failed };

template <class Record>
class Table : public TableBase {
public:
    using TableBase::TableBase;
    Record& buffer() { return buffer_; }
    const Record& buffer() const { return buffer_; }
    void clear() { clearBuffer(); }

    // Writes the buffer back over the record at its position, but only while
    // the stored record still equals `asRead`: when another window or program
    // changed it since it was read, nothing is written and ChangedElsewhere
    // returned. The check and the write are one transaction. On Failed,
    // lastError() says why; the buffer is kept in every case. A record no
    // longer stored gives DeletedElsewhere.
    // `alsoWrite` runs in the same transaction after the write, with the
    // stored record before it (the buffer holds it as written); an
    // sql::Error it throws rolls the write back (Failed).
    ChangeOutcome changeIfUnchangedSince(const Record& asRead, const std::function<void(const Record& before)>& alsoWrite = {}) {
        if (!connection()) return change() ? ChangeOutcome::Written : ChangeOutcome::Failed;
        // A position read from a file another program has since replaced
        // means nothing in the new one (it may hold another task there): the
        // task counts as gone, and the user may save it as a new one.
        if (followReplacedFile()) {
            if (!connection()) return ChangeOutcome::Failed;
            return ChangeOutcome::DeletedElsewhere;
        }
        const qint64 at = position();
        const Record mine = buffer_;
        setLastStatus({});
        try {
            sql::Transaction transaction(*connection());
            const bool found = fetchRecord(at, asRead.identity.uid);
            const bool missing = !found && lastMissedRecord();
            const Record stored = buffer_;
            buffer_ = mine;
            setPosition(found ? position() : at);
            if (!found) return missing ? ChangeOutcome::DeletedElsewhere : ChangeOutcome::Failed;
            if (!(stored == asRead)) return ChangeOutcome::ChangedElsewhere;
            if (!change()) return ChangeOutcome::Failed;
            if (alsoWrite) alsoWrite(stored);
            transaction.commit();
            return ChangeOutcome::Written;
        } catch (const sql::Error& e) {
            buffer_ = mine;
            setPosition(at);
            setLastStatus(sql::statusOf(e));
            return ChangeOutcome::Failed;
        }
    }

protected:
    void clearBuffer() override { buffer_ = Record{}; }
    RecordIdentity& bufferIdentity() override { return buffer_.identity; }
    const RecordIdentity& bufferIdentity() const override { return buffer_.identity; }
    Record buffer_;
};

class TasksTable : public Table<TaskRecord> {
public:
    TasksTable(WindowContext& context, bool archiveTwin);
    // Clears the buffer and fills in a new task's defaults (not for the archive twin).
    void prepareNew();
    // The one field check of a task: percent complete 0..100. With showMessage
    // a failed check is reported through the context's message sink.
    bool validatePercentComplete(bool showMessage);

protected:
    void bindBuffer(sql::Statement& stmt, int first) const override;
    void readBuffer(const sql::Statement& stmt, int first) override;
    QVariant fieldValue(int column) const override;

private:
    bool archiveTwin_;
};

class LookupTable : public Table<LookupRecord> {
public:
    LookupTable(WindowContext& context, TableId id);

protected:
    void bindBuffer(sql::Statement& stmt, int first) const override;
    void readBuffer(const sql::Statement& stmt, int first) override;
    QVariant fieldValue(int column) const override;
};

// Reads a table in the order of a key (or in stored order without one),
// a page at a time, so no read lock is held between calls.
template <class Record>
class Reader {
public:
    Reader(Table<Record>& table, const KeyDef* key, Filter filter = {})
        : table_(table), key_(key), filter_(std::move(filter)) {}

    void startAtBeginning() { restart(TableBase::StartKind::Edge, {}); }
    // From the first record whose key is at or after the key values in the buffer.
    void startFromBuffer() { restart(TableBase::StartKind::AtOrAfterValues, table_.keyPosition(key_)); }
    void startAfter(const KeyPosition& at) { restart(TableBase::StartKind::After, at); }
    // Where the record last returned by next() stands in the key order
    // (computed from the table's buffer, so ask before changing it).
    KeyPosition position() const { return table_.keyPosition(key_); }
    // How many records the first page read asks for (50 unless set): a
    // reader that needs only a few records after a start reads no more.
    void setFirstPageSize(int rows) { firstPageSize_ = std::max(1, rows); }
    // Whether the reading stopped on a failure (damage, a lock past the
    // wait) rather than at the end: what was read then is not all there is.
    bool failed() const { return failed_; }

    // Loads the next record into the table's buffer; false at the end, or
    // when a read failed (failed() then tells, the table's lastError() why).
    bool next() {
        if (index_ >= rows_.size()) {
            if (exhausted_) return false;
            fetch();
            if (rows_.empty()) return false;
        }
        auto& row = rows_[index_++];
        table_.buffer() = std::move(row.second);
        table_.setPosition(row.first);
        return true;
    }

private:
    void restart(TableBase::StartKind kind, KeyPosition from) {
        kind_ = kind;
        from_ = std::move(from);
        rows_.clear();
        index_ = 0;
        exhausted_ = false;
        failed_ = false;
        pageSize_ = firstPageSize_;
    }
    void fetch() {
        // Small first page for a quick first screen, larger ones for long reads.
        const int limit = pageSize_;
        pageSize_ = std::min(pageSize_ * 4, table_.quickScan() ? 8000 : 2000);
        rows_.clear();
        index_ = 0;
        Record saved = table_.buffer();
        const int n = table_.readPage(key_, filter_, TableBase::Direction::Forward, kind_, from_,
                                      limit, [&](qint64 rowid) {
                                          // The next row overwrites every field of the buffer.
                                          rows_.emplace_back(rowid, std::move(table_.buffer()));
                                      });
        if (!rows_.empty()) {
            table_.buffer() = rows_.back().second;
            from_ = table_.keyPosition(key_);
            from_.rowid = rows_.back().first;
            kind_ = TableBase::StartKind::After;
        }
        table_.buffer() = std::move(saved);
        exhausted_ = n < limit;
        if (n < 0) {
            // Rows handed out before the failure are not trusted as a whole page.
            failed_ = true;
            rows_.clear();
        }
    }

    Table<Record>& table_;
    const KeyDef* key_;
    Filter filter_;
    TableBase::StartKind kind_ = TableBase::StartKind::Edge;
    KeyPosition from_;
    std::vector<std::pair<qint64, Record>> rows_;
    int firstPageSize_ = 50;
    size_t index_ = 0;
    bool exhausted_ = false;
    int pageSize_ = 50;
    bool failed_ = false;
};

}  // namespace ostrelin
