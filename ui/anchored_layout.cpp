/*
 * Converts each control's designed rectangle from dialog units to pixels once, with the window's
 * font, and stores it. On each apply() it shifts or stretches those stored pixel rectangles by how
 * far the window now differs from its designed size. Controls must be added before apply() can
 * place them.
 */
#include "ui/anchored_layout.h"

#include "ui/dialog_units.h"

#include <QWidget>

namespace ostrelin {

AnchoredLayout::AnchoredLayout(QWidget& window, int designedWidth, int designedHeight) : window_(window) {
    const DialogUnits du(window);
    designed_ = {du.x(designedWidth), du.y(designedHeight)};
}

QSize AnchoredLayout::designedSize() const { return designed_; }

void AnchoredLayout::add(QWidget* control, QRect units, Horizontal h, Vertical v) {
    const DialogUnits du(window_);
    QRect r = du.rect(units.x(), units.y(), units.width(), units.height());
    // A zero width or height takes that dimension from the control's size hint. For example, {10,
    // 20, 0, 14} keeps the converted left, top and height and uses the hint's width.
    if (units.width() == 0 || units.height() == 0) {
        const QSize natural = control->sizeHint();
        if (units.width() == 0) r.setWidth(natural.width());
        if (units.height() == 0) r.setHeight(natural.height());
    }
    items_.push_back({control, r, h, v});
    control->setGeometry(r);
}

void AnchoredLayout::apply() {
    // dx and dy can be negative when the window shrinks. With a designed width of 300 and a window
    // of 350, dx is 50: a Right control at x 200 moves to 250, and a Width one grows by 50, never
    // below 0.
    const int dx = window_.width() - designed_.width();
    const int dy = window_.height() - designed_.height();
    for (const Item& i : items_) {
        QRect r = i.designed;
        if (i.h == Right) r.translate(dx, 0);
        if (i.h == Width) r.setWidth(std::max(0, r.width() + dx));
        if (i.v == Bottom) r.translate(0, dy);
        if (i.v == Height) r.setHeight(std::max(0, r.height() + dy));
        i.control->setGeometry(r);
    }
}

}  // namespace ostrelin
