#pragma once
// The fields of a task, listed once: name, type, width and where the value
// lives in a TaskRecord. The Tasks table's columns, binding and reading,
// and the merge of two versions of a task loop over this list.
#include "data/records.h"

#include <QStringList>
#include <QVariant>
#include <array>
#include <variant>

namespace ostrelin {

struct TaskField {
    const char* name;  // the column name, the label without "TMS:"
    const char* title; // what the user calls it: "Task Description"
    int width;         // characters for text, 0 for numbers
    qint64 maxValue;   // largest value of a number, 0 for text
    bool keyed;        // some key orders by it: a folded copy is kept
    std::variant<QString TaskRecord::*, quint8 TaskRecord::*, qint32 TaskRecord::*> member;

    bool isText() const { return std::holds_alternative<QString TaskRecord::*>(member); }
    // Text as a QString, numbers as qint64.
    QVariant value(const TaskRecord& r) const;
    void setValue(TaskRecord& r, const QVariant& v) const;
    bool differs(const TaskRecord& a, const TaskRecord& b) const;
};

inline constexpr int kTaskFieldCount = 15;
const std::array<TaskField, kTaskFieldCount>& taskFields();

const TaskField* taskField(const QString& name);  // nullptr when there is none

// The names of the fields in which `b` differs from `a` (identity aside).
QStringList changedTaskFields(const TaskRecord& a, const TaskRecord& b);

// `stored` with the fields `mine` changed since `asRead` taken from `mine`:
// what saving a form means when the task changed elsewhere meanwhile. The
// result keeps the stored identity (the version written over).
TaskRecord mergeTaskChanges(const TaskRecord& stored, const TaskRecord& asRead, const TaskRecord& mine);

}  // namespace ostrelin
