#pragma once
// A report laid out lazily: one sequential pass over the tasks finds where
// each page starts (the store position and the group state there); any page
// is then laid out on demand by reading again from its start. So a report of
// a million tasks needs neither its pages nor its tasks in memory. What the
// bands hold is the report kind's (report_kind.h); where they go is this.
#include "data/filter/filter.h"
#include "data/store/table_manager.h"
#include "reports/report_kind.h"
#include "reports/report_order.h"
#include "reports/report_page.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace ostrelin {

struct ReportRequest {
    int order = 1;  // a report order's number
    ReportStyle style = ReportStyle::Detail;
    QString filterExpression;  // the filter language; blank selects every task
    QString filterTitle;       // printed after "Filter:"
    QString dateStamp;         // printed after "Report Date:"
    PaperSize paper;           // the paper the pages are for, as it lies
};

class ReportLayout {
public:
    // Throws FilterError for a malformed filter expression. The table must be open.
    ReportLayout(TasksTable& tasks, ReportRequest request);

    // Failed: a read stopped on damage or a lock (failure() says why); the
    // report is not made, as it would miss tasks.
    enum class Outcome { Ready, NoRecords, Cancelled, Failed };
    // The pass over all tasks at once. `progress(done, total)` is called now
    // and then (`total` is -1 until the count taken beside the pass is
    // known); returning false from it cancels the pass.
    using Progress = std::function<bool(qint64 done, qint64 total)>;
    Outcome paginate(const Progress& progress = {});

    // The same pass a slice at a time, so that a window shows the first pages
    // while it goes on: beginPass(), then passOn() until it returns false.
    // Pages below readyPages() may be laid out at any time in between.
    // `countBeside`: the tasks are counted meanwhile, for expectedTasks().
    void beginPass(bool countBeside = false);
    // Reads about that many tasks, or fewer once `readyWanted` pages are
    // ready; false once the pass has ended.
    bool passOn(int tasks, int readyWanted = std::numeric_limits<int>::max());
    bool passEnded() const { return !pass_; }
    Outcome outcome() const { return outcome_; }  // of the pass that ended last
    qint64 tasksRead() const { return totals_.tasks; }
    qint64 expectedTasks() const;  // the pass's total as counted beside it; -1 until known
    // The pages whose layout is final: all of them once the pass has ended;
    // before, all but the one the pass is filling (the totals of the closing
    // block, and so the last page, wait for the end).
    int readyPages() const { return pass_ ? std::max(0, pageCount() - 1) : pageCount(); }

    int pageCount() const { return int(starts_.size()); }  // while the pass goes on: the pages found so far
    // Where each group begins, in report order: its heading's value and the
    // 0-based page its heading is on (a report kind without groups has
    // none). The pass keeps only the pages; the headings are read from
    // those pages, laid out again. Painting every page anyway, the same is
    // found in the "?GroupData" items of each page.
    struct GroupStart {
        QString heading;
        int page;
    };
    std::vector<GroupStart> groupStarts();
    qint64 taskCount() const { return totals_.tasks; }
    Page page(int index);  // 0-based, below readyPages()
    // Set when a read (the pass or a page) stopped on a failure: a page laid
    // out then may miss tasks, and nothing made of it may be given out.
    bool failed() const { return !failure_.isEmpty(); }
    QString failure() const { return failure_; }
    QString documentTitle() const { return reportDocumentTitle(kind_, order_); }
    const ReportRequest& request() const { return request_; }
    TasksTable& tasks() const { return tasks_; }
    // The paper the pages are printed on, and the sheet they are laid out on
    // (the paper, or for a small paper a larger one printed reduced onto it;
    // page items are in the sheet's thousandths of an inch).
    PaperSize paper() const { return request_.paper; }
    PaperSize sheet() const { return {sheet_.width, sheet_.height}; }
    QString databaseFile() const;  // the task database the report reads

    ~ReportLayout();
    ReportLayout(ReportLayout&&);

private:
    struct GroupState {
        bool inGroup = false;
        QString breakValue;
        QString heading;  // the group's value as its first task has it
        qint64 tasks = 0;
    };
    // A group that goes on over a page start: its values, and which group
    // of the report it is (an index into groupPages_).
    struct ContinuedGroup {
        QString breakValue;
        QString heading;
        qint32 number = 0;
    };
    // Where a page starts: at a line of a task's band (the task by its
    // rowid; 0: the very first task), in a group (an index into
    // continued_, -1 for none) with so many of its tasks before; or after the last
    // task, where only the closing bands are left. A report of a million
    // tasks has a hundred thousand of these: no key values, no texts.
    struct PageStart {
        qint64 firstRowid = 0;
        qint64 groupTasks = 0;
        qint32 line = 0;
        qint32 group = -1;
        bool afterLastTask = false;
    };
    // Where the bands go on the page being filled.
    struct Cursor {
        Page* out;  // nullptr in the pass, which only measures
        GroupState group;
        int y = 0;
        int pageTop = 0;  // the body's first free place on this page
        bool atPageTop() const { return y == pageTop; }
    };

    struct Pass;
    void layOut(const PageStart& start, Page& out);
    void endPass(Outcome outcome);
    void beginPage(Cursor& c) const;
    int tasksOnAPage() const;  // the most a page holds, and one to spare
    // In the pass: the page ends here and the next starts at `next`.
    void nextPage(Cursor& c, PageStart next);
    GroupState groupAt(const PageStart& start) const;
    // Places one task from a line of its band on; returns the line at which
    // the page ends before the task is complete (0: nothing of it fits), or
    // -1 when done.
    int placeTask(const TaskRecord& t, int firstLine, Cursor& c);
    // Places the last group's footer and the closing block; false when the
    // page ends before they are all placed.
    bool placeEnd(Cursor& c) const;
    void count(const TaskRecord& t);

    TasksTable& tasks_;
    ReportRequest request_;
    const ReportOrder& order_;
    const ReportKind& kind_;
    const KeyDef* key_;
    Filter filter_;
    ReportSheet sheet_;
    int bodyTop_ = 0;
    int bodyBottom_ = 0;
    std::vector<PageStart> starts_;
    std::vector<int> groupPages_;              // the page of each group's heading
    std::vector<ContinuedGroup> continued_;    // the groups page starts are in
    QStringList passFields_;                   // what the pass reads of each task
    ReportTotals totals_;
    qint32 today_;
    QString failure_;
    std::unique_ptr<Pass> pass_;  // while a pass is under way
    Outcome outcome_ = Outcome::NoRecords;
};

}  // namespace ostrelin
