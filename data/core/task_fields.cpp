/*
 * Holds the single table of task fields and the accessors that read, write and compare a
 * TaskRecord through each field's member pointer. Every function here walks taskFields() in its
 * fixed order, so callers see fields in table order. The record's identity is not among the
 * fields, so comparisons and merges leave it alone.
 */
#include "data/core/task_fields.h"

#include "data/core/tables.h"

namespace ostrelin {

namespace {
// The largest values of the 8-bit unsigned and 32-bit signed members, used as each number field's
// maxValue.
constexpr qint64 kByte = 255;
constexpr qint64 kLong = 2147483647;
}  // namespace

const std::array<TaskField, kTaskFieldCount>& taskFields() {
    using R = TaskRecord;
    using F = TaskField::Form;
    // Built once, on the first call; the order of rows is the order every loop over taskFields()
    // sees, and the count must equal kTaskFieldCount.
    static const std::array<TaskField, kTaskFieldCount> fields{{
        {"TaskDescription", "Task Description", 255, 0, true, F::Text, &R::TaskDescription, "SUMMARY"},
        {"Category", "Category", 100, 0, true, F::Text, &R::Category, "CATEGORIES"},
        {"Company", "Company", 100, 0, true, F::Text, &R::Company, "X-OSTRELIN-COMPANY"},
        {"Priority", "Priority", 0, kByte, false, F::Priority, &R::Priority, "PRIORITY"},
        {"StartDate", "Start Date", 0, kLong, false, F::Date, &R::StartDate, "DTSTART"},
        {"DueDate", "Due Date", 0, kLong, false, F::Date, &R::DueDate, "DUE"},
        {"CloseDate", "Close Date", 0, kLong, false, F::Date, &R::CloseDate, "COMPLETED"},
        {"Status", "Status", 0, kByte, false, F::Status, &R::Status, "STATUS"},
        {"EstimatedWorkTime", "Estimated Work Time", 25, 0, false, F::Text, &R::EstimatedWorkTime, "X-OSTRELIN-ESTIMATED-WORK-TIME"},
        {"ActualWorkTime", "Actual Work Time", 25, 0, false, F::Text, &R::ActualWorkTime, "X-OSTRELIN-ACTUAL-WORK-TIME"},
        {"WaitingOn", "Waiting On", 100, 0, false, F::Text, &R::WaitingOn, "X-OSTRELIN-WAITING-ON"},
        {"PercentComplete", "Percent Complete", 0, kByte, false, F::Percent, &R::PercentComplete, "PERCENT-COMPLETE"},
        {"Owner", "Owner", 100, 0, true, F::Text, &R::Owner, "X-OSTRELIN-OWNER"},
        {"EnterDate", "Date Entered", 0, kLong, false, F::Date, &R::EnterDate, "CREATED"},
        {"Notes", "Notes", kNotesWidth, 0, false, F::Memo, &R::Notes, "DESCRIPTION"},
    }};
    return fields;
}

// Only debug builds check the assertion, so the name must be one of the table's.
const TaskField& knownTaskField(const char* name) {
    const TaskField* f = taskField(QLatin1String(name));
    Q_ASSERT(f);
    return *f;
}

// A linear scan with an exact, case-sensitive match on the column name.
const TaskField* taskField(const QString& name) {
    for (const TaskField& f : taskFields())
        if (name == QLatin1String(f.name)) return &f;
    return nullptr;
}

QVariant TaskField::value(const TaskRecord& r) const {
    return std::visit(
        [&r](auto pointer) -> QVariant {
            // The QString alternative yields the text; the quint8 and qint32 alternatives are
            // widened to qint64.
            if constexpr (std::is_same_v<decltype(pointer), QString TaskRecord::*>) return r.*pointer;
            else return qint64(r.*pointer);
        },
        member);
}

qint64 TaskField::number(const TaskRecord& r) const {
    return std::visit(
        [&r](auto pointer) -> qint64 {
            if constexpr (std::is_same_v<decltype(pointer), QString TaskRecord::*>) return 0;
            else return qint64(r.*pointer);
        },
        member);
}

// A number is narrowed to the member's own type by a plain conversion, so it must already lie
// within the field's maxValue.
void TaskField::setValue(TaskRecord& r, const QVariant& v) const {
    std::visit(
        [&](auto pointer) {
            using Member = std::remove_reference_t<decltype(r.*pointer)>;
            if constexpr (std::is_same_v<Member, QString>) r.*pointer = v.toString();
            else r.*pointer = Member(v.toLongLong());
        },
        member);
}

bool TaskField::differs(const TaskRecord& a, const TaskRecord& b) const {
    return std::visit([&](auto pointer) { return !(a.*pointer == b.*pointer); }, member);
}

QStringList changedTaskFields(const TaskRecord& a, const TaskRecord& b) {
    QStringList names;
    for (const TaskField& f : taskFields())
        if (f.differs(a, b)) names << QString::fromLatin1(f.name);
    return names;
}

// Fields that mine left as read keep the stored value, which may carry a change made elsewhere;
// fields that mine changed win even when stored changed them too. Example: asRead and stored have
// Priority Low, stored has a new Status, mine has Priority High: the result has Priority High and
// the stored Status.
TaskRecord mergeTaskChanges(const TaskRecord& stored, const TaskRecord& asRead, const TaskRecord& mine) {
    TaskRecord merged = stored;
    for (const TaskField& f : taskFields())
        if (f.differs(asRead, mine)) std::visit([&](auto pointer) { merged.*pointer = mine.*pointer; }, f.member);
    return merged;
}

}  // namespace ostrelin
