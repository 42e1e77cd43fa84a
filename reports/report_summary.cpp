// The summary report: one line per task, under column headings repeated on
// every page; the order's field comes first, so each order has its line.
#include "reports/report_closing.h"
#include "reports/report_kind.h"
#include "reports/report_text.h"

#include "data/core/pictures.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace ostrelin {
namespace {

constexpr int kMargin = 500;  // bands start half an inch from the paper's edges
const ReportFont kTitleFont{14, true, false};
const ReportFont kItalic{10, false, true};

// Records are laid from 1573 down to 10271 (1573 + 8698); the footer at 10281 starts just under
// that body.
constexpr int kBodyTop = 1573, kBodyBottom = 1573 + 8698;
constexpr int kFooterY = 10281;

// The task field a column shows; recordHead picks the value's formatting and box width by it.
enum class Column { Priority, Description, Status, DueDate, Company, Owner, Percent, Category };
// One column of an order's line: the heading text and its x, and the field shown and the x where
// its value starts, both counted from the left margin.
struct SummaryColumn {
    const char* heading;
    int headingX;
    Column value;
    int valueX;
};
// The heading row for one order: the object names given to its headings and to the bar under them,
// then its seven columns, whose x values rise from left to right.
struct SummaryLine {
    const char* group;  // the heading group's name
    const char* bar;    // its bar's name
    SummaryColumn columns[7];
};

// One line per order, by the order's number.
const SummaryLine kSummaryLines[7] = {
    {"?PriorityGroup", "?DueDateLine:1",
     {{"Priority", 146, Column::Priority, 21}, {"Description", 1427, Column::Description, 719},
      {"Status", 3000, Column::Status, 2854}, {"Due Date", 3740, Column::DueDate, 3583},
      {"Company", 4885, Column::Company, 4438}, {"Owner", 6302, Column::Owner, 6063},
      {"%", 7167, Column::Percent, 7073}}},
    {"?DueDateGroup", "?DueDateLine:2",
     {{"Due Date", 135, Column::DueDate, 10}, {"Description", 1427, Column::Description, 833},
      {"Priority", 3052, Column::Priority, 2969}, {"Status", 3823, Column::Status, 3677},
      {"Company", 4885, Column::Company, 4406}, {"Owner", 6292, Column::Owner, 6063},
      {"%", 7167, Column::Percent, 7115}}},
    {"?StatusGroup", "?StatusLine:3",
     {{"Status", 177, Column::Status, 94}, {"Description", 1438, Column::Description, 833},
      {"Priority", 3052, Column::Priority, 2958}, {"Due Date", 3792, Column::DueDate, 3667},
      {"Company", 4948, Column::Company, 4531}, {"Owner", 6333, Column::Owner, 6063},
      {"%", 7156, Column::Percent, 7115}}},
    {"?CategoryGroup", "?CategoryLine:4",
     {{"Category", 542, Column::Category, 52}, {"Description", 2229, Column::Description, 1615},
      {"Priority", 3958, Column::Priority, 3802}, {"Status", 4656, Column::Status, 4542},
      {"Due Date", 5354, Column::DueDate, 5229}, {"Owner", 6281, Column::Owner, 6063},
      {"%", 7156, Column::Percent, 7115}}},
    {"?CompanyGroup", "?CompanyLine:5",
     {{"Company", 479, Column::Company, 31}, {"Description", 2240, Column::Description, 1563},
      {"Priority", 3896, Column::Priority, 3771}, {"Status", 4688, Column::Status, 4542},
      {"Due Date", 5333, Column::DueDate, 5260}, {"Owner", 6292, Column::Owner, 6063},
      {"%", 7167, Column::Percent, 7115}}},
    {"?OwnerGroup", "?OwnerLine:6",
     {{"Owner", 271, Column::Owner, 52}, {"Description", 1729, Column::Description, 1052},
      {"Priority", 3406, Column::Priority, 3229}, {"Status", 4156, Column::Status, 3979},
      {"Due Date", 4802, Column::DueDate, 4677}, {"Company", 6000, Column::Company, 5542},
      {"%", 7156, Column::Percent, 7115}}},
    {"?DescriptionGroup", "?DescriptionLine:7",
     {{"Description", 688, Column::Description, 31}, {"Priority", 2302, Column::Priority, 2167},
      {"Status", 3052, Column::Status, 2885}, {"Due Date", 3698, Column::DueDate, 3604},
      {"Company", 4958, Column::Company, 4490}, {"Owner", 6240, Column::Owner, 6063},
      {"%", 7167, Column::Percent, 7115}}},
};
// lineOf indexes this table by order number minus one, so only orders 1 to 7 have a line.
static_assert(std::size(kSummaryLines) == 7, "one line per report order");

// The sample's advance in the default report font, rounded up; it sizes the boxes for page
// numbers, dates and percentages.
int naturalWidth(const char* sample) {
    return int(std::ceil(QFontMetricsF(reportQFont({})).horizontalAdvance(QString::fromLatin1(sample))));
}

// The summary kind's layout: a header with the title, date, filter and the order's column
// headings, one line per record, a centred page number and the shared closing block.
class SummaryReport final : public ReportKind {
public:
    ReportStyle style() const override { return ReportStyle::Summary; }
    const ReportKindNames& names() const override {
        static const ReportKindNames names{"summary", "Summary Report", "&Summary Reports", "?ReportsOneLinerReports",
                                           "One Liner Reports", "One Liner Report", "Ostrelin Summary Report", ""};
        return names;
    }

