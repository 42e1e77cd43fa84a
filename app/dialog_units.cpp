/*
 * Converts between dialog units and pixels using a widget's font: a horizontal unit is a quarter
 * of the average character width, and a vertical unit is an eighth of the line height. Each
 * conversion rounds to the nearest value, and both font bases are at least 1.
 */
#include "app/dialog_units.h"

#include <QFontMetrics>
#include <QWidget>

namespace ostrelin {

DialogUnits::DialogUnits(const QWidget& widget) {
    const QFontMetrics m(widget.font());
    baseX_ = qMax(1, m.averageCharWidth());
    baseY_ = qMax(1, m.height());
}

int DialogUnits::x(int dlu) const { return (dlu * baseX_ + 2) / 4; }
int DialogUnits::y(int dlu) const { return (dlu * baseY_ + 4) / 8; }

int DialogUnits::unitsX(int pixels) const { return (pixels * 4 + baseX_ / 2) / baseX_; }
int DialogUnits::unitsY(int pixels) const { return (pixels * 8 + baseY_ / 2) / baseY_; }

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    return {x(left), y(top), x(width), y(height)};
}

}  // namespace ostrelin
