#pragma once
// The progress window of a long run (an archive run, a report's read): a
// line saying what runs, a bar, the percentage under it, and Cancel, which
// calls reject().
#include <QDialog>

class QLabel;
class QProgressBar;

namespace ostrelin {

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    ProgressWindow(const QString& caption, const QString& userString, const QString& percentText, QWidget* parent);
    // Moves the bar; with `showText` the line under it says "n% Complete".
    void setPercent(int percent, bool showText = true);
    QString percentText() const;

private:
    QProgressBar* bar_;
    QLabel* percent_;
};

}  // namespace ostrelin
