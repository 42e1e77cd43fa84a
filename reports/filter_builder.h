#pragma once
// Builds a report's filter expression and filter title from the picker's
// nine filters, in their fixed order: priority, status, category, owner,
// company, due, start, close and enter date.
#include <QString>

namespace ostrelin {

struct DateRange {
    bool on = false;  // Range chosen
    qint32 from = 0;  // 0 = no lower bound
    qint32 to = 0;    // 0 = no upper bound
};

struct FilterChoices {
    bool priorityOn = false;
    int priority = 0;  // 1..3; 0 = no entry chosen
    bool statusOn = false;
    int status = 0;    // 1..7; 0 = no entry chosen
    bool categoryOn = false;
    QString category;
    bool ownerOn = false;
    QString owner;
    bool companyOn = false;
    QString company;
    DateRange dueDate, startDate, closeDate, enterDate;
};

// The filter whose value is missing, in the builder's order.
enum class MissingFilter { None, Priority, Status, Category, Owner, Company, DueDate, StartDate, CloseDate, EnterDate };

struct BuiltFilter {
    MissingFilter missing = MissingFilter::None;  // the first missing value; the texts are then empty
    QString expression;
    QString title;  // "NONE" without filters
};

BuiltFilter buildReportFilter(const FilterChoices& choices);
// "Select Priority Filter", ... for the message box.
QString missingFilterText(MissingFilter missing);

}  // namespace ostrelin
