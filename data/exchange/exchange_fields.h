#pragma once
// How the fields of a task are written in exchange files (CSV, iCalendar)
// and read back from them. Shared by the exporters and the importers so
// that what one writes the other reads.
#include "data/core/records.h"
#include "data/core/tables.h"
#include "data/core/task_fields.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace ostrelin {

// The most bytes a field of a task can take as UTF-8: the notes, at most
// three bytes for each of their UTF-16 units. The readers take no field (and
// no iCalendar line, see ics_exchange.cpp) much longer than this into memory.
constexpr qsizetype kLongestFieldBytes = 3 * qsizetype(kNotesWidth);

// Bytes of a file as text: nothing unless they are UTF-8 through to their
// end (a sequence cut short at the end is not UTF-8 either). A U+FEFF at
// the start is kept: only the one at the very start of a file is a
// byte-order mark, and the readers take that one off themselves.
std::optional<QString> utf8Text(QByteArrayView bytes);

// "YYYY-MM-DD" for a day number, empty for 0 (no date). A day number
// outside the real dates (see dates.h) is written as its calendar date too.
QString isoDate(qint32 dayNumber);
// Reads "YYYY-MM-DD" (surrounding blanks ignored) into a day number; empty
// text is 0. Nothing else is taken: not another order, not a time, and no
// date before 1 Jan 1801 or after 31 Dec 9999.
std::optional<qint32> parseIsoDate(QStringView text);

// A priority or status as exchanged: its text ("High", "Waiting"); a code
// the program has no text for is written as its number, so it survives.
QString priorityExchangeText(int priority);
QString statusExchangeText(int status);
// Reads them back, letter case ignored: a text (for a status also the task
// form's and the filter's wording, "Waiting on Someone Else", "Waiting On")
// or a number 0..255. Empty text gives a new task's value (Medium,
// Pending); anything else gives nothing.
std::optional<quint8> parsePriority(QStringView text);
std::optional<quint8> parseStatus(QStringView text);
// Percent complete: a whole number 0..100; empty is 0.
std::optional<quint8> parsePercent(QStringView text);

// The fields of a task in table order, named as the Tasks table's columns,
// then "Uid", who the task is (the CSV header row).
QStringList taskFieldNames();

// A field's value as exchange files write it: text as it is, a date as
// isoDate(), a priority or status as its exchange text, a percentage as
// its number.
QString exchangeText(const TaskField& field, const TaskRecord& task);
// Reads such a text into the task's field; false, with the problem named
// for the user, when it is not a value of the field.
bool readExchangeText(const TaskField& field, TaskRecord& task, const QString& text, QString& problem);
// A task's Uid as exchanged: a UUID (braces and letter case as any), or
// empty (a new task); anything else gives nothing.
std::optional<QString> parseUid(QStringView text);

// What keeps a task from being stored as it is: each text longer than its
// field (trailing blanks, which are never stored, not counted) or holding a
// NUL character (SQLite's text functions and the sqlite3 tool end a text
// there, so an import stores none), and a percent complete above 100.
// Empty when it fits.
QStringList taskMisfits(const TaskRecord& task);

}  // namespace ostrelin
