// The report picker: the filter expression and title it builds, its rows
// switched on and off, the missing-value messages and their focus, the date
// buttons, and reports run from it.
#include "forms/calendar.h"
#include "reports/report_preview.h"
#include "reports/rpt_picker.h"
#include "ui/date_spin_box.h"
#include "gui_support.h"
#include "report_support.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace ostrelin;
using namespace ostrelin::test;

// Registers FilterChoices as a metatype so the builder_data columns can carry whole choice sets
// through QFETCH.
Q_DECLARE_METATYPE(ostrelin::FilterChoices)

class ReportPickerTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every test, so all pickers below share the same temporary database: three
    // categories and two tasks.
    void initTestCase();
    void builder_data();
    void builder();
    void rowsSwitchTheirControls();
    void missingValueMessage_data();
    void missingValueMessage();
    void datePopupStartsToday();
    void previewFromPickerAndStayOpen();
    void keyboardGoesThroughEachRow();
    void mistypedRangeDateRunsNothing_data();
    void mistypedRangeDateRunsNothing();

private:
    // Members are destroyed in reverse order, so ctx_ goes before the database it was made from.
    std::unique_ptr<TempDatabase> db_;
    std::unique_ptr<WindowContext> ctx_;
};

void ReportPickerTest::initTestCase() {
    db_ = std::make_unique<TempDatabase>();
    ctx_ = db_->context();
    QVERIFY(ctx_->tasks().open());
    // "O'Brien" holds an apostrophe so the quoting rows and the preview test have a real category
    // to hit; rowsSwitchTheirControls expects Home at index 0 and O'Brien at index 1, which is not
    // the order they are inserted here.
    for (const char* c : {"Work", "O'Brien", "Home"}) {
        ctx_->category().open();
        ctx_->category().buffer().Value = QString::fromUtf8(c);
        QVERIFY(ctx_->category().insert());
    }
    // This is the only task in category O'Brien, so the preview filtered on that category must
    // list just this description.
    TaskRecord t = task(QStringLiteral("Call O'Brien"), QStringLiteral("O'Brien"));
    t.Priority = High;
    insertTask(ctx_->tasks(), t);
    insertTask(ctx_->tasks(), task(QStringLiteral("Tidy desk"), QStringLiteral("Work")));
}

// Each row gives the choices, the expected expression and title, and the MissingFilter code as an
// int, with 0 meaning nothing is missing. Rows reuse c, so fields from an earlier row carry over
// until c = {} resets them.
void ReportPickerTest::builder_data() {
    QTest::addColumn<FilterChoices>("choices");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("missing");
    // The day numbers go into the expected expressions through arg(), so the rows hold whatever
    // dayNumber returns rather than a fixed count.
    const qint32 d1 = dayNumber(2026, 3, 1), d2 = dayNumber(2026, 12, 31);
    FilterChoices c;
    // An empty expression pairs with the title "NONE", not an empty title.
    QTest::newRow("no filter") << c << "" << "NONE" << 0;
    c = {};
    c.priorityOn = true;
    c.priority = 2;
    // Priority 2 reads as Medium here; priority 1 reads as High in the "priority and due from"
    // row.
    QTest::newRow("medium only") << c << "TMS:Priority = 2" << " Priority: Medium" << 0;
    c.priorityOn = false;  // switched back to All: the value stays but is not used
    QTest::newRow("priority back to all") << c << "" << "NONE" << 0;
    c = {};
    c.categoryOn = true;
    c.category = QStringLiteral("Home   ");
    // Trailing blanks are trimmed from both the quoted literal and the title.
    QTest::newRow("category trailing blanks") << c << "TMS:Category = 'Home'" << " Category: Home" << 0;
    c.category = QStringLiteral("O'Brien");
    // Inside the quoted literal the apostrophe is doubled, but the title keeps it single.
    QTest::newRow("apostrophe written twice") << c << "TMS:Category = 'O''Brien'" << " Category: O'Brien" << 0;
    c = {};
    // A date choice is {on, from, to}; a bound of 0 is left out, so only the <= term appears.
    // Titles write dates month first, padding the month with a blank (" 3/01/2026") and the day
    // with a zero.
    c.dueDate = {true, 0, d2};
    QTest::newRow("due date to only") << c << QStringLiteral("TMS:DueDate <= %1").arg(d2) << "Due Date: <= 12/31/2026" << 0;
    c.dueDate = {true, d1, 0};
    c.priorityOn = true;
    c.priority = 1;
    // Terms are joined by AND in row order, Priority before DueDate, and the titles are joined by
    // one blank.
    QTest::newRow("priority and due from") << c << QStringLiteral("TMS:Priority = 1 AND TMS:DueDate >= %1").arg(d1)
                                           << " Priority: High Due Date: >=  3/01/2026" << 0;
    c = {};
    // Status 7 reads as Cancelled; a date row with both bounds set yields a >= and a <= term.
    c.statusOn = c.ownerOn = c.companyOn = true;
    c.status = 7;
    c.owner = QStringLiteral("Smith");
    c.company = QStringLiteral("Acme");
    c.enterDate = {true, d1, d2};
    QTest::newRow("status owner company enter")
        << c << QStringLiteral("TMS:Status = 7 AND TMS:Owner = 'Smith' AND TMS:Company = 'Acme' AND TMS:EnterDate >= %1 AND TMS:EnterDate <= %2").arg(d1).arg(d2)
        << " Status: Cancelled Owner: Smith Company: Acme Enter Date: >=  3/01/2026 <= 12/31/2026" << 0;
    c = {};
    c.startDate = {true, 0, 0};
    // A date row switched on with both bounds 0 counts as missing, and the expression and title
    // stay empty.
    QTest::newRow("both bounds 0") << c << "" << "" << int(MissingFilter::StartDate);
    c = {};
    c.priorityOn = c.statusOn = true;
    // With two rows on and no values, only the first, Priority, is reported.
    QTest::newRow("two missing, first reported") << c << "" << "" << int(MissingFilter::Priority);
    c = {};
    c.companyOn = true;
    c.company = QStringLiteral("   ");
    // A company of blanks alone counts as missing, since trimming leaves nothing.
    QTest::newRow("blank company") << c << "" << "" << int(MissingFilter::Company);
}

