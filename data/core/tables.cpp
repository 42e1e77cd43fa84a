/*
 * Builds the four table definitions once and turns them into SQL: column lists, key indexes, the
 * uid index, and an index of rows whose folded copies are empty. Each keyed text column gets a _ci
 * companion for its folded text, and key indexes use that companion, so their order ignores case
 * and non-spacing marks. Key indexes are partial: a row whose key columns are all empty or zero is
 * left out. storedText cuts a text to width without trailing spaces, and foldedText gives its
 * folded form.
 */
#include "data/core/tables.h"

#include "data/core/task_fields.h"

namespace ostrelin {
namespace {

// Field order of ColumnDef: name, type, width, maximum value, keyed. Text columns carry no
// maximum, and numbers carry no width.
ColumnDef text(const char* name, int width, bool keyed = false) {
    return {QString::fromLatin1(name), ColumnType::Text, width, 0, keyed};
}
ColumnDef number(const char* name, qint64 maxValue) {
    return {QString::fromLatin1(name), ColumnType::Integer, 0, maxValue, false};
}
// The label joins the prefix and the name, as in "TMS:CompanyKey"; TableDef::key accepts either
// form.
KeyDef key(const char* prefix, const char* name, const char* description,
           QStringList components) {
    return {QStringLiteral("%1:%2").arg(QLatin1String(prefix), QLatin1String(name)),
            QString::fromLatin1(name), QString::fromLatin1(description), std::move(components)};
}

TableDef makeTasks() {
    TableDef t{TableId::Tasks, QStringLiteral("Tasks"), QStringLiteral("TMS"), {}, {}};
    // Columns follow the order of taskFields(), so column indexes follow that list.
    for (const TaskField& f : taskFields())
        t.columns.push_back(f.isText() ? text(f.name, f.width, f.keyed) : number(f.name, f.maxValue));
    // Most task keys end in TaskDescription, so rows with equal leading values are ordered by it;
    // DueDateKey has no such second component.
    const QString d = QStringLiteral("TaskDescription");
    t.keys = {
        key("TMS", "CompanyKey", "by Company", {QStringLiteral("Company"), d}),
        key("TMS", "TaskDescriptionKey", "by Task Description", {d}),
        key("TMS", "PriorityKey", "by Priority", {QStringLiteral("Priority"), d}),
        key("TMS", "StatusKey", "by Status", {QStringLiteral("Status"), d}),
        key("TMS", "StartDateKey", "by Start Date", {QStringLiteral("StartDate"), d}),
        key("TMS", "DueDateKey", "by Due Date", {QStringLiteral("DueDate")}),
        key("TMS", "EnterDateKey", "by Date Entered", {QStringLiteral("EnterDate"), d}),
        key("TMS", "OwnerKey", "by Owner", {QStringLiteral("Owner"), d}),
        key("TMS", "CategoryKey", "by Category", {QStringLiteral("Category"), d}),
    };
    return t;
}

TableDef makeLookup(TableId id, const char* name, const char* prefix, const char* keyName,
                    const char* description) {
    TableDef t{id, QString::fromLatin1(name), QString::fromLatin1(prefix), {}, {}};
    // The single column shares the table's name and is keyed, so the Owner table holds Owner and
    // Owner_ci.
    t.columns = {text(name, 100, true)};
    t.keys = {key(prefix, keyName, description, {QString::fromLatin1(name)})};
    return t;
}

}  // namespace

const TableDef& tableDef(TableId id) {
    // Indexed by the integer value of TableId, so the array order has to follow the enum's.
    static const TableDef tables[] = {
        makeTasks(),
        makeLookup(TableId::Category, "Category", "CAT", "CategoryKey", "by Category"),
        makeLookup(TableId::Owner, "Owner", "OWN", "OwnerKey", "by Owner"),
        makeLookup(TableId::Company, "Company", "CMP", "CompanyKey", "by Company"),
    };
    return tables[static_cast<int>(id)];
}

const TableDef* tableDefByName(const QString& name) {
    // The name is matched ignoring case: "tasks" finds Tasks, and an unknown name gives null.
    for (TableId id : {TableId::Tasks, TableId::Category, TableId::Owner, TableId::Company})
        if (tableDef(id).name.compare(name, Qt::CaseInsensitive) == 0) return &tableDef(id);
    return nullptr;
}

int TableDef::columnIndex(const QString& column) const {
    // Exact, case-sensitive match; -1 when there is no such column.
    for (int i = 0; i < int(columns.size()); ++i)
        if (columns[i].name == column) return i;
    return -1;
}

// Accepts the full label ("TMS:OwnerKey") or the bare name ("ownerkey"), ignoring case; the first
// key that matches wins.
const KeyDef* TableDef::key(const QString& labelOrName) const {
    for (const auto& k : keys)
        if (k.label.compare(labelOrName, Qt::CaseInsensitive) == 0 ||
            k.name.compare(labelOrName, Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

// Company becomes Company_ci.
QString TableDef::foldedColumn(const QString& column) { return column + QStringLiteral("_ci"); }

// Declared columns come first, then one folded companion per keyed column, then the identity
// columns. For Owner: "CREATE TABLE Owner (Owner TEXT NOT NULL DEFAULT '', Owner_ci TEXT NOT NULL
// DEFAULT '', …)".
QString TableDef::createTableSql() const {
    QStringList parts;
    for (const auto& c : columns)
        parts << (c.type == ColumnType::Text ? QStringLiteral("%1 TEXT NOT NULL DEFAULT ''")
                                             : QStringLiteral("%1 INTEGER NOT NULL DEFAULT 0"))
                     .arg(c.name);
    for (const auto& c : columns)
        if (c.keyed) parts << QStringLiteral("%1 TEXT NOT NULL DEFAULT ''").arg(foldedColumn(c.name));
    parts << identityColumnsSql();
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(name, parts.join(QStringLiteral(", ")));
}

QStringList TableDef::identityColumnsSql() {
    // The uid column has no NOT NULL and no default, so rows without a uid hold NULL; SQLite's
    // unique index lets several NULLs stand side by side.
    return {QStringLiteral("%1 TEXT").arg(QLatin1String(kUidColumn)),
            QStringLiteral("%1 INTEGER NOT NULL DEFAULT 0").arg(QLatin1String(kModifiedColumn))};
}

QString TableDef::identityIndexName() const { return name + QStringLiteral("_Uid"); }

QString TableDef::createIdentityIndexSql() const {
    return QStringLiteral("CREATE UNIQUE INDEX %1 ON %2(%3)").arg(identityIndexName(), name, QLatin1String(kUidColumn));
}

QString TableDef::indexName(const KeyDef& k) const { return name + QLatin1Char('_') + k.name; }

// Keyed components are replaced by their folded copies: OwnerKey on the Owner table indexes
// Owner_ci, while a number such as Priority stays as it is. Each component must name a column,
// because a -1 from columnIndex is not checked.
QStringList TableDef::keyColumns(const KeyDef& k) const {
    QStringList cols;
    for (const auto& c : k.components)
        cols << (columns[columnIndex(c)].keyed ? foldedColumn(c) : c);
    return cols;
}

QString TableDef::keyCondition(const KeyDef& k) const { return keyConditionWith(k, QString()); }

// A unary + in front of a column keeps SQLite from using an index for that term, while the term
// matches the same rows as keyCondition.
QString TableDef::keyConditionUnindexed(const KeyDef& k) const {
    return keyConditionWith(k, QStringLiteral("+"));
}

// A row belongs to the key when any component is set. For Owner this gives "Owner_ci <> ''", or
// "+Owner_ci <> ''" with the prefix; a number component is tested against 0.
QString TableDef::keyConditionWith(const KeyDef& k, const QString& prefix) const {
    QStringList terms;
    for (const auto& c : k.components)
        terms << prefix + (columns[columnIndex(c)].keyed ? foldedColumn(c) + QStringLiteral(" <> ''")
                                                         : c + QStringLiteral(" <> 0"));
    // A single term stands alone; several terms are joined with OR and wrapped in parentheses, so
    // the condition keeps its meaning inside a larger AND.
    return terms.size() == 1 ? terms.first()
                             : QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString TableDef::unfoldedIndexName() const { return name + QStringLiteral("_Unfolded"); }

// Matches rows where a keyed text is set but its folded copy is still empty. For Owner this is
// "(Owner <> '' AND Owner_ci = '')".
QString TableDef::unfoldedCondition() const {
    QStringList terms;
    for (const auto& c : columns)
        if (c.keyed) terms << QStringLiteral("(%1 <> '' AND %2 = '')").arg(c.name, foldedColumn(c.name));
    return terms.join(QStringLiteral(" OR "));
}

QString TableDef::createUnfoldedIndexSql() const {
    // The indexed column is the folded copy of the first column, so that column has to be keyed,
    // and the table needs at least one keyed column, or the WHERE clause is left empty.
    return QStringLiteral("CREATE INDEX %1 ON %2(%3) WHERE %4")
        .arg(unfoldedIndexName(), name, foldedColumn(columns.front().name), unfoldedCondition());
}

QString TableDef::createIndexSql(const KeyDef& k) const {
    return QStringLiteral("CREATE INDEX %1 ON %2(%3) WHERE %4")
        .arg(indexName(k), name, keyColumns(k).join(QStringLiteral(", ")), keyCondition(k));
}

// Cuts the text to width, then drops trailing spaces only; leading spaces stay. Example: "ab  c "
// at width 4 becomes "ab  ", then "ab".
QString storedText(const QString& text, int width) {
    qsizetype end = std::min<qsizetype>(text.size(), width);
    while (end > 0 && text[end - 1] == QLatin1Char(' ')) --end;
    return text.left(end);
}

QString foldedText(const QString& text) {
    // The width is the full length, so this only removes trailing spaces.
    const QString stored = storedText(text, int(text.size()));
    // Decomposed first, so that a capital with a mark ("İ") folds as its
    // base letter does; Qt folds one character to one, so the sharp s,
    // which a dictionary spells out, is written as "ss" by hand.
    const QString decomposed = stored.normalized(QString::NormalizationForm_D).toCaseFolded();
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        // Drops the marks that decomposition split off, so "É" (E plus a combining acute) folds to
        // "e".
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing) continue;
        if (c == QChar(0x00DF)) folded += QStringLiteral("ss");
        else folded += c;
    }
    // When stripping leaves nothing visible, as with a text made only of marks, the case-folded
    // stored text is used instead. A non-empty text therefore never folds to an empty one, which
    // is the state unfoldedCondition looks for.
    if (folded.trimmed().isEmpty() && !stored.isEmpty()) return stored.toCaseFolded();
    return folded;
}

}  // namespace ostrelin
