#pragma once
// The fields of a task, listed once: name, type, width, what its values
// mean and where the value lives in a TaskRecord. The Tasks table's
// columns, binding and reading, the width checks, the CSV columns, the task
// form's input limits, the iCalendar properties and the merge of two
// versions of a task loop over this list. A new field is one line here
// (and a step in migrations.cpp).
#include "data/core/records.h"

#include <QStringList>
#include <QVariant>
#include <array>
#include <variant>

namespace ostrelin {

struct TaskField {
    // What a value means, for exchange files and checks.
    enum class Form {
        Text,      // one line, stored without trailing blanks
        Memo,      // the notes: lines, blanks kept
        Date,      // a day number (dates.h), 0 for none
        Priority,  // a code of codes.h
        Status,    // a code of codes.h
        Percent,   // 0..100
    };

    const char* name;  // the column name, the label without "TMS:"
    const char* title; // what the user calls it: "Task Description"
    int width;         // characters for text, 0 for numbers
    qint64 maxValue;   // largest value of a number, 0 for text
    bool keyed;        // some key orders by it: a folded copy is kept
    Form form;
    std::variant<QString TaskRecord::*, quint8 TaskRecord::*, qint32 TaskRecord::*> member;
    // The iCalendar property that carries it: a standard one, or one of
    // ours ("X-OSTRELIN-...") for a text no standard property holds.
    const char* ical;

    bool isText() const { return std::holds_alternative<QString TaskRecord::*>(member); }
    const QString& text(const TaskRecord& r) const { return r.*std::get<QString TaskRecord::*>(member); }  // text fields only
    qint64 number(const TaskRecord& r) const;  // number fields only (0 for text)
    // Text as a QString, numbers as qint64.
    QVariant value(const TaskRecord& r) const;
    void setValue(TaskRecord& r, const QVariant& v) const;
    bool differs(const TaskRecord& a, const TaskRecord& b) const;
};

inline constexpr int kTaskFieldCount = 15;
const std::array<TaskField, kTaskFieldCount>& taskFields();

const TaskField* taskField(const QString& name);  // nullptr when there is none
// The field named `name`, which must be one (a name written in the code).
const TaskField& knownTaskField(const char* name);

// The names of the fields in which `b` differs from `a` (identity aside).
QStringList changedTaskFields(const TaskRecord& a, const TaskRecord& b);

// `stored` with the fields `mine` changed since `asRead` taken from `mine`:
// what saving a form means when the task changed elsewhere meanwhile. The
// result keeps the stored identity (the version written over).
TaskRecord mergeTaskChanges(const TaskRecord& stored, const TaskRecord& asRead, const TaskRecord& mine);

}  // namespace ostrelin
