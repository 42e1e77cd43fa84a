/*
 * Shows the tasks waiting on others as a two-level tree. WaitingOnModel keeps each party as a top
 * row and its tasks beneath it, and the window fills the model through reread, which reads the
 * groups, restores the highlighted task by its Uid and puts the count in the title. One window at
 * a time is tracked in g_open, and start opens the tables and the data watch before showing it.
 * Rereads come from three places: this program's commits (queued), activation after another
 * program's change, and the return from the task form opened by Enter or a double-click.
 */
#include "browse/browse_waiting_on.h"

#include "data/core/store_changes.h"
#include "data/store/data_version_watch.h"
#include "ui/resources.h"
#include "ui/window_memory.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace ostrelin {

// Parties as top rows, their tasks under them: "Description", "Days".
class WaitingOnModel : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    // Resets the whole model and fixes the moment that the day counts are measured from, so
    // "Unchanged For" stays as it was at the last read until the next one.
    void setGroups(std::vector<WaitingGroup> groups, qint64 nowMs) {
        beginResetModel();
        groups_ = std::move(groups);
        nowMs_ = nowMs;
        endResetModel();
    }
    const std::vector<WaitingGroup>& groups() const { return groups_; }
    // The task of a row; nullptr for a party's row.
    const WaitingTask* task(const QModelIndex& index) const {
        // A party's row has internal id 0, and a task's row has its party's row plus one. For
        // example, the fourth task under the first party is row 3 with id 1.
        if (!index.isValid() || index.internalId() == 0) return nullptr;
        return &groups_[index.internalId() - 1].tasks[size_t(index.row())];
    }
    // Scans every group in order, so the first task with this Uid is the one returned; an empty
    // QModelIndex means it is not listed.
    QModelIndex indexOf(const QString& uid) const {
        for (size_t g = 0; g < groups_.size(); ++g)
            for (size_t t = 0; t < groups_[g].tasks.size(); ++t)
                if (groups_[g].tasks[t].uid == uid) return createIndex(int(t), 0, quintptr(g + 1));
        return {};
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        // A top-level index past the last party is invalid, so asking for the first party of an
        // empty list yields nothing.
        if (!parent.isValid()) return row < int(groups_.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
        // Task rows have no children, which keeps the tree to two levels.
        if (parent.internalId() != 0) return {};
        return createIndex(row, column, quintptr(parent.row() + 1));
    }
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid() || child.internalId() == 0) return {};
        // Recovers the party's row from the id that index() stored, which is the party row plus
        // one.
        return createIndex(int(child.internalId() - 1), 0, quintptr(0));
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        if (!parent.isValid()) return int(groups_.size());
        // Only column 0 of a party row has children; the days column of a party has none.
        if (parent.internalId() != 0 || parent.column() != 0) return 0;
        return int(groups_[size_t(parent.row())].tasks.size());
    }
    int columnCount(const QModelIndex& = {}) const override { return 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (const WaitingTask* t = task(index)) {
            if (role == Qt::DisplayRole) {
                if (index.column() == 0) return t->description;
                // Measured against nowMs_, the time of the last read, not the current clock.
                const int days = daysSince(t->modified, nowMs_);
                // The count is written with the locale's digit grouping; exactly one day takes the
                // singular.
                return days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(QLocale().toString(days));
            }
            if (role == Qt::TextAlignmentRole && index.column() == 1) return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        }
        const WaitingGroup& g = groups_[size_t(index.row())];
        // An empty party name is shown as "(no one named)", followed by the number of its tasks.
        if (role == Qt::DisplayRole && index.column() == 0)
            return QStringLiteral("%1 (%2)").arg(g.party.isEmpty() ? QStringLiteral("(no one named)") : g.party).arg(g.tasks.size());
        // Every column of a party row is bold, not only the one holding text.
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return section == 0 ? QStringLiteral("Waiting On / Task") : QStringLiteral("Unchanged For");
    }

private:
    std::vector<WaitingGroup> groups_;
    qint64 nowMs_ = 0;
};

namespace {

const QString kSection = QStringLiteral("BrowseWaitingOn");
constexpr WindowMemoryOptions kMemory{true, true};
// A QPointer becomes null when the window is destroyed, so a closed window no longer counts as
// open.
QPointer<BrowseWaitingOn> g_open;

// Enter on a task row asks for it to be opened.
class EnterOpens : public QObject {
public:
    // Parented to the view, so the filter is destroyed along with it.
    EnterOpens(QTreeView& view, BrowseWaitingOn& window) : QObject(&view), window_(window) { view.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter are consumed even on a party row, where openHighlighted does nothing,
        // so the tree never handles those keys itself.
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        window_.openHighlighted();
        return true;
    }

private:
    BrowseWaitingOn& window_;
};

}  // namespace

BrowseWaitingOn* BrowseWaitingOn::openInstance() { return g_open; }

