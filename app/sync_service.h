#pragma once
// Sync of the database in use with its collection, beside the windows:
// each run on a thread of its own with its own connection (the window never
// waits on the network), at start-up, every five minutes, ten seconds after
// a change to the file, and on File > Sync Now. A failed run is tried again
// after 30 seconds, doubling up to 30 minutes. A database not bound to a
// server costs one look at its file per run and shows nothing.
// The status bar's words: "Synced 14:02", "Sync: 2 conflicts",
// "Sync paused: server not reachable", "Sync waits: 5 deletions to confirm".
#include "data/core/background_job.h"
#include "data/settings/database_paths.h"
#include "sync/sync_run.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

class SyncService : public QObject {
    Q_OBJECT
public:
    explicit SyncService(DatabasePaths& paths, QObject* parent = nullptr);
    ~SyncService() override;

    // A run now, or right after the one running.
    void syncNow();
    // The user agreed to the deletions the last run stopped before: a run
    // that carries out as many (no more) on that side.
    void agreeToDeletions();
    // Another database is in use: what was said of the last one goes, and
    // runs start again.
    void databaseChanged();
    // Stops the run under way soon and starts none until databaseChanged():
    // the file is about to be emptied, replaced or left.
    void hold();
    bool running() const { return job_ != nullptr || waitingForPassword_; }
    QString statusText() const { return status_; }
    const sync::SyncOutcome& lastOutcome() const { return last_; }

    // Asked on the window's thread when neither the keyring nor this session
    // holds the password: nothing when the user declines.
    using AskPassword = std::function<std::optional<QString>(const QString& collection, const QString& user)>;
    void setPasswordAsker(AskPassword ask) { askPassword_ = std::move(ask); }

    static constexpr int kPeriodMs = 5 * 60 * 1000;
    static constexpr int kAfterChangeMs = 10 * 1000;

signals:
    void statusChanged(const QString& text);
    // The run stopped before deleting `count` tasks (here, or on the server).
    void deletionsToConfirm(qint64 count, bool onServer, const QString& text);
    // A run ended (whatever its outcome).
    void finished();

private:
    struct Result;
    // A run in three steps: the binding read beside the window, the password
    // from this session or the keyring (or asked), the sync beside the window.
    void start();
    void withPassword(const QString& collection, const QString& user);
    void run(const QString& password);
    void ended(const Result& result);
    void setStatus(const QString& text);

    DatabasePaths& paths_;
    std::unique_ptr<BackgroundJob> job_;
    std::unique_ptr<BackgroundJob> retired_;  // the last job, ended (kept until the next ends)
    QTimer periodic_, afterChange_;
    int retryMs_ = 0;  // 0: the last run did not fail
    bool again_ = false;
    bool held_ = false;
    sync::DeletionAgreement agreed_;  // for the next run only
    std::pair<qint64, bool> asked_{0, false};  // the deletions last asked about (asked once)
    bool waitingForPassword_ = false;
    QString status_;
    sync::SyncOutcome last_;
    AskPassword askPassword_;
};

}  // namespace ostrelin
