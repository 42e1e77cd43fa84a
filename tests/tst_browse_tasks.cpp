// The task list window: orders per tab, row texts and colours, the count,
// paging through large lists, the locator, the buttons and the task form
// calls, the single instance, the column layout and the remembered place.
#include "browse/browse_tasks.h"
#include "browse/browse_waiting_on.h"
#include "browse/column_layout.h"
#include "browse/task_search_field.h"
#include "browse/task_table_view.h"
#include "browse_support.h"
#include "data/core/dates.h"
#include "data/store/task_search.h"
#include "data/store/task_store.h"
#include "data/core/pictures.h"
#include "data/settings/profile.h"
#include "gui_support.h"
#include "ui/date_spin_box.h"
#include "ui/dialog_units.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QRadioButton>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTreeView>
#include <QMenu>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <random>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Builds a task from task(description) with the given status, due date, close date and priority,
// and with today as its start date. A due or close date of 0 leaves that date empty: rowColours
// passes 0 for "no due date" and expects a blank due cell.
TaskRecord dated(const QString& description, int status, qint32 due, qint32 close = 0, int priority = Medium) {
    TaskRecord r = task(description);
    r.Status = quint8(status);
    r.DueDate = due;
    r.CloseDate = close;
    r.Priority = quint8(priority);
    r.StartDate = today();
    return r;
}

// Reads the description column of every row in model order, so the list reads each row it reaches.
// Each test compares the result against the order it expects on the tab in view.
QStringList shownDescriptions(BrowseTasks& w) {
    QStringList out;
    for (int i = 0; i < w.model().rowCount(); ++i)
        out << w.model().data(w.model().index(i, TaskListModel::Description), Qt::DisplayRole).toString();
    return out;
}

// Returns the count label exactly as shown. It is compared as text because a count still being
// taken carries a trailing "..." (for example "30000...").
QString shownCount(BrowseTasks& w) { return w.findChild<QLabel*>(QStringLiteral("?BrowseRecCount"))->text(); }

// qFatal ends the whole run with the missing name. A renamed button then gives a plain message
// instead of a null pointer dereference inside a test.
QPushButton* buttonOf(BrowseTasks& w, const char* name) {
    auto* b = w.findChild<QPushButton*>(QString::fromLatin1(name));
    if (!b) qFatal("no button %s", name);
    return b;
}

// model().row() can return null, for example for a row past the end as checked in
// searchOfManyCountsBesideTheList. An empty string then stands for "no task highlighted", so
// comparisons need no null check.
QString selectedDescription(BrowseTasks& w) {
    const TaskRow* r = w.model().row(w.list().currentRow());
    return r ? r->TaskDescription : QString();
}

}  // namespace

// Each private slot is one test. A slot ending in _data fills the rows of the table that QtTest
// uses to run the slot of the same name once per row.
class BrowseTasksTest : public QObject {
    Q_OBJECT
private slots:
    void windowAndControls();
    void ordersPerTab();
    void rowColours_data();
    void rowColours();
    void unknownCodesShowBlank();
    void pagesMatchKeyOrderAnywhere();
    void countAboveShortRange();
    void statusFilter();
    void locator();
    void emptyListStates();
    void insertChangeDelete();
    void cancelledFormKeepsHighlight();
    void changesMadeElsewhereShow_data();
    void failedReadIsSaidNotShownEmpty();
    void followingChangesKeepsTheScrolledPlace();
    void changesMadeElsewhereShow();
    void keysAndPopupPressTheButtons();
    void severalTasksAtOnce();
    void searchAsYouType();
    void searchPreparedForAnOlderFile();
    void searchOfManyCountsBesideTheList();
    void searchAppliedAgainAfterALock();
    void wholeLongListSelected();
    void waitingOnOpensTasksAndFollowsChanges();
    void standardKeysWhereverTheFocusIs();
    void tabReachesEveryControl();
    void singleInstance();
    void homeEndAndEnterAnywhere();
    void minimizedComesBackAsItWas_data();
    void minimizedComesBackAsItWas();
    void rememberedPlaceKeptUsable_data();
    void rememberedPlaceKeptUsable();
    void columnLayout_data();
    void columnLayout();
    void columnWidthsKept();
    void descriptionFillsTheList_data();
    void descriptionFillsTheList();
    void placeAfterClosing_data();
    void placeAfterClosing();
    void unopenableDatabaseOpensNoWindow();
};

// Checks the window's names, title, controls, tab and radio texts, its minimum size in dialog
// units, and which edges the controls keep when the window grows.
void BrowseTasksTest::windowAndControls() {
    Fixture f;
    f.add(task(QStringLiteral("one")));
    BrowseTasks* w = f.open();
    QCOMPARE(w->objectName(), QStringLiteral("BrowseTasks"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Browse Task Database"));
    QVERIFY(w->subWindow()->isMaximized());
    for (int tab : {4, 5}) {  // the date filters' "..." buttons
        w->selectTab(tab);
        checkIconButtonsNamed(w);
    }
    for (const char* name : {"?CurrentTab", "?Browse:1", "?Insert:3", "?Change:3", "?Delete:3", "?Help", "?Close",
                             "?StatusFilter", "?CountPrompt", "?BrowseRecCount", "?FIL:FileName"})
        QVERIFY2(w->findChild<QWidget*>(QString::fromLatin1(name)), name);
    auto* tabs = w->findChild<QTabBar*>(QStringLiteral("?CurrentTab"));
    // The ampersand marks each tab's mnemonic letter, so the texts include it.
    const QStringList tabTexts{"by &Task Description", "by Cate&gory", "by Ow&ner", "by &Start Date",
                               "by D&ue Date", "by St&atus", "by &Priority"};
    for (int i = 0; i < tabs->count(); ++i) QCOMPARE(tabs->tabText(i), tabTexts[i]);
    QCOMPARE(tabs->count(), 7);
    const auto radios = w->findChild<QWidget*>(QStringLiteral("?StatusFilter"))->findChildren<QRadioButton*>();
    QStringList radioTexts;
    for (auto* r : radios) radioTexts << r->text();
    // The radio order matches the status codes. radios[6] is "Completed" and gives the filter
    // "TMS:Status = 6" in statusFilter, and radios[0] is "All".
    QCOMPARE(radioTexts, (QStringList{"All", "Pending", "Active", "Waiting On", "On Hold", "Approval", "Completed", "Cancelled"}));
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("?FIL:FileName"))->text(), f.db.file());
    QCOMPARE(buttonOf(*w, "?Close")->text(), QStringLiteral("Cl&ose Browse"));
    QVERIFY(buttonOf(*w, "?Change:3")->isDefault());
    // DialogUnits converts the designed sizes, given in dialog units, to pixels for this window's
    // font. The minimum of 480 x 188 units is therefore compared in pixels.
    const DialogUnits du(*w);
    QCOMPARE(w->minimumSize(), QSize(du.x(480), du.y(188)));

    // Resizing: the list grows, the status filter keeps its distance from the right edge.
    w->subWindow()->showNormal();
    w->subWindow()->resize(w->subWindow()->size() + QSize(200, 100));
    QApplication::processEvents();
    auto* list = w->findChild<QWidget*>(QStringLiteral("?Browse:1"));
    auto* status = w->findChild<QWidget*>(QStringLiteral("?StatusFilter"));
    QCOMPARE(w->width() - status->geometry().right(), du.x(480) - du.rect(412, 26, 58, 103).right());
    QCOMPARE(w->height() - list->geometry().bottom(), du.y(187) - du.rect(9, 22, 396, 126).bottom());
    QCOMPARE(list->x(), du.x(9));
}

// Four tasks whose fields differ in case, blanks and codes are checked tab by tab against the
// expected order and count. The fourth task, with a blank description and zero codes, appears in
// no expected list, so no tab shows it.
void BrowseTasksTest::ordersPerTab() {
    Fixture f;
    TaskRecord a = task(QStringLiteral("alpha"), QStringLiteral("work"), QStringLiteral("Zoe"));
    a.StartDate = 300; a.DueDate = 500; a.Status = Active; a.Priority = Low;
    TaskRecord b = task(QStringLiteral("Bravo"), QStringLiteral("Home"), QStringLiteral("adam"));
    b.StartDate = 100; b.DueDate = 0; b.Status = Pending; b.Priority = High;
    TaskRecord c = task(QStringLiteral("charlie"), QString(), QStringLiteral("Mia"));
    c.StartDate = 200; c.DueDate = 400; c.Status = Completed; c.Priority = Medium;
    TaskRecord blank = task(QString());  // description and category blank
    blank.Owner = QString(); blank.StartDate = 0; blank.DueDate = 0; blank.Status = 0; blank.Priority = 0;
    for (const auto& r : {a, b, c, blank}) f.add(r);
    BrowseTasks* w = f.open();

    // Each case pairs a tab number with the descriptions that tab shows, in order. The count label
    // must equal the length of that list.
    const struct {
        int tab;
        QStringList order;
    } cases[] = {
        {1, {"alpha", "Bravo", "charlie"}},
        {2, {"charlie", "Bravo", "alpha"}},   // blank category first; Home before work
        {3, {"Bravo", "charlie", "alpha"}},   // adam, Mia, Zoe: case does not count
        {4, {"Bravo", "charlie", "alpha"}},
        {5, {"charlie", "alpha"}},            // no due date: not listed
        {6, {"Bravo", "alpha", "charlie"}},
        {7, {"Bravo", "charlie", "alpha"}},
    };
    for (const auto& c : cases) {
        w->selectTab(c.tab);
        QCOMPARE(w->currentTab(), c.tab);
        QCOMPARE(shownDescriptions(*w), c.order);
        QCOMPARE(shownCount(*w), QString::number(c.order.size()));
    }
}

