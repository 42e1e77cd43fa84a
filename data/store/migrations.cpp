#include "data/store/migrations.h"

#include "data/store/change_journal.h"
#include "data/store/record_identity.h"
#include "data/core/tables.h"

namespace ostrelin {
namespace {

constexpr TableId kTables[] = {TableId::Tasks, TableId::Category, TableId::Owner, TableId::Company};

// Whether the file holds the table with every field and folded copy: the
// identity columns go after those, where the page scan of Repair looks for
// them. A table that lacks some is given them, and then its identity, when
// a table of the program opens it.
bool tableComplete(sql::Connection& c, const TableDef& def) {
    auto columns = c.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    columns.bind(1, def.name);
    QStringList have;
    while (columns.step()) have << columns.text(0);
    for (const auto& col : def.columns)
        if (!have.contains(col.name) || (col.keyed && !have.contains(TableDef::foldedColumn(col.name)))) return false;
    return true;
}

// Folded copies made by an older rule are made again. Only the rows whose
// copies the new rule changes are written: most text folds as before, and
// rewriting every row and key of a large file took minutes.
void refoldWithoutAccents(sql::Connection& c) {
    for (TableId id : kTables) {
        const TableDef& def = tableDef(id);
        auto columns = c.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        columns.bind(1, def.name);
        QStringList have;
        while (columns.step()) have << columns.text(0);
        QStringList sets, differs;
        for (const auto& col : def.columns)
            if (col.keyed && have.contains(col.name) && have.contains(TableDef::foldedColumn(col.name))) {
                const QString folded = QStringLiteral("ostrelin_fold(%1)").arg(col.name);
                sets << QStringLiteral("%1 = %2").arg(TableDef::foldedColumn(col.name), folded);
                differs << QStringLiteral("%1 IS NOT %2").arg(TableDef::foldedColumn(col.name), folded);
            }
        if (!sets.isEmpty())
            c.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                       .arg(def.name, sets.join(QStringLiteral(", ")), differs.join(QStringLiteral(" OR "))));
    }
}

void giveRecordsIdentity(sql::Connection& c) {
    for (TableId id : kTables)
        if (tableComplete(c, tableDef(id))) ensureIdentity(c, tableDef(id));
}

}  // namespace

const std::vector<Migration>& migrations() {
    static const std::vector<Migration> steps{
        {2, "fold the sort copies without accents", refoldWithoutAccents},
        {3, "give every record a Uid and a change time", giveRecordsIdentity},
        {4, "keep a journal of changes", [](sql::Connection& c) { journal::createTables(c); }},
    };
    return steps;
}

int currentSchemaVersion() { return migrations().back().version; }

int schemaVersionOf(sql::Connection& c) {
    auto version = c.prepare(QStringLiteral("PRAGMA user_version"));
    return version.step() ? int(version.integer(0)) : 0;
}

void upgradeFile(sql::Connection& c) {
    if (schemaVersionOf(c) >= currentSchemaVersion()) return;
    for (const Migration& step : migrations()) {
        sql::Transaction tx(c);
        // Read again inside the step's transaction: another program may
        // have run the step since.
        if (schemaVersionOf(c) >= step.version) continue;
        step.run(c);
        c.exec(QStringLiteral("PRAGMA user_version = %1").arg(step.version));
        tx.commit();
    }
}

}  // namespace ostrelin
