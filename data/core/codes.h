#pragma once
// Status and priority codes of a task, with their texts.
#include <QString>

namespace ostrelin {

enum TaskStatus : quint8 {
    Pending = 1, Active = 2, Waiting = 3, OnHold = 4, Approval = 5, Completed = 6, Cancelled = 7
};
enum Priority : quint8 { High = 1, Medium = 2, Low = 3 };

constexpr int kStatusCount = 7;
constexpr int kPriorityCount = 3;
constexpr int kCodeTextWidth = 20;  // lists and reports show codes in 20 characters

bool isClosedStatus(int status);       // Completed or Cancelled
// Overdue: not closed, due before `today`, and no close date (due today is not overdue).
bool isOverdue(int status, qint32 dueDate, qint32 closeDate, qint32 today);
QString statusText(int status);        // "Pending" ... "Cancelled"; empty for unknown codes
QString statusFormLabel(int status);   // the task form's radio button label
QString statusFilterLabel(int status); // the task list's status filter label
QString priorityText(int priority);    // "High", "Medium", "Low"; empty for unknown codes

}  // namespace ostrelin
