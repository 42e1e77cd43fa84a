/*
 * Implements the shared display pictures over the day numbers of dates.h. Dates print as
 * month/day/year. Numbers are right-aligned in a fixed width, with hash marks when they overflow.
 * Typed dates are read back into day numbers.
 */
#include "data/core/pictures.h"

#include "data/core/dates.h"

#include <QRegularExpression>

namespace ostrelin {
namespace {

QString formatNumber(qint64 value, int width) {
    const QString digits = QString::number(value);
    // Example: 1234 at width 3 gives "###"; -5 gives " -5", because the sign takes a position.
    if (digits.size() > width) return QString(width, QLatin1Char('#'));
    return digits.rightJustified(width, QLatin1Char(' '));
}

}  // namespace

QString formatD2(qint32 n) {
    const CalendarDate d = calendarDate(n);
    return QStringLiteral("%1/%2/%3")
        .arg(d.month, 2, 10, QLatin1Char(' '))
        .arg(d.day, 2, 10, QLatin1Char('0'))
        .arg(d.year, 4, 10, QLatin1Char('0'));
}

QString formatD2B(qint32 n) { return n == 0 ? QString() : formatD2(n); }

QString formatS(const QString& text, int width) { return text.left(width); }

QString formatN3(qint64 value) { return formatNumber(value, 3); }
QString formatN4(qint64 value) { return formatNumber(value, 4); }

std::optional<qint32> parseD2(const QString& text) {
    const QString t = text.trimmed();
    // A blank entry is day 0, meaning no date.
    if (t.isEmpty()) return 0;
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,2})\\s*/\\s*(\\d{1,2})\\s*/\\s*(\\d{4})$"));
    const auto m = form.match(t);
    if (!m.hasMatch()) return std::nullopt;
    // Group 3 is the year, 1 the month and 2 the day; a form that matches but names no real day,
    // such as 2/30/2023, gives nullopt.
    return dayNumberIfValid(m.captured(3).toInt(), m.captured(1).toUInt(), m.captured(2).toUInt());
}

}  // namespace ostrelin
