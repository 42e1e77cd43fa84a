/*
 * Shows the task database as a list in a workspace sub-window, with tabs that choose the order, a
 * status filter, per-tab filter fields, a search field and buttons that hand a task to the host's
 * update form. start() opens the tables, builds the controls, shows the window, reads the list
 * once through selectTab(1) and then starts watching for changes. Every change of tab, status,
 * filter or search goes through applyFilter() or search() into reread(), which reloads the model
 * and then puts back the count, the buttons and the highlighted row. Changes are picked up from
 * commits made in this program, from a one-second poll and when the window is activated. While a
 * form or message box is open, busy_ holds these rereads back.
 */
#include "browse/browse_tasks.h"

#include "browse/task_search_field.h"
#include "data/store/background_count.h"
#include "data/store/task_search.h"

#include "browse/filling_column.h"
#include "browse/filter_controls.h"
#include "import_export/exchange_progress.h"
#include "browse/task_table_view.h"
#include "data/core/codes.h"
#include "data/core/dates.h"
#include "data/store/task_store.h"
#include "data/store/data_version_watch.h"
#include "data/core/store_changes.h"
#include "data/settings/profile.h"
#include "ui/accessible.h"
#include "ui/anchored_layout.h"
#include "ui/date_spin_box.h"
#include "ui/dialog_units.h"
#include "ui/help.h"
#include "ui/hints.h"
#include "ui/resources.h"
#include "ui/window_memory.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrelin {
namespace {

// Settings section under which both restoreWindowPosition() and rememberWindowPosition() keep this
// window's place, so the two always agree.
const QString kSection = QStringLiteral("BrowseTasks");
// The same options are passed when the position is restored and when it is remembered.
constexpr WindowMemoryOptions kMemory{true, true};
// The topic that the Help button opens through HelpContext.
const QString kHelpTopic = QStringLiteral("programoverview2.htm");
// The task description: it takes the room the other columns leave.
constexpr int kDescriptionColumn = 0;

// One tab: its label, the name of the table key that orders the list, and whether typed characters
// jump to a row through locate().
struct TabOrder {
    const char* text;
    const char* key;
    bool locator;
};
// Tab numbers are 1-based positions in this array, so tab n is kTabs[n - 1] and header column i
// selects tab i + 1. locate() treats tabs 4 and 5 as dates, and showDueUpTo() picks tab 5.
constexpr TabOrder kTabs[] = {
    {"by &Task Description", "TaskDescriptionKey", true},
    {"by Cate&gory", "CategoryKey", true},
    {"by Ow&ner", "OwnerKey", true},
    {"by &Start Date", "StartDateKey", true},
    {"by D&ue Date", "DueDateKey", true},
    {"by St&atus", "StatusKey", false},
    {"by &Priority", "PriorityKey", false},
};

// The single-instance marker: the open task list, if any.
QPointer<BrowseTasks> g_open;

// Auto-default is off so that a focused button never becomes the default on its own;
// keyPressEvent() decides what Enter presses.
QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Returns null when no list is open, because the QPointer clears itself when the window is
// destroyed.
BrowseTasks* BrowseTasks::openInstance() { return g_open.data(); }

// The designed minimum of 480 by 188 dialog units, converted to pixels for this window's font.
QSize BrowseTasks::smallestSize(const QWidget& window) {
    const DialogUnits du(window);
    return {du.x(480), du.y(188)};
}

// Only one non-Select list exists at a time: a second request brings the open one forward after
// the caller returns and yields null. Select requests always get a window of their own. Null also
// comes back when the tables cannot be opened.
BrowseTasks* BrowseTasks::start(const TaskListHost& host, Request request) {
    if (request != Request::Select && g_open) {
        QMetaObject::invokeMethod(g_open.data(), &BrowseTasks::bringForward, Qt::QueuedConnection);
        return nullptr;
    }
    // The controls are built only after the tables open, since the view, search field and filter
    // controls read from them; a failed window is deleted before it is shown.
    auto* window = new BrowseTasks(host, request);
    if (!window->openTables()) {
        delete window;
        return nullptr;
    }
    // Only a non-Select window becomes the open instance, and setMarker_ records that so the
    // destructor and closeEvent() clear only a marker they set.
    if (request != Request::Select) {
        g_open = window;
        window->setMarker_ = true;
    }
    window->buildControls();

    QMdiSubWindow* sub = host.workspace->addSubWindow(window);
    // Closing the frame deletes it, and the window inside closes with it.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Minimizing forgets whether the window was maximized; bringForward() needs it.
    connect(sub, &QMdiSubWindow::windowStateChanged, window, [window](Qt::WindowStates before, Qt::WindowStates now) {
        // Only the step into minimized is recorded, so the maximized state kept is the one from
        // just before minimizing.
        if ((now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized))
            window->maximizedBeforeMinimize_ = before & Qt::WindowMaximized;
    });
    sub->setWindowIcon(QIcon(QStringLiteral(":/images/icons/browse.png")));
    // Designed size, then the remembered place; it opens maximized unless
    // the settings say otherwise.
    sub->resize(window->layout_->designedSize() + (sub->size() - sub->contentsRect().size()));
    // Maximized is the default; a remembered position may replace it, and the final state decides
    // between showMaximized() and show().
    sub->setWindowState(Qt::WindowMaximized);
    restoreWindowPosition(*sub, *host.settings, kSection, kMemory);
    if (sub->windowState() & Qt::WindowMaximized) sub->showMaximized();
    else sub->show();
    // Tab 1 is already current, so selectTab() applies the filter directly, and this is the first
    // read of the list.
    window->selectTab(1);
    // The watch starts after the first read, so the first look compares against the version seen
    // from then on.
    window->watchForChanges();
    window->list_->setFocus();
    return window;
}

// context_ belongs to this window alone, together with the tables it opens, the record buffer and
// the request handed to the update form.
BrowseTasks::BrowseTasks(const TaskListHost& host, Request request)
    : host_(host), request_(request), context_(std::make_unique<WindowContext>(*host.messages, *host.paths)) {
    ensureResources();
    setObjectName(QStringLiteral("BrowseTasks"));
    setWindowTitle(QStringLiteral("Browse Task Database"));
    setAttribute(Qt::WA_DeleteOnClose);
}

// The marker is cleared only if this window set it and is still the marker.
BrowseTasks::~BrowseTasks() {
    if (setMarker_ && g_open == this) g_open = nullptr;
}

// Returning false makes start() delete the window.
bool BrowseTasks::openTables() {
    // Tasks through its relations opens Category, Owner and Company too.
    return context_->tasks().openWithRelations();
}

// Each control gets a rectangle in dialog units of the designed 480 by 187 size plus two anchors;
// layout_->apply(), here and on every resize, turns them into positions.
void BrowseTasks::buildControls() {
    const DialogUnits du(*this);
    layout_ = std::make_unique<AnchoredLayout>(*this, 480, 187);
    setMinimumSize(smallestSize(*this));

    auto* sheet = new QWidget(this);
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetLayout->setSpacing(0);
    tabs_ = new QTabBar(sheet);
    tabs_->setObjectName(QStringLiteral("?CurrentTab"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    // Tabs are added in kTabs order, so tab bar index i always matches kTabs[i].
    for (const auto& t : kTabs) tabs_->addTab(QString::fromLatin1(t.text));
    auto* page = new QFrame(sheet);
    page->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    sheetLayout->addWidget(tabs_);
    sheetLayout->addWidget(page, 1);
    layout_->add(sheet, {3, 4, 471, 172}, AnchoredLayout::Width, AnchoredLayout::Height);

    // The view holds the order, filter and search; the model reads rows through it and reports
    // read errors to tellReadFailure().
    view_ = std::make_unique<TaskView>(context_->tasks());
    model_ = new TaskListModel(*view_, this);
    connect(model_, &TaskListModel::readFailed, this, &BrowseTasks::tellReadFailure);
    list_ = new TaskTableView(this);
    list_->setObjectName(QStringLiteral("?Browse:1"));
    setHint(list_, QStringLiteral("Browsing Records"));
    list_->setModel(model_);
    list_->setItemDelegate(new TaskCellDelegate(list_));
    // The description column gets the width the other columns leave over.
    description_ = new FillingColumn(*list_, kDescriptionColumn);
    layout_->add(list_, {9, 22, 396, 126}, AnchoredLayout::Width, AnchoredLayout::Height);

    // Polls every 50 ms whether a background exact count has ended; it runs only while one is
    // pending.
    exactCountTimer_ = new QTimer(this);
    exactCountTimer_->setInterval(50);
    connect(exactCountTimer_, &QTimer::timeout, this, &BrowseTasks::countExactly);
    search_ = new TaskSearchField(context_->tasks(), this);
    layout_->add(search_, {372, 4, 102, 12}, AnchoredLayout::Right, AnchoredLayout::Top);
    connect(search_, &TaskSearchField::searchChanged, this, &BrowseTasks::search);
    connect(search_, &TaskSearchField::toList, this, [this] { list_->setFocus(Qt::OtherFocusReason); });
    // Find moves to the search field with its text selected, and only while the focus is somewhere
    // in this window.
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });

    auto* help = button(this, "?Help", QString());
    help->setIcon(QIcon(QStringLiteral(":/images/icons/help.png")));
    nameButton(help, QStringLiteral("Help"));
    layout_->add(help, {9, 155, 14, 14}, AnchoredLayout::Left, AnchoredLayout::Bottom);
    insert_ = button(this, "?Insert:3", QStringLiteral("&Insert"));
    layout_->add(insert_, {26, 155, 45, 14}, AnchoredLayout::Left, AnchoredLayout::Bottom);
    change_ = button(this, "?Change:3", QStringLiteral("&Change"));
    // Enter that no control takes presses Change, through keyPressEvent().
    change_->setDefault(true);
    layout_->add(change_, {75, 155, 45, 14}, AnchoredLayout::Left, AnchoredLayout::Bottom);
    delete_ = button(this, "?Delete:3", QStringLiteral("&Delete"));
    layout_->add(delete_, {124, 155, 45, 14}, AnchoredLayout::Left, AnchoredLayout::Bottom);
    // The keys people know from other programs, wherever the focus is in the list's window.
    const struct {
        QKeySequence keys;
        void (BrowseTasks::*command)();
    } shortcuts[] = {{QKeySequence::New, &BrowseTasks::insertTask}, {QKeySequence::Refresh, &BrowseTasks::rereadHere}};
    for (const auto& s : shortcuts) {
        auto* shortcut = new QShortcut(s.keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, s.command);
    }
    // The tooltip shows the platform's own text for the New key.
    insert_->setToolTip(QStringLiteral("Insert (%1)").arg(QKeySequence(QKeySequence::New).toString(QKeySequence::NativeText)));

    auto* status = new QGroupBox(QStringLiteral("Status Fi&lter"), this);
    status->setObjectName(QStringLiteral("?StatusFilter"));
    status->setToolTip(QStringLiteral("Status Filter"));
    setHint(status, QStringLiteral("Status Filter"));
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(du.x(4), du.y(2), du.x(2), du.y(2));
    statusLayout->setSpacing(0);
    statusChoices_ = new QButtonGroup(status);
    // Button id 1 is All and id k above 1 is status k - 1, so the ids run from 1 to kStatusCount +
    // 1 and filter_.statusChoice is always one of them.
    for (int choice = 1; choice <= kStatusCount + 1; ++choice) {
        auto* radio = new QRadioButton(choice == 1 ? QStringLiteral("All") : statusFilterLabel(choice - 1), status);
        setHint(radio, QStringLiteral("Status Filter"));
        statusChoices_->addButton(radio, choice);
        statusLayout->addWidget(radio);
    }
    // The saved choice must be one of those ids, or button() would give no button to check.
    statusChoices_->button(filter_.statusChoice)->setChecked(true);
    layout_->add(status, {412, 26, 58, 103}, AnchoredLayout::Right, AnchoredLayout::Top);

    auto* countPrompt = new QLabel(QStringLiteral("Count:"), this);
    countPrompt->setObjectName(QStringLiteral("?CountPrompt"));
    layout_->add(countPrompt, {412, 132, 0, 0}, AnchoredLayout::Right, AnchoredLayout::Bottom);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("?BrowseRecCount"));
    QFont bold = count_->font();
    bold.setBold(true);
    count_->setFont(bold);
    layout_->add(count_, {435, 132, 40, 10}, AnchoredLayout::Right, AnchoredLayout::Bottom);

