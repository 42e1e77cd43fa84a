#include "app/sync_service.h"

#include "data/core/messages.h"
#include "data/core/sqlite.h"
#include "data/core/store_changes.h"
#include "data/store/context.h"
#include "data/store/sync_state.h"
#include "sync/credentials.h"

#include <QFileInfo>
#include <QTime>

namespace ostrelin {

struct SyncService::Result {
    bool bound = false;
    QString collection, user;
    bool needsPassword = false;
    sync::SyncOutcome outcome;
    qint64 conflictsKept = 0;
};

namespace {

constexpr int kFirstRetryMs = 30 * 1000;
constexpr int kLastRetryMs = 30 * 60 * 1000;

bool sameFile(const QString& a, const QString& b) { return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath(); }

}  // namespace

SyncService::SyncService(DatabasePaths& paths, QObject* parent) : QObject(parent), paths_(paths) {
    periodic_.setSingleShot(true);
    periodic_.setInterval(kPeriodMs);
    connect(&periodic_, &QTimer::timeout, this, [this] { syncNow(); });
    afterChange_.setSingleShot(true);
    afterChange_.setInterval(kAfterChangeMs);
    connect(&afterChange_, &QTimer::timeout, this, [this] { syncNow(); });
    // A change to the file (by a window of this program) is sent soon.
    connect(&StoreChanges::instance(), &StoreChanges::committed, this, [this](const QString& path) {
        if (job_ || waitingForPassword_ || status_.isEmpty() || !sameFile(path, paths_.fileName())) return;
        afterChange_.start();
    });
}

SyncService::~SyncService() = default;

void SyncService::hold() {
    held_ = true;
    again_ = false;
    periodic_.stop();
    afterChange_.stop();
    if (job_) job_->stop();
}

void SyncService::databaseChanged() {
    held_ = false;
    setStatus(QString());
    retryMs_ = 0;
    syncNow();
}

void SyncService::syncNow(bool allowDeletions) {
    if (held_) return;
    if (job_ || waitingForPassword_) {
        again_ = true;
        return;
    }
    start(allowDeletions);
}

void SyncService::start(bool allowDeletions) {
    periodic_.stop();
    afterChange_.stop();
    const QString file = paths_.fileName();
    job_ = std::make_unique<BackgroundJob>();
    job_->start(
        [file](BackgroundJob::Control&) {
            DatabasePaths paths;
            paths.setFileName(file);
            RecordingSink messages;
            WindowContext context(messages, paths);
            Status why;
            return sync::boundCollection(context, why);
        },
        [this, allowDeletions](std::optional<std::pair<QString, QString>> bound) {
            retired_ = std::move(job_);  // a job's end must not destroy it
            if (held_) return;
            if (!bound) {
                Result r;
                ended(r);
                return;
            }
            withPassword(bound->first, bound->second, allowDeletions);
        });
}

void SyncService::withPassword(const QString& collection, const QString& user, bool allowDeletions) {
    waitingForPassword_ = true;
    sync::readKeptPassword(collection, user, this, [this, collection, user, allowDeletions](std::optional<QString> kept) {
        waitingForPassword_ = false;
        if (held_) return;
        if (!kept && askPassword_) {
            kept = askPassword_(collection, user);
            if (kept) sync::keepPassword(collection, user, *kept);
        }
        if (!kept) {
            Result r;
            r.bound = true;
            r.needsPassword = true;
            ended(r);
            return;
        }
        run(allowDeletions, *kept);
    });
}

void SyncService::run(bool allowDeletions, const QString& password) {
    const QString file = paths_.fileName();
    job_ = std::make_unique<BackgroundJob>();
    job_->start(
        [file, allowDeletions, password](BackgroundJob::Control& control) {
            Result r;
            DatabasePaths paths;
            paths.setFileName(file);
            RecordingSink messages;
            WindowContext context(messages, paths);
            r.bound = true;
            sync::SyncRun run(context, password);
            run.setStopFlag(&control.stop);
            if (allowDeletions) run.allowManyDeletions();
            r.outcome = run.run();
            TasksTable& tasks = context.tasks();
            TablesForCall open{&tasks};
            if (tasks.isOpen()) {
                try {
                    r.conflictsKept = sync::conflictCount(*tasks.connection());
                } catch (const sql::Error&) {
                }
            }
            return r;
        },
        [this](Result r) { ended(r); });
}

void SyncService::ended(const Result& r) {
    if (job_) retired_ = std::move(job_);  // a job's end must not destroy it
    if (held_) return;
    if (!r.bound) {
        setStatus(QString());
    } else if (r.needsPassword) {
        setStatus(QStringLiteral("Sync paused: no password"));
    } else {
        last_ = r.outcome;
        if (r.outcome.deletionsToConfirm > 0) {
            setStatus(QStringLiteral("Sync waits: %1 deletions to confirm").arg(r.outcome.deletionsToConfirm));
            emit deletionsToConfirm(r.outcome.deletionsToConfirm, r.outcome.deletionsOnServer, r.outcome.status.text());
        } else if (!r.outcome.status.ok()) {
            retryMs_ = retryMs_ == 0 ? kFirstRetryMs : std::min(retryMs_ * 2, kLastRetryMs);
            const bool unreachable = r.outcome.status.kind() == Status::Kind::Io;
            setStatus(unreachable ? QStringLiteral("Sync paused: server not reachable") : QStringLiteral("Sync paused: %1").arg(r.outcome.status.text()));
        } else {
            retryMs_ = 0;
            setStatus(r.conflictsKept > 0 ? QStringLiteral("Sync: %1 conflict%2").arg(r.conflictsKept).arg(r.conflictsKept == 1 ? "" : "s")
                                          : QStringLiteral("Synced %1").arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
        }
    }
    emit finished();
    if (std::exchange(again_, false)) {
        syncNow();
        return;
    }
    if (r.bound) periodic_.start(retryMs_ > 0 ? retryMs_ : kPeriodMs);
}

void SyncService::setStatus(const QString& text) {
    if (text == status_) return;
    status_ = text;
    emit statusChanged(text);
}

}  // namespace ostrelin
