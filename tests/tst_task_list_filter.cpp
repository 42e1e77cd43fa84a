// The task list's filters: the expression built from the settings of the
// current tab and the status, and what the filter controls do to the list.
#include "browse/task_list_filter.h"
#include "browse_support.h"
#include "forms/calendar.h"
#include "gui_support.h"
#include "ui/date_spin_box.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionGroupBox>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

QStringList shownDescriptions(BrowseTasks& w) {
    QStringList out;
    // Reads the rows the model holds at present, in list order.
    for (int i = 0; i < w.model().rowCount(); ++i) out << w.model().row(i)->TaskDescription;
    return out;
}

// The record count label's text, as the user sees it.
QString shownCount(BrowseTasks& w) { return w.findChild<QLabel*>(QStringLiteral("?BrowseRecCount"))->text(); }

QRadioButton* radio(BrowseTasks& w, const char* group, int n) {
    // Returns the n-th radio button of the named group, counting from 1 in findChildren order. In
    // these tests 1 is the choice that drops the name filter and enables nothing, and 2 enables
    // the name list.
    return w.findChild<QGroupBox*>(QString::fromLatin1(group))->findChildren<QRadioButton*>()[n - 1];
}

template <class T>
T* child(BrowseTasks& w, const char* name) {
    auto* c = w.findChild<T*>(QString::fromLatin1(name));
    // Aborts with qFatal rather than QVERIFY, because QVERIFY cannot return a pointer.
    if (!c) qFatal("no control %s", name);
    return c;
}

void pickName(BrowseTasks& w, const char* list, const QString& name) {
    auto* names = child<QComboBox>(w, list);
    const int index = names->findText(name);
    // The failure message names the entry missing from the drop list.
    QVERIFY2(index >= 0, qPrintable(name));
    names->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // helper emits it to act as the user picking the name.
    emit names->activated(index);
}

}  // namespace

class TaskListFilterTest : public QObject {
    Q_OBJECT
private slots:
    void expression_data();
    void expression();
    void categoryOnItsTabOnly();
    void allAfterSelect();
    void chosenNameRenamedOrDeleted_data();
    void chosenNameRenamedOrDeleted();
    void apostropheAndLongNames();
    void dueDateBounds_data();
    void dueDateBounds();
    void startBoundsReversed();
    void pickOnEmptyBoundCancelled();
    void controlsOnTheirTabs();
    void groupsHoldTheirControls();
};

void TaskListFilterTest::expression_data() {
    // Each row gives a tab, the filter's settings, and the exact text expression(tab) must return.
    // Only the field of the current tab counts (tab 2 category, tab 3 owner, tab 4 start date, tab
    // 5 due date, tab 6 none); the status term is added after it with AND.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QList<int>>("dates");  // BStartDate, EStartDate, BDueDate, EDueDate
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    // A zero date means no bound, so none sets no date at all.
    const QList<int> none{0, 0, 0, 0};
    // With no term on either side, the result is a single blank.
    QTest::newRow("nothing set") << 1 << "" << "" << none << 1 << " ";
    // Status choice n gives status n−1: 3 gives Status = 2, 7 gives 6, 2 gives 1 and 8 gives 7,
    // while choice 1 adds no term. A missing field term leaves the leading blank, as in "
    // TMS:Status = 2".
    QTest::newRow("tab 1, Active") << 1 << "" << "" << none << 3 << " TMS:Status = 2";
    // A field term with no status term keeps a trailing blank instead.
    QTest::newRow("tab 2, Home") << 2 << "Home" << "" << none << 1 << "TMS:Category = 'Home' ";
    QTest::newRow("tab 2, Home, Completed") << 2 << "Home" << "" << none << 7 << "TMS:Category = 'Home' AND TMS:Status = 6";
    QTest::newRow("tab 4, lower bound") << 4 << "" << "" << QList<int>{74077, 0, 0, 0} << 1 << "TMS:StartDate >= 74077 ";
    QTest::newRow("tab 4, upper bound") << 4 << "" << "" << QList<int>{0, 74100, 0, 0} << 1 << " TMS:StartDate <= 74100 ";
    // Both due bounds are joined by AND before the status term, and each bound is inclusive (>=
    // and <=).
    QTest::newRow("tab 5, both bounds, Pending") << 5 << "" << "" << QList<int>{0, 0, 74077, 74100} << 2
                                                 << "TMS:DueDate >= 74077 AND TMS:DueDate <= 74100 AND TMS:Status = 1";
    // On tab 3 only the owner term appears, even though a category and two dates are also set.
    QTest::newRow("only the current tab counts") << 3 << "Home" << "Ann" << QList<int>{74077, 0, 74077, 0} << 8
                                                 << "TMS:Owner = 'Ann' AND TMS:Status = 7";
    QTest::newRow("tab 6 ignores the rest") << 6 << "Home" << "Ann" << QList<int>{1, 2, 3, 4} << 1 << " ";
    QTest::newRow("trailing blanks trimmed") << 2 << "Home   " << "" << none << 1 << "TMS:Category = 'Home' ";
    QTest::newRow("blank name is no term") << 2 << "   " << "" << none << 2 << " TMS:Status = 1";
    // An apostrophe in a name is doubled inside the quoted literal, so O'Brien becomes 'O''Brien'.
    QTest::newRow("apostrophe doubled") << 3 << "" << "O'Brien" << none << 1 << "TMS:Owner = 'O''Brien' ";
    // Like zero, a negative bound is dropped, leaving only the upper bound.
    QTest::newRow("negative bound is no bound") << 5 << "" << "" << QList<int>{0, 0, -5, 74100} << 1 << " TMS:DueDate <= 74100 ";
}

