/*
 * A modal progress window, and a loop that drives a report's pass while it is shown. update turns
 * tasks read into a percentage, repaints only when that changes, lets queued events run, and
 * answers whether Cancel was pressed. reject only records the press and leaves the window open.
 * carryPassOn moves the pass on 256 at a time until enough pages are ready, checks the window
 * every 50 ms, and raises it at once or after 300 ms.
 */
#include "reports/report_progress.h"

#include "reports/report_layout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <memory>

namespace ostrelin {

ReportProgress::ReportProgress(const QString& userString, QWidget* parent)
    : ProgressWindow(QStringLiteral("Progress..."), userString, QStringLiteral("0% Complete"), parent) {
    setObjectName(QStringLiteral("ReportProgress"));
    setModal(true);
}

bool ReportProgress::update(qint64 done, qint64 total) {
    // For 30 of 200 tasks this is 15; a total of zero gives 0, and more done than expected is held
    // at 100.
    const int percent = total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 0;
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        setPercent(percent);
    }
    QApplication::processEvents();
    return !cancelled_;
}

void ReportProgress::reject() { cancelled_ = true; }

bool carryPassOn(ReportLayout& report, int pages, ProgressShown shown, QWidget* parent) {
    std::unique_ptr<ReportProgress> progress;
    const auto showProgress = [&] {
        progress = std::make_unique<ReportProgress>(QString::fromLatin1(reportKind(report.request().style).names().progressText), parent);
        progress->show();
        return progress->update(report.tasksRead(), report.expectedTasks());
    };
    if (shown == ProgressShown::AtOnce && !showProgress()) return false;
    QElapsedTimer waited, sinceUpdate;
    waited.start();
    sinceUpdate.start();
    while (report.readyPages() < pages && report.passOn(256, pages)) {
        // The window takes its input about twenty times a second.
        if (sinceUpdate.elapsed() < 50) continue;
        sinceUpdate.restart();
        // A wait of a moment needs no window.
        if (!progress && waited.elapsed() >= 300 && !showProgress()) return false;
        if (progress && !progress->update(report.tasksRead(), report.expectedTasks())) return false;
    }
    return true;
}

}  // namespace ostrelin