    auto* close = button(this, "?Close", QStringLiteral("Cl&ose Browse"));
    layout_->add(close, {415, 157, 55, 14}, AnchoredLayout::Right, AnchoredLayout::Bottom);

    auto* file = new QLabel(host_.paths->fileName(), this);
    file->setObjectName(QStringLiteral("?FIL:FileName"));
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout_->add(file, {4, 177, 373, 11}, AnchoredLayout::Left, AnchoredLayout::Bottom);

    // The per-tab filter fields edit filter_ directly and emit changed() for the list to apply
    // them.
    filterControls_ = new FilterControls(*this, *layout_, filter_, context_->category(), context_->owner());
    connect(filterControls_, &FilterControls::changed, this, &BrowseTasks::applyFilter);

    // Columns can be restored only now, once the model, the list and the description column exist.
    restoreColumns();

    help_ = new HelpContext(*this, kHelpTopic);
    // Help stays active in every request.
    connect(help, &QPushButton::clicked, help_, &HelpContext::show);
    // View leaves the three buttons without an action.
    if (request_ != Request::View) {
        connect(insert_, &QPushButton::clicked, this, &BrowseTasks::insertTask);
        connect(change_, &QPushButton::clicked, this, &BrowseTasks::changeTask);
        connect(delete_, &QPushButton::clicked, this, &BrowseTasks::deleteTask);
    }
    // The list's keys act by pressing the buttons, and only when they are enabled.
    connect(list_, &TaskTableView::insertRequested, insert_, [this] { if (insert_->isEnabled()) insert_->click(); });
    connect(list_, &TaskTableView::changeRequested, change_, [this] { if (change_->isEnabled()) change_->click(); });
    connect(list_, &TaskTableView::deleteRequested, delete_, [this] { if (delete_->isEnabled()) delete_->click(); });
    connect(list_, &TaskTableView::locatorTyped, this, &BrowseTasks::locate);
    connect(list_, &TaskTableView::popupRequested, this, &BrowseTasks::showPopup);
    // More than one selected task shows a count in the host's status line; one or none clears it.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const qint64 selected = list_->selectedCount();
        showStatus(selected > 1 ? QStringLiteral("%1 tasks selected").arg(QLocale().toString(selected)) : QString());
    });
    // A column's heading shows the tab of its order.
    list_->horizontalHeader()->setSectionsClickable(true);
    list_->horizontalHeader()->setSortIndicatorShown(true);
    // Clicking column 2, for example, selects tab 3 (by Owner); columns beyond the last tab are
    // ignored.
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column >= 0 && column < int(std::size(kTabs))) selectTab(column + 1);
    });
    connect(close, &QPushButton::clicked, this, [this] {
        // Inside the workspace the frame is closed; without a frame the window closes itself.
        if (QMdiSubWindow* sub = subWindow()) sub->close();
        else QWidget::close();
    });
    // The filter fields of the new tab are shown before the filter is built from them.
    connect(tabs_, &QTabBar::currentChanged, this, [this] {
        filterControls_->showTab(currentTab());
        applyFilter();
    });
    // The clicked button's id becomes the status choice, then the list is filtered again.
    connect(statusChoices_, &QButtonGroup::idClicked, this, [this](int choice) {
        filter_.statusChoice = choice;
        applyFilter();
    });
    layout_->apply();
}

