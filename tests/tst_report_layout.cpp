// The detail and summary reports laid out into pages: which tasks each order
// selects and in what order, group bands, page breaks, the growing filter
// title and notes, and the PDF read back.
#include "reports/report_painter.h"
#include "reports/report_text.h"
#include "ui/colours.h"
#include "data/core/dates.h"
#include "report_support.h"

#include <QTextLayout>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

struct Fixture {
    TempDatabase db;
    std::unique_ptr<WindowContext> ctx = db.context();
    Fixture() {
        if (!ctx->tasks().open()) qFatal("cannot open");
    }
    void add(TaskRecord t) { insertTask(ctx->tasks(), t); }
    ReportLayout report(int order, ReportStyle style, const QString& filter = {}, const QString& title = {}) {
        return ReportLayout(ctx->tasks(), {order, style, filter, title, QStringLiteral("1/2/2026")});
    }
};

TaskRecord taskWith(const QString& description, int priority, int status, qint32 due,
                    const QString& category = QStringLiteral("Work")) {
    TaskRecord t = task(description, category, QStringLiteral("Smith"), QStringLiteral("Acme"));
    t.Priority = quint8(priority);
    t.Status = quint8(status);
    t.DueDate = due;
    return t;
}

}  // namespace

class ReportLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void selectsInKeyOrder_data();
    void selectsInKeyOrder();
    void codeTexts_data();
    void codeTexts();
    void groupsNeverEndAPage();
    void notesRunOverPages();
    void wrapsAndMeasuresAsTheToolkit_data();
    void wrapsAndMeasuresAsTheToolkit();
    void passCountsTheLinesItWraps_data();
    void passCountsTheLinesItWraps();
    void longFilterTitleGrowsHeader_data();
    void longFilterTitleGrowsHeader();
    void summaryHeadingsOnEveryPage();
    void filterWithApostrophe();
    void noRecordsAndCancel();
    void groupsBreakAsTheKeyCompares();
    void labelsEndBeforeTheirValues();
    void cutTextsEndWithAnEllipsis();
    void groupCountsContinuedHeadingsAndTotals();
    void longDescriptionWrapsInItsBox();
    void groupStartsWithTheirPages();
    void pageWhoseFirstTaskWasDeletedIsRefused();
    void otherPapersHoldEveryLine_data();
    void otherPapersHoldEveryLine();
    void landscapeWidensTheSummaryDescription();
    void pdfTextAndPlaces_data();
    void pdfTextAndPlaces();
};

void ReportLayoutTest::selectsInKeyOrder_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("style");
    QTest::addColumn<QStringList>("expected");
    // Tasks: (description, priority, status, due)
    //   "Beta" Medium Active 100, "Alpha" Medium Pending 0, "Gamma" High Waiting 90, "" Low Pending 80
    QTest::newRow("priority, ties by description") << 1 << 2 << QStringList{"Gamma", "Alpha", "Beta", ""};
    QTest::newRow("due date leaves out no date") << 2 << 2 << QStringList{"", "Gamma", "Beta"};
    QTest::newRow("status") << 3 << 1 << QStringList{"", "Alpha", "Beta", "Gamma"};
    QTest::newRow("description leaves out no description") << 7 << 2 << QStringList{"Alpha", "Beta", "Gamma"};
    QTest::newRow("description, detail") << 7 << 1 << QStringList{"Alpha", "Beta", "Gamma"};
}

void ReportLayoutTest::selectsInKeyOrder() {
    QFETCH(int, order);
    QFETCH(int, style);
    QFETCH(QStringList, expected);
    Fixture f;
    f.add(taskWith("Beta", Medium, Active, 100));
    f.add(taskWith("Alpha", Medium, Pending, 0));
    f.add(taskWith("Gamma", High, Waiting, 90));
    f.add(taskWith("", Low, Pending, 80));
    ReportLayout r = f.report(order, ReportStyle(style));
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    QCOMPARE(r.taskCount(), qint64(expected.size()));
    // An empty description prints nothing: count the blocks by their priority text.
    const auto pages = allPages(r);
    QStringList shown = textsOf(pages, QStringLiteral("?TMS:TaskDescription"));
    const QStringList nonEmpty = expected.filter(QRegularExpression(QStringLiteral(".+")));
    QCOMPARE(shown, nonEmpty);
    QCOMPARE(r.taskCount(), qint64(expected.size()));  // viewing pages does not count their tasks again
    QCOMPARE(textsOf(pages, QStringLiteral("?LOC:PriorityText")).size(), expected.size());
}

void ReportLayoutTest::codeTexts_data() {
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("priorityText");
    QTest::addColumn<QString>("statusText");
    QTest::newRow("known") << 3 << 7 << "Low" << "Cancelled";
    QTest::newRow("the widest texts, whole") << 2 << 6 << "Medium" << "Completed";
    QTest::newRow("status 0, priority 0") << 0 << 0 << "" << "";
    QTest::newRow("status 9, priority 5") << 5 << 9 << "" << "";
}

void ReportLayoutTest::codeTexts() {
    QFETCH(int, priority);
    QFETCH(int, status);
    QFETCH(QString, priorityText);
    QFETCH(QString, statusText);
    Fixture f;
    f.add(taskWith("Odd codes", priority, status, 100));
    for (ReportStyle style : {ReportStyle::Detail, ReportStyle::Summary}) {
        ReportLayout r = f.report(1, style);
        QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
        const Page page = r.page(0);
        const PageItem* p = page.find(QStringLiteral("?LOC:PriorityText"));
        const PageItem* s = page.find(QStringLiteral("?LOC:StatusText"));
        QCOMPARE(p ? p->text : QString(), priorityText);
        QCOMPARE(s ? s->text : QString(), statusText);
    }
}

