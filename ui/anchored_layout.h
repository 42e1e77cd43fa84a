#pragma once
// Places controls at their designed places (dialog units) and moves or
// stretches them with the window: each edge either keeps its distance from
// the window's left/top edge or from its right/bottom edge.
#include <QRect>
#include <vector>

class QWidget;

namespace ostrelin {

class AnchoredLayout {
public:
    enum Horizontal { Left, Right, Width };   // Width: both edges keep their distance
    enum Vertical { Top, Bottom, Height };

    // `designed` is the window's designed client size in dialog units.
    AnchoredLayout(QWidget& window, int designedWidth, int designedHeight);
    // A control at x, y, width, height in dialog units (width or height 0: its own size).
    void add(QWidget* control, QRect units, Horizontal h = Left, Vertical v = Top);
    void apply();  // call from the window's resize event

    QSize designedSize() const;  // in pixels

private:
    struct Item {
        QWidget* control;
        QRect designed;  // pixels
        Horizontal h;
        Vertical v;
    };
    QWidget& window_;
    QSize designed_;
    std::vector<Item> items_;
};

}  // namespace ostrelin
