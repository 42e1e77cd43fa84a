#pragma once
// Record buffers of the four tables. Field names are those of the labels:
// TMS:TaskDescription is TaskRecord::TaskDescription.
#include <QString>

namespace ostrelin {

// Who a record is, whatever its place in the file: a UUID given when it is
// first stored and never reused, and the time of its last change (UTC
// milliseconds), which tells whether it changed since it was read. Both are
// empty in a record not stored yet.
struct RecordIdentity {
    QString uid;
    qint64 modified = 0;

    bool operator==(const RecordIdentity&) const = default;
};

struct TaskRecord {
    QString TaskDescription;    // 255
    QString Category;           // 100
    QString Company;            // 100
    quint8 Priority = 0;
    qint32 StartDate = 0;
    qint32 DueDate = 0;
    qint32 CloseDate = 0;
    quint8 Status = 0;
    QString EstimatedWorkTime;  // 25
    QString ActualWorkTime;     // 25
    QString WaitingOn;          // 100
    quint8 PercentComplete = 0;
    QString Owner;              // 100
    qint32 EnterDate = 0;
    QString Notes;              // memo, up to 32768 characters
    RecordIdentity identity;

    bool operator==(const TaskRecord&) const = default;
};

// Category, Owner and Company each hold one text field of 100 characters.
struct LookupRecord {
    QString Value;
    RecordIdentity identity;

    bool operator==(const LookupRecord&) const = default;
};

}  // namespace ostrelin
