#pragma once
// Tasks as CSV (RFC 4180), through libcsv. Written: UTF-8 without a
// byte-order mark, a header row naming the Tasks table's fields, then one
// row per task, every field quoted, rows ending in CR LF; dates as
// YYYY-MM-DD (empty for none), priority and status as their texts.
// Read: the same, and what spreadsheets save: comma or semicolon between
// fields (taken from the header row), quoted fields with line breaks, a
// byte-order mark; the header may name the fields in any order and leave
// some out (those take a new task's values).
#include "data/task_export.h"

class QIODevice;

namespace ostrelin {

class TaskImport;

class CsvTaskWriter : public TaskWriter {
public:
    void begin(ExportSink& out) override;
    void write(ExportSink& out, const TaskRecord& task, qint64 position) override;
    void end(ExportSink&) override {}
};

// Reads every row of `file` into `into`. Returns what makes the whole file
// unreadable (empty when it was read to its end or the import stopped).
QString readCsvTasks(QIODevice& file, TaskImport& into);

}  // namespace ostrelin
