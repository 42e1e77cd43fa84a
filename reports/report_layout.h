#pragma once
// A report laid out lazily: one sequential pass over the tasks finds where
// each page starts (the store position and the group state there); any page
// is then laid out on demand by reading again from its start. So a report of
// a million tasks needs neither its pages nor its tasks in memory.
#include "data/filter.h"
#include "data/table_manager.h"
#include "reports/report_order.h"
#include "reports/report_page.h"

#include <QFontMetricsF>
#include <functional>
#include <optional>

namespace ostrelin {

struct ReportRequest {
    int order = 1;  // 1..7
    ReportStyle style = ReportStyle::Detail;
    QString filterExpression;  // the filter language; blank selects every task
    QString filterTitle;       // printed after "Filter:"
    QString dateStamp;         // printed after "Report Date:"
};

class ReportLayout {
public:
    // Throws FilterError for a malformed filter expression. The table must be open.
    ReportLayout(TasksTable& tasks, ReportRequest request);

    // Failed: a read stopped on damage or a lock (failure() says why); the
    // report is not made, as it would miss tasks.
    enum class Outcome { Ready, NoRecords, Cancelled, Failed };
    // The pass over all tasks. `progress(done, total)` is called now and then
    // (`total` is -1 until the count taken beside the pass is known);
    // returning false from it cancels the pass.
    using Progress = std::function<bool(qint64 done, qint64 total)>;
    Outcome paginate(const Progress& progress = {});

    int pageCount() const { return int(starts_.size()); }
    qint64 taskCount() const { return tasksRead_; }
    Page page(int index);  // 0-based, after paginate()
    // Set when a read (the pass or a page) stopped on a failure: a page laid
    // out then may miss tasks, and nothing made of it may be given out.
    bool failed() const { return !failure_.isEmpty(); }
    QString failure() const { return failure_; }
    QString documentTitle() const { return reportDocumentTitle(request_.style, order_); }
    const ReportRequest& request() const { return request_; }
    QString databaseFile() const;  // the task database the report reads

private:
    // Where a page starts: after the task before its first one (or at the
    // very start), at a line of that task's notes, with the group it is in.
    struct PageStart {
        std::optional<KeyPosition> after;
        int noteLine = 0;
        bool inGroup = false;
        QString groupBreak;
    };
    struct GroupState {
        bool inGroup = false;
        QString groupBreak;
    };

    void run(const PageStart& start, Page* out, const Progress& progress);
    // Places one task at y; returns the note line at which the page ends
    // before the task is complete (0: nothing of it fits), or -1 when done.
    int placeDetail(const TaskRecord& t, int firstLine, int& y, GroupState& group, Page* out);
    int placeSummary(const TaskRecord& t, int& y, Page* out);
    void addHeader(Page& page) const;
    void addFooter(Page& page) const;
    QStringList noteLines(const QString& notes) const;
    QStringList wrap(const QString& text, const ReportFont& font, int width) const;
    void addText(Page& page, const char* name, int x, int y, const QString& text, ReportFont font = {},
                 int width = 0, int height = 0, bool right = false) const;

    TasksTable& tasks_;
    ReportRequest request_;
    const ReportOrder& order_;
    const KeyDef* key_;
    Filter filter_;
    QStringList titleLines_;
    int lineHeight_;
    int headerGrowth_ = 0;
    int bodyTop_ = 0;
    int bodyBottom_ = 0;
    int dateWidth_ = 0;
    int percentWidth_ = 0;
    int pageNumberWidth_ = 0;
    QFontMetricsF metrics_;
    std::vector<PageStart> starts_;
    qint64 tasksRead_ = 0;
    QString failure_;
};

}  // namespace ostrelin
