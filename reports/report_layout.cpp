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
    // The pass reads what places the bands: the key (the groups break on
    // its first field), the totals' fields and what the bands measure.
    passFields_ = key_->components;
    passFields_ << QStringLiteral("Status") << QStringLiteral("DueDate") << QStringLiteral("CloseDate")
                << QStringLiteral("PercentComplete") << kind_.measuredFields();
}

// The pass's own reading and the page it is filling.
struct ReportLayout::Pass {
    Pass(TasksTable& tasks, const KeyDef* key, const Filter& filter) : reader(tasks, key, filter) {}
    Reader<TaskRecord> reader;
    Cursor cursor{nullptr, {}};
    std::optional<BackgroundCount> total;
};

ReportLayout::~ReportLayout() = default;
ReportLayout::ReportLayout(ReportLayout&&) = default;

ReportLayout::Outcome ReportLayout::paginate(const Progress& progress) {
    beginPass(bool(progress));
    while (passOn(1024)) {
        if (progress && !progress(totals_.tasks, expectedTasks())) {
            endPass(Outcome::Cancelled);
            return outcome_;
        }
    }
    // The pass has met every task: that is the total, whatever the count.
    if (progress && outcome_ == Outcome::Ready) progress(totals_.tasks, totals_.tasks);
    return outcome_;
}

void ReportLayout::beginPass(bool countBeside) {
    starts_.assign(1, {});
    groupPages_.clear();
    continued_.clear();
    totals_ = {};
    failure_.clear();
    pass_ = std::make_unique<Pass>(tasks_, key_, filter_);
    // The first read asks for a page's tasks, and later ones for more and
    // more: page 1 waits for no more than it shows, even where a filter
    // selects few tasks far apart.
    pass_->reader.setFirstPageSize(tasksOnAPage());
    // Counted beside the pass, not before it: with a filter, a count first
    // would read every task twice.
    if (countBeside && tasks_.connection())
        pass_->total.emplace(tasks_.connection()->path(), tasks_.countSql(key_, filter_), filter_.parameters());
    beginPage(pass_->cursor);
    pass_->reader.startAtBeginning();
}

bool ReportLayout::passOn(int tasks, int readyWanted) {
    if (!pass_) return false;
    Cursor& c = pass_->cursor;
    bool lastTaskRead = false;
    // A long sequential read: larger pages. Laying out a page between two
    // slices reads a few tasks and wants small ones.
    // The pass reads only some fields: what the table's buffer held before
    // comes back after the slice, so that no part-read task is left in it.
    const TaskRecord held = tasks_.buffer();
    const qint64 heldPosition = tasks_.position();
    tasks_.setQuickScan(true);
    tasks_.setWantedFields(passFields_);
    for (int n = 0; n < tasks && readyPages() < readyWanted; ++n) {
        if (!pass_->reader.next()) {
            lastTaskRead = true;
            break;
        }
        const TaskRecord& t = tasks_.buffer();
        const qint64 rowid = tasks_.position();
        for (int firstLine = 0;;) {
            const int breakAt = placeTask(t, firstLine, c);
            if (breakAt < 0) break;
            nextPage(c, {rowid, 0, breakAt});
            firstLine = breakAt;
        }
        count(t);
    }
    tasks_.setQuickScan(false);
    tasks_.setWantedFields({});
    tasks_.buffer() = held;
    tasks_.setPosition(heldPosition);
    if (!lastTaskRead) return true;
    if (pass_->reader.failed()) {
        failure_ = tasks_.lastError().isEmpty() ? QStringLiteral("the tasks could not be read") : tasks_.lastError();
        endPass(Outcome::Failed);
        return false;
    }
    if (totals_.tasks == 0) {
        endPass(Outcome::NoRecords);
        return false;
    }
    while (!placeEnd(c)) nextPage(c, {0, 0, 0, -1, true});
    endPass(Outcome::Ready);
    return false;
}

qint64 ReportLayout::expectedTasks() const {
    if (!pass_) return outcome_ == Outcome::Ready ? totals_.tasks : -1;
    return pass_->total ? pass_->total->result() : -1;
}

void ReportLayout::endPass(Outcome outcome) {
    pass_.reset();
    outcome_ = outcome;
    if (outcome != Outcome::Ready) {
        starts_.clear();
        groupPages_.clear();
        continued_.clear();
    }
}

void ReportLayout::nextPage(Cursor& c, PageStart next) {
    if (c.group.inGroup) {
        const qint32 number = qint32(groupPages_.size()) - 1;
        if (continued_.empty() || continued_.back().number != number)
            continued_.push_back({c.group.breakValue, c.group.heading, number});
        next.group = qint32(continued_.size()) - 1;
        next.groupTasks = c.group.tasks;
    }
    starts_.push_back(next);
    beginPage(c);
}

ReportLayout::GroupState ReportLayout::groupAt(const PageStart& start) const {
    if (start.group < 0) return {};
    const ContinuedGroup& g = continued_[size_t(start.group)];
    return {true, g.breakValue, g.heading, start.groupTasks};
}

int ReportLayout::tasksOnAPage() const { return (bodyBottom_ - bodyTop_) / kind_.shortestRecord() + 2; }

Page ReportLayout::page(int index) {
    Page page;
    page.number = index + 1;
    if (index < 0 || index >= readyPages()) return page;
    layOut(starts_[size_t(index)], page);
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

// Lays out one page: from its start to its end.
void ReportLayout::layOut(const PageStart& start, Page& out) {
    Cursor c{&out, groupAt(start)};
    beginPage(c);
    if (!start.afterLastTask) {
        Reader<TaskRecord> reader(tasks_, key_, filter_);
        // One page needs a few dozen tasks at most: with a sparse filter,
        // reading more would search far ahead in the key for nothing.
        reader.setFirstPageSize(tasksOnAPage());
        if (start.firstRowid == 0) {
            reader.startAtBeginning();
        } else if (tasks_.fetchPosition(start.firstRowid)) {
            // From the page's first task on: read after the place just before it.
            KeyPosition before = tasks_.keyPosition(key_);
            before.rowid = start.firstRowid - 1;
            reader.startAfter(before);
        } else {
            failure_ = tasks_.lastMissedRecord() ? QStringLiteral("a task of the report was deleted while it was shown")
                                                 : tasks_.lastError();
            return;
        }
        int firstLine = start.line;
        while (reader.next()) {
            if (placeTask(tasks_.buffer(), firstLine, c) >= 0) {
                kind_.pageFooter(out, sheet_);
                return;
            }
            firstLine = 0;
        }
        if (reader.failed() && failure_.isEmpty())
            failure_ = tasks_.lastError().isEmpty() ? QStringLiteral("the tasks could not be read") : tasks_.lastError();
    }
    if (!failed()) placeEnd(c);
    kind_.pageFooter(out, sheet_);
}

int ReportLayout::placeTask(const TaskRecord& t, int firstLine, Cursor& c) {
    const RecordBand band = kind_.recordBand(sheet_, t, c.out == nullptr);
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
                const int need = kind_.groupHeaderHeight() + band.head + (band.lineCount == 0 ? 0 : band.lineHeight);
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
        const int need = band.head + (band.lineCount == 0 ? 0 : band.lineHeight);
        if (!headed && !c.atPageTop() && c.y + need > bodyBottom_) return 0;
        if (c.out) kind_.recordHead(*c.out, sheet_, c.y, t, band);
        c.y += band.head;
        ++c.group.tasks;
    }
    // The lines grow the band downwards, over as many pages as they need; the
    // first after the head, and the first on a page, always go where they are.
    for (int i = firstLine; i < band.lineCount; ++i) {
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
