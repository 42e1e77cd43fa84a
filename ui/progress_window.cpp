/*
 * Builds a fixed-size progress dialog from absolutely placed children, with no layout. A bar
 * running from 0 to 100 is driven by setPercent, which can also rewrite the text line under it.
 * percentText reads that line back. Cancel rejects the dialog.
 */
#include "ui/progress_window.h"

#include "ui/dialog_units.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace ostrelin {

ProgressWindow::ProgressWindow(const QString& caption, const QString& userString, const QString& percentText,
                               QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);  // no system menu, no close box
    const DialogUnits du(*this);
    // Each child's rectangle must fit in this size: Cancel ends at 45+50=95 across and 42+15=57
    // down, inside 142 by 59.
    setFixedSize(du.x(142), du.y(59));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("?Progress:Thermometer"));
    // With this range a percent goes straight onto the bar; QProgressBar ignores values outside
    // it.
    bar_->setRange(0, 100);
    bar_->setValue(0);
    // The bar draws no number itself; the label below it carries the percentage.
    bar_->setTextVisible(false);
    bar_->setGeometry(du.rect(15, 15, 111, 12));
    auto* what = new QLabel(userString, this);
    what->setObjectName(QStringLiteral("?Progress:UserString"));
    what->setAlignment(Qt::AlignCenter);
    what->setGeometry(du.rect(0, 3, 141, 10));
    // Shows the caller's text until the first setPercent with showText replaces it.
    percent_ = new QLabel(percentText, this);
    percent_->setObjectName(QStringLiteral("?Progress:PctText"));
    percent_->setAlignment(Qt::AlignCenter);
    percent_->setGeometry(du.rect(0, 30, 141, 10));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("?Progress:Cancel"));
    cancel->setGeometry(du.rect(45, 42, 50, 15));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ProgressWindow::setPercent(int percent, bool showText) {
    bar_->setValue(percent);
    // A percent of 42 shows "42% Complete".
    if (showText) percent_->setText(QStringLiteral("%1% Complete").arg(percent));
}

QString ProgressWindow::percentText() const { return percent_->text(); }

}  // namespace ostrelin
