#include "data/task_export.h"

#include "data/csv_exchange.h"
#include "data/ics_exchange.h"

#include <QSaveFile>
#include <memory>

namespace ostrelin {
namespace {

constexpr qsizetype kFlushBytes = 1 << 20;

class SaveFileSink : public ExportSink {
public:
    explicit SaveFileSink(const QString& path) : file_(path) { buffer_.reserve(kFlushBytes * 2); }
    bool open() { return file_.open(QIODevice::WriteOnly); }
    QByteArray& buffer() override { return buffer_; }
    bool flush(bool always) {
        if (buffer_.size() < kFlushBytes && !always) return true;
        const bool ok = file_.write(buffer_) == buffer_.size();
        buffer_.clear();
        return ok;
    }
    bool commit() { return flush(true) && file_.commit(); }
    void cancel() { file_.cancelWriting(); }
    QString errorText() const { return file_.errorString(); }

private:
    QSaveFile file_;
    QByteArray buffer_;
};

std::unique_ptr<TaskWriter> writerFor(ExchangeFormat format) {
    if (format == ExchangeFormat::ICalendar) return std::make_unique<IcsTaskWriter>();
    return std::make_unique<CsvTaskWriter>();
}

}  // namespace

ExportOutcome exportTasks(TasksTable& tasks, const KeyDef* order, const Filter& filter, ExchangeFormat format,
                          const QString& path, const ExchangeControl& control) {
    ExportOutcome outcome;
    SaveFileSink sink(path);
    if (!sink.open()) {
        outcome.error = QStringLiteral("%1 cannot be written: %2").arg(path, sink.errorText());
        return outcome;
    }
    const auto writer = writerFor(format);
    writer->begin(sink);
    bool writeFailed = false;
    const bool read = tasks.scan(order, filter, [&](qint64 position) {
        if (stopRequested(control)) return false;
        writer->write(sink, tasks.buffer(), position);
        ++outcome.tasks;
        if (control.handled) ++*control.handled;
        if (!sink.flush(false)) writeFailed = true;
        return !writeFailed;
    });
    if (stopRequested(control)) {
        sink.cancel();
        outcome.kind = ExportOutcome::Kind::Cancelled;
        return outcome;
    }
    if (!read) {
        sink.cancel();
        outcome.error = QStringLiteral("the tasks cannot be read: %1").arg(tasks.lastError());
        return outcome;
    }
    writer->end(sink);
    if (writeFailed || !sink.commit()) {
        sink.cancel();
        outcome.error = QStringLiteral("%1 cannot be written: %2").arg(path, sink.errorText());
        return outcome;
    }
    outcome.kind = ExportOutcome::Kind::Written;
    return outcome;
}

}  // namespace ostrelin