// Each row describes three tasks that share one status and one set of dates, and says whether
// their due cell must show as overdue.
void BrowseTasksTest::rowColours_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("dueOffset");   // days from today; 1000 = no due date
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("overdue");
    // Overdue cases are open statuses with a due date before today and no close date. Today itself
    // (offset 0), a close date, or Completed or Cancelled each clear the mark.
    QTest::newRow("active, due yesterday") << int(Active) << -1 << false << true;
    QTest::newRow("approval, due last year") << int(Approval) << -365 << false << true;
    QTest::newRow("due today") << int(Active) << 0 << false << false;
    QTest::newRow("due tomorrow") << int(Pending) << 1 << false << false;
    QTest::newRow("no due date") << int(Active) << 1000 << false << false;
    QTest::newRow("close date set") << int(Active) << -1 << true << false;
    QTest::newRow("completed") << int(Completed) << -1 << false << false;
    QTest::newRow("cancelled") << int(Cancelled) << -1 << false << false;
}

// One task per priority is added, so that the due colouring is checked on every priority. The
// priority colouring is checked in the same three rows.
void BrowseTasksTest::rowColours() {
    QFETCH(int, status);
    QFETCH(int, dueOffset);
    QFETCH(bool, closed);
    QFETCH(bool, overdue);
    Fixture f;
    for (int priority : {High, Medium, Low})
        f.add(dated(QStringLiteral("task %1").arg(priority), status, dueOffset == 1000 ? 0 : today() + dueOffset,
                    closed ? today() - 2 : 0, priority));
    BrowseTasks* w = f.open();
    const TaskListModel& m = w->model();
    QCOMPARE(m.rowCount(), 3);
    // The brushes are compared as exact colours: white text on red for an overdue due date, and
    // white text for a High priority.
    const QBrush white(QColor(255, 255, 255)), red(QColor(255, 0, 0));
    for (int row = 0; row < 3; ++row) {
        const QModelIndex due = m.index(row, TaskListModel::DueDate);
        const QModelIndex priority = m.index(row, TaskListModel::Priority);
        QCOMPARE(m.data(due, Qt::ForegroundRole).isValid(), overdue);
        if (overdue) {
            QCOMPARE(m.data(due, Qt::ForegroundRole).value<QBrush>(), white);
            QCOMPARE(m.data(due, Qt::BackgroundRole).value<QBrush>(), red);
        }
        // The row's own priority text decides whether the priority cell is coloured. The check
        // therefore does not depend on which row each of the three tasks is sorted into.
        const bool high = m.data(priority, Qt::DisplayRole).toString() == QLatin1String("High");
        QCOMPARE(m.data(priority, Qt::BackgroundRole).isValid(), high);
        if (high) QCOMPARE(m.data(priority, Qt::ForegroundRole).value<QBrush>(), white);
        // Other cells keep the list's own colours.
        QVERIFY(!m.data(m.index(row, TaskListModel::Description), Qt::BackgroundRole).isValid());
        QVERIFY(!m.data(m.index(row, TaskListModel::StartDate), Qt::BackgroundRole).isValid());
    }
    // All three tasks share one due date, so row 0 stands for all of them. The cell shows it
    // through formatD2, or nothing when the due date is 0.
    const QString dueText = m.data(m.index(0, TaskListModel::DueDate), Qt::DisplayRole).toString();
    QCOMPARE(dueText, dueOffset == 1000 ? QString() : formatD2(today() + dueOffset));
}

// Status 9 and priority 0 match no known name and show as blank cells, while known codes show
// their names. "odd" sorts before "usual", so it is row 0.
void BrowseTasksTest::unknownCodesShowBlank() {
    Fixture f;
    TaskRecord r = task(QStringLiteral("odd"));
    r.Status = 9;
    r.Priority = 0;
    f.add(r);
    TaskRecord known = task(QStringLiteral("usual"));
    known.Status = Approval;
    known.Priority = Low;
    f.add(known);
    BrowseTasks* w = f.open();
    auto text = [&](int row, int column) { return w->model().data(w->model().index(row, column), Qt::DisplayRole).toString(); };
    QCOMPARE(text(0, TaskListModel::Status), QString());
    QCOMPARE(text(0, TaskListModel::Priority), QString());
    QCOMPARE(text(1, TaskListModel::Status), QStringLiteral("Approval"));
    QCOMPARE(text(1, TaskListModel::Priority), QStringLiteral("Low"));
}

// Rows reached in any order (the end first, the middle, backwards) are the
// rows of a plain read in key order at the same places.
void BrowseTasksTest::pagesMatchKeyOrderAnywhere() {
    // The seeded generator (seed 7) gives the same 1234 tasks on every run. Descriptions are drawn
    // from only 300 values, so many rows share a key and their order among equals is checked too.
    Fixture f;
    std::mt19937 random(7);
    {
        // One transaction around the 1234 inserts commits them together rather than one commit per
        // task.
        sql::Transaction tx(*f.data->tasks().connection());
        for (int i = 0; i < 1234; ++i) {
            // The number is zero-padded to three digits, so that text order matches number order
            // ("Task 007" before "Task 010").
            TaskRecord r = task(QStringLiteral("Task %1").arg(random() % 300, 3, 10, QLatin1Char('0')),
                                QStringLiteral("cat %1").arg(random() % 7));
            // Every fifth task (i = 0, 5, ..., 1230) gets no due date. That is 247 of 1234, so the
            // due date tab, which leaves such tasks out, lists 987.
            r.DueDate = i % 5 ? qint32(70000 + random() % 50) : 0;
            f.add(r);
        }
        tx.commit();
    }
    BrowseTasks* w = f.open();
    for (int tab : {1, 2, 5}) {
        w->selectTab(tab);
        // The expected order is a plain read through the key that matches the tab: 1 is
        // TaskDescriptionKey, 2 is CategoryKey and 5 is DueDateKey.
        const QStringList expected = descriptionsInOrder(f.data->tasks(), tasksKey(tab == 1 ? "TaskDescriptionKey" : tab == 2 ? "CategoryKey" : "DueDateKey"));
        QCOMPARE(w->model().count(), qint64(expected.size()));
        // Probes jump to the end first, then the middle and the start. They read neighbours such
        // as 650 then 649 and 99 then 100 in both directions, followed by every 37th row walking
        // back from the end.
        std::vector<int> probes{int(expected.size()) - 1, int(expected.size()) / 2, 0, 650, 649, 99, 100, 1100, 550};
        for (int i = int(expected.size()) - 1; i >= 0; i -= 37) probes.push_back(i);
        for (int index : probes) {
            // Probes past the end are skipped. On the due date tab, 1100 is beyond its 987 rows.
            if (index >= expected.size()) continue;
            const TaskRow* r = w->model().row(index);
            QVERIFY2(r, qPrintable(QString::number(index)));
            QCOMPARE(r->TaskDescription, expected[index]);
        }
    }
}

// 33000 is above 32767, the largest signed 16-bit value. The count label, rowCount() and reading
// the last row (32999) must all handle it as a whole number.
void BrowseTasksTest::countAboveShortRange() {
    Fixture f;
    {
        sql::Transaction tx(*f.data->tasks().connection());
        for (int i = 0; i < 33000; ++i) f.add(task(QStringLiteral("t%1").arg(i)));
        tx.commit();
    }
    BrowseTasks* w = f.open();
    QCOMPARE(shownCount(*w), QStringLiteral("33000"));
    QCOMPARE(w->model().rowCount(), 33000);
    QVERIFY(w->model().row(32999));
}

