#include "reports/report_layout.h"

#include "data/background_count.h"
#include "data/codes.h"
#include "data/database_paths.h"
#include "data/pictures.h"

#include <QTextLayout>
#include <cmath>
#include <optional>

namespace ostrelin {
namespace {

constexpr int kMargin = 500;  // bands start half an inch from the paper's edges
constexpr int kLabelGap = 42;  // between a label's end and its value's start (3 points)
const ReportFont kTitleFont{14, true, false};
const ReportFont kItalic{10, false, true};
const ReportFont kDescriptionFont{12, true, false};

// Detail report bands.
constexpr int kDetailBodyTop = 1167, kDetailBodyBottom = 1167 + 9115;
constexpr int kGroupHeader = 375, kGroupFooter = 52;
constexpr int kDetailBand = 1271, kNotesY = 1052, kNotesHeight = 167;
constexpr int kDetailFooterY = 10302;
// Summary report bands.
constexpr int kSummaryBodyTop = 1573, kSummaryBodyBottom = 1573 + 8698;
constexpr int kSummaryFooterY = 10281;

enum class Column { Priority, Description, Status, DueDate, Company, Owner, Percent, Category };
struct SummaryColumn {
    const char* heading;
    int headingX;
    Column value;
    int valueX;
};
struct SummaryLine {
    const char* group;  // the heading group's name
    const char* bar;    // its bar's name
    SummaryColumn columns[7];
};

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

PageItem shape(PageItem::Kind kind, const char* name, QRect rect, QColor color) {
    PageItem item;
    item.kind = kind;
    item.name = QString::fromLatin1(name);
    item.rect = rect;
    item.color = color;
    return item;
}

// Cuts a one-line text to the width it is printed in.
// A text cut to its box ends with an ellipsis, so that no value is cut short
// without the reader seeing it.
QString fitted(const QString& text, const ReportFont& font, int width) {
    if (width <= 0 || reportFittingLength(text, font, width) >= text.size()) return text;
    static const QString ellipsis(QChar(0x2026));
    const int room = width - int(std::ceil(reportTextWidth(ellipsis, font)));
    return text.left(reportFittingLength(text, font, std::max(0, room))) + ellipsis;
}

// Whether a paragraph can be wrapped by wrapSimple: Latin letters, digits,
// blanks and punctuation that offers no place to break a line by itself.
bool simpleParagraph(const QString& text) {
    static const QString punctuation = QStringLiteral(".,;:'\"!?()");
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x300 && (c == QLatin1Char(' ') || c.isLetterOrNumber() || punctuation.contains(c));
    });
}

// Word-wraps one such paragraph as the toolkit's text layout does: a line
// breaks after the last blanks that fit, a word wider than a line is broken
// anywhere, blanks at a line's end hang over it and are cut from it.
void wrapSimple(const QString& text, const ReportFont& font, double width, QStringList& lines) {
    const double blank = reportCharWidth(QLatin1Char(' '), font);
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        double used = 0;
        qsizetype i = start, breakAt = -1;  // breakAt: just after the last blanks
        bool full = false;
        while (i < n) {
            if (text[i] == QLatin1Char(' ')) {
                for (; i < n && text[i] == QLatin1Char(' '); ++i) used += blank;
                breakAt = i;
                continue;
            }
            const double w = reportCharWidth(text[i], font);
            if (used + w > width && i > start) {
                full = true;
                break;
            }
            used += w;
            ++i;
        }
        const qsizetype end = !full ? n : breakAt > start ? breakAt : i;
        QString line = text.mid(start, end - start);
        while (!line.isEmpty() && line.back() == QLatin1Char(' ')) line.chop(1);
        lines << line;
        start = end;
    }
}

}  // namespace

QString ReportLayout::databaseFile() const { return splitTableAddress(tasks_.openedAddress()).filePath; }

ReportLayout::ReportLayout(TasksTable& tasks, ReportRequest request)
    : tasks_(tasks),
      request_(std::move(request)),
      order_(reportOrder(request_.order)),
      key_(&reportKey(order_)),
      filter_(Filter::parse(request_.filterExpression)),
      lineHeight_(reportLineHeight({})),
      metrics_(reportQFont({})) {
    const bool detail = request_.style == ReportStyle::Detail;
    titleLines_ = wrap(request_.filterTitle, {}, detail ? 6854 : 6323);
    // The filter title grows the page header downwards, line by line.
    headerGrowth_ = int(titleLines_.size() - 1) * lineHeight_;
    bodyTop_ = (detail ? kDetailBodyTop : kSummaryBodyTop) + headerGrowth_;
    bodyBottom_ = detail ? kDetailBodyBottom : kSummaryBodyBottom;
    dateWidth_ = int(std::ceil(metrics_.horizontalAdvance(QStringLiteral("00/00/0000"))));
    percentWidth_ = int(std::ceil(metrics_.horizontalAdvance(QStringLiteral("000"))));
    pageNumberWidth_ = int(std::ceil(metrics_.horizontalAdvance(QStringLiteral("0000"))));
}

