/*
 * Keeps one column of a QTableView as wide as the room the others leave, but never narrower than
 * its own width; this is recomputed on viewport resizes, header resizes and setOwnWidth. The
 * filling_ flag tells this object's own resize apart from the user's.
 */
#include "browse/filling_column.h"

#include <QEvent>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QTableView>

#include <algorithm>

namespace ostrelin {

FillingColumn::FillingColumn(QTableView& view, int column) : QObject(&view), view_(view), column_(column) {
    view.viewport()->installEventFilter(this);
    connect(view.horizontalHeader(), &QHeaderView::sectionResized, this, &FillingColumn::sectionResized);
}

void FillingColumn::setOwnWidth(int pixels) {
    own_ = pixels;
    fill();
}

bool FillingColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_.viewport() && event->type() == QEvent::Resize) fill();
    return QObject::eventFilter(watched, event);
}

// The user dragged a column's edge: a new width of its own for this one; the
// room left changes for the others.
void FillingColumn::sectionResized(int column, int, int now) {
    // Skips the resize signal that fill itself causes, so a filled width never becomes the
    // column's own.
    if (filling_) return;
    if (column == column_) own_ = now;
    fill();
}

void FillingColumn::fill() {
    const QHeaderView& header = *view_.horizontalHeader();
    // Nothing to do when the model has fewer columns than the one watched.
    if (column_ >= header.count()) return;
    int others = 0;
    for (int i = 0; i < header.count(); ++i)
        if (i != column_ && !header.isSectionHidden(i)) others += header.sectionSize(i);
    // For example, a 600-pixel viewport whose other columns take 450 gives 150, unless the
    // column's own width is larger; a wider column then scrolls.
    const int width = std::max(own_, view_.viewport()->width() - others);
    if (width == header.sectionSize(column_)) return;
    const QScopedValueRollback guard(filling_, true);
    view_.horizontalHeader()->resizeSection(column_, width);
}

}  // namespace ostrelin