// The orders ignore letter case and accents, and so do the groups: one group
// per name as the key sees it, headed with the spelling of its first task.
void ReportLayoutTest::groupsBreakAsTheKeyCompares() {
    Fixture f;
    int n = 0;
    for (const char* company : {"Acme Ltd", "acme ltd", "ACME LTD", "Ácme Ltd", "Beta"}) {
        TaskRecord t = taskWith(QStringLiteral("Task %1").arg(n++), Medium, Active, 100);
        t.Company = QString::fromUtf8(company);
        f.add(t);
    }
    ReportLayout r = f.report(5, ReportStyle::Detail);
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    QCOMPARE(textsOf(allPages(r), QStringLiteral("?GroupData")), (QStringList{"Acme Ltd", "Beta"}));
}

// Every label of the detail band ends before its value begins, with the
// widest values: two-digit months and days, 100 %, long names.
void ReportLayoutTest::labelsEndBeforeTheirValues() {
    Fixture f;
    TaskRecord t = task(QStringLiteral("Widest"), QStringLiteral("Office Supplies and Furniture"), QStringLiteral("Maximilian Oberwinkler"),
                        QStringLiteral("Wholesale Warehouse Worldwide"));
    t.Priority = Medium;
    t.Status = Completed;
    t.StartDate = dayNumber(2026, 12, 28);
    t.DueDate = dayNumber(2026, 11, 30);
    t.CloseDate = dayNumber(2026, 10, 31);
    t.PercentComplete = 100;
    t.EstimatedWorkTime = QStringLiteral("WWWWWWWWWWWW");
    t.ActualWorkTime = QStringLiteral("WWWWWWWWWWWW");
    t.WaitingOn = QStringLiteral("Wholesale Warehouse Worldwide");
    f.add(t);
    ReportLayout r = f.report(4, ReportStyle::Detail);
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    const Page page = r.page(0);
    int labels = 0;
    auto start = [](const PageItem& item) {
        return item.alignRight ? item.rect.x() + item.rect.width() - reportTextWidth(item.text, item.font) : double(item.rect.x());
    };
    for (size_t i = 0; i + 1 < page.items.size(); ++i) {
        const PageItem& label = page.items[i];
        const PageItem& value = page.items[i + 1];
        if (label.name != QLatin1String("label") || label.text == QLatin1String("Notes:")) continue;
        ++labels;
        QCOMPARE(value.rect.y(), label.rect.y());
        const double labelEnd = start(label) + reportTextWidth(label.text, label.font);
        QVERIFY2(labelEnd + 20 < start(value), qPrintable(QStringLiteral("%1 ends at %2, %3 starts at %4")
                                                                  .arg(label.text).arg(labelEnd).arg(value.text).arg(start(value))));
    }
    QCOMPARE(labels, 12);
}

// Groups: each starts with bar, title and value; a heading is never the last
// thing on a page; the footer with the group's count stands between groups.
void ReportLayoutTest::groupsNeverEndAPage() {
    Fixture f;
    QStringList categories;
    for (int g = 0; g < 9; ++g) {
        const QString category = QStringLiteral("Group %1").arg(g);
        categories << category;
        for (int i = 0; i <= g % 4; ++i) f.add(taskWith(QStringLiteral("Task %1-%2").arg(g).arg(i), Medium, Active, 100, category));
    }
    ReportLayout r = f.report(4, ReportStyle::Detail);
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    const auto pages = allPages(r);
    QVERIFY(pages.size() >= 3);
    QCOMPARE(textsOf(pages, QStringLiteral("?GroupData")), categories);
    int blocksOnPage1 = 0;
    for (const Page& p : pages) {
        QCOMPARE(p.find(QStringLiteral("?ReportTitle"))->text, QStringLiteral("Tasks Sorted by Category"));
        QCOMPARE(p.find(QStringLiteral("?ReportPageNumber"))->text, QString::number(p.number));
        for (const PageItem* bar : p.findAll(QStringLiteral("?Box1"))) {
            bool blockBelow = false;
            for (const PageItem* rule : p.findAll(QStringLiteral("?Line1")))
                blockBelow = blockBelow || rule->rect.y() > bar->rect.y();
            QVERIFY2(blockBelow, qPrintable(QStringLiteral("a group heading ends page %1").arg(p.number)));
        }
        for (const PageItem& item : p.items) QVERIFY(item.rect.bottom() < 10500);
        if (p.number == 1) blocksOnPage1 = int(p.findAll(QStringLiteral("?Line1")).size());
    }
    // Page 1: Group 0 (1 task) and Group 1 (2 tasks) and so on, 1271 + 375 a task and heading.
    QVERIFY(blocksOnPage1 >= 4);
    // The second group's heading lies one heading, one band and one footer below the first's.
    const auto bars = pages[0].findAll(QStringLiteral("?Box1"));
    QVERIFY(bars.size() >= 2);
    QCOMPARE(bars[1]->rect.y() - bars[0]->rect.y(), 375 + 1271 + 260);
}

