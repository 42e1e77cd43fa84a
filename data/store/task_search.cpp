#include "data/store/task_search.h"

#include "data/core/tables.h"

#include <QChar>
#include <QHash>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <cstring>
#include <limits>
#include <optional>

namespace ostrelin::search {
namespace {

// The texts a search reads, in the order the index holds them.
constexpr const char* kTexts[] = {"TaskDescription", "Category", "Company", "Owner", "WaitingOn", "Notes"};
constexpr int kTextCount = int(std::size(kTexts));

// The rule of folding the index was made with: the program's own (1) and
// the Unicode tables of the Qt it folded with. An index made by another
// rule is made again, since removing a row takes the words it was indexed
// with, folded again.
qint64 foldRule() { return 1000 + qint64(QChar::currentUnicodeVersion()); }

QString columnList(const QString& prefix) {
    QStringList names;
    for (const char* t : kTexts) names << prefix + QLatin1String(t);
    return names.join(QStringLiteral(", "));
}

// The pending list keeps each row's texts as they were indexed: the first
// change since the row was indexed writes them, later ones leave them.
// A row added since (Indexed 0) has no words to remove.
QString pendingTableSql() {
    QStringList old;
    for (const char* t : kTexts) old << QStringLiteral("Old%1 TEXT").arg(QLatin1String(t));
    return QStringLiteral("CREATE TABLE TaskSearchPending (TaskRow INTEGER PRIMARY KEY, Indexed INTEGER NOT NULL, %1)")
        .arg(old.join(QStringLiteral(", ")));
}

QStringList triggerSql() {
    QStringList changed;
    for (const char* t : kTexts) changed << QStringLiteral("old.%1 IS NOT new.%1").arg(QLatin1String(t));
    const QString oldRow = QStringLiteral("INSERT OR IGNORE INTO TaskSearchPending VALUES (old.rowid, 1, %1);")
                               .arg(columnList(QStringLiteral("old.")));
    const QString newRow = QStringLiteral("INSERT OR IGNORE INTO TaskSearchPending (TaskRow, Indexed) VALUES (new.rowid, 0);");
    return {
        QStringLiteral("CREATE TRIGGER TaskSearchAdded AFTER INSERT ON Tasks BEGIN %1 END").arg(newRow),
        QStringLiteral("CREATE TRIGGER TaskSearchChanged AFTER UPDATE ON Tasks WHEN old.rowid IS NOT new.rowid OR %1 "
                       "BEGIN %2 %3 END")
            .arg(changed.join(QStringLiteral(" OR ")), oldRow, newRow),
        QStringLiteral("CREATE TRIGGER TaskSearchRemoved AFTER DELETE ON Tasks BEGIN %1 END").arg(oldRow),
    };
}

constexpr const char* kTriggers[] = {"TaskSearchAdded", "TaskSearchChanged", "TaskSearchRemoved"};

struct BuildState {
    qint64 rule = 0;
    qint64 builtUpTo = 0;  // the rows up to this rowid were indexed by the build
    bool complete = false;
};

std::optional<BuildState> readState(sql::Connection& c) {
    auto state = c.prepare(QStringLiteral("SELECT FoldRule, BuiltUpTo, Complete FROM TaskSearchState"));
    if (!state.step()) return std::nullopt;
    return BuildState{state.integer(0), state.integer(1), state.integer(2) != 0};
}

// The tables, and the triggers as this program wrote them.
bool hasEverything(sql::Connection& c) {
    auto& tables = c.cached(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                                           "('TaskSearch', 'TaskSearchPending', 'TaskSearchState')"));
    tables.step();
    const bool all = tables.integer(0) == 3;
    tables.reset();
    if (!all) return false;
    QStringList triggers;
    auto& read = c.cached(QStringLiteral("SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = 'Tasks' "
                                         "AND name LIKE 'TaskSearch%' ORDER BY name"));
    while (read.step()) triggers << read.text(0);
    read.reset();
    QStringList expected = triggerSql();
    expected.sort();
    return triggers == expected;
}

// The index, empty, with its triggers; `complete` for a table with no rows.
void makeIndex(sql::Connection& c, bool complete) {
    // A contentless index: the words are not kept twice in the file.
    c.exec(QStringLiteral("CREATE VIRTUAL TABLE TaskSearch USING fts5(Words, content = '', columnsize = 0, "
                          "tokenize = 'unicode61 remove_diacritics 0')"));
    c.exec(pendingTableSql());
    c.exec(QStringLiteral("CREATE TABLE TaskSearchState (FoldRule INTEGER NOT NULL, BuiltUpTo INTEGER NOT NULL, "
                          "Complete INTEGER NOT NULL)"));
    auto state = c.prepare(QStringLiteral("INSERT INTO TaskSearchState VALUES (?, 0, ?)"));
    state.bind(1, foldRule());
    state.bind(2, qint64(complete ? 1 : 0));
    state.run();
    for (const QString& sql : triggerSql()) c.exec(sql);
}

QStringList textsOf(const sql::Statement& row, int first) {
    QStringList texts;
    for (int i = 0; i < kTextCount; ++i) texts << row.text(first + i);
    return texts;
}

void addWords(sql::Connection& c, qint64 rowid, const QString& words) {
    auto& add = c.cached(QStringLiteral("INSERT INTO TaskSearch (rowid, Words) VALUES (?, ?)"));
    add.bind(1, rowid);
    add.bind(2, words);
    add.run();
}

void removeWords(sql::Connection& c, qint64 rowid, const QString& words) {
    auto& remove = c.cached(QStringLiteral("INSERT INTO TaskSearch (TaskSearch, rowid, Words) VALUES ('delete', ?, ?)"));
    remove.bind(1, rowid);
    remove.bind(2, words);
    remove.run();
}

constexpr qint64 kAll = std::numeric_limits<qint64>::max();
constexpr int kStoreLockWaitMs = 5000;  // the wait the store's connections have

// Indexes up to `limit` pending rows, lowest first, and returns how many;
// those past `builtUpTo` are left to the build (it indexes them as they
// are when it gets there).
qint64 indexPendingUpTo(sql::Connection& c, qint64 builtUpTo, qint64 limit = kAll) {
    auto& pending = c.cached(QStringLiteral("SELECT p.TaskRow, p.Indexed, %1, t.rowid IS NOT NULL, %2 "
                                            "FROM TaskSearchPending p LEFT JOIN Tasks t ON t.rowid = p.TaskRow "
                                            "WHERE p.TaskRow <= ? ORDER BY p.TaskRow LIMIT ?")
                                 .arg(columnList(QStringLiteral("p.Old")), columnList(QStringLiteral("t."))));
    pending.bind(1, builtUpTo);
    pending.bind(2, limit);
    qint64 done = 0, last = 0;
    try {
        while (pending.step()) {
            const qint64 rowid = pending.integer(0);
            ++done;
            last = rowid;
            if (pending.integer(1) != 0) removeWords(c, rowid, indexedWords(textsOf(pending, 2)));
            if (pending.integer(2 + kTextCount) != 0) addWords(c, rowid, indexedWords(textsOf(pending, 3 + kTextCount)));
        }
    } catch (...) {
        pending.reset();
        throw;
    }
    pending.reset();
    if (done < limit) {
        c.exec(QStringLiteral("DELETE FROM TaskSearchPending"));
    } else {
        auto forget = c.prepare(QStringLiteral("DELETE FROM TaskSearchPending WHERE TaskRow <= ?"));
        forget.bind(1, last);
        forget.run();
    }
    return done;
}

// The rows of Tasks a connection of this program changed since it last
// indexed, each with its texts as they were before its first change (the
// words to take out of the index), as the triggers note another program's;
// per database of the connection (an archive file attached too).
class ChangeNotes {
public:
    explicit ChangeNotes(sql::Connection& c) {
        // The texts' places among the columns, for a table made by another
        // tool too; a table not there yet will be made in this order.
        QHash<QString, int> at;
        try {
            auto columns = c.prepare(QStringLiteral("SELECT cid, name FROM pragma_table_info('Tasks')"));
            while (columns.step()) at.insert(columns.text(1), int(columns.integer(0)));
        } catch (const sql::Error&) {
            // A file that cannot be read yet (a lock, damage) fails where it is opened.
        }
        for (int i = 0; i < kTextCount; ++i) {
            const QString name = QLatin1String(kTexts[i]);
            textColumns_[i] = at.value(name, tableDef(TableId::Tasks).columnIndex(name));
        }
    }

