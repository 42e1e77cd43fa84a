/*
 * Counts rows on a worker thread that the constructor starts, using a read-only connection of its
 * own, and stores the number in result_ for other threads to read. The destructor and the worker
 * share mutex_, stopping_ and handle_, so the destructor can interrupt a running count and then
 * join the thread.
 */
#include "data/background_count.h"

#include "data/sqlite.h"

namespace ostrelin {

BackgroundCount::BackgroundCount(const QString& path, const QString& countSql, const QVariantList& parameters)
    : thread_([this, path, countSql, parameters] { work(path, countSql, parameters); }) {}

BackgroundCount::~BackgroundCount() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Interrupting under the lock means handle_ cannot be cleared, and its connection closed,
        // while the interrupt runs.
        if (handle_) sqlite3_interrupt(handle_);
    }
    thread_.join();
}

void BackgroundCount::work(const QString& path, const QString& countSql, const QVariantList& parameters) {
    try {
        sql::Connection c(path, sql::Connection::Mode::ReadOnly, false);
        // Forgets the handle before the connection closes.
        struct Published {
            BackgroundCount& count;
            ~Published() {
                std::lock_guard lock(count.mutex_);
                count.handle_ = nullptr;
            }
        } published{*this};
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            handle_ = c.handle();
        }
        auto stmt = c.prepare(countSql);
        for (int i = 0; i < parameters.size(); ++i) stmt.bind(i + 1, parameters[i]);
        if (stmt.step()) result_.store(stmt.integer(0), std::memory_order_release);
    } catch (const sql::Error&) {
        // No count: the pass goes on without a percentage.
    }
}

}  // namespace ostrelin
