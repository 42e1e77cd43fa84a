/*
 * Exports tasks by scanning the table in the given order and filter and handing each row to a
 * format writer, which appends its text to a DeviceSink buffer. The buffer goes to the device once
 * it passes kFlushBytes, and once more after the writer's end. The path overload runs the device
 * overload inside writeOutputFile. Calls follow begin, one write per task, then end, and end is
 * reached only when the scan finished with no write failure and no stop.
 */
#include "data/exchange/task_export.h"

#include "data/exchange/csv_exchange.h"
#include "data/settings/database_paths.h"
#include "data/exchange/ics_exchange.h"
#include "data/settings/output_file.h"

#include <memory>

namespace ostrelin {
namespace {

constexpr qsizetype kFlushBytes = 1 << 20;

class DeviceSink : public ExportSink {
public:
    // The buffer is written only after it passes kFlushBytes, so it holds that much plus the last
    // task's text.
    explicit DeviceSink(QIODevice& out) : out_(out) { buffer_.reserve(kFlushBytes * 2); }
    QByteArray& buffer() override { return buffer_; }
    // Writes the buffer out once it is large (or `always`); false when the device refused it.
    bool flush(bool always) {
        if (buffer_.size() < kFlushBytes && !always) return true;
        // A short write counts as a failure, and the buffer is emptied either way, so nothing is
        // written twice.
        const bool ok = out_.write(buffer_) == buffer_.size();
        buffer_.resize(0);  // keeps its room: clear() would give it back, and the next rows grow it anew
        return ok;
    }

private:
    QIODevice& out_;
    QByteArray buffer_;
};

// Any format other than ICalendar gets the CSV writer.
std::unique_ptr<TaskWriter> writerFor(ExchangeFormat format) {
    if (format == ExchangeFormat::ICalendar) return std::make_unique<IcsTaskWriter>();
    return std::make_unique<CsvTaskWriter>();
}

Status writeFailure(QIODevice& out) {
    const QString reason = out.errorString();
    // An empty reason or the generic "Unknown error" text is replaced by a plain sentence.
    return Status::io(reason.isEmpty() || reason == QLatin1String("Unknown error") ? QStringLiteral("the file could not be written") : reason);
}

}  // namespace

ExportOutcome exportTasks(TasksTable& tasks, const KeyDef* order, const Filter& filter, ExchangeFormat format, QIODevice& out,
                          const ExchangeControl& control) {
    ExportOutcome outcome;
    DeviceSink sink(out);
    const auto writer = writerFor(format);
    writer->begin(sink);
    bool writeFailed = false;
    // Returning false ends the scan early; the write failure and the stop are tested below before
    // `read`, so their own status is reported rather than a read error.
    const bool read = tasks.scan(order, filter, [&](qint64 position) {
        if (stopRequested(control)) return false;
        writer->write(sink, tasks.buffer(), position);
        ++outcome.tasks;
        if (control.handled) ++*control.handled;
        if (!sink.flush(false)) writeFailed = true;
        return !writeFailed;
    });
    if (writeFailed) {
        outcome.status = writeFailure(out);
    } else if (stopRequested(control)) {
        outcome.status = Status::cancelled();
    } else if (!read) {
        outcome.status = tasks.lastStatus().withText(QStringLiteral("the tasks cannot be read: %1").arg(tasks.lastError()));
    } else {
        // The closing text is written only after a complete scan; flush(true) then writes whatever
        // is left, however small.
        writer->end(sink);
        outcome.status = sink.flush(true) ? Status() : writeFailure(out);
    }
    return outcome;
}

ExportOutcome exportTasks(TasksTable& tasks, const KeyDef* order, const Filter& filter, ExchangeFormat format, const QString& path,
                          const ExchangeControl& control) {
    ExportOutcome outcome;
    // The table's database file is passed along so that writeOutputFile can tell a `path` naming
    // it.
    const QString database = splitTableAddress(tasks.openedAddress()).filePath;
    outcome.status = writeOutputFile(path, database, [&](QIODevice& out) {
        // writeOutputFile's result replaces this status, while the task count stays that of the
        // export.
        outcome = exportTasks(tasks, order, filter, format, out, control);
        return outcome.status;
    });
    return outcome;
}

}  // namespace ostrelin