// One task per status from Pending to Cancelled (seven tasks), plus a second Completed task, gives
// eight tasks. The Completed radio must narrow them to two on any tab.
void BrowseTasksTest::statusFilter() {
    Fixture f;
    for (int status = Pending; status <= Cancelled; ++status) f.add(dated(QStringLiteral("s%1").arg(status), status, 0));
    f.add(dated(QStringLiteral("s6 again"), Completed, 0));
    BrowseTasks* w = f.open();
    auto radios = w->findChild<QWidget*>(QStringLiteral("?StatusFilter"))->findChildren<QRadioButton*>();
    // The filter is set on the status tab (6) and then checked after a move to tab 1, to show it
    // is not tied to the tab it was chosen on.
    w->selectTab(6);
    radios[6]->click();  // "Completed"
    QCOMPARE(w->filterExpression().trimmed(), QStringLiteral("TMS:Status = 6"));
    QCOMPARE(shownDescriptions(*w), (QStringList{"s6", "s6 again"}));
    QCOMPARE(shownCount(*w), QStringLiteral("2"));
    w->selectTab(1);  // the status counts on every tab
    QCOMPARE(shownDescriptions(*w), (QStringList{"s6", "s6 again"}));
    radios[0]->click();
    // "All" leaves a filter expression of a single space, and the count returns to all eight
    // tasks.
    QCOMPARE(w->filterExpression(), QStringLiteral(" "));
    QCOMPARE(shownCount(*w), QStringLiteral("8"));
}

// Typed keys move the highlight to the first row whose key on the current tab is at or after the
// typed text. The four tasks have start dates 3, 5, 8 and 9 for the date tab check.
void BrowseTasksTest::locator() {
    Fixture f;
    for (const char* d : {"apple", "Banana", "cherry", "date"}) {
        TaskRecord r = task(QString::fromLatin1(d), QStringLiteral("c %1").arg(QLatin1String(d)));
        r.StartDate = d[0] == 'a' ? 3 : d[0] == 'B' ? 5 : d[0] == 'c' ? 8 : 9;
        f.add(r);
    }
    BrowseTasks* w = f.open();
    w->list().setFocus();
    QTest::keyClicks(&w->list(), QStringLiteral("c"));
    QCOMPARE(selectedDescription(*w), QStringLiteral("cherry"));
    // "B" finds "Banana" although "cherry" was highlighted, so each search starts from the typed
    // letter, not from the current row.
    QTest::keyClicks(&w->list(), QStringLiteral("B"));
    QCOMPARE(selectedDescription(*w), QStringLiteral("Banana"));
    QTest::keyClicks(&w->list(), QStringLiteral("z"));  // after every value: the last row
    QCOMPARE(selectedDescription(*w), QStringLiteral("date"));
    w->selectTab(4);  // a date tab: the digit is a day number
    // On the start date tab, 6 falls between Banana's 5 and cherry's 8, so cherry, the first at or
    // after 6, is highlighted.
    QTest::keyClicks(&w->list(), QStringLiteral("6"));
    QCOMPARE(selectedDescription(*w), QStringLiteral("cherry"));
    w->selectTab(6);  // no locator
    const QString before = selectedDescription(*w);
    QTest::keyClicks(&w->list(), QStringLiteral("d"));
    QCOMPARE(selectedDescription(*w), before);
}

