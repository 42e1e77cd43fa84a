// Day numbers, codes and the display pictures.
#include "data/store/schema.h"

#include <QtTest>

using namespace ostrelin;

// Each slot is a QtTest case; a slot ending in _data fills the table of rows that the slot of the
// same name without the suffix runs once per row, reading each column with QFETCH.
class DatesPicturesTest : public QObject {
    Q_OBJECT
private slots:
    void dayNumbers_data();
    void dayNumbers();
    void pictures_data();
    void pictures();
    void typedDates_data();
    void typedDates();
    void codeTexts();
};

void DatesPicturesTest::dayNumbers_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("weekday");
    QTest::newRow("day zero") << 1800 << 12 << 28 << 0 << 0;
    QTest::newRow("first real day") << 1801 << 1 << 1 << 4 << 4;
    QTest::newRow("22 Oct 2003") << 2003 << 10 << 22 << 74077 << 3;
    // 2000 is divisible by 400 and so has a 29 February. 2100 is divisible by 100 but not by 400,
    // so its 1 March follows 28 February directly.
    QTest::newRow("leap day 2000") << 2000 << 2 << 29 << 72746 << 2;
    QTest::newRow("not a leap day 2100") << 2100 << 3 << 1 << 109271 << 1;
}

void DatesPicturesTest::dayNumbers() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, number);
    QFETCH(int, weekday);
    // Each row is checked both ways: date to number, then number back to date, and the weekday is
    // checked twice.
    QCOMPARE(dayNumber(year, unsigned(month), unsigned(day)), number);
    const CalendarDate d = calendarDate(number);
    QCOMPARE(d.year, year);
    QCOMPARE(int(d.month), month);
    QCOMPARE(int(d.day), day);
    // The qualification is needed because the local QFETCH variable named weekday hides the
    // function of the same name.
    QCOMPARE(ostrelin::weekday(number), weekday);
    // QDate::dayOfWeek gives 1 for Monday to 7 for Sunday; % 7 turns Sunday into 0, matching the
    // numbering above.
    QCOMPARE(QDate(year, month, day).dayOfWeek() % 7, weekday);
}

// The pictures are formatted here, as the rows are built, and pictures() only compares each result
// with its expected text.
void DatesPicturesTest::pictures_data() {
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("expected");
    // @D2 pads a one-digit month with a blank but always gives the day two digits.
    QTest::newRow("@D2 single-digit month") << formatD2(dayNumber(2003, 5, 1)) << " 5/01/2003";
    QTest::newRow("@D2 two-digit month") << formatD2(74077) << "10/22/2003";
    QTest::newRow("@D2B zero is blank") << formatD2B(0) << "";
    QTest::newRow("@D2B a date") << formatD2B(74077) << "10/22/2003";
    QTest::newRow("@s5 clips") << formatS(QStringLiteral("abcdefgh"), 5) << "abcde";
    QTest::newRow("@n3") << formatN3(7) << "  7";
    // A number wider than the picture fills the picture with # rather than being cut to three
    // digits.
    QTest::newRow("@n3 too wide") << formatN3(1000) << "###";
    QTest::newRow("@N4") << formatN4(1234) << "1234";
    // The minus sign counts toward the width of 4.
    QTest::newRow("@N4 negative") << formatN4(-12) << " -12";
}

void DatesPicturesTest::pictures() {
    QFETCH(QString, got);
    QFETCH(QString, expected);
    QCOMPARE(got, expected);
}

void DatesPicturesTest::typedDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");  // -1: refused
    QTest::newRow("as shown") << " 5/01/2003" << dayNumber(2003, 5, 1);
    QTest::newRow("no padding") << "10/22/2003" << 74077;
    // Blanks alone parse to 0, the number that means no date, and are not refused.
    QTest::newRow("empty is no date") << "  " << 0;
    QTest::newRow("30 February") << "2/30/2024" << -1;
    QTest::newRow("month 13") << "13/01/2024" << -1;
    // 1800-12-31 has day number 3, but typed dates before 1801 are refused.
    QTest::newRow("before 1801") << "12/31/1800" << -1;
    QTest::newRow("words") << "tomorrow" << -1;
}

void DatesPicturesTest::typedDates() {
    QFETCH(QString, text);
    QFETCH(int, number);
    const auto got = parseD2(text);
    if (number < 0) {
        QVERIFY(!got.has_value());
    } else {
        QVERIFY(got.has_value());
        QCOMPARE(*got, number);
    }
}

// Status codes 1 to kStatusCount name the list entries in order; 0 and 8 lie outside that range
// and give a null QString, as priority 4 does.
void DatesPicturesTest::codeTexts() {
    const QStringList list{"Pending", "Active", "Waiting", "On Hold", "Approval", "Completed", "Cancelled"};
    for (int code = 1; code <= kStatusCount; ++code) QCOMPARE(statusText(code), list[code - 1]);
    QCOMPARE(statusFormLabel(Waiting), QStringLiteral("Waiting on Someone Else"));
    QCOMPARE(statusFilterLabel(Waiting), QStringLiteral("Waiting On"));
    QCOMPARE(statusText(0), QString());
    QCOMPARE(statusText(8), QString());
    QCOMPARE(priorityText(High), QStringLiteral("High"));
    QCOMPARE(priorityText(Low), QStringLiteral("Low"));
    QCOMPARE(priorityText(4), QString());
    // Approval is not a closed status, even though it comes after Active; Completed and Cancelled
    // are.
    QVERIFY(!isClosedStatus(Approval));
    QVERIFY(isClosedStatus(Completed) && isClosedStatus(Cancelled));
}

QTEST_GUILESS_MAIN(DatesPicturesTest)
#include "tst_dates_pictures.moc"
