// The detail report: a block of six lines per task with its notes below,
// under a heading for each group of the order.
#include "reports/report_closing.h"
#include "reports/report_kind.h"
#include "reports/report_text.h"

#include "data/core/pictures.h"

#include <QFontMetricsF>
#include <cmath>

namespace ostrelin {
namespace {

constexpr int kMargin = 500;   // bands start half an inch from the paper's edges
constexpr int kLabelGap = 42;  // between a label's end and its value's start (3 points)
const ReportFont kTitleFont{14, true, false};
const ReportFont kItalic{10, false, true};
const ReportFont kDescriptionFont{12, true, false};

constexpr int kBodyTop = 1167, kBodyBottom = 1167 + 9115;
constexpr int kGroupHeader = 375, kGroupFooter = 260;
constexpr int kBand = 1271, kNotesY = 1052, kNotesHeight = 167, kNotesWidth = 6740;
constexpr int kDescriptionWidth = 7354;
constexpr int kFooterY = 10302;

int naturalWidth(const char* sample) {
    return int(std::ceil(QFontMetricsF(reportQFont({})).horizontalAdvance(QString::fromLatin1(sample))));
}

class DetailReport final : public ReportKind {
public:
    ReportStyle style() const override { return ReportStyle::Detail; }
    const ReportKindNames& names() const override {
        static const ReportKindNames names{"detail", "Detail Report", "&Detail Reports", "?ReportsDetailReports",
                                           "Detail Reports", "Detail Report", "Ostrelin Detail Report", "Printing Report..."};
        return names;
    }

    int filterTitleWidth() const override { return 6854; }
    int bodyTop() const override { return kBodyTop; }
    int bodyBottom() const override { return kBodyBottom; }

    // On a sheet wider than a letter page the bars, the description and the
    // notes take the extra width; the date stays at the right, the page
    // number in the middle.
    void pageHeader(Page& p, const ReportSheet& sheet) const override {
        const int x = kMargin, y = kMargin, e = sheet.extraWidth();
        addText(p, "?ReportTitle", x + 73, y + 21, formatS(sheet.order->reportTitle(), 50), kTitleFont);
        addText(p, "?ReportDatePrompt", x + e + 5802, y + 52, QStringLiteral("Report Date:"));
        // The stamp stands at the right of its box, clear of "Report Date:"
        // (which reaches past the box's left edge); a stamp wider than the
        // box starts at its left edge and runs on to the right.
        const bool stampFits = reportTextWidth(sheet.dateStamp, {}) <= 854;
        addText(p, "?ReportDateStamp", x + e + 6573, y + 52, sheet.dateStamp, {}, stampFits ? 854 : 0, 208, stampFits);
        addBar(p, "?Box2", QRect(x + 42, y + 313, 7375 + e, 94));
        addText(p, "?String28", x + 115, y + 469, QStringLiteral("Filter:"), kItalic);
        int lineY = y + 479;
        for (const QString& line : sheet.titleLines) {
            addText(p, "?ReportFilterTitle", x + 552, lineY, line, {}, filterTitleWidth() + e, 167);
            lineY += reportLineHeight({});
        }
    }

    void pageFooter(Page& p, const ReportSheet& sheet) const override {
        static const int numberWidth = naturalWidth("0000");
        const int x = kMargin + sheet.extraWidth() / 2, y = kFooterY + sheet.extraHeight();
        addText(p, "?PageLeftDash", x + 3302, y, QStringLiteral("-"));
        addText(p, "?ReportPageNumber", x + 3365, y, formatN4(p.number).trimmed(), {}, numberWidth, 0, true);
        addText(p, "?PageRightDash", x + 3771, y, QStringLiteral("-"));
    }

    bool grouped() const override { return true; }
    int groupHeaderHeight() const override { return kGroupHeader; }
    // A heading repeated on the page a group goes on to says so after its value.
    void groupHeader(Page& p, const ReportSheet& sheet, int y, const QString& value, bool continued) const override {
        const ReportFont valueFont{14, true, false};
        const int e = sheet.extraWidth();
        addBar(p, continued ? "?ContinuedBox" : "?Box1", QRect(kMargin + 42, y + 42, 7375 + e, 94));
        addText(p, continued ? "?ContinuedTitle" : "?GroupTitle", kMargin + 83, y + 156, formatS(sheet.order->groupTitle(), 12),
                {14, true, true});
        if (!continued) {
            addText(p, "?GroupData", kMargin + 1521, y + 156, value, valueFont, 5875 + e, 271);
            return;
        }
        const QString mark = QStringLiteral(" (continued)");
        const int room = 5875 + e - int(std::ceil(reportTextWidth(mark, valueFont)));
        addText(p, "?ContinuedData", kMargin + 1521, y + 156, fittedText(value, valueFont, room) + mark, valueFont, 5875 + e, 271);
    }
    // The group's number of tasks, then a gap before the next group.
    int groupFooterHeight() const override { return kGroupFooter; }
    void groupFooter(Page& p, const ReportSheet&, int y, qint64 tasks) const override {
        const int valueX = 1521;
        addText(p, "?GroupCountLabel", kMargin + 83, y + 31, QStringLiteral("Tasks in Group:"), kItalic, valueX - kLabelGap - 83, 0, true);
        addText(p, "?GroupCount", kMargin + valueX, y + 31, countText(tasks));
    }

    QStringList measuredFields() const override { return {QStringLiteral("TaskDescription"), QStringLiteral("Notes")}; }

