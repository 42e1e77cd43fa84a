/*
 * Reads the tasks a reminder names on the Tasks table's own connection: one query counts every
 * match and a second lists the earliest due, up to the limit, both with the same condition.
 */
#include "data/store/due_tasks.h"

#include "data/core/codes.h"

namespace ostrelin {

DueTasks readDueTasks(TasksTable& tasks, qint32 day, qint64 changedAfterMs, int limit) {
    DueTasks due;
    sql::Connection* c = tasks.connection();
    if (!c) {
        due.status = Status::refused(QStringLiteral("the task database is not open"));
        return due;
    }
    // Open statuses only; a task without a due date (0) is never due.
    const QString open = QStringLiteral("DueDate > 0 AND DueDate <= ?1 AND Status NOT IN (%1, %2) AND Modified > ?3").arg(int(Completed)).arg(int(Cancelled));
    try {
        // The count binds only ?1 and ?3, since ?2, the limit, appears only in the listing query.
        auto count = c->prepare(QStringLiteral("SELECT count(*) FROM Tasks WHERE %1").arg(open));
        count.bind(1, qint64(day));
        count.bind(3, changedAfterMs);
        due.count = count.step() ? count.integer(0) : 0;
        // Equal due dates fall back to rowid, so repeated reads list tasks in the same order.
        auto rows = c->prepare(QStringLiteral("SELECT Uid, TaskDescription, DueDate FROM Tasks WHERE %1 ORDER BY DueDate, rowid LIMIT ?2").arg(open));
        rows.bind(1, qint64(day));
        rows.bind(2, qint64(limit));
        rows.bind(3, changedAfterMs);
        while (rows.step()) due.named.push_back({rows.text(0), rows.text(1), qint32(rows.integer(2))});
    } catch (const sql::Error& e) {
        // Drops any count or rows already read, so a failure status never comes with partial
        // results.
        due = {};
        due.status = sql::statusOf(e);
    }
    return due;
}

}  // namespace ostrelin
