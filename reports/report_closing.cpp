/*
 * Draws the block that closes a report: a heading bar and title, a left column with one count per
 * status, and a right column with the task count, the overdue count and the average percent
 * complete. closingBlockHeight counts the same left-column rows that addClosingBlock draws, so a
 * change to either one needs the other.
 */
#include "reports/report_closing.h"

#include "reports/report_text.h"
#include "ui/colours.h"

#include <QLocale>
#include <cmath>

namespace ostrelin {
namespace {

// The block's height is kFirstRow + rows × kRow + kGapAfter; with no other-status tasks, that is
// 440 + kStatusCount × 177 + 52.
constexpr int kFirstRow = 440, kRow = 177, kGapAfter = 52;
constexpr int kLabelGap = 42;  // between a label's end and its value's start, as in the detail band
constexpr int kValueWidth = 600;
constexpr int kLeftLabelX = 104, kLeftValueX = 1521;
constexpr int kRightLabelX = 3000, kRightValueX = 5313;
const ReportFont kItalic{10, false, true};

// The statuses' rows: the known ones always, a row for other codes when a task has one.
int statusRows(const ReportTotals& totals) { return kStatusCount + (totals.byStatus[0] > 0 ? 1 : 0); }

// A label ending just before its value, and the value right-aligned in its box.
void addRow(Page& page, int x, int y, int labelX, int valueX, const QString& label, const char* name, const QString& value,
            QColor color = Qt::black) {
    // The label's box runs from labelX to kLabelGap before the value. On the left that is 1521 −
    // 42 − 104 = 1375 wide; on the right it is 5313 − 42 − 3000 = 2271.
    addText(page, "?TotalLabel", x + labelX, y, label, kItalic, valueX - kLabelGap - labelX, 0, true, color);
    addText(page, name, x + valueX, y, value, {}, kValueWidth, 0, true, color);
}

}  // namespace

// A fixed English locale gives comma grouping whatever the system's locale is.
QString countText(qint64 count) { return QLocale(QLocale::English).toString(count); }

int closingBlockHeight(const ReportTotals& totals) { return kFirstRow + statusRows(totals) * kRow + kGapAfter; }

void addClosingBlock(Page& page, int x, int y, int barX, int barWidth, const ReportTotals& totals) {
    addBar(page, "?TotalsBar", QRect(barX, y + 42, barWidth, 94));
    addText(page, "?TotalsTitle", x + 83, y + 156, QStringLiteral("Report Totals"), {14, true, true});
    int rowY = y + kFirstRow;
    for (int status = 1; status <= kStatusCount; ++status, rowY += kRow)
        addRow(page, x, rowY, kLeftLabelX, kLeftValueX, statusText(status) + QLatin1Char(':'),
               qPrintable(QStringLiteral("?TotalStatus:%1").arg(status)), countText(totals.byStatus[size_t(status)]));
    if (totals.byStatus[0] > 0)
        addRow(page, x, rowY, kLeftLabelX, kLeftValueX, QStringLiteral("Other Status:"), "?TotalStatus:0", countText(totals.byStatus[0]));
    // The right column starts again at the first row, level with the statuses.
    rowY = y + kFirstRow;
    addRow(page, x, rowY, kRightLabelX, kRightValueX, QStringLiteral("Tasks:"), "?TotalTasks", countText(totals.tasks));
    rowY += kRow;
    addRow(page, x, rowY, kRightLabelX, kRightValueX, QStringLiteral("Overdue:"), "?TotalOverdue", countText(totals.overdue),
           totals.overdue > 0 ? overdueRed() : QColor(Qt::black));
    rowY += kRow;
    // The average is rounded to nearest with halves away from zero: a sum of 250 over 3 tasks
    // gives 83, and 101 over 2 gives 51. With no tasks it gives 0 instead of dividing by zero.
    const qint64 average = totals.tasks > 0 ? std::llround(double(totals.percentSum) / double(totals.tasks)) : 0;
    addRow(page, x, rowY, kRightLabelX, kRightValueX, QStringLiteral("Average % Complete:"), "?TotalAverage", countText(average));
}

}  // namespace ostrelin