void TaskListFilterTest::expression() {
    QFETCH(int, tab);
    QFETCH(QString, category);
    QFETCH(QString, owner);
    QFETCH(QList<int>, dates);
    QFETCH(int, status);
    QFETCH(QString, expected);
    TaskListFilter f;
    f.category = category;
    f.owner = owner;
    f.BStartDate = dates[0];
    f.EStartDate = dates[1];
    f.BDueDate = dates[2];
    f.EDueDate = dates[3];
    f.statusChoice = status;
    // The same filter gives different text for different tabs, so the tab is passed to
    // expression() rather than kept in the filter.
    QCOMPARE(f.expression(tab), expected);
    Filter::parse(f.expression(tab));  // every built expression is well formed
}

void TaskListFilterTest::categoryOnItsTabOnly() {
    Fixture f;
    // Both names go into the category lookup list, which feeds the drop list. The task with "home"
    // in lower case adds no third entry.
    for (const char* c : {"Home", "Work"}) {
        f.data->category().clear();
        f.data->category().buffer().Value = QString::fromLatin1(c);
        QVERIFY(f.data->category().insert());
    }
    f.add(task(QStringLiteral("mow"), QStringLiteral("Home")));
    f.add(task(QStringLiteral("report"), QStringLiteral("Work")));
    f.add(task(QStringLiteral("sweep"), QStringLiteral("home")));
    BrowseTasks* w = f.open();
    w->selectTab(2);
    auto* names = child<QComboBox>(*w, "?CategoryFilterVal");
    QCOMPARE(names->count(), 2);
    // The drop list starts with no name chosen and stays disabled until the second radio button is
    // clicked.
    QCOMPARE(names->currentIndex(), -1);  // no name chosen in advance
    QVERIFY(!names->isEnabled());
    radio(*w, "?CategoryFilter", 2)->click();
    QVERIFY(names->isEnabled());
    QCOMPARE(w->model().count(), qint64(3));  // "Select" without a name filters nothing yet
    pickName(*w, "?CategoryFilterVal", QStringLiteral("Home"));
    // "sweep" has the category "home", so it is left out: the match follows the name's case as
    // written.
    QCOMPARE(shownDescriptions(*w), QStringList{"mow"});  // the name as written
    QCOMPARE(shownCount(*w), QStringLiteral("1"));
    // Tab 1 has no category filter and lists all three tasks; going back to tab 2 brings the
    // chosen name and its filter back.
    w->selectTab(1);
    QCOMPARE(w->model().count(), qint64(3));
    w->selectTab(2);
    QCOMPARE(shownDescriptions(*w), QStringList{"mow"});
    QCOMPARE(names->currentText(), QStringLiteral("Home"));
}

