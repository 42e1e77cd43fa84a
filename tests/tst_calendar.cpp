// The month calendar: the grid of a month, the header, stepping by month
// and year with their wraps, and what it returns.
#include "data/core/dates.h"
#include "forms/calendar.h"
#include "gui_support.h"

#include <QPushButton>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Collects the text of every shown day button, walking all 42 (six rows of seven) in order, so a
// correctly laid out month reads "1", "2", and so on.
QStringList visibleDays(const Calendar& c) {
    QStringList days;
    for (int i = 1; i <= 42; ++i)
        if (!c.dayButton(i)->isHidden()) days << c.dayButton(i)->text();
    return days;
}

// Finds a child button by its object name and clicks it. A name that matches nothing stops the
// whole run with qFatal rather than failing one check, since every caller passes a fixed name.
void click(Calendar& c, const char* name) {
    auto* b = c.findChild<QPushButton*>(QString::fromLatin1(name));
    if (!b) qFatal("no button %s", name);
    b->click();
}

}  // namespace

// Each slot drives a Calendar, either built directly or opened through pickDate, and reads its
// header, day buttons, focus and result.
class CalendarTest : public QObject {
    Q_OBJECT
private slots:
    void grid_data();
    void grid();
    void stepping();
    void returnedValues_data();
    void returnedValues();
    void beforeTheFirstDate();
    void keysAndTooltips();
    void focusStaysOnTheDay_data();
    void focusStaysOnTheDay();
    void enterPicksTheFocusedDay();
};

void CalendarTest::grid_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    // The 1-based day button that shows day 1. The rows imply that weeks start on Sunday: 1 March
    // 2026 is a Sunday and lands on button 1, and 1 August 2026 is a Saturday and lands on button
    // 7.
    QTest::addColumn<int>("firstButton");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("header");
    QTest::newRow("day 1 a Sunday") << 2026 << 3 << 1 << 31 << "March 2026";
    QTest::newRow("day 1 a Saturday") << 2026 << 8 << 7 << 31 << "August 2026";
    QTest::newRow("leap February") << 2028 << 2 << 3 << 29 << "February 2028";
    // May 2026 starts on button 6, so day 31 falls on button 6 + 31 - 1 = 36, the first button of
    // the sixth row.
    QTest::newRow("31 days from a Friday: sixth row") << 2026 << 5 << 6 << 31 << "May 2026";
    QTest::newRow("first month") << 1801 << 1 << 5 << 31 << "January 1801";
}

void CalendarTest::grid() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, firstButton);
    QFETCH(int, days);
    QFETCH(QString, header);
    // The calendar opens on the 15th, a day every month has, so only the month and year decide the
    // grid.
    Calendar c(nullptr, dayNumber(year, unsigned(month), 15), QStringLiteral("Select Date"));
    QCOMPARE(c.headerText(), header);
    QCOMPARE(c.firstDayButton(), firstButton);
    QStringList expected;
    for (int d = 1; d <= days; ++d) expected << QString::number(d);
    QCOMPARE(visibleDays(c), expected);
    QCOMPARE(c.dayButton(firstButton)->text(), QStringLiteral("1"));
    // Button 42 is shown only when the month's last day reaches it, that is when firstButton +
    // days - 1 is 42; no row here does, so it stays hidden each time.
    QCOMPARE(!c.dayButton(42)->isHidden(), firstButton + days - 1 == 42);
    // The button just before day 1 must be hidden, so the leading blanks show nothing.
    if (firstButton > 1) QVERIFY(c.dayButton(firstButton - 1)->isHidden());
}

void CalendarTest::stepping() {
    Calendar c(nullptr, dayNumber(2026, 12, 5), QStringLiteral("Select Date"));
    // From December, the next month wraps to January of the following year.
    click(c, "?NextMonth");
    QCOMPARE(c.headerText(), QStringLiteral("January 2027"));
    click(c, "?PrevMonth");
    click(c, "?PrevMonth");
    QCOMPARE(c.headerText(), QStringLiteral("November 2026"));
    // February 2100 through the month buttons: 28 days.
    for (int i = 0; i < 12 * 73 + 3; ++i) click(c, "?NextMonth");
    QCOMPARE(c.headerText(), QStringLiteral("February 2100"));
    QCOMPARE(visibleDays(c).size(), 28);
    // The year buttons wrap between 1801 and 2099.
    Calendar y(nullptr, dayNumber(1801, 6, 1), QStringLiteral("Select Date"));
    // Stepping back a year from 1801 wraps to 2099 with the month kept, and stepping forward from
    // 2099 wraps back to 1801.
    click(y, "?PrevYear");
    QCOMPARE(y.headerText(), QStringLiteral("June 2099"));
    click(y, "?NextYear");
    QCOMPARE(y.headerText(), QStringLiteral("June 1801"));
    QCOMPARE(y.result(), dayNumber(1801, 6, 1));  // stepping chooses nothing
}

