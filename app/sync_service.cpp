/*
 * Syncs the database in use in three steps chained by callbacks. start() reads the binding on a
 * BackgroundJob with its own context, withPassword() gets the password from the keyring or the
 * asker, and run() syncs on a second job; each path ends in ended(). syncNow() starts a run only
 * when neither job_ nor waitingForPassword_ is set; otherwise it sets again_, so ended() starts
 * one more run. ended() turns the result into status text, remembers deletions to confirm, and
 * rearms the single-shot periodic timer.
 */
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

// Result is what a run hands to ended(). bound false means there is no collection, and
// needsPassword means bound but without a password. Otherwise it holds the outcome and the
// conflict and refused counts read after the run.
struct SyncService::Result {
    bool bound = false;
    QString collection, user;
    bool needsPassword = false;
    sync::SyncOutcome outcome;
    qint64 conflictsKept = 0, refusedKept = 0;
};

namespace {

// Retry delays double from 30 s: 30, 60, 120, 240, 480, 960 s, and then 1920 is capped to 1800 s.
constexpr int kFirstRetryMs = 30 * 1000;
constexpr int kLastRetryMs = 30 * 60 * 1000;

// Absolute paths let a relative name and an absolute name of the same file match.
bool sameFile(const QString& a, const QString& b) { return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath(); }

}  // namespace

SyncService::SyncService(DatabasePaths& paths, QObject* parent) : QObject(parent), paths_(paths) {
    // Both timers are single-shot; ended() restarts periodic_ after each run, so the period counts
    // from a run's end.
    periodic_.setSingleShot(true);
    periodic_.setInterval(kPeriodMs);
    connect(&periodic_, &QTimer::timeout, this, [this] { syncNow(); });
    afterChange_.setSingleShot(true);
    afterChange_.setInterval(kAfterChangeMs);
    connect(&afterChange_, &QTimer::timeout, this, [this] { syncNow(); });
    // A change to the file (by a window of this program) is sent soon.
    connect(&StoreChanges::instance(), &StoreChanges::committed, this, [this](const QString& path) {
        // The commit is ignored while a step is under way, while the status is empty, or when it
        // is for another file. A later commit restarts afterChange_, so the sync comes ten seconds
        // after the last commit of a burst.
        if (job_ || waitingForPassword_ || status_.isEmpty() || !sameFile(path, paths_.fileName())) return;
        afterChange_.start();
    });
}

SyncService::~SyncService() = default;

void SyncService::hold() {
    held_ = true;
    // This drops a queued run, so that the stopped job's end starts nothing.
    again_ = false;
    periodic_.stop();
    afterChange_.stop();
    // The job is only asked to stop; its end callback still comes and returns early on held_.
    if (job_) job_->stop();
}

void SyncService::databaseChanged() {
    held_ = false;
    setStatus(QString());
    // The new database starts with the plain period and no leftover text.
    retryMs_ = 0;
    syncNow();
}

void SyncService::syncNow() {
    if (held_) return;
    if (job_ || waitingForPassword_) {
        // Any number of requests during a run add up to a single further run.
        again_ = true;
        return;
    }
    start();
}

void SyncService::agreeToDeletions() {
    // The agreement carries the last outcome's counts; run() takes it with std::exchange, so it
    // covers one run only.
    agreed_ = {last_.deletionsToConfirm, last_.deletionsOnServer, false};
    syncNow();
}

void SyncService::start() {
    periodic_.stop();
    afterChange_.stop();
    const QString file = paths_.fileName();
    job_ = std::make_unique<BackgroundJob>();
    job_->start(
        [file](BackgroundJob::Control&) {
            // The worker builds its own paths and context from a copy of the file name, so it
            // never touches paths_.
            DatabasePaths paths;
            paths.setFileName(file);
            RecordingSink messages;
            WindowContext context(messages, paths);
            Status why;
            return sync::boundCollection(context, why);
        },
        [this](std::optional<std::pair<QString, QString>> bound) {
            // The job that ended is kept in retired_ rather than destroyed inside its own
            // callback; the job kept before it is destroyed here.
            retired_ = std::move(job_);  // a job's end must not destroy it
            if (held_) return;
            // An unbound database ends with status cleared and without rearming the timer, so only
            // syncNow() or databaseChanged() looks at it again.
            if (!bound) {
                Result r;
                ended(r);
                return;
            }
            withPassword(bound->first, bound->second);
        });
}