void TaskListFilterTest::chosenNameRenamedOrDeleted_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("shownName");  // in the drop list afterwards
    QTest::addColumn<QStringList>("shown");  // the tasks listed afterwards
    QTest::addColumn<QString>("notice");
    QTest::newRow("renamed: the filter follows") << "renamed" << "Household" << QStringList{"dust"} << "follows \"Home\", renamed to \"Household\"";
    QTest::newRow("deleted: the filter lets go") << "deleted" << "" << QStringList{"mow", "dust", "report"}
                                                 << "\"Home\" is no longer in the category list";
    // The new value takes the deleted one's position: it is another value all the same.
    QTest::newRow("deleted, another added: the filter lets go") << "replaced" << "" << QStringList{"mow", "dust", "report"}
                                                                << "\"Home\" is no longer in the category list";
}

// A category chosen in the filter that is renamed or deleted in its list
// (another window) is followed or let go when the list reads again, and the
// list says so; it never filters by a name its drop list does not show.
void TaskListFilterTest::chosenNameRenamedOrDeleted() {
    QFETCH(QString, how);
    // The "replaced" case counts as deleted too; only "renamed" keeps the filter.
    const bool deleted = how != QLatin1String("renamed");
    QFETCH(QString, shownName);
    QFETCH(QStringList, shown);
    QFETCH(QString, notice);
    Fixture f;
    qint64 home = 0;
    // "Home" is inserted last, so home holds its position, which a value inserted after deleting
    // it then takes.
    for (const char* c : {"Work", "Home"}) {  // "Home" the newest, whose position a new value would take
        f.data->category().clear();
        f.data->category().buffer().Value = QString::fromLatin1(c);
        QVERIFY(f.data->category().insert());
        home = f.data->category().position();
    }
    f.add(task(QStringLiteral("mow"), QStringLiteral("Home")));
    f.add(task(QStringLiteral("report"), QStringLiteral("Work")));
    // "dust" already has the category "Household", so after the rename it is the task the followed
    // filter lists.
    f.add(task(QStringLiteral("dust"), QStringLiteral("Household")));
    BrowseTasks* w = f.open();
    w->selectTab(2);
    radio(*w, "?CategoryFilter", 2)->click();
    pickName(*w, "?CategoryFilterVal", QStringLiteral("Home"));
    QCOMPARE(shownDescriptions(*w), QStringList{"mow"});
    LookupTable& categories = f.data->category();
    // Positions the category table on Home's record, so the remove or change below acts on it.
    QVERIFY(categories.fetchPosition(home));
    if (deleted) {
        QVERIFY(categories.remove());
        if (how == QLatin1String("replaced")) {
            categories.clear();
            categories.buffer().Value = QStringLiteral("Garden");
            QVERIFY(categories.insert());
            // Checks that the new value really took Home's position, so this case tests a reused
            // position and not just a new one.
            QCOMPARE(categories.position(), home);
        }
    } else {
        categories.buffer().Value = QStringLiteral("Household");
        QVERIFY(categories.change());
    }
    SeenMessage seen;
    // Answers the next message box with Ok and records its name and text in seen.
    answerMessage(QMessageBox::Ok, &seen);
    // The notice and the filter's change come only when the list reads again, not when the
    // category table is written.
    w->rereadHere();
    QCOMPARE(seen.name, QStringLiteral("FilterChanged"));
    QVERIFY2(seen.text.contains(notice), qPrintable(seen.text));
    auto* names = child<QComboBox>(*w, "?CategoryFilterVal");
    QCOMPARE(names->currentText(), shownName);
    QCOMPARE(shownDescriptions(*w), shown);
    // After a deletion the first radio button is checked; after a rename the Select choice stays.
    QCOMPARE(radio(*w, "?CategoryFilter", 1)->isChecked(), deleted);
}

