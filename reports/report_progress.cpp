#include "reports/report_progress.h"

#include <QApplication>

namespace ostrelin {

ReportProgress::ReportProgress(const QString& userString, QWidget* parent)
    : ProgressWindow(QStringLiteral("Progress..."), userString, QStringLiteral("0% Complete"), parent) {
    setObjectName(QStringLiteral("ReportProgress"));
    setModal(true);
}

bool ReportProgress::update(qint64 done, qint64 total) {
    const int percent = total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 0;
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        setPercent(percent);
    }
    QApplication::processEvents();
    return !cancelled_;
}

void ReportProgress::reject() { cancelled_ = true; }

}  // namespace ostrelin
