#pragma once
// The layout of the four tables of a task database: columns, keys and the
// SQL that stores them. Every table of the program is described here once.
#include <QString>
#include <QStringList>
#include <vector>

namespace ostrelin {

enum class ColumnType { Text, Integer };

struct ColumnDef {
    QString name;       // column name, the field label without its prefix
    ColumnType type;
    int width;          // characters for text, 0 for numbers
    qint64 maxValue;    // largest value a number field holds
    bool keyed;         // text that some key orders by: a case-folded copy is kept
};

struct KeyDef {
    QString label;        // e.g. "TMS:CompanyKey"
    QString name;         // e.g. "CompanyKey"
    QString description;  // e.g. "by Company"
    QStringList components;  // column names in key order
};

enum class TableId { Tasks, Category, Owner, Company };

struct TableDef {
    TableId id;
    QString name;        // the table's name inside a database file
    QString prefix;      // "TMS", "CAT", ...
    std::vector<ColumnDef> columns;  // fixed part, in field order; the memo last
    std::vector<KeyDef> keys;

    int columnIndex(const QString& name) const;   // -1 when absent
    const KeyDef* key(const QString& labelOrName) const;

    // Storage: each keyed text column has a folded twin "<name>_ci".
    static QString foldedColumn(const QString& column);
    QString createTableSql() const;
    QString indexName(const KeyDef& key) const;
    QString createIndexSql(const KeyDef& key) const;
    // A helper index holding only the rows whose folded copies are missing
    // (rows another tool added); it is empty in normal use, so finding such
    // rows at open costs nothing.
    QString unfoldedIndexName() const;
    QString unfoldedCondition() const;
    QString createUnfoldedIndexSql() const;
    // Identity: every table ends with a Uid (a UUID, NULL until one is
    // given, unique) and the time of the row's last change (UTC ms).
    static constexpr const char* kUidColumn = "Uid";
    static constexpr const char* kModifiedColumn = "Modified";
    static QStringList identityColumnsSql();  // their definitions, for CREATE and ALTER
    QString identityIndexName() const;
    QString createIdentityIndexSql() const;
    // The SQL expressions a key orders by, and the condition a record must meet
    // to be entered in that key (at least one component non-empty).
    QStringList keyColumns(const KeyDef& key) const;
    QString keyCondition(const KeyDef& key) const;
    // The same condition written so that no index is chosen for it: a count
    // with a filter that does not narrow the key is faster as a table scan.
    QString keyConditionUnindexed(const KeyDef& key) const;

private:
    QString keyConditionWith(const KeyDef& key, const QString& prefix) const;
};

const TableDef& tableDef(TableId id);
const TableDef* tableDefByName(const QString& name);  // case-insensitive
constexpr int kNotesWidth = 32768;

// Text as stored: trailing blanks removed, clipped to the width.
QString storedText(const QString& text, int width);

// Text as keys compare it, the one place a folded copy is made: the stored
// text decomposed, its combining marks removed and its case folded, so that
// "Ärger" sorts among the A's and "ÉCOLE" equals "ecole". It depends only on
// the Unicode tables built into the program, never on the user's locale.
// A text that is not blank never folds to an empty one.
QString foldedText(const QString& text);

}  // namespace ostrelin
