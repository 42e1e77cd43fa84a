#pragma once
// The task list's table: the keys of the list (Insert, Enter, Ctrl+Enter,
// Delete, the locator's printable characters), the double-click and the
// right-click menu become requests the window acts on. Several rows are
// selected with Shift and Ctrl (clicks and arrows); the highlighted row is
// the current one.
#include <QStyledItemDelegate>
#include <QTableView>
#include <utility>
#include <vector>

namespace ostrelin {

class TaskTableView : public QTableView {
    Q_OBJECT
public:
    explicit TaskTableView(QWidget* parent = nullptr);
    int currentRow() const;  // -1 when none
    // Makes `row` current and the only one selected.
    void setCurrentRow(int row);
    // The selected rows as spans [first, last], in order, not overlapping.
    std::vector<std::pair<int, int>> selectedSpans() const;
    qint64 selectedCount() const;

signals:
    void insertRequested();
    void changeRequested();
    void deleteRequested();
    void locatorTyped(const QString& text);
    void popupRequested(const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// Paints a cell's own colours also in the highlighted row, and a line at
// the right edge of the columns that have one.
class TaskCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setSeparators(std::vector<bool> columns) { separators_ = std::move(columns); }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::vector<bool> separators_;
};

}  // namespace ostrelin