void ReportLayoutTest::notesRunOverPages() {
    Fixture f;
    QStringList lines;
    for (int i = 1; i <= 80; ++i) lines << QStringLiteral("Note line %1").arg(i);
    TaskRecord longOne = taskWith("Long notes", High, Active, 100);
    longOne.Notes = lines.join(QLatin1Char('\n'));
    f.add(taskWith("Before", High, Active, 100));
    f.add(longOne);
    f.add(taskWith("Next", High, Active, 100));
    ReportLayout r = f.report(1, ReportStyle::Detail);
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    const auto pages = allPages(r);
    QVERIFY(pages.size() >= 2);
    QCOMPARE(textsOf(pages, QStringLiteral("?TMS:Notes")), lines);
    QCOMPARE(textsOf(pages, QStringLiteral("?TMS:TaskDescription")), (QStringList{"Before", "Long notes", "Next"}));
    // The pass reads only what it measures; the table's buffer is left as it
    // was, never holding a task with its other fields read as empty.
    f.ctx->tasks().buffer() = longOne;
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    QCOMPARE(f.ctx->tasks().buffer().Notes, longOne.Notes);
    QCOMPARE(f.ctx->tasks().buffer().Company, longOne.Company);
    // Page 2 goes on with the notes right under the group's heading, repeated
    // as "(continued)" at the top of the body; no group starts there.
    const Page& second = pages[1];
    QVERIFY(second.findAll(QStringLiteral("?GroupData")).empty());
    QCOMPARE(second.find(QStringLiteral("?ContinuedData"))->text, QStringLiteral("High (continued)"));
    QCOMPARE(second.find(QStringLiteral("?ContinuedBox"))->rect.y(), 1167 + 42);
    QCOMPARE(second.find(QStringLiteral("?TMS:Notes"))->rect.y(), 1167 + 375);
    // A long line of notes wraps within its width.
    Fixture g;
    TaskRecord wide = taskWith("Wide", High, Active, 100);
    wide.Notes = QString(QStringLiteral("word ")).repeated(200);
    g.add(wide);
    ReportLayout w = g.report(1, ReportStyle::Detail);
    QCOMPARE(w.paginate(), ReportLayout::Outcome::Ready);
    const QStringList wrapped = textsOf(allPages(w), QStringLiteral("?TMS:Notes"));
    QVERIFY(wrapped.size() > 5);
    QCOMPARE(wrapped.join(QLatin1Char(' ')).simplified(), wide.Notes.simplified());
}

// The reports measure and wrap Latin text on their own, for speed: the
// lines and widths must be those of the toolkit's text layout.
void ReportLayoutTest::wrapsAndMeasuresAsTheToolkit_data() {
    QTest::addColumn<QString>("notes");
    const QString words = QStringLiteral("payroll office fluffy review, meet (client) \"draft\" budget: plan; O'Brien's audit! ");
    QTest::newRow("words and punctuation") << words.repeated(12);
    QTest::newRow("runs of blanks") << QStringLiteral("alpha   beta      gamma ").repeated(40);
    QTest::newRow("a word wider than the line") << QStringLiteral("short ") + QString(QLatin1Char('W')).repeated(150) + QStringLiteral(" tail");
    QTest::newRow("digits and capitals") << QStringLiteral("ABCDEFGHIJ 0123456789 Wide MMMM iiii ").repeated(25);
    QTest::newRow("hyphens and slashes, by the toolkit") << QStringLiteral("follow-up 12/31/2026 and/or re-check ").repeated(25);
    QTest::newRow("accents and other scripts") << QStringLiteral("Müller café Ωμέγα naïve ").repeated(30);
}

void ReportLayoutTest::wrapsAndMeasuresAsTheToolkit() {
    QFETCH(QString, notes);
    Fixture f;
    TaskRecord t = taskWith("Wrapped", High, Active, 100);
    t.Notes = notes;
    f.add(t);
    ReportLayout r = f.report(1, ReportStyle::Detail);
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    QStringList expected;
    QTextLayout layout(notes, reportQFont({}));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(6740);
        QString part = notes.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
        if (!part.isEmpty()) expected << part;
    }
    layout.endLayout();
    QCOMPARE(textsOf(allPages(r), QStringLiteral("?TMS:Notes")), expected);
    const QFontMetricsF metrics(reportQFont({}));
    for (const QString& line : expected) QVERIFY2(qAbs(reportTextWidth(line, {}) - metrics.horizontalAdvance(line)) < 0.5, qPrintable(line));
}

// The pass counts a text's lines without making them: its count must be
// the lines the pages then show, or pages would overlap or leave gaps.
void ReportLayoutTest::passCountsTheLinesItWraps_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    const QString words = QStringLiteral("payroll office review, meet (client) budget: plan; O'Brien's audit! ");
    QTest::newRow("empty") << QString() << 6740;
    QTest::newRow("one short line") << QStringLiteral("call back") << 6740;
    QTest::newRow("words") << words.repeated(12) << 6740;
    QTest::newRow("narrow") << words.repeated(3) << 500;
    QTest::newRow("a word wider than the line") << QString(QLatin1Char('W')).repeated(150) << 6740;
    QTest::newRow("line breaks, CR LF, empty lines") << QStringLiteral("one\r\ntwo\n\nthree\r\n\r\nfour") << 6740;
    QTest::newRow("trailing line breaks") << QStringLiteral("one\ntwo\n\n\n") << 6740;
    QTest::newRow("only line breaks") << QStringLiteral("\n\n\n") << 6740;
    QTest::newRow("a lone CR") << QStringLiteral("one\rtwo\r") << 6740;
    QTest::newRow("blanks at a line's end") << QStringLiteral("alpha   beta      gamma ").repeated(40) << 3000;
    QTest::newRow("other scripts, by the toolkit") << QStringLiteral("Müller café Ωμέγα 東京 naïve\n").repeated(30) << 2000;
}

