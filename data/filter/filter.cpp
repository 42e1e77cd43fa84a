/*
 * Parses a filter expression into terms and turns them into one parenthesised SQL condition over
 * Tasks, with a ? for each value and a matching parameter list. fields() lists the labels a term
 * may name, each with the SQL expression it reads and the type its value must have. Parser walks
 * the text once, checks each term against that list and throws FilterError at the first fault,
 * with its position. Filter::parse then builds the SQL, adding a condition on the folded copy for
 * equal-text terms on keyed columns. narrowsKey judges from the terms whether a key read pays.
 */
#include "data/filter/filter.h"

#include "data/core/codes.h"
#include "data/core/tables.h"

namespace ostrelin {
namespace {

// One label a filter may name, the SQL expression that yields its value, and the type that value
// must have.
struct FieldSql {
    QString label;
    QString expression;  // SQL over the Tasks table
    ColumnType type;
};

// Maps each code from 1 to count to its text and any other value to ''. With two codes named A and
// B this gives "(CASE Status WHEN 1 THEN 'A' WHEN 2 THEN 'B' ELSE '' END)".
QString codeTextCase(const char* column, int count, QString (*text)(int)) {
    QString sql = QStringLiteral("(CASE %1").arg(QLatin1String(column));
    for (int code = 1; code <= count; ++code)
        sql += QStringLiteral(" WHEN %1 THEN '%2'").arg(code).arg(text(code));
    return sql + QStringLiteral(" ELSE '' END)");
}

// Built once, on the first call. The labels are TMS: plus each Tasks column name, then LBStatus
// and LBPriority, which compare a code's text rather than its number.
const std::vector<FieldSql>& fields() {
    static const std::vector<FieldSql> list = [] {
        std::vector<FieldSql> f;
        for (const auto& c : tableDef(TableId::Tasks).columns) {
            // Notes is a memo: its trailing blanks are kept in storage.
            const QString expr = c.name == QLatin1String("Notes")
                                     ? QStringLiteral("rtrim(Notes, ' ')")
                                     : c.name;
            f.push_back({QStringLiteral("TMS:") + c.name, expr, c.type});
        }
        f.push_back({QStringLiteral("LBStatus"), codeTextCase("Status", kStatusCount, statusText),
                     ColumnType::Text});
        f.push_back({QStringLiteral("LBPriority"),
                     codeTextCase("Priority", kPriorityCount, priorityText), ColumnType::Text});
        return f;
    }();
    return list;
}

// The lookup ignores letter case, and the label returned is the canonical one that the term
// stores.
const FieldSql* findField(QStringView label) {
    for (const auto& f : fields())
        if (f.label.compare(label, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

class Parser {
public:
    explicit Parser(const QString& text) : s_(text) {}

    // Blank text gives no terms. Terms must be separated by AND, and anything else after a term
    // fails.
    std::vector<Filter::Term> parse() {
        std::vector<Filter::Term> terms;
        skipBlanks();
        if (atEnd()) return terms;
        for (;;) {
            terms.push_back(term());
            skipBlanks();
            if (atEnd()) return terms;
            if (!takeAnd()) fail(QStringLiteral("expected AND between terms"));
        }
    }

private:
    bool atEnd() const { return i_ >= s_.size(); }
    QChar peek(int ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : QChar(); }
    void skipBlanks() {
        while (!atEnd() && s_[i_].isSpace()) ++i_;
    }
    // Messages count positions from 1; the exception's position counts from 0.
    [[noreturn]] void fail(const QString& what) const {
        throw FilterError(QStringLiteral("Invalid filter at position %1: %2.").arg(i_ + 1).arg(what), int(i_));
    }

    // "AND" as a word of its own, any letter case.
    bool isAndAt(qsizetype at) const {
        if (at + 3 > s_.size()) return false;
        if (QStringView(s_).mid(at, 3).compare(QLatin1String("AND"), Qt::CaseInsensitive) != 0)
            return false;
        // AND must be followed by a blank or the end, so "ANDY" is not taken as AND.
        return at + 3 == s_.size() || s_[at + 3].isSpace();
    }
    bool takeAnd() {
        if (!isAndAt(i_)) return false;
        i_ += 3;
        return true;
    }

    // The label runs up to the first blank or operator character, so "TMS:Status=2" splits without
    // blanks. An unknown label is reported at its start. Text fields need a value between
    // apostrophes and Integer fields a number; a mismatch fails at the value.
    Filter::Term term() {
        skipBlanks();
        const qsizetype start = i_;
        while (!atEnd() && !s_[i_].isSpace() && s_[i_] != QLatin1Char('=') &&
               s_[i_] != QLatin1Char('<') && s_[i_] != QLatin1Char('>'))
            ++i_;
        const QStringView label = QStringView(s_).mid(start, i_ - start);
        if (label.isEmpty()) fail(QStringLiteral("expected a field name"));
        const FieldSql* field = findField(label);
        if (!field) {
            i_ = start;
            fail(QStringLiteral("unknown field \"%1\"").arg(label));
        }
        skipBlanks();
        const Filter::Op op = takeOperator();
        skipBlanks();
        QVariant value;
        if (peek() == QLatin1Char('\'')) {
            if (field->type != ColumnType::Text)
                fail(QStringLiteral("%1 is compared with a number, not a text").arg(field->label));
            value = quoted();
        } else {
            if (field->type != ColumnType::Integer)
                fail(QStringLiteral("%1 is compared with a text between apostrophes").arg(field->label));
            value = number();
        }
        return {field->label, op, value};
    }

    // The two-character operators are tried first so that ">=" is not read as ">" followed by "=";
    // a lone "<" fails here.
    Filter::Op takeOperator() {
        if (peek() == QLatin1Char('>') && peek(1) == QLatin1Char('=')) { i_ += 2; return Filter::Op::GreaterOrEqual; }
        if (peek() == QLatin1Char('<') && peek(1) == QLatin1Char('=')) { i_ += 2; return Filter::Op::LessOrEqual; }
        if (peek() == QLatin1Char('>')) { ++i_; return Filter::Op::Greater; }
        if (peek() == QLatin1Char('=')) { ++i_; return Filter::Op::Equal; }
        fail(QStringLiteral("expected one of =, >=, <=, >"));
    }

    // Takes an optional minus and ASCII digits only, and the number must end at a blank or at the
    // end, so "5x" fails. A bare "-", or digits out of range for qint64, fail toLongLong and are
    // reported at their start.
    qint64 number() {
        const qsizetype start = i_;
        if (peek() == QLatin1Char('-')) ++i_;
        while (!atEnd() && s_[i_].isDigit() && s_[i_].unicode() < 128) ++i_;
        const QStringView digits = QStringView(s_).mid(start, i_ - start);
        bool ok = false;
        const qint64 v = digits.toLongLong(&ok);
        if (!ok) {
            i_ = start;
            fail(QStringLiteral("expected a whole number or a text between apostrophes"));
        }
        if (!atEnd() && !s_[i_].isSpace()) fail(QStringLiteral("unexpected character after a number"));
        return v;
    }

    // A text between apostrophes; an apostrophe inside it is written twice.
    // A single apostrophe that is not followed by the end or by AND is also
    // taken as part of the text, so 'O'Brien' reads as O'Brien.
    QString quoted() {
        // An unclosed text is reported at its opening apostrophe.
        const qsizetype open = i_++;
        QString out;
        while (!atEnd()) {
            const QChar c = s_[i_];
            if (c != QLatin1Char('\'')) {
                out += c;
                ++i_;
                continue;
            }
            if (peek(1) == QLatin1Char('\'')) {
                out += c;
                i_ += 2;
                continue;
            }
            // In 'O'Brien' the apostrophe after O is followed by B, neither the end nor a
            // blank-separated AND, so it is kept as a letter.
            if (closesText(i_ + 1)) {
                ++i_;
                return out;
            }
            out += c;
            ++i_;
        }
        i_ = open;
        fail(QStringLiteral("text without a closing apostrophe"));
    }

    // After skipping blanks, a text closes only at the end of the input or where AND starts after
    // at least one blank. So 'a' AND … closes the text, while 'a'AND … does not.
    bool closesText(qsizetype after) const {
        while (after < s_.size() && s_[after].isSpace()) ++after;
        return after == s_.size() || (after > 0 && s_[after - 1].isSpace() && isAndAt(after));
    }

    const QString& s_;
    qsizetype i_ = 0;
};

const char* opSql(Filter::Op op) {
    switch (op) {
    case Filter::Op::Equal: return "=";
    case Filter::Op::GreaterOrEqual: return ">=";
    case Filter::Op::LessOrEqual: return "<=";
    case Filter::Op::Greater: return ">";
    }
    return "=";
}

}  // namespace

FilterError::FilterError(const QString& message, int position)
    : std::runtime_error(message.toStdString()), message_(message), position_(position) {}

// Parser accepts only known labels, so findField never fails here. Because the column is looked up
// by expression, Notes (an rtrim expression) and the LB labels find no column and never get a
// folded condition. For TMS:Owner = 'x' on a keyed Owner column the SQL is "(<folded Owner> = ?
// AND Owner = ?)" with parameters foldedText of 'x', then 'x'. params_ always follows the order of
// the ?s.
Filter Filter::parse(const QString& expression) {
    Filter f;
    f.terms_ = Parser(expression).parse();
    QStringList sql;
    const TableDef& tasks = tableDef(TableId::Tasks);
    for (auto& t : f.terms_) {
        const FieldSql* field = findField(t.field);
        if (t.value.typeId() == QMetaType::QString)
            // Stored text carries no trailing blanks, so neither does the value.
            t.value = storedText(t.value.toString(), int(t.value.toString().size()));
        const int column = tasks.columnIndex(field->expression);
        if (t.op == Op::Equal && column >= 0 && tasks.columns[column].keyed) {
            // Equal texts have equal folded copies; saying so lets a key on
            // the folded copy narrow the read.
            sql << QStringLiteral("%1 = ?").arg(TableDef::foldedColumn(field->expression));
            f.params_ << foldedText(t.value.toString());
        }
        sql << QStringLiteral("%1 %2 ?").arg(field->expression, QLatin1String(opSql(t.op)));
        f.params_ << t.value;
    }
    if (!sql.isEmpty()) f.sql_ = QLatin1Char('(') + sql.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    return f;
}

// The terms are copied unchanged, so narrowsKey still judges by the parsed terms only. The new
// parameters follow the filter's own, in the order of the ?s in the SQL.
Filter Filter::narrowedBy(const QString& condition, const QVariantList& parameters) const {
    Filter f = *this;
    f.sql_ = QStringLiteral("(%1)").arg(isEmpty() ? condition : sql_ + QStringLiteral(" AND ") + condition);
    f.params_ << parameters;
    return f;
}

// Example: for components {"Status","DueDate"} with the single term TMS:Status = 2, onFirst is
// set, and Status being an Integer key component keeps covered true. Adding TMS:Owner = 'x' clears
// covered, so the result then rests on selective alone.
bool Filter::narrowsKey(const QStringList& components) const {
    const TableDef& tasks = tableDef(TableId::Tasks);
    const QString first = components.value(0);
    const int index = tasks.columnIndex(first);
    if (index < 0) return false;
    const ColumnDef& c = tasks.columns[index];
    bool onFirst = false, covered = true;
    for (const auto& t : terms_) {
        // An Integer first component is narrowed by any comparison, a Text one only by an
        // equality.
        if (t.field == QStringLiteral("TMS:") + first && (c.type == ColumnType::Integer || t.op == Op::Equal)) onFirst = true;
        // A text term also reads the text as stored, which the key does not hold.
        const int termColumn = t.field.startsWith(QStringLiteral("TMS:")) ? tasks.columnIndex(t.field.mid(4)) : -1;
        if (termColumn < 0 || !components.contains(t.field.mid(4)) || tasks.columns[termColumn].type != ColumnType::Integer)
            covered = false;
    }
    // A code of a few values (status, priority) narrows too little for a key
    // read with a look-up of every record to beat a table scan; it does when
    // the key alone answers every term. A date or a text equality narrows.
    const bool selective = c.type == ColumnType::Text || c.maxValue > 255;
    // With no terms onFirst stays false, so an empty filter never narrows a key.
    return onFirst && (selective || covered);
}

// Canonical labels, in the order of fields().
QStringList filterFieldLabels() {
    QStringList labels;
    for (const auto& f : fields()) labels << f.label;
    return labels;
}

}  // namespace ostrelin
