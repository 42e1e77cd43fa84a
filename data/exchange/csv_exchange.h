#pragma once
// Tasks as CSV (RFC 4180), through libcsv. Written: UTF-8 without a
// byte-order mark, a header row naming the Tasks table's fields, then one
// row per task, every field quoted, rows ending in CR LF; dates as
// YYYY-MM-DD (empty for none), priority and status as their texts.
// Read: the same, and what spreadsheets save: comma or semicolon between
// fields (taken from the header row), quoted fields with line breaks, a
// byte-order mark; the header may name the fields in any order and leave
// some out (those take a new task's values).
// A cell that begins with =, +, -, @, a tab or a CR, which spreadsheets run
// as a formula, is written with an apostrophe before it, and a cell that
// begins with an apostrophe has it doubled; the reader takes such an
// apostrophe off again, so that every text comes back as it was.
// A row holding text that is not UTF-8, a NUL character or a field longer
// than any field of a task can hold is skipped and reported; the reader
// never holds such a field whole.
#include "data/exchange/task_export.h"

#include <QStringEncoder>

class QIODevice;

namespace ostrelin {

class TaskImport;

class CsvTaskWriter : public TaskWriter {
public:
    void begin(ExportSink& out) override;
    void write(ExportSink& out, const TaskRecord& task, qint64 position) override;
    void end(ExportSink&) override {}

private:
    void appendText(QByteArray& out, QStringView text);
    // Each field's UTF-8 goes through this buffer: a million tasks have
    // sixteen million fields, and each would otherwise be an allocation.
    QByteArray utf8_;
    // Stateless: half a surrogate pair at a field's end is not carried into the next field.
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
};

// Reads every row of `file` into `into`. Returns what makes the whole file
// unreadable: Invalid (not CSV as a whole), Io (a read failed); ok when it
// was read to its end or the import stopped.
Status readCsvTasks(QIODevice& file, TaskImport& into);

}  // namespace ostrelin
