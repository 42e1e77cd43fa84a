#include "reports/report_order.h"

#include "data/codes.h"
#include "data/pictures.h"
#include "data/tables.h"

namespace ostrelin {
namespace {

const ReportOrder kOrders[] = {
    {1, "PriorityKey", QStringLiteral("Priority:"), QStringLiteral("Tasks Sorted by Priority")},
    {2, "DueDateKey", QStringLiteral("Due Date:"), QStringLiteral("Tasks Sorted by Due Date")},
    {3, "StatusKey", QStringLiteral("Status:"), QStringLiteral("Tasks Sorted by Status")},
    {4, "CategoryKey", QStringLiteral("Category:"), QStringLiteral("Tasks Sorted by Category")},
    {5, "CompanyKey", QStringLiteral("Company:"), QStringLiteral("Tasks Sorted by Company")},
    {6, "OwnerKey", QStringLiteral("Owner:"), QStringLiteral("Tasks Sorted by Owner")},
    {7, "TaskDescriptionKey", QStringLiteral("Description:"), QStringLiteral("Tasks Sorted by Description")},
};

}  // namespace

bool isReportOrder(int number) { return number >= 1 && number <= 7; }

const ReportOrder& reportOrder(int number) { return kOrders[number - 1]; }

const KeyDef& reportKey(const ReportOrder& order) {
    return *tableDef(TableId::Tasks).key(QString::fromLatin1(order.keyName));
}

QString breakValue(const ReportOrder& order, const TaskRecord& t) {
    switch (order.number) {
    case 1: return QString::number(t.Priority);
    case 2: return QString::number(t.DueDate);
    case 3: return QString::number(t.Status);
    // Texts break where the key's order tells them apart: "Acme Ltd" and
    // "ACME LTD" stand side by side in it and are one group.
    case 4: return foldedText(t.Category);
    case 5: return foldedText(t.Company);
    case 6: return foldedText(t.Owner);
    default: return foldedText(t.TaskDescription);
    }
}

QString groupValue(const ReportOrder& order, const TaskRecord& t) {
    switch (order.number) {
    case 1: return priorityText(t.Priority);
    case 2: return formatD2(t.DueDate);
    case 3: return statusText(t.Status);
    case 4: return formatS(t.Category, 100);
    case 5: return formatS(t.Company, 100);
    case 6: return formatS(t.Owner, 100);
    default: return formatS(t.TaskDescription, 100);
    }
}

QString reportDocumentTitle(ReportStyle style, const ReportOrder& order) {
    return (style == ReportStyle::Detail ? QStringLiteral("Ostrelin Detail Report - ")
                                         : QStringLiteral("Ostrelin Summary Report - ")) +
           order.reportTitle;
}

}  // namespace ostrelin