void TaskListFilterTest::allAfterSelect() {
    Fixture f;
    f.data->owner().clear();
    f.data->owner().buffer().Value = QStringLiteral("Ann");
    QVERIFY(f.data->owner().insert());
    // Bob is not in the owner list, so "b" can only show when no owner filter applies.
    f.add(task(QStringLiteral("a"), {}, QStringLiteral("Ann")));
    f.add(task(QStringLiteral("b"), {}, QStringLiteral("Bob")));
    BrowseTasks* w = f.open();
    w->selectTab(3);
    radio(*w, "?OwnerFilter", 2)->click();
    pickName(*w, "?OwnerFilterVal", QStringLiteral("Ann"));
    QCOMPARE(shownDescriptions(*w), QStringList{"a"});
    // Going back to the first choice disables and clears the name list, and the expression falls
    // back to a single blank.
    radio(*w, "?OwnerFilter", 1)->click();
    auto* names = child<QComboBox>(*w, "?OwnerFilterVal");
    QVERIFY(!names->isEnabled());
    QCOMPARE(names->currentText(), QString());
    QCOMPARE(w->filterExpression(), QStringLiteral(" "));
    QCOMPARE(shownDescriptions(*w), (QStringList{"a", "b"}));
}

void TaskListFilterTest::apostropheAndLongNames() {
    Fixture f;
    // A 100-character owner name must be matched in full, as one word.
    const QString longName = QString(100, QLatin1Char('x'));
    for (const QString& o : {QStringLiteral("O'Brien"), longName}) {
        f.data->owner().clear();
        f.data->owner().buffer().Value = o;
        QVERIFY(f.data->owner().insert());
    }
    f.add(task(QStringLiteral("call"), {}, QStringLiteral("O'Brien")));
    f.add(task(QStringLiteral("visit"), {}, longName));
    // "OBrien" without the apostrophe must not match "O'Brien".
    f.add(task(QStringLiteral("other"), {}, QStringLiteral("OBrien")));
    BrowseTasks* w = f.open();
    w->selectTab(3);
    radio(*w, "?OwnerFilter", 2)->click();
    pickName(*w, "?OwnerFilterVal", QStringLiteral("O'Brien"));
    QCOMPARE(shownDescriptions(*w), QStringList{"call"});
    pickName(*w, "?OwnerFilterVal", longName);
    QCOMPARE(shownDescriptions(*w), QStringList{"visit"});
    // No error message was recorded while these names were filtered.
    QVERIFY(f.db.messages.messages.empty());
}

void TaskListFilterTest::dueDateBounds_data() {
    // Zero means the bound is left unset. Bounds are inclusive, and the task with due date 0 is
    // listed in none of the rows.
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("lower bound on a due day") << 80010 << 0 << QStringList{"due 80010", "due 80011"};
    QTest::newRow("upper bound on a due day") << 0 << 80010 << QStringList{"due 80009", "due 80010"};
    QTest::newRow("both on one day") << 80010 << 80010 << QStringList{"due 80010"};
}

void TaskListFilterTest::dueDateBounds() {
    QFETCH(int, lower);
    QFETCH(int, upper);
    QFETCH(QStringList, listed);
    Fixture f;
    for (int due : {0, 80009, 80010, 80011}) {
        TaskRecord r = task(QStringLiteral("due %1").arg(due));
        r.DueDate = due;
        f.add(r);
    }
    BrowseTasks* w = f.open();
    w->selectTab(5);
    // Setting a spin box refilters the list by itself; an unset bound's spin box is not touched.
    if (lower) child<DateSpinBox>(*w, "?FILT:BDueDate")->setValue(lower);
    if (upper) child<DateSpinBox>(*w, "?FILT:EDueDate")->setValue(upper);
    QCOMPARE(shownDescriptions(*w), listed);
    QCOMPARE(shownCount(*w), QString::number(listed.size()));
}

void TaskListFilterTest::startBoundsReversed() {
    Fixture f;
    for (int start : {80000, 80005, 80010}) {
        TaskRecord r = task(QStringLiteral("start %1").arg(start));
        r.StartDate = start;
        f.add(r);
    }
    BrowseTasks* w = f.open();
    w->selectTab(4);
    // The lower bound 80009 lies after the upper bound 80001. Both are kept as they are, without
    // swapping, so no task can match.
    child<DateSpinBox>(*w, "?FILT:BStartDate")->setValue(80009);
    child<DateSpinBox>(*w, "?FILT:EStartDate")->setValue(80001);
    QCOMPARE(w->filterExpression().trimmed(), QStringLiteral("TMS:StartDate >= 80009 AND TMS:StartDate <= 80001"));
    QCOMPARE(w->model().count(), qint64(0));
    QCOMPARE(shownCount(*w), QStringLiteral("0"));
    // With nothing listed, the Change button is disabled.
    QVERIFY(!w->findChild<QPushButton*>(QStringLiteral("?Change:3"))->isEnabled());
}