void ReportLayoutTest::passCountsTheLinesItWraps() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QCOMPARE(wrappedLineCount(text, {}, width), int(wrappedText(text, {}, width).size()));
}

void ReportLayoutTest::longFilterTitleGrowsHeader_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("below");  // an item that moves down with the header
    QTest::newRow("detail") << 1 << "?Line1";
    QTest::newRow("summary") << 2 << "?PriorityGroup";
}

void ReportLayoutTest::longFilterTitleGrowsHeader() {
    QFETCH(int, style);
    QFETCH(QString, below);
    Fixture f;
    f.add(taskWith("Only", High, Active, 100));
    const QString longTitle = QStringLiteral(" Priority: High Category: A rather long category name").repeated(12);
    ReportLayout shortOne = f.report(1, ReportStyle(style), {}, QStringLiteral("NONE"));
    ReportLayout longOne = f.report(1, ReportStyle(style), {}, longTitle);
    QCOMPARE(shortOne.paginate(), ReportLayout::Outcome::Ready);
    QCOMPARE(longOne.paginate(), ReportLayout::Outcome::Ready);
    const Page a = shortOne.page(0), b = longOne.page(0);
    const auto titleLines = b.findAll(QStringLiteral("?ReportFilterTitle"));
    QVERIFY(titleLines.size() >= 3);
    QStringList texts;
    for (auto* l : titleLines) texts << l->text;
    QCOMPARE(texts.join(QLatin1Char(' ')).simplified(), longTitle.simplified());
    const int grown = titleLines.back()->rect.y() - titleLines.front()->rect.y();
    QCOMPARE(b.find(below)->rect.y() - a.find(below)->rect.y(), grown);
}

void ReportLayoutTest::summaryHeadingsOnEveryPage() {
    Fixture f;
    for (int i = 0; i < 150; ++i) f.add(taskWith(QStringLiteral("Task %1").arg(i, 3, 10, QLatin1Char('0')), Medium, Active, 100 + i));
    ReportLayout r = f.report(4, ReportStyle::Summary);
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    const auto pages = allPages(r);
    QCOMPARE(pages.size(), size_t(3));  // 8698 / 146 = 59 lines a page
    QCOMPARE(pages[0].findAll(QStringLiteral("?TMS:TaskDescription")).size(), size_t(59));
    const QStringList others{"?PriorityGroup", "?DueDateGroup", "?StatusGroup", "?CompanyGroup", "?OwnerGroup", "?DescriptionGroup"};
    for (const Page& p : pages) {
        QStringList headings;
        for (auto* h : p.findAll(QStringLiteral("?CategoryGroup"))) headings << h->text;
        QCOMPARE(headings, (QStringList{"Category", "Description", "Priority", "Status", "Due Date", "Owner", "%"}));
        QVERIFY(p.find(QStringLiteral("?CategoryLine:4")));
        for (const QString& o : others) QVERIFY(!p.find(o));
        // Order 4 shows the category in the company's place.
        QVERIFY(p.find(QStringLiteral("?TMS:Category")));
        QVERIFY(!p.find(QStringLiteral("?TMS:Company")));
    }
    QCOMPARE(textsOf(pages, QStringLiteral("?TMS:TaskDescription")).size(), 150);
}

// A value too long for its cell is cut where it fits and ends with "…";
// one that fits is printed whole.
void ReportLayoutTest::cutTextsEndWithAnEllipsis() {
    Fixture f;
    const QString longText = QStringLiteral("Negotiate the renewal of every maintenance contract with the Wholesale Warehouse Worldwide group");
    TaskRecord longOne = taskWith(longText, Medium, Active, 100, longText);
    longOne.Company = longText;
    f.add(longOne);
    f.add(taskWith(QStringLiteral("Short"), Medium, Active, 100, QStringLiteral("Home")));
    for (ReportStyle style : {ReportStyle::Summary, ReportStyle::Detail}) {
        ReportLayout r = f.report(7, style);
        QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
        const Page page = r.page(0);
        int cut = 0, whole = 0;
        for (const PageItem& item : page.items) {
            if (item.name != QLatin1String("?TMS:Category") && item.name != QLatin1String("?TMS:Company")) continue;
            if (item.text == QLatin1String("Home") || item.text == QLatin1String("Acme")) {
                ++whole;
                continue;
            }
            QVERIFY2(item.text.endsWith(QChar(0x2026)), qPrintable(item.text));
            QVERIFY(longText.startsWith(item.text.chopped(1)));
            QVERIFY(reportTextWidth(item.text, item.font) <= item.rect.width());
            ++cut;
        }
        QVERIFY(cut >= 1);
        QCOMPARE(whole, cut);  // the short task's values, in the same cells, whole
    }
}

