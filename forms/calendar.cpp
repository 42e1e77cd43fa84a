/*
 * A modal month sheet for picking a date, returned as a day number counted from 28 December 1800.
 * `fillGrid` lays the days of `month_`/`year_` on 42 buttons in six weekly rows, starting with
 * Sunday. The step buttons and Page Up/Down move the month or year and fill the grid again. A day
 * is chosen by clicking its button or by Today, which sets `result_` and accepts. Cancel leaves
 * `result_` at the date passed in.
 */
#include "forms/calendar.h"

#include "data/core/dates.h"
#include "ui/enter_key.h"
#include "ui/colours.h"
#include "ui/accessible.h"
#include "ui/dialog_units.h"
#include "ui/resources.h"

#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

namespace ostrelin {
namespace {

// Year steps wrap around: from 1801 back to 2099 and from 2099 forward to 1801.
constexpr int kFirstYear = 1801;
constexpr int kLastYear = 2099;  // the year buttons wrap between these

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Day number of day 1 of a month; months before 1801 give numbers below 4.
qint32 firstOfMonth(int month, int year) {
    const auto ymd = std::chrono::year_month_day{std::chrono::year{year} / month / 1};
    const auto origin = std::chrono::sys_days{std::chrono::year{1800} / 12 / 28};
    // Example: 1 January 1801 is 4 days after the origin, so it gives 4.
    return qint32((std::chrono::sys_days{ymd} - origin).count());
}

// The last day of the month, so leap years come out right: February 1900 gives 28 and February
// 2000 gives 29.
int daysInMonth(int month, int year) {
    return int(unsigned(std::chrono::year_month_day_last{std::chrono::year{year} / std::chrono::month(unsigned(month)) /
                                                         std::chrono::last}
                           .day()));
}

// A day of the month sheet: flat, raised while it has the focus. (Its own
// focus handlers, unlike an event filter, are no longer called once the
// button is being destroyed.)
class DayButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // The flat look returns on focus-out, so only the focused day looks like a button.
    void focusInEvent(QFocusEvent* event) override {
        setFlat(false);
        QPushButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        setFlat(true);
        QPushButton::focusOutEvent(event);
    }
};

// The weekday of any day number, also of those before day 0.
int weekdayOf(qint32 day) { return ((day % 7) + 7) % 7; }

// When a button is passed in, such as a `DayButton`, it is set up in place of a new plain one.
QPushButton* flatButton(QWidget* parent, const QString& name, const QString& text, const QRect& place,
                        QPushButton* b = nullptr) {
    if (!b) b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setAutoDefault(false);
    b->setGeometry(place);
    return b;
}

}  // namespace

// The dialog's result is read once `exec` returns, whether a day was chosen or not.
qint32 pickDate(QWidget* parent, qint32 date, const QString& caption) {
    Calendar calendar(parent, date, caption);
    calendar.exec();
    return calendar.result();
}

QString Calendar::headerFor(int month, int year) {
    return QString::fromLatin1(kMonthNames[month - 1]) + QLatin1Char(' ') + QString::number(year);
}

