// The frame's part in sync: the service beside the windows, its word in the
// status bar, the questions it asks, and the File menu's sync commands.
#include "app/frame.h"
#include "app/sync_service.h"
#include "sync_windows/sync_settings.h"
#include "sync_windows/sync_status.h"

#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>

namespace ostrelin {

// Makes the sync service, a hidden label placed first among the status bar's permanent widgets,
// and the links from the service to the frame. syncSettings, syncNow and syncStatus use sync_
// without a check, so this has to run before any of them.
void Main::buildSync() {
    sync_ = new SyncService(context_.paths(), this);
    syncZone_ = new QLabel(this);
    syncZone_->setObjectName(QStringLiteral("?SyncStatus"));
    syncZone_->hide();  // shown for a database that syncs
    statusBar()->insertPermanentWidget(0, syncZone_);
    // The label follows the service's text: an empty text hides it and any other text shows it, so
    // the status bar keeps no blank slot.
    connect(sync_, &SyncService::statusChanged, this, [this](const QString& text) {
        syncZone_->setText(text);
        syncZone_->setVisible(!text.isEmpty());
    });
    // Returns nullopt when the dialog is cancelled or closed; otherwise returns whatever was
    // typed, which may be empty.
    sync_->setPasswordAsker([this](const QString& collection, const QString& user) -> std::optional<QString> {
        QInputDialog ask(this);
        ask.setObjectName(QStringLiteral("SyncPassword"));
        ask.setWindowTitle(QStringLiteral("Sync"));
        ask.setLabelText(QStringLiteral("Password of %1 at %2:").arg(user, collection));
        ask.setTextEchoMode(QLineEdit::Password);
        if (ask.exec() != QDialog::Accepted) return std::nullopt;
        return ask.textValue();
    });
    // The third argument is not used. No is the default button, so Enter or Escape keeps every
    // task; only an explicit Yes calls agreeToDeletions.
    connect(sync_, &SyncService::deletionsToConfirm, this, [this](qint64 count, bool onServer, const QString&) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Sync"),
                        onServer ? QStringLiteral("%1 synced tasks are no longer in this database. Delete them on the server too?").arg(count)
                                 : QStringLiteral("The server no longer holds %1 synced tasks. Delete them in this database too?").arg(count),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("SyncConfirmDeletions"));
        box.setDefaultButton(QMessageBox::No);
        box.setInformativeText(QStringLiteral("No leaves every task as it is; the sync waits until you say yes (File > Sync Now)."));
        if (box.exec() == QMessageBox::Yes) sync_->agreeToDeletions();
    });
}

// The dialog is modal. The service is told only when the dialog reports a change, so closing it
// unchanged leaves sync as it was.
void Main::syncSettings() {
    SyncSettings settings(context_.paths().fileName(), this);
    settings.exec();
    if (settings.changed()) sync_->databaseChanged();
}

void Main::syncNow() {
    sync_->syncNow();
    // The message goes away after three seconds. The permanent zone keeps whatever text the
    // service sends.
    statusBar()->showMessage(QStringLiteral("Syncing..."), 3000);
}

void Main::syncStatus() {
    SyncStatusWindow window(context_, this);
    // Every change the status window reports asks for a sync at once. The connection is dropped
    // when the window is destroyed at the end of this method.
    connect(&window, &SyncStatusWindow::changedTasks, sync_, [this] { sync_->syncNow(); });
    window.exec();
}

}  // namespace ostrelin
