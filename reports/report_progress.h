#pragma once
// The progress window shown while a report reads its tasks: a bar, the
// percentage, and Cancel, which stops the read at once.
#include "ui/progress_window.h"

namespace ostrelin {

class ReportLayout;

class ReportProgress : public ProgressWindow {
    Q_OBJECT
public:
    ReportProgress(const QString& userString, QWidget* parent);
    // Shows how far the read has come and lets the window take its input;
    // false once the user has pressed Cancel.
    bool update(qint64 done, qint64 total);
    bool cancelled() const { return cancelled_; }

public slots:
    void reject() override;  // Cancel, Escape and the close box

private:
    bool cancelled_ = false;
    int lastPercent_ = -1;
};

// Carries a report's pass on until `pages` of its pages are ready or the pass
// ends, with a ReportProgress (at once, or once that takes longer than a
// moment). False when the user cancelled the wait (the pass stays where it
// got to).
enum class ProgressShown { AtOnce, AfterAMoment };
bool carryPassOn(ReportLayout& report, int pages, ProgressShown shown, QWidget* parent);

}  // namespace ostrelin