BrowseWaitingOn* BrowseWaitingOn::start(const TaskListHost& host) {
    if (g_open) {
        // The open window is only activated; nullptr tells the caller that no new window was made.
        if (QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(g_open->parentWidget())) host.workspace->setActiveSubWindow(sub);
        return nullptr;
    }
    auto* window = new BrowseWaitingOn(host);
    // A window whose tables cannot be opened is deleted before it is recorded or shown.
    if (!window->context_->tasks().openWithRelations()) {
        delete window;
        return nullptr;
    }
    g_open = window;
    // The watch follows the file that the task table was actually opened from, and exists only
    // once that open has succeeded.
    window->watch_ = std::make_unique<DataVersionWatch>(splitTableAddress(window->context_->tasks().openedAddress()).filePath);
    QMdiSubWindow* sub = host.workspace->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(QIcon(QStringLiteral(":/images/icons/browse.png")));
    sub->resize(520, 360);
    if (host.settings) restoreWindowPosition(*sub, *host.settings, kSection, kMemory);
    sub->show();
    // The first read happens after show, so the list fills a window that is already visible.
    window->reread();
    window->list_->setFocus();
    return window;
}

BrowseWaitingOn::BrowseWaitingOn(const TaskListHost& host)
    : host_(host), context_(std::make_unique<WindowContext>(*host.messages, *host.paths)) {
    ensureResources();
    setObjectName(QStringLiteral("BrowseWaitingOn"));
    setWindowTitle(QStringLiteral("Waiting On"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    model_ = new WaitingOnModel(this);
    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("?WaitingList"));
    list_->setModel(model_);
    list_->setUniformRowHeights(true);  // many rows scroll without measuring each
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    layout->addWidget(list_);
    connect(list_, &QTreeView::doubleClicked, this, [this] { openHighlighted(); });
    new EnterOpens(*list_, *this);
    // Changes of other windows show without asking (several in a row make one read).
    connect(&StoreChanges::instance(), &StoreChanges::committed, this, [this] {
        // Many commits in one pass of the event loop set the flag once and queue a single read.
        if (std::exchange(rereadQueued_, true)) return;
        QTimer::singleShot(0, this, [this] {
            rereadQueued_ = false;
            // While the task form is open, the read is skipped; openHighlighted reads again when
            // the form returns.
            if (!busy_) reread();
        });
    });
}

BrowseWaitingOn::~BrowseWaitingOn() {
    // The position is saved from the enclosing MDI sub-window, and only when a settings file was
    // given.
    if (host_.settings)
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) rememberWindowPosition(*sub, *host_.settings, kSection, kMemory);
}

void BrowseWaitingOn::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Another program's changes show when the window is activated.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !busy_ && watch_ && watch_->changed()) reread();
}

QString BrowseWaitingOn::highlightedUid() const {
    const WaitingTask* t = model_->task(list_->currentIndex());
    return t ? t->uid : QString();
}

void BrowseWaitingOn::reread() {
    // The Uid is taken before the model is reset, because the reset invalidates the current index.
    const QString highlighted = highlightedUid();
    Status status;
    std::vector<WaitingGroup> groups = readWaitingOn(context_->tasks(), status);
    // On failure the message goes to the frame's status bar, when the host gave one.
    if (!status) {
        if (host_.showStatus) host_.showStatus(QStringLiteral("The tasks waiting on others could not be read: %1.").arg(status.text()));
        return;  // the list stays as it was
    }
    qint64 count = 0;
    for (const WaitingGroup& g : groups) count += qint64(g.tasks.size());
    // Marking the watched version as seen here stops the next activation from reading the same
    // changes again.
    if (watch_) watch_->changed();  // what is read now includes every change before
    model_->setGroups(std::move(groups), QDateTime::currentMSecsSinceEpoch());
    // Laying out every row of a very long list would keep the window waiting.
    if (count <= kOpenedTasks) list_->expandAll();
    const QModelIndex again = model_->indexOf(highlighted);
    // The first task when the highlighted one is not listed any more.
    list_->setCurrentIndex(again.isValid() ? again : model_->index(0, 0, model_->index(0, 0)));
    // The title shows the number of tasks, not the number of parties.
    setWindowTitle(QStringLiteral("Waiting On (%1)").arg(QLocale().toString(count)));
}

void BrowseWaitingOn::openHighlighted() {
    const WaitingTask* t = model_->task(list_->currentIndex());
    // Does nothing on a party row, or when the host gave no task form.
    if (!t || !host_.updateTask) return;
    // Read again by its Uid: another window may have changed or deleted it.
    if (!context_->tasks().fetchRecord(t->position, t->uid)) return reread();
    context_->setRequest(Request::Change);
    // The old busy value is restored afterwards rather than cleared, so nested calls keep it set.
    const bool wasBusy = std::exchange(busy_, true);
    QPointer<BrowseWaitingOn> alive(this);
    host_.updateTask(*context_, this);
    // The modal form may close this window, and WA_DeleteOnClose then destroys it, so no member
    // may be touched once alive is null.
    if (!alive) return;
    busy_ = wasBusy;
    // Reads again so that the form's changes show, keeping the same task highlighted by its Uid.
    reread();
}

}  // namespace ostrelin
