#pragma once
// The block that ends a report: how many tasks it holds, how many of them
// have each status, how many are overdue (in the red the task list marks
// them with) and their average percent complete.
#include "reports/report_kind.h"

namespace ostrelin {

int closingBlockHeight(const ReportTotals& totals);
// The block with its top at y; a bar from barX, barWidth wide, heads it as
// a bar heads a group.
void addClosingBlock(Page& page, int x, int y, int barX, int barWidth, const ReportTotals& totals);

// A count as the report prints it: "1,234".
QString countText(qint64 count);

}  // namespace ostrelin