void CalendarTest::returnedValues_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");
    // Every row except "cancel from 0" starts on 15 March 2026; a start of 0 opens with no date.
    const int march15 = dayNumber(2026, 3, 15);
    QTest::newRow("cancel") << march15 << "cancel" << march15;
    QTest::newRow("cancel after stepping") << march15 << "step, cancel" << march15;
    QTest::newRow("cancel from 0") << 0 << "cancel" << 0;
    QTest::newRow("close box") << march15 << "close" << march15;
    // Two NextMonth clicks take March to May, and button firstDayButton() + 6 is day 7, so the
    // result is 7 May 2026.
    QTest::newRow("day 7 two months on") << march15 << "step, day 7" << int(dayNumber(2026, 5, 7));
    // Even after stepping away, Today returns today's date, not a day of the shown month.
    QTest::newRow("today") << march15 << "step, today" << int(today());
}

void CalendarTest::returnedValues() {
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(int, expected);
    // Starts at -1, which no expected value here equals, so a pickDate that never assigns would
    // show up.
    qint32 result = -1;
    // The callback receives the dialog that pickDate opens, checks it, and then closes it one way
    // or another so that pickDate can return.
    whenModalOpens([&](QWidget* w) {
        auto* c = qobject_cast<Calendar*>(w);
        QVERIFY(c);
        // A check that fails below must not leave the calendar open.
        const auto closeAnyway = qScopeGuard([c] { if (c->isVisible()) c->reject(); });
        QCOMPARE(c->windowTitle(), QStringLiteral("Select Date"));
        // With start 0 the calendar shows the current month and puts focus on today's button. The
        // focus arrives through the event loop, hence QTRY_COMPARE.
        if (start == 0) {
            const CalendarDate now = calendarDate(today());
            QCOMPARE(c->headerText(), Calendar::headerFor(int(now.month), now.year));
            QTRY_COMPARE(QApplication::focusWidget(), c->dayButton(c->firstDayButton() + int(now.day) - 1));
        }
        if (action.startsWith(QLatin1String("step"))) {
            click(*c, "?NextMonth");
            click(*c, "?NextMonth");
        }
        if (action.endsWith(QLatin1String("cancel"))) click(*c, "?Close");
        else if (action == QLatin1String("close")) c->close();
        else if (action.endsWith(QLatin1String("today"))) click(*c, "?Today");
        else c->dayButton(c->firstDayButton() + 6)->click();
    });
    // The title passed here has trailing spaces, yet the check inside the callback expects exactly
    // "Select Date".
    result = pickDate(nullptr, start, QStringLiteral("Select Date  "));
    QCOMPARE(result, qint32(expected));
}

// Stepping back from January 1801 reaches a month without a real date: it
// shows, but none of its days can be chosen.
void CalendarTest::beforeTheFirstDate() {
    // An empty title must give "Select Date", as the next check shows.
    Calendar c(nullptr, dayNumber(1801, 1, 10), QString());
    QCOMPARE(c.windowTitle(), QStringLiteral("Select Date"));
    click(c, "?PrevMonth");
    QCOMPARE(c.headerText(), QStringLiteral("December 1800"));
    QCOMPARE(visibleDays(c).size(), 31);
    // Every shown day of December 1800 must be disabled; hidden buttons are not checked.
    for (int i = 1; i <= 42; ++i)
        if (!c.dayButton(i)->isHidden()) QVERIFY(!c.dayButton(i)->isEnabled());
    click(c, "?NextMonth");
    QVERIFY(c.dayButton(c.firstDayButton())->isEnabled());
}

