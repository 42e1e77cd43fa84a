#pragma once
// A date field: a spin box holding a day number, shown as mm/dd/yyyy (blank
// for 0 when asked), stepping one day at a time and taking typed dates. A
// typed text that is not a date is refused with a hint: the field keeps its
// previous value and shows it again, or, when asked, keeps the typed text on
// screen to be corrected.
#include <QAbstractSpinBox>

namespace ostrelin {

class DateSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit DateSpinBox(QWidget* parent = nullptr, bool blankWhenZero = true);

    qint32 value() const { return value_; }
    void setKeepsRefusedText(bool keep) { keepsRefusedText_ = keep; }
    // Whether the text on screen is a date or empty (confirmed or not).
    bool holdsDate() const;
    void setValue(qint32 dayNumber);
    // Takes what is typed but not yet confirmed; false (and the hint shown)
    // when it is not a date.
    bool commitText();
    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    static QString refusalHint();

signals:
    void valueChanged(qint32 dayNumber);
    void refused(const QString& hint);

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString textFor(qint32 dayNumber) const;
    qint32 value_ = 0;
    bool blankWhenZero_;
    bool keepsRefusedText_ = false;
};

}  // namespace ostrelin
