#pragma once
// A task and its item on a calendar server: one VTODO in a VCALENDAR.
//   SUMMARY      description        DESCRIPTION       notes
//   CATEGORIES   category (its first value; X-OSTRELIN-CATEGORY beside it
//                when the category holds a comma, believed only while
//                CATEGORIES still shows that category)
//   PRIORITY     High 1, Medium 5, Low 9; read 1-4 High, 5 or none Medium, 6-9 Low
//   STATUS, PERCENT-COMPLETE, COMPLETED   written together: Pending
//                NEEDS-ACTION, Active IN-PROCESS, Completed COMPLETED (with
//                the close date), Cancelled CANCELLED; Waiting, On Hold and
//                Approval IN-PROCESS with X-OSTRELIN-STATUS, believed only
//                while STATUS is IN-PROCESS (other clients leave our
//                properties as they were when they change the status). A
//                close date of a task not completed goes into
//                X-OSTRELIN-CLOSE-DATE.
//   DTSTART, DUE as dates; a start after the due date goes into
//                X-OSTRELIN-START-DATE instead (servers refuse DUE before DTSTART)
//   CREATED      date entered
//   X-OSTRELIN-COMPANY, -OWNER, -ESTIMATED-WORK-TIME, -ACTUAL-WORK-TIME, -WAITING-ON
// An upload edits the server's copy of the item: only the properties of the
// fields that changed are written, so what other clients keep there
// (alarms, repeat rules, related tasks, their own properties, time zones,
// overrides of single occurrences) stays as it is.
#include "data/core/records.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace ostrelin::sync {

struct ServerTask {
    QString uid;
    TaskRecord task;     // the fields as this program holds them
    qint64 modified = 0; // LAST-MODIFIED in UTC milliseconds, 0 when absent
};

// The task an item holds. Nothing when it is not one task: not iCalendar,
// no VTODO, another component, or several UIDs (`why` says which).
std::optional<ServerTask> readServerTask(const QByteArray& ics, QString& why);

// The item to upload for `task`: `serverCopy` (the item as the server last
// gave it) with the properties of the fields in which `task` differs from
// `base` (the task as it stood when that copy was taken) written anew; a
// new item when there is no copy. `nowMs`: the time of the upload.
QByteArray writeServerTask(const TaskRecord& task, const QString& uid, const QByteArray& serverCopy,
                           const TaskRecord* base, qint64 nowMs);

}  // namespace ostrelin::sync