// With no rows, Return, Delete and a double click open no form, while the Insert key still calls
// the form once with Request::Insert.
void BrowseTasksTest::emptyListStates() {
    Fixture f;
    BrowseTasks* w = f.open();
    QCOMPARE(shownCount(*w), QStringLiteral("0"));
    QVERIFY(buttonOf(*w, "?Insert:3")->isEnabled());
    QVERIFY(!buttonOf(*w, "?Change:3")->isEnabled());
    QVERIFY(!buttonOf(*w, "?Delete:3")->isEnabled());
    w->list().setFocus();
    QTest::keyClick(&w->list(), Qt::Key_Return);
    QTest::keyClick(&w->list(), Qt::Key_Delete);
    QTest::mouseDClick(w->list().viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QVERIFY(f.formCalls.empty());
    QTest::keyClick(&w->list(), Qt::Key_Insert);
    QCOMPARE(f.formCalls, std::vector<Request>{Request::Insert});
}

// f.form stands in for the task form. It works on the WindowContext's table and sets
// Response::Completed only when its save succeeded; the list then recounts and highlights the
// saved task.
void BrowseTasksTest::insertChangeDelete() {
    Fixture f;
    for (const char* d : {"bread", "milk", "tea"}) f.add(task(QString::fromLatin1(d)));
    BrowseTasks* w = f.open();

    // Insert: the form saves a new task; the list recounts and highlights it.
    f.form = [](WindowContext& c) {
        // prepareNew() readies the buffer for a new record before the description is filled in.
        // The response is set only when insert() succeeds.
        c.tasks().prepareNew();
        c.tasks().buffer().TaskDescription = QStringLiteral("coffee");
        if (c.tasks().insert()) c.setResponse(Response::Completed);
    };
    buttonOf(*w, "?Insert:3")->click();
    QCOMPARE(shownCount(*w), QStringLiteral("4"));
    QCOMPARE(selectedDescription(*w), QStringLiteral("coffee"));

    // Change: the form gets the highlighted task read again from the table.
    w->list().setCurrentRow(2);  // milk
    QString seen;
    f.form = [&seen](WindowContext& c) {
        seen = c.tasks().buffer().TaskDescription;
        c.tasks().buffer().TaskDescription = QStringLiteral("apple juice");
        if (c.tasks().change()) c.setResponse(Response::Completed);
    };
    buttonOf(*w, "?Change:3")->click();
    QCOMPARE(seen, QStringLiteral("milk"));
    // "apple juice" sorts first, so the renamed task moves from row 2 to row 0 and stays
    // highlighted.
    QCOMPARE(shownDescriptions(*w), (QStringList{"apple juice", "bread", "coffee", "tea"}));
    QCOMPARE(selectedDescription(*w), QStringLiteral("apple juice"));

    // A change made by another window is what the form starts from.
    f.data->tasks().buffer().TaskDescription = QStringLiteral("tea");
    QVERIFY(f.data->tasks().fetch(*tasksKey("TaskDescriptionKey")));
    f.data->tasks().buffer().TaskDescription = QStringLiteral("green tea");
    QVERIFY(f.data->tasks().change());
    f.form = [&seen](WindowContext& c) {
        seen = c.tasks().buffer().TaskDescription;
        if (c.tasks().remove()) c.setResponse(Response::Completed);
    };
    // Both "tea" and "green tea" sort after "coffee", so row 3 is this task whether or not the
    // list has caught up with the rename.
    w->list().setCurrentRow(3);
    buttonOf(*w, "?Delete:3")->click();
    QCOMPARE(seen, QStringLiteral("green tea"));
    QCOMPARE(shownDescriptions(*w), (QStringList{"apple juice", "bread", "coffee"}));
    QCOMPARE(shownCount(*w), QStringLiteral("3"));
    QCOMPARE(f.formCalls, (std::vector<Request>{Request::Insert, Request::Change, Request::Delete}));
}

// A form that answers Cancelled changes nothing: the highlight stays on row 250, far past the rows
// shown at open.
void BrowseTasksTest::cancelledFormKeepsHighlight() {
    Fixture f;
    for (int i = 0; i < 300; ++i) f.add(task(QStringLiteral("task %1").arg(i, 3, 10, QLatin1Char('0'))));
    BrowseTasks* w = f.open();
    w->list().setCurrentRow(250);
    f.form = [](WindowContext& c) { c.setResponse(Response::Cancelled); };
    buttonOf(*w, "?Change:3")->click();
    QCOMPARE(selectedDescription(*w), QStringLiteral("task 250"));
    QCOMPARE(w->list().currentRow(), 250);
}

// What another window (its own connection in this program) or another
// program (the stock sqlite3 tool) commits shows in an open list without
// F5, and the highlighted task stays highlighted wherever it moved.
void BrowseTasksTest::changesMadeElsewhereShow_data() {
    // For "window", change is a verb and a description. For "program", it is an SQL statement that
    // the sqlite3 tool runs on the file.
    QTest::addColumn<QString>("by");  // "window" or "program"
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("highlighted");
    const QStringList three{"bread", "milk", "tea"};
    // Renaming milk to "whole milk" sorts it last, and the highlight follows it there.
    QTest::newRow("window moves the highlighted task") << "window" << "rename milk" << QStringList{"bread", "tea", "whole milk"} << "whole milk";
    QTest::newRow("window adds a task") << "window" << "add coffee" << QStringList{"bread", "coffee", "milk", "tea"} << "milk";
    // Deleting the highlighted task moves the highlight to the task that followed it, tea.
    QTest::newRow("window deletes the highlighted task") << "window" << "delete milk" << QStringList{"bread", "tea"} << "tea";
    QTest::newRow("program deletes another task") << "program" << "DELETE FROM Tasks WHERE TaskDescription = 'bread'"
                                                  << QStringList{"milk", "tea"} << "milk";
    QTest::newRow("program changes a column") << "program" << "UPDATE Tasks SET Priority = 1 WHERE TaskDescription = 'tea'"
                                              << three << "milk";
}

void BrowseTasksTest::changesMadeElsewhereShow() {
    QFETCH(QString, by);
    QFETCH(QString, change);
    QFETCH(QStringList, shown);
    QFETCH(QString, highlighted);
    Fixture f;
    for (const char* d : {"bread", "milk", "tea"}) f.add(task(QString::fromLatin1(d)));
    BrowseTasks* w = f.open();
    // The tester checks that every signal the model sends while it follows the change is
    // consistent with its rows, and reports any breach as a QtTest failure.
    QAbstractItemModelTester tester(&w->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    w->list().setCurrentRow(1);  // milk
    QCOMPARE(selectedDescription(*w), QStringLiteral("milk"));

    if (by == QLatin1String("program")) {
        QProcess tool;
        // The stock sqlite3 tool is started with the file and the statement, so it must be on the
        // PATH. Its error output becomes the failure message if it exits with a non-zero code.
        tool.start(QStringLiteral("sqlite3"), {f.db.file(), change});
        QVERIFY(tool.waitForFinished(30000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    } else {
        // section() splits "rename milk" into the verb "rename" and the rest, "milk". Everything
        // after the first space counts as the description.
        const QString verb = change.section(QLatin1Char(' '), 0, 0), what = change.section(QLatin1Char(' '), 1);
        TasksTable& tasks = f.data->tasks();
        if (verb == QLatin1String("add")) {
            f.add(task(what));
        } else {
            // fetch() uses the description placed in the buffer as the key value, so the buffer
            // must be filled before the call.
            tasks.buffer().TaskDescription = what;
            QVERIFY(tasks.fetch(*tasksKey("TaskDescriptionKey")));
            if (verb == QLatin1String("rename")) {
                tasks.buffer().TaskDescription = QStringLiteral("whole milk");
                QVERIFY(tasks.change());
            } else {
                QVERIFY(tasks.remove());
            }
        }
    }
    // QTRY_COMPARE polls while running the event loop, because the list learns of the commit only
    // from there.
    QTRY_COMPARE(shownDescriptions(*w), shown);
    QCOMPARE(shownCount(*w), QString::number(shown.size()));
    QCOMPARE(selectedDescription(*w), highlighted);
    if (change.startsWith(QLatin1String("UPDATE")))
        QTRY_COMPARE(w->model().data(w->model().index(2, TaskListModel::Priority), Qt::DisplayRole).toString(), QStringLiteral("High"));
}

// Rows the list could not read (another program locks the file past the
// wait) say so, the user is told why, and the rows read before stay.
void BrowseTasksTest::failedReadIsSaidNotShownEmpty() {
    Fixture f;
    for (int i = 0; i < 300; ++i) f.add(task(QStringLiteral("task %1").arg(i, 3, 10, QLatin1Char('0'))));
    BrowseTasks* w = f.open();
    const QModelIndex first = w->model().index(0, TaskListModel::Description);
    const QModelIndex far = w->model().index(250, TaskListModel::Description);
    QCOMPARE(w->model().data(first, Qt::DisplayRole).toString(), QStringLiteral("task 000"));

    QProcess other;
    other.start(QStringLiteral("sqlite3"), {f.db.file()});
    // The tool takes an exclusive lock and echoes 'held'. The loop waits for that echo, so the
    // lock is certainly taken before the list reads.
    other.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    while (!other.readAllStandardOutput().contains("held")) QVERIFY(other.waitForReadyRead(30000));
    SeenMessage seen;
    // The next message box is answered with OK, and its name and text are kept in seen.
    answerMessage(QMessageBox::Ok, &seen);
    QCOMPARE(w->model().data(far, Qt::DisplayRole).toString(), TaskListModel::kUnreadText);
    QTRY_COMPARE(seen.name, QStringLiteral("TaskListNotRead"));
    QVERIFY2(seen.text.contains(QLatin1String("locked")), qPrintable(seen.text));
    QCOMPARE(w->model().data(first, Qt::DisplayRole).toString(), QStringLiteral("task 000"));

    // Rolling back frees the file, and closing the tool's input lets it exit. rereadHere() then
    // reads row 250 for real.
    other.write("ROLLBACK;\n");
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(30000));
    w->rereadHere();
    QCOMPARE(w->model().data(far, Qt::DisplayRole).toString(), QStringLiteral("task 250"));
}

// A change made elsewhere does not pull the list back to the highlighted
// task when the user has scrolled away from it.
void BrowseTasksTest::followingChangesKeepsTheScrolledPlace() {
    // The highlight is on row 0 and the view is scrolled to the bottom. A task that sorts into the
    // middle ("task 150a" between 150 and 151) must raise the count to 301 without moving the
    // scroll bar or the highlight.
    Fixture f;
    for (int i = 0; i < 300; ++i) f.add(task(QStringLiteral("task %1").arg(i, 3, 10, QLatin1Char('0'))));
    BrowseTasks* w = f.open();
    w->list().setCurrentRow(0);
    QScrollBar* bar = w->list().verticalScrollBar();
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    QVERIFY(scrolled > 0);
    f.add(task(QStringLiteral("task 150a")));  // another window adds a task
    QTRY_COMPARE(shownCount(*w), QStringLiteral("301"));
    QCOMPARE(bar->value(), scrolled);
    QCOMPARE(selectedDescription(*w), QStringLiteral("task 000"));
}

void BrowseTasksTest::keysAndPopupPressTheButtons() {
    Fixture f;
    f.add(task(QStringLiteral("only")));
    BrowseTasks* w = f.open();
    w->list().setFocus();
    QTest::keyClick(&w->list(), Qt::Key_Return);
    QTest::keyClick(&w->list(), Qt::Key_Enter, Qt::ControlModifier);
    QTest::keyClick(&w->list(), Qt::Key_Delete);
    QTest::keyClick(&w->list(), Qt::Key_Insert);
    const QRect cell = w->list().visualRect(w->model().index(0, 0));
    QTest::mouseDClick(w->list().viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(f.formCalls, (std::vector<Request>{Request::Change, Request::Change, Request::Delete, Request::Insert, Request::Change}));

    // The popup menu follows the buttons' states.
    QStringList items;
    QList<bool> enabled;
    // The popup runs its own event loop, so sendEvent does not return until the menu closes. This
    // timer fires inside that loop, records each action's text and state, and closes the menu. If
    // no popup is up after 50 ms, both lists stay empty.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) {
            items << a->text();
            enabled << a->isEnabled();
        }
        menu->close();
    });
    // The event carries the cell's centre in viewport coordinates and the same point mapped to
    // global coordinates, as a right click there would.
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(), w->list().viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(w->list().viewport(), &event);
    // After a separator, the export of the listed tasks.
    QCOMPARE(items, (QStringList{"&Insert", "&Change", "&Delete", "Mark D&one", "", "E&xport Listed Tasks..."}));
    // With one row highlighted, every action is enabled, the separator included.
    QCOMPARE(enabled, (QList<bool>{true, true, true, true, true, true}));
}

// Shift and Ctrl select several tasks; Mark Done and Delete act on them in
// one step each, Delete after one question; the status bar counts them. A
// column's heading shows the tab of its order.
// The search field narrows the list on the tab in view, with its filter,
// follows a task changed while searched, and gives the keys back.
void BrowseTasksTest::searchAsYouType() {
    // April is Completed and March has the word "reminder" only in its notes. Together with "Call
    // the bank" (category Money) and "Café", they test matching by notes, accents and status.
    Fixture f;
    TaskRecord april = task(QStringLiteral("Invoice April"));
    april.Status = Completed;
    TaskRecord march = task(QStringLiteral("Invoice March"));
    march.Notes = QStringLiteral("second reminder");
    for (const TaskRecord& t : {march, april, task(QStringLiteral("Call the bank"), QStringLiteral("Money")), task(QStringLiteral("Café"))})
        f.add(t);
    BrowseTasks* w = f.open();
    auto* search = w->findChild<TaskSearchField*>(QStringLiteral("?Search"));
    QVERIFY(search);
    QVERIFY(search->isEnabled());
    auto* count = w->findChild<QLabel*>(QStringLiteral("?BrowseRecCount"));
    QVERIFY(count);
    // Key shortcuts and focus changes act only in the active window, so the workspace is activated
    // and awaited first.
    f.workspace.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.workspace));
    QTest::keyClick(&w->list(), Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), search);
    // "INV" matches both invoices regardless of case, so the count becomes 2. April sorts before
    // March, so it is row 0.
    QTest::keyClicks(search, QStringLiteral("INV"));
    QTRY_COMPARE(count->text(), QStringLiteral("2"));
    QCOMPARE(w->model().row(0)->TaskDescription, QStringLiteral("Invoice April"));
    // Appending " remi" makes the search "INV remi". Both words must match, and "remi" matches the
    // start of "reminder" in March's notes, so 2 becomes 1.
    QTest::keyClicks(search, QStringLiteral(" remi"));  // a word found in the notes only
    QTRY_COMPARE(count->text(), QStringLiteral("1"));
    // "cafe" finds "Café", so accents are ignored when matching.
    search->setText(QStringLiteral("cafe"));
    QTRY_COMPARE(count->text(), QStringLiteral("1"));
    search->setText(QStringLiteral("invoice"));
    QTRY_COMPARE(count->text(), QStringLiteral("2"));
    // statusChoice counts from 1, which means All, so Completed + 1 chooses Completed. The
    // completed April invoice is the only hit left (count 1), and choice 1 brings both back.
    w->filter().statusChoice = Completed + 1;
    w->applyFilter();
    QCOMPARE(count->text(), QStringLiteral("1"));
    w->filter().statusChoice = 1;
    w->applyFilter();
    QCOMPARE(count->text(), QStringLiteral("2"));
    // Changed while searched, by another window: it leaves the list.
    TaskStore store(*f.data);
    TasksTable& tasks = f.data->tasks();
    // The Reader walks the table in description order with an empty filter until the buffer holds
    // "Invoice April". That leaves its record and position in place for saveTask.
    Reader<TaskRecord> reader(tasks, tasksKey("TaskDescriptionKey"), Filter::parse(QString()));
    reader.startAtBeginning();
    while (reader.next() && tasks.buffer().TaskDescription != QLatin1String("Invoice April")) {}
    TaskRecord edited = tasks.buffer();
    edited.TaskDescription = QStringLiteral("Receipt April");
    // saveTask gets the record as read, the edited record and its position. The lambda answers yes
    // to any questions the save asks.
    QVERIFY(store.saveTask(tasks.buffer(), edited, tasks.position(), [](const QStringList&) { return true; }).ok());
    // "Receipt April" no longer matches "invoice", so the search drops it and March is left as row
    // 0.
    QTRY_COMPARE(count->text(), QStringLiteral("1"));
    QCOMPARE(w->model().row(0)->TaskDescription, QStringLiteral("Invoice March"));
    // Enter right after typing opens the first task the search finds.
    QString openedTask;
    f.form = [&](WindowContext& c) { openedTask = c.tasks().buffer().TaskDescription; };
    // Events are processed after clearing, so that the cleared search has taken effect before the
    // new text is typed.
    search->clear();
    QApplication::processEvents();
    QTest::keyClicks(search, QStringLiteral("call"));
    // Return is pressed without waiting for the search, and still opens the first task the search
    // finds, "Call the bank".
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(openedTask, QStringLiteral("Call the bank"));
    // Only March still contains "invoice" after April's rename, hence 1.
    search->setText(QStringLiteral("invoice"));
    QTRY_COMPARE(count->text(), QStringLiteral("1"));
    // Down hands the keys to the list; Escape clears the search.
    QTest::keyClick(search, Qt::Key_Down);
    QTRY_COMPARE(QApplication::focusWidget(), &w->list());
    search->setFocus();
    // Escape empties the field, and the list returns to all four tasks.
    QTest::keyClick(search, Qt::Key_Escape);
    QVERIFY(search->text().isEmpty());
    QTRY_COMPARE(count->text(), QStringLiteral("4"));
}