// Each group ends with its number of tasks; a group that goes on to the next
// page repeats its heading there with "(continued)"; the report ends with
// its totals, the overdue count in the list's red. Read back from the PDF.
void ReportLayoutTest::groupCountsContinuedHeadingsAndTotals() {
    Fixture f;
    const qint32 now = today();
    // Office: 9 tasks, more than a page holds; Home: 2. Overdue: the three
    // open ones due before today; not the closed one, nor the one due today.
    const struct { const char* category; int status; qint32 due; int percent; } tasks[] = {
        {"Office", Active, now - 5, 10},  {"Office", Pending, now - 1, 0},  {"Office", Completed, now - 9, 100},
        {"Office", Active, now, 50},      {"Office", Waiting, now + 3, 20}, {"Office", Active, 0, 30},
        {"Office", OnHold, now + 9, 40},  {"Office", Cancelled, 0, 0},      {"Office", Pending, now + 1, 0},
        {"Home", Waiting, now - 30, 70},  {"Home", 9, 0, 80},
    };
    int n = 0;
    for (const auto& t : tasks) {
        TaskRecord task = taskWith(QStringLiteral("Task %1").arg(n++, 2, 10, QLatin1Char('0')), Medium, t.status, t.due,
                                   QString::fromLatin1(t.category));
        task.PercentComplete = quint8(t.percent);
        f.add(task);
    }
    ReportLayout r = f.report(4, ReportStyle::Detail);
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    const auto pages = allPages(r);
    QVERIFY(pages.size() >= 2);
    QCOMPARE(textsOf(pages, QStringLiteral("?GroupData")), (QStringList{"Home", "Office"}));
    QCOMPARE(textsOf(pages, QStringLiteral("?GroupCount")), (QStringList{"2", "9"}));
    // Office runs over onto page 2, which starts with its heading again.
    QCOMPARE(textsOf({pages[1]}, QStringLiteral("?ContinuedData")), QStringList{"Office (continued)"});
    QCOMPARE(pages[1].find(QStringLiteral("?ContinuedData"))->rect.y(), 1167 + 156);
    QVERIFY(pages[0].findAll(QStringLiteral("?ContinuedData")).empty());
    // The totals, once, on the last page, for every task of the report.
    const Page& last = pages.back();
    auto total = [&](const char* name) {
        const PageItem* item = last.find(QString::fromLatin1(name));
        return item ? item->text : QStringLiteral("missing");
    };
    QCOMPARE(textsOf(pages, QStringLiteral("?TotalTasks")), QStringList{"11"});
    const QStringList byStatus{"2", "3", "2", "1", "0", "1", "1"};  // Pending ... Cancelled
    for (int s = 1; s <= 7; ++s) QCOMPARE(total(qPrintable(QStringLiteral("?TotalStatus:%1").arg(s))), byStatus[s - 1]);
    QCOMPARE(total("?TotalStatus:0"), QStringLiteral("1"));  // status 9
    QCOMPARE(total("?TotalOverdue"), QStringLiteral("3"));
    QCOMPARE(total("?TotalAverage"), QStringLiteral("36"));  // 400 / 11
    QCOMPARE(last.find(QStringLiteral("?TotalOverdue"))->color, overdueRed());
    for (const PageItem& item : last.items)  // within the body, above the page footer
        if (item.name.startsWith(QLatin1String("?Total"))) QVERIFY(item.rect.y() + reportLineHeight(item.font) <= 1167 + 9115);

    // In the PDF: the words, and the overdue count painted red.
    const QString pdf = f.db.dir.filePath(QStringLiteral("totals.pdf"));
    QVERIFY(writeReportPdf(r, pdf).ok());
    QVERIFY(pdfLines(pdf, 1).contains(QStringLiteral("Tasks in Group: 2")));
    QVERIFY2(pdfLines(pdf, 2).contains(QStringLiteral("Category: Office (continued)")), qPrintable(pdfLines(pdf, 2).join(QLatin1Char('\n'))));
    const int lastPage = int(pages.size());
    const QStringList lines = pdfLines(pdf, lastPage);
    for (const char* expected : {"Tasks in Group: 9", "Report Totals", "Pending: 2 Tasks: 11", "Active: 3 Overdue: 3",
                                 "Waiting: 2 Average % Complete: 36", "Approval: 0", "Other Status: 1"})
        QVERIFY2(lines.contains(QLatin1String(expected)), qPrintable(expected + QStringLiteral(" not in:\n") + lines.join(QLatin1Char('\n'))));
    const auto words = pdfWords(pdf, lastPage);
    const QImage image = pdfPageImage(pdf, lastPage);
    QVERIFY(!image.isNull());
    auto redIn = [&](const PdfWord& w) {
        for (int x = int(w.x); x <= int(w.xMax); ++x)
            for (int y = int(w.y); y <= int(w.yMax); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 90 && c.blue() < 90) return true;
            }
        return false;
    };
    // Red: "Overdue:" and the count right of it on its line, nothing else.
    const auto label = std::find_if(words.begin(), words.end(), [](const PdfWord& w) { return w.text == QLatin1String("Overdue:"); });
    QVERIFY(label != words.end());
    QStringList red;
    for (const PdfWord& w : words)
        if (redIn(w)) red << w.text;
    QCOMPARE(red.size(), 2);
    QVERIFY(red.contains(QStringLiteral("Overdue:")));
    const auto count = std::find_if(words.begin(), words.end(), [&](const PdfWord& w) {
        return std::abs(w.y - label->y) < 2 && w.x > label->xMax && w.x < label->xMax + 80;
    });
    QVERIFY(count != words.end() && count->text == QLatin1String("3") && redIn(*count));
}

