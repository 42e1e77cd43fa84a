/*
 * Fits QTableView to the task list: whole-row extended selection with no editing or grid. Insert,
 * Delete, Enter and a double-click become request signals, and Home and End move or stretch the
 * selection to the list's ends. Typed characters go to the locator, and the context menu is
 * reported with its screen position. selectedSpans() merges the selection into sorted row ranges
 * that selectedCount() sums. TaskCellDelegate paints the model's background over the highlight and
 * draws column separators where separators_ asks.
 */
#include "browse/task_table_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace ostrelin {

TaskTableView::TaskTableView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    // Rows are chosen with the arrows: Tab leaves the list for the window's
    // buttons, tabs and filters.
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows share one fixed height taken from the font plus 4 pixels, so sizing the rows never asks
    // the model for their data.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
}

int TaskTableView::currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

void TaskTableView::setCurrentRow(int row) {
    // With no model or a row out of range, both the selection and the current index are cleared,
    // so -1 deselects.
    if (!model() || row < 0 || row >= model()->rowCount()) {
        clearSelection();
        setCurrentIndex({});
        return;
    }
    // The current column is kept, so the horizontal position stays; with no current index, column
    // -1 becomes 0.
    const QModelIndex index = model()->index(row, std::max(0, currentIndex().column()));
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index, EnsureVisible);
}

std::vector<std::pair<int, int>> TaskTableView::selectedSpans() const {
    std::vector<std::pair<int, int>> spans;
    if (!selectionModel()) return spans;
    for (const QItemSelectionRange& range : selectionModel()->selection()) spans.emplace_back(range.top(), range.bottom());
    // Ranges of a Ctrl-selection may touch or overlap: merged.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& span : spans) {
        // Example: (1,3), (4,6) and (10,12) merge to (1,6) and (10,12), since 4 touches 3. A later
        // (5,8) would stretch (1,6) to (1,8).
        if (!merged.empty() && span.first <= merged.back().second + 1) merged.back().second = std::max(merged.back().second, span.second);
        else merged.push_back(span);
    }
    return merged;
}

qint64 TaskTableView::selectedCount() const {
    qint64 rows = 0;
    // Spans are merged first, so a row selected twice counts once. Example: (1,6) and (10,12) give
    // 9.
    for (const auto& [first, last] : selectedSpans()) rows += last - first + 1;
    return rows;
}

void TaskTableView::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier alone counts as plain, so the numeric pad's Insert, Delete and Enter act
    // like the main keys.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Insert:
        if (plain) return emit insertRequested();
        break;
    case Qt::Key_Delete:
        if (plain) return emit deleteRequested();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Ctrl+Enter also asks for a change; Enter with other modifiers goes to the base view.
        if (plain || event->modifiers() & Qt::ControlModifier) return emit changeRequested();
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (plain && model() && model()->rowCount() > 0)  // to the first or last task, selecting it alone
            return setCurrentRow(event->key() == Qt::Key_Home ? 0 : model()->rowCount() - 1);
        if (event->modifiers() == Qt::ShiftModifier && model() && model()->rowCount() > 0 && currentRow() >= 0) {
            // The selection stretched from the highlighted task to the first or last one.
            const int from = currentRow();
            const int to = event->key() == Qt::Key_Home ? 0 : model()->rowCount() - 1;
            // Every column from the current row to the end is selected. The current index is then
            // moved with NoUpdate, so the selection just set is kept. Example: current row 5 and
            // End on 200 rows select rows 5 to 199 and make 199 current.
            selectionModel()->select(QItemSelection(model()->index(std::min(from, to), 0),
                                                    model()->index(std::max(from, to), model()->columnCount() - 1)),
                                     QItemSelectionModel::ClearAndSelect);
            const QModelIndex end = model()->index(to, std::max(0, currentIndex().column()));
            selectionModel()->setCurrentIndex(end, QItemSelectionModel::NoUpdate);
            return scrollTo(end, EnsureVisible);
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

// Printable keys go to the window's locator, not to the view's own search.
void TaskTableView::keyboardSearch(const QString& search) {
    // Only the last character of the text is passed on, one locator key per call.
    if (!search.isEmpty()) emit locatorTyped(search.right(1));
}

void TaskTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click on a cell makes its row the only selected one before asking for a change; on
    // empty space it goes to the base view.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        setCurrentRow(indexAt(event->position().toPoint()).row());
        emit changeRequested();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void TaskTableView::contextMenuEvent(QContextMenuEvent* event) {
    // A click on a selected row keeps the selection: the menu acts on it.
    const QModelIndex index = indexAt(event->pos());
    // A click on empty space leaves the selection as it is, and the menu is still requested.
    if (index.isValid() && !selectionModel()->isRowSelected(index.row(), {})) setCurrentRow(index.row());
    emit popupRequested(event->globalPos());
}

void TaskCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.isValid()) {
        // The cell keeps its marking colours when its row is highlighted.
        opt.state &= ~QStyle::State_Selected;
        painter->fillRect(opt.rect, background.value<QBrush>());
    }
    QStyledItemDelegate::paint(painter, opt, index);
    // A separator is drawn only for a column inside separators_ that is flagged. It is drawn after
    // the cell, so it lies on top, at the cell's right edge in the palette's Mid colour. save()
    // and restore() keep the pen from reaching later painting.
    if (size_t(index.column()) < separators_.size() && separators_[size_t(index.column())]) {
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
        painter->restore();
    }
}

}  // namespace ostrelin
