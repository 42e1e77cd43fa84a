#pragma once
// A kind of report (the detail report, the summary report): its names and
// its bands. The layout (report_layout.h) reads the tasks and places the
// bands on pages; a kind says what each band holds and how high it is.
// Every kind is in reportKinds(): the picker, the Reports menu and the
// command line offer what that list holds, so a new kind is a new file
// with its class and one line in the list.
#include "data/core/codes.h"
#include "data/core/records.h"
#include "reports/report_order.h"
#include "reports/report_page.h"

#include <QStringList>
#include <array>
#include <vector>

namespace ostrelin {

enum class ReportStyle { Detail = 1, Summary = 2 };

// What every band may need besides its task: the order, the sheet the
// report is laid out on and the page header's texts.
struct ReportSheet {
    const ReportOrder* order = nullptr;
    int width = kPaperWidth;    // thousandths of an inch, as the sheet lies
    int height = kPaperHeight;
    // How much wider the sheet is than a portrait letter page (0 when it is
    // not wider): bands that span the page take it.
    int extraWidth() const { return std::max(0, width - kPaperWidth); }
    // How much taller (or, below 0, shorter) than a letter page: the body
    // and the page footer move by it.
    int extraHeight() const { return height - kPaperHeight; }
    QStringList titleLines;  // the filter title, wrapped to the header's width
    int headerGrowth = 0;    // the filter title's lines beyond the first
    QString dateStamp;
};

// A task's band: a head that stays whole, then lines that may run on over
// pages, then a gap, cut at the foot of the body.
struct RecordBand {
    int head = 0;
    int lineCount = 0;
    QStringList lines;  // each lineHeight high; left empty when only measured
    int lineHeight = 0;
    int tail = 0;
    QStringList headLines;  // a text the head wraps (the detail report's description); left empty when only measured
};

// Counted over every task of the report, for its closing block.
struct ReportTotals {
    qint64 tasks = 0;
    std::array<qint64, kStatusCount + 1> byStatus{};  // [0]: a status outside the known codes
    qint64 overdue = 0;
    qint64 percentSum = 0;
};

struct ReportKindNames {
    const char* command;        // "detail": the word --report takes
    const char* picker;         // "Detail Report": the picker's choice
    const char* menu;           // "&Detail Reports": the Reports menu's submenu
    const char* menuObject;     // "?ReportsDetailReports"; its items add "ByPriority", ...
    const char* menuHint;       // the submenu's hint
    const char* itemHint;       // an item's hint, followed by " by Priority"
    const char* documentTitle;  // "Ostrelin Detail Report", followed by " - " and the report title
    const char* progressText;   // the progress window's line while the tasks are read
};

class ReportKind {
public:
    virtual ~ReportKind() = default;
    virtual ReportStyle style() const = 0;
    virtual const ReportKindNames& names() const = 0;

    // The page: its header and footer, and the body between them where the
    // bands go (on a letter page; the body's foot moves with the sheet's height).
    virtual int filterTitleWidth() const = 0;  // on a letter page
    virtual int bodyTop() const = 0;           // with a one-line filter title
    virtual int bodyBottom() const = 0;
    virtual void pageHeader(Page& page, const ReportSheet& sheet) const = 0;
    virtual void pageFooter(Page& page, const ReportSheet& sheet) const = 0;

    // Groups: a new one starts where the order's break value changes. A kind
    // without them is never asked for their bands.
    virtual bool grouped() const { return false; }
    virtual int groupHeaderHeight() const { return 0; }
    // `continued`: repeated at the top of a page the group goes on to.
    virtual void groupHeader(Page&, const ReportSheet&, int /*y*/, const QString& /*value*/, bool /*continued*/) const {}
    virtual int groupFooterHeight() const { return 0; }
    virtual void groupFooter(Page&, const ReportSheet&, int /*y*/, qint64 /*tasks*/) const {}

    // A task's band; the layout asks for its measures, then has its head and
    // those of its lines that fit drawn page by page. `measureOnly`: the
    // pass over every task wants the heights alone, not the lines' texts.
    virtual RecordBand recordBand(const ReportSheet& sheet, const TaskRecord& task, bool measureOnly) const = 0;
    virtual void recordHead(Page& page, const ReportSheet& sheet, int y, const TaskRecord& task, const RecordBand& band) const = 0;
    virtual void recordLine(Page&, const ReportSheet&, int /*y*/, const QString& /*line*/) const {}
    virtual int shortestRecord() const = 0;  // the least height a task takes
    // The fields a task's band measures from (beside the key's and the
    // totals'): the pass reads no others.
    virtual QStringList measuredFields() const { return {}; }

    // The block after the last task, kept whole on one page.
    virtual int closingHeight(const ReportTotals&) const { return 0; }
    virtual void closing(Page&, const ReportSheet&, int /*y*/, const ReportTotals&) const {}
};

// Every kind, in the order the picker and the menu offer them.
const std::vector<const ReportKind*>& reportKinds();
const ReportKind& reportKind(ReportStyle style);
const ReportKind* reportKindNamed(const QString& command);  // nullptr for an unknown word

// "Ostrelin Detail Report - Tasks Sorted by Priority".
QString reportDocumentTitle(const ReportKind& kind, const ReportOrder& order);

}  // namespace ostrelin
