#pragma once
// A button that shows only an icon or a sign ("...", arrows) gets a name that
// screen readers can say, shown as its tooltip too.
#include <QWidget>

namespace ostrelin {

inline void nameButton(QWidget* button, const QString& name) {
    button->setToolTip(name);
    button->setAccessibleName(name);
}

}  // namespace ostrelin
