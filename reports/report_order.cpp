/*
 * The seven report orders sit in one table in number order, so an order's number minus one is its
 * index. Each entry ties a Tasks key to two functions: one gives the value that groups break on,
 * the other gives the text their heading prints. The functions below derive names and titles from
 * the menu name, and look up orders and their keys.
 */
#include "reports/report_order.h"

#include "data/core/codes.h"
#include "data/core/pictures.h"
#include "data/core/tables.h"

namespace ostrelin {
namespace {

// Texts break where the key's order tells them apart: "Acme Ltd" and
// "ACME LTD" stand side by side in it and are one group.
const ReportOrder kOrders[] = {
    {1, "PriorityKey", "&Priority", [](const TaskRecord& t) { return QString::number(t.Priority); },
     [](const TaskRecord& t) { return priorityText(t.Priority); }},
    {2, "DueDateKey", "&Due Date", [](const TaskRecord& t) { return QString::number(t.DueDate); },
     [](const TaskRecord& t) { return formatD2(t.DueDate); }},
    {3, "StatusKey", "&Status", [](const TaskRecord& t) { return QString::number(t.Status); },
     [](const TaskRecord& t) { return statusText(t.Status); }},
    {4, "CategoryKey", "Cate&gory", [](const TaskRecord& t) { return foldedText(t.Category); },
     [](const TaskRecord& t) { return formatS(t.Category, 100); }},
    {5, "CompanyKey", "Co&mpany", [](const TaskRecord& t) { return foldedText(t.Company); },
     [](const TaskRecord& t) { return formatS(t.Company, 100); }},
    {6, "OwnerKey", "O&wner", [](const TaskRecord& t) { return foldedText(t.Owner); },
     [](const TaskRecord& t) { return formatS(t.Owner, 100); }},
    {7, "TaskDescriptionKey", "Des&cription", [](const TaskRecord& t) { return foldedText(t.TaskDescription); },
     [](const TaskRecord& t) { return formatS(t.TaskDescription, 100); }},
};

}  // namespace

// Removes every ampersand access-key marker, so "Cate&gory" gives "Category"; groupTitle and
// reportTitle build on this.
QString ReportOrder::name() const { return QString::fromLatin1(menuName).remove(QLatin1Char('&')); }
QString ReportOrder::groupTitle() const { return name() + QLatin1Char(':'); }
QString ReportOrder::reportTitle() const { return QStringLiteral("Tasks Sorted by ") + name(); }

std::span<const ReportOrder> reportOrders() { return kOrders; }

// The valid range follows the table's size, so a new entry widens it with no other change.
bool isReportOrder(int number) { return number >= 1 && number <= int(std::size(kOrders)); }

// Indexes with no check, so number must pass isReportOrder. Number 1 gives the Priority entry, and
// 0 or 8 would fall outside the table.
const ReportOrder& reportOrder(int number) { return kOrders[number - 1]; }

// Finds the key by the order's keyName in the Tasks table definition and returns it dereferenced.
const KeyDef& reportKey(const ReportOrder& order) {
    return *tableDef(TableId::Tasks).key(QString::fromLatin1(order.keyName));
}

}  // namespace ostrelin