    RecordBand recordBand(const ReportSheet& sheet, const TaskRecord& t, bool measureOnly) const override {
        RecordBand band;
        // A description too long for its line wraps within its box, and the
        // band grows by the lines it takes.
        const QString description = formatS(t.TaskDescription, 255);
        const int width = kDescriptionWidth + sheet.extraWidth();
        const bool oneLine = reportTextWidth(description, kDescriptionFont) <= width;
        int headLines = 1;
        if (measureOnly) headLines = oneLine ? 1 : wrappedLineCount(description, kDescriptionFont, width);
        else band.headLines = oneLine ? QStringList{description} : wrappedText(description, kDescriptionFont, width);
        if (!measureOnly) headLines = int(band.headLines.size());
        band.head = kNotesY + (headLines - 1) * reportLineHeight(kDescriptionFont);
        band.lineCount = noteLines(t.Notes, kNotesWidth + sheet.extraWidth(), measureOnly ? nullptr : &band.lines);
        band.lineHeight = reportLineHeight({});
        band.tail = kBand - kNotesY - band.lineHeight;
        return band;
    }

    void recordHead(Page& p, const ReportSheet& sheet, int top, const TaskRecord& t, const RecordBand& band) const override {
        static const int dateWidth = naturalWidth("00/00/0000");
        static const int percentWidth = naturalWidth("000");
        const int x = kMargin, e = sheet.extraWidth();
        addRule(p, "?Line1", x + 42, top + 63, 7375 + e);
        int lineY = top + 94;
        for (const QString& line : band.headLines) {
            addText(p, "?TMS:TaskDescription", x + 63, lineY, line, kDescriptionFont, kDescriptionWidth + e, 167);
            lineY += reportLineHeight(kDescriptionFont);
        }
        // The lines below the description move down as far as it grew.
        const int y = top + band.head - kNotesY;
        const struct {
            const char* label;
            int labelX, lineY;
            const char* name;
            QString value;
            int valueX, width, height;
            bool right;
        } fields[] = {
            {"Category:", 104, 292, "?TMS:Category", formatS(t.Category, 100), 698, 3698, 167, false},
            {"Priority:", 4771, 292, "?LOC:PriorityText", formatS(priorityText(t.Priority), 10), 5313, 0, 208, false},
            {"Start Date:", 6073, 292, "?TMS:StartDate", formatD2B(t.StartDate), 6698, dateWidth, 0, true},
            {"Company:", 73, 469, "?TMS:Company", formatS(t.Company, 100), 698, 3698, 167, false},
            {"Status:", 4792, 469, "?LOC:StatusText", formatS(statusText(t.Status), 10), 5313, 0, 167, false},
            {"Due Date:", 6125, 469, "?TMS:DueDate", formatD2B(t.DueDate), 6698, dateWidth, 0, true},
            {"Owner:", 260, 656, "?TMS:Owner", formatS(t.Owner, 100), 698, 3698, 167, false},
            {"% Complete:", 4448, 656, "?TMS:PercentComplete", formatN3(t.PercentComplete).trimmed(), 5313, percentWidth, 0, true},
            {"Close Date:", 6021, 656, "?TMS:CloseDate", formatD2B(t.CloseDate), 6698, dateWidth, 0, true},
            {"Estimated:", 21, 844, "?TMS:EstimatedWorkTime", formatS(t.EstimatedWorkTime, 25), 708, 1552, 167, false},
            {"Actual:", 2365, 844, "?TMS:ActualWorkTime", formatS(t.ActualWorkTime, 25), 2844, 1552, 167, false},
            {"Waiting On:", 4510, 844, "?TMS:WaitingOn", formatS(t.WaitingOn, 100), 5250, 2188, 167, false},
        };
        for (const auto& f : fields) {
            // A label keeps its place but ends a little before its value
            // begins, so that neither prints over the other.
            addText(p, "label", x + f.labelX, y + f.lineY, QString::fromLatin1(f.label), kItalic, f.valueX - kLabelGap - f.labelX, 0, true);
            addText(p, f.name, x + f.valueX, y + f.lineY, f.value, {}, f.width, f.height, f.right);
        }
        addText(p, "label", x + 281, y + kNotesY, QStringLiteral("Notes:"), kItalic);
    }

    // The notes grow the band downwards, over as many pages as they need.
    void recordLine(Page& p, const ReportSheet& sheet, int y, const QString& line) const override {
        addText(p, "?TMS:Notes", kMargin + 708, y, line, {}, kNotesWidth + sheet.extraWidth(), kNotesHeight);
    }
    int shortestRecord() const override { return kBand; }

    int closingHeight(const ReportTotals& totals) const override { return closingBlockHeight(totals); }
    void closing(Page& p, const ReportSheet& sheet, int y, const ReportTotals& totals) const override {
        addClosingBlock(p, kMargin, y, kMargin + 42, 7375 + sheet.extraWidth(), totals);
    }

private:
    // The lines of a task's notes: how many, and with `lines` what they are.
    static int noteLines(const QString& notes, int width, QStringList* lines) {
        qsizetype end = notes.size();
        while (end > 0 && notes[end - 1].isSpace()) --end;
        const QString text = end == notes.size() ? notes : notes.left(end);
        // Most notes are one short line: no layout needed for those.
        if (text.isEmpty() || (!text.contains(QLatin1Char('\n')) && reportTextWidth(text, {}) <= width)) {
            if (lines) *lines = {text};
            return 1;
        }
        if (!lines) return wrappedLineCount(text, {}, width);
        *lines = wrappedText(text, {}, width);
        return int(lines->size());
    }
};

}  // namespace

const ReportKind& detailReport() {
    static const DetailReport kind;
    return kind;
}

}  // namespace ostrelin
