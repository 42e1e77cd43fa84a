/*
 * Attaches a second database file to a connection under a schema name so that one transaction can
 * write both files, and detaches it when destroyed, trying twice. For writing, main and the
 * attached file are moved off the WAL, off and memory journal modes and set to TRUNCATE unless
 * they already use PERSIST. The free functions only build SQL text: the list of stored columns,
 * and the insert that copies the lookup values of selected live tasks into the archive schema.
 */
#include "data/store/attached_database.h"

namespace ostrelin {

AttachedDatabase::AttachedDatabase(sql::Connection& c, const QString& path, const QString& schema, Use use)
    : c_(c), schema_(schema) {
    auto attach = c.prepare(QStringLiteral("ATTACH DATABASE ? AS %1").arg(schema));
    attach.bind(1, path);
    attach.run();
    if (use == Use::Read) return;
    try {
        for (const QString& name : {QStringLiteral("main"), schema}) {
            auto mode = c.prepare(QStringLiteral("PRAGMA %1.journal_mode").arg(name));
            mode.step();
            const QString current = mode.text(0).toLower();
            mode.reset();
            // Example: a file in WAL goes to DELETE here and then to TRUNCATE below, since the
            // mode read before is still wal; a file in PERSIST keeps its mode.
            if (current == QLatin1String("wal") || current == QLatin1String("off") || current == QLatin1String("memory"))
                c.exec(QStringLiteral("PRAGMA %1.journal_mode = DELETE").arg(name));
            // Many commits may follow: keep the journal files instead of making them anew each time.
            if (current != QLatin1String("persist")) c.exec(QStringLiteral("PRAGMA %1.journal_mode = TRUNCATE").arg(name));
        }
    } catch (const sql::Error&) {
        // A constructor that throws runs no destructor, so the attachment is undone here before
        // the error goes on.
        c.exec(QStringLiteral("DETACH DATABASE %1").arg(schema));
        throw;
    }
}

AttachedDatabase::~AttachedDatabase() {
    // A Cancel may interrupt the first try; the second runs after it.
    for (int tries = 0; tries < 2; ++tries) {
        try {
            c_.exec(QStringLiteral("DETACH DATABASE %1").arg(schema_));
            return;
        } catch (const sql::Error&) {
            // Detaching fails while a statement still runs; closing the connection ends it anyway.
        }
    }
}

bool AttachedDatabase::hasTable(const TableDef& def) {
    auto columns = c_.prepare(QStringLiteral("SELECT count(*) FROM pragma_table_info(?, ?) WHERE name IN (?, ?)"));
    columns.bind(1, def.name);
    columns.bind(2, schema_);
    columns.bind(3, QString::fromLatin1(TableDef::kUidColumn));
    columns.bind(4, QString::fromLatin1(TableDef::kModifiedColumn));
    return columns.step() && columns.integer(0) == 2;
}

QString storedColumns(const TableDef& def) {
    QStringList cols;
    for (const auto& c : def.columns) cols << c.name;
    for (const auto& c : def.columns)
        if (c.keyed) cols << TableDef::foldedColumn(c.name);
    cols << QString::fromLatin1(TableDef::kUidColumn) << QString::fromLatin1(TableDef::kModifiedColumn);
    return cols.join(QStringLiteral(", "));
}

QString archiveLookupsSql(const QString& column, const QString& taskCondition, Blanks blanks) {
    const QString folded = TableDef::foldedColumn(column);
    // With PerTask, each selected task whose folded value is blank joins the set on its own, and
    // the condition appears twice in the text; with Skip, blank values are never inserted.
    const QString blankRows = blanks == Blanks::PerTask ? QStringLiteral("UNION ALL SELECT rowid FROM main.Tasks WHERE %1 AND %2 = '' ").arg(taskCondition, folded)
                                                        : QString();
    return QStringLiteral(
               "INSERT INTO archive.%1 (%1, %2, Uid, Modified) SELECT t.%1, t.%2, ostrelin_uid(), t.Modified FROM main.Tasks t WHERE t.rowid IN ("
               "SELECT min(rowid) FROM main.Tasks WHERE %3 AND %2 <> '' GROUP BY %2 %4) "
               "AND (t.%2 = '' OR NOT EXISTS (SELECT 1 FROM archive.%1 a WHERE a.%2 = t.%2 AND a.%2 <> '')) "
               "ORDER BY t.rowid")
        .arg(column, folded, taskCondition, blankRows);
}

}  // namespace ostrelin
