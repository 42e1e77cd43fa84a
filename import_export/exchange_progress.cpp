#include "import_export/exchange_progress.h"

#include "data/store/task_search.h"
#include "data/core/background_job.h"
#include "data/store/context.h"
#include "data/exchange/task_export.h"
#include "data/exchange/task_import.h"
#include "ui/progress_window.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace ostrelin {
namespace {

// Runs `work` on a worker thread while the progress window shows how far
// it is (`handled` of `total`); Cancel stops it and waits for it.
class ExchangeProgress : public ProgressWindow {
public:
    ExchangeProgress(const QString& text, qint64 total, std::function<void(const ExchangeControl&)> work, QWidget* parent)
        : ProgressWindow(QStringLiteral("Processing Records"), text, QStringLiteral("0% Completed"), parent), total_(std::max<qint64>(1, total)) {
        setObjectName(QStringLiteral("ExchangeProgress"));
        auto* timer = new QTimer(this);
        timer->setInterval(50);
        connect(timer, &QTimer::timeout, this, [this] { setPercent(int(std::min<qint64>(100, job_.progress() * 100 / total_))); });
        timer->start();
        job_.start([work](BackgroundJob::Control& control) { work(ExchangeControl{&control.stop, &control.progress}); },
                   [this] { accept(); });
    }
    void reject() override {
        job_.stop();
        job_.wait();
        QDialog::reject();
    }
    // The results are read once this returns: the worker has ended by then,
    // also when the loop ended early (the program ending after a fatal message).
    int exec() override {
        const int result = ProgressWindow::exec();
        job_.stop();  // nothing left to stop once the work has returned
        job_.wait();
        return result;
    }

private:
    qint64 total_;
    BackgroundJob job_;  // its end stops and waits for the worker
};

void tell(QWidget* parent, QMessageBox::Icon icon, const char* name, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.setObjectName(QString::fromLatin1(name));
    box.exec();
}

}  // namespace

void ExportTasks(const QString& database, const QString& filterExpression, const QString& keyName,
                 const FileChooser& choose, QWidget* parent, const QString& searched) {
    // Whether to replace an existing file is asked after the file is checked.
    QString file = choose(parent, {QStringLiteral("ExportTasksDialog"), QStringLiteral("Export Tasks"), FileDialogSpec::Kind::Save, false,
                                   QString(), kExchangeFilter});
    if (file.isEmpty()) return;
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".csv");
    const ExchangeFormat format =
        QFileInfo(file).suffix().compare(QLatin1String("ics"), Qt::CaseInsensitive) == 0 ? ExchangeFormat::ICalendar : ExchangeFormat::Csv;
    const auto failed = [&](const QString& why) {
        tell(parent, QMessageBox::Warning, "ExportFailed", QStringLiteral("Export Tasks"), QStringLiteral("The tasks were not exported: %1.").arg(why));
    };
    if (!confirmOutputTarget(parent, QStringLiteral("Export Tasks"), file, database)) return;
    Filter filter;
    try {
        filter = search::narrowed(Filter::parse(filterExpression), searched);
    } catch (const FilterError& e) {
        return failed(e.message());
    }
    // A context of its own: the worker reads on its own connection, and the
    // store's messages are gathered rather than shown from the worker.
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink messages;
    WindowContext context(messages, paths);
    TasksTable& tasks = context.tasks();
    if (!tasks.open(OpenMode::ReadOnly))
        return failed(messages.messages.empty() ? tasks.lastError() : messages.messages.back().text);
    const KeyDef* key = keyName.isEmpty() ? nullptr : tasks.def().key(keyName);
    ExportOutcome outcome;
    ExchangeProgress window(QStringLiteral("Exporting tasks..."), tasks.count(key, filter),
                            [&](const ExchangeControl& control) { outcome = exportTasks(tasks, key, filter, format, file, control); }, parent);
    window.exec();
    if (outcome.status.kind() == Status::Kind::Cancelled) return;  // nothing written, as asked
    if (!outcome.status) return failed(outcome.status.text());
    tell(parent, QMessageBox::Information, "ExportDone", QStringLiteral("Export Tasks"),
         QStringLiteral("%1 tasks were exported to %2.").arg(outcome.tasks).arg(file));
}

bool ImportTasks(const QString& database, const FileChooser& choose, QWidget* parent) {
    const QString file = choose(parent, {QStringLiteral("ImportTasksDialog"), QStringLiteral("Import Tasks"), FileDialogSpec::Kind::Open, false,
                                         QString(), kExchangeFilter + QStringLiteral(";;All files (*)")});
    if (file.isEmpty()) return false;
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink messages;
    WindowContext context(messages, paths);
    // Opened here, on the window's thread; the import uses them as they are.
    for (TableBase* t : std::initializer_list<TableBase*>{&context.tasks(), &context.category(), &context.company(), &context.owner()}) t->open();
    ImportSummary summary;
    ExchangeProgress window(QStringLiteral("Importing tasks..."), QFileInfo(file).size(),
                            [&](const ExchangeControl& control) { summary = importTasks(context, file, control); }, parent);
    window.exec();
    if (!summary.status && summary.status.kind() != Status::Kind::Cancelled && !messages.messages.empty())
        summary.status = summary.status.withText(QStringLiteral("%1 (%2)").arg(summary.status.text(), messages.messages.back().text));
    QStringList lines = describeImport(summary, file);
    const bool problems = !summary.status.ok() || summary.skipped > 0;
    QMessageBox box(problems ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Import Tasks"), lines.first(), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ImportSummary"));
    if (lines.size() > 1) box.setInformativeText(lines.mid(1, 3).join(QLatin1Char('\n')));
    if (lines.size() > 4) box.setDetailedText(lines.mid(1).join(QLatin1Char('\n')));
    box.exec();
    return summary.status.ok() && summary.imported + summary.updated > 0;
}

}  // namespace ostrelin