// A description too long for its line in the detail band wraps within its
// box, and the rest of the band moves down below it: every word is printed.
void ReportLayoutTest::longDescriptionWrapsInItsBox() {
    Fixture f;
    const QString description = QStringLiteral(
        "Negotiate the renewal of every maintenance contract with the Wholesale Warehouse Worldwide group before the "
        "auditors arrive, then file the signed copies, brief the finance office and schedule the quarterly review meeting");
    QVERIFY(description.size() <= 255);
    f.add(taskWith(description, High, Active, 100));
    f.add(taskWith(QStringLiteral("Short"), High, Active, 100));
    ReportLayout r = f.report(1, ReportStyle::Detail);
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    const Page page = r.page(0);
    const auto lines = page.findAll(QStringLiteral("?TMS:TaskDescription"));
    QCOMPARE(lines.back()->text, QStringLiteral("Short"));
    QStringList wrapped;
    for (size_t i = 0; i + 1 < lines.size(); ++i) wrapped << lines[i]->text;
    QVERIFY(wrapped.size() >= 2);
    QCOMPARE(wrapped.join(QLatin1Char(' ')), description);
    const int grown = lines[wrapped.size() - 1]->rect.y() - lines[0]->rect.y();
    QVERIFY(grown > 0);
    for (const PageItem* line : lines) QVERIFY(reportTextWidth(line->text, line->font) <= line->rect.width());
    // Its fields and the next task's block stand one description line lower.
    const auto categories = page.findAll(QStringLiteral("?TMS:Category"));
    QCOMPARE(categories[0]->rect.y() - lines[0]->rect.y(), 292 - 94 + grown);
    const auto rules = page.findAll(QStringLiteral("?Line1"));
    QCOMPARE(rules[1]->rect.y() - rules[0]->rect.y(), 1271 + grown);
    const QString pdf = f.db.dir.filePath(QStringLiteral("description.pdf"));
    QVERIFY(writeReportPdf(r, pdf).ok());
    QStringList printed;
    for (const auto& w : pdfWords(pdf, 1)) printed << w.text;
    for (const QString& word : description.split(QLatin1Char(' ')))
        QVERIFY2(printed.contains(word), qPrintable(word));
}

// A report on A4, on a landscape page and on a paper smaller than A4 (laid
// out larger and printed reduced) holds every line the portrait letter page
// holds, and nothing of it goes beyond the paper's edge.
void ReportLayoutTest::otherPapersHoldEveryLine_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("paper");  // QPageSize::PageSizeId
    QTest::addColumn<bool>("landscape");
    QTest::newRow("detail, A4") << 1 << int(QPageSize::A4) << false;
    QTest::newRow("detail, letter landscape") << 1 << int(QPageSize::Letter) << true;
    QTest::newRow("detail, A5, reduced") << 1 << int(QPageSize::A5) << false;
    QTest::newRow("summary, A4") << 2 << int(QPageSize::A4) << false;
    QTest::newRow("summary, letter landscape") << 2 << int(QPageSize::Letter) << true;
    QTest::newRow("summary, A5 landscape, reduced") << 2 << int(QPageSize::A5) << true;
}

void ReportLayoutTest::otherPapersHoldEveryLine() {
    QFETCH(int, style);
    QFETCH(int, paper);
    QFETCH(bool, landscape);
    Fixture f;
    for (int i = 0; i < 70; ++i) {
        TaskRecord t = taskWith(QStringLiteral("Task %1 of the list").arg(i, 2, 10, QLatin1Char('0')), Medium, 1 + i % 7,
                                dayNumber(2026, 1 + i % 12, 1 + i % 28), QStringLiteral("Group %1").arg(i / 9));
        if (i % 5 == 0) t.Notes = QStringLiteral("note words for task %1 ").arg(i).repeated(12 + i % 7);
        f.add(t);
    }
    const PaperSize letter;
    const PaperSize other = paperOf(QPageLayout(QPageSize(QPageSize::PageSizeId(paper)),
                                                landscape ? QPageLayout::Landscape : QPageLayout::Portrait, {}));
    QCOMPARE(other.width > other.height, landscape);
    struct Printed {
        QStringList header;  // page 1, above the body
        QStringList body;    // every page's words between header and footer, sorted
    };
    auto print = [&](const PaperSize& on) {
        ReportLayout r(f.ctx->tasks(), {4, ReportStyle(style), {}, QStringLiteral("NONE"), QStringLiteral("1/2/2026"), on});
        if (r.paginate() != ReportLayout::Outcome::Ready) qFatal("no report");
        // On the sheet, every item lies within the sheet.
        const PaperSize sheet = r.sheet();
        for (const Page& page : allPages(r))
            for (const PageItem& item : page.items) {
                const int width = item.kind == PageItem::Kind::Text && item.rect.width() == 0 ? int(reportTextWidth(item.text, item.font)) : item.rect.width();
                const int right = item.alignRight ? item.rect.x() + item.rect.width() : item.rect.x() + width;
                if (right > sheet.width - 250 || item.rect.y() + reportLineHeight(item.font) > sheet.height - 450)
                    qFatal("%s at %d, %d goes beyond the sheet", qPrintable(item.name), right, item.rect.y());
            }
        const QString pdf = f.db.dir.filePath(QStringLiteral("paper.pdf"));
        if (!writeReportPdf(r, pdf).ok()) qFatal("no PDF");
        const QString info = pdfInfo(pdf);
        const QString size = QStringLiteral("Page size: +%1 x %2 pts").arg(qRound(on.width * 0.072)).arg(qRound(on.height * 0.072));
        if (!info.contains(QRegularExpression(size))) qFatal("not %s: %s", qPrintable(size), qPrintable(info));
        // The words in points; the sheet's thousandths of an inch brought to the paper.
        const double toPoints = 0.072 * on.width / sheet.width;
        // (The summary's lines start a little above the top of their bands.)
        const double bodyTop = (style == 1 ? 1167 : 1573 - 40) * toPoints, footer = (sheet.height - 720) * toPoints;
        Printed out;
        for (int p = 1; p <= r.pageCount(); ++p) {
            const auto words = pdfWords(pdf, p);
            // A group's heading repeated with "(continued)" stands where the page breaks fall.
            std::vector<double> continued;
            for (const PdfWord& w : words)
                if (w.text == QLatin1String("(continued)")) continued.push_back(w.y);
            for (const PdfWord& w : words) {
                if (w.x < 0 || w.y < 0 || w.xMax > on.width * 0.072 || w.yMax > on.height * 0.072)
                    qFatal("%s beyond the page's edge", qPrintable(w.text));
                if (p == 1 && w.y < bodyTop) out.header << w.text;
                const bool repeated = std::any_of(continued.begin(), continued.end(), [&](double y) { return std::abs(y - w.y) < 3; });
                if (w.y >= bodyTop && w.y < footer && !repeated) out.body << w.text;
            }
        }
        out.body.sort();
        return out;
    };
    const Printed onLetter = print(letter);
    const Printed onOther = print(other);
    QCOMPARE(onOther.header, onLetter.header);
    QVERIFY(onLetter.body.size() > 500);
    QCOMPARE(onOther.body, onLetter.body);
}