    static void noted(void* self, sqlite3* db, int op, const char* schema, const char* table, sqlite3_int64 oldRowid,
                      sqlite3_int64 newRowid) {
        if (std::strcmp(table, "Tasks") != 0) return;
        auto& notes = *static_cast<ChangeNotes*>(self);
        if (op == SQLITE_UPDATE && oldRowid == newRowid && !notes.textsChange(db)) return;
        auto& rows = notes.rows_[schema];
        if (op == SQLITE_INSERT) {
            notes.note(rows, newRowid, false, db);
            return;
        }
        notes.note(rows, oldRowid, true, db);
        if (op == SQLITE_UPDATE && newRowid != oldRowid) notes.note(rows, newRowid, false, db);
    }

    bool empty() const { return rows_.empty(); }
    void clear() { rows_.clear(); }

    // Into each database's pending list (an earlier note there, another
    // program's, is the one kept), so that indexPending() takes them with
    // the others; an attached file's when it is opened itself.
    void flush(sql::Connection& c) {
        for (const auto& [schema, rows] : rows_) flush(c, QString::fromStdString(schema), rows);
        rows_.clear();
    }

private:
    struct Row {
        bool indexed = false;  // the row was there before its first change: its words are in the index
        QStringList texts;     // as they were then
    };
    using Rows = std::unordered_map<qint64, Row>;

