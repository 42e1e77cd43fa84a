/*
 * Streams tasks from a scan of the Tasks table into a CSV or iCalendar writer. Output collects in
 * a buffer that is written to the device once it reaches a megabyte, and once more at the end. The
 * path overload runs this inside writeOutputFile and turns its Status back into an ExportOutcome.
 */
#include "data/task_export.h"

#include "data/csv_exchange.h"
#include "data/database_paths.h"
#include "data/ics_exchange.h"
#include "data/output_file.h"

#include <memory>

namespace ostrelin {
namespace {

constexpr qsizetype kFlushBytes = 1 << 20;

class DeviceSink : public ExportSink {
public:
    // The buffer is written only after it passes kFlushBytes, so it can hold that much plus the
    // last task. Reserving twice the threshold leaves room for that.
    explicit DeviceSink(QIODevice& out) : out_(out) { buffer_.reserve(kFlushBytes * 2); }
    QByteArray& buffer() override { return buffer_; }
    // Writes the buffer out once it is large (or `always`); false when the device refused it.
    bool flush(bool always) {
        if (buffer_.size() < kFlushBytes && !always) return true;
        // A short write counts as failure. The buffer is cleared either way.
        const bool ok = out_.write(buffer_) == buffer_.size();
        buffer_.clear();
        return ok;
    }

private:
    QIODevice& out_;
    QByteArray buffer_;
};

std::unique_ptr<TaskWriter> writerFor(ExchangeFormat format) {
    if (format == ExchangeFormat::ICalendar) return std::make_unique<IcsTaskWriter>();
    // Any format other than ICalendar gets the CSV writer.
    return std::make_unique<CsvTaskWriter>();
}

QString writeFailure(QIODevice& out) {
    const QString reason = out.errorString();
    // A device with no useful reason, empty or Qt's default "Unknown error", gets a fixed message.
    return reason.isEmpty() || reason == QLatin1String("Unknown error") ? QStringLiteral("the file could not be written") : reason;
}

}  // namespace

ExportOutcome exportTasks(TasksTable& tasks, const KeyDef* order, const Filter& filter, ExchangeFormat format, QIODevice& out,
                          const ExchangeControl& control) {
    ExportOutcome outcome;
    DeviceSink sink(out);
    const auto writer = writerFor(format);
    writer->begin(sink);
    bool writeFailed = false;
    // Returning false ends the scan, either on a stop request or after a failed flush.
    const bool read = tasks.scan(order, filter, [&](qint64 position) {
        if (stopRequested(control)) return false;
        writer->write(sink, tasks.buffer(), position);
        ++outcome.tasks;
        if (control.handled) ++*control.handled;
        if (!sink.flush(false)) writeFailed = true;
        return !writeFailed;
    });
    // The device's error takes precedence over a stop. A stop ends the scan early, so it is tested
    // before the scan's own result.
    if (writeFailed) {
        outcome.error = writeFailure(out);
    } else if (stopRequested(control)) {
        outcome.kind = ExportOutcome::Kind::Cancelled;
    } else if (!read) {
        outcome.error = QStringLiteral("the tasks cannot be read: %1").arg(tasks.lastError());
    } else {
        // The writer's closing text and the final flush happen only when every row was written.
        writer->end(sink);
        if (sink.flush(true))
            outcome.kind = ExportOutcome::Kind::Written;
        else
            outcome.error = writeFailure(out);
    }
    return outcome;
}

ExportOutcome exportTasks(TasksTable& tasks, const KeyDef* order, const Filter& filter, ExchangeFormat format, const QString& path,
                          const ExchangeControl& control) {
    ExportOutcome outcome;
    const QString database = splitTableAddress(tasks.openedAddress()).filePath;
    // The outcome is carried out through the lambda. Its Cancelled or Failed kind becomes a Status
    // that writeOutputFile can act on.
    const Status written = writeOutputFile(path, database, [&](QIODevice& out) {
        outcome = exportTasks(tasks, order, filter, format, out, control);
        if (outcome.kind == ExportOutcome::Kind::Cancelled) return Status::cancelled();
        if (outcome.kind == ExportOutcome::Kind::Failed) return Status::io(outcome.error);
        return Status();
    });
    if (written.ok()) return outcome;
    if (written.kind() == Status::Kind::Cancelled) {
        outcome.kind = ExportOutcome::Kind::Cancelled;
        return outcome;
    }
    // A failure reported by writeOutputFile replaces the outcome's kind, even if the export itself
    // was Written.
    outcome.kind = ExportOutcome::Kind::Failed;
    outcome.error = written.text();
    return outcome;
}

}  // namespace ostrelin
