#pragma once
// Exporting tasks to a CSV or iCalendar file. Tasks are read through one
// statement and written one at a time, so memory does not grow with the
// number of tasks, and the file shows the tasks as they were when the
// export began. The file appears complete or not at all: it is written
// beside its place and renamed when done, so a failure or Cancel leaves a
// file of that name as it was.
#include "data/exchange/exchange.h"
#include "data/store/table_manager.h"

namespace ostrelin {

struct ExportOutcome {
    Status status = Status::refused(QStringLiteral("the export has not run"));  // ok: written; Cancelled; or why not
    qint64 tasks = 0;  // tasks written
};

// Writes the tasks of `order` (every task in stored order when nullptr)
// that pass `filter`, in that order, into `path`. The table must be open.
// Refused, writing nothing: a `path` that is the table's own database, any
// other task database, or not a regular file (checkOutputTarget).
ExportOutcome exportTasks(TasksTable& tasks, const KeyDef* order, const Filter& filter, ExchangeFormat format,
                          const QString& path, const ExchangeControl& control = {});
// The same into an open device; a write that fails ends the export with the
// device's reason.
ExportOutcome exportTasks(TasksTable& tasks, const KeyDef* order, const Filter& filter, ExchangeFormat format,
                          QIODevice& out, const ExchangeControl& control = {});

// Where an exporter puts its text: a buffer written out in large pieces.
class ExportSink {
public:
    virtual ~ExportSink() = default;
    virtual QByteArray& buffer() = 0;  // append here; the exporter writes it out between tasks
};

// One format's writer: begin, one call per task, end.
class TaskWriter {
public:
    virtual ~TaskWriter() = default;
    virtual void begin(ExportSink& out) = 0;
    virtual void write(ExportSink& out, const TaskRecord& task, qint64 position) = 0;
    virtual void end(ExportSink& out) = 0;
};

}  // namespace ostrelin