ReportLayout::Outcome ReportLayout::paginate(const Progress& progress) {
    starts_.clear();
    tasksRead_ = 0;
    failure_.clear();
    bool cancelled = false;
    // The total for the progress is counted beside the pass, not before it:
    // with a filter, a count first would read every task twice. Until it is
    // known, the progress reports a total of -1.
    std::optional<BackgroundCount> total;
    if (progress && tasks_.connection())
        total.emplace(tasks_.connection()->path(), tasks_.countSql(key_, filter_), filter_.parameters());
    Progress counting = [&](qint64 done, qint64) {
        if (progress && !progress(done, total ? total->result() : -1)) cancelled = true;
        return !cancelled;
    };
    tasks_.setQuickScan(true);
    starts_.push_back({});
    run(starts_.front(), nullptr, counting);
    tasks_.setQuickScan(false);
    if (cancelled) {
        starts_.clear();
        return Outcome::Cancelled;
    }
    if (failed()) {
        starts_.clear();
        return Outcome::Failed;
    }
    if (tasksRead_ == 0) {
        starts_.clear();
        return Outcome::NoRecords;
    }
    // The pass has met every task: that is the total, whatever the count.
    if (progress) progress(tasksRead_, tasksRead_);
    return Outcome::Ready;
}

Page ReportLayout::page(int index) {
    Page page;
    page.number = index + 1;
    if (index < 0 || index >= pageCount()) return page;
    run(starts_[size_t(index)], &page, {});
    return page;
}

// The one layout pass. With `out` it lays out that page and stops at its end;
// without, it goes through every task and records where each page starts.
void ReportLayout::run(const PageStart& start, Page* out, const Progress& progress) {
    Reader<TaskRecord> reader(tasks_, key_, filter_);
    // One page needs a few dozen tasks at most (lines of the summary, or
    // blocks of the detail report): with a sparse filter, reading more would
    // search far ahead in the key for nothing.
    if (out) reader.setFirstPageSize(request_.style == ReportStyle::Detail ? 12 : (bodyBottom_ - bodyTop_) / 146 + 2);
    if (start.after) reader.startAfter(*start.after);
    else reader.startAtBeginning();
    GroupState group{start.inGroup, start.groupBreak};
    int firstLine = start.noteLine;
    int y = bodyTop_;
    if (out) addHeader(*out);
    const bool detail = request_.style == ReportStyle::Detail;
    while (reader.next()) {
        const TaskRecord& t = tasks_.buffer();
        for (;;) {
            const int breakAt = detail ? placeDetail(t, firstLine, y, group, out) : placeSummary(t, y, out);
            if (breakAt < 0) break;
            if (out) {
                addFooter(*out);
                return;
            }
            // The next page starts with this task: read again from just before it.
            KeyPosition before = tasks_.keyPosition(key_);
            before.rowid -= 1;
            starts_.push_back({std::move(before), breakAt, group.inGroup, group.groupBreak});
            y = bodyTop_;
            firstLine = breakAt;
        }
        firstLine = 0;
        if (out) continue;
        ++tasksRead_;
        if (progress && (tasksRead_ & 1023) == 0 && !progress(tasksRead_, 0)) return;
    }
    if (reader.failed() && failure_.isEmpty())
        failure_ = tasks_.lastError().isEmpty() ? QStringLiteral("the tasks could not be read") : tasks_.lastError();
    if (out) addFooter(*out);
    if (progress) progress(tasksRead_, 0);
}

