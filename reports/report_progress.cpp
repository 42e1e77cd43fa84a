#include "reports/report_progress.h"

#include "ui/dialog_units.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace ostrelin {

ReportProgress::ReportProgress(const QString& userString, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ReportProgress"));
    setWindowTitle(QStringLiteral("Progress..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    const DialogUnits du(*this);
    setFixedSize(du.x(142), du.y(59));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("?Progress:Thermometer"));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setGeometry(du.rect(15, 15, 111, 12));
    auto* what = new QLabel(userString, this);
    what->setObjectName(QStringLiteral("?Progress:UserString"));
    what->setAlignment(Qt::AlignCenter);
    what->setGeometry(du.rect(0, 3, 141, 10));
    percent_ = new QLabel(QStringLiteral("0% Complete"), this);
    percent_->setObjectName(QStringLiteral("?Progress:PctText"));
    percent_->setAlignment(Qt::AlignCenter);
    percent_->setGeometry(du.rect(0, 30, 141, 10));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("?Progress:Cancel"));
    cancel->setGeometry(du.rect(45, 42, 50, 15));
    connect(cancel, &QPushButton::clicked, this, &ReportProgress::reject);
}

bool ReportProgress::update(qint64 done, qint64 total) {
    const int percent = total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 0;
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        bar_->setValue(percent);
        percent_->setText(QStringLiteral("%1% Complete").arg(percent));
    }
    QApplication::processEvents();
    return !cancelled_;
}

void ReportProgress::reject() { cancelled_ = true; }

}  // namespace ostrelin
