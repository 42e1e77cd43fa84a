#pragma once
// The task list's filter settings and the filter expression built from
// them: the status on every tab, plus the criterion of the current tab
// (category, owner, start-date or due-date range).
#include <QString>

namespace ostrelin {

struct TaskListFilter {
    enum Choice { All = 1, Select = 2 };
    int categoryChoice = All;
    QString category;
    int ownerChoice = All;
    QString owner;
    qint32 BStartDate = 0, EStartDate = 0;  // 0 (or less): no bound
    qint32 BDueDate = 0, EDueDate = 0;
    int statusChoice = 1;  // 1 All, 2..8 the status codes 1..7

    // "" or "TMS:Status = <code>".
    QString statusExpression() const;
    // The expression for a tab (1..7), as the list applies it. It may begin
    // and end with blanks; a blank expression selects every task.
    QString expression(int tab) const;
};

}  // namespace ostrelin