void CalendarTest::keysAndTooltips() {
    Calendar c(nullptr, dayNumber(2026, 3, 15), QStringLiteral("Select Date"));
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    checkIconButtonsNamed(&c);
    // PageDown steps one month, and with Control one year. PageUp undoes each in turn, which
    // brings the header back to March 2026.
    QTest::keyClick(&c, Qt::Key_PageDown);
    QCOMPARE(c.headerText(), QStringLiteral("April 2026"));
    QTest::keyClick(&c, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(c.headerText(), QStringLiteral("April 2027"));
    QTest::keyClick(&c, Qt::Key_PageUp, Qt::ControlModifier);
    QTest::keyClick(&c, Qt::Key_PageUp);
    QCOMPARE(c.headerText(), QStringLiteral("March 2026"));
    // A day's tooltip is its date in the system locale's short format, here 1 March 2026 on the
    // first day button.
    QCOMPARE(c.dayButton(c.firstDayButton())->toolTip(), QLocale::system().toString(QDate(2026, 3, 1), QLocale::ShortFormat));
    c.close();
}


void CalendarTest::focusStaysOnTheDay_data() {
    QTest::addColumn<int>("start");
    // Key and modifiers are kept as int columns and cast back to Qt::Key and Qt::KeyboardModifiers
    // in the test.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("chosen");  // by Space on the focused day
    QTest::newRow("next month, same day") << dayNumber(2026, 3, 15) << int(Qt::Key_PageDown) << 0 << dayNumber(2026, 4, 15);
    // The day is held to the target month's length: 31 March moves to 30 April, and 31 March
    // stepped back gives 28 February, since 2026 is not a leap year.
    QTest::newRow("into a shorter month") << dayNumber(2026, 3, 31) << int(Qt::Key_PageDown) << 0 << dayNumber(2026, 4, 30);
    QTest::newRow("previous month") << dayNumber(2026, 3, 31) << int(Qt::Key_PageUp) << 0 << dayNumber(2026, 2, 28);
    // Ctrl+PageDown steps a year. 2029 has no 29 February, so the leap day becomes the 28th.
    QTest::newRow("next year, leap day") << dayNumber(2028, 2, 29) << int(Qt::Key_PageDown) << int(Qt::ControlModifier)
                                         << dayNumber(2029, 2, 28);
}

// After stepping, Space chooses the day the user was on, not today.
void CalendarTest::focusStaysOnTheDay() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, chosen);
    Calendar c(nullptr, start, QStringLiteral("Select Date"));
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    QTest::keyClick(&c, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QWidget* focused = c.focusWidget();
    QVERIFY(focused);
    // After the key, the focused widget must be a day button, whose object name starts with
    // "?Button"; otherwise the message names whichever widget had focus.
    QVERIFY2(focused->objectName().startsWith(QLatin1String("?Button")), qPrintable(focused->objectName()));
    // Space clicks the focused day button, which sets the result without the mouse.
    QTest::keyClick(focused, Qt::Key_Space);
    QCOMPARE(c.result(), chosen);
}

// The focused day stands out from the flat days, and Enter picks it as Space does.
void CalendarTest::enterPicksTheFocusedDay() {
    Calendar c(nullptr, dayNumber(2026, 3, 15), QStringLiteral("Select Date"));
    c.show();
    // The window must be active, not just exposed, for keyboard focus and key clicks to reach the
    // day buttons.
    c.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&c));
    // Day 15 sits 14 buttons after day 1.
    QPushButton* day15 = c.dayButton(c.firstDayButton() + 14);
    QCOMPARE(day15->text(), QStringLiteral("15"));
    QTRY_COMPARE(QApplication::focusWidget(), day15);
    // Only the focused day is drawn raised; its neighbour, day 16, is flat.
    QVERIFY(!day15->isFlat());
    QVERIFY(c.dayButton(c.firstDayButton() + 15)->isFlat());
    // The Right arrow moves focus to day 16. The flat states swap once the focus change is
    // processed, hence QTRY_VERIFY.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTRY_VERIFY(!c.dayButton(c.firstDayButton() + 15)->isFlat());
    QVERIFY(day15->isFlat());
    // Return on the focused day chooses 16 March 2026 and closes the dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(c.result(), dayNumber(2026, 3, 16));
    QVERIFY(!c.isVisible());
}

QTEST_MAIN(CalendarTest)
#include "tst_calendar.moc"
