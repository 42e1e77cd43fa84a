/*
 * Reads task list rows a page at a time, ordered by a chosen key with rowid as tie-breaker and
 * narrowed by a filter and, optionally, by a full-text search. Every read goes through guarded(),
 * which needs an open connection, keeps the error text and retries once after reported damage.
 * With a search, countFound() builds temp.SearchFound and whereClause() refers to it, so count()
 * has to run after setSearch() and before any page or position is read. Pages continue from a
 * KeyPosition (key values plus rowid) instead of an offset.
 */
#include "data/store/task_view.h"

#include "data/store/context.h"
#include "data/core/sql_text.h"
#include "data/store/task_search.h"

namespace ostrelin {
namespace {

using sql::marks;
using sql::tuple;

// Up to this many tasks found by a search are sorted; more are met in key order.
constexpr qint64 kFewFound = 5000;
// Up to this many are counted at once; more are counted beside the list.
constexpr qint64 kCountAtOnce = 20000;

// The Uid last: an older file read as it is has none.
QString rowColumns(bool withIdentity) {
    // The column order is fixed: page() reads these ten columns by position, so a NULL stands in
    // for the Uid to keep the key values after it at the same offsets.
    return QStringLiteral("rowid, TaskDescription, Category, Owner, StartDate, DueDate, CloseDate, Status, Priority, %1")
        .arg(withIdentity ? QLatin1String(TableDef::kUidColumn) : QLatin1String("NULL"));
}

}  // namespace

TaskView::TaskView(TasksTable& tasks) : tasks_(tasks) {
    // A new view starts ordered by TaskDescriptionKey, with no filter and no search.
    setOrder(tableDef(TableId::Tasks).key(QStringLiteral("TaskDescriptionKey")));
}

void TaskView::setOrder(const KeyDef* key) {
    key_ = key;
    // The key is dereferenced, so it must not be null; its column list is kept so every query
    // names the key columns in the same order as KeyPosition::values.
    keyColumns_ = tasks_.def().keyColumns(*key);
}

void TaskView::setFilter(Filter filter) { filter_ = std::move(filter); }

void TaskView::setSearch(const QString& typed) { matchQuery_ = search::matchQuery(typed); }

template <class Work>
bool TaskView::guarded(Work&& work) {
    lastError_.clear();
    if (!tasks_.connection()) {
        lastError_ = QStringLiteral("the table is not open");
        return false;
    }
    for (bool again = true;; again = false) {
        try {
            work(*tasks_.connection());
            // Cleared again so the text from a failed first try does not outlive a successful
            // retry.
            lastError_.clear();
            return true;
        } catch (const sql::Error& e) {
            lastError_ = e.text();
            // Keys rebuilt after damage: the read is tried once more, so a
            // damaged key never shows as an empty list.
            const QString address = tasks_.openedAddress();
            if (!again || !sql::isDamage(e.code()) ||
                !tasks_.context().reportDamage(splitTableAddress(address).filePath, address, e.text()))
                return false;
        }
    }
}

QString TaskView::whereClause(const QString& extra) const {
    // The key's condition always comes first, then the filter in parentheses so an OR inside it
    // cannot bind across the ANDs. For example, key condition K and filter "a OR b" give " WHERE K
    // AND (a OR b)".
    QStringList where{tasks_.def().keyCondition(*key_)};
    if (!filter_.isEmpty()) where << QLatin1Char('(') + filter_.sql() + QLatin1Char(')');
    // Few tasks found are read and put in order; many are met in the key's
    // order instead, each looked for among those found, so that a page
    // never waits for all of them to be sorted.
    if (searching()) where << (found_ <= kFewFound ? QStringLiteral("rowid IN temp.SearchFound") : QStringLiteral("+rowid IN temp.SearchFound"));
    if (!extra.isEmpty()) where << extra;
    return QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
}

// Binds the filter's parameters to 1..n and returns n+1, the next free index (1 with no
// parameters). Callers bind their own values after it, so filter placeholders must come first in
// the SQL.
int TaskView::bindFilter(sql::Statement& stmt) const {
    int p = 1;
    for (const auto& v : filter_.parameters()) stmt.bind(p++, v);
    return p;
}

qint64 TaskView::count() {
    // Reset before every count, so a search that now finds few tasks is no longer reported as
    // estimated.
    estimated_ = false;
    if (searching()) return countFound();
    const qint64 n = tasks_.count(key_, filter_);
    lastError_ = tasks_.lastError();
    return n;
}

// Rebuilds the set of tasks found and then counts those the key and the filter keep. Past
// kCountAtOnce it returns the number found, which can only be at or above the true count: 30000
// found returns 30000 with estimated_ set, while 12000 found runs the count query. It returns -1
// when reading fails.
qint64 TaskView::countFound() {
    qint64 n = -1;
    // The tasks found are kept on the connection (a temporary table, also
    // on a read-only file), so that each page reads them without searching again.
    const QString sql = QStringLiteral("SELECT count(*) FROM Tasks WHERE %1%2 AND rowid IN temp.SearchFound")
                            .arg(tasks_.def().keyConditionUnindexed(*key_),
                                 filter_.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(filter_.sql()));
    guarded([&](sql::Connection& c) {
        const sql::Connection::PrivateWrites own(c);
        // Dropped rather than emptied: with the store's pre-update hook on
        // the connection, SQLite would take the rows out one by one.
        c.exec(QStringLiteral("DROP TABLE IF EXISTS temp.SearchFound; CREATE TEMP TABLE SearchFound (TaskRow INTEGER PRIMARY KEY)"));
        auto& find = c.cached(QStringLiteral("INSERT INTO temp.SearchFound SELECT rowid FROM main.TaskSearch WHERE TaskSearch MATCH ?"));
        find.bind(1, matchQuery_);
        find.run();
        // The number of rows the INSERT just added, i.e. how many tasks matched; whereClause()
        // also uses it to choose between its two search terms.
        found_ = c.changes();
        if (found_ > kCountAtOnce) {
            estimated_ = true;
            n = found_;
            return;
        }
        auto& stmt = c.cached(sql);
        bindFilter(stmt);
        stmt.step();
        n = stmt.integer(0);
        stmt.reset();
    });
    return n;
}

QString TaskView::exactCountSql() const {
    // Searches in a subquery instead of reading temp.SearchFound, because a temporary table exists
    // only on the connection that made it. Its placeholders are the filter's, then the match query
    // last.
    return QStringLiteral("SELECT count(*) FROM Tasks WHERE %1%2 AND rowid IN (SELECT rowid FROM TaskSearch WHERE TaskSearch MATCH ?)")
        .arg(tasks_.def().keyConditionUnindexed(*key_), filter_.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(filter_.sql()));
}

qint64 TaskView::exactCount() {
    qint64 n = -1;
    guarded([&](sql::Connection& c) {
        // Prepared afresh, not cached, and bound from exactCountParameters() so its binding order
        // matches exactCountSql().
        auto stmt = c.prepare(exactCountSql());
        int p = 1;
        for (const QVariant& v : exactCountParameters()) stmt.bind(p++, v);
        stmt.step();
        n = stmt.integer(0);
    });
    return n;
}

QVariantList TaskView::exactCountParameters() const { return QVariantList(filter_.parameters()) << matchQuery_; }

std::vector<TaskRow> TaskView::page(From from, const KeyPosition& at, int limit) {
    std::vector<TaskRow> rows;
    // Backward reads sort every column DESC and are reversed at the end, so From::Before gives the
    // `limit` rows just before `at`, in key order.
    const bool backward = from == From::End || from == From::Before;
    QStringList orderColumns = keyColumns_;
    // rowid makes the order total, so a position names exactly one row. Without it, rows sharing
    // key values could be skipped or repeated between pages.
    orderColumns << QStringLiteral("rowid");
    QString extra;
    if (from == From::After) extra = tuple(orderColumns) + QStringLiteral(" > (%1)").arg(marks(orderColumns.size()));
    if (from == From::Before) extra = tuple(orderColumns) + QStringLiteral(" < (%1)").arg(marks(orderColumns.size()));
    if (from == From::AtOrAfter) extra = tuple(orderColumns) + QStringLiteral(" >= (%1)").arg(marks(orderColumns.size()));
    QStringList order;
    for (const auto& c : orderColumns) order << c + (backward ? QStringLiteral(" DESC") : QString());
    // The key columns are selected again after the ten row columns, so each row carries its own
    // KeyPosition for the next page.
    const QString sql = QStringLiteral("SELECT %1, %2 FROM Tasks%3 ORDER BY %4 LIMIT ?")
                            .arg(rowColumns(tasks_.hasIdentity()), keyColumns_.join(QStringLiteral(", ")), whereClause(extra),
                                 order.join(QStringLiteral(", ")));
    guarded([&](sql::Connection& c) {
        rows.clear();  // a second try starts afresh
        auto& stmt = c.cached(sql);
        // The binding order follows the SQL: filter parameters, then one value per key column from
        // `at`, then its rowid, then the LIMIT. `at` is ignored for Start and End.
        int p = bindFilter(stmt);
        if (!extra.isEmpty()) {
            for (const auto& v : at.values) stmt.bind(p++, v);
            stmt.bind(p++, at.rowid);
        }
        stmt.bind(p, qint64(limit));
        try {
            while (stmt.step()) {
                TaskRow r;
                int i = 0;
                r.position = stmt.integer(i++);
                r.TaskDescription = stmt.text(i++);
                r.Category = stmt.text(i++);
                r.Owner = stmt.text(i++);
                r.StartDate = qint32(stmt.integer(i++));
                r.DueDate = qint32(stmt.integer(i++));
                r.CloseDate = qint32(stmt.integer(i++));
                r.Status = quint8(stmt.integer(i++));
                r.Priority = quint8(stmt.integer(i++));
                r.uid = stmt.text(i++);
                for (qsizetype k = 0; k < keyColumns_.size(); ++k) r.keyValues << stmt.value(i++);
                rows.push_back(std::move(r));
            }
        } catch (...) {
            // A cached statement is reset before the error goes on, so a retry or the next caller
            // finds it ready.
            stmt.reset();
            throw;
        }
        stmt.reset();
    });
    if (backward) std::reverse(rows.begin(), rows.end());
    return rows;
}

KeyPosition TaskView::keyPositionOf(const sql::Statement& stmt) const {
    KeyPosition at;
    // Column 0 is rowid and the key values follow from column 1, as in the queries of positionAt()
    // and positionOf().
    at.rowid = stmt.integer(0);
    for (qsizetype k = 0; k < keyColumns_.size(); ++k) at.values << stmt.value(int(k) + 1);
    return at;
}

std::optional<KeyPosition> TaskView::positionAt(qint64 index) {
    std::optional<KeyPosition> result;
    // Only key columns and rowid are read, so the step over the skipped
    // rows stays inside the key's index when there is no filter.
    const QString sql = QStringLiteral("SELECT rowid, %1 FROM Tasks%2 ORDER BY %1, rowid LIMIT 1 OFFSET ?")
                            .arg(keyColumns_.join(QStringLiteral(", ")), whereClause({}));
    guarded([&](sql::Connection& c) {
        auto& stmt = c.cached(sql);
        // OFFSET steps over `index` rows, so the cost grows with the index. An index at or past
        // the end, or a failed read, gives nullopt.
        stmt.bind(bindFilter(stmt), index);
        if (stmt.step()) result = keyPositionOf(stmt);
        stmt.reset();
    });
    return result;
}

std::optional<KeyPosition> TaskView::positionOf(const QString& uid) {
    std::optional<KeyPosition> result;
    // Without a Uid column no row can be found, so nothing is read.
    if (!tasks_.hasIdentity()) return result;
    const QString sql = QStringLiteral("SELECT rowid, %1 FROM Tasks WHERE %2 = ?")
                            .arg(keyColumns_.join(QStringLiteral(", ")), QLatin1String(TableDef::kUidColumn));
    guarded([&](sql::Connection& c) {
        auto& stmt = c.cached(sql);
        stmt.bind(1, uid);
        if (stmt.step()) result = keyPositionOf(stmt);
        stmt.reset();
    });
    return result;
}

// Counts the rows strictly before `at` in the view's order and filter, using the same
// key-plus-rowid comparison as page(). A task with equal key values but a smaller rowid counts as
// before. It returns -1 when reading fails.
qint64 TaskView::indexOf(const KeyPosition& at) {
    qint64 n = -1;
    QStringList orderColumns = keyColumns_;
    orderColumns << QStringLiteral("rowid");
    const QString sql = QStringLiteral("SELECT count(*) FROM Tasks%1")
                            .arg(whereClause(tuple(orderColumns) + QStringLiteral(" < (%1)").arg(marks(orderColumns.size()))));
    guarded([&](sql::Connection& c) {
        auto& stmt = c.cached(sql);
        int p = bindFilter(stmt);
        for (const auto& v : at.values) stmt.bind(p++, v);
        stmt.bind(p, at.rowid);
        stmt.step();
        n = stmt.integer(0);
        stmt.reset();
    });
    return n;
}

qint64 TaskView::indexOfFirstAtOrAfter(const QVariant& value) {
    qint64 n = -1;
    // Only the first key column is compared: with first values a, b, b, c and value b the count is
    // 1, the index of the first b.
    const QString sql = QStringLiteral("SELECT count(*) FROM Tasks%1").arg(whereClause(keyColumns_.first() + QStringLiteral(" < ?")));
    const bool text = value.typeId() == QMetaType::QString;
    guarded([&](sql::Connection& c) {
        auto& stmt = c.cached(sql);
        // A QString is folded with foldedText() before binding; any other type is bound as given.
        stmt.bind(bindFilter(stmt), text ? QVariant(foldedText(value.toString())) : value);
        stmt.step();
        n = stmt.integer(0);
        stmt.reset();
    });
    return n;
}

}  // namespace ostrelin
