/*
 * Gives table rows a lasting identity: fresh UUID text, change times that only move forward, an
 * SQL function returning a new UUID, and checks and repairs of a table's identity columns and
 * unique index. ensureIdentity builds on the rest. It adds missing columns, rebuilds the index
 * when its stored SQL differs, clears duplicated Uids, then fills empty ones through
 * ostrelin_uid(), so registerUidFunction must have run on that connection first. The cached
 * statements are reset after each use so that the next call can bind them again.
 */
#include "data/store/record_identity.h"

#include <QDateTime>
#include <QUuid>

namespace ostrelin {

QString newUid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The clock wins unless it is not past the last time: with previous 1000 and the clock at 1000
// this gives 1001; with the clock at 5000 it gives 5000.
qint64 nextModifiedTime(qint64 previous) {
    return std::max(QDateTime::currentMSecsSinceEpoch(), previous + 1);
}

void registerUidFunction(sql::Connection& c) {
    // SQLITE_DIRECTONLY keeps the function out of triggers and views, so only SQL the program runs
    // itself can call it; it takes no arguments.
    sqlite3_create_function_v2(
        c.handle(), "ostrelin_uid", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value**) {
            const QByteArray uid = newUid().toLatin1();
            // SQLITE_TRANSIENT makes SQLite copy the text, since `uid` is gone once the lambda
            // returns.
            sqlite3_result_text(ctx, uid.constData(), int(uid.size()), SQLITE_TRANSIENT);
        },
        nullptr, nullptr, nullptr);
}

bool hasIdentityColumns(sql::Connection& c, const TableDef& def) {
    // Counts how many of the two names are among the table's columns, so only 2 means both are
    // there; a table the file lacks gives 0.
    auto& info = c.cached(QStringLiteral("SELECT count(*) FROM pragma_table_info(?) WHERE name IN (?, ?)"));
    info.bind(1, def.name);
    info.bind(2, QString::fromLatin1(TableDef::kUidColumn));
    info.bind(3, QString::fromLatin1(TableDef::kModifiedColumn));
    info.step();
    const bool both = info.integer(0) == 2;
    info.reset();
    return both;
}

namespace {

bool identityIndexed(sql::Connection& c, const TableDef& def) {
    auto& index = c.cached(QStringLiteral("SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?"));
    index.bind(1, def.identityIndexName());
    // The index counts only when its stored SQL is exactly the text createIdentityIndexSql()
    // gives; an index of that name with another definition is treated as missing, and
    // ensureIdentity rebuilds it.
    const bool indexed = index.step() && index.text(0) == def.createIdentityIndexSql();
    index.reset();
    return indexed;
}

}  // namespace

bool identityComplete(sql::Connection& c, const TableDef& def) {
    if (!identityIndexed(c, def)) return false;
    // LIMIT 1 stops at the first row without a Uid, so a complete table is answered without
    // reading every row.
    auto& missing = c.cached(QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NULL LIMIT 1").arg(def.name, QLatin1String(TableDef::kUidColumn)));
    const bool any = missing.step();
    missing.reset();
    return !any;
}

void ensureIdentity(sql::Connection& c, const TableDef& def) {
    const QString uid = QString::fromLatin1(TableDef::kUidColumn);
    const QString modified = QString::fromLatin1(TableDef::kModifiedColumn);
    const bool indexed = identityIndexed(c, def);
    if (!hasIdentityColumns(c, def)) {
        auto info = c.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        info.bind(1, def.name);
        QStringList have;
        while (info.step()) have << info.text(0);
        const QStringList columns = TableDef::identityColumnsSql();
        for (const QString& column : columns)
            if (!have.contains(column.section(QLatin1Char(' '), 0, 0)))
                c.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(def.name, column));
    }
    if (!indexed) {
        // Dropping first lets an index of that name with another definition be replaced;
        // duplicates must be cleared before the unique index is made, or creating it fails.
        c.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(def.identityIndexName()));
        // A Uid copied onto a second row by another tool: the later row gets a new one.
        c.exec(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %2 IS NOT NULL AND rowid NOT IN "
                              "(SELECT min(rowid) FROM %1 WHERE %2 IS NOT NULL GROUP BY %2)")
                   .arg(def.name, uid));
        // With rows 4 and 9 sharing a Uid, min(rowid) keeps it on row 4; row 9 is set to NULL and
        // gets a new Uid from the fill below.
        c.exec(def.createIdentityIndexSql());
    }
    // ostrelin_uid() runs once per row, but every row filled by this one statement gets the same
    // change time.
    auto fill = c.prepare(QStringLiteral("UPDATE %1 SET %2 = ostrelin_uid(), %3 = ? WHERE %2 IS NULL").arg(def.name, uid, modified));
    fill.bind(1, QDateTime::currentMSecsSinceEpoch());
    fill.run();
}

}  // namespace ostrelin