    void flush(sql::Connection& c, const QString& schema, const Rows& rows) {
        if (rows.empty()) return;
        // A file attached for a run and let go since (its notes went with
        // its transaction, or were never to be written).
        auto& attached = c.cached(QStringLiteral("SELECT count(*) FROM pragma_database_list WHERE name = ?"));
        attached.bind(1, schema);
        attached.step();
        const bool there = attached.integer(0) > 0;
        attached.reset();
        if (!there) return;
        auto& exists = c.cached(QStringLiteral("SELECT count(*) FROM %1.sqlite_schema WHERE type = 'table' AND name = 'TaskSearchPending'")
                                    .arg(schema));
        exists.step();
        const bool indexed = exists.integer(0) > 0;
        exists.reset();
        if (indexed) {
            auto& add = c.cached(QStringLiteral("INSERT OR IGNORE INTO %1.TaskSearchPending VALUES (?, ?, ?, ?, ?, ?, ?, ?)").arg(schema));
            for (const auto& [rowid, row] : rows) {
                add.bind(1, rowid);
                add.bind(2, qint64(row.indexed ? 1 : 0));
                for (int i = 0; i < kTextCount; ++i) add.bind(3 + i, row.indexed ? QVariant(row.texts.value(i)) : QVariant());
                add.run();
            }
        }
    }

    void note(Rows& rows, qint64 rowid, bool indexed, sqlite3* db) {
        if (rows.count(rowid)) return;
        Row row{indexed, {}};
        if (indexed)
            for (int column : textColumns_) row.texts << value(db, column, sqlite3_preupdate_old);
        rows.emplace(rowid, std::move(row));
    }

    bool textsChange(sqlite3* db) const {
        for (int column : textColumns_)
            if (value(db, column, sqlite3_preupdate_old) != value(db, column, sqlite3_preupdate_new)) return true;
        return false;
    }

    static QString value(sqlite3* db, int column, int (*read)(sqlite3*, int, sqlite3_value**)) {
        sqlite3_value* v = nullptr;
        if (column < 0 || read(db, column, &v) != SQLITE_OK || !v) return {};
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return text ? QString::fromUtf8(text, sqlite3_value_bytes(v)) : QString();
    }