    // The filter-title lines get this width, plus the sheet's extra width, in the page header.
    int filterTitleWidth() const override { return 6323; }
    int bodyTop() const override { return kBodyTop; }
    int bodyBottom() const override { return kBodyBottom; }

    // On a sheet wider than a letter page the description column and the
    // bars take the extra width: the columns after the description, and the
    // date, move right by it; the page number stays in the middle.
    void pageHeader(Page& p, const ReportSheet& sheet) const override {
        const int x = kMargin, y = kMargin, e = sheet.extraWidth();
        addText(p, "?ReportTitle", x + 83, y + 21, formatS(sheet.order->reportTitle(), 50), kTitleFont);
        addText(p, "?String105", x + e + 5833, y + 63, QStringLiteral("Report Date:"));
        addText(p, "?ReportDateStamp", x + e + 6708, y + 52, sheet.dateStamp);
        addBar(p, "?Box2", QRect(x + 21, y + 313, 7438 + e, 94));
        addText(p, "?String28", x + 125, y + 469, QStringLiteral("Filter:"), kItalic);
        // Each filter-title line goes one body line lower, starting level with the Filter label.
        int lineY = y + 479;
        for (const QString& line : sheet.titleLines) {
            addText(p, "?ReportFilterTitle", x + 563, lineY, line, {}, filterTitleWidth() + e, 167);
            lineY += reportLineHeight({});
        }
        // The order's heading group, under the filter title, on every page.
        const SummaryLine& columns = lineOf(sheet);
        // headerGrowth pushes the headings and their bar down together, so they keep clear of the
        // filter title above them.
        const int headY = y + 792 + sheet.headerGrowth;
        const SummaryColumn& description = descriptionOf(columns);
        // A column shifts only when its value starts right of the description's value. On order 1
        // with 1000 extra, the Status heading goes to 500 + 3000 + 1000 = 4500, while the
        // Description heading stays at 500 + 1427.
        for (const auto& c : columns.columns)
            addText(p, columns.group, x + c.headingX + (c.valueX > description.valueX ? e : 0), headY, QString::fromLatin1(c.heading));
        addBar(p, columns.bar, QRect(x + 21, y + 979 + sheet.headerGrowth, 7438 + e, 31));
    }

    void pageFooter(Page& p, const ReportSheet& sheet) const override {
        // Measured on the first footer painted and kept for every later one.
        static const int numberWidth = naturalWidth("0000");
        // Half the extra width keeps the dashes and the number centred on a wider sheet; the extra
        // height moves the footer down with the sheet's bottom.
        const int x = kMargin + sheet.extraWidth() / 2, y = kFooterY + sheet.extraHeight();
        addText(p, "?PageLeftDash", x + 3469, y, QStringLiteral("-"));
        addText(p, "?ReportPageNumber", x + 3552, y, formatN4(p.number).trimmed(), {}, numberWidth, 0, true);
        addText(p, "?PageRightDash", x + 3969, y, QStringLiteral("-"));
    }

