#pragma once
// Exchanging tasks with other programs: the formats, and how a long export
// or import is watched and stopped from another thread.
#include <QString>
#include <atomic>
#include <optional>

class QIODevice;

namespace ostrelin {

enum class ExchangeFormat { Csv, ICalendar };

// "csv" or "ics" (any letter case); nothing for another word.
std::optional<ExchangeFormat> exchangeFormatNamed(QStringView word);
// The format of a file to import, from its first line: iCalendar when it
// begins with BEGIN:VCALENDAR (after a byte-order mark), CSV otherwise.
// Anything but a regular file is not opened (see input_file.h): CSV, and
// the reader says why it cannot be read.
ExchangeFormat exchangeFormatOfFile(const QString& path);
// The same from the start of an open file, which is peeked at, not read.
ExchangeFormat exchangeFormatOf(QIODevice& file);

struct ExchangeControl {
    const std::atomic<bool>* stop = nullptr;  // looked at between tasks; set: the run ends, changing nothing
    std::atomic<qint64>* handled = nullptr;   // export: tasks written; import: bytes of the file read
};

inline bool stopRequested(const ExchangeControl& control) { return control.stop && control.stop->load(); }

}  // namespace ostrelin