// A file made before search existed: the field says it is being prepared,
// then searches.
void BrowseTasksTest::searchPreparedForAnOlderFile() {
    // 51 tasks are added, and then the search index is dropped inside a transaction, so the window
    // opens on a file without it. The field is enabled only after the index is built again, which
    // QTRY waits for.
    Fixture f;
    for (int i = 0; i < 50; ++i) f.add(task(QStringLiteral("Task %1").arg(i)));
    f.add(task(QStringLiteral("Invoice")));
    {
        sql::Connection& c = *f.data->tasks().connection();
        sql::Transaction tx(c);
        search::dropIndex(c);
        tx.commit();
    }
    BrowseTasks* w = f.open();
    auto* search = w->findChild<TaskSearchField*>(QStringLiteral("?Search"));
    QVERIFY(search);
    QTRY_VERIFY(search->isEnabled());
    QCOMPARE(search->placeholderText(), QStringLiteral("Search (Ctrl+F)"));
    // Only "Invoice" contains "inv" of the 51 tasks, so one task is left.
    QTest::keyClicks(search, QStringLiteral("inv"));
    QTRY_COMPARE(w->model().count(), qint64(1));
}

// A search that finds many tasks shows its first rows with the most it can
// show, then the count itself, taken beside the list, with the filter.
void BrowseTasksTest::searchOfManyCountsBesideTheList() {
    // 30000 invoices are added, every third one (i divisible by 3) Completed, which makes 10000
    // completed invoices. A pending "Call the bank" is added as well.
    Fixture f;
    {
        sql::Transaction tx(*f.data->tasks().connection());
        for (int i = 0; i < 30000; ++i) {
            TaskRecord t = task(QStringLiteral("Invoice %1").arg(i, 5, 10, QLatin1Char('0')));
            t.Status = quint8(i % 3 == 0 ? Completed : Pending);
            f.add(t);
        }
        f.add(task(QStringLiteral("Call the bank")));
        tx.commit();
    }
    BrowseTasks* w = f.open();
    auto* count = w->findChild<QLabel*>(QStringLiteral("?BrowseRecCount"));
    w->filter().statusChoice = Completed + 1;
    w->applyFilter();
    // The Completed filter counts the 10000 completed invoices; the pending call is left out.
    QCOMPARE(count->text(), QStringLiteral("10000"));
    QSignalSpy removed(&w->model(), &QAbstractItemModel::rowsRemoved);
    // Straight after search(), the model holds every task the search found, 30000, and the label's
    // "..." says the count is not final.
    w->search(QStringLiteral("inv"));  // as the field does, without the event loop in between
    QCOMPARE(w->model().count(), qint64(30000));  // all the search found, at first
    QCOMPARE(count->text(), QStringLiteral("30000..."));
    QTRY_COMPARE(count->text(), QStringLiteral("10000"));
    // The filtered count then removes the tail in one rowsRemoved signal starting at row 10000, so
    // rows 0 to 9999 stay.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.front().at(1).toInt(), 10000);
    QCOMPARE(w->model().count(), qint64(10000));
    QCOMPARE(w->model().row(0)->TaskDescription, QStringLiteral("Invoice 00000"));
    // The 10000th completed invoice is number 29997 (3 x 9999), and there is no row 10000.
    QCOMPARE(w->model().row(9999)->TaskDescription, QStringLiteral("Invoice 29997"));
    QCOMPARE(w->model().row(10000), nullptr);
}

// Another program adds a task and keeps the file locked: the search cannot
// index it, so the list shows every task meanwhile; once the lock is gone
// the next reading searches again, the new task found too.
void BrowseTasksTest::searchAppliedAgainAfterALock() {
    // The list is searched for "inv" (one hit). Another connection then adds a matching task in
    // its own autocommit statement and holds a write lock with BEGIN IMMEDIATE.
    Fixture f;
    for (const char* name : {"Invoice March", "Call the bank", "Café"}) f.add(task(QString::fromUtf8(name)));
    BrowseTasks* w = f.open();
    auto* search = w->findChild<TaskSearchField*>(QStringLiteral("?Search"));
    w->search(QStringLiteral("inv"));
    QCOMPARE(w->model().count(), qint64(1));
    sql::Connection other(f.db.file(), sql::Connection::Mode::ReadWrite, false);
    sqlite3_db_config(other.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);  // as the sqlite3 tool runs them
    // The insert fills TaskDescription_ci itself, in lower case, next to the description.
    other.exec(QStringLiteral("INSERT INTO Tasks (TaskDescription, TaskDescription_ci) VALUES ('Invoice April', 'invoice april')"));
    other.exec(QStringLiteral("BEGIN IMMEDIATE"));
    w->rereadHere();
    // While the lock is held, the search cannot take in the new task, so the field is disabled and
    // all four tasks are listed.
    QVERIFY(!search->isEnabled());
    QCOMPARE(w->model().count(), qint64(4));
    // The rollback only ends the open transaction; the insert was already committed. The next read
    // therefore searches again and finds both invoices.
    other.exec(QStringLiteral("ROLLBACK"));
    w->rereadHere();
    QVERIFY(search->isEnabled());
    QCOMPARE(w->model().count(), qint64(2));
}

