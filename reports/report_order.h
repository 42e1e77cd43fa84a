#pragma once
// The report orders, listed once: the key each reads through, the field a
// report's groups break on, and their names. The picker, the Reports menu
// and the command line all offer what this list holds.
#include "data/core/records.h"

#include <QString>
#include <span>

namespace ostrelin {

struct KeyDef;

struct ReportOrder {
    int number;            // 1 Priority ... 7 Description
    const char* keyName;   // key of the Tasks table
    const char* menuName;  // "Cate&gory": the name with its menu access key
    // The value a group breaks on (as the key compares it), and the one its heading prints.
    QString (*breakValue)(const TaskRecord&);
    QString (*groupValue)(const TaskRecord&);

    QString name() const;         // "Category"
    QString groupTitle() const;   // "Category:"
    QString reportTitle() const;  // "Tasks Sorted by Category"
};

std::span<const ReportOrder> reportOrders();  // in number order, from 1
bool isReportOrder(int number);
const ReportOrder& reportOrder(int number);  // number must be an order's
const KeyDef& reportKey(const ReportOrder& order);

}  // namespace ostrelin
