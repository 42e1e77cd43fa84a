#pragma once
// The month calendar every "..." date button opens: a grid of day buttons
// under the weekday names, stepping by month and by year, and Today.
#include <QDialog>

class QLabel;
class QPushButton;

namespace ostrelin {

// Shows the calendar at `date` (today when 0) and returns the day clicked,
// today for Today, or `date` unchanged when cancelled. A blank caption
// gives "Select Date".
qint32 pickDate(QWidget* parent, qint32 date, const QString& caption = QStringLiteral("Select Date"));

class Calendar : public QDialog {
    Q_OBJECT
public:
    Calendar(QWidget* parent, qint32 date, const QString& caption);

    qint32 result() const { return result_; }
    int shownMonth() const { return month_; }
    int shownYear() const { return year_; }
    QString headerText() const;
    // The number (1..42) of the button that holds day 1 of the shown month.
    int firstDayButton() const { return firstDayButton_; }
    QPushButton* dayButton(int number) const { return days_[number - 1]; }

    // "September 2026": month name and year.
    static QString headerFor(int month, int year);

public slots:
    void previousMonth();
    void nextMonth();
    void previousYear();
    void nextYear();
    void chooseToday();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillGrid();
    void chooseDay(int dayOfMonth);

    qint32 start_;
    qint32 result_;
    int month_;
    int year_;
    int firstDayButton_ = 1;
    QLabel* header_;
    QPushButton* days_[42];
};

}  // namespace ostrelin