// On a landscape letter page the summary's description column takes the
// 2.5 inches of extra width; the columns after it move right by as much.
void ReportLayoutTest::landscapeWidensTheSummaryDescription() {
    Fixture f;
    const QString description = QStringLiteral("Negotiate the renewal of every maintenance contract with the warehouse");
    f.add(taskWith(description, High, Active, 100));
    auto firstPage = [&](PaperSize paper) {
        ReportLayout r(f.ctx->tasks(), {1, ReportStyle::Summary, {}, QStringLiteral("NONE"), QStringLiteral("1/2/2026"), paper});
        if (r.paginate() != ReportLayout::Outcome::Ready) qFatal("no report");
        return r.page(0);
    };
    const Page portrait = firstPage({});
    const Page landscape = firstPage({11000, 8500});
    const PageItem* cut = portrait.find(QStringLiteral("?TMS:TaskDescription"));
    const PageItem* whole = landscape.find(QStringLiteral("?TMS:TaskDescription"));
    QVERIFY(cut->text.endsWith(QChar(0x2026)));
    QCOMPARE(whole->text, description);
    QCOMPARE(whole->rect.x(), cut->rect.x());
    QCOMPARE(whole->rect.width(), cut->rect.width() + 2500);
    for (const char* after : {"?LOC:StatusText", "?TMS:DueDate", "?TMS:Company", "?TMS:Owner", "?TMS:PercentComplete"})
        QCOMPARE(landscape.find(QString::fromLatin1(after))->rect.x(), portrait.find(QString::fromLatin1(after))->rect.x() + 2500);
    QCOMPARE(landscape.find(QStringLiteral("?LOC:PriorityText"))->rect.x(), portrait.find(QStringLiteral("?LOC:PriorityText"))->rect.x());
}

// Each group's heading with the page it begins on, as the pages show them;
// a heading repeated with "(continued)" begins nothing.
// A page is found again by its first task. When another program deleted
// that task after the pass, the page is not laid out shifted from where it
// was: the report fails and says why; the pages before it are still whole.
void ReportLayoutTest::pageWhoseFirstTaskWasDeletedIsRefused() {
    Fixture f;
    for (int i = 0; i < 150; ++i) f.add(taskWith(QStringLiteral("Task %1").arg(i, 3, 10, QLatin1Char('0')), Medium, Active, 100 + i));
    ReportLayout r = f.report(7, ReportStyle::Summary);
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    QVERIFY(r.pageCount() >= 2);
    const QString secondFirst = r.page(1).find(QStringLiteral("?TMS:TaskDescription"))->text;
    auto other = f.db.context();
    QVERIFY(other->tasks().open());
    other->tasks().connection()->exec(QStringLiteral("DELETE FROM Tasks WHERE TaskDescription = '%1'").arg(secondFirst));
    QVERIFY(!r.page(0).items.empty());
    QVERIFY(!r.failed());
    r.page(1);
    QVERIFY(r.failed());
    QVERIFY2(r.failure().contains(QStringLiteral("deleted")), qPrintable(r.failure()));
}

void ReportLayoutTest::groupStartsWithTheirPages() {
    Fixture f;
    for (int g = 0; g < 9; ++g)
        for (int i = 0; i <= g % 4; ++i)
            f.add(taskWith(QStringLiteral("Task %1-%2").arg(g).arg(i), Medium, Active, 100, QStringLiteral("Group %1").arg(g)));
    ReportLayout r = f.report(4, ReportStyle::Detail);
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    QStringList expected;
    const auto pages = allPages(r);
    for (const Page& p : pages)
        for (const PageItem* heading : p.findAll(QStringLiteral("?GroupData"))) expected << QStringLiteral("%1 @%2").arg(heading->text).arg(p.number - 1);
    QStringList found;
    for (const auto& g : r.groupStarts()) found << QStringLiteral("%1 @%2").arg(g.heading).arg(g.page);
    QCOMPARE(found, expected);
    QCOMPARE(found.size(), 9);
    QVERIFY(r.groupStarts().back().page >= 2);  // the groups run over three pages
    ReportLayout summary = f.report(4, ReportStyle::Summary);
    QCOMPARE(summary.paginate(), ReportLayout::Outcome::Ready);
    QVERIFY(summary.groupStarts().empty());
}

