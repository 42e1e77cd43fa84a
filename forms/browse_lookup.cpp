/*
 * A modal dialog lists every value of one lookup table (Category, Company or Owner) in the order
 * of its first key. It inserts and renames values in place and deletes them after a question,
 * writing through `TaskStore`. `LookupTableWidget` reports the end of each in-place edit, and
 * `editFinished` then saves it and reads the whole list again. The list is also read again when a
 * `DataVersionWatch` on the table's file sees a change, after a commit by this program or at the
 * next one-second check. A list opened without the Select request is registered in `g_open`, so
 * opening the same kind again only brings that one forward.
 */
#include "forms/browse_lookup.h"

#include "data/store/task_store.h"

#include "data/store/data_version_watch.h"
#include "data/settings/profile.h"
#include "data/core/store_changes.h"
#include "data/core/tables.h"
#include "forms/one_line_text.h"
#include "ui/enter_key.h"
#include "ui/accessible.h"
#include "ui/dialog_units.h"
#include "ui/help.h"
#include "ui/hints.h"
#include "ui/resources.h"
#include "ui/window_memory.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <functional>

namespace ostrelin {
namespace {

// The same options are used to restore the window position on opening and to remember it in
// `done`.
constexpr WindowMemoryOptions kMemory{true, false};
// A `QPointer` becomes null once its dialog is destroyed, so a stale entry gives no list.
QHash<int, QPointer<BrowseLookup>> g_open;  // by table

// Buttons are not auto-default, so moving the focus onto one does not make it the Enter target;
// only `setDefault` does.
QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& place) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setGeometry(place);
    return b;
}

// The in-place editor takes no more than the value can hold, on one line,
// as the add form's field does: nothing is cut without a word on saving.
class LookupValueDelegate : public QStyledItemDelegate {
public:
    // `width` is the first column's width in the table definition, the most characters a value can
    // hold.
    LookupValueDelegate(int width, QObject* parent) : QStyledItemDelegate(parent), width_(width) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setMaxLength(width_);
            keepOnOneLine(line);
        }
        return editor;
    }

private:
    int width_;
};

// Moves to the first row whose value begins with the typed character, and
// reports the end of every in-place edit, however it ended.
class LookupTableWidget : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // Called after every closed editor with whether its text was committed. Escape closes the
    // editor without a commit, so it gives false.
    std::function<void(bool accepted)> onEditEnded;

protected:
    void commitData(QWidget* editor) override {
        QTableWidget::commitData(editor);
        committed_ = true;
    }
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        // Tab ends the edit in its own row instead of moving on to edit the next.
        if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem)
            hint = QAbstractItemDelegate::NoHint;
        QTableWidget::closeEditor(editor, hint);
        // The flag is cleared for the next edit while its value is read.
        const bool accepted = std::exchange(committed_, false);
        if (onEditEnded) onEditEnded(accepted);
    }

private:
    bool committed_ = false;

public:
    // Only the last typed character is matched. With "ab" typed quickly, the search goes to the
    // first value beginning with "b", always starting from the top row.
    void keyboardSearch(const QString& search) override {
        if (search.isEmpty()) return;
        // Letters compare as in the list's order: case and accents aside.
        const QString typed = foldedText(search.right(1));
        for (int r = 0; r < rowCount(); ++r)
            if (item(r, 0) && foldedText(item(r, 0)->text()).startsWith(typed)) {
                setCurrentCell(r, 0);
                return;
            }
    }
};

}  // namespace

// A kind without an entry yields a null `QPointer`, so this gives nullptr.
BrowseLookup* BrowseLookup::openInstance(const LookupKind& kind) { return g_open.value(int(kind.table)).data(); }

