/*
 * Lists every task whose status is Waiting, read straight through the Tasks table's connection,
 * and groups them by the party in WaitingOn. Rows come oldest change first, so each group's tasks
 * are in that order, and a new group is appended when its folded party is first met, so groups
 * follow their oldest task. daysSince turns a change time into whole days.
 */
#include "data/store/waiting_on.h"

#include "data/core/codes.h"
#include "data/core/tables.h"

#include <QHash>
#include <algorithm>

namespace ostrelin {

std::vector<WaitingGroup> readWaitingOn(TasksTable& tasks, Status& status) {
    std::vector<WaitingGroup> groups;
    status = {};
    sql::Connection* c = tasks.connection();
    if (!c) {
        status = Status::refused(QStringLiteral("the task database is not open"));
        return groups;
    }
    try {
        // Oldest change first: each group fills in that order.
        // The status key's condition repeated, so that the key finds the rows.
        const KeyDef* byStatus = tasks.def().key(QStringLiteral("StatusKey"));
        // When the status key exists, its condition is added so the query can use it; otherwise
        // "1" keeps the WHERE clause valid.
        auto rows = c->prepare(QStringLiteral("SELECT rowid, Uid, TaskDescription, WaitingOn, Modified FROM Tasks "
                                              "WHERE Status = ? AND %1 ORDER BY Modified, rowid")
                                   .arg(byStatus ? tasks.def().keyCondition(*byStatus) : QStringLiteral("1")));
        rows.bind(1, qint64(Waiting));
        QHash<QString, size_t> byParty;  // folded party → its group
        while (rows.step()) {
            const QString party = rows.text(3).trimmed();
            const QString folded = foldedText(party);
            auto found = byParty.find(folded);
            if (found == byParty.end()) {
                found = byParty.insert(folded, groups.size());
                // The group keeps the trimmed spelling of the first row met.
                groups.push_back({party, {}});
            }
            groups[*found].tasks.push_back({rows.integer(0), rows.text(1), rows.text(2), rows.integer(4)});
        }
    } catch (const sql::Error& e) {
        status = sql::statusOf(e);
        // Groups built before the error are dropped, so a failure gives an empty list with its
        // status.
        groups.clear();
    }
    return groups;
}

int daysSince(qint64 modifiedMs, qint64 nowMs) {
    constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
    // Example: modified at 0 and now 129,600,000 ms (1.5 days) gives 1; a now at or before the
    // change gives 0.
    return nowMs <= modifiedMs ? 0 : int((nowMs - modifiedMs) / kDayMs);
}

}  // namespace ostrelin