// Several tasks are selected by mouse and keys, marked done, then deleted. The stored rows are
// checked through a separate read-only connection.
void BrowseTasksTest::severalTasksAtOnce() {
    Fixture f;
    for (const char* name : {"a", "b", "c", "d"}) f.add(task(QString::fromLatin1(name)));
    BrowseTasks* w = f.open();
    TaskTableView& list = w->list();
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, list.visualRect(w->model().index(row, 0)).center());
    };
    // Each stored row becomes text: "a 6 100% today" means status 6, 100 percent complete, and a
    // close date equal to today.
    const auto stored = [&] {
        sql::Connection c(f.db.file(), sql::Connection::Mode::ReadOnly, false);
        auto rows = c.prepare(QStringLiteral("SELECT TaskDescription, Status, PercentComplete, CloseDate = ? FROM Tasks ORDER BY TaskDescription"));
        rows.bind(1, qint64(today()));
        QStringList all;
        while (rows.step()) all << QStringLiteral("%1 %2 %3% %4").arg(rows.text(0)).arg(rows.integer(1)).arg(rows.integer(2)).arg(rows.integer(3) ? "today" : "-");
        return all;
    };
    // Shift+End stretches the selection to the last task; Home selects the first alone.
    click(1, {});
    QTest::keyClick(&list, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(list.selectedCount(), qint64(3));
    QTest::keyClick(&list, Qt::Key_Home);
    QCOMPARE(list.selectedCount(), qint64(1));
    QCOMPARE(list.currentRow(), 0);

    // Clicking row 0 and Shift-clicking row 2 selects a, b and c. Mark Done sets status 6, 100
    // percent and today's close date on those three, while d keeps "1 0% -".
    click(0, {});
    click(2, Qt::ShiftModifier);
    QCOMPARE(list.selectedCount(), qint64(3));
    QCOMPARE(f.statusLines.last(), QStringLiteral("3 tasks selected"));
    w->markSelectedDone();
    QCOMPARE(stored(), (QStringList{"a 6 100% today", "b 6 100% today", "c 6 100% today", "d 1 0% -"}));
    QCOMPARE(f.statusLines.last(), QStringLiteral("Marked done: 3 tasks."));

    // Clicking row 3 and pressing Shift+Up selects c and d, and Ctrl-clicking row 0 adds a, three
    // tasks. Deleting them after one Yes leaves only b.
    click(3, {});
    QTest::keyClick(&list, Qt::Key_Up, Qt::ShiftModifier);
    click(0, Qt::ControlModifier);
    QCOMPARE(list.selectedCount(), qint64(3));
    SeenMessage seen;
    answerMessage(QMessageBox::Yes, &seen);
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(seen.text, QStringLiteral("Delete 3 tasks?"));
    // The question's default button is No, so Enter alone deletes nothing.
    QCOMPARE(seen.defaultButton, QMessageBox::No);
    QVERIFY(f.formCalls.empty());  // one question, not the form once per task
    QCOMPARE(stored(), QStringList{"b 6 100% today"});
    QCOMPARE(w->model().count(), qint64(1));
    QCOMPARE(f.statusLines.last(), QStringLiteral("Deleted 3 tasks."));

    const QHeaderView* heading = list.horizontalHeader();
    // The click lands 5 pixels inside the Owner heading. It switches to tab 3, by owner, and shows
    // the sort indicator on that column.
    QTest::mouseClick(heading->viewport(), Qt::LeftButton, {}, QPoint(heading->sectionViewportPosition(TaskListModel::Owner) + 5, heading->height() / 2));
    QCOMPARE(w->currentTab(), 3);
    QCOMPARE(heading->sortIndicatorSection(), int(TaskListModel::Owner));
}

// Every task of a list longer than the pages the list keeps, selected with
// Ctrl+A, is marked done: each read once, none twice, none missed.
void BrowseTasksTest::wholeLongListSelected() {
    // The list has 1500 more tasks than its kept pages hold, so marking every selected task has to
    // read pages it had dropped.
    Fixture f;
    const int tasks = TaskListModel::kPageRows * TaskListModel::kPagesKept + 1500;
    {
        sql::Transaction transaction(*f.data->tasks().connection());
        for (int i = 0; i < tasks; ++i) f.add(task(QStringLiteral("Task %1").arg(i, 5, 10, QLatin1Char('0'))));
        transaction.commit();
    }
    BrowseTasks* w = f.open();
    QCOMPARE(w->model().count(), qint64(tasks));
    w->list().setFocus();
    QTest::keyClick(&w->list(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w->list().selectedCount(), qint64(tasks));
    w->markSelectedDone();
    sql::Connection c(f.db.file(), sql::Connection::Mode::ReadOnly, false);
    auto done = c.prepare(QStringLiteral("SELECT count(*), count(DISTINCT Uid) FROM Tasks WHERE Status = 6 AND PercentComplete = 100"));
    QVERIFY(done.step());
    // Every task must be stored as status 6 with 100 percent complete. The status line shows the
    // count with the locale's digit grouping.
    QCOMPARE(done.integer(0), qint64(tasks));
    QCOMPARE(f.statusLines.last(), QStringLiteral("Marked done: %1 tasks.").arg(QLocale().toString(tasks)));
}

// Browse > Waiting On shows the parties with their tasks, opens the task
// form on the highlighted task with Enter, and follows a change made in
// another window.
void BrowseTasksTest::waitingOnOpensTasksAndFollowsChanges() {
    Fixture f;
    for (const char* name : {"invoice", "contract", "call"}) {
        TaskRecord r = task(QString::fromLatin1(name));
        r.Status = qstrcmp(name, "call") == 0 ? Pending : Waiting;
        r.WaitingOn = qstrcmp(name, "contract") == 0 ? QStringLiteral("Bob") : QStringLiteral("Ann");
        f.add(r);
    }
    QString opened;
    f.form = [&](WindowContext& context) { opened = context.tasks().buffer().TaskDescription; };
    BrowseWaitingOn* w = BrowseWaitingOn::start(f.host());
    QVERIFY(w);
    QCOMPARE(w->objectName(), QStringLiteral("BrowseWaitingOn"));
    QAbstractItemModel& model = *w->list().model();
    // Each party line shows its task count, for example "Ann (1)". It is followed by one indented
    // line per task with the task and its second column, such as "0 days".
    const auto lines = [&] {
        QStringList all;
        for (int g = 0; g < model.rowCount(); ++g) {
            const QModelIndex party = model.index(g, 0);
            all << party.data().toString();
            for (int t = 0; t < model.rowCount(party); ++t)
                all << QStringLiteral("  %1, %2").arg(model.index(t, 0, party).data().toString(), model.index(t, 1, party).data().toString());
        }
        return all;
    };
    QCOMPARE(lines(), (QStringList{"Ann (1)", "  invoice, 0 days", "Bob (1)", "  contract, 0 days"}));
    // Row 0 under group row 1 is Bob's contract, which Enter opens in the form as a Change.
    w->list().setCurrentIndex(model.index(0, 0, model.index(1, 0)));
    QTest::keyClick(&w->list(), Qt::Key_Return);
    QCOMPARE(f.formCalls, std::vector<Request>{Request::Change});
    QCOMPARE(opened, QStringLiteral("contract"));

    // Another window puts the call on Ann's list too.
    TaskStore store(*f.data);
    QString callUid;
    {
        // The Uid is read through a separate read-only connection, so that the fixture's table
        // buffer is untouched until fetchRecord loads the call.
        sql::Connection c(f.db.file(), sql::Connection::Mode::ReadOnly, false);
        auto uid = c.prepare(QStringLiteral("SELECT Uid FROM Tasks WHERE TaskDescription = 'call'"));
        QVERIFY(uid.step());
        callUid = uid.text(0);
    }
    QVERIFY(f.data->tasks().fetchRecord(0, callUid));
    const TaskRecord asRead = f.data->tasks().buffer();
    TaskRecord waiting = asRead;
    waiting.Status = Waiting;
    // Saving the call as Waiting from another store must reach the open window, making Ann's count
    // 2.
    QVERIFY(store.saveTask(asRead, waiting, f.data->tasks().position(), [](const QStringList&) { return true; }));
    QTRY_COMPARE(lines().first(), QStringLiteral("Ann (2)"));
    // Deleting the parent widget closes the window, so it does not outlive the fixture.
    delete w->parentWidget();
}

// Ctrl+N adds a task and F5 reads the list again from any control of the
// list's window, not only from the rows.
void BrowseTasksTest::standardKeysWhereverTheFocusIs() {
    Fixture f;
    f.add(task(QStringLiteral("first")));
    BrowseTasks* w = f.open();
    f.workspace.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.workspace));
    QWidget* statusFilter = w->findChild<QWidget*>(QStringLiteral("?StatusFilter"))->findChildren<QRadioButton*>().first();
    statusFilter->setFocus();
    // The New key sequence, pressed on a status radio, still reaches Insert.
    QTest::keySequence(statusFilter, QKeySequence::New);
    QCOMPARE(f.formCalls, std::vector<Request>{Request::Insert});
    f.add(task(QStringLiteral("second")));  // another window adds a task
    // With no event loop run since the add, the count is still 1. Refresh, pressed on the radio,
    // then reads the list again to get 2.
    QCOMPARE(w->model().count(), qint64(1));
    QTest::keySequence(statusFilter, QKeySequence::Refresh);
    QCOMPARE(w->model().count(), qint64(2));
}