void ReportPickerTest::builder() {
    QFETCH(FilterChoices, choices);
    QFETCH(QString, expression);
    QFETCH(QString, title);
    QFETCH(int, missing);
    const BuiltFilter built = buildReportFilter(choices);
    QCOMPARE(int(built.missing), missing);
    QCOMPARE(built.expression, expression);
    // The title keeps its leading blank except where none is expected.
    QCOMPARE(built.title.trimmed(), title.trimmed());
    // Any title with content must begin with a blank; the trimmed comparison above would not catch
    // its loss.
    if (!title.isEmpty() && title != QLatin1String("NONE")) QVERIFY(built.title.startsWith(QLatin1Char(' ')));
    // What the picker builds, the reports can read.
    if (!missing) Filter::parse(built.expression);
}

// Each filter row has choice :1 (All) and :2 (a value); the row's value controls are enabled only
// while :2 is checked.
void ReportPickerTest::rowsSwitchTheirControls() {
    ReportPicker picker(*ctx_, nullptr);
    picker.show();
    checkIconButtonsNamed(&picker);
    auto* value = picker.findChild<QComboBox*>(QStringLiteral("?FLT:CategoryVal"));
    QCOMPARE(value->count(), 3);
    QCOMPARE(value->itemText(0), QStringLiteral("Home"));
    const QStringList dueControls{"?FLT:BDueDate", "?FLT:BDueDatePopup", "?FLT:DueDateToPrompt", "?FLT:EDueDate", "?FLT:EDueDatePopup"};
    // The due date row starts on All, so its two date boxes, their popup buttons and the "to"
    // prompt are all disabled.
    for (const QString& n : dueControls) QVERIFY2(!picker.findChild<QWidget*>(n)->isEnabled(), qPrintable(n));
    QVERIFY(!value->isEnabled());
    picker.findChild<QRadioButton*>(QStringLiteral("?FLT:Category:2"))->click();
    QVERIFY(value->isEnabled());
    // Picking O'Brien, switching to All and back shows the value survives the switch, while
    // choices() reports the row off in between.
    value->setCurrentIndex(1);
    picker.findChild<QRadioButton*>(QStringLiteral("?FLT:Category:1"))->click();
    QVERIFY(!value->isEnabled());
    QCOMPARE(picker.choices().categoryOn, false);
    picker.findChild<QRadioButton*>(QStringLiteral("?FLT:Category:2"))->click();
    QCOMPARE(picker.choices().category, QStringLiteral("O'Brien"));
    picker.findChild<QRadioButton*>(QStringLiteral("?FLT:DueDate:2"))->click();
    for (const QString& n : dueControls) QVERIFY2(picker.findChild<QWidget*>(n)->isEnabled(), qPrintable(n));
}

