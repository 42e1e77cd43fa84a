#pragma once
// A control's hint: the text the frame's status bar shows while the control
// has the focus.
#include <QString>
#include <QVariant>
#include <QWidget>

namespace ostrelin {

inline void setHint(QWidget* control, const QString& hint) { control->setProperty("ostrelinHint", hint); }
inline QString hintOf(const QWidget* control) {
    return control ? control->property("ostrelinHint").toString() : QString();
}

}  // namespace ostrelin
