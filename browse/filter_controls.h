#pragma once
// The filter controls on the task list's tabs 2 to 5: category and owner
// ("All" or "Select" a name), and the start-date and due-date ranges with
// their calendar buttons. They edit the list's filter settings and report
// each change that must rebuild and apply the filter.
#include "browse/task_list_filter.h"

#include <QObject>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QWidget;

namespace ostrelin {

class AnchoredLayout;
class DateSpinBox;
class LookupTable;

class FilterControls : public QObject {
    Q_OBJECT
public:
    // Builds the controls on `window`, placed through `layout`.
    FilterControls(QWidget& window, AnchoredLayout& layout, TaskListFilter& filter, LookupTable& categories,
                   LookupTable& owners);

    void showTab(int tab);     // only the current tab's controls are visible
    // The drop list of a tab (both for 0) read again from its table. A name
    // chosen in it that was renamed meanwhile is followed; one deleted is let
    // go (the filter shows all again). Returns what changed the filter, for
    // people ("The category filter ..."), or empty when nothing did.
    QString reloadNames(int tab);

signals:
    void changed();  // rebuild and apply

private:
    struct NameFilter {
        QGroupBox* group;
        QButtonGroup* choice;
        QComboBox* names;
        int TaskListFilter::*choiceField;
        QString TaskListFilter::*nameField;
        LookupTable* table;
        const char* what;               // "category", for messages
        QStringList ids;                // who the listed names are (their Uids), in list order
        QString chosenId;               // who the name chosen is, empty when none
    };
    struct RangeFilter {
        QGroupBox* group;
        DateSpinBox* lower;
        DateSpinBox* upper;
        qint32 TaskListFilter::*lowerField;
        qint32 TaskListFilter::*upperField;
    };
    void placeGroup(QGroupBox* group, QPoint origin, int widthUnits);
    void buildNameFilter(NameFilter& f, const char* name, const QString& title, const char* orName, const char* valueName);
    void buildRangeFilter(RangeFilter& f, const char* name, const QString& title, const QString& prompt,
                          const int (&x)[7], const char* const (&names)[4]);
    void takeScreenDates();
    void pick(RangeFilter& f, bool lowerBound);

    QWidget& window_;
    AnchoredLayout& layout_;
    TaskListFilter& filter_;
    NameFilter category_{}, owner_{};
    RangeFilter start_{}, due_{};
};

}  // namespace ostrelin
