#pragma once
// The progress window shown while a report reads its tasks: a bar, the
// percentage, and Cancel, which stops the read at once.
#include <QDialog>

class QLabel;
class QProgressBar;

namespace ostrelin {

class ReportProgress : public QDialog {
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
    QProgressBar* bar_;
    QLabel* percent_;
    bool cancelled_ = false;
    int lastPercent_ = -1;
};

}  // namespace ostrelin
