/*
 * Keeps a task file's sync state in three tables: one binding row (collection, user, token, ctag),
 * one item per remote href with its uid, etag, stored copy, base record and state, and a list of
 * field conflicts. bind creates the tables and unbind drops them. Most readers first check that
 * the table exists and return empty results otherwise, so an unbound file reads as having no
 * state. Base and refused records are stored as compact JSON of the task fields and read back into
 * a TaskRecord carrying the item's uid.
 */
#include "data/store/sync_state.h"

#include "data/core/task_fields.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ostrelin::sync {
namespace {

bool hasTable(sql::Connection& c, const char* name) {
    // main.sqlite_schema so that tables of an attached database are not counted.
    auto& s = c.cached(QStringLiteral("SELECT count(*) FROM main.sqlite_schema WHERE type = 'table' AND name = ?"));
    s.bind(1, QString::fromLatin1(name));
    const bool found = s.step() && s.integer(0) > 0;
    s.reset();
    return found;
}

void createTables(sql::Connection& c) {
    // CHECK (Id = 1) allows one binding row. The partial unique index leaves 'foreign' items out,
    // so any number of them may share a Uid but every other state holds a Uid once.
    c.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS SyncBinding (Id INTEGER PRIMARY KEY CHECK (Id = 1), Collection TEXT NOT NULL, "
        "UserName TEXT NOT NULL, Token TEXT, CTag TEXT);"
        "CREATE TABLE IF NOT EXISTS SyncItem (Href TEXT PRIMARY KEY, Uid TEXT NOT NULL, ETag BLOB, Ics BLOB, Base TEXT, "
        "State TEXT NOT NULL DEFAULT 'bound', Error TEXT, Refused TEXT);"
        "CREATE UNIQUE INDEX IF NOT EXISTS SyncItemUid ON SyncItem (Uid) WHERE State <> 'foreign';"
        "CREATE TABLE IF NOT EXISTS SyncConflict (Id INTEGER PRIMARY KEY, Uid TEXT NOT NULL, Field TEXT NOT NULL, "
        "Kept, Other, At INTEGER NOT NULL)"));
}

QString baseText(const std::optional<TaskRecord>& base) {
    // No record gives an empty text, which putItem stores as NULL.
    if (!base) return {};
    QJsonObject o;
    for (const TaskField& f : taskFields()) o.insert(QString::fromLatin1(f.name), QJsonValue::fromVariant(f.value(*base)));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<TaskRecord> baseOf(const QString& text, const QString& uid) {
    if (text.isEmpty()) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    TaskRecord t;
    for (const TaskField& f : taskFields()) {
        const QJsonValue v = o.value(QString::fromLatin1(f.name));
        // A field missing from the JSON reads as empty text or 0; the uid is not among the stored
        // fields and comes from the item row.
        f.setValue(t, f.isText() ? QVariant(v.toString()) : QVariant(qint64(v.toDouble())));
    }
    t.identity.uid = uid;
    return t;
}

// %1 is Ics or NULL, so listings can skip loading the stored copies.
const QString kItemColumns = QStringLiteral("Href, Uid, ETag, %1, Base, State, Error, Refused FROM SyncItem");

Item itemOf(const sql::Statement& s) {
    Item i;
    i.href = s.text(0);
    i.uid = s.text(1);
    i.etag = s.bytes(2);
    i.ics = s.bytes(3);
    i.base = baseOf(s.text(4), i.uid);
    i.state = s.text(5);
    i.error = s.text(6);
    i.refused = baseOf(s.text(7), i.uid);
    return i;
}

// `where` must hold one ? for `value`; the statement is cached by its whole text, so with and
// without the copy are two statements.
std::optional<Item> oneItem(sql::Connection& c, const QString& where, const QString& value, bool withCopy = true) {
    if (!hasTable(c, "SyncItem")) return std::nullopt;
    auto& s = c.cached(QStringLiteral("SELECT ") + kItemColumns.arg(withCopy ? QStringLiteral("Ics") : QStringLiteral("NULL")) +
                       QStringLiteral(" WHERE ") + where);
    s.bind(1, value);
    std::optional<Item> found;
    if (s.step()) found = itemOf(s);
    s.reset();
    return found;
}

}  // namespace

std::optional<Binding> binding(sql::Connection& c) {
    if (!hasTable(c, "SyncBinding")) return std::nullopt;
    auto s = c.prepare(QStringLiteral("SELECT Collection, UserName, Token, CTag FROM SyncBinding WHERE Id = 1"));
    if (!s.step()) return std::nullopt;
    return Binding{s.text(0), s.text(1), s.text(2), s.text(3)};
}

void bind(sql::Connection& c, const QString& collection, const QString& user) {
    // The same collection and user keep the token and items as they are; any change drops all sync
    // state and starts a new binding.
    if (const auto now = binding(c); now && now->collection == collection && now->user == user) return;
    unbind(c);
    createTables(c);
    auto s = c.prepare(QStringLiteral("INSERT INTO SyncBinding (Id, Collection, UserName) VALUES (1, ?, ?)"));
    s.bind(1, collection);
    s.bind(2, user);
    s.run();
}

void unbind(sql::Connection& c) {
    // Conflicts are dropped along with the binding and items.
    c.exec(QStringLiteral("DROP TABLE IF EXISTS SyncBinding; DROP TABLE IF EXISTS SyncItem; DROP TABLE IF EXISTS SyncConflict"));
}

void setToken(sql::Connection& c, const QString& token, const QString& ctag) {
    auto& s = c.cached(QStringLiteral("UPDATE SyncBinding SET Token = ?, CTag = ? WHERE Id = 1"));
    // A null text is stored as SQL NULL, while an empty but non-null text is stored as ''.
    s.bind(1, token.isNull() ? QVariant() : QVariant(token));
    s.bind(2, ctag.isNull() ? QVariant() : QVariant(ctag));
    s.run();
}

