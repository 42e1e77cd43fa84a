/*
 * Converts between calendar dates and day numbers counted from 28 December 1800, which is day 0,
 * using the civil calendar of std::chrono.
 */
#include "data/core/dates.h"

#include <QDate>
#include <chrono>

namespace ostrelin {
namespace {
using namespace std::chrono;

constexpr sys_days dayZero = sys_days{year{1800} / December / 28};

}  // namespace

qint32 dayNumber(int y, unsigned m, unsigned d) {
    const sys_days date{year{y} / month{m} / day{d}};
    return static_cast<qint32>((date - dayZero).count());
}

std::optional<qint32> dayNumberIfValid(int y, unsigned m, unsigned d) {
    const year_month_day ymd{year{y}, month{m}, day{d}};
    // Rejects impossible dates such as 30 February, and years outside 1801..9999; 1 January 1801
    // comes out as 4.
    if (!ymd.ok() || y < 1801 || y > 9999) return std::nullopt;
    return static_cast<qint32>((sys_days{ymd} - dayZero).count());
}

qint32 lastDayNumber() { return dayNumber(9999, 12, 31); }

CalendarDate calendarDate(qint32 n) {
    const year_month_day ymd{dayZero + days{n}};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day())};
}

// Brings the remainder into 0..6 for negative numbers too: -1 gives 6, the same as day 6.
int weekday(qint32 n) { return ((n % 7) + 7) % 7; }

qint32 today() {
    const QDate d = QDate::currentDate();
    return dayNumber(d.year(), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

}  // namespace ostrelin