// A zero date opens at today, but `result_` keeps the given date, so cancelling gives back exactly
// what came in.
Calendar::Calendar(QWidget* parent, qint32 date, const QString& caption)
    : QDialog(parent), start_(date == 0 ? today() : date), result_(date) {
    pressFocusedButtonOnEnter(this);
    ensureResources();
    setObjectName(QStringLiteral("Calendar"));
    QString title = caption;
    while (title.endsWith(QLatin1Char(' '))) title.chop(1);
    setWindowTitle(title.isEmpty() ? QStringLiteral("Select Date") : title);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const DialogUnits du(*this);
    setFixedSize(du.x(143), du.y(144));

    // The start date is clamped into the range a task can hold, so the first month shown always
    // exists.
    const CalendarDate shown = calendarDate(std::clamp(start_, kFirstDay, lastDayNumber()));
    month_ = int(shown.month);
    year_ = shown.year;

    header_ = new QLabel(this);
    header_->setObjectName(QStringLiteral("?Header"));
    header_->setAlignment(Qt::AlignCenter);
    keepDarkText(header_);  // on the light title band
    header_->setGeometry(du.rect(32, 11, 77, 10));
    const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int c = 0; c < 7; ++c) {
        auto* name = new QLabel(QString::fromLatin1(weekdays[c]), this);
        name->setObjectName(QStringLiteral("?String%1").arg(c + 1));
        name->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        name->setGeometry(du.rect(12 + 17 * c, 22, 17, 10));
        name->setAlignment(Qt::AlignCenter);
    }
    // 42 buttons cover six weeks, enough for any month. Row r and column c sit at dialog units (12
    // + 17c, 33 + 15r).
    for (int i = 0; i < 42; ++i) {
        const int r = i / 7, c = i % 7;
        days_[i] = flatButton(this, QStringLiteral("?Button%1").arg(i + 1), QString(), du.rect(12 + 17 * c, 33 + 15 * r, 17, 15),
                              new DayButton(this));
        keepDarkText(days_[i]);  // on the light month sheet
        // The button's text is read at click time, so the handler stays correct after each refill.
        connect(days_[i], &QPushButton::clicked, this, [this, i] { chooseDay(days_[i]->text().toInt()); });
    }
    auto* todayButton = flatButton(this, QStringLiteral("?Today"), QStringLiteral("&Today"), du.rect(6, 125, 48, 14));
    todayButton->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    connect(todayButton, &QPushButton::clicked, this, &Calendar::chooseToday);
    auto* cancel = flatButton(this, QStringLiteral("?Close"), QStringLiteral("Cancel"), du.rect(89, 125, 48, 14));
    cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    const struct {
        const char* name;
        const char* tip;
        int x;
        const char* text;
        void (Calendar::*slot)();
    } steps[] = {
        {"?PrevYear", "Previous Year", 7, "\u00ab", &Calendar::previousYear},
        {"?PrevMonth", "Previous month", 20, "\u2039", &Calendar::previousMonth},
        {"?NextMonth", "Next month", 110, "\u203a", &Calendar::nextMonth},
        {"?NextYear", "Next year", 123, "\u00bb", &Calendar::nextYear},
    };
    for (const auto& s : steps) {
        auto* b = new QPushButton(QString::fromUtf8(s.text), this);
        b->setObjectName(QString::fromLatin1(s.name));
        nameButton(b, QString::fromLatin1(s.tip));
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);  // stepping never takes the focus from the grid
        b->setGeometry(du.rect(s.x, 9, 12, 12));
        connect(b, &QPushButton::clicked, this, s.slot);
    }
    fillGrid();
}

QString Calendar::headerText() const { return header_->text(); }

void Calendar::fillGrid() {
    const qint32 first = firstOfMonth(month_, year_);
    // This is the 1-based button of day 1. Day 0 is a Sunday, so 1 January 1801 (day 4) gives
    // button 5, the Thursday column.
    firstDayButton_ = 1 + weekdayOf(first);
    const int days = daysInMonth(month_, year_);
    const QLocale locale = QLocale::system();
    // The day that has the focus keeps it in the new month (the last day of
    // a shorter month), before hiding its button sends the focus elsewhere.
    int focusedDay = 0;
    for (QPushButton* b : days_)
        if (b->hasFocus()) focusedDay = b->text().toInt();
    for (QPushButton* b : days_) {
        b->setText(QString());
        b->setToolTip(QString());
        b->setVisible(false);
    }
    for (int day = 1; day <= days; ++day) {
        // Button index = (firstDayButton_ - 1) + (day - 1). The largest is 7 + 31 - 2 = 36, within
        // the 42 buttons.
        QPushButton* b = days_[firstDayButton_ + day - 2];
        const qint32 number = first + day - 1;
        b->setText(QString::number(day));
        b->setVisible(true);
        // Days outside the dates a task can hold cannot be chosen.
        const bool real = number >= kFirstDay && number <= lastDayNumber();
        b->setEnabled(real);
        if (real) b->setToolTip(locale.toString(QDate(year_, month_, day), QLocale::ShortFormat));
    }
    // Example: with the focus on 31 January and a step to February 2001, the focus goes to the
    // 28th.
    if (focusedDay > 0) days_[firstDayButton_ + std::min(focusedDay, days) - 2]->setFocus();
    header_->setText(headerFor(month_, year_));
    update();
}

