/*
 * Runs the Sync Settings dialog: the form, the current binding read from the database file, and
 * server work done on a BackgroundJob. Each job's second function updates the window from the
 * result. busy locks the inputs while a job runs; idle unlocks them and rechecks the file to
 * decide whether Stop Syncing applies. Every database access opens a fresh WindowContext through
 * onFile, so the dialog keeps no context open between calls. job_ holds at most one job, and
 * starting another replaces it.
 */
#include "sync_windows/sync_settings.h"

#include "data/core/messages.h"
#include "data/settings/database_paths.h"
#include "data/store/context.h"
#include "sync/caldav_client.h"
#include "sync/credentials.h"
#include "sync/sync_run.h"
#include "ui/help.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace ostrelin {
namespace {

// The work beside the window: on a context of its own for the file.
template <class Work>
auto onFile(const QString& file, Work work) {
    // Paths, message sink and context are built anew on each call and end with it; messages
    // recorded here are dropped. bindNow calls this inside the background job, the other callers
    // on the window's thread.
    DatabasePaths paths;
    paths.setFileName(file);
    RecordingSink messages;
    WindowContext context(messages, paths);
    return work(context);
}

}  // namespace

SyncSettings::SyncSettings(QString databaseFile, QWidget* parent) : QDialog(parent), databaseFile_(std::move(databaseFile)) {
    setObjectName(QStringLiteral("SyncSettings"));
    setWindowTitle(QStringLiteral("Sync Settings"));
    new HelpContext(*this, QStringLiteral("syncing.htm"));
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("?SyncAddress"));
    address_->setPlaceholderText(QStringLiteral("https://calendar.example.org/"));
    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("?SyncUser"));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("?SyncPassword"));
    password_->setEchoMode(QLineEdit::Password);
    collection_ = new QComboBox(this);
    collection_->setObjectName(QStringLiteral("?SyncCollection"));
    // Stays disabled until Find fills it; bindNow reads a collection from it only while it is
    // enabled.
    collection_->setEnabled(false);
    find_ = new QPushButton(QStringLiteral("&Find Collections"), this);
    find_->setObjectName(QStringLiteral("?SyncFind"));
    makeNew_ = new QCheckBox(QStringLiteral("&Make a new task collection at this address"), this);
    makeNew_->setObjectName(QStringLiteral("?SyncNewCollection"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("?SyncSettingsStatus"));
    status_->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Server &address:"), address_);
    form->addRow(QStringLiteral("&User:"), user_);
    form->addRow(QStringLiteral("&Password:"), password_);
    form->addRow(find_, collection_);
    form->addRow(QString(), makeNew_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setObjectName(QStringLiteral("?OK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("?Cancel"));
    stop_ = buttons->addButton(QStringLiteral("&Stop Syncing"), QDialogButtonBox::ResetRole);
    stop_->setObjectName(QStringLiteral("?SyncStop"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(status_);
    layout->addWidget(buttons);

    connect(find_, &QPushButton::clicked, this, &SyncSettings::find);
    connect(ok_, &QPushButton::clicked, this, &SyncSettings::bindNow);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(stop_, &QPushButton::clicked, this, &SyncSettings::stopSyncing);
    // Editing the address drops the collections found for the old one, so OK cannot bind a
    // collection from another server.
    connect(address_, &QLineEdit::textEdited, this, [this] {
        collection_->clear();
        collection_->setEnabled(false);
    });

    // What the file is bound to now.
    Status why;
    // bound holds the address and user; the failure reason is not shown.
    const auto bound = onFile(databaseFile_, [&](WindowContext& c) { return sync::boundCollection(c, why); });
    if (bound) {
        address_->setText(bound->first);
        user_->setText(bound->second);
        status_->setText(QStringLiteral("This database syncs with %1.").arg(bound->first));
    } else {
        status_->setText(QStringLiteral("This database does not sync with a server."));
    }
    stop_->setEnabled(bound.has_value());
    setMinimumWidth(fontMetrics().averageCharWidth() * 70);
}

SyncSettings::~SyncSettings() = default;

void SyncSettings::busy(const QString& text) {
    status_->setText(text);
    // Stop is locked as well, so no second job or unbinding starts while one runs.
    for (QWidget* w : std::initializer_list<QWidget*>{find_, ok_, stop_, address_, user_, password_}) w->setEnabled(false);
}

void SyncSettings::idle(const QString& text) {
    status_->setText(text);
    for (QWidget* w : std::initializer_list<QWidget*>{find_, ok_, address_, user_, password_}) w->setEnabled(true);
    Status why;
    // Stop is re-enabled only when the file is still bound, which the finished job may have
    // changed.
    stop_->setEnabled(onFile(databaseFile_, [&](WindowContext& c) { return sync::boundCollection(c, why); }).has_value());
}

void SyncSettings::find() {
    // Values are read on this thread and copied into the work function, which runs apart from the
    // window; control.stop lets reject cut the requests short.
    const QUrl address = QUrl::fromUserInput(address_->text().trimmed());
    const QString user = user_->text(), password = password_->text();
    busy(QStringLiteral("Looking for task collections at %1...").arg(address.toString()));
    job_ = std::make_unique<BackgroundJob>();
    job_->start(
        [address, user, password](BackgroundJob::Control& control) {
            sync::HttpAnswer failed;
            auto found = sync::discoverTaskCollections(address, user, password, failed, &control.stop);
            return std::make_pair(std::move(found), failed);
        },
        [this](std::pair<std::vector<sync::TaskCollection>, sync::HttpAnswer> result) {
            collection_->clear();
            // Each item keeps the collection's address as its data, which bindNow reads back.
            for (const sync::TaskCollection& c : result.first) collection_->addItem(c.name, c.address.toString());
            collection_->setEnabled(!result.first.empty());
            const sync::HttpAnswer& a = result.second;
            // Status 0 means no answer arrived, and 401 means the credentials were refused.
            idle(!result.first.empty() ? QStringLiteral("%1 task collection(s) found: choose one, then OK.").arg(result.first.size())
                 : a.status == 0  ? QStringLiteral("The server does not answer: %1").arg(a.failure)
                 : a.status == 401 ? QStringLiteral("The server did not accept the user name and password.")
                                   : QStringLiteral("No task collection was found there (the server answered %1).").arg(a.status));
        });
}

void SyncSettings::bindNow() {
    // The chosen collection's address when the list is in use, or else the typed address
    // normalised by QUrl.
    const QString address = collection_->isEnabled() && collection_->currentIndex() >= 0 ? collection_->currentData().toString()
                                                                                          : QUrl::fromUserInput(address_->text().trimmed()).toString();
    const QString user = user_->text(), password = password_->text();
    const bool makeNew = makeNew_->isChecked();
    if (address.isEmpty() || user.isEmpty()) {
        status_->setText(QStringLiteral("Give the address and the user."));
        return;
    }
    busy(QStringLiteral("Asking %1...").arg(address));
    const QString file = databaseFile_;
    job_ = std::make_unique<BackgroundJob>();
    job_->start(
        [file, address, user, password, makeNew](BackgroundJob::Control& control) {
            // Binds, then reads the binding back in the same context. The handler receives the
            // status together with the binding as stored.
            return onFile(file, [&](WindowContext& c) -> std::pair<Status, std::optional<std::pair<QString, QString>>> {
                Status bound = sync::bindCollection(c, address, user, password, makeNew, &control.stop);
                if (!bound) return {bound, std::nullopt};
                Status why;
                auto now = sync::boundCollection(c, why);
                return {why, now};
            });
        },
        [this, password](std::pair<Status, std::optional<std::pair<QString, QString>>> result) {
            // A failure, or no binding found afterwards, leaves the dialog open with the reason.
            if (!result.first || !result.second) {
                idle(QStringLiteral("Not bound: %1.").arg(result.first.text()));
                return;
            }
            // The password is stored only after a binding succeeded, under the address and user
            // the database reports.
            sync::keepPassword(result.second->first, result.second->second, password);
            changed_ = true;
            idle(QStringLiteral("Bound."));
            accept();
        });
}

// The job is stopped and dropped before the dialog closes.
void SyncSettings::reject() {
    if (job_) job_->stop();  // its requests end within moments; the job is waited for as it goes
    job_.reset();
    QDialog::reject();
}

void SyncSettings::stopSyncing() {
    // The binding is read before unbinding, because afterwards nothing tells which stored password
    // to forget. It is forgotten only when unbinding succeeded.
    const Status done = onFile(databaseFile_, [](WindowContext& c) {
        Status why;
        const auto bound = sync::boundCollection(c, why);
        const Status ended = sync::unbindCollection(c);
        if (ended && bound) sync::forgetPassword(bound->first, bound->second);
        return ended;
    });
    if (!done) {
        status_->setText(QStringLiteral("The binding cannot be ended: %1.").arg(done.text()));
        return;
    }
    // Marks the change for the caller and closes the dialog as accepted.
    changed_ = true;
    accept();
}

}  // namespace ostrelin
