#pragma once
// Small pieces of SQL text shared by the readers of the store.
#include <QString>
#include <QStringList>

namespace ostrelin::sql {

// "?, ?, ?": n parameter marks.
inline QString marks(qsizetype n) {
    QStringList m;
    for (qsizetype i = 0; i < n; ++i) m << QStringLiteral("?");
    return m.join(QStringLiteral(", "));
}

// "a" or "(a, b)": columns as one value, for row-value comparisons.
inline QString tuple(const QStringList& columns) {
    return columns.size() == 1 ? columns.first() : QLatin1Char('(') + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace ostrelin::sql