void Calendar::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const CalendarDate start = calendarDate(std::clamp(start_, kFirstDay, lastDayNumber()));
    // The start day is focused only when it is in the month shown. Its index follows the same rule
    // as `fillGrid`.
    if (start.year == year_ && int(start.month) == month_) days_[firstDayButton_ + int(start.day) - 2]->setFocus();
}

void Calendar::chooseDay(int dayOfMonth) {
    // A button without a day has empty text, which gives 0 and is ignored.
    if (dayOfMonth < 1) return;
    result_ = firstOfMonth(month_, year_) + dayOfMonth - 1;
    accept();
}

void Calendar::chooseToday() {
    const CalendarDate now = calendarDate(today());
    month_ = int(now.month);
    year_ = now.year;
    fillGrid();
    // The focus moves to today's button before the dialog closes.
    days_[firstDayButton_ + int(now.day) - 2]->setFocus();
    result_ = today();
    accept();
}

void Calendar::previousMonth() {
    if (--month_ < 1) {
        month_ = 12;
        --year_;
    }
    fillGrid();
}

void Calendar::nextMonth() {
    if (++month_ > 12) {
        month_ = 1;
        ++year_;
    }
    // Past the last representable date the grid stays where it is.
    if (firstOfMonth(month_, year_) > lastDayNumber()) previousMonth();
    else fillGrid();
}

void Calendar::previousYear() {
    // The year wraps without checking the month against the representable range. Day buttons
    // outside it are disabled by `fillGrid`.
    if (--year_ < kFirstYear) year_ = kLastYear;
    fillGrid();
}

void Calendar::nextYear() {
    if (++year_ > kLastYear) year_ = kFirstYear;
    fillGrid();
}

// Page Up and Page Down step by a month, with Ctrl by a year.
void Calendar::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Ctrl with Page Up or Page Down steps by a year instead of a month.
    if (event->key() == Qt::Key_PageUp) return ctrl ? previousYear() : previousMonth();
    if (event->key() == Qt::Key_PageDown) return ctrl ? nextYear() : nextMonth();
    QDialog::keyPressEvent(event);
}

void Calendar::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    const DialogUnits du(*this);
    QPainter p(this);
    p.setPen(Qt::white);
    p.setBrush(QColor(234, 234, 234));
    // The light sheet is drawn first. The later fills paint over it, and the title band over the
    // top of the weekday band (rows 21 to 23).
    p.drawRect(du.rect(6, 8, 131, 116));
    p.fillRect(du.rect(6, 21, 131, 12), QColor(0, 128, 192));   // behind the weekday names
    p.fillRect(du.rect(6, 6, 131, 17), QColor(0, 255, 255));    // the title band
    p.setPen(QPen(QColor(208, 208, 208), 2));
    // Eight lines mark the seven column edges, from 12 to 131 across and down six rows of 15, from
    // 33 to 123.
    for (int c = 0; c <= 7; ++c) p.drawLine(du.x(12 + 17 * c), du.y(33), du.x(12 + 17 * c), du.y(123));
    p.setPen(QColor(128, 128, 128));
    p.drawLine(du.x(10), du.y(32), du.x(132), du.y(32));
}

}  // namespace ostrelin
