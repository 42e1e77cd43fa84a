/*
 * Keeps the day number in value_ separate from the line edit's text. validate() accepts anything,
 * and the text is parsed only in commitText(), which editing finished, focus loss and stepping
 * call. setValue() rewrites the text and emits valueChanged only when the number changes. A
 * refused text shows a tooltip and emits refused().
 */
#include "ui/date_spin_box.h"

#include "data/core/dates.h"
#include "data/core/pictures.h"

#include <QLineEdit>
#include <QToolTip>

namespace ostrelin {

DateSpinBox::DateSpinBox(QWidget* parent, bool blankWhenZero) : QAbstractSpinBox(parent), blankWhenZero_(blankWhenZero) {
    setCorrectionMode(CorrectToPreviousValue);
    setKeyboardTracking(false);
    lineEdit()->setText(textFor(0));
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { commitText(); });
}

QString DateSpinBox::refusalHint() {
    return QStringLiteral("Not a date. Type month/day/year, for example 10/31/2026, or leave the field empty.");
}

QString DateSpinBox::textFor(qint32 day) const { return blankWhenZero_ ? formatD2B(day) : formatD2(day); }

void DateSpinBox::setValue(qint32 day) {
    const bool changed = day != value_;
    value_ = day;
    lineEdit()->setText(textFor(day));
    if (changed) emit valueChanged(day);
}

bool DateSpinBox::commitText() {
    const QString text = lineEdit()->text();
    // Text that still matches the current value is accepted without parsing.
    if (text == textFor(value_)) return true;
    if (!holdsDate()) {
        if (!keepsRefusedText_) lineEdit()->setText(textFor(value_));
        QToolTip::showText(mapToGlobal(QPoint(0, height())), refusalHint(), this);
        emit refused(refusalHint());
        return false;
    }
    // holdsDate() has just confirmed that parseD2 yields a number here.
    setValue(*parseD2(text));
    return true;
}

bool DateSpinBox::holdsDate() const {
    if (lineEdit()->text() == textFor(value_)) return true;
    const auto parsed = parseD2(lineEdit()->text());
    // Besides days from kFirstDay to lastDayNumber(), a parsed 0 is accepted.
    return parsed && (*parsed == 0 || (*parsed >= kFirstDay && *parsed <= lastDayNumber()));
}

void DateSpinBox::stepBy(int steps) {
    commitText();
    // Stepping an empty field starts from today.
    const qint32 from = value_ == 0 ? today() : value_ + steps;
    setValue(std::clamp(from, kFirstDay, lastDayNumber()));
    lineEdit()->selectAll();
}

// Both arrows stay enabled at the range ends; the clamp in stepBy holds the limits.
QAbstractSpinBox::StepEnabled DateSpinBox::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

// Anything may be typed; the text is checked when it is confirmed.
QValidator::State DateSpinBox::validate(QString&, int&) const { return QValidator::Acceptable; }

void DateSpinBox::fixup(QString&) const {}

void DateSpinBox::focusOutEvent(QFocusEvent* event) {
    commitText();
    QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace ostrelin