QMdiSubWindow* BrowseTasks::subWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

// Tab numbers start at 1, as everywhere in this window.
int BrowseTasks::currentTab() const { return tabs_->currentIndex() + 1; }

void BrowseTasks::selectTab(int tab) {
    // Setting the current index to itself emits nothing, so the filter is applied here instead.
    if (tab == currentTab()) applyFilter();  // no change signal: apply anyway
    else tabs_->setCurrentIndex(tab - 1);
}

// Sets the sort mark on the tab's column, orders the view by the tab's key and filters it by the
// expression filter_ builds for this tab. An expression that fails to parse is reported and
// replaced by no filter, so every task shows. The list is then read again with row 0 highlighted.
void BrowseTasks::applyFilter() {
    const TabOrder& tab = kTabs[currentTab() - 1];
    list_->horizontalHeader()->setSortIndicator(currentTab() - 1, Qt::AscendingOrder);
    view_->setOrder(context_->tasks().def().key(QString::fromLatin1(tab.key)));
    expression_ = filter_.expression(currentTab());
    try {
        view_->setFilter(Filter::parse(expression_));
    } catch (const FilterError& e) {
        QMessageBox::warning(this, QStringLiteral("Filter Error"),
                             QStringLiteral("The filter \"%1\" cannot be used: %2").arg(expression_.trimmed(), e.message()));
        view_->setFilter({});
    }
    reread(std::nullopt, 0);
}