    RecordBand recordBand(const ReportSheet& sheet, const TaskRecord&, bool) const override {
        RecordBand band;
        // Lines are 146 high for orders 1 to 5 and 156 for orders 6 and 7; shortestRecord reports
        // the smaller.
        band.head = sheet.order->number <= 5 ? 146 : 156;
        return band;
    }

    void recordHead(Page& p, const ReportSheet& sheet, int y, const TaskRecord& t, const RecordBand&) const override {
        static const int dateWidth = naturalWidth("00/00/0000");
        static const int percentWidth = naturalWidth("000");
        // The priority and status texts are printed whole: "Completed" is a
        // little wider than its column (667), and nothing stands close after it.
        const int codeWidth = sheet.order->number == 1 ? 10 : 20;
        // Values are placed 10 above the band's y.
        const int top = y - 10, e = sheet.extraWidth();
        const SummaryLine& line = lineOf(sheet);
        const SummaryColumn& description = descriptionOf(line);
        for (const auto& c : line.columns) {
            // The same shift as the headings, so each value stays under its heading. On order 2
            // with 1000 extra, the Owner value starts at 500 + 6063 + 1000 = 7563.
            const int x = kMargin + c.valueX + (c.valueX > description.valueX ? e : 0);
            switch (c.value) {
            case Column::Priority: addText(p, "?LOC:PriorityText", x, top, formatS(priorityText(t.Priority), codeWidth), {}, 0, 208); break;
            case Column::Status: addText(p, "?LOC:StatusText", x, top, formatS(statusText(t.Status), codeWidth), {}, 0, 167); break;
            // Only the description widens with the sheet, filling the room the shifted columns
            // leave after it.
            case Column::Description: addText(p, "?TMS:TaskDescription", x, top, formatS(t.TaskDescription, 255), {}, 2063 + e, 208); break;
            case Column::DueDate: addText(p, "?TMS:DueDate", x, top, formatD2B(t.DueDate), {}, dateWidth, 0, true); break;
            case Column::Company: addText(p, "?TMS:Company", x, top, formatS(t.Company, 100), {}, 1469, 167); break;
            case Column::Owner: addText(p, "?TMS:Owner", x, top, formatS(t.Owner, 100), {}, 906, 167); break;
            case Column::Category: addText(p, "?TMS:Category", x, top, formatS(t.Category, 100), {}, 1469, 167); break;
            case Column::Percent: addText(p, "?TMS:PercentComplete", x, top, formatN3(t.PercentComplete).trimmed(), {}, percentWidth, 0, true); break;
            }
        }
    }
    // Matches the lower of the two line heights recordBand gives.
    int shortestRecord() const override { return 146; }

    // The closing block's height and contents come from the shared closing code, given these
    // totals.
    int closingHeight(const ReportTotals& totals) const override { return closingBlockHeight(totals); }
    void closing(Page& p, const ReportSheet& sheet, int y, const ReportTotals& totals) const override {
        // The closing block spans the same width as the header bars, 7438 plus the extra width,
        // starting 21 inside the margin.
        addClosingBlock(p, kMargin, y, kMargin + 21, 7438 + sheet.extraWidth(), totals);
    }

private:
    // Order numbers run 1 to 7; order 2, for example, gives kSummaryLines[1], the line whose first
    // column is the due date.
    static const SummaryLine& lineOf(const ReportSheet& sheet) { return kSummaryLines[sheet.order->number - 1]; }
    // Each of the seven lines has a Description column, so the search finds one on every line.
    static const SummaryColumn& descriptionOf(const SummaryLine& line) {
        return *std::find_if(std::begin(line.columns), std::end(line.columns), [](const SummaryColumn& c) { return c.value == Column::Description; });
    }
};

}  // namespace

// One instance made on the first call and returned to every caller.
const ReportKind& summaryReport() {
    static const SummaryReport kind;
    return kind;
}

}  // namespace ostrelin
