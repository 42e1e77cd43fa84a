#pragma once
// Counts what a query selects on a connection of its own, in a thread, so
// that a long pass over the same rows can show how far it has come without
// first waiting for the count: the two run side by side.
#include "data/core/background_job.h"

#include <QString>
#include <QVariantList>
#include <atomic>

namespace ostrelin {

class BackgroundCount {
public:
    // Starts counting: `countSql` (one SELECT count(*) ...) with its
    // `parameters` bound, read-only on the file at `path`.
    BackgroundCount(const QString& path, const QString& countSql, const QVariantList& parameters);
    ~BackgroundCount() = default;  // the job stops a count still running and waits for it
    BackgroundCount(const BackgroundCount&) = delete;
    BackgroundCount& operator=(const BackgroundCount&) = delete;

    // The count once it is known; -1 while it runs, or when it failed (a
    // lock, damage): callers then go on without it.
    qint64 result() const { return result_.load(std::memory_order_acquire); }
    bool ended() const { return ended_.load(std::memory_order_acquire); }  // counted, or failed

private:
    // Read while the owner's thread is busy with the pass, so not delivered
    // through its event loop.
    std::atomic<qint64> result_{-1};
    std::atomic<bool> ended_{false};
    BackgroundJob job_;  // last: stopped and waited for before result_ goes
};

}  // namespace ostrelin