// Saving busy_ and restoring it afterwards keeps a nested call from clearing the flag an outer
// caller set; the QPointer check skips the restore when the read deleted the window.
void BrowseTasks::reread(std::optional<KeyPosition> highlight, int fallbackRow) {
    // No look for changes starts inside this one (a store message box it
    // shows lets events through).
    const bool wasBusy = std::exchange(busy_, true);
    QPointer<BrowseTasks> alive(this);
    readAgain(highlight, fallbackRow);
    if (alive) busy_ = wasBusy;
}

void BrowseTasks::readAgain(std::optional<KeyPosition> highlight, int fallbackRow) {
    // What is read from here on includes every change committed before.
    if (watch_) watch_->changed();
    readFailureShown_ = false;  // a read that fails again is said again
    // A chosen category or owner renamed or deleted meanwhile changes the
    // filter: it is applied again, and the user is told.
    if (const QString notice = filterControls_->reloadNames(currentTab()); !notice.isEmpty()) {
        // applyFilter() reads the list itself, so returning here avoids a second read; the notice
        // is shown after the list already reflects the change.
        applyFilter();
        tell(QMessageBox::Information, "FilterChanged", QStringLiteral("Filter Changed"), notice);
        return;
    }
    // Tasks another program changed since are indexed before they are
    // searched; a search that cannot run now (the index being prepared, a
    // lock) shows every task until it can, and is applied again then.
    const bool searchReady = search_->makeReady();
    view_->setSearch(searchReady ? searched_ : QString());
    // The cursor is restored before the alive check, so the override stack stays balanced even
    // when the reload deleted the window.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QPointer<BrowseTasks> alive(this);
    // Quick scan is on only for the reload and is switched back off only if the window survived
    // it.
    context_->tasks().setQuickScan(true);
    model_->reload();  // may show the store's damage message, whose Repair closes this window
    QApplication::restoreOverrideCursor();
    if (!alive) return;
    context_->tasks().setQuickScan(false);
    showCount();
    updateButtons();
    // A highlighted position that is no longer found falls back to fallbackRow kept inside the
    // list: fallbackRow 12 with 5 rows gives row 4. An empty list leaves row -1, which clears the
    // highlight.
    int row = highlight ? model_->indexOf(*highlight) : -1;
    if (row < 0 && model_->count() > 0) row = int(std::clamp<qint64>(fallbackRow, 0, model_->count() - 1));
    list_->setCurrentRow(row);
}