// Columns: the choices to check, the expected message text, and the object name expected to hold
// focus after the message is dismissed.
void ReportPickerTest::missingValueMessage_data() {
    QTest::addColumn<QStringList>("switchOn");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focus");
    QTest::newRow("priority and status") << QStringList{"?FLT:Priority:2", "?FLT:Status:2"} << "Select Priority Filter" << "?FLT:PriorityVal";
    QTest::newRow("owner") << QStringList{"?FLT:Owner:2"} << "Select Owner Filter" << "?FLT:OwnerVal";
    // For a date row the focus goes to the "from" popup button, not to a date box.
    QTest::newRow("close date") << QStringList{"?FLT:CloseDate:2"} << "Select Close Date Filter" << "?FLT:BCloseDatePopup";
}

void ReportPickerTest::missingValueMessage() {
    QFETCH(QStringList, switchOn);
    QFETCH(QString, text);
    QFETCH(QString, focus);
    ReportPicker picker(*ctx_, nullptr);
    picker.show();
    QVERIFY(QTest::qWaitForWindowActive(&picker));
    for (const QString& n : switchOn) picker.findChild<QRadioButton*>(n)->click();
    SeenMessage seen;
    // The answer is armed before the click, because the message box is modal and would otherwise
    // block the click.
    answerMessage(QMessageBox::Ok, &seen);
    picker.findChild<QPushButton*>(QStringLiteral("?OK"))->click();
    QCOMPARE(seen.caption, QStringLiteral("Missing Filter Option"));
    QCOMPARE(seen.text, text);
    // The window's focus (the offscreen platform may not give it back its activation).
    QVERIFY(picker.focusWidget());
    QCOMPARE(picker.focusWidget()->objectName(), focus);
    // The picker stays open after the message so the row can be filled in.
    QVERIFY(picker.isVisible());
}

void ReportPickerTest::datePopupStartsToday() {
    ReportPicker picker(*ctx_, nullptr);
    picker.show();
    picker.findChild<QRadioButton*>(QStringLiteral("?FLT:StartDate:2"))->click();
    QString header;
    // The calendar is modal, so the handler is set before the click; it records the window title
    // and header, then picks today.
    answerModal([&](QWidget* w) {
        header = w->windowTitle() + QLatin1Char('|') + static_cast<Calendar*>(w)->headerText();
        static_cast<Calendar*>(w)->chooseToday();
    });
    // The E popup sets the "to" bound, so today lands in EStartDate and in startDate.to.
    picker.findChild<QPushButton*>(QStringLiteral("?FLT:EStartDatePopup"))->click();
    const CalendarDate now = calendarDate(today());
    // The expected header is built from today's month and year, so the check holds on any run
    // date.
    QCOMPARE(header, QStringLiteral("Select Date|") + Calendar::headerFor(int(now.month), now.year));
    QCOMPARE(picker.findChild<DateSpinBox*>(QStringLiteral("?FLT:EStartDate"))->value(), today());
    QCOMPARE(picker.choices().startDate.to, today());
}

void ReportPickerTest::previewFromPickerAndStayOpen() {
    ReportPicker picker(*ctx_, nullptr);
    picker.show();
    picker.findChild<QRadioButton*>(QStringLiteral("?ReportType:4"))->click();
    picker.findChild<QRadioButton*>(QStringLiteral("?ReportStyle:2"))->click();
    picker.findChild<QRadioButton*>(QStringLiteral("?FLT:Category:2"))->click();
    picker.findChild<QComboBox*>(QStringLiteral("?FLT:CategoryVal"))->setCurrentIndex(1);  // O'Brien
    QStringList descriptions, filterTitle;
    QString caption;
    // Opening the preview from the OK click is modal, so the click returns only after it closes.
    // The timer re-arms every 10 ms until the preview is the active modal widget, reads its
    // caption and shown page, then rejects it to let the click return.
    std::function<void()> waitForPreview = [&] {
        QTimer::singleShot(10, [&] {
            auto* w = qobject_cast<PreviewWindow*>(QApplication::activeModalWidget());
            if (!w) return waitForPreview();
            caption = w->windowTitle();
            descriptions = textsOf({w->shownPage()}, QStringLiteral("?TMS:TaskDescription"));
            filterTitle = textsOf({w->shownPage()}, QStringLiteral("?ReportFilterTitle"));
            w->reject();
        });
    };
    waitForPreview();
    picker.findChild<QPushButton*>(QStringLiteral("?OK"))->click();
    QCOMPARE(caption, QStringLiteral("Print Preview - Ostrelin Summary Report - Tasks Sorted by Category"));
    QCOMPARE(descriptions, QStringList{"Call O'Brien"});
    // The report prints the builder's title, leading blank included.
    QCOMPARE(filterTitle, QStringList{" Category: O'Brien"});
    QVERIFY(picker.isVisible());
    // The picker keeps the report type chosen as ?ReportType:4 after the preview closes.
    QCOMPARE(picker.reportOrder(), 4);
}

