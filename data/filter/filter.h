#pragma once
// The filter language: terms "field operator value" joined by AND, e.g.
//   TMS:Status = 2 AND TMS:Owner = 'O''Brien'
// An empty or blank expression selects every task. An expression is parsed
// once and applied as a SQL condition whose values are bound as parameters.
#include <QString>
#include <QVariantList>
#include <stdexcept>
#include <vector>

namespace ostrelin {

class FilterError : public std::runtime_error {
public:
    FilterError(const QString& message, int position);
    QString message() const { return message_; }
    int position() const { return position_; }  // 0-based offset in the expression

private:
    QString message_;
    int position_;
};

class Filter {
public:
    enum class Op { Equal, GreaterOrEqual, LessOrEqual, Greater };
    struct Term {
        QString field;   // canonical label, e.g. "TMS:Status"
        Op op;
        QVariant value;  // qint64 or QString
    };

    Filter() = default;  // selects everything
    // Throws FilterError for a malformed expression.
    static Filter parse(const QString& expression);

    // The same filter narrowed further by a condition on Tasks in SQL, with
    // a ? for each of `parameters` (a search of the task texts). It names
    // no field, so it narrows no key.
    Filter narrowedBy(const QString& condition, const QVariantList& parameters) const;

    bool isEmpty() const { return sql_.isEmpty(); }
    const std::vector<Term>& terms() const { return terms_; }
    QString sql() const { return sql_; }                    // empty when isEmpty()
    const QVariantList& parameters() const { return params_; }
    // Whether counting through a key of Tasks with these components beats a
    // table scan: a term on its first component narrows the key (any
    // comparison of a number, an equality of a text) enough, or every term
    // can be answered from the key alone.
    bool narrowsKey(const QStringList& components) const;

private:
    std::vector<Term> terms_;
    QString sql_;
    QVariantList params_;
};

// The labels a filter may name: every field of a task, the memo, and the
// row texts LBStatus and LBPriority.
QStringList filterFieldLabels();

}  // namespace ostrelin