// Tab leaves the list and goes round its buttons, the tab bar and the
// filters; Shift+Tab comes back to the list.
void BrowseTasksTest::tabReachesEveryControl() {
    Fixture f;
    f.add(task(QStringLiteral("first")));
    BrowseTasks* w = f.open();
    // Tab 2 shows the category filter, so that its control can be reached.
    w->selectTab(2);  // by category: the category filter shows
    f.workspace.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.workspace));
    w->list().setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), &w->list());
    QSet<QString> reached;
    // Up to 40 Tab presses stop once focus returns to the list. Each focused widget and its
    // parents up to the window are recorded, so that radios count under "?StatusFilter".
    for (int i = 0; i < 40 && QApplication::focusWidget(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == &w->list()) break;
        for (QWidget* at = QApplication::focusWidget(); at && at != w; at = at->parentWidget()) reached << at->objectName();
    }
    for (const char* name : {"?Insert:3", "?Change:3", "?Delete:3", "?CurrentTab", "?StatusFilter"})
        QVERIFY2(reached.contains(QString::fromLatin1(name)), qPrintable(QStringList(reached.values()).join(QLatin1Char(' '))));
    // The category filter's control is matched by any recorded name containing "Category".
    QVERIFY2(std::any_of(reached.begin(), reached.end(), [](const QString& n) { return n.contains(QLatin1String("Category")); }),
             qPrintable(QStringList(reached.values()).join(QLatin1Char(' '))));
}

void BrowseTasksTest::singleInstance() {
    Fixture f;
    BrowseTasks* w = f.open();
    // openInstance() returns the open window. start() then returns nullptr and brings that window
    // back from minimized, leaving one subwindow, which is active.
    QCOMPARE(BrowseTasks::openInstance(), w);
    w->subWindow()->showMinimized();
    QVERIFY(w->subWindow()->isMinimized());
    QCOMPARE(BrowseTasks::start(f.host()), nullptr);  // brought forward instead
    QTRY_VERIFY(!w->subWindow()->isMinimized());
    QCOMPARE(f.workspace.subWindowList().size(), 1);
    QCOMPARE(f.workspace.activeSubWindow(), w->subWindow());
    w->subWindow()->close();
    // QTRY waits because the instance is cleared only after the close has been processed. A later
    // start() then opens a new window.
    QTRY_VERIFY(!BrowseTasks::openInstance());
    BrowseTasks* again = BrowseTasks::start(f.host());
    QVERIFY(again);
    QCOMPARE(BrowseTasks::openInstance(), again);
}

void BrowseTasksTest::homeEndAndEnterAnywhere() {
    Fixture f;
    for (const char* d : {"alpha", "bravo", "charlie"}) f.add(task(QString::fromLatin1(d)));
    BrowseTasks* w = f.open();
    w->list().setFocus();
    // End and Home move the highlight to the last and first rows.
    QTest::keyClick(&w->list(), Qt::Key_End);
    QCOMPARE(selectedDescription(*w), QStringLiteral("charlie"));
    QTest::keyClick(&w->list(), Qt::Key_Home);
    QCOMPARE(selectedDescription(*w), QStringLiteral("alpha"));
    // Enter in any control that leaves it alone presses the default button.
    auto* statusAll = w->findChild<QRadioButton*>();
    QTest::keyClick(statusAll, Qt::Key_Return);
    QTest::keyClick(w->findChild<QTabBar*>(QStringLiteral("?CurrentTab")), Qt::Key_Enter, Qt::KeypadModifier);
    buttonOf(*w, "?Insert:3")->setFocus();
    QTest::keyClick(buttonOf(*w, "?Insert:3"), Qt::Key_Return);  // a focused button takes Enter itself
    QCOMPARE(f.formCalls, (std::vector<Request>{Request::Change, Request::Change, Request::Insert}));
    QCOMPARE(BrowseTasks::openInstance(), w);
    // Enter in a filter's date field applies the date, and opens no task.
    w->selectTab(5);
    auto* due = w->findChild<DateSpinBox*>(QStringLiteral("?FILT:EDueDate"));
    QVERIFY(due && due->isVisible());
    due->setFocus();
    // The date is typed in the display picture that formatD2 gives. Return applies it to the
    // filter and opens no form, so the call count stays at 3.
    QTest::keyClicks(due, formatD2(dayNumber(2026, 3, 1)));
    QTest::keyClick(due, Qt::Key_Return);
    QCOMPARE(due->value(), dayNumber(2026, 3, 1));
    QVERIFY2(w->filterExpression().contains(QStringLiteral("DueDate")), qPrintable(w->filterExpression()));
    QCOMPARE(f.formCalls.size(), size_t(3));
}

void BrowseTasksTest::minimizedComesBackAsItWas_data() {
    QTest::addColumn<bool>("maximized");
    QTest::newRow("maximized") << true;
    QTest::newRow("normal") << false;
}

// The window is minimized from either state, and start() restores it to that state, maximized or
// normal.
void BrowseTasksTest::minimizedComesBackAsItWas() {
    QFETCH(bool, maximized);
    Fixture f;
    BrowseTasks* w = f.open();
    QMdiSubWindow* sub = w->subWindow();
    if (maximized) sub->showMaximized();
    else sub->showNormal();
    sub->showMinimized();
    QVERIFY(sub->isMinimized());
    QCOMPARE(BrowseTasks::start(f.host()), nullptr);  // the Browse command again
    QTRY_VERIFY(!sub->isMinimized());
    QCOMPARE(sub->isMaximized(), maximized);
}

void BrowseTasksTest::rememberedPlaceKeptUsable_data() {
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    // Values are stored as text, as a hand-edited settings file holds them: a size below the
    // minimum, far positive and negative positions, and an ordinary place.
    QTest::newRow("below the minimum size") << "10" << "10" << "100" << "40";
    QTest::newRow("far right and down") << "90000" << "90000" << "500" << "200";
    QTest::newRow("far left and up") << "-90000" << "-90000" << "500" << "200";
    QTest::newRow("as saved") << "10" << "12" << "500" << "200";
}

// A remembered place from a settings file edited by hand, or from a larger
// screen, still gives a window of at least its minimum size that can be reached.
void BrowseTasksTest::rememberedPlaceKeptUsable() {
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QString, width);
    QFETCH(QString, height);
    Fixture f;
    const QString section = QStringLiteral("BrowseTasks");
    f.settings.setValue(section, QStringLiteral("Maximize"), QStringLiteral("No"));
    f.settings.setValue(section, QStringLiteral("XPos"), x);
    f.settings.setValue(section, QStringLiteral("YPos"), y);
    f.settings.setValue(section, QStringLiteral("Width"), width);
    f.settings.setValue(section, QStringLiteral("Height"), height);
    BrowseTasks* w = f.open();
    QMdiSubWindow* sub = w->subWindow();
    const DialogUnits du(*w);
    // Whatever was stored, the window is at least its minimum of 480 x 188 dialog units.
    QVERIFY2(w->width() >= du.x(480) && w->height() >= du.y(188),
             qPrintable(QStringLiteral("%1 x %2").arg(w->width()).arg(w->height())));
    // A 48 x 16 pixel strip at the subwindow's top-left must lie inside the workspace viewport, so
    // the window can still be reached and grabbed.
    QVERIFY(f.workspace.viewport()->rect().intersects(QRect(sub->pos(), QSize(48, 16))));
    if (QTest::currentDataTag() == QLatin1String("as saved")) {
        const DialogUnits subUnits(*sub);
        // An ordinary place is used as saved, converted from the subwindow's dialog units: XPos 10
        // becomes subUnits.x(10) pixels.
        QCOMPARE(sub->pos(), QPoint(subUnits.x(10), subUnits.y(12)));
    }
}

void BrowseTasksTest::columnLayout_data() {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("used");
    // Only a layout in the list's own format is used; here it is the designed one with the
    // category widened from 51 to 80. Blank, malformed, foreign or zero-width layouts fall back to
    // the design.
    QTest::newRow("blank") << "   " << false;
    QTest::newRow("written by the list") << QString(kTaskListLayout).replace(QStringLiteral("51L(2)"), QStringLiteral("80L(2)")) << true;
    QTest::newRow("malformed") << "97L(2)|M~Task Descr" << false;
    QTest::newRow("garbage") << "hello world" << false;
    QTest::newRow("other columns") << "50L(2)|M~Name~@s30@/" << false;
    QTest::newRow("zero width") << QString(kTaskListLayout).replace(QStringLiteral("97L(2)"), QStringLiteral("0L(2)")) << false;
}