    std::array<int, kTextCount> textColumns_{};
    std::map<std::string, Rows> rows_;  // by database name
};

}  // namespace

void noteOwnChanges(sql::Connection& c) {
    auto notes = std::make_shared<ChangeNotes>(c);
    sqlite3_preupdate_hook(c.handle(), &ChangeNotes::noted, notes.get());
    // What a rolled-back transaction changed is as it was: its notes would
    // take out words another writer may have replaced meanwhile.
    sqlite3_rollback_hook(c.handle(), [](void* self) { static_cast<ChangeNotes*>(self)->clear(); }, notes.get());
    c.setBeforeCommit([notes](sql::Connection& c) {
        notes->flush(c);
        indexPending(c);
    });
    c.setAfterWrites([notes](sql::Connection& c) {
        if (notes->empty()) return;
        // The caller may read the rowid of the insert it just made.
        const sqlite3_int64 inserted = sqlite3_last_insert_rowid(c.handle());
        try {
            sql::Transaction tx(c);
            tx.commit();
        } catch (const sql::Error&) {
            // Kept for the next commit: a lock, or a read-only file.
        }
        sqlite3_set_last_insert_rowid(c.handle(), inserted);
    });
    c.keep(notes);
}

QString indexedWords(const QStringList& texts) {
    QStringList folded;
    folded.reserve(texts.size());
    for (const QString& t : texts) folded << foldedText(t);
    return folded.join(QLatin1Char('\n'));
}

QString matchQuery(const QString& typed) {
    QStringList phrases;
    for (const QString& word : foldedText(typed).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // A word of punctuation alone holds nothing the index has.
        if (std::none_of(word.cbegin(), word.cend(), [](QChar ch) { return ch.isLetterOrNumber(); })) continue;
        phrases << QLatin1Char('"') + QString(word).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QStringLiteral("\"*");
    }
    return phrases.join(QLatin1Char(' '));
}

qint64 rowsToIndex(sql::Connection& c) {
    const IndexState state = indexState(c);
    auto count = c.prepare(QStringLiteral("SELECT count(*) FROM Tasks WHERE rowid > ?"));
    count.bind(1, state.complete ? kAll : state.exists ? readState(c)->builtUpTo : 0);
    count.step();
    return count.integer(0) + state.pending;
}

Filter narrowed(const Filter& filter, const QString& typed) {
    const QString query = matchQuery(typed);
    if (query.isEmpty()) return filter;
    return filter.narrowedBy(QStringLiteral("rowid IN (SELECT rowid FROM TaskSearch WHERE TaskSearch MATCH ?)"), {query});
}

IndexState indexState(sql::Connection& c) {
    IndexState state;
    if (!hasEverything(c)) return state;
    const auto built = readState(c);
    if (!built || built->rule != foldRule()) return state;
    state.exists = true;
    state.complete = built->complete;
    auto pending = c.prepare(QStringLiteral("SELECT count(*) FROM TaskSearchPending"));
    pending.step();
    state.pending = pending.integer(0);
    return state;
}

void createIndex(sql::Connection& c) {
    dropIndex(c);
    makeIndex(c, true);
}

void dropIndex(sql::Connection& c) {
    for (const char* trigger : kTriggers) c.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    c.exec(QStringLiteral("DROP TABLE IF EXISTS TaskSearch; DROP TABLE IF EXISTS TaskSearchPending; "
                          "DROP TABLE IF EXISTS TaskSearchState"));
}

void emptyTasks(sql::Connection& c) {
    // The rows about to go are not noted one by one (the index is made
    // anew), which also lets SQLite empty the table at once.
    auto* notes = static_cast<ChangeNotes*>(sqlite3_preupdate_hook(c.handle(), nullptr, nullptr));
    const auto noteAgain = qScopeGuard([&] {
        if (!notes) return;
        notes->clear();
        sqlite3_preupdate_hook(c.handle(), &ChangeNotes::noted, notes);
    });
    dropIndex(c);
    c.exec(QStringLiteral("DELETE FROM Tasks"));
    makeIndex(c, true);
}