BrowseLookup::BrowseLookup(const LookupKind& kind, WindowContext& context, Request request, QWidget* parent)
    : QDialog(parent), kind_(kind), context_(context), request_(request) {
    pressFocusedButtonOnEnter(this);
    ensureResources();
    setObjectName(kind.listProcedure);
    setWindowTitle(kind.listCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    const DialogUnits du(*this);
    resize(du.x(kind.listClient.width()), du.y(kind.listClient.height()));
    // A Select list is not registered, so it never blocks or replaces a maintenance list of the
    // same kind.
    if (request != Request::Select) {
        g_open.insert(int(kind.table), this);
        setMarker_ = true;
    }

    // One column, and no rows until `reload` fills them.
    list_ = new LookupTableWidget(0, 1, this);
    list_->setObjectName(QStringLiteral("?List"));
    setHint(list_, QStringLiteral("Browsing Records"));
    list_->setGeometry(du.rect(kind.listPlace.x(), kind.listPlace.y(), kind.listPlace.width(), kind.listPlace.height()));
    list_->setHorizontalHeaderLabels({kind.heading});
    list_->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->horizontalHeader()->resizeSection(0, du.x(kind.columnWidth));
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are fixed at the font height plus 4 pixels.
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
    list_->setShowGrid(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Edits begin only through `insertValue` and `changeValue`, which set `editing_` and
    // `editRow_` first.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setItemDelegate(new LookupValueDelegate(tableDef(kind.table).columns.front().width, list_));
    // The filter turns Insert, Delete and Enter on the list into the dialog's actions.
    list_->installEventFilter(this);
    // An edit is accepted when the editor's text was committed before it
    // closed. It is taken once the event that ended it is done: a click on
    // another row first moves the highlight there.
    static_cast<LookupTableWidget*>(list_)->onEditEnded = [this](bool accepted) {
        // The row is captured now, while `editRow_` still names the edited row, because the queued
        // call runs later.
        QMetaObject::invokeMethod(
            this, [this, accepted, row = editRow_] { editFinished(row, accepted); }, Qt::QueuedConnection);
    };
    // A double-click selects the value in Select mode and otherwise starts renaming it.
    connect(list_, &QTableWidget::itemDoubleClicked, this, [this] {
        if (request_ == Request::Select) selectValue();
        else changeValue();
    });

    // `buttonXs` holds seven x positions, from Help at index 0 to Close at index 6.
    const int y = kind.buttonY;
    const int* x = kind.buttonXs;
    auto* help = button(this, "?Help", QString(), du.rect(x[0], y, 14, 14));
    help->setIcon(QIcon(QStringLiteral(":/images/icons/help.png")));
    nameButton(help, QStringLiteral("Help"));
    insert_ = button(this, "?Insert", QStringLiteral("&Insert"), du.rect(x[1], y, 40, 14));
    change_ = button(this, "?Change", QStringLiteral("&Change"), du.rect(x[2], y, 40, 14));
    delete_ = button(this, "?Delete", QStringLiteral("&Delete"), du.rect(x[3], y, 40, 14));
    select_ = button(this, "?Select", QStringLiteral("&Select"), du.rect(x[4], y, 40, 14));
    none_ = button(this, "?None", QStringLiteral("&None"), du.rect(x[5], y, 40, 14));
    auto* close = button(this, "?Close", QStringLiteral("Close"), du.rect(x[6], y, 40, 14));
    // In Select mode Select is the default button and Select and None are shown. Otherwise Change
    // is the default and those two stay hidden.
    const bool selecting = request == Request::Select;
    (selecting ? select_ : change_)->setDefault(true);
    select_->setVisible(selecting);
    none_->setVisible(selecting);

    auto* helpContext = new HelpContext(*this, QStringLiteral("lookuplists.htm"));
    connect(help, &QPushButton::clicked, helpContext, &HelpContext::show);
    connect(insert_, &QPushButton::clicked, this, &BrowseLookup::insertValue);
    connect(change_, &QPushButton::clicked, this, &BrowseLookup::changeValue);
    connect(delete_, &QPushButton::clicked, this, &BrowseLookup::deleteValue);
    connect(select_, &QPushButton::clicked, this, &BrowseLookup::selectValue);
    // None and Close both reject, so `response_` stays Cancelled.
    connect(none_, &QPushButton::clicked, this, &QDialog::reject);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    if (PrivateProfile* settings = programSettings()) restoreWindowPosition(*this, *settings, kind.listProcedure, kMemory);
    // What another window or program changes shows while the list is open:
    // at once after a commit of this program, within a second otherwise.
    // The mark is taken before the first read, so nothing falls between.
    const QString file = splitTableAddress(kind_.tableIn(context_).openedAddress()).filePath;
    if (!file.isEmpty()) {
        watch_ = std::make_unique<DataVersionWatch>(file);
        watch_->changed();
    }
    reload();
    // Following changes is connected only after the first `reload`, so no check runs before the
    // list is filled.
    if (watch_) {
        connect(&StoreChanges::instance(), &StoreChanges::committed, this, &BrowseLookup::followChanges, Qt::QueuedConnection);
        auto* look = new QTimer(this);
        connect(look, &QTimer::timeout, this, &BrowseLookup::followChanges);
        // The timer checks once every 1000 ms.
        look->start(1000);
    }
}

void BrowseLookup::followChanges() {
    const QWidget* modal = QApplication::activeModalWidget();
    // An open edit, a row being inserted or another modal window over this one postpones the
    // re-read to a later check. The watch's change mark is then not taken, so the change is still
    // seen later.
    if (!watch_ || editing_ || newRow_ >= 0 || (modal && modal != this)) return;
    if (!watch_->changed()) return;
    const int row = list_->currentRow();
    // The current row is found again by its Uid after the re-read, or by its position when it has
    // no Uid.
    reload(positionOf(row), uidOf(row));
}

BrowseLookup::~BrowseLookup() {
    // The entry is removed only while it still points at this dialog, so a newer list of the same
    // kind keeps its own.
    if (setMarker_ && g_open.value(int(kind_.table)) == this) g_open.remove(int(kind_.table));
}

// `Qt::UserRole` holds the record's table position. Callers treat 0 as "no record".
qint64 BrowseLookup::positionOf(int row) const {
    const QTableWidgetItem* item = row >= 0 ? list_->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

// Reads the value as it was read from the file, not the item's text, which an edit may already
// have replaced. `renameValue` compares it with the stored value.
LookupRecord BrowseLookup::shownRecord(int row) const {
    LookupRecord shown;
    if (const QTableWidgetItem* item = row >= 0 ? list_->item(row, 0) : nullptr) {
        shown.Value = item->data(kShownRole).toString();
        shown.identity.uid = item->data(kUidRole).toString();
    }
    return shown;
}

QString BrowseLookup::uidOf(int row) const {
    const QTableWidgetItem* item = row >= 0 ? list_->item(row, 0) : nullptr;
    return item ? item->data(kUidRole).toString() : QString();
}

// Every row is dropped and rebuilt from the first key. A row matching `highlightUid`, or the
// position `highlight` when no Uid is given, gets the highlight. With no match the first row gets
// it.
void BrowseLookup::reload(qint64 highlight, const QString& highlightUid) {
    LookupTable& table = kind_.tableIn(context_);
    const KeyDef& key = table.def().keys.front();
    list_->setRowCount(0);
    Reader<LookupRecord> reader(table, &key);
    reader.startAtBeginning();
    int highlightRow = 0;
    while (reader.next()) {
        const int row = list_->rowCount();
        list_->insertRow(row);
        auto* item = new QTableWidgetItem(table.buffer().Value);
        // Each item keeps the position, the Uid and the value as read, for the later rename,
        // delete and select.
        item->setData(Qt::UserRole, table.position());
        item->setData(kUidRole, table.buffer().identity.uid);
        item->setData(kShownRole, table.buffer().Value);
        list_->setItem(row, 0, item);
        if (highlightUid.isEmpty() ? table.position() == highlight : table.buffer().identity.uid == highlightUid) highlightRow = row;
    }
    if (list_->rowCount() > 0) list_->setCurrentCell(highlightRow, 0);
    updateButtons();
}

void BrowseLookup::updateButtons() {
    // Change, Delete and Select stay disabled while a new row is being typed, and also while the
    // list is empty.
    const bool rows = list_->rowCount() > 0 && newRow_ < 0;
    change_->setEnabled(rows);
    delete_->setEnabled(rows);
    select_->setEnabled(rows && request_ == Request::Select);
}

// One new row at a time: it is appended empty and opened for editing at once.
void BrowseLookup::insertValue() {
    if (newRow_ >= 0) return;
    newRow_ = list_->rowCount();
    list_->insertRow(newRow_);
    list_->setItem(newRow_, 0, new QTableWidgetItem(QString()));
    list_->setCurrentCell(newRow_, 0);
    updateButtons();
    editing_ = true;
    editRow_ = newRow_;
    list_->editItem(list_->item(newRow_, 0));
}

// A disabled Change button also blocks Enter and double-click.
void BrowseLookup::changeValue() {
    const int row = list_->currentRow();
    if (row < 0 || !change_->isEnabled()) return;
    editing_ = true;
    editRow_ = row;
    list_->editItem(list_->item(row, 0));
}

void BrowseLookup::editFinished(int row, bool accepted) {
    LookupTable& table = kind_.tableIn(context_);
    const QTableWidgetItem* item = list_->item(row, 0);
    // This has to be read before `newRow_` is reset below.
    const bool inserting = newRow_ >= 0;
    // A click on another row ended the edit: that row keeps the highlight.
    const qint64 clicked = list_->currentRow() != row ? positionOf(list_->currentRow()) : 0;
    newRow_ = -1;
    editRow_ = -1;
    editing_ = false;
    qint64 highlight = 0;
    // An Escape, or a missing row, saves nothing. The re-read then drops a new row that was never
    // saved.
    if (accepted && item) {
        TaskStore store(context_);
        // A rename is of the value as shown, found by its Uid: a value
        // renamed or deleted elsewhere meanwhile is not written over.
        const Status stored = inserting ? store.addValue(kind_.table, item->text())
                                        : store.renameValue(kind_.table, shownRecord(row), item->data(Qt::UserRole).toLongLong(), item->text());
        if (!stored)
            QMessageBox::warning(this, inserting ? QStringLiteral("Record Insert Error") : QStringLiteral("Record Update Error"),
                                 QStringLiteral("The record could not be saved: %1").arg(stored.text()));
        else
            highlight = table.position();
    }
    // The preference order is: a row clicked to end the edit, then the record just written, then
    // the current row.
    reload(clicked ? clicked : highlight ? highlight : positionOf(list_->currentRow()));
}

void BrowseLookup::deleteValue() {
    const qint64 position = positionOf(list_->currentRow());
    // Position 0 means no record is highlighted, so nothing is asked.
    if (!position || !delete_->isEnabled()) return;
    QMessageBox question(QMessageBox::Question, QStringLiteral("Confirm Delete"),
                         QStringLiteral("Are you sure you want to delete the highlighted record?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("ConfirmDelete"));
    question.setDefaultButton(QMessageBox::No);  // one Enter too many deletes nothing
    if (question.exec() != QMessageBox::Yes) return;
    const int row = list_->currentRow();
    if (const Status removed = TaskStore(context_).removeValue(kind_.table, shownRecord(row), position); !removed)
        QMessageBox::warning(this, QStringLiteral("Record was not deleted"),
                             QStringLiteral("An error (%1) was experienced when deleting a record from the %2 file.")
                                 .arg(removed.text(), kind_.tableIn(context_).openedAddress()));
    // The row below the deleted one is highlighted, by its position read before the list is
    // rebuilt.
    reload(positionOf(std::min(row + 1, list_->rowCount() - 1)));
}

void BrowseLookup::selectValue() {
    const qint64 position = positionOf(list_->currentRow());
    if (request_ != Request::Select || !position) return;
    // The chosen record is fetched into the table's buffer before the dialog accepts. A failed
    // fetch leaves the dialog open.
    if (!kind_.tableIn(context_).fetchRecord(position, uidOf(list_->currentRow()))) return;
    response_ = Response::Completed;
    QDialog::accept();
}

void BrowseLookup::bringForward() {
    if (isMinimized()) showNormal();
    if (!isActiveWindow()) activateWindow();
    raise();
}

// Keys only reach here from the list. While an edit is open, Enter is swallowed. Otherwise Insert,
// Delete and Enter act as the matching buttons.
bool BrowseLookup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress && editing_) {
        // Enter that ended an in-place edit does not press a button as well.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    if (watched == list_ && event->type() == QEvent::KeyPress && !editing_) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        switch (key->key()) {
        case Qt::Key_Insert: insert_->click(); return true;
        case Qt::Key_Delete:
            if (delete_->isEnabled()) delete_->click();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Ctrl+Enter renames even in Select mode, where plain Enter selects.
            if (ctrl) changeValue();
            else if (request_ == Request::Select) selectValue();
            else changeValue();  // Enter presses the default button
            return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The window position is saved and the marker dropped on every way of closing, before `exec`
// returns to `runBrowseLookup`.
void BrowseLookup::done(int result) {
    if (PrivateProfile* settings = programSettings()) rememberWindowPosition(*this, *settings, kind_.listProcedure, kMemory);
    if (setMarker_ && g_open.value(int(kind_.table)) == this) g_open.remove(int(kind_.table));
    QDialog::done(result);
}

void runBrowseLookup(const LookupKind& kind, WindowContext& context, QWidget* parent) {
    const Request request = context.takeRequest();
    // A second maintenance list of the same kind is not opened. The open one is brought forward by
    // a queued call, and no response is set here.
    if (request != Request::Select) {
        if (BrowseLookup* open = BrowseLookup::openInstance(kind)) {
            QMetaObject::invokeMethod(open, &BrowseLookup::bringForward, Qt::QueuedConnection);
            return;
        }
    }
    // The table must open for this call, or the request ends as Cancelled without a dialog.
    const TablesForCall tables{&kind.tableIn(context)};
    if (!tables.opened()) return context.setResponse(Response::Cancelled);
    BrowseLookup list(kind, context, request, parent);
    list.exec();
    context.setResponse(list.response());
}

// Each of these entry points hands its lookup kind to `runBrowseLookup`.
void BrowseCategoryList(WindowContext& context, QWidget* parent) { runBrowseLookup(LookupKind::category(), context, parent); }
void BrowseCompanyList(WindowContext& context, QWidget* parent) { runBrowseLookup(LookupKind::company(), context, parent); }
void BrowseOwnerList(WindowContext& context, QWidget* parent) { runBrowseLookup(LookupKind::owner(), context, parent); }

}  // namespace ostrelin