void BrowseTasksTest::columnLayout() {
    QFETCH(QString, saved);
    QFETCH(bool, used);
    const auto designed = ColumnLayout::parse(kTaskListLayout);
    QVERIFY(designed);
    // Parsing the designed layout and formatting it again must give back the same string.
    QCOMPARE(designed->format(), kTaskListLayout);  // read and written back unchanged
    QCOMPARE(int(designed->columns.size()), 7);
    // Column 4, the due date, is 43 units wide, right-aligned with an indent of 2, a separator and
    // colour, a centred heading and the D2 picture, and cannot be resized.
    const ColumnFormat& due = designed->columns[4];
    QCOMPARE(due.heading, QStringLiteral("Due Date"));
    QCOMPARE(due.width, 43);
    QCOMPARE(due.align, QLatin1Char('R'));
    QCOMPARE(due.indent, 2);
    QVERIFY(due.separator && due.coloured && !due.resizable);
    QCOMPARE(due.headingAlign, QLatin1Char('C'));
    QCOMPARE(due.picture, QStringLiteral("D2"));
    QVERIFY(designed->columns[0].headingAlign.isNull() && designed->columns[0].resizable);
    QVERIFY(designed->closesRow);

    // taskListLayout() uses the saved text when valid: the category is 80 wide and the layout
    // differs from the design. Otherwise the category is 51 and the layout equals the design.
    const ColumnLayout layout = taskListLayout(saved);
    QCOMPARE(layout.columns[1].width, used ? 80 : 51);
    QCOMPARE(layout == *designed, !used);
}

namespace {
// The width the columns other than the description take.
int othersWidth(const QHeaderView& header) {
    // Section 0, the description, is left out; the description's width is checked against the
    // view's width minus this sum.
    int width = 0;
    for (int i = 1; i < header.count(); ++i) width += header.sectionSize(i);
    return width;
}
}  // namespace

void BrowseTasksTest::columnWidthsKept() {
    Fixture f;
    BrowseTasks* w = f.open();
    QHeaderView* header = w->list().horizontalHeader();
    const DialogUnits du(*w);
    // Sizes are compared in pixels: the category's 51 designed units go through du.x().
    QCOMPARE(header->sectionSize(1), du.x(51));
    QCOMPARE(header->sectionResizeMode(1), QHeaderView::Interactive);
    QCOMPARE(header->sectionResizeMode(3), QHeaderView::Fixed);
    // The category is set to 90 units before closing, and the saved BrowseFormat must carry "90",
    // converted back to units.
    header->resizeSection(1, du.x(90));
    w->subWindow()->close();
    const QString saved = f.settings.value(QStringLiteral("OSTRELIN"), QStringLiteral("BrowseFormat"));
    QVERIFY2(saved.contains(QStringLiteral("90L(2)|M~Category~")), qPrintable(saved));
    // The description keeps its own width, not the room it filled on this screen.
    QVERIFY2(saved.startsWith(QStringLiteral("97L(2)|M~Task Description~")), qPrintable(saved));
    QTRY_VERIFY(!BrowseTasks::openInstance());
    w = f.open();
    header = w->list().horizontalHeader();
    QCOMPARE(header->sectionSize(1), du.x(90));
    // On reopening, the category keeps 90 units and the description fills the viewport's remaining
    // width.
    QCOMPARE(header->sectionSize(0), w->list().viewport()->width() - othersWidth(*header));
}

// The description takes the room the other columns leave, so that the rows
// reach the list's right edge; never less than its own width (designed,
// remembered or dragged), which is what is kept.
void BrowseTasksTest::descriptionFillsTheList_data() {
    // remembered is written into BrowseFormat as the description's width before opening, except
    // when it is 0.
    QTest::addColumn<int>("remembered");  // the description's width in BrowseFormat (dialog units), 0: none
    QTest::newRow("first start") << 0;
    QTest::newRow("remembered narrower") << 60;
    QTest::newRow("remembered wider than the list") << 900;
}

void BrowseTasksTest::descriptionFillsTheList() {
    QFETCH(int, remembered);
    Fixture f;
    if (remembered) {
        ColumnLayout layout = taskListLayout(QString());
        layout.columns[0].width = remembered;
        f.settings.setValue(QStringLiteral("OSTRELIN"), QStringLiteral("BrowseFormat"), layout.format());
    }
    BrowseTasks* w = f.open();
    QHeaderView* header = w->list().horizontalHeader();
    const DialogUnits du(*w);
    // own is the description's own width in pixels: the remembered width, or the designed 97
    // units. The expected width is the larger of own and the room the other columns leave.
    const int own = du.x(remembered ? remembered : 97);
    const auto expected = [&] { return std::max(own, w->list().viewport()->width() - othersWidth(*header)); };
    QCOMPARE(header->sectionSize(0), expected());
    // Except when 900 units are remembered, the description fills a list much wider than twice its
    // designed width.
    if (remembered != 900) QVERIFY(header->sectionSize(0) > du.x(97) * 2);  // it fills the 1,400 pixels wide list

    // A narrower window, and another column dragged wider: the description gives up the room.
    w->subWindow()->showNormal();
    w->subWindow()->setGeometry(0, 0, 1300, 700);
    QApplication::processEvents();
    const int wide = header->sectionSize(0);
    QCOMPARE(wide, expected());
    w->subWindow()->resize(1000, 700);
    QApplication::processEvents();
    QCOMPARE(header->sectionSize(0), expected());
    // Narrowing the subwindow by 300 pixels narrows the description by 300, unless the 900-unit
    // floor holds it.
    if (remembered != 900) QCOMPARE(header->sectionSize(0), wide - 300);
    // Widening column 2 by 40 units takes the room from the description, again never below its own
    // width.
    header->resizeSection(2, header->sectionSize(2) + du.x(40));
    QCOMPARE(header->sectionSize(0), expected());
    w->subWindow()->close();
    const QString saved = f.settings.value(QStringLiteral("OSTRELIN"), QStringLiteral("BrowseFormat"));
    // The saved width is the description's own width, remembered or 97, not the width it filled.
    QVERIFY2(saved.startsWith(QStringLiteral("%1L(2)|M~Task Description~").arg(remembered ? remembered : 97)), qPrintable(saved));
}

void BrowseTasksTest::placeAfterClosing_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("maximize");
    QTest::addColumn<bool>("placeKept");
    // A maximized close saves "Yes" and clears the place. A minimized close saves an empty value
    // and clears the place too. Only a normal close saves "No" and keeps the place.
    QTest::newRow("maximized") << int(Qt::WindowMaximized) << "Yes" << false;
    QTest::newRow("minimized") << int(Qt::WindowMinimized) << "" << false;
    QTest::newRow("normal") << int(Qt::WindowNoState) << "No" << true;
}

void BrowseTasksTest::placeAfterClosing() {
    QFETCH(int, state);
    QFETCH(QString, maximize);
    QFETCH(bool, placeKept);
    Fixture f;
    // An older normal place that must not come back after a maximized close.
    for (const char* key : {"XPos", "YPos", "Width", "Height"}) f.settings.setValue(QStringLiteral("BrowseTasks"), QString::fromLatin1(key), QStringLiteral("7"));
    BrowseTasks* w = f.open();
    QMdiSubWindow* sub = w->subWindow();
    sub->showNormal();
    sub->setGeometry(30, 40, 900, 500);
    if (state == Qt::WindowMaximized) sub->showMaximized();
    if (state == Qt::WindowMinimized) sub->showMinimized();
    sub->close();
    QCOMPARE(f.settings.value(QStringLiteral("BrowseTasks"), QStringLiteral("Maximize")), maximize);
    const DialogUnits du(*sub);
    const QString x = f.settings.value(QStringLiteral("BrowseTasks"), QStringLiteral("XPos"));
    // The kept XPos is the pixel position 30 in dialog units. On reopening, the position is that
    // unit value converted back, which can differ from 30 by rounding.
    QCOMPARE(x, placeKept ? QString::number(du.unitsX(30)) : QString());
    QCOMPARE(f.settings.value(QStringLiteral("BrowseTasks"), QStringLiteral("Width")).isEmpty(), !placeKept);

    QTRY_VERIFY(!BrowseTasks::openInstance());
    w = f.open();
    // A cleared place reopens maximized, as designed; a kept place reopens normal where it was.
    QCOMPARE(w->subWindow()->isMaximized(), state != Qt::WindowNoState);  // as designed, or as left
    if (placeKept) QCOMPARE(w->subWindow()->pos(), QPoint(du.x(du.unitsX(30)), du.y(du.unitsY(40))));
}

void BrowseTasksTest::unopenableDatabaseOpensNoWindow() {
    Fixture f;
    TaskListHost host = f.host();
    DatabasePaths elsewhere;
    // The file is placed in a folder that does not exist, so it cannot be opened or created there.
    elsewhere.setFileName(f.db.dir.filePath(QStringLiteral("no such folder/tasks.tsk")));
    host.paths = &elsewhere;
    const size_t before = f.db.messages.messages.size();
    // start() opens no window and no subwindow, and adds exactly one message, captioned "File
    // Creation Error".
    QCOMPARE(BrowseTasks::start(host), nullptr);
    QCOMPARE(f.db.messages.messages.size(), before + 1);
    QCOMPARE(f.db.messages.messages.back().caption, QStringLiteral("File Creation Error"));
    QVERIFY(!BrowseTasks::openInstance());
    QVERIFY(f.workspace.subWindowList().isEmpty());
}

// QTEST_MAIN creates a full application object, since these tests show and click widgets.
QTEST_MAIN(BrowseTasksTest)
#include "tst_browse_tasks.moc"