int ReportLayout::placeDetail(const TaskRecord& t, int firstLine, int& y, GroupState& group, Page* out) {
    const bool atTop = y == bodyTop_;
    if (firstLine == 0) {
        const QString brk = breakValue(order_, t);
        const bool newGroup = !group.inGroup || brk != group.groupBreak;
        const int gap = newGroup && group.inGroup && !atTop ? kGroupFooter : 0;
        // A group heading never stands alone at a page's foot: it keeps
        // with the task's block down to its first line of notes.
        const int need = gap + (newGroup ? kGroupHeader : 0) + kNotesY + lineHeight_;
        if (!atTop && y + need > bodyBottom_) return 0;
        y += gap;
        if (newGroup) {
            if (out) {
                out->items.push_back(shape(PageItem::Kind::Box, "?Box1", QRect(kMargin + 42, y + 42, 7375, 94), barColor()));
                addText(*out, "?GroupTitle", kMargin + 83, y + 156, formatS(order_.groupTitle, 12), {14, true, true});
                addText(*out, "?GroupData", kMargin + 1521, y + 156, groupValue(order_, t), {14, true, false}, 5875, 271);
                out->groupStarts.push_back({(order_.groupTitle + QLatin1Char(' ') + groupValue(order_, t)).trimmed(), y});
            }
            y += kGroupHeader;
        }
        group = {true, brk};
        if (out) {
            Page& p = *out;
            const int x = kMargin;
            p.items.push_back(shape(PageItem::Kind::Line, "?Line1", QRect(x + 42, y + 63, 7375, 1), Qt::black));
            addText(p, "?TMS:TaskDescription", x + 63, y + 94, formatS(t.TaskDescription, 255), kDescriptionFont, 7354, 167);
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
                {"Start Date:", 6073, 292, "?TMS:StartDate", formatD2B(t.StartDate), 6698, dateWidth_, 0, true},
                {"Company:", 73, 469, "?TMS:Company", formatS(t.Company, 100), 698, 3698, 167, false},
                {"Status:", 4792, 469, "?LOC:StatusText", formatS(statusText(t.Status), 10), 5313, 0, 167, false},
                {"Due Date:", 6125, 469, "?TMS:DueDate", formatD2B(t.DueDate), 6698, dateWidth_, 0, true},
                {"Owner:", 260, 656, "?TMS:Owner", formatS(t.Owner, 100), 698, 3698, 167, false},
                {"% Complete:", 4448, 656, "?TMS:PercentComplete", formatN3(t.PercentComplete).trimmed(), 5313, percentWidth_, 0, true},
                {"Close Date:", 6021, 656, "?TMS:CloseDate", formatD2B(t.CloseDate), 6698, dateWidth_, 0, true},
                {"Estimated:", 21, 844, "?TMS:EstimatedWorkTime", formatS(t.EstimatedWorkTime, 25), 708, 1552, 167, false},
                {"Actual:", 2365, 844, "?TMS:ActualWorkTime", formatS(t.ActualWorkTime, 25), 2844, 1552, 167, false},
                {"Waiting On:", 4510, 844, "?TMS:WaitingOn", formatS(t.WaitingOn, 100), 5250, 2188, 167, false},
            };
            for (const auto& f : fields) {
                // A label keeps its place but ends a little before its value
                // begins, so that neither prints over the other.
                addText(p, "label", x + f.labelX, y + f.lineY, QString::fromLatin1(f.label), kItalic,
                        f.valueX - kLabelGap - f.labelX, 0, true);
                addText(p, f.name, x + f.valueX, y + f.lineY, f.value, {}, f.width, f.height, f.right);
            }
            addText(p, "label", x + 281, y + kNotesY, QStringLiteral("Notes:"), kItalic);
        }
        y += kNotesY;
    }
    // The notes grow the band downwards, over as many pages as they need.
    const QStringList lines = noteLines(t.Notes);
    for (int i = firstLine; i < lines.size(); ++i) {
        const bool first = i == firstLine;
        if (y + lineHeight_ > bodyBottom_ && !(first && (firstLine == 0 || atTop))) return i;
        if (out && !lines[i].isEmpty()) addText(*out, "?TMS:Notes", kMargin + 708, y, lines[i], {}, 6740, kNotesHeight);
        y += lineHeight_;
    }
    y = std::min(y + (kDetailBand - kNotesY - lineHeight_), bodyBottom_);
    return -1;
}

int ReportLayout::placeSummary(const TaskRecord& t, int& y, Page* out) {
    const int height = order_.number <= 5 ? 146 : 156;
    if (y != bodyTop_ && y + height > bodyBottom_) return 0;
    if (out) {
        // The priority and status texts are printed whole: "Completed" is a
        // little wider than its column (667), and nothing stands close after it.
        const int codeWidth = order_.number == 1 ? 10 : 20;
        const int top = y - 10;
        for (const auto& c : kSummaryLines[order_.number - 1].columns) {
            const int x = kMargin + c.valueX;
            switch (c.value) {
            case Column::Priority: addText(*out, "?LOC:PriorityText", x, top, formatS(priorityText(t.Priority), codeWidth), {}, 0, 208); break;
            case Column::Status: addText(*out, "?LOC:StatusText", x, top, formatS(statusText(t.Status), codeWidth), {}, 0, 167); break;
            case Column::Description: addText(*out, "?TMS:TaskDescription", x, top, formatS(t.TaskDescription, 255), {}, 2063, 208); break;
            case Column::DueDate: addText(*out, "?TMS:DueDate", x, top, formatD2B(t.DueDate), {}, dateWidth_, 0, true); break;
            case Column::Company: addText(*out, "?TMS:Company", x, top, formatS(t.Company, 100), {}, 1469, 167); break;
            case Column::Owner: addText(*out, "?TMS:Owner", x, top, formatS(t.Owner, 100), {}, 906, 167); break;
            case Column::Category: addText(*out, "?TMS:Category", x, top, formatS(t.Category, 100), {}, 1469, 167); break;
            case Column::Percent: addText(*out, "?TMS:PercentComplete", x, top, formatN3(t.PercentComplete).trimmed(), {}, percentWidth_, 0, true); break;
            }
        }
    }
    y += height;
    return -1;
}

