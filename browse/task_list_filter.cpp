/*
 * Builds the filter text that the task list applies. Each helper gives one clause or an empty
 * string, and expression() joins the current tab's clause to the status clause with AND only when
 * both hold text.
 */
#include "browse/task_list_filter.h"

namespace ostrelin {
namespace {

// Only trailing spaces are dropped and leading ones stay. Each join below trims its left side
// first, so blanks never pile up between clauses.
QString trimmedRight(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QLatin1Char(' ')) --end;
    return text.left(end);
}

// A name between apostrophes; an apostrophe inside it is doubled.
QString quoted(const QString& name) {
    return QLatin1Char('\'') + QString(name).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Example: lower 0 and upper 20 give " TMS:DueDate <= 20", with a leading blank. Lower 10 and
// upper 20 give "TMS:DueDate >= 10 AND TMS:DueDate <= 20". A bound of 0 or less is left out, and
// both out gives "".
QString range(const QString& field, qint32 lower, qint32 upper) {
    QString e;
    if (lower > 0) e = field + QStringLiteral(" >= ") + QString::number(lower);
    if (upper > 0) {
        if (lower > 0) e = trimmedRight(e) + QStringLiteral(" AND");
        e = trimmedRight(e) + QLatin1Char(' ') + field + QStringLiteral(" <= ") + QString::number(upper);
    }
    return e;
}

}  // namespace

QString TaskListFilter::statusExpression() const {
    // statusChoice 1 (All) gives nothing; statusChoice 4 gives "TMS:Status = 3".
    return statusChoice > 1 ? QStringLiteral("TMS:Status = %1").arg(statusChoice - 1) : QString();
}

QString TaskListFilter::expression(int tab) const {
    QString e;
    switch (tab) {
    case 2:
        if (!trimmedRight(category).isEmpty()) e = QStringLiteral("TMS:Category = ") + quoted(trimmedRight(category));
        break;
    case 3:
        if (!trimmedRight(owner).isEmpty()) e = QStringLiteral("TMS:Owner = ") + quoted(trimmedRight(owner));
        break;
    case 4: e = range(QStringLiteral("TMS:StartDate"), BStartDate, EStartDate); break;
    case 5: e = range(QStringLiteral("TMS:DueDate"), BDueDate, EDueDate); break;
    default: break;
    }
    const QString status = statusExpression();
    if (!trimmedRight(e).isEmpty() && !trimmedRight(status).isEmpty()) e = trimmedRight(e) + QStringLiteral(" AND");
    // With no tab clause the result is " TMS:Status = 3", or a lone blank when both parts are
    // empty.
    return trimmedRight(e) + QLatin1Char(' ') + status;
}

}  // namespace ostrelin
