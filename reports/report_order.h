#pragma once
// The seven report orders: the key each reads through, the field a detail
// report's groups break on, and the titles.
#include "data/records.h"

#include <QString>

namespace ostrelin {

struct KeyDef;

enum class ReportStyle { Detail = 1, Summary = 2 };

struct ReportOrder {
    int number;           // 1 Priority ... 7 Description
    const char* keyName;  // key of the Tasks table
    QString groupTitle;   // "Priority:"
    QString reportTitle;  // "Tasks Sorted by Priority"
};

bool isReportOrder(int number);
const ReportOrder& reportOrder(int number);  // number must be 1..7
const KeyDef& reportKey(const ReportOrder& order);

// The value a detail report's group breaks on, and the one its heading prints.
QString breakValue(const ReportOrder& order, const TaskRecord& task);
QString groupValue(const ReportOrder& order, const TaskRecord& task);

// "Ostrelin Detail Report - Tasks Sorted by Priority".
QString reportDocumentTitle(ReportStyle style, const ReportOrder& order);

}  // namespace ostrelin