// A name with an apostrophe selects exactly the tasks that hold it.
void ReportLayoutTest::filterWithApostrophe() {
    Fixture f;
    f.add(taskWith("Irish", High, Active, 100, QStringLiteral("O'Brien")));
    f.add(taskWith("Plain", High, Active, 100, QStringLiteral("OBrien")));
    ReportLayout r = f.report(1, ReportStyle::Summary, QStringLiteral("TMS:Category = 'O''Brien'"));
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    QCOMPARE(textsOf(allPages(r), QStringLiteral("?TMS:TaskDescription")), QStringList{"Irish"});
}

void ReportLayoutTest::noRecordsAndCancel() {
    Fixture f;
    QCOMPARE(f.report(1, ReportStyle::Detail).paginate(), ReportLayout::Outcome::NoRecords);
    for (int i = 0; i < 3000; ++i) f.add(taskWith(QStringLiteral("T%1").arg(i), Medium, Active, 100));
    QCOMPARE(f.report(1, ReportStyle::Detail, QStringLiteral("TMS:Status = 6")).paginate(), ReportLayout::Outcome::NoRecords);
    // The progress goes forward; its total is unknown (-1) until counted, and
    // the last report is the whole.
    ReportLayout all = f.report(1, ReportStyle::Summary);
    std::vector<std::pair<qint64, qint64>> reports;
    QCOMPARE(all.paginate([&](qint64 done, qint64 total) { reports.emplace_back(done, total); return true; }),
             ReportLayout::Outcome::Ready);
    QVERIFY(reports.size() >= 2);
    QCOMPARE(reports.back(), std::make_pair(qint64(3000), qint64(3000)));
    for (size_t i = 0; i < reports.size(); ++i) {
        QVERIFY2(reports[i].second == -1 || reports[i].second == 3000, qPrintable(QString::number(reports[i].second)));
        if (i > 0) QVERIFY(reports[i].first >= reports[i - 1].first);
    }
    ReportLayout r = f.report(1, ReportStyle::Summary);
    QCOMPARE(r.paginate([&](qint64, qint64) { return false; }), ReportLayout::Outcome::Cancelled);
    QCOMPARE(r.pageCount(), 0);
}

void ReportLayoutTest::pdfTextAndPlaces_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("documentTitle");
    QTest::addColumn<QString>("firstValueWord");  // the first word of the task's first column
    QTest::addColumn<double>("firstValueX");      // in points
    QTest::newRow("detail") << 1 << "Ostrelin Detail Report - Tasks Sorted by Due Date" << "Pay" << (500 + 63) * 0.072;
    QTest::newRow("summary") << 2 << "Ostrelin Summary Report - Tasks Sorted by Due Date" << "Pay" << (500 + 833) * 0.072;
}

void ReportLayoutTest::pdfTextAndPlaces() {
    QFETCH(int, style);
    QFETCH(QString, documentTitle);
    QFETCH(QString, firstValueWord);
    QFETCH(double, firstValueX);
    Fixture f;
    TaskRecord t = taskWith("Pay invoices", High, Completed, dayNumber(2026, 3, 14));
    t.Notes = QStringLiteral("Ask O'Brien first");
    f.add(t);
    ReportLayout r = f.report(2, ReportStyle(style), QStringLiteral("TMS:Status = 6"), QStringLiteral(" Status: Completed"));
    QCOMPARE(r.paginate(), ReportLayout::Outcome::Ready);
    const QString pdf = f.db.dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(writeReportPdf(r, pdf).ok());
    QVERIFY2(pdfInfo(pdf).contains(QRegularExpression(QStringLiteral("Title: +") + QRegularExpression::escape(documentTitle) + QStringLiteral("\n"))), qPrintable(pdfInfo(pdf)));
    const auto words = pdfWords(pdf, 1);
    auto find = [&](const QString& text) -> const PdfWord* {
        for (const auto& w : words)
            if (w.text == text) return &w;
        return nullptr;
    };
    // The date stamp is a word of its own, apart from "Report Date:".
    for (const char* expected : {"Tasks", "Sorted", "Report", "1/2/2026", "Filter:", "Status:", "Completed", "High",
                                 "3/14/2026", "-", "1", "Pay", "invoices"})
        QVERIFY2(find(QString::fromLatin1(expected)), expected);
    // "Filter:" at x 115 (detail) or 125 (summary) in the header at half an inch.
    QVERIFY(qAbs(find(QStringLiteral("Filter:"))->x - (500 + (style == 1 ? 115 : 125)) * 0.072) < 1.5);
    QVERIFY(qAbs(find(firstValueWord)->x - firstValueX) < 1.5);
    if (style == 1) {
        QVERIFY(find(QStringLiteral("O'Brien")));
        QVERIFY(find(QStringLiteral("Notes:")));
    } else {
        QVERIFY(!find(QStringLiteral("Notes:")));
        QVERIFY(find(QStringLiteral("Due")));  // the heading group
    }
}

QTEST_MAIN(ReportLayoutTest)
#include "tst_report_layout.moc"