void indexPending(sql::Connection& c) {
    // Only a transaction that writes indexes: one that only read would
    // otherwise start writing, and a read-only file cannot.
    if (c.isReadOnly() || sqlite3_txn_state(c.handle(), "main") != SQLITE_TXN_WRITE) return;
    // Most commits change no task text: one look at a small table.
    auto& any = c.cached(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'TaskSearchPending'"));
    any.step();
    const bool present = any.integer(0) > 0;
    any.reset();
    if (!present) return;
    auto& first = c.cached(QStringLiteral("SELECT 1 FROM TaskSearchPending LIMIT 1"));
    const bool pending = first.step();
    first.reset();
    if (!pending) return;
    const auto built = readState(c);
    if (!built || built->rule != foldRule()) return;  // to be made again: the build will index every row
    indexPendingUpTo(c, built->complete ? kAll : built->builtUpTo);
}

Readiness makeReady(sql::Connection& c, qint64 indexAtOnce) {
    const IndexState state = indexState(c);
    if (c.isReadOnly()) return state.exists && state.complete ? Readiness::Ready : Readiness::CannotBuild;
    if (state.current()) return Readiness::Ready;
    if (!state.complete || state.pending > indexAtOnce) return Readiness::NeedsBuild;
    // The window waits for this: a writer that holds the file makes it
    // give up soon (and try again at the next search) rather than wait.
    sqlite3_busy_timeout(c.handle(), 250);
    const auto waitAsBefore = qScopeGuard([&] { sqlite3_busy_timeout(c.handle(), kStoreLockWaitMs); });
    sql::Transaction tx(c);
    indexPending(c);
    tx.commit();
    return Readiness::Ready;
}

void buildIndex(sql::Connection& c, const std::atomic<bool>& stop, std::atomic<qint64>& progress, int batch) {
    {
        sql::Transaction tx(c);
        const auto built = hasEverything(c) ? readState(c) : std::nullopt;
        if (!built || built->rule != foldRule()) {
            dropIndex(c);
            makeIndex(c, false);
        }
        tx.commit();
    }
    auto read = c.prepare(QStringLiteral("SELECT rowid, %1 FROM Tasks WHERE rowid > ? ORDER BY rowid LIMIT ?")
                              .arg(columnList(QString())));
    do {
        sql::Transaction tx(c);
        // Another program may have dropped the index, or made it anew by
        // another rule, since the last batch: that one is not added to.
        const auto state = hasEverything(c) ? readState(c) : std::nullopt;
        if (!state || state->rule != foldRule()) return;
        const BuildState built = *state;
        if (built.complete) {
            const qint64 done = indexPendingUpTo(c, kAll, batch);
            progress += done;
            tx.commit();
            if (done < batch) return;
            continue;
        }
        // The rows of this batch are indexed as they are now; what the
        // pending list says of them is older.
        read.bind(1, built.builtUpTo);
        read.bind(2, qint64(batch));
        qint64 last = built.builtUpTo, rows = 0;
        try {
            while (read.step()) {
                last = read.integer(0);
                addWords(c, last, indexedWords(textsOf(read, 1)));
                ++rows;
            }
        } catch (...) {
            read.reset();
            throw;
        }
        read.reset();
        auto forget = c.prepare(QStringLiteral("DELETE FROM TaskSearchPending WHERE TaskRow > ? AND TaskRow <= ?"));
        forget.bind(1, built.builtUpTo);
        forget.bind(2, last);
        forget.run();
        auto mark = c.prepare(QStringLiteral("UPDATE TaskSearchState SET BuiltUpTo = ?, Complete = ?"));
        mark.bind(1, last);
        mark.bind(2, qint64(rows < batch ? 1 : 0));
        mark.run();
        progress += rows;
        indexPendingUpTo(c, last);  // what was pending up to the new mark
        tx.commit();
    } while (!stop.load());
}

}  // namespace ostrelin::search