void TaskListFilterTest::pickOnEmptyBoundCancelled() {
    Fixture f;
    TaskRecord today_ = task(QStringLiteral("starts today"));
    today_.StartDate = today();
    f.add(today_);
    TaskRecord earlier = task(QStringLiteral("started earlier"));
    earlier.StartDate = today() - 3;
    f.add(earlier);
    BrowseTasks* w = f.open();
    w->selectTab(4);
    qint32 calendarStart = 0;
    // Handles the Calendar opened by the pick button: records the date it opens on, then cancels
    // it.
    answerModal([&](QWidget* modal) {
        auto* calendar = qobject_cast<Calendar*>(modal);
        QVERIFY(calendar);
        QCOMPARE(calendar->windowTitle(), QStringLiteral("Select Date"));
        calendarStart = calendar->result();
        calendar->reject();
    });
    child<QPushButton>(*w, "?PickBStartDate")->click();
    // With the bound empty, the calendar opens on today.
    QCOMPARE(calendarStart, today());
    // Even after the cancel, the bound holds today, so "started earlier" (today − 3) is filtered
    // out.
    QCOMPARE(child<DateSpinBox>(*w, "?FILT:BStartDate")->value(), today());
    QCOMPARE(shownDescriptions(*w), QStringList{"starts today"});
}

void TaskListFilterTest::controlsOnTheirTabs() {
    Fixture f;
    BrowseTasks* w = f.open();
    const char* groups[] = {"?CategoryFilter", "?OwnerFilter", "?StartDateFilter", "?DueDateFilter"};
    // Tab 1 to 7: group g is shown only on tab g + 2 (category 2, owner 3, start 4, due 5), while
    // the status group is visible on every tab.
    for (int tab = 1; tab <= 7; ++tab) {
        w->selectTab(tab);
        for (int g = 0; g < 4; ++g) QCOMPARE(!child<QGroupBox>(*w, groups[g])->isHidden(), tab == g + 2);
        QVERIFY(child<QGroupBox>(*w, "?StatusFilter")->isVisible());
    }
    for (const char* name : {"?CategoryOr", "?OwnerOr"}) QCOMPARE(child<QLabel>(*w, name)->text(), QStringLiteral("or"));
    // The filter controls keep their distance from the bottom right corner.
    w->subWindow()->showNormal();
    QWidget* due = child<QGroupBox>(*w, "?DueDateFilter");
    // The offset from the window's bottom-right corner to the due group's top-left. Growing by 150
    // × 80 must leave it unchanged, so the group moves with the corner.
    const QPoint fromCorner = QPoint(w->width(), w->height()) - due->geometry().topLeft();
    w->subWindow()->resize(w->subWindow()->size() + QSize(150, 80));
    QCOMPARE(QPoint(w->width(), w->height()) - due->geometry().topLeft(), fromCorner);
}

// Every filter group holds its controls inside its frame, below its title.
void TaskListFilterTest::groupsHoldTheirControls() {
    Fixture f;
    BrowseTasks* w = f.open();
    for (const char* name : {"?CategoryFilter", "?OwnerFilter", "?StartDateFilter", "?DueDateFilter"}) {
        auto* group = child<QGroupBox>(*w, name);
        QStyleOptionGroupBox option;
        // Builds the style option the way the group box paints itself, with its title and both
        // frame and label, so the contents rect the style returns lies inside the frame and below
        // the title.
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect contents =
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, group);
        // Only direct children are checked, and the failure message gives the group, the child's
        // class and both rectangles.
        for (QWidget* c : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(contents.contains(c->geometry()),
                     qPrintable(QStringLiteral("%1: %2 at %3,%4 %5x%6 outside %7,%8 %9x%10")
                                    .arg(QString::fromLatin1(name), c->metaObject()->className())
                                    .arg(c->x()).arg(c->y()).arg(c->width()).arg(c->height())
                                    .arg(contents.x()).arg(contents.y()).arg(contents.width()).arg(contents.height())));
    }
}

QTEST_MAIN(TaskListFilterTest)
#include "tst_task_list_filter.moc"
