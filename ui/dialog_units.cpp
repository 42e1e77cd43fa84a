/*
 * Measures the font once in the constructor: the average advance of the 52 letters, and the line
 * height, each at least 1 pixel. It then scales by a quarter horizontally and an eighth
 * vertically, in both directions.
 */
#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QWidget>

namespace ostrelin {

DialogUnits::DialogUnits(const QWidget& widget) {
    const QFontMetrics m(widget.font());
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = qMax(1.0, m.horizontalAdvance(letters) / double(letters.size()));
    baseY_ = qMax(1, m.height());
}

// With baseX 7, x(8) = round(8 * 7 / 4) = 14 pixels, and unitsX(14) gives 8 back.
int DialogUnits::x(int dlu) const { return qRound(dlu * baseX_ / 4); }
int DialogUnits::y(int dlu) const { return qRound(dlu * baseY_ / 8); }

int DialogUnits::unitsX(int pixels) const { return qRound(pixels * 4 / baseX_); }
int DialogUnits::unitsY(int pixels) const { return qRound(pixels * 8 / baseY_); }

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    return {x(left), y(top), x(width), y(height)};
}

}  // namespace ostrelin
