/*
 * The job opens its own read-only connection, binds the parameters from 1, runs the count and
 * stores the first column of the first row. A failing count leaves result_ at -1, and ended_ is
 * set after success or failure.
 */
#include "data/store/background_count.h"

#include "data/core/sqlite.h"

namespace ostrelin {

BackgroundCount::BackgroundCount(const QString& path, const QString& countSql, const QVariantList& parameters) {
    job_.start(
        [this, path, countSql, parameters](BackgroundJob::Control& control) {
            try {
                sql::Connection c(path, sql::Connection::Mode::ReadOnly, false);
                Interruptible::Scope scope(control.statements, c.handle());
                // A job stopped before the connection was registered gives up here.
                if (scope.interrupted()) return;
                auto stmt = c.prepare(countSql);
                for (int i = 0; i < parameters.size(); ++i) stmt.bind(i + 1, parameters[i]);
                if (stmt.step()) result_.store(stmt.integer(0), std::memory_order_release);
            } catch (const sql::Error&) {
                // No count: the pass goes on without a percentage.
            }
            ended_.store(true, std::memory_order_release);
        },
        [] {});
}

}  // namespace ostrelin