// A pending background count is dropped first. A known count is shown as it is; an estimate shows
// as "n..." and starts a count in the background against the database file, using the view's own
// SQL and parameters.
void BrowseTasks::showCount() {
    exactCount_.reset();
    exactCountTimer_->stop();
    if (!view_->countEstimated()) {
        count_->setText(QString::number(model_->count()));
        return;
    }
    // The most the search can show, until the count itself is known.
    count_->setText(QString::number(model_->count()) + QStringLiteral("..."));
    exactCount_ = std::make_unique<BackgroundCount>(splitTableAddress(context_->tasks().openedAddress()).filePath,
                                                    view_->exactCountSql(), view_->exactCountParameters());
    exactCountTimer_->start();
}

// Does nothing until the background count ends. A negative result falls back to counting through
// the view, and a second failure leaves the estimate in place. A known count updates the model and
// the label and enables the buttons again.
void BrowseTasks::countExactly() {
    if (!exactCount_ || !exactCount_->ended()) return;
    exactCountTimer_->stop();
    qint64 n = exactCount_->result();
    exactCount_.reset();
    // The count beside the list failed (a lock): taken here instead.
    if (n < 0) n = view_->exactCount();
    if (n < 0) return;  // the list says why it could not read
    model_->setCount(n);
    count_->setText(QString::number(n));
    updateButtons();
}

void BrowseTasks::updateButtons() {
    // Not on rows a search's estimate may not hold.
    const bool rows = model_->count() > 0 && !exactCount_;
    change_->setEnabled(rows);
    delete_->setEnabled(rows);
}

void BrowseTasks::insertTask() { callUpdateTask(Request::Insert); }

// Reads the list again (F5): what other windows and programs changed shows,
// the highlighted task stays highlighted.
void BrowseTasks::rereadHere() {
    const int row = list_->currentRow();
    std::optional<KeyPosition> where;
    if (const TaskRow* highlighted = model_->row(row))
        where = highlighted->uid.isEmpty() ? highlighted->keyPosition() : view_->positionOf(highlighted->uid);
    reread(where, row);
}

// Highlights the task with this Uid after a reread, keeping the current row when the task is no
// longer listed.
void BrowseTasks::showTask(const QString& uid) {
    reread(view_->positionOf(uid), list_->currentRow());
}

// Two sources trigger a look: commits made in this program, and a poll every second that catches
// other programs. Both end in rereadWhenChanged().
void BrowseTasks::watchForChanges() {
    watch_ = std::make_unique<DataVersionWatch>(splitTableAddress(context_->tasks().openedAddress()).filePath);
    // Many commits in a row (an import's batches) make one look.
    connect(&StoreChanges::instance(), &StoreChanges::committed, this, [this] {
        // Only the first commit queues a look; later ones see the flag set until the queued look
        // starts and clears it.
        if (std::exchange(lookQueued_, true)) return;
        QTimer::singleShot(0, this, [this] {
            lookQueued_ = false;
            rereadWhenChanged();
        });
    });
    lookTimer_ = new QTimer(this);
    connect(lookTimer_, &QTimer::timeout, this, &BrowseTasks::rereadWhenChanged);
    lookTimer_->start(1000);
}

