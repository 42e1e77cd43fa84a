/*
 * Converts each task field between its stored value and the text that exchange files carry, so
 * that writers and readers agree. exchangeText and readExchangeText dispatch on a field's form to
 * the date, priority, status and percent helpers. Those parsers share wholeNumber and parseCode,
 * ignore blanks around a value, and give a new task's value for empty text. taskMisfits checks a
 * whole task against the limits that storage keeps.
 */
#include "data/exchange/exchange_fields.h"

#include <QUuid>

#include "data/core/codes.h"
#include "data/core/dates.h"
#include "data/core/tables.h"

#include <QStringDecoder>
#include <cstdio>

namespace ostrelin {
namespace {

// Empty text fails here, because toInt fails on it.
std::optional<int> wholeNumber(QStringView text, int most) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 0 || n > most) return std::nullopt;
    // toInt already rules out overflow and the range; this loop also turns away what toInt would
    // accept, such as "+7".
    for (QChar c : text)
        if (!c.isDigit()) return std::nullopt;  // no sign, no blanks inside
    return n;
}

// Each code's wordings are tried before any number, so a matching text always wins. A bare number
// from 0 to 255 is kept even without a text, so that " 7 " gives code 7 and unknown codes survive
// a round trip.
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

QString isoDate(qint32 dayNumber) {
    if (dayNumber == 0) return {};
    const CalendarDate d = calendarDate(dayNumber);
    // Written digit by digit: an export writes three dates a task.
    char text[16];
    // snprintf's return value is the text's length. For example, month 3 and day 5 are written as
    // "03" and "05".
    const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u", d.year, d.month, d.day);
    return QString::fromLatin1(text, n);
}

std::optional<qint32> parseIsoDate(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) return 0;
    // The shape is checked before any number is read: a one-digit month makes the text shorter
    // than 10 characters and fails here.
    if (t.size() != 10 || t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-')) return std::nullopt;
    const auto year = wholeNumber(t.mid(0, 4), 9999);
    const auto month = wholeNumber(t.mid(5, 2), 12);
    const auto day = wholeNumber(t.mid(8, 2), 31);
    if (!year || !month || !day) return std::nullopt;
    // The day must exist in that month, and the year must be in range; otherwise nothing is
    // returned.
    return dayNumberIfValid(*year, unsigned(*month), unsigned(*day));
}

QString priorityExchangeText(int priority) {
    const QString text = priorityText(priority);
    return text.isEmpty() ? QString::number(priority) : text;
}

QString statusExchangeText(int status) {
    const QString text = statusText(status);
    return text.isEmpty() ? QString::number(status) : text;
}

std::optional<quint8> parsePriority(QStringView text) {
    static QString (*const texts[])(int) = {priorityText};
    // Empty text gives Medium.
    return parseCode(text, kPriorityCount, Medium, texts, 1);
}

std::optional<quint8> parseStatus(QStringView text) {
    // For each status code, all three wordings are compared before the next code is tried.
    static QString (*const texts[])(int) = {statusText, statusFormLabel, statusFilterLabel};
    return parseCode(text, kStatusCount, Pending, texts, 3);
}

std::optional<quint8> parsePercent(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) return 0;
    if (const auto n = wholeNumber(t, 100)) return quint8(*n);
    return std::nullopt;
}

QStringList taskFieldNames() {
    QStringList names;
    for (const auto& c : tableDef(TableId::Tasks).columns) names << c.name;
    // The Uid comes last, after every table column.
    names << QString::fromLatin1(TableDef::kUidColumn);
    return names;
}

std::optional<QString> parseUid(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) return QString();
    const QUuid uid = QUuid::fromString(t);
    if (uid.isNull()) return std::nullopt;
    // The result is written back in one form, so a braced or upper-case spelling of the same UUID
    // gives the same string.
    return uid.toString(QUuid::WithoutBraces);
}

std::optional<QString> utf8Text(QByteArrayView bytes) {
    // Stateless: a sequence cut short at the end is an error, not kept for
    // bytes that never come. ConvertInitialBom: a leading U+FEFF is text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // The decoder's error flag catches any malformed or cut-off sequence, and the whole field is
    // then refused.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QStringList taskMisfits(const TaskRecord& t) {
    QStringList misfits;
    for (const TaskField& f : taskFields()) {
        const QLatin1String name(f.name);
        // The percent check comes before the text-only filter below, because percent is a number
        // field.
        if (f.form == TaskField::Form::Percent && f.number(t) > 100)
            misfits << QStringLiteral("%1 is %2, more than 100").arg(name).arg(f.number(t));
        if (!f.isText()) continue;
        const QString& text = f.text(t);
        if (text.contains(QChar(u'\0'))) misfits << QStringLiteral("%1 holds a NUL character, which a task cannot hold").arg(name);
        // Trailing blanks of a one-line text are never stored; the memo keeps them.
        qsizetype length = text.size();
        // For example, with a width of 10, ten letters followed by three spaces count as 10 and
        // fit; in a memo they would count as 13.
        if (f.form != TaskField::Form::Memo)
            while (length > 0 && text[length - 1] == QLatin1Char(' ')) --length;
        if (length > f.width) misfits << QStringLiteral("%1 has %2 characters, more than its %3").arg(name).arg(length).arg(f.width);
    }
    return misfits;
}

QString exchangeText(const TaskField& field, const TaskRecord& task) {
    // Text and memo fields return here, so their case in the switch only covers the enum.
    if (field.isText()) return field.text(task);
    const qint64 number = field.number(task);
    switch (field.form) {
    case TaskField::Form::Text:
    case TaskField::Form::Memo: break;
    case TaskField::Form::Date: return isoDate(qint32(number));
    case TaskField::Form::Priority: return priorityExchangeText(int(number));
    case TaskField::Form::Status: return statusExchangeText(int(number));
    case TaskField::Form::Percent: return QString::number(number);
    }
    return {};
}

// Memo and text fields always succeed. For the other forms, the task is changed only when the text
// parses; otherwise only `problem` is set and false is returned.
bool readExchangeText(const TaskField& field, TaskRecord& task, const QString& text, QString& problem) {
    const QLatin1String name(field.name);
    std::optional<qint64> number;
    switch (field.form) {
    case TaskField::Form::Text:
    case TaskField::Form::Memo:
        field.setValue(task, text);
        return true;
    case TaskField::Form::Date:
        if (const auto d = parseIsoDate(text)) number = *d;
        else problem = QStringLiteral("%1 \"%2\" is not a date written YYYY-MM-DD from 1801-01-01 to 9999-12-31").arg(name, text);
        break;
    case TaskField::Form::Priority:
        if (const auto p = parsePriority(text)) number = *p;
        else problem = QStringLiteral("%1 \"%2\" is not High, Medium or Low").arg(name, text);
        break;
    case TaskField::Form::Status:
        if (const auto v = parseStatus(text)) number = *v;
        else problem = QStringLiteral("%1 \"%2\" is not a status of a task").arg(name, text);
        break;
    case TaskField::Form::Percent:
        if (const auto p = parsePercent(text)) number = *p;
        else problem = QStringLiteral("%1 \"%2\" is not a whole number from 0 to 100").arg(name, text);
        break;
    }
    if (number) field.setValue(task, *number);
    return number.has_value();
}

}  // namespace ostrelin