void ReportLayout::addHeader(Page& p) const {
    const bool detail = request_.style == ReportStyle::Detail;
    const int x = kMargin, y = kMargin;
    addText(p, "?ReportTitle", x + (detail ? 73 : 83), y + 21, formatS(order_.reportTitle, 50), kTitleFont);
    addText(p, detail ? "?ReportDatePrompt" : "?String105", x + (detail ? 5802 : 5833), y + (detail ? 52 : 63),
            QStringLiteral("Report Date:"));
    // The detail report's stamp stands at the right of its box, clear of
    // "Report Date:" (which reaches past the box's left edge); a stamp wider
    // than the box starts at its left edge and runs on to the right.
    const bool stampFits = reportTextWidth(request_.dateStamp, {}) <= 854;
    addText(p, "?ReportDateStamp", x + (detail ? 6573 : 6708), y + 52, request_.dateStamp, {},
            detail && stampFits ? 854 : 0, detail ? 208 : 0, detail && stampFits);
    p.items.push_back(shape(PageItem::Kind::Box, "?Box2", QRect(x + (detail ? 42 : 21), y + 313, detail ? 7375 : 7438, 94), barColor()));
    addText(p, "?String28", x + (detail ? 115 : 125), y + 469, QStringLiteral("Filter:"), kItalic);
    int lineY = y + 479;
    for (const QString& line : titleLines_) {
        if (!line.isEmpty())
            addText(p, "?ReportFilterTitle", x + (detail ? 552 : 563), lineY, line, {}, detail ? 6854 : 6323, 167);
        lineY += lineHeight_;
    }
    if (detail) return;
    // The order's heading group, under the filter title, on every page.
    const SummaryLine& line = kSummaryLines[order_.number - 1];
    const int headY = y + 792 + headerGrowth_;
    for (const auto& c : line.columns) addText(p, line.group, x + c.headingX, headY, QString::fromLatin1(c.heading));
    p.items.push_back(shape(PageItem::Kind::Box, line.bar, QRect(x + 21, y + 979 + headerGrowth_, 7438, 31), barColor()));
}

void ReportLayout::addFooter(Page& p) const {
    const bool detail = request_.style == ReportStyle::Detail;
    const int y = detail ? kDetailFooterY : kSummaryFooterY;
    addText(p, "?PageLeftDash", kMargin + (detail ? 3302 : 3469), y, QStringLiteral("-"));
    addText(p, "?ReportPageNumber", kMargin + (detail ? 3365 : 3552), y, formatN4(p.number).trimmed(), {}, pageNumberWidth_, 0, true);
    addText(p, "?PageRightDash", kMargin + (detail ? 3771 : 3969), y, QStringLiteral("-"));
}

QStringList ReportLayout::noteLines(const QString& notes) const {
    QString text = notes;
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    if (text.isEmpty()) return {QString()};
    // Most notes are one short line: no layout needed for those.
    if (!text.contains(QLatin1Char('\n')) && reportTextWidth(text, {}) <= 6740) return {text};
    return wrap(text, {}, 6740);
}

// Word-wraps a text into lines of a width (thousandths of an inch); line
// breaks in the text are kept. Never fewer than one line.
QStringList ReportLayout::wrap(const QString& text, const ReportFont& font, int width) const {
    QStringList lines;
    const QFont qfont = reportQFont(font);
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QString& paragraph : plain.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        if (simpleParagraph(paragraph)) {
            wrapSimple(paragraph, font, width, lines);
            continue;
        }
        QTextLayout layout(paragraph, qfont);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QString part = paragraph.mid(line.textStart(), line.textLength());
            while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
            lines << part;
            any = true;
        }
        layout.endLayout();
        if (!any) lines << QString();
    }
    while (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) lines << QString();
    return lines;
}

void ReportLayout::addText(Page& page, const char* name, int x, int y, const QString& text, ReportFont font, int width,
                           int height, bool right) const {
    if (text.isEmpty()) return;
    PageItem item;
    item.kind = PageItem::Kind::Text;
    item.name = QString::fromLatin1(name);
    item.font = font;
    item.alignRight = right;
    item.text = width > 0 && !right ? fitted(text, font, width) : text;
    item.rect = QRect(x, y, width, height);
    page.items.push_back(std::move(item));
}

}  // namespace ostrelin