void BrowseTasks::rereadWhenChanged() {
    // An open form or question rereads when it closes; a look then would
    // only move the list under it. Under another window's dialog (an
    // import's progress) the change waits until it closes.
    if (busy_ || QApplication::activeModalWidget() || !watch_) return;
    // Not while the user drags the scroll bar; then the list stays where
    // the user scrolled it, unless the highlighted row was in view.
    QScrollBar* bar = list_->verticalScrollBar();
    // readAgain() also calls changed() before it reads, so a look after a reread finds nothing
    // until another commit.
    if (bar->isSliderDown() || !watch_->changed()) return;
    // The scroll position is kept to put it back when the highlighted row was out of view.
    const int top = bar->value();
    const QModelIndex current = list_->currentIndex();
    const bool highlightedInView = current.isValid() && list_->viewport()->rect().intersects(list_->visualRect(current));
    QPointer<BrowseTasks> alive(this);
    rereadHere();
    // When the highlighted row was visible, setting it again after the reread decides the scroll
    // position instead.
    if (alive && !highlightedInView) bar->setValue(top);
}

// A read that failed is said, never shown as an empty list: the rows read
// before stay, those not read say so.
void BrowseTasks::tellReadFailure(const QString& reason) {
    // Only the first failure of a read is shown; readAgain() resets the flag so the next failing
    // read is reported again.
    if (std::exchange(readFailureShown_, true)) return;
    tell(QMessageBox::Warning, "TaskListNotRead", QStringLiteral("Task List Not Read"),
         QStringLiteral("The tasks could not be read: %1.\n\nThe list shows what it read before; press F5 to read it again.").arg(reason));
}

// Runs a modal box with busy_ set, so no look for changes rereads the list under it; the box
// deletes itself when closed.
void BrowseTasks::tell(QMessageBox::Icon icon, const char* name, const QString& caption, const QString& text) {
    auto* box = new QMessageBox(icon, caption, text, QMessageBox::Ok, this);
    box->setObjectName(QString::fromLatin1(name));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The frame may close the list while the box is open (the box goes with it).
    QPointer<BrowseTasks> alive(this);
    const bool wasBusy = std::exchange(busy_, true);
    box->exec();
    if (alive) busy_ = wasBusy;
}

void BrowseTasks::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Coming back to the window shows changes at once instead of waiting for the next poll.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) rereadWhenChanged();
}
void BrowseTasks::changeTask() { callUpdateTask(Request::Change); }
// Several selected tasks go to deleteSelected(); otherwise the update form deletes the highlighted
// task.
void BrowseTasks::deleteTask() {
    const qint64 selected = list_->selectedCount();
    if (selected > 1) return deleteSelected(selected);
    // The one selected row is the one acted on (Ctrl+arrows move the highlight alone).
    if (selected == 1 && list_->selectedSpans().front().first != list_->currentRow()) list_->setCurrentRow(list_->selectedSpans().front().first);
    callUpdateTask(Request::Delete);
}

// Spans are inclusive row ranges, so (2,4) and (7,7) give rows 2, 3, 4 and 7; with no selection
// the current row is used. Rows without a Uid are skipped.
QStringList BrowseTasks::selectedUids() {
    QStringList uids;
    auto spans = list_->selectedSpans();
    if (spans.empty() && list_->currentRow() >= 0) spans.emplace_back(list_->currentRow(), list_->currentRow());
    for (const auto& [first, last] : spans)
        for (int row = first; row <= last; ++row)
            if (const TaskRow* r = model_->row(row); r && !r->uid.isEmpty()) uids << r->uid;
    return uids;
}

void BrowseTasks::showStatus(const QString& text) {
    if (host_.showStatus) host_.showStatus(text);
}

// Does nothing in a View window. The question defaults to No and holds busy_ while it is open.
// After deleting, the list is read again at the first selected row; a failure is told, a success
// goes to the status line.
void BrowseTasks::deleteSelected(qint64 count) {
    if (request_ == Request::View) return;
    // Taken before the question: the list may be read again while it is open.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QStringList uids = selectedUids();
    // The first selected row, or the current row when nothing is selected, is where the list stays
    // after deleting.
    const int row = list_->selectedSpans().empty() ? list_->currentRow() : list_->selectedSpans().front().first;
    QApplication::restoreOverrideCursor();
    QMessageBox question(QMessageBox::Question, QStringLiteral("Confirm Delete"), QStringLiteral("Delete %1 tasks?").arg(QLocale().toString(count)),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("ConfirmDeleteTasks"));
    question.setDefaultButton(QMessageBox::No);
    QPointer<BrowseTasks> alive(this);
    const bool wasBusy = std::exchange(busy_, true);
    const bool yes = question.exec() == QMessageBox::Yes;
    if (!alive) return;
    busy_ = wasBusy;
    if (!yes) return;
    qint64 deleted = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);  // thousands of tasks take a moment
    const Status done = TaskStore(*context_).removeTasks(uids, &deleted);
    QApplication::restoreOverrideCursor();
    reread(std::nullopt, row);
    if (!done) return tell(QMessageBox::Warning, "DeleteFailed", QStringLiteral("Delete Tasks"),
                           QStringLiteral("The tasks could not be deleted: %1.").arg(done.text()));
    showStatus(QStringLiteral("Deleted %1 tasks.").arg(QLocale().toString(deleted)));
}