std::optional<Item> itemByHref(sql::Connection& c, const QString& href) { return oneItem(c, QStringLiteral("Href = ?"), href); }

std::optional<Item> itemByUid(sql::Connection& c, const QString& uid, bool withCopy) {
    // 'foreign' items are left out, so the unique index allows at most one match.
    return oneItem(c, QStringLiteral("Uid = ? AND State <> 'foreign'"), uid, withCopy);
}

std::vector<ItemKey> itemKeys(sql::Connection& c) {
    std::vector<ItemKey> keys;
    if (!hasTable(c, "SyncItem")) return keys;
    auto s = c.prepare(QStringLiteral("SELECT Href, Uid, ETag, State FROM SyncItem"));
    while (s.step()) keys.push_back({s.text(0), s.text(1), s.bytes(2), s.text(3)});
    return keys;
}

std::vector<Item> itemsInState(sql::Connection& c, const QString& state) {
    std::vector<Item> items;
    if (!hasTable(c, "SyncItem")) return items;
    auto s = c.prepare(QStringLiteral("SELECT ") + kItemColumns.arg(QStringLiteral("NULL")) + QStringLiteral(" WHERE State = ?"));
    s.bind(1, state);
    while (s.step()) items.push_back(itemOf(s));
    return items;
}

qint64 itemCount(sql::Connection& c, const QString& state) {
    if (!hasTable(c, "SyncItem")) return 0;
    auto s = c.prepare(QStringLiteral("SELECT count(*) FROM SyncItem WHERE State = ?"));
    s.bind(1, state);
    return s.step() ? s.integer(0) : 0;
}

std::vector<Item> boundItemsWithoutTask(sql::Connection& c) {
    std::vector<Item> items;
    if (!hasTable(c, "SyncItem")) return items;
    auto s = c.prepare(QStringLiteral("SELECT ") + kItemColumns.arg(QStringLiteral("NULL")) +
                       QStringLiteral(" WHERE State = 'bound' AND Uid NOT IN (SELECT Uid FROM main.Tasks WHERE Uid IS NOT NULL)"));
    while (s.step()) items.push_back(itemOf(s));
    return items;
}

void putItem(sql::Connection& c, const Item& item) {
    // INSERT OR REPLACE overwrites the row with the same Href, and also deletes any other row that
    // would break the unique index on Uid.
    auto& s = c.cached(QStringLiteral("INSERT OR REPLACE INTO SyncItem (Href, Uid, ETag, Ics, Base, State, Error, Refused) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    s.bind(1, item.href);
    s.bind(2, item.uid);
    // Empty ETag, copy, base, error and refused record are stored as NULL and read back empty.
    s.bind(3, item.etag.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(item.etag)));
    s.bind(4, item.ics.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(item.ics)));
    const QString base = baseText(item.base);
    s.bind(5, base.isEmpty() ? QVariant() : QVariant(base));
    s.bind(6, item.state);
    s.bind(7, item.error.isEmpty() ? QVariant() : QVariant(item.error));
    const QString refused = baseText(item.refused);
    s.bind(8, refused.isEmpty() ? QVariant() : QVariant(refused));
    s.run();
}

void removeItem(sql::Connection& c, const QString& href) {
    auto& s = c.cached(QStringLiteral("DELETE FROM SyncItem WHERE Href = ?"));
    s.bind(1, href);
    s.run();
}

void markArchivedWhere(sql::Connection& c, const QString& where, qint64 first, qint64 last) {
    if (!hasTable(c, "SyncItem")) return;
    // `where` is a condition on Tasks with two ? placeholders, bound to `first` and `last`; only
    // items in the 'bound' state become 'archived'.
    auto& s = c.cached(QStringLiteral("UPDATE main.SyncItem SET State = 'archived' WHERE State = 'bound' AND Uid IN "
                                      "(SELECT Uid FROM main.Tasks WHERE %1)").arg(where));
    s.bind(1, first);
    s.bind(2, last);
    s.run();
}

void addConflict(sql::Connection& c, const QString& uid, const QString& field, const QVariant& kept, const QVariant& other,
                 qint64 atMs) {
    // Kept and Other have no declared type, so each keeps whatever kind of value is bound.
    auto& s = c.cached(QStringLiteral("INSERT INTO SyncConflict (Uid, Field, Kept, Other, At) VALUES (?, ?, ?, ?, ?)"));
    s.bind(1, uid);
    s.bind(2, field);
    s.bind(3, kept);
    s.bind(4, other);
    s.bind(5, atMs);
    s.run();
}

qint64 conflictCount(sql::Connection& c) {
    if (!hasTable(c, "SyncConflict")) return 0;
    auto s = c.prepare(QStringLiteral("SELECT count(*) FROM SyncConflict"));
    return s.step() ? s.integer(0) : 0;
}

std::vector<Conflict> conflicts(sql::Connection& c) {
    std::vector<Conflict> out;
    if (!hasTable(c, "SyncConflict")) return out;
    // Newest first, by the Id SQLite gives in increasing order.
    auto s = c.prepare(QStringLiteral("SELECT Id, Uid, Field, Kept, Other, At FROM SyncConflict ORDER BY Id DESC"));
    while (s.step()) out.push_back({s.integer(0), s.text(1), s.text(2), s.value(3), s.value(4), s.integer(5)});
    return out;
}

void dropConflict(sql::Connection& c, qint64 id) {
    // An id with no row deletes nothing.
    auto s = c.prepare(QStringLiteral("DELETE FROM SyncConflict WHERE Id = ?"));
    s.bind(1, id);
    s.run();
}

}  // namespace ostrelin::sync
