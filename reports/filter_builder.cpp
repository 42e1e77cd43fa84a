/*
 * Turns the report picker's choices into a filter expression of "TMS:field op value" terms joined
 * by AND, and a readable title built alongside it. It checks priority, status, the three text
 * filters and the four date ranges in a fixed order. A chosen filter without a usable value stops
 * the build at once and names that filter, with both texts left empty. missingFilterText gives the
 * message for the filter named.
 */
#include "reports/filter_builder.h"

#include "data/core/codes.h"
#include "data/core/pictures.h"

namespace ostrelin {
namespace {

// Only trailing blanks go; leading blanks stay, so every appended piece keeps its own leading
// blank as a separator.
QString trimmedRight(QString text) {
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

// Appending always drops the text's trailing blanks first.
void append(QString& text, const QString& piece) { text = trimmedRight(text) + piece; }

// An apostrophe inside the name is written twice, so that the name matches
// exactly what is stored (O'Brien, or a name ending in "' AND ").
QString quoted(const QString& value) {
    return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

}  // namespace

BuiltFilter buildReportFilter(const FilterChoices& c) {
    BuiltFilter out;
    QString& e = out.expression;
    QString& t = out.title;
    // Resets the whole result, so terms built before the missing filter never reach the caller;
    // the first missing filter in the builder's order is the one reported.
    auto missing = [&](MissingFilter which) {
        out = {which, {}, {}};
        return out;
    };
    if (c.priorityOn) {
        // Any code outside 1..kPriorityCount counts as missing, including the 0 that means no
        // entry was chosen.
        if (c.priority < 1 || c.priority > kPriorityCount) return missing(MissingFilter::Priority);
        append(e, QStringLiteral(" AND TMS:Priority = ") + QString::number(c.priority));
        append(t, QStringLiteral(" Priority: ") + priorityText(c.priority));
    }
    if (c.statusOn) {
        if (c.status < 1 || c.status > kStatusCount) return missing(MissingFilter::Status);
        append(e, QStringLiteral(" AND TMS:Status = ") + QString::number(c.status));
        append(t, QStringLiteral(" Status: ") + statusText(c.status));
    }
    const struct {
        bool on;
        const QString& value;
        MissingFilter which;
        const char* field;
        const char* label;
    } texts[] = {
        {c.categoryOn, c.category, MissingFilter::Category, "Category", " Category: "},
        {c.ownerOn, c.owner, MissingFilter::Owner, "Owner", " Owner: "},
        {c.companyOn, c.company, MissingFilter::Company, "Company", " Company: "},
    };
    for (const auto& f : texts) {
        if (!f.on) continue;
        // A value of only blanks counts as missing; the value with its trailing blanks removed
        // goes into both the expression and the title.
        const QString value = trimmedRight(f.value);
        if (value.isEmpty()) return missing(f.which);
        append(e, QStringLiteral(" AND TMS:%1 = ").arg(QLatin1String(f.field)) + quoted(value));
        append(t, QLatin1String(f.label) + value);
    }
    const struct {
        const DateRange& range;
        MissingFilter which;
        const char* field;
        const char* label;
    } dates[] = {
        {c.dueDate, MissingFilter::DueDate, "DueDate", " Due Date:"},
        {c.startDate, MissingFilter::StartDate, "StartDate", " Start Date:"},
        {c.closeDate, MissingFilter::CloseDate, "CloseDate", " Close Date:"},
        {c.enterDate, MissingFilter::EnterDate, "EnterDate", " Enter Date:"},
    };
    for (const auto& d : dates) {
        if (!d.range.on) continue;
        // A range chosen with neither bound is missing. A range with one bound writes only that
        // comparison: from set and to 0 gives just " AND TMS:DueDate >= from".
        if (d.range.from == 0 && d.range.to == 0) return missing(d.which);
        // The label goes into the title before its bounds, so the title reads " Due Date: >= a <=
        // b".
        append(t, QLatin1String(d.label));
        if (d.range.from > 0) {
            append(e, QStringLiteral(" AND TMS:%1 >= %2").arg(QLatin1String(d.field)).arg(d.range.from));
            append(t, QStringLiteral(" >= ") + formatD2(d.range.from));
        }
        if (d.range.to > 0) {
            append(e, QStringLiteral(" AND TMS:%1 <= %2").arg(QLatin1String(d.field)).arg(d.range.to));
            append(t, QStringLiteral(" <= ") + formatD2(d.range.to));
        }
    }
    // Every term starts with " AND ", and mid(5) drops the first one's: priority 2 and owner Kim
    // give "TMS:Priority = 2 AND TMS:Owner = 'Kim'". The title keeps its leading blank.
    if (trimmedRight(e).isEmpty()) t = QStringLiteral("NONE");
    else e = e.mid(5);
    return out;
}

QString missingFilterText(MissingFilter missing) {
    switch (missing) {
    case MissingFilter::Priority: return QStringLiteral("Select Priority Filter");
    case MissingFilter::Status: return QStringLiteral("Select Status Filter");
    case MissingFilter::Category: return QStringLiteral("Select Category Filter");
    case MissingFilter::Owner: return QStringLiteral("Select Owner Filter");
    case MissingFilter::Company: return QStringLiteral("Select Company Filter");
    case MissingFilter::DueDate: return QStringLiteral("Select Due Date Filter");
    case MissingFilter::StartDate: return QStringLiteral("Select Start Date Filter");
    case MissingFilter::CloseDate: return QStringLiteral("Select Close Date Filter");
    case MissingFilter::EnterDate: return QStringLiteral("Select Enter Date Filter");
    // None has no message and maps to the empty string.
    case MissingFilter::None: break;
    }
    return {};
}

}  // namespace ostrelin
