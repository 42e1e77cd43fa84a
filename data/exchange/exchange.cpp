/*
 * Names the exchange format from a word or from a file's first bytes. exchangeFormatOfFile opens
 * the path and hands the open file to exchangeFormatOf, which only peeks, so the chosen reader
 * still starts at the file's first byte.
 */
#include "data/exchange/exchange.h"

#include "data/settings/input_file.h"

#include <QFile>

namespace ostrelin {

std::optional<ExchangeFormat> exchangeFormatNamed(QStringView word) {
    if (word.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0) return ExchangeFormat::Csv;
    if (word.compare(QLatin1String("ics"), Qt::CaseInsensitive) == 0) return ExchangeFormat::ICalendar;
    return std::nullopt;
}

ExchangeFormat exchangeFormatOfFile(const QString& path) {
    QFile file;
    if (!openReadableFile(path, file).ok()) return ExchangeFormat::Csv;  // the reader reports why it cannot be read
    return exchangeFormatOf(file);
}

ExchangeFormat exchangeFormatOf(QIODevice& file) {
    QByteArray start = file.peek(64);
    if (start.startsWith("\xEF\xBB\xBF")) start.remove(0, 3);
    // Leading blanks and letter case are ignored: "  begin:vcalendar" gives ICalendar.
    return start.trimmed().toUpper().startsWith("BEGIN:VCALENDAR") ? ExchangeFormat::ICalendar : ExchangeFormat::Csv;
}

}  // namespace ostrelin
