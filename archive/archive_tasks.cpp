#include "archive/archive_tasks.h"

#include "app/dialog_units.h"
#include "app/help.h"
#include "app/profile.h"
#include "app/window_memory.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace ostrelin {
namespace {

const QString kSection = QStringLiteral("ArchiveTasks");
constexpr WindowMemoryOptions kMemory{false, false};
const QString kView = QStringLiteral("Process:View");
// A batch should take about this long: short enough that Cancel and the
// window answer at once, long enough that the run is not slowed down.
constexpr qint64 kBatchTargetMs = 150;
constexpr int kLargestBatch = 20000;

}  // namespace

ArchiveProgress::ArchiveProgress(ArchiveMove& move, WindowContext& context, QWidget* parent)
    : QDialog(parent), move_(move), context_(context) {
    setObjectName(QStringLiteral("ArchiveTasks"));
    setWindowTitle(QStringLiteral("Processing Records"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);  // no system menu, no close box
    const DialogUnits du(*this);
    setFixedSize(du.x(142), du.y(59));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("?Progress:Thermometer"));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setGeometry(du.rect(15, 15, 111, 12));
    auto* what = new QLabel(QStringLiteral("Archiving closed or canceled tasks..."), this);
    what->setObjectName(QStringLiteral("?Progress:UserString"));
    what->setAlignment(Qt::AlignCenter);
    what->setGeometry(du.rect(0, 3, 141, 10));
    percent_ = new QLabel(QStringLiteral("0% Completed"), this);
    percent_->setObjectName(QStringLiteral("?Progress:PctText"));
    percent_->setAlignment(Qt::AlignCenter);
    percent_->setGeometry(du.rect(0, 30, 141, 10));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("?Progress:Cancel"));
    cancel->setGeometry(du.rect(45, 42, 50, 15));
    connect(cancel, &QPushButton::clicked, this, &ArchiveProgress::reject);
    new HelpContext(*this, QString());
    if (PrivateProfile* settings = programSettings()) restoreWindowPosition(*this, *settings, kSection, kMemory);

    timer_ = new QTimer(this);
    timer_->setInterval(10);
    connect(timer_, &QTimer::timeout, this, &ArchiveProgress::tick);
    timer_->start();
}

QString ArchiveProgress::percentText() const { return percent_->text(); }

void ArchiveProgress::tick() {
    if (stopped_) return;
    QElapsedTimer took;
    took.start();
    const ArchiveMove::Batch batch = move_.moveBatch(batchSize_);
    const qint64 ms = took.elapsed();
    // Grow the batch while it runs quickly, shrink it when it runs long.
    if (ms < kBatchTargetMs / 2) batchSize_ = std::min(batchSize_ * 2, kLargestBatch);
    else if (ms > kBatchTargetMs * 2) batchSize_ = std::max(1, batchSize_ / 2);

    const qint64 total = std::max<qint64>(1, move_.recordsAtStart());
    const int done = int(move_.moved() * 100 / total);
    bar_->setValue(done);
    percent_->setText(QStringLiteral("%1% Complete").arg(done));

    switch (batch.outcome) {
    case ArchiveMove::Outcome::Moved: return;
    case ArchiveMove::Outcome::Finished: break;
    case ArchiveMove::Outcome::InsertFailed:
        context_.messages().show(makeMessage(MessageId::RecordInsertError, {kView, batch.error, {}, {}}));
        break;
    case ArchiveMove::Outcome::DeleteFailed:
        context_.messages().show(makeMessage(MessageId::RecordNotDeleted, {kView, batch.error, {}, {}}));
        break;
    }
    stopped_ = true;
    accept();
}

void ArchiveProgress::reject() {
    stopped_ = true;  // the batch in hand has finished: nothing else moves
    QDialog::reject();
}

void ArchiveProgress::done(int result) {
    timer_->stop();
    if (PrivateProfile* settings = programSettings()) rememberWindowPosition(*this, *settings, kSection, kMemory);
    QDialog::done(result);
}

void ArchiveTasks(WindowContext& context, const QString& archivePath, QWidget* parent) {
    ArchiveMove move(context, archivePath);
    if (!move.open()) return;
    if (move.closedAtStart() == 0) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("No Records"), QStringLiteral("There are no records available to process."),
                        QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("NoRecords"));
        box.exec();
        return;
    }
    ArchiveProgress window(move, context, parent);
    window.exec();
}

}  // namespace ostrelin
