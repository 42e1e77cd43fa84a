/*
 * Builds the search index on a low-priority thread with a read-write connection of its own. The
 * job's control passes the stop flag and progress counter to search::buildIndex, and the row total
 * is stored in total_ for the accessors.
 */
#include "data/store/search_index_job.h"

#include "data/core/sqlite.h"
#include "data/store/task_search.h"

namespace ostrelin {

SearchIndexJob::SearchIndexJob(const QString& path, std::function<void(const Status&)> ended) {
    job_.start(
        [this, path](BackgroundJob::Control& control) -> Status {
            try {
                sql::Connection c(path, sql::Connection::Mode::ReadWrite, false);
                // Registers the handle so that a stop can interrupt a running statement; a stop
                // that came first ends the job as cancelled before any work.
                Interruptible::Scope scope(control.statements, c.handle());
                if (scope.interrupted()) return Status::cancelled();
                // The program's saves wait for a batch; this waits as long for them.
                sqlite3_busy_timeout(c.handle(), 5000);
                total_.store(search::rowsToIndex(c));
                search::buildIndex(c, control.stop, control.progress);
                return {};
            } catch (const sql::Error& e) {
                // An error raised once a stop was asked for, such as an interrupted statement, is
                // reported as a cancel rather than a failure.
                return control.stop.load() ? Status::cancelled() : sql::statusOf(e);
            }
        },
        std::move(ended), QThread::LowPriority);
}

}  // namespace ostrelin