// Shows every task due up to `day`: status All, due dates from 0 to `day`, ordered by due date,
// with the window brought forward.
void BrowseTasks::showDueUpTo(qint32 day) {
    // Not under an open form or question: it would change the list they act on.
    if (busy_ || QApplication::activeModalWidget()) return;
    filter_.statusChoice = 1;
    statusChoices_->button(1)->setChecked(true);
    // The fields show the range; set quietly, the filter is applied once below.
    for (const auto& [name, value] : {std::pair{"?FILT:BDueDate", 0}, std::pair{"?FILT:EDueDate", day}})
        if (auto* field = findChild<DateSpinBox*>(QLatin1String(name))) {
            const QSignalBlocker quiet(field);
            field->setValue(value);
        }
    // The fields were set with their signals blocked, so the filter values are set here as well,
    // and selectTab(5) applies them once.
    filter_.BDueDate = 0;
    filter_.EDueDate = day;
    selectTab(5);
    bringForward();
}

// Marks the selected tasks, or the current one, done as of today(). The highlighted task is found
// again by its Uid; if it no longer passes the filter, the row number it had is highlighted
// instead.
void BrowseTasks::markSelectedDone() {
    if (request_ == Request::View) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QStringList uids = selectedUids();
    QApplication::restoreOverrideCursor();
    if (uids.isEmpty()) return;
    const QString highlighted = model_->row(list_->currentRow()) ? model_->row(list_->currentRow())->uid : QString();
    const int row = list_->currentRow();
    qint64 marked = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Status done = TaskStore(*context_).markDone(uids, today(), &marked);
    QApplication::restoreOverrideCursor();
    reread(highlighted.isEmpty() ? std::nullopt : view_->positionOf(highlighted), row);
    if (!done) return tell(QMessageBox::Warning, "MarkDoneFailed", QStringLiteral("Mark Done"),
                           QStringLiteral("The tasks could not be marked done: %1.").arg(done.text()));
    // One task gets the singular message; any other count is shown in the locale's number format.
    showStatus(marked == 1 ? QStringLiteral("Marked done: 1 task.") : QStringLiteral("Marked done: %1 tasks.").arg(QLocale().toString(marked)));
}

// Nothing happens in a View window or when the host gives no update form. Change and Delete need a
// highlighted row and re-fetch its record by position and Uid; if that fails, the list is read
// again and no form opens. After a completed form the saved task is highlighted, while after a
// Delete or an empty buffer the same row number is used.
void BrowseTasks::callUpdateTask(Request request) {
    if (request_ == Request::View || !host_.updateTask) return;
    const int row = list_->currentRow();
    std::optional<KeyPosition> where;
    TasksTable& tasks = context_->tasks();
    if (request != Request::Insert) {
        const TaskRow* highlighted = model_->row(row);
        if (!highlighted) return;
        where = highlighted->keyPosition();
        // The highlighted task is read again: another window may have changed it.
        // By its Uid: the position may hold another task by now.
        if (!tasks.fetchRecord(highlighted->position, highlighted->uid)) {
            reread(std::nullopt, row);
            return;
        }
    }
    context_->setRequest(request);
    const bool wasBusy = std::exchange(busy_, true);
    QPointer<BrowseTasks> alive(this);
    host_.updateTask(*context_, this);
    if (!alive) return;
    busy_ = wasBusy;
    if (context_->response() == Response::Completed) {
        // The form leaves the saved task in this context's buffer.
        if (request != Request::Delete && tasks.position() != 0) where = tasks.keyPosition(view_->order());
        else where.reset();
    }
    // When the form did not complete, the task highlighted before it opened stays highlighted.
    reread(where, row);
}

// Only locator tabs react, and only to a printable first character.
void BrowseTasks::locate(const QString& typed) {
    const int tab = currentTab();
    if (!kTabs[tab - 1].locator || typed.isEmpty() || !typed.front().isPrint()) return;
    // On the date tabs the character is taken as a day number.
    const QVariant value = tab == 4 || tab == 5 ? QVariant(qint64(typed.front().digitValue() > 0 ? typed.front().digitValue() : 0))
                                                : QVariant(typed);
    const int row = model_->locate(value);
    if (row >= 0) list_->setCurrentRow(row);
}

