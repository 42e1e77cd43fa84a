/*
 * Maps status and priority codes to their texts and decides from a status whether a task is closed
 * or overdue; codes outside 1..count give empty texts.
 */
#include "data/core/codes.h"

#include <array>

namespace ostrelin {
namespace {

struct StatusTexts {
    const char* list;
    const char* form;
    const char* filter;
};

constexpr std::array<StatusTexts, kStatusCount> statusTexts{{
    {"Pending", "Pending", "Pending"},
    {"Active", "Active", "Active"},
    {"Waiting", "Waiting on Someone Else", "Waiting On"},
    {"On Hold", "On Hold", "On Hold"},
    {"Approval", "Approval", "Approval"},
    {"Completed", "Completed", "Completed"},
    {"Cancelled", "Cancelled", "Cancelled"},
}};

constexpr std::array<const char*, kPriorityCount> priorityTexts{"High", "Medium", "Low"};

// Code 1 reads row 0, so status 3 reads row 2, whose three texts differ from one another; 0 or 8
// gives null.
const StatusTexts* statusEntry(int status) {
    return status >= 1 && status <= kStatusCount ? &statusTexts[status - 1] : nullptr;
}

}  // namespace

// A due date of 0 counts as none. The test is strict: with due 4, today 4 is not overdue and today
// 5 is. Any code below Completed counts as open here.
bool isOverdue(int status, qint32 dueDate, qint32 closeDate, qint32 today) {
    return status < Completed && dueDate > 0 && today > dueDate && closeDate == 0;
}

bool isClosedStatus(int status) { return status > Approval; }

QString statusText(int status) {
    const auto* e = statusEntry(status);
    return e ? QString::fromLatin1(e->list) : QString();
}

QString statusFormLabel(int status) {
    const auto* e = statusEntry(status);
    return e ? QString::fromLatin1(e->form) : QString();
}

QString statusFilterLabel(int status) {
    const auto* e = statusEntry(status);
    return e ? QString::fromLatin1(e->filter) : QString();
}

QString priorityText(int priority) {
    return priority >= 1 && priority <= kPriorityCount
               ? QString::fromLatin1(priorityTexts[priority - 1])
               : QString();
}

}  // namespace ostrelin
