/*
 * Builds the filter groups that sit beside the task list and keeps TaskListFilter in step with
 * them. The category and owner groups share one builder, and so do the start and due date groups;
 * each is reached through pointers to TaskListFilter members. Every edit writes the filter and
 * emits changed. showTab shows the group for the current tab, reloadNames refills the drop lists
 * and follows a chosen name that was renamed or deleted, and takeScreenDates and pick write dates
 * typed but not yet confirmed into the filter.
 */
#include "browse/filter_controls.h"

#include "data/core/dates.h"
#include "data/store/table_manager.h"
#include "forms/calendar.h"
#include "ui/accessible.h"
#include "ui/anchored_layout.h"
#include "ui/date_spin_box.h"
#include "ui/dialog_units.h"
#include "ui/hints.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionGroupBox>

#include <algorithm>
#include <limits>

namespace ostrelin {
namespace {

constexpr int kGroupRoom = 26;  // dialog units from below the list to the sheet's bottom edge

// Enter in a filter's date field applies the date, and does nothing more:
// the spin box would pass the key on, and the list would open its task.
class EnterAppliesTheDate : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        // Installed only on DateSpinBox fields, so the cast holds; returning true keeps the key
        // from reaching the list.
        static_cast<DateSpinBox*>(watched)->commitText();
        return true;
    }
};

QLabel* label(QWidget* parent, const QString& text, QPoint at) {
    auto* l = new QLabel(text, parent);
    l->move(at);
    l->adjustSize();
    return l;
}

}  // namespace

FilterControls::FilterControls(QWidget& window, AnchoredLayout& layout, TaskListFilter& filter, LookupTable& categories,
                               LookupTable& owners)
    : QObject(&window), window_(window), layout_(layout), filter_(filter) {
    // Pointers to members let the same handlers write either the category fields or the owner
    // fields.
    category_.choiceField = &TaskListFilter::categoryChoice;
    category_.nameField = &TaskListFilter::category;
    category_.table = &categories;
    category_.what = "category";
    buildNameFilter(category_, "?CategoryFilter", QStringLiteral("Category Filter"), "?CategoryOr", "?CategoryFilterVal");
    owner_.choiceField = &TaskListFilter::ownerChoice;
    owner_.nameField = &TaskListFilter::owner;
    owner_.table = &owners;
    owner_.what = "owner";
    buildNameFilter(owner_, "?OwnerFilter", QStringLiteral("Owner Filter"), "?OwnerOr", "?OwnerFilterVal");

    start_.lowerField = &TaskListFilter::BStartDate;
    start_.upperField = &TaskListFilter::EStartDate;
    buildRangeFilter(start_, "?StartDateFilter", QStringLiteral("Start Date Filter"), QStringLiteral("Start Date:"),
                     {184, 223, 234, 297, 315, 327, 391},
                     {"?FILT:BStartDate", "?PickBStartDate", "?FILT:EStartDate", "?PickEStartDate"});
    due_.lowerField = &TaskListFilter::BDueDate;
    due_.upperField = &TaskListFilter::EDueDate;
    buildRangeFilter(due_, "?DueDateFilter", QStringLiteral("Due Date Filter"), QStringLiteral("Due Date:"),
                     {182, 221, 233, 296, 315, 328, 391},
                     {"?FILT:BDueDate", "?PickBDueDate", "?FILT:EDueDate", "?PickEDueDate"});
    // Tab 0 loads both drop lists; showTab(1) then hides all four groups, since tab 1 has none.
    reloadNames(0);
    showTab(1);
}

void FilterControls::buildNameFilter(NameFilter& f, const char* name, const QString& title, const char* orName,
                                     const char* valueName) {
    const DialogUnits du(window_);
    // Positions below are given in the window's designed dialog units and are converted relative
    // to this origin.
    const QPoint origin(203, 149);  // the group's place; its controls are placed inside it
    f.group = new QGroupBox(title, &window_);
    f.group->setObjectName(QString::fromLatin1(name));
    setHint(f.group, title);
    // For example, "All" at (209, 159) lands at du.x(6), du.y(10) inside the group.
    auto at = [&](int x, int y) { return QPoint(du.x(x - origin.x()), du.y(y - origin.y())); };
    f.choice = new QButtonGroup(f.group);
    auto* all = new QRadioButton(QStringLiteral("All"), f.group);
    all->move(at(209, 159));
    all->adjustSize();
    auto* select = new QRadioButton(QStringLiteral("Select"), f.group);
    select->move(at(245, 159));
    select->adjustSize();
    f.choice->addButton(all, TaskListFilter::All);
    f.choice->addButton(select, TaskListFilter::Select);
    all->setChecked(true);
    label(f.group, QStringLiteral("or"), at(233, 159))->setObjectName(QString::fromLatin1(orName));
    f.names = new QComboBox(f.group);
    f.names->setObjectName(QString::fromLatin1(valueName));
    f.names->setGeometry(QRect(at(283, 155), QSize(du.x(121), du.y(14))));
    f.names->setMaxVisibleItems(5);
    f.names->setEnabled(false);
    placeGroup(f.group, origin, 205);

    // f refers to category_ or owner_, members that live as long as this object, so capturing it
    // by reference stays valid.
    connect(f.choice, &QButtonGroup::idClicked, this, [this, &f](int choice) {
        filter_.*(f.choiceField) = choice;
        // Choosing All forgets both the name and its Uid, so a later reload cannot bring the name
        // back.
        if (choice == TaskListFilter::All) {
            filter_.*(f.nameField) = QString();
            f.chosenId.clear();
            f.names->setCurrentIndex(-1);
        }
        f.names->setEnabled(choice == TaskListFilter::Select);
        emit changed();
    });
    // activated fires only for the user's choice, not for setCurrentIndex in reloadNames, so
    // reloading emits no changed.
    connect(f.names, &QComboBox::activated, this, [this, &f](int index) {
        filter_.*(f.nameField) = f.names->itemText(index);
        f.chosenId = f.ids.value(index);
        emit changed();
    });
}

