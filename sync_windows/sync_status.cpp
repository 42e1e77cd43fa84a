/*
 * Shows what syncing left unsettled: refresh reads the conflicts and the refused items from the
 * task database's connection into two read-only tables. Each conflict row keeps its conflict id,
 * task uid, field name and losing value in the item data, so useOther and dismiss act on the
 * selected row without re-reading the sync state. Both actions end by calling refresh, which
 * rebuilds both tables from the database.
 */
#include "sync_windows/sync_status.h"

#include "data/core/codes.h"
#include "data/core/pictures.h"
#include "data/core/task_fields.h"
#include "data/store/sync_state.h"
#include "data/store/task_store.h"
#include "ui/help.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ostrelin {
namespace {

// Makes a table that starts with no rows and only selects whole rows, one at a time, with in-place
// editing turned off; refresh inserts the rows itself.
QTableWidget* table(QWidget* parent, const char* name, const QStringList& headings) {
    auto* t = new QTableWidget(0, int(headings.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(headings);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// A field's value as the task list shows it: dates, priorities and statuses
// in words, not their stored numbers.
QString shown(const QString& field, const QVariant& value) {
    // A field name with no TaskField entry, or a field of any other form, falls back to the
    // value's plain string.
    const TaskField* f = taskField(field);
    if (!f) return value.toString();
    switch (f->form) {
    case TaskField::Form::Date: return formatD2B(qint32(value.toLongLong())).trimmed();
    case TaskField::Form::Priority: return priorityText(int(value.toLongLong()));
    case TaskField::Form::Status: return statusText(int(value.toLongLong()));
    default: return value.toString();
    }
}

}  // namespace

SyncStatusWindow::SyncStatusWindow(WindowContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    setObjectName(QStringLiteral("SyncStatus"));
    setWindowTitle(QStringLiteral("Sync Status"));
    new HelpContext(*this, QStringLiteral("syncing.htm"));
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("?SyncSummary"));
    conflicts_ = table(this, "?SyncConflicts", {QStringLiteral("Task"), QStringLiteral("Field"), QStringLiteral("Kept"),
                                               QStringLiteral("Other Value"), QStringLiteral("When")});
    refused_ = table(this, "?SyncRefused", {QStringLiteral("Task"), QStringLiteral("The Server's Words")});
    auto* use = new QPushButton(QStringLiteral("&Use Other Value"), this);
    use->setObjectName(QStringLiteral("?SyncUseOther"));
    auto* dismiss = new QPushButton(QStringLiteral("&Dismiss"), this);
    dismiss->setObjectName(QStringLiteral("?SyncDismiss"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("?Close"));
    buttons->addButton(use, QDialogButtonBox::ActionRole);
    buttons->addButton(dismiss, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(new QLabel(QStringLiteral("Conflicts: the later edit was kept"), this));
    layout->addWidget(conflicts_, 2);
    layout->addWidget(new QLabel(QStringLiteral("Tasks the server refused"), this));
    layout->addWidget(refused_, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(use, &QPushButton::clicked, this, &SyncStatusWindow::useOther);
    connect(dismiss, &QPushButton::clicked, this, &SyncStatusWindow::dismiss);
    // Sized from the font rather than in pixels: about 100 average characters wide and 25 text
    // lines tall.
    resize(fontMetrics().averageCharWidth() * 100, fontMetrics().height() * 25);
    // Filled here, so the window opens with the current state already shown.
    refresh();
}

void SyncStatusWindow::refresh() {
    // Both tables are emptied first, so calling this again rebuilds them rather than appending
    // duplicate rows.
    conflicts_->setRowCount(0);
    refused_->setRowCount(0);
    TasksTable& tasks = context_.tasks();
    TablesForCall open{&tasks};
    if (!tasks.isOpen()) {
        // Both tables stay empty, and the summary names the open error.
        summary_->setText(QStringLiteral("The task database cannot be opened: %1").arg(tasks.lastError()));
        return;
    }
    const auto description = [&](const QString& uid) {
        // Record 0 is fetched by uid; a task that has since been deleted is shown with a
        // placeholder instead of failing the row.
        return tasks.fetchRecord(0, uid) ? tasks.buffer().TaskDescription : QStringLiteral("(no longer here)");
    };
    try {
        sql::Connection& c = *tasks.connection();
        for (const sync::Conflict& k : sync::conflicts(c)) {
            const int row = conflicts_->rowCount();
            conflicts_->insertRow(row);
            const TaskField* f = taskField(k.field);
            const QString cells[] = {description(k.uid), f ? QString::fromLatin1(f->title) : k.field, shown(k.field, k.kept),
                                     shown(k.field, k.other), QDateTime::fromMSecsSinceEpoch(k.at).toString(QStringLiteral("yyyy-MM-dd HH:mm"))};
            for (int col = 0; col < 5; ++col) conflicts_->setItem(row, col, new QTableWidgetItem(cells[col]));
            // The raw values that useOther and dismiss need are kept under the role keys: conflict
            // id and uid on column 0, field name on column 1, and the unformatted other value on
            // column 3, since the shown text is formatted and cannot be written back.
            conflicts_->item(row, 0)->setData(Qt::UserRole, k.id);
            conflicts_->item(row, 0)->setData(Qt::UserRole + 1, k.uid);
            conflicts_->item(row, 1)->setData(Qt::UserRole, k.field);
            conflicts_->item(row, 3)->setData(Qt::UserRole, k.other);
        }
        for (const sync::Item& i : sync::itemsInState(c, QStringLiteral("refused"))) {
            const int row = refused_->rowCount();
            refused_->insertRow(row);
            // A refused item that carries its own record is described from that record; otherwise
            // the task is looked up by uid.
            refused_->setItem(row, 0, new QTableWidgetItem(i.refused ? i.refused->TaskDescription : description(i.uid)));
            refused_->setItem(row, 1, new QTableWidgetItem(i.error));
        }
        const auto bound = sync::binding(c);
        summary_->setText(bound ? QStringLiteral("This database syncs with %1 as %2.").arg(bound->collection, bound->user)
                                : QStringLiteral("This database does not sync with a server."));
    } catch (const sql::Error& e) {
        // Rows already inserted before the error stay in the tables; only the summary changes.
        summary_->setText(QStringLiteral("The sync state cannot be read: %1").arg(e.text()));
    }
    conflicts_->resizeColumnsToContents();
    // The first conflict is preselected, so Use Other Value and Dismiss work without a click
    // first.
    if (conflicts_->rowCount() > 0) conflicts_->selectRow(0);
}

void SyncStatusWindow::useOther() {
    const int row = conflicts_->currentRow();
    // Does nothing when no row is selected.
    if (row < 0) return;
    const qint64 id = conflicts_->item(row, 0)->data(Qt::UserRole).toLongLong();
    const QString uid = conflicts_->item(row, 0)->data(Qt::UserRole + 1).toString();
    const TaskField* f = taskField(conflicts_->item(row, 1)->data(Qt::UserRole).toString());
    const QVariant other = conflicts_->item(row, 3)->data(Qt::UserRole);
    TasksTable& tasks = context_.tasks();
    TablesForCall open{&tasks};
    // The task may have been deleted since refresh, or the field may no longer be known, so
    // neither can be edited.
    if (!f || !tasks.isOpen() || !tasks.fetchRecord(0, uid)) {
        summary_->setText(QStringLiteral("The task is no longer here."));
        return;
    }
    const TaskRecord asRead = tasks.buffer();
    TaskRecord edited = asRead;
    // Only the conflicting field changes; asRead is kept unedited, so saveTask receives both the
    // task as read and the edited copy.
    f->setValue(edited, other);
    // The callback given to saveTask always answers true.
    const Status saved = TaskStore(context_).saveTask(asRead, edited, tasks.position(), [](const QStringList&) { return true; });
    if (!saved) {
        summary_->setText(QStringLiteral("The value was not written: %1").arg(saved.text()));
        return;
    }
    try {
        // The conflict is dropped only after the save succeeds. An error here is ignored, so the
        // edit stays saved and the conflict may still be listed after refresh.
        sync::dropConflict(*tasks.connection(), id);
    } catch (const sql::Error&) {
    }
    // Sent before refresh, so other windows can re-read the edited task.
    emit changedTasks();
    refresh();
}

// Lets a conflict go without changing the task: the kept value stays as it is.
void SyncStatusWindow::dismiss() {
    const int row = conflicts_->currentRow();
    if (row < 0) return;
    TasksTable& tasks = context_.tasks();
    TablesForCall open{&tasks};
    if (!tasks.isOpen()) return;
    try {
        sync::dropConflict(*tasks.connection(), conflicts_->item(row, 0)->data(Qt::UserRole).toLongLong());
    } catch (const sql::Error& e) {
        summary_->setText(QStringLiteral("The conflict cannot be let go: %1").arg(e.text()));
    }
    // Runs even after an error, so the tables show whatever is still stored.
    refresh();
}

}  // namespace ostrelin
