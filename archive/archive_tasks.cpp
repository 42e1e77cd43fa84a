#include "archive/archive_tasks.h"

#include "data/settings/profile.h"
#include "ui/help.h"
#include "ui/window_memory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

namespace ostrelin {
namespace {

const QString kSection = QStringLiteral("ArchiveTasks");
constexpr WindowMemoryOptions kMemory{false, false};
const QString kView = QStringLiteral("Process:View");
// Each commit writes the journals of both files, so fewer, larger batches
// run faster; a crash undoes at most the batch in hand, and Cancel does not
// wait for a batch to end. The progress bar moves once a batch.
constexpr qint64 kBatchTargetMs = 3000;
constexpr int kLargestBatch = 50000;

}  // namespace

ArchiveProgress::ArchiveProgress(ArchiveMove& move, WindowContext& context, QWidget* parent)
    : ProgressWindow(QStringLiteral("Processing Records"), QStringLiteral("Archiving closed or canceled tasks..."),
                     QStringLiteral("0% Completed"), parent),
      move_(move),
      context_(context) {
    setObjectName(QStringLiteral("ArchiveTasks"));
    new HelpContext(*this, QString());
    if (PrivateProfile* settings = programSettings()) restoreWindowPosition(*this, *settings, kSection, kMemory);

    timer_ = new QTimer(this);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, &ArchiveProgress::showProgress);
    timer_->start();
    job_.start([this](BackgroundJob::Control& control) { work(control); }, [this] { finish(); });
}

void ArchiveProgress::work(BackgroundJob::Control& control) {
    // Cancel interrupts the statement running on the live connection.
    sql::Connection* live = context_.tasks().connection();
    Interruptible::Scope scope(control.statements, live ? live->handle() : nullptr);
    // Nothing moves before the live database as it is now is kept beside it.
    copyProblem_ = move_.keepCopy();
    if (!copyProblem_) return;
    int size = 1;
    for (;;) {
        QElapsedTimer took;
        took.start();
        last_ = move_.moveBatch(size, &control.stop, &control.progress);
        control.progress = move_.moved();  // what a rolled-back batch counted does not stand
        if (last_.outcome != ArchiveMove::Outcome::Moved) return;
        // Grow the batch while it runs quickly, shrink it when it runs long.
        const qint64 ms = took.elapsed();
        if (ms < kBatchTargetMs / 2) size = std::min(size * 2, kLargestBatch);
        else if (ms > kBatchTargetMs * 3 / 2) size = std::max(1, size / 2);
    }
}

void ArchiveProgress::showProgress() {
    // Tasks handled so far against all tasks when the run began, so the
    // figure stays below 100 while open tasks remain.
    const qint64 total = std::max<qint64>(1, move_.recordsAtStart());
    const qint64 handled = job_.progress();
    setPercent(int(handled * 100 / total), handled > 0);
}

void ArchiveProgress::finish() {
    if (!isVisible()) return;
    showProgress();
    if (!copyProblem_) {  // the run did not start; the caller says why
        reject();
        return;
    }
    if (last_.outcome == ArchiveMove::Outcome::InsertFailed)
        context_.messages().show(makeMessage(MessageId::RecordInsertError, {kView, last_.status.text(), {}, {}}));
    if (last_.outcome == ArchiveMove::Outcome::DeleteFailed)
        context_.messages().show(makeMessage(MessageId::RecordNotDeleted, {kView, last_.status.text(), {}, {}}));
    accept();
}

void ArchiveProgress::reject() {
    job_.stop();  // the batch in hand rolls back
    job_.wait();
    QDialog::reject();
}

void ArchiveProgress::done(int result) {
    timer_->stop();
    if (PrivateProfile* settings = programSettings()) rememberWindowPosition(*this, *settings, kSection, kMemory);
    QDialog::done(result);
}

void ArchiveTasks(WindowContext& context, const QString& archivePath, QWidget* parent) {
    const auto tell = [parent](QMessageBox::Icon icon, const char* name, const QString& caption, const QString& text) {
        QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
        box.setObjectName(QString::fromLatin1(name));
        box.exec();
    };
    ArchiveMove move(context, archivePath);
    if (!move.open()) return;
    if (move.closedAtStart() == 0) {
        tell(QMessageBox::Warning, "NoRecords", QStringLiteral("No Records"), QStringLiteral("There are no records available to process."));
        return;
    }
    Status copyProblem;
    {
        ArchiveProgress window(move, context, parent);
        window.exec();
        copyProblem = window.copyProblem();
    }
    if (!copyProblem) {
        tell(QMessageBox::Warning, "ArchiveAborted", QStringLiteral("Archive Task Database Aborted"),
             QStringLiteral("No records have been archived: no copy of the task database could be kept first (%1).").arg(copyProblem.text()));
        return;
    }
    tell(QMessageBox::Information, "ArchiveDone", QStringLiteral("Archive Tasks"),
         QStringLiteral("%1 tasks were moved to %2.\nThe task database as it was before the run is kept as %3.")
             .arg(move.moved())
             .arg(QDir::toNativeSeparators(archivePath), QDir::toNativeSeparators(move.safetyCopy())));
}

}  // namespace ostrelin
