#pragma once
// Display pictures shared by every window and report.
#include <QString>
#include <optional>

namespace ostrelin {

QString formatD2(qint32 dayNumber);   // @D2:  "mm/dd/yyyy", month's leading zero shown as a space
QString formatD2B(qint32 dayNumber);  // @D2B: as @D2, but 0 shows as an empty text
QString formatS(const QString& text, int width);  // @sN: at most N characters
QString formatN3(qint64 value);       // @n3: right-aligned in 3 positions, "###" when it does not fit
QString formatN4(qint64 value);       // @N4: right-aligned in 4 positions, "####" when it does not fit

// Reads a date typed as month/day/year (blanks allowed, 4-digit year).
// An empty text is 0 (no date); an impossible date gives nullopt.
std::optional<qint32> parseD2(const QString& text);

}  // namespace ostrelin
