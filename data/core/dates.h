#pragma once
// Dates are whole day numbers: day 4 is 1 January 1801, 0 means "no date".
#include <QtGlobal>
#include <optional>

namespace ostrelin {

struct CalendarDate {
    int year = 0;
    unsigned month = 0;  // 1..12
    unsigned day = 0;    // 1..31
};

// Day numbers 4 (1 Jan 1801) through this one (31 Dec 9999) are real dates.
constexpr qint32 kFirstDay = 4;
qint32 lastDayNumber();

qint32 dayNumber(int year, unsigned month, unsigned day);  // year/month/day must be valid
std::optional<qint32> dayNumberIfValid(int year, unsigned month, unsigned day);
CalendarDate calendarDate(qint32 dayNumber);
int weekday(qint32 dayNumber);  // 0 = Sunday
qint32 today();                 // the local calendar day

}  // namespace ostrelin