void FilterControls::buildRangeFilter(RangeFilter& f, const char* name, const QString& title, const QString& prompt,
                                      const int (&x)[7], const char* const (&names)[4]) {
    const DialogUnits du(window_);
    const QPoint origin(177, 149);
    f.group = new QGroupBox(title, &window_);
    f.group->setObjectName(QString::fromLatin1(name));
    setHint(f.group, title);
    auto place = [&](int px, int py, int w, int h) {
        return QRect(du.x(px - origin.x()), du.y(py - origin.y()), du.x(w), du.y(h));
    };
    label(f.group, prompt, place(x[0], 159, 0, 0).topLeft());
    label(f.group, QStringLiteral(">="), place(x[1], 158, 0, 0).topLeft());
    label(f.group, QStringLiteral("<="), place(x[4], 158, 0, 0).topLeft());
    auto bound = [&](const char* boundName, int bx, const char* pickName, int pickX, bool lower) {
        auto* field = new DateSpinBox(f.group, true);
        field->setObjectName(QString::fromLatin1(boundName));
        field->setGeometry(place(bx, 157, 60, 12));
        field->installEventFilter(new EnterAppliesTheDate(field));
        auto* pickButton = new QPushButton(QStringLiteral("..."), f.group);
        pickButton->setObjectName(QString::fromLatin1(pickName));
        // For example, "Start Date:" gives the accessible names "Select Start Date from" and
        // "Select Start Date to".
        nameButton(pickButton, QStringLiteral("Select %1 %2").arg(QString(prompt).remove(QLatin1Char(':')),
                                                                  lower ? QStringLiteral("from") : QStringLiteral("to")));
        // Not auto-default, so Enter in the group does not open the calendar.
        pickButton->setAutoDefault(false);
        pickButton->setGeometry(place(pickX, 155, 14, 14));
        connect(pickButton, &QPushButton::clicked, this, [this, &f, lower] { pick(f, lower); });
        // A date typed or spun and confirmed applies the filter.
        connect(field, &DateSpinBox::valueChanged, this, [this, &f, lower](qint32 day) {
            // Each confirmed date writes its own bound and applies the filter at once.
            filter_.*(lower ? f.lowerField : f.upperField) = day;
            emit changed();
        });
        return field;
    };
    f.lower = bound(names[0], x[2], names[1], x[3], true);
    f.upper = bound(names[2], x[5], names[3], x[6], false);
    placeGroup(f.group, origin, 231);
}

// A group's frame begins below its title, which the designed places of its
// controls do not allow for: they move down below the title, and the group
// grows to hold them, within the room between the list and the sheet's edge.
void FilterControls::placeGroup(QGroupBox* group, QPoint origin, int widthUnits) {
    const DialogUnits du(window_);
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The frame is measured at the group's designed width and its full allowed height, before the
    // group's real size is known.
    option.rect = QRect(0, 0, du.x(widthUnits), du.y(kGroupRoom));
    const int contentsTop =
        group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, group).top();
    const auto controls = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    int top = std::numeric_limits<int>::max(), bottom = 0;
    for (const QWidget* c : controls) {
        top = std::min(top, c->y());
        bottom = std::max(bottom, c->geometry().bottom());
    }
    // For example, with the contents starting at pixel 15 and the highest control at 14, every
    // control moves down 2 pixels, so the highest sits just below the title.
    const int shift = std::max(0, contentsTop + 1 - top);
    const int margin = du.y(2);
    // The height is rounded up by one unit and capped at kGroupRoom, the room below the list.
    const int heightUnits = std::min(kGroupRoom, du.unitsY(bottom + 1 + shift + margin) + 1);
    // With a large title font the room may not suffice: a control is then
    // moved up, and at last made lower, to stay inside the frame.
    const int limit = du.y(heightUnits) - margin;
    for (QWidget* c : controls) {
        // A control never rises above the contents' top, and it is cut shorter when it would pass
        // the limit.
        const int y = std::max(contentsTop + 1, std::min(c->y() + shift, limit - c->height()));
        c->setGeometry(c->x(), y, c->width(), std::min(c->height(), limit - y));
    }
    // Anchored to the right and bottom edges, so the groups follow the window as it resizes.
    layout_.add(group, {origin.x(), origin.y(), widthUnits, heightUnits}, AnchoredLayout::Right, AnchoredLayout::Bottom);
}

