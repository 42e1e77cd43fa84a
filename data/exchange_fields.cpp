/*
 * Converts task fields between their stored values and the text used to exchange tasks. Dates
 * become YYYY-MM-DD. Priority and status codes become their names, or their number when they have
 * no name. Percent and UUID texts are checked and put in one form. Each parser returns
 * std::nullopt for text it rejects and a default for blank text, so callers can tell empty from
 * bad. Strict UTF-8 decoding and a check of a TaskRecord against the stored field widths sit
 * alongside.
 */
#include "data/exchange_fields.h"

#include <QUuid>

#include "data/codes.h"
#include "data/dates.h"
#include "data/tables.h"

#include <QStringDecoder>

namespace ostrelin {
namespace {

// Only plain decimal digits giving a value from 0 to most pass: the digit loop rejects any sign or
// blank, whatever toInt made of them. E.g. "05" gives 5, while "+5" fails, and "13" with most 12
// fails.
std::optional<int> wholeNumber(QStringView text, int most) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 0 || n > most) return std::nullopt;
    for (QChar c : text)
        if (!c.isDigit()) return std::nullopt;  // no sign, no blanks inside
    return n;
}

// Trimmed text is matched, ignoring letter case, against the names of codes 1 to count under each
// of the textKinds name functions, and the first match wins. Blank text gives empty, the field's
// default. Otherwise a whole number up to 255 is taken as the code itself, even beyond count, so a
// code written out by its number reads back.
std::optional<quint8> parseCode(QStringView text, int count, quint8 empty, QString (*const texts[])(int), int textKinds) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) return empty;
    for (int code = 1; code <= count; ++code)
        for (int k = 0; k < textKinds; ++k)
            if (t.compare(texts[k](code), Qt::CaseInsensitive) == 0) return quint8(code);
    if (const auto n = wholeNumber(t, 255)) return quint8(*n);
    return std::nullopt;
}

}  // namespace

// Day number 0 means no date and gives an empty string, the value parseIsoDate turns back into 0.
// Other days are zero-padded, e.g. year 987, month 3, day 5 gives "0987-03-05".
QString isoDate(qint32 dayNumber) {
    if (dayNumber == 0) return {};
    const CalendarDate d = calendarDate(dayNumber);
    return QStringLiteral("%1-%2-%3")
        .arg(d.year, 4, 10, QLatin1Char('0'))
        .arg(d.month, 2, 10, QLatin1Char('0'))
        .arg(d.day, 2, 10, QLatin1Char('0'));
}

// Only the shape and coarse ranges are checked here (month up to 12, day up to 31), so
// "2023-02-30" gets this far and dayNumberIfValid decides whether that day exists.
std::optional<qint32> parseIsoDate(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) return 0;
    if (t.size() != 10 || t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-')) return std::nullopt;
    const auto year = wholeNumber(t.mid(0, 4), 9999);
    const auto month = wholeNumber(t.mid(5, 2), 12);
    const auto day = wholeNumber(t.mid(8, 2), 31);
    if (!year || !month || !day) return std::nullopt;
    return dayNumberIfValid(*year, unsigned(*month), unsigned(*day));
}

// Falls back to the number when priorityText has no name for the code, so parsePriority can read
// it back through its numeric path.
QString priorityExchangeText(int priority) {
    const QString text = priorityText(priority);
    return text.isEmpty() ? QString::number(priority) : text;
}

QString statusExchangeText(int status) {
    const QString text = statusText(status);
    return text.isEmpty() ? QString::number(status) : text;
}

// Blank text gives Medium.
std::optional<quint8> parsePriority(QStringView text) {
    static QString (*const texts[])(int) = {priorityText};
    return parseCode(text, kPriorityCount, Medium, texts, 1);
}

// Any of three name forms of a status is accepted; blank text gives Pending.
std::optional<quint8> parseStatus(QStringView text) {
    static QString (*const texts[])(int) = {statusText, statusFormLabel, statusFilterLabel};
    return parseCode(text, kStatusCount, Pending, texts, 3);
}

// Blank text gives 0; otherwise only digits from 0 to 100 pass.
std::optional<quint8> parsePercent(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) return 0;
    if (const auto n = wholeNumber(t, 100)) return quint8(*n);
    return std::nullopt;
}

// The Tasks column names in table order, followed by the uid column name.
QStringList taskFieldNames() {
    QStringList names;
    for (const auto& c : tableDef(TableId::Tasks).columns) names << c.name;
    names << QString::fromLatin1(TableDef::kUidColumn);
    return names;
}

// Blank text gives an empty string (no uid), unlike nullopt for text that QUuid::fromString reads
// as a null uuid. Accepted forms come back without braces.
std::optional<QString> parseUid(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) return QString();
    const QUuid uid = QUuid::fromString(t);
    if (uid.isNull()) return std::nullopt;
    return uid.toString(QUuid::WithoutBraces);
}

std::optional<QString> utf8Text(QByteArrayView bytes) {
    // Stateless: a sequence cut short at the end is an error, not kept for
    // bytes that never come. ConvertInitialBom: a leading U+FEFF is text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // One malformed sequence rejects the whole text rather than replacing the bad bytes.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// One message per problem, so one text can give two (a NUL and a length); an empty list means the
// record fits. Trailing spaces do not count toward the fixed widths: a Category of 100 letters
// plus 5 spaces passes, 101 letters fail. Notes is counted whole, trailing blanks included.
QStringList taskMisfits(const TaskRecord& t) {
    QStringList misfits;
    const auto check = [&](const QString& name, const QString& text, int width) {
        if (text.contains(QChar(u'\0')))
            misfits << QStringLiteral("%1 holds a NUL character, which a task cannot hold").arg(name);
        qsizetype length = text.size();
        while (length > 0 && text[length - 1] == QLatin1Char(' ')) --length;
        if (length > width)
            misfits << QStringLiteral("%1 has %2 characters, more than its %3").arg(name).arg(length).arg(width);
    };
    check(QStringLiteral("TaskDescription"), t.TaskDescription, 255);
    check(QStringLiteral("Category"), t.Category, 100);
    check(QStringLiteral("Company"), t.Company, 100);
    check(QStringLiteral("EstimatedWorkTime"), t.EstimatedWorkTime, 25);
    check(QStringLiteral("ActualWorkTime"), t.ActualWorkTime, 25);
    check(QStringLiteral("WaitingOn"), t.WaitingOn, 100);
    check(QStringLiteral("Owner"), t.Owner, 100);
    if (t.Notes.contains(QChar(u'\0'))) misfits << QStringLiteral("Notes holds a NUL character, which a task cannot hold");
    if (t.Notes.size() > kNotesWidth)
        misfits << QStringLiteral("Notes has %1 characters, more than its %2").arg(t.Notes.size()).arg(kNotesWidth);
    if (t.PercentComplete > 100) misfits << QStringLiteral("PercentComplete is %1, more than 100").arg(t.PercentComplete);
    return misfits;
}

}  // namespace ostrelin