void SyncService::withPassword(const QString& collection, const QString& user) {
    waitingForPassword_ = true;
    sync::readKeptPassword(collection, user, this, [this, collection, user](std::optional<QString> kept) {
        waitingForPassword_ = false;
        if (held_) return;
        // The asker is used only when the keyring gave nothing; a password it gives is kept for
        // later runs.
        if (!kept && askPassword_) {
            kept = askPassword_(collection, user);
            if (kept) sync::keepPassword(collection, user, *kept);
        }
        // The database is bound but no password was had, so the status says so and the periodic
        // timer still rearms.
        if (!kept) {
            Result r;
            r.bound = true;
            r.needsPassword = true;
            ended(r);
            return;
        }
        run(*kept);
    });
}

void SyncService::run(const QString& password) {
    const QString file = paths_.fileName();
    const sync::DeletionAgreement agreed = std::exchange(agreed_, {});
    job_ = std::make_unique<BackgroundJob>();
    job_->start(
        [file, agreed, password](BackgroundJob::Control& control) {
            Result r;
            DatabasePaths paths;
            paths.setFileName(file);
            RecordingSink messages;
            WindowContext context(messages, paths);
            r.bound = true;
            sync::SyncRun run(context, password);
            // The stop flag lets hold() interrupt the run.
            run.setStopFlag(&control.stop);
            run.agreeToDeletions(agreed);
            r.outcome = run.run();
            TasksTable& tasks = context.tasks();
            TablesForCall open{&tasks};
            // The counts are read after the run; a sql::Error leaves them at zero and does not
            // fail the run.
            if (tasks.isOpen()) {
                try {
                    r.conflictsKept = sync::conflictCount(*tasks.connection());
                    r.refusedKept = sync::itemCount(*tasks.connection(), QStringLiteral("refused"));
                } catch (const sql::Error&) {
                }
            }
            return r;
        },
        [this](Result r) { ended(r); });
}

void SyncService::ended(const Result& r) {
    // job_ is already null when the binding or password step called this.
    if (job_) retired_ = std::move(job_);  // a job's end must not destroy it
    if (held_) return;
    if (!r.bound) {
        setStatus(QString());
    } else if (r.needsPassword) {
        setStatus(QStringLiteral("Sync paused: no password"));
    } else if (r.outcome.status.kind() == Status::Kind::Cancelled) {
        // Stopped for another database or a file about to change: says nothing.
    } else {
        last_ = r.outcome;
        if (r.outcome.deletionsToConfirm > 0) {
            setStatus(QStringLiteral("Sync waits: %1 deletions to confirm").arg(r.outcome.deletionsToConfirm));
            // Asked once for the same deletions; from the event loop, not
            // from inside the end of a job (the question is a modal window).
            const std::pair<qint64, bool> asking{r.outcome.deletionsToConfirm, r.outcome.deletionsOnServer};
            // asked_ keeps the same count and side from being asked twice; a successful run resets
            // it.
            if (asking != asked_) {
                asked_ = asking;
                QMetaObject::invokeMethod(this, [this, asking, text = r.outcome.status.text()] {
                    emit deletionsToConfirm(asking.first, asking.second, text);
                }, Qt::QueuedConnection);
            }
        } else if (!r.outcome.status.ok()) {
            // The delay follows the doubling above.
            retryMs_ = retryMs_ == 0 ? kFirstRetryMs : std::min(retryMs_ * 2, kLastRetryMs);
            setStatus(r.outcome.unreachable ? QStringLiteral("Sync paused: server not reachable") : QStringLiteral("Sync paused: %1").arg(r.outcome.status.text()));
        } else {
            retryMs_ = 0;
            asked_ = {0, false};
            const auto plural = [](qint64 n, const char* one) { return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(one)).arg(n == 1 ? "" : "s"); };
            // Conflicts outrank refused tasks. For example, conflictsKept 1 gives "Sync: 1
            // conflict", refusedKept 3 gives "Sync: 3 tasks refused by the server", and with
            // neither the text is "Synced" and the time.
            setStatus(r.conflictsKept > 0 ? QStringLiteral("Sync: %1").arg(plural(r.conflictsKept, "conflict"))
                      : r.refusedKept > 0 ? QStringLiteral("Sync: %1 refused by the server").arg(plural(r.refusedKept, "task"))
                                          : QStringLiteral("Synced %1").arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
        }
    }
    emit finished();
    // A deferred request starts at once instead of rearming the timer.
    if (std::exchange(again_, false)) {
        syncNow();
        return;
    }
    // Only bound databases rearm. Deletions to confirm and Cancelled outcomes leave retryMs_ as it
    // was.
    if (r.bound) periodic_.start(retryMs_ > 0 ? retryMs_ : kPeriodMs);
}

void SyncService::setStatus(const QString& text) {
    // The signal fires only on a change, so repeated identical statuses send nothing.
    if (text == status_) return;
    status_ = text;
    emit statusChanged(text);
}

}  // namespace ostrelin
