#pragma once
// Dialog units: positions and sizes relative to the window font, so a layout
// keeps its proportions with any font. x = dlu * averageCharWidth / 4,
// y = dlu * lineHeight / 8, where the average character width is that of
// the letters A-Z and a-z (a font's own average is often narrower than text).
#include <QRect>

class QWidget;

namespace ostrelin {

class DialogUnits {
public:
    explicit DialogUnits(const QWidget& widget);  // from the widget's font
    int x(int dlu) const;
    int y(int dlu) const;
    QRect rect(int x, int y, int width, int height) const;
    // Pixels back to dialog units (rounded).
    int unitsX(int pixels) const;
    int unitsY(int pixels) const;

private:
    double baseX_;
    double baseY_;
};

}  // namespace ostrelin