// Tabs 2 to 5 each show one group; every other tab shows none.
void FilterControls::showTab(int tab) {
    category_.group->setVisible(tab == 2);
    owner_.group->setVisible(tab == 3);
    start_.group->setVisible(tab == 4);
    due_.group->setVisible(tab == 5);
}

QString FilterControls::reloadNames(int tab) {
    QString notice;
    for (NameFilter* f : {&category_, &owner_}) {
        // Tab 0 reloads both lists; tab 2 only categories, tab 3 only owners; any other tab
        // reloads nothing.
        if (tab != 0 && tab != (f == &category_ ? 2 : 3)) continue;  // only the drop list on screen
        QStringList names;
        f->ids.clear();
        // Read in the order of the table's first key, which becomes the order of the drop list.
        Reader<LookupRecord> reader(*f->table, &f->table->def().keys.front());
        reader.startAtBeginning();
        while (reader.next()) {
            names << f->table->buffer().Value;
            // By Uid, not by position: a value deleted and another added may share one.
            // (A list of an older file read as it is has no Uids: its positions stand in.)
            const QString& uid = f->table->buffer().identity.uid;
            f->ids << (uid.isEmpty() ? QStringLiteral("#%1").arg(f->table->position()) : uid);
        }
        QString chosen = filter_.*(f->nameField);
        // A chosen name with no known Uid, such as one remembered from before, is left as it is
        // when it is missing from the list.
        if (!chosen.isEmpty() && !names.contains(chosen) && !f->chosenId.isEmpty()) {
            const qsizetype at = f->ids.indexOf(f->chosenId);
            if (at >= 0) {
                // Renamed in its list: the filter follows the new name.
                chosen = names[at];
                // When both lists produce a notice, the owner's replaces the category's, because
                // only one is returned.
                notice = QStringLiteral("The %1 filter follows \"%2\", renamed to \"%3\".")
                             .arg(QLatin1String(f->what), filter_.*(f->nameField), chosen);
                filter_.*(f->nameField) = chosen;
            } else {
                // Deleted from its list: the filter lets it go.
                notice = QStringLiteral("\"%1\" is no longer in the %2 list: the %2 filter now shows all tasks.")
                             .arg(filter_.*(f->nameField), QLatin1String(f->what));
                filter_.*(f->nameField) = QString();
                filter_.*(f->choiceField) = TaskListFilter::All;
                f->chosenId.clear();
                chosen.clear();
                // Puts the group on screen back to All, matching the filter just reset.
                f->choice->button(TaskListFilter::All)->setChecked(true);
                f->names->setEnabled(false);
            }
        }
        f->names->clear();
        f->names->addItems(names);
        // A name not in the list leaves the drop list with nothing selected.
        const int index = chosen.isEmpty() ? -1 : int(names.indexOf(chosen));
        f->names->setCurrentIndex(index);
        if (index >= 0) f->chosenId = f->ids.value(index);  // also for a name remembered from before
    }
    return notice;
}

// Dates typed but not yet confirmed count.
void FilterControls::takeScreenDates() {
    for (RangeFilter* f : {&start_, &due_}) {
        // Blocking signals keeps commitText from emitting changed once for each field; the caller
        // applies the filter once.
        const QSignalBlocker quietLower(f->lower), quietUpper(f->upper);
        f->lower->commitText();
        f->upper->commitText();
        filter_.*(f->lowerField) = f->lower->value();
        filter_.*(f->upperField) = f->upper->value();
    }
}

void FilterControls::pick(RangeFilter& f, bool lowerBound) {
    takeScreenDates();
    qint32& bound = filter_.*(lowerBound ? f.lowerField : f.upperField);
    // With no date set, the calendar opens at today.
    if (bound <= 0) bound = today();
    bound = pickDate(&window_, bound, QStringLiteral("Select Date"));
    DateSpinBox* field = lowerBound ? f.lower : f.upper;
    // Blocked so that setValue does not also emit changed through valueChanged; a single changed
    // follows.
    const QSignalBlocker quiet(field);
    field->setValue(bound);
    emit changed();
}

}  // namespace ostrelin
