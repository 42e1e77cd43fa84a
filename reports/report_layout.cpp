#include "reports/report_layout.h"

#include "data/store/background_count.h"
#include "data/settings/database_paths.h"
#include "data/core/dates.h"
#include "reports/report_text.h"

#include <optional>

namespace ostrelin {

QString ReportLayout::databaseFile() const { return splitTableAddress(tasks_.openedAddress()).filePath; }

ReportLayout::ReportLayout(TasksTable& tasks, ReportRequest request)
    : tasks_(tasks),
      request_(std::move(request)),
      order_(reportOrder(request_.order)),
      kind_(reportKind(request_.style)),
      key_(&reportKey(order_)),
      filter_(Filter::parse(request_.filterExpression)),
      today_(today()) {
    sheet_.order = &order_;
    const PaperSize sheet = reportSheetFor(request_.paper);
    sheet_.width = sheet.width;
    sheet_.height = sheet.height;
    sheet_.dateStamp = request_.dateStamp;
    sheet_.titleLines = wrappedText(request_.filterTitle, {}, kind_.filterTitleWidth() + sheet_.extraWidth());
    // The filter title grows the page header downwards, line by line.
    sheet_.headerGrowth = int(sheet_.titleLines.size() - 1) * reportLineHeight({});
    bodyTop_ = kind_.bodyTop() + sheet_.headerGrowth;
    bodyBottom_ = kind_.bodyBottom() + sheet_.extraHeight();
}

ReportLayout::Outcome ReportLayout::paginate(const Progress& progress) {
    starts_.clear();
    groupPages_.clear();
    totals_ = {};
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
    if (cancelled || failed() || totals_.tasks == 0) groupPages_.clear();
    if (cancelled) {
        starts_.clear();
        return Outcome::Cancelled;
    }
    if (failed()) {
        starts_.clear();
        return Outcome::Failed;
    }
    if (totals_.tasks == 0) {
        starts_.clear();
        return Outcome::NoRecords;
    }
    // The pass has met every task: that is the total, whatever the count.
    if (progress) progress(totals_.tasks, totals_.tasks);
    return Outcome::Ready;
}

Page ReportLayout::page(int index) {
    Page page;
    page.number = index + 1;
    if (index < 0 || index >= pageCount()) return page;
    run(starts_[size_t(index)], &page, {});
    return page;
}

std::vector<ReportLayout::GroupStart> ReportLayout::groupStarts() {
    std::vector<GroupStart> groups;
    groups.reserve(groupPages_.size());
    for (size_t i = 0; i < groupPages_.size() && !failed(); ++i) {
        if (i > 0 && groupPages_[i] == groupPages_[i - 1]) continue;
        const Page laidOut = page(groupPages_[i]);
        for (const PageItem* heading : laidOut.findAll(QStringLiteral("?GroupData"))) groups.push_back({heading->text, groupPages_[i]});
    }
    return groups;
}

// The page header and, in a group that goes on from the page before, the
// group's heading again.
void ReportLayout::beginPage(Cursor& c) const {
    if (c.out) kind_.pageHeader(*c.out, sheet_);
    c.y = bodyTop_;
    if (kind_.grouped() && c.group.inGroup) {
        if (c.out) kind_.groupHeader(*c.out, sheet_, c.y, c.group.heading, true);
        c.y += kind_.groupHeaderHeight();
    }
    c.pageTop = c.y;
}

// The one layout pass. With `out` it lays out that page and stops at its end;
// without, it goes through every task and records where each page starts.
void ReportLayout::run(const PageStart& start, Page* out, const Progress& progress) {
    Cursor c{out, start.group};
    beginPage(c);
    // A page ends: laying out one, that is all; in the pass, the next page starts.
    auto pageEnds = [&](PageStart next) {
        if (out) {
            kind_.pageFooter(*out, sheet_);
            return true;
        }
        next.group = c.group;
        starts_.push_back(std::move(next));
        beginPage(c);
        return false;
    };
    if (!start.afterLastTask) {
        Reader<TaskRecord> reader(tasks_, key_, filter_);
        // One page needs a few dozen tasks at most: with a sparse filter,
        // reading more would search far ahead in the key for nothing.
        if (out) reader.setFirstPageSize((bodyBottom_ - bodyTop_) / kind_.shortestRecord() + 2);
        if (start.after) reader.startAfter(*start.after);
        else reader.startAtBeginning();
        int firstLine = start.line;
        while (reader.next()) {
            const TaskRecord& t = tasks_.buffer();
            for (;;) {
                const int breakAt = placeTask(t, firstLine, c);
                if (breakAt < 0) break;
                // The next page starts with this task: read again from just before it.
                KeyPosition before = tasks_.keyPosition(key_);
                before.rowid -= 1;
                if (pageEnds({std::move(before), false, breakAt, {}})) return;
                firstLine = breakAt;
            }
            firstLine = 0;
            if (out) continue;
            count(t);
            if (progress && (totals_.tasks & 1023) == 0 && !progress(totals_.tasks, 0)) return;
        }
        if (reader.failed() && failure_.isEmpty())
            failure_ = tasks_.lastError().isEmpty() ? QStringLiteral("the tasks could not be read") : tasks_.lastError();
    }
    while (!failed() && !placeEnd(c))
        if (pageEnds({std::nullopt, true, 0, {}})) return;
    if (out) kind_.pageFooter(*out, sheet_);
    if (progress) progress(totals_.tasks, 0);
}

int ReportLayout::placeTask(const TaskRecord& t, int firstLine, Cursor& c) {
    const RecordBand band = kind_.recordBand(sheet_, t);
    const bool continued = firstLine > 0 && c.atPageTop();
    if (firstLine == 0) {
        bool headed = false;  // a task below its group's heading goes there, as the heading kept room for it
        if (kind_.grouped()) {
            const QString breakValue = order_.breakValue(t);
            const bool newGroup = !c.group.inGroup || breakValue != c.group.breakValue;
            if (newGroup && c.group.inGroup) {
                // The group before ends with its footer.
                const int footer = kind_.groupFooterHeight();
                if (!c.atPageTop() && c.y + footer > bodyBottom_) return 0;
                if (c.out) kind_.groupFooter(*c.out, sheet_, c.y, c.group.tasks);
                c.y += footer;
                c.group.inGroup = false;
            }
            if (newGroup) {
                // A group heading never stands alone at a page's foot: it
                // keeps with the task's head and its first line.
                const int need = kind_.groupHeaderHeight() + band.head + (band.lines.isEmpty() ? 0 : band.lineHeight);
                if (!c.atPageTop() && c.y + need > bodyBottom_) return 0;
                c.group = {true, breakValue, order_.groupValue(t), 0};
                if (c.out) {
                    kind_.groupHeader(*c.out, sheet_, c.y, c.group.heading, false);
                    // A PDF's bookmark leads here, named by the whole value (not as cut to fit).
                    c.out->groupStarts.push_back({(order_.groupTitle() + QLatin1Char(' ') + c.group.heading).trimmed(), c.y});
                } else {
                    groupPages_.push_back(pageCount() - 1);
                }
                c.y += kind_.groupHeaderHeight();
                headed = true;
            }
        }
        const int need = band.head + (band.lines.isEmpty() ? 0 : band.lineHeight);
        if (!headed && !c.atPageTop() && c.y + need > bodyBottom_) return 0;
        if (c.out) kind_.recordHead(*c.out, sheet_, c.y, t, band);
        c.y += band.head;
        ++c.group.tasks;
    }
    // The lines grow the band downwards, over as many pages as they need; the
    // first after the head, and the first on a page, always go where they are.
    for (int i = firstLine; i < band.lines.size(); ++i) {
        const bool first = i == firstLine && (firstLine == 0 || continued);
        if (c.y + band.lineHeight > bodyBottom_ && !first) return i;
        if (c.out && !band.lines[i].isEmpty()) kind_.recordLine(*c.out, sheet_, c.y, band.lines[i]);
        c.y += band.lineHeight;
    }
    c.y = std::min(c.y + band.tail, bodyBottom_);
    return -1;
}

bool ReportLayout::placeEnd(Cursor& c) const {
    if (kind_.grouped() && c.group.inGroup) {
        const int footer = kind_.groupFooterHeight();
        if (!c.atPageTop() && c.y + footer > bodyBottom_) return false;
        if (c.out) kind_.groupFooter(*c.out, sheet_, c.y, c.group.tasks);
        c.y += footer;
        c.group.inGroup = false;
    }
    const int closing = kind_.closingHeight(totals_);
    if (closing == 0) return true;
    if (!c.atPageTop() && c.y + closing > bodyBottom_) return false;
    if (c.out) kind_.closing(*c.out, sheet_, c.y, totals_);
    c.y += closing;
    return true;
}

void ReportLayout::count(const TaskRecord& t) {
    ++totals_.tasks;
    ++totals_.byStatus[t.Status >= 1 && t.Status <= kStatusCount ? t.Status : 0];
    if (isOverdue(t.Status, t.DueDate, t.CloseDate, today_)) ++totals_.overdue;
    totals_.percentSum += t.PercentComplete;
}

}  // namespace ostrelin
