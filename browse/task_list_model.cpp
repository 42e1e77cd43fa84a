/*
 * Serves task rows to the list a page of kPageRows at a time, reading each page from the task view
 * the first time it is needed. pages_ holds the pages read, and recent_ orders them by use so that
 * past kPagesKept the least recently used page is dropped. unreadPages_ remembers pages whose read
 * failed so they are not tried again until reload() or setCount() clears all three. row() turns an
 * index into a page and offset, and data() formats it through the column layout. Failures are
 * reported through readFailed(), always queued.
 */
#include "browse/task_list_model.h"

#include "data/core/codes.h"
#include "data/core/dates.h"
#include "data/core/pictures.h"
#include "ui/colours.h"

#include <QBrush>
#include <QColor>

namespace ostrelin {

TaskListModel::TaskListModel(TaskView& view, QObject* parent)
    : QAbstractTableModel(parent), view_(view), layout_(taskListLayout({})) {}

void TaskListModel::setColumnLayout(const ColumnLayout& layout) {
    layout_ = layout;
    // Every heading may differ under a new layout, so all columns are announced. No cell is marked
    // changed here.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void TaskListModel::setCount(qint64 n) {
    // Pages read back from the end were placed by the estimate: read again.
    pages_.clear();
    recent_.clear();
    unreadPages_.clear();
    // Rows past the new count are removed, or new ones are inserted at the end. Then every
    // remaining cell is marked changed, since any page may now hold different rows.
    if (n < count_) {
        beginRemoveRows({}, int(n), int(count_ - 1));
        count_ = n;
        endRemoveRows();
    } else if (n > count_) {
        beginInsertRows({}, int(count_), int(n - 1));
        count_ = n;
        endInsertRows();
    }
    if (count_ > 0) emit dataChanged(index(0, 0), index(int(count_ - 1), ColumnCount - 1));
}

bool TaskListModel::reload() {
    const qint64 n = view_.count();
    if (n < 0) {
        // Queued, as a page's: the caller is in the middle of its re-read.
        QMetaObject::invokeMethod(this, [this, why = view_.lastError()] { emit readFailed(why); }, Qt::QueuedConnection);
        // On failure count_ and the held pages stay as they were.
        return false;
    }
    beginResetModel();
    pages_.clear();
    recent_.clear();
    unreadPages_.clear();
    // The day is taken once per reload, so overdue marking uses one date for the whole listing.
    today_ = today();
    count_ = n;
    endResetModel();
    return true;
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    // Capped because the view counts rows in int while count_ is 64-bit.
    return parent.isValid() ? 0 : int(std::min<qint64>(count_, INT_MAX));
}

int TaskListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

std::vector<TaskRow> TaskListModel::readPage(int number) const {
    // Example: page 3 covers indexes 300 to 399. With count_ 350 the limit is 50; with count_ 300
    // or less it is 0 and nothing is read.
    const qint64 first = qint64(number) * kPageRows;
    const int limit = int(std::min<qint64>(kPageRows, count_ - first));
    if (limit <= 0) return {};
    // Walk from a neighbouring page when one is known; otherwise from
    // either end, or from the key position at the page's first index.
    if (auto before = pages_.constFind(number - 1); before != pages_.cend() && !before->empty())
        return view_.page(TaskView::From::After, before->back().keyPosition(), limit);
    if (auto after = pages_.constFind(number + 1); after != pages_.cend() && !after->empty())
        return view_.page(TaskView::From::Before, after->front().keyPosition(), limit);
    if (number == 0) return view_.page(TaskView::From::Start, {}, limit);
    // A page that reaches the last counted row is read backwards from the end. Any other page is
    // located through the key position at its first index, and if none is found the result is
    // empty.
    if (first + limit >= count_) return view_.page(TaskView::From::End, {}, limit);
    const auto at = view_.positionAt(first);
    if (!at) return {};
    return view_.page(TaskView::From::AtOrAfter, *at, limit);
}

const std::vector<TaskRow>* TaskListModel::page(int number) const {
    auto found = pages_.find(number);
    if (found == pages_.end()) {
        // Jumping to the end shows the last two pages: read the last one
        // first, so that the one before is read backwards from it.
        const int last = int((count_ - 1) / kPageRows);
        // Example: with count_ 1000, last is 9. A first request for page 8, with neither 9 nor 7
        // held, reads page 9 first, so that readPage(8) finds it and walks Before from its first
        // key.
        if (number == last - 1 && !pages_.contains(last) && !pages_.contains(number - 1)) page(last);
        // A failed page is not read again until the set is cleared, so repainting its rows does
        // not retry the read each time.
        if (unreadPages_.contains(number)) return nullptr;
        std::vector<TaskRow> rows = readPage(number);
        if (rows.empty()) {
            // No error: fewer tasks than counted, deleted since; the next
            // look for changes reads the list again.
            const QString why = view_.lastError();
            if (why.isEmpty()) return nullptr;
            unreadPages_.insert(number);
            auto* self = const_cast<TaskListModel*>(this);
            QMetaObject::invokeMethod(self, [self, why] { emit self->readFailed(why); }, Qt::QueuedConnection);
            return nullptr;
        }
        // At most kPagesKept pages of kPageRows rows are held, 4000 rows. The 41st page read drops
        // the least recently used page.
        recent_.push_front(number);
        while (int(recent_.size()) > kPagesKept) {
            pages_.remove(recent_.back());
            recent_.pop_back();
        }
        // Inserted after the old pages are dropped: a removal may move the
        // hash's entries, so an iterator taken before it would not hold.
        found = pages_.insert(number, std::move(rows));
    } else if (recent_.front() != number) {
        recent_.remove(number);
        recent_.push_front(number);
    }
    // A later page read may drop this page once kPagesKept is passed, so the pointer is for
    // immediate use.
    return &found.value();
}

const TaskRow* TaskListModel::row(int index) const {
    if (index < 0 || index >= count_) return nullptr;
    const auto* rows = page(index / kPageRows);
    // Example: index 1234 is row 34 of page 12. A page shorter than counted, with rows deleted
    // since, gives nullptr for offsets past its end.
    const size_t offset = size_t(index % kPageRows);
    return rows && offset < rows->size() ? &(*rows)[offset] : nullptr;
}

int TaskListModel::indexOf(const KeyPosition& at) const {
    const qint64 index = view_.indexOf(at);
    if (index < 0 || index >= count_) return -1;
    const TaskRow* r = row(int(index));
    // The index the view computes is checked against the row actually read there. If the row there
    // is another task (its position differs from the rowid), the result is -1.
    return r && r->position == at.rowid ? int(index) : -1;
}

int TaskListModel::locate(const QVariant& value) const {
    const qint64 index = view_.indexOfFirstAtOrAfter(value);
    if (index < 0 || count_ == 0) return -1;
    // An index past the end is clamped to the last row, so a value beyond every key lands on the
    // final task.
    return int(std::min<qint64>(index, count_ - 1));
}

bool TaskListModel::dueDateMarked(const TaskRow& row, qint32 today) {
    return isOverdue(row.Status, row.DueDate, row.CloseDate, today);
}

bool TaskListModel::priorityMarked(const TaskRow& row) { return row.Priority == High; }

QString TaskListModel::cellText(const TaskRow& r, int column) const {
    // The picture's first letter is skipped. A picture with no positive number after it leaves the
    // value whole.
    const QString& picture = layout_.columns[size_t(column)].picture;
    auto text = [&](const QString& value) {
        // "sN": text of at most N characters.
        const int width = picture.mid(1).toInt();
        return width > 0 ? formatS(value, width) : value;
    };
    switch (column) {
    case Description: return text(r.TaskDescription);
    case Category: return text(r.Category);
    case Owner: return text(r.Owner);
    case StartDate: return formatD2B(r.StartDate);  // no date shows as blank
    case DueDate: return formatD2B(r.DueDate);
    case Status: return text(statusText(r.Status));
    case Priority: return text(priorityText(r.Priority));
    }
    return {};
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= ColumnCount) return {};
    const ColumnFormat& format = layout_.columns[size_t(index.column())];
    // Alignment is answered without fetching a row, so asking for it never reads a page. 'R' gives
    // right, 'C' gives centre, and anything else gives left.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((format.align == QLatin1Char('R')   ? Qt::AlignRight
                                    : format.align == QLatin1Char('C') ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    // Other roles return before a row is fetched, so only the text and colour roles can cause a
    // page read.
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::BackgroundRole) return {};
    const TaskRow* r = row(index.row());
    if (!r) {
        // Only the description cell of a failed page shows kUnreadText. A row missing for another
        // reason, such as a short page, shows empty.
        const bool unread = unreadPages_.contains(index.row() / kPageRows);
        return unread && role == Qt::DisplayRole && index.column() == Description ? QVariant(kUnreadText) : QVariant();
    }
    if (role == Qt::DisplayRole) return cellText(*r, index.column());
    // A cell is marked only when its column is flagged coloured and it is either the due date of
    // an overdue task or the priority of a High one.
    const bool marked = format.coloured && ((index.column() == DueDate && dueDateMarked(*r, today_)) ||
                                            (index.column() == Priority && priorityMarked(*r)));
    if (!marked) return {};  // the list's own colours
    // Both brushes come from the same test, so a marked cell always gets white text on red.
    return role == Qt::ForegroundRole ? QBrush(QColor(255, 255, 255)) : QBrush(overdueRed());
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    const ColumnFormat& format = layout_.columns[size_t(section)];
    if (role == Qt::DisplayRole) return format.heading;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((format.headingAlign == QLatin1Char('C')   ? Qt::AlignHCenter
                                    : format.headingAlign == QLatin1Char('R') ? Qt::AlignRight
                                                                              : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    return {};
}

}  // namespace ostrelin
