#pragma once
// Tasks as iCalendar (RFC 5545), through libical: one VTODO per task.
//   SUMMARY           description          DESCRIPTION  notes
//   CATEGORIES        category             PRIORITY     1 High, 5 Medium, 9 Low
//   STATUS            Pending NEEDS-ACTION, Active IN-PROCESS, Completed
//                     COMPLETED, Cancelled CANCELLED; Waiting, On Hold and
//                     Approval IN-PROCESS with X-OSTRELIN-STATUS naming them
//   DTSTART, DUE      start and due dates  COMPLETED    close date
//   CREATED           date entered         PERCENT-COMPLETE
//   X-OSTRELIN-COMPANY, -OWNER, -ESTIMATED-WORK-TIME, -ACTUAL-WORK-TIME,
//   -WAITING-ON       the fields iCalendar has no property for
// COMPLETED and CREATED are times in UTC: the day is written at noon UTC,
// so that readers west or east of Greenwich still show the same day. A
// category with a comma also goes into X-OSTRELIN-CATEGORY (CATEGORIES is a
// list split at commas), and a priority or status code without a text into
// X-OSTRELIN-PRIORITY / X-OSTRELIN-STATUS. The UID is the task's position
// and a digest of its fields, so an unchanged task keeps it.
// Every text comes back exactly. iCalendar text has no room for control
// characters but the tab and the line break (nor for the CR of a CR LF),
// and libical takes off the blanks at either end of a value: such a text
// goes into its X-OSTRELIN property as UTF-8 in base64, marked
// ENCODING=BASE64; for the description, notes and category the standard
// property shows what it can of it (line breaks, other controls as blanks,
// no blanks at the ends) and the exact text goes into X-OSTRELIN-SUMMARY,
// X-OSTRELIN-NOTES or X-OSTRELIN-CATEGORY beside it.
// Read: every VTODO of the file's calendars, each parsed by libical on its
// own so that memory stays flat; the other components are counted and
// skipped. The X-OSTRELIN properties, when present, win over the standard
// ones (X-OSTRELIN-NOTES-END, the notes' last blanks as letters s and t,
// from files of earlier versions, too). A text that is not UTF-8, a NUL
// byte, or a line longer than any field of a task can take makes its VTODO
// a problem.
#include "data/exchange/task_export.h"

class QIODevice;

namespace ostrelin {

class TaskImport;

class IcsTaskWriter : public TaskWriter {
public:
    void begin(ExportSink& out) override;
    void write(ExportSink& out, const TaskRecord& task, qint64 position) override;
    void end(ExportSink& out) override;

private:
    QByteArray stamp_;  // DTSTAMP: when the export began
};

// Reads every VTODO of `file` into `into`. Returns what makes the whole
// file unreadable: Invalid (not iCalendar as a whole), Io (a read failed);
// ok when it was read to its end or the import stopped.
Status readIcsTasks(QIODevice& file, TaskImport& into);

}  // namespace ostrelin