// Tab from a row's choice reaches that row's values; each value control
// has its row's name for screen readers.
void ReportPickerTest::keyboardGoesThroughEachRow() {
    ReportPicker picker(*ctx_, nullptr);
    picker.show();
    picker.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&picker));
    const struct {
        const char* option;
        // In the due date row Tab skips the "to" prompt between the two date boxes.
        QStringList next;  // what Tab reaches from the row's second choice, in order
    } rows[] = {{"?FLT:Priority:2", {"?FLT:PriorityVal"}},
                {"?FLT:Company:2", {"?FLT:CompanyVal"}},
                {"?FLT:DueDate:2", {"?FLT:BDueDate", "?FLT:BDueDatePopup", "?FLT:EDueDate", "?FLT:EDueDatePopup"}}};
    for (const auto& row : rows) {
        auto* option = picker.findChild<QRadioButton*>(QString::fromLatin1(row.option));
        option->click();
        // click() alone does not move keyboard focus, so it is set before Tab is sent.
        option->setFocus();
        for (const QString& name : row.next) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
        }
    }
    int named = 0;
    for (QWidget* w : picker.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        // A value control is any ?FLT: widget ending in Val, or any ?FLT: date box; all 13 must
        // have an accessible name.
        const bool value = (name.startsWith(QLatin1String("?FLT:")) && name.endsWith(QLatin1String("Val"))) ||
                           (qobject_cast<DateSpinBox*>(w) && name.startsWith(QLatin1String("?FLT:")));
        if (!value) continue;
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(name));
        ++named;
    }
    QCOMPARE(named, 13);
}

void ReportPickerTest::mistypedRangeDateRunsNothing_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("named");
    // Day-first text is not a valid date here, and the message quotes it after the row and bound
    // names.
    QTest::newRow("due date from, day first") << "DueDate" << "?FLT:BDueDate" << "The Due Date from \"31/12/2026\"";
    QTest::newRow("close date to, day first") << "CloseDate" << "?FLT:ECloseDate" << "The Close Date to \"31/12/2026\"";
}

// A range date that is not a date is named, gets the focus, and no report runs.
void ReportPickerTest::mistypedRangeDateRunsNothing() {
    QFETCH(QString, row);
    QFETCH(QString, box);
    QFETCH(QString, named);
    ReportPicker picker(*ctx_, nullptr);
    picker.show();
    picker.findChild<QRadioButton*>(QStringLiteral("?FLT:%1:2").arg(row))->click();
    auto* date = picker.findChild<DateSpinBox*>(box);
    // The text goes straight into the line edit, so it is only checked when OK is pressed.
    date->findChild<QLineEdit*>()->setText(QStringLiteral("31/12/2026"));
    // Records the windows shown from here on, so the check below can show no preview or progress
    // window opened.
    ShownWindows shown;
    SeenMessage seen;
    answerMessage(QMessageBox::Ok, &seen);
    picker.findChild<QPushButton*>(QStringLiteral("?OK"))->click();
    QCOMPARE(seen.name, QStringLiteral("InvalidDate"));
    QVERIFY2(seen.text.startsWith(named), qPrintable(seen.text));
    QCOMPARE(picker.focusWidget(), date);
    // The mistyped text is left in place so it can be corrected.
    QCOMPARE(date->findChild<QLineEdit*>()->text(), QStringLiteral("31/12/2026"));
    QVERIFY(!shown.names.contains(QStringLiteral("PreviewWindow")) && !shown.names.contains(QStringLiteral("ReportProgress")));
    QVERIFY(picker.isVisible());
}

QTEST_MAIN(ReportPickerTest)
#include "tst_report_picker.moc"