// The first three items copy the buttons' text and enabled state and press the button itself, so
// in a View window they do nothing, just as the buttons do. Export is always offered.
void BrowseTasks::showPopup(const QPoint& at) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("BrowsePopup"));
    for (QPushButton* b : {insert_, change_, delete_}) {
        QAction* a = menu.addAction(b->text());
        a->setEnabled(b->isEnabled());
        connect(a, &QAction::triggered, b, &QPushButton::click);
    }
    QAction* markDone = menu.addAction(QStringLiteral("Mark D&one"));
    markDone->setObjectName(QStringLiteral("?TaskMarkDone"));
    markDone->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    markDone->setEnabled(request_ != Request::View && model_->count() > 0);
    connect(markDone, &QAction::triggered, this, &BrowseTasks::markSelectedDone);
    menu.addSeparator();
    QAction* exporting = menu.addAction(QStringLiteral("E&xport Listed Tasks..."));
    exporting->setObjectName(QStringLiteral("?ExportListedTasks"));
    connect(exporting, &QAction::triggered, this, &BrowseTasks::exportListedTasks);
    menu.exec(at);
}

void BrowseTasks::search(const QString& typed) {
    // Text with no searchable words clears the search; the list is then read again from the top.
    searched_ = search::matchQuery(typed).isEmpty() ? QString() : typed;
    view_->setSearch(searched_);
    reread(std::nullopt, 0);
}

void BrowseTasks::exportListedTasks() {
    // The export takes the same file, filter expression and order as the list, plus the search
    // text only while the view is searching.
    ExportTasks(host_.paths->fileName(), expression_, QString::fromLatin1(kTabs[currentTab() - 1].key), host_.chooseFile, this,
                view_->searching() ? searched_ : QString());
}

// A minimized window comes back maximized or normal, as it was before minimizing, and becomes the
// active sub-window.
void BrowseTasks::bringForward() {
    QMdiSubWindow* sub = subWindow();
    if (!sub) return;
    if (sub->isMinimized()) {
        if (maximizedBeforeMinimize_) sub->showMaximized();
        else sub->showNormal();
    }
    if (host_.workspace->activeSubWindow() != sub) host_.workspace->setActiveSubWindow(sub);
}

// Enter that no control took presses the default button, as in a dialog; on
// a button that has the focus it presses that button.
void BrowseTasks::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad flag is ignored, so keypad Enter acts like Return, but Enter with any other
    // modifier goes on to QWidget.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target = focused ? focused : change_;
        if (target->isEnabled()) target->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Loads the column layout from the settings and gives it to the model. Each column's width, kept
// in dialog units, becomes pixels, and the column is made interactive or fixed. The description
// column's stored width goes to FillingColumn, and the separators go to the cell delegate set in
// buildControls().
void BrowseTasks::restoreColumns() {
    const ColumnLayout layout = taskListLayout(host_.settings->value(QStringLiteral("OSTRELIN"), QStringLiteral("BrowseFormat")));
    model_->setColumnLayout(layout);
    const DialogUnits du(*this);
    std::vector<bool> separators;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        const ColumnFormat& c = layout.columns[i];
        list_->horizontalHeader()->setSectionResizeMode(int(i), c.resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
        list_->horizontalHeader()->resizeSection(int(i), du.x(c.width));
        separators.push_back(c.separator);
    }
    description_->setOwnWidth(du.x(layout.columns[kDescriptionColumn].width));
    static_cast<TaskCellDelegate*>(list_->itemDelegate())->setSeparators(separators);
}

// Pixel widths go back to dialog units; the description column stores its own width, not the wider
// section it fills, so the filled space is never saved.
void BrowseTasks::saveColumns() {
    ColumnLayout layout = model_->columnLayout();
    const DialogUnits du(*this);
    for (size_t i = 0; i < layout.columns.size(); ++i)
        layout.columns[i].width = du.unitsX(int(i) == kDescriptionColumn ? description_->ownWidth()
                                                                         : list_->horizontalHeader()->sectionSize(int(i)));
    host_.settings->setValue(QStringLiteral("OSTRELIN"), QStringLiteral("BrowseFormat"), layout.format());
}

// A resize can arrive before buildControls() creates the layout.
void BrowseTasks::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (layout_) layout_->apply();
}

// Columns and the position of the frame, or of the window when it has none, are saved first. Then
// the poll stops and the watch goes, so nothing reads the tables after they close, and the
// single-instance marker is cleared.
void BrowseTasks::closeEvent(QCloseEvent* event) {
    saveColumns();
    QWidget* place = subWindow() ? static_cast<QWidget*>(subWindow()) : this;
    rememberWindowPosition(*place, *host_.settings, kSection, kMemory);
    // Closed tables are not read again before the window goes.
    if (lookTimer_) lookTimer_->stop();
    watch_.reset();
    context_->tasks().closeWithRelations();
    if (setMarker_ && g_open == this) g_open = nullptr;
    event->accept();
}

}  // namespace ostrelin
