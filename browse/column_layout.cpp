/*
 * Parses and writes the text form of the task list's column layout and picks the layout to use. A
 * small Reader walks the text a character at a time; parse reads the columns one after another
 * until a final "/" or the end; format writes them back, always with an explicit indent; and
 * taskListLayout accepts a saved text only when it fits the designed columns.
 */
#include "browse/column_layout.h"

namespace ostrelin {

const QString kTaskListLayout = QStringLiteral(
    "97L(2)|M~Task Description~@s255@51L(2)|M~Category~C(0)@s100@43L(2)|M~Owner~C(0)@s100@"
    "45R(2)|~Start Date~C(0)@D2@43R(2)|*~Due Date~C(0)@D2@45L(2)|~Status~C(0)@s20@"
    "80L(2)|*~Priority~C(0)@s20@/");

namespace {

class Reader {
public:
    // Holds a reference to the text, so the string must outlive the reader, as the local trimmed
    // string in parse does.
    explicit Reader(const QString& text) : s_(text) {}
    bool atEnd() const { return i_ >= s_.size(); }
    QChar peek() const { return atEnd() ? QChar() : s_[i_]; }
    bool take(QChar c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    std::optional<int> number() {
        const qsizetype start = i_;
        while (!atEnd() && s_[i_].isDigit() && i_ - start < 5) ++i_;
        if (i_ == start || (!atEnd() && s_[i_].isDigit())) return std::nullopt;
        return s_.mid(start, i_ - start).toInt();
    }
    // Text up to the next `end` (which is consumed).
    std::optional<QString> until(QChar end) {
        const qsizetype at = s_.indexOf(end, i_);
        // With no closing character, nothing is consumed and the caller gives up on the whole
        // text.
        if (at < 0) return std::nullopt;
        QString text = s_.mid(i_, at - i_);
        i_ = at + 1;
        return text;
    }
    // An alignment letter with its optional "(indent)".
    bool alignment(const QString& letters, QChar& align, int& indent) {
        // An indent is optional, but a "(" that is not followed by a number and ")" fails the
        // column.
        if (atEnd() || !letters.contains(peek())) return false;
        align = s_[i_++];
        indent = 0;
        if (take(QLatin1Char('('))) {
            const auto n = number();
            if (!n || !take(QLatin1Char(')'))) return false;
            indent = *n;
        }
        return true;
    }

private:
    const QString& s_;
    qsizetype i_ = 0;
};

}  // namespace

// For example, "12L~Name~@s20@" gives width 12, alignment L, indent 0, no flags, heading "Name"
// with no heading alignment, and picture "s20".
std::optional<ColumnLayout> ColumnLayout::parse(const QString& text) {
    const QString trimmed = text.trimmed();
    Reader r(trimmed);
    ColumnLayout layout;
    while (!r.atEnd()) {
        if (r.take(QLatin1Char('/'))) {
            // Anything after the "/" makes the whole text invalid.
            if (!r.atEnd()) return std::nullopt;
            layout.closesRow = true;
            break;
        }
        ColumnFormat c;
        const auto width = r.number();
        if (!width || !r.alignment(QStringLiteral("LRCD"), c.align, c.indent)) return std::nullopt;
        c.width = *width;
        // The flags may come in any order and may repeat.
        for (;;) {
            if (r.take(QLatin1Char('|'))) c.separator = true;
            else if (r.take(QLatin1Char('M'))) c.resizable = true;
            else if (r.take(QLatin1Char('*'))) c.coloured = true;
            else break;
        }
        if (!r.take(QLatin1Char('~'))) return std::nullopt;
        const auto heading = r.until(QLatin1Char('~'));
        if (!heading) return std::nullopt;
        c.heading = *heading;
        // A heading alignment is allowed only before the "@", and "D" is accepted for data
        // alignment but not for headings.
        if (r.peek() != QLatin1Char('@') && !r.alignment(QStringLiteral("LRC"), c.headingAlign, c.headingIndent))
            return std::nullopt;
        if (!r.take(QLatin1Char('@'))) return std::nullopt;
        const auto picture = r.until(QLatin1Char('@'));
        // An empty picture ("@@") is rejected.
        if (!picture || picture->isEmpty()) return std::nullopt;
        c.picture = *picture;
        layout.columns.push_back(c);
    }
    // Empty text, or text that is only "/", gives no layout.
    if (layout.columns.empty()) return std::nullopt;
    return layout;
}

QString ColumnLayout::format() const {
    QString out;
    for (const auto& c : columns) {
        // The indent is written even when it is 0, so "12L~Name~@s20@" comes back as
        // "12L(0)~Name~@s20@", which parses to the same column.
        out += QString::number(c.width) + c.align + QStringLiteral("(%1)").arg(c.indent);
        if (c.separator) out += QLatin1Char('|');
        if (c.resizable) out += QLatin1Char('M');
        if (c.coloured) out += QLatin1Char('*');
        out += QLatin1Char('~') + c.heading + QLatin1Char('~');
        if (!c.headingAlign.isNull()) out += c.headingAlign + QStringLiteral("(%1)").arg(c.headingIndent);
        out += QLatin1Char('@') + c.picture + QLatin1Char('@');
    }
    if (closesRow) out += QLatin1Char('/');
    return out;
}

// Pictures are compared without regard to case, and only the saved layout's widths must be
// positive; headings and flags may differ.
bool ColumnLayout::fits(const ColumnLayout& designed) const {
    if (columns.size() != designed.columns.size()) return false;
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].picture.compare(designed.columns[i].picture, Qt::CaseInsensitive) != 0 || columns[i].width <= 0)
            return false;
    return true;
}

ColumnLayout taskListLayout(const QString& saved) {
    // Parsed once and dereferenced without a check, so kTaskListLayout must always parse.
    static const ColumnLayout designed = *ColumnLayout::parse(kTaskListLayout);
    if (saved.trimmed().isEmpty()) return designed;
    const auto layout = ColumnLayout::parse(saved);
    return layout && layout->fits(designed) ? *layout : designed;
}

}  // namespace ostrelin
