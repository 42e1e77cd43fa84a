/*
 * Builds and runs the task form for insert, change and view requests, and handles delete without a
 * form. UpdateTask takes the request from the context, opens the category, company, owner and task
 * tables, runs UpdateTaskForm modally and leaves its response in the context. The form edits the
 * tasks table's record buffer. Most controls are copied into it by takeScreenValues, only where
 * they differ from what was last shown. The lookup boxes, status radios, percent at 100 and the
 * due and close dates write into it as they change. OK settles lookup names, dates, description
 * and percent, then adds the task or merges its changed fields onto the stored one.
 */
#include "forms/update_task.h"

#include "data/core/codes.h"
#include "data/core/dates.h"
#include "data/core/pictures.h"
#include "data/settings/profile.h"
#include "data/core/task_fields.h"
#include "data/store/task_store.h"
#include "forms/calendar.h"
#include "forms/lookup_combo.h"
#include "forms/one_line_text.h"
#include "forms/notes_edit.h"
#include "forms/update_lookup.h"
#include "ui/enter_key.h"
#include "ui/colours.h"
#include "ui/accessible.h"
#include "ui/date_spin_box.h"
#include "ui/dialog_units.h"
#include "ui/help.h"
#include "ui/hints.h"
#include "ui/resources.h"
#include "ui/window_memory.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace ostrelin {
namespace {

// Settings section under which the form's window position is restored and remembered.
const QString kSection = QStringLiteral("UpdateTask");
constexpr WindowMemoryOptions kMemory{false, false};

// Only trailing spaces go: "Work  " and "Work" compare equal, but " Work" and "Work" do not.
QString trimmedRight(QString text) {
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text;
}

}  // namespace

// One record shared by every task form in the process. Each accepted OK copies the task into it,
// and Ctrl+' copies one field back from it; until then it holds a default TaskRecord.
TaskRecord& fieldHistory() {
    static TaskRecord history;
    return history;
}

// A lookup combo box with the task field it writes and its add form.
struct UpdateTaskForm::Combo {
    LookupCombo* box;
    const LookupKind& kind;
    // The TaskRecord member this box reads and writes, applied as `record.*field`.
    QString TaskRecord::*field;
    QString before;  // the task's value when the user entered the box
};

UpdateTaskForm::UpdateTaskForm(WindowContext& context, Request request, QWidget* parent)
    : QDialog(parent), context_(context), request_(request), tasks_(context.tasks()) {
    pressFocusedButtonOnEnter(this);
    ensureResources();
    setObjectName(QStringLiteral("UpdateTask"));
    setWindowTitle(request == Request::Insert   ? QStringLiteral("Create New Task")
                   : request == Request::Change ? QStringLiteral("Edit Task")
                   : request == Request::View   ? QStringLiteral("View Record")
                                                : QStringLiteral("Update Task"));
    const DialogUnits du(*this);
    setFixedSize(du.x(447), du.y(212));

    auto* sheet = new QFrame(this);
    sheet->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* general = new QWidget(this);
    general->setObjectName(QStringLiteral("?Tab:1"));
    // Both pages cover the whole dialog; the tab bar's handler shows one and hides the other.
    general->setGeometry(rect());
    auto* notesPage = new QWidget(this);
    notesPage->setObjectName(QStringLiteral("?Tab:3"));
    notesPage->setGeometry(rect());
    notesPage->hide();
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("?CurrentTab"));
    tabs_->setDrawBase(false);
    tabs_->addTab(QStringLiteral("&General"));
    tabs_->addTab(QStringLiteral("&Notes"));
    tabs_->move(du.x(4), du.y(4));
    tabs_->resize(tabs_->sizeHint());
    // The panel overlaps the tab bar's bottom edge by one pixel and fills the rest of the 187-unit
    // height below it.
    sheet->setGeometry(du.x(4), du.y(4) + tabs_->height() - 1, du.x(439), du.y(187) - tabs_->height() + 1);
    connect(tabs_, &QTabBar::currentChanged, this, [general, notesPage](int index) {
        general->setVisible(index == 0);
        notesPage->setVisible(index == 1);
    });
    buildGeneralTab(general);
    buildNotesTab(notesPage);

    auto* help = new QPushButton(this);
    help->setObjectName(QStringLiteral("?Help"));
    help->setIcon(QIcon(QStringLiteral(":/images/icons/help.png")));
    nameButton(help, QStringLiteral("Help"));
    help->setAutoDefault(false);
    help->setGeometry(du.rect(4, 194, 14, 14));
    overdue_ = new QLabel(QStringLiteral("This task is overdue!"), this);
    overdue_->setObjectName(QStringLiteral("?OverdueWarning"));
    QFont big = overdue_->font();
    big.setBold(true);
    big.setPointSize(16);
    overdue_->setFont(big);
    setTextColour(overdue_, overdueRed());
    overdue_->adjustSize();
    // Centred vertically in the 14-unit row the Help, OK and Cancel buttons share.
    overdue_->move(du.x(25), du.y(194) + (du.y(14) - overdue_->height()) / 2);
    overdue_->hide();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("?OK"));
    ok->setDefault(true);
    ok->setGeometry(du.rect(349, 194, 45, 14));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("?Cancel"));
    cancel->setAutoDefault(false);
    cancel->setGeometry(du.rect(397, 194, 45, 14));
    connect(ok, &QPushButton::clicked, this, &UpdateTaskForm::accept);
    connect(cancel, &QPushButton::clicked, this, &UpdateTaskForm::reject);

    auto* helpContext = new HelpContext(*this, QStringLiteral("editingatask.htm"));
    connect(help, &QPushButton::clicked, helpContext, &HelpContext::show);
    // Ctrl+' copies into the focused field the value it had in the last task accepted with OK (see
    // fieldHistory and ditto).
    auto* dittoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Apostrophe), this);
    connect(dittoKey, &QShortcut::activated, this, &UpdateTaskForm::ditto);

    // Insert starts from a buffer the table prepares; Change and View show the buffer as the
    // caller left it. initial_ keeps this starting copy for deciding whether anything changed and
    // for the merge in save().
    if (request == Request::Insert) tasks_.prepareNew();
    initial_ = tasks_.buffer();
    // Each lookup box gets its table's names before showRecord puts the task's values into the
    // boxes.
    for (auto& c : combos_) loadNames(*c);
    showRecord();
    evaluateOverdue();
    if (PrivateProfile* settings = programSettings()) restoreWindowPosition(*this, *settings, kSection, kMemory);
    description_->setFocus();
}

UpdateTaskForm::~UpdateTaskForm() = default;

void UpdateTaskForm::buildGeneralTab(QWidget* page) {
    const DialogUnits du(*this);
    // Places a label at dialog units x, y and makes it the buddy of a field, so its & key moves
    // focus there.
    auto prompt = [&](const char* name, const QString& text, int x, int y, QWidget* buddy) {
        auto* label = new QLabel(text, page);
        label->setObjectName(QString::fromLatin1(name));
        label->move(du.x(x), du.y(y));
        label->adjustSize();
        label->setBuddy(buddy);
        return label;
    };
    // A one-line field of the task, taking no more than the field holds.
    auto entry = [&](const char* field, QRect units, const char* hint) {
        auto* e = new QLineEdit(page);
        e->setObjectName(QStringLiteral("?TMS:") + QLatin1String(field));
        e->setMaxLength(knownTaskField(field).width);
        keepOnOneLine(e);
        e->setGeometry(du.rect(units.x(), units.y(), units.width(), units.height()));
        setHint(e, QString::fromLatin1(hint));
        return e;
    };
    auto group = [&](const QString& title, QRect units) {
        auto* g = new QGroupBox(title, page);
        g->setGeometry(du.rect(units.x(), units.y(), units.width(), units.height()));
        return g;
    };
    auto dateField = [&](const char* name, const char* pickName, int y, const char* hint) {
        auto* field = new DateSpinBox(page, true);
        field->setKeepsRefusedText(true);  // OK names the field to correct
        field->setObjectName(QString::fromLatin1(name));
        field->setGeometry(du.rect(58, y, 59, 12));
        setHint(field, QString::fromLatin1(hint));
        auto* pick = new QPushButton(QStringLiteral("..."), page);
        pick->setObjectName(QString::fromLatin1(pickName));
        nameButton(pick, QStringLiteral("Select ") + QString::fromLatin1(hint));
        pick->setAutoDefault(false);
        pick->setGeometry(du.rect(121, y, 14, 12));
        // The button goes through the form's pickDate, which writes the chosen day into the task
        // buffer.
        connect(pick, &QPushButton::clicked, this, [this, field] { pickDate(field); });
        return field;
    };

    group(QStringLiteral("Task Details"), {11, 22, 425, 90});
    group(QStringLiteral("Date/Time Details"), {12, 113, 425, 60});

    description_ = entry("TaskDescription", {58, 34, 315, 12}, "Description");
    prompt("?TDO:TaskDescription:Prompt", QStringLiteral("&Description:"), 16, 35, description_);

    auto* priorityBox = new QGroupBox(QStringLiteral("&Priority"), page);
    priorityBox->setObjectName(QStringLiteral("?TMS:Priority"));
    priorityBox->setGeometry(du.rect(381, 30, 50, 46));
    setHint(priorityBox, QStringLiteral("Priority"));
    priority_ = new QButtonGroup(priorityBox);
    const int priorityY[] = {39, 50, 62};
    for (int code = High; code <= Low; ++code) {
        auto* radio = new QRadioButton(priorityText(code), priorityBox);
        // priorityY is indexed by code - 1, so the loop expects the codes High to Low numbered
        // from 1 in order. Subtracting 381 and 30 makes the positions relative to the group box.
        radio->move(du.x(389 - 381), du.y(priorityY[code - 1] - 30));
        radio->adjustSize();
        priority_->addButton(radio, code);
    }

    const struct {
        const char* name;
        const char* promptName;
        const char* prompt;
        QPoint promptAt;
        QRect place;
        const char* hint;
        const LookupKind& kind;
        QString TaskRecord::*field;
    } combos[] = {
        {"?CAT:Category", "?Prompt16", "&Category:", {23, 51}, {58, 49, 133, 12}, "Category", LookupKind::category(), &TaskRecord::Category},
        {"?CMP:Company", "?Prompt18", "Compan&y:", {206, 51}, {241, 49, 133, 12}, "Company", LookupKind::company(), &TaskRecord::Company},
        {"?OWN:Owner", "?Prompt17", "&Owner:", {30, 69}, {58, 66, 133, 12}, "Owner", LookupKind::owner(), &TaskRecord::Owner},
    };
    for (const auto& c : combos) {
        auto* box = new LookupCombo(page);
        box->setObjectName(QString::fromLatin1(c.name));
        box->lineEdit()->setMaxLength(knownTaskField(c.hint).width);
        box->setGeometry(du.rect(c.place.x(), c.place.y(), c.place.width(), c.place.height()));
        setHint(box, QString::fromLatin1(c.hint));
        prompt(c.promptName, QString::fromLatin1(c.prompt), c.promptAt.x(), c.promptAt.y(), box);
        // Each Combo lives behind a unique_ptr, so the raw pointer the lambdas capture stays valid
        // when the vector grows.
        combos_.push_back(std::make_unique<Combo>(Combo{box, c.kind, c.field, {}}));
        Combo* combo = combos_.back().get();
        // A completion while typing, or a choice from the list, writes the name into the task at
        // once, before the box is left.
        connect(box, &LookupCombo::completed, this, [this, combo](const QString& name) { tasks_.buffer().*(combo->field) = name; });
        connect(box, &LookupCombo::left, this, [this, combo] { comboLeft(*combo); });
        // The form watches the box's focus-in to record the task's value on entry (see
        // eventFilter).
        box->installEventFilter(this);
    }

    auto* statusBox = new QGroupBox(QStringLiteral("St&atus"), page);
    statusBox->setObjectName(QStringLiteral("?TMS:Status"));
    statusBox->setGeometry(du.rect(58, 80, 375, 24));
    setHint(statusBox, QStringLiteral("Status"));
    status_ = new QButtonGroup(statusBox);
    const int statusX[] = {66, 108, 145, 239, 282, 329, 383};
    for (int code = Pending; code <= Cancelled; ++code) {
        auto* radio = new QRadioButton(statusFormLabel(code), statusBox);
        // statusX holds absolute x positions indexed by code - 1; subtracting 58 places each radio
        // within the status group box.
        radio->move(du.x(statusX[code - 1] - 58), du.y(89 - 80));
        radio->adjustSize();
        status_->addButton(radio, code);
    }
    // setChecked does not emit idClicked, so showRecord checking a radio leaves the buffer alone;
    // a click writes the status at once.
    connect(status_, &QButtonGroup::idClicked, this, [this](int code) {
        tasks_.buffer().Status = quint8(code);
        evaluateOverdue();
    });

    startDate_ = dateField("?TMS:StartDate", "?PickStartDate", 124, "Start Date");
    prompt("?Prompt13", QStringLiteral("&Start Date:"), 19, 126, startDate_);
    dueDate_ = dateField("?TMS:DueDate", "?PickDueDate", 140, "Due Date");
    prompt("?Prompt14", QStringLiteral("D&ue Date:"), 20, 142, dueDate_);
    closeDate_ = dateField("?TMS:CloseDate", "?PickCloseDate", 156, "Close Date");
    prompt("?Prompt15", QStringLiteral("C&lose Date:"), 16, 158, closeDate_);
    // Each date field writes only its own field: the other one may not be shown yet.
    connect(dueDate_, &DateSpinBox::valueChanged, this, [this](qint32 day) {
        tasks_.buffer().DueDate = day;
        evaluateOverdue();
    });
    connect(closeDate_, &DateSpinBox::valueChanged, this, [this](qint32 day) {
        tasks_.buffer().CloseDate = day;
        evaluateOverdue();
    });

    estimated_ = entry("EstimatedWorkTime", {223, 124, 107, 12}, "Estimated Work Time");
    prompt("?TMS:EstimatedWorkTime:Prompt", QStringLiteral("Es&timated Work Time:"), 149, 126, estimated_);
    actual_ = entry("ActualWorkTime", {223, 140, 107, 12}, "Actual WorkTime");
    prompt("?TMS:ActualWorkTime:Prompt", QStringLiteral("Actual Wor&k Time:"), 159, 142, actual_);
    waitingOn_ = entry("WaitingOn", {223, 156, 137, 12}, "Waiting On");
    prompt("?TMS:WaitingOn:Prompt", QStringLiteral("Waitin&g On:"), 181, 158, waitingOn_);

    percent_ = new QSpinBox(page);
    percent_->setObjectName(QStringLiteral("?TMS:PercentComplete"));
    percent_->setRange(0, 100);
    percent_->setGeometry(du.rect(391, 124, 40, 12));
    setHint(percent_, QStringLiteral("Percent Complete"));
    prompt("?TDO:PercentComplete:Prompt", QStringLiteral("% Co&mplete:"), 347, 126, percent_);
    // Reaching 100 marks the task Completed and checks that radio; lowering the value again leaves
    // the status as it is.
    connect(percent_, &QSpinBox::valueChanged, this, [this](int value) {
        if (value != 100) return;
        tasks_.buffer().Status = Completed;
        status_->button(Completed)->setChecked(true);
        evaluateOverdue();
    });

    prompt("?Prompt10", QStringLiteral("Enter Date:"), 13, 177, nullptr);
    enterDate_ = new QLabel(page);
    enterDate_->setObjectName(QStringLiteral("?TMS:EnterDate"));
    enterDate_->move(du.x(51), du.y(177));
}

void UpdateTaskForm::buildNotesTab(QWidget* page) {
    const DialogUnits du(*this);
    notes_ = new NotesEdit(knownTaskField("Notes").width, page);
    notes_->setObjectName(QStringLiteral("?TMS:Notes"));
    notes_->setGeometry(du.rect(9, 25, 425, 142));
    notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHint(notes_, QStringLiteral("Notes"));
    auto* clear = new QPushButton(QStringLiteral("Clea&r Note"), page);
    clear->setObjectName(QStringLiteral("?Button3"));
    clear->setAutoDefault(false);
    clear->setGeometry(du.rect(9, 173, 49, 13));
    setHint(clear, QStringLiteral("Clear Note"));
    auto* stamp = new QPushButton(QStringLiteral("Insert &Date"), page);
    stamp->setObjectName(QStringLiteral("?InsertDateTime"));
    stamp->setAutoDefault(false);
    stamp->setGeometry(du.rect(63, 173, 49, 13));
    connect(clear, &QPushButton::clicked, this, &UpdateTaskForm::clearNote);
    connect(stamp, &QPushButton::clicked, this, &UpdateTaskForm::insertDateStamp);

    notesCount_ = new QLabel(page);
    notesCount_->setObjectName(QStringLiteral("?NotesCount"));
    notesCount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    notesCount_->setGeometry(du.rect(284, 173, 150, 13));
    // Each text change, typed or set, refreshes the count.
    connect(notes_, &QPlainTextEdit::textChanged, this, &UpdateTaskForm::showNotesCount);
}

// The count under the notes turns red at their limit, where input stops.
void UpdateTaskForm::showNotesCount() {
    const int length = notes_->length();
    // With a limit of 10 and 10 characters, the label reads "10 of 10 characters" in bold red.
    notesCount_->setText(QStringLiteral("%1 of %2 characters").arg(length).arg(kNotesWidth));
    const bool full = length >= kNotesWidth;
    QFont font = notesCount_->font();
    font.setBold(full);
    notesCount_->setFont(font);
    // The palette is reset each time, so the red of a full count goes away once text is removed.
    notesCount_->setPalette(QPalette());
    if (full) setTextColour(notesCount_, QColor(255, 0, 0));
}

void UpdateTaskForm::loadNames(Combo& combo) {
    LookupTable& table = combo.kind.tableIn(context_);
    QStringList names;
    // Reads the whole table through its first key, so names arrive in that key's order, as
    // setNames expects.
    Reader<LookupRecord> reader(table, &table.def().keys.front());
    reader.startAtBeginning();
    while (reader.next()) names << table.buffer().Value;
    combo.box->setNames(names);
}

void UpdateTaskForm::showRecord() {
    const TaskRecord& r = tasks_.buffer();
    description_->setText(r.TaskDescription);
    // A code without a radio (written by another program) checks none.
    for (auto [group, code] : {std::pair{priority_, int(r.Priority)}, std::pair{status_, int(r.Status)}}) {
        if (QAbstractButton* b = group->button(code)) {
            b->setChecked(true);
        } else if (group->checkedButton()) {
            group->setExclusive(false);
            group->checkedButton()->setChecked(false);
            group->setExclusive(true);
        }
    }
    for (auto& c : combos_) c->box->setEditText(r.*(c->field));
    startDate_->setValue(r.StartDate);
    dueDate_->setValue(r.DueDate);
    closeDate_->setValue(r.CloseDate);
    estimated_->setText(r.EstimatedWorkTime);
    actual_->setText(r.ActualWorkTime);
    waitingOn_->setText(r.WaitingOn);
    const QSignalBlocker quiet(percent_);  // showing a 100 is not a new value
    percent_->setValue(std::min<int>(r.PercentComplete, 100));
    enterDate_->setText(formatD2(r.EnterDate));
    enterDate_->adjustSize();
    notes_->setPlainText(r.Notes);
    showNotesCount();
    // shown_ is the baseline takeScreenValues compares the controls against.
    shown_ = screenValues();
}

// The controls' values as a record (the combo boxes and the enter date
// write the task themselves and are left out).
TaskRecord UpdateTaskForm::screenValues() const {
    TaskRecord s;
    s.TaskDescription = description_->text();
    // checkedId is -1 when no radio is checked; it is stored as 0.
    s.Priority = quint8(std::max(0, priority_->checkedId()));
    s.Status = quint8(std::max(0, status_->checkedId()));
    s.StartDate = startDate_->value();
    s.DueDate = dueDate_->value();
    s.CloseDate = closeDate_->value();
    s.EstimatedWorkTime = estimated_->text();
    s.ActualWorkTime = actual_->text();
    s.WaitingOn = waitingOn_->text();
    s.PercentComplete = quint8(percent_->value());
    s.Notes = notes_->toPlainText();
    return s;
}

// Takes into the task what the user changed on screen since it was shown.
// A control can show a stored value only approximately (CR LF line ends in
// the notes, a percent above 100 written by another program, a priority
// without a radio), so untouched controls leave their field as stored.
void UpdateTaskForm::takeScreenValues() {
    // Date text still being typed is committed first, so the dates read below include it.
    for (DateSpinBox* d : {startDate_, dueDate_, closeDate_}) d->commitText();
    const TaskRecord now = screenValues();
    TaskRecord& r = tasks_.buffer();
    auto take = [&](auto TaskRecord::*field) {
        // A field is compared with shown_, not with the buffer. A control the user did not touch
        // therefore never overwrites what other handlers or the lookup boxes wrote into the
        // buffer.
        if (now.*field != shown_.*field) r.*field = now.*field;
    };
    take(&TaskRecord::TaskDescription);
    take(&TaskRecord::Priority);
    take(&TaskRecord::Status);
    take(&TaskRecord::StartDate);
    take(&TaskRecord::DueDate);
    take(&TaskRecord::CloseDate);
    take(&TaskRecord::EstimatedWorkTime);
    take(&TaskRecord::ActualWorkTime);
    take(&TaskRecord::WaitingOn);
    take(&TaskRecord::PercentComplete);
    // Notes are cut to the limit here as well: the editor stops growth but keeps a longer stored
    // text.
    if (now.Notes != shown_.Notes) r.Notes = now.Notes.left(kNotesWidth);
    // Moving the baseline means a second call with nothing edited writes nothing.
    shown_ = now;
}

// A date typed but not a date stops OK: the field keeps the text, a message
// names it, and the focus goes there.
bool UpdateTaskForm::datesAreValid() {
    const struct {
        DateSpinBox* field;
        const char* name;
    } dates[] = {{startDate_, "Start Date"}, {dueDate_, "Due Date"}, {closeDate_, "Close Date"}};
    for (const auto& d : dates) {
        // The fields are checked in the order Start, Due, Close; only the first refused one is
        // reported.
        if (d.field->commitText()) continue;
        // The dates are on the General page, which is brought forward if Notes was showing.
        tabs_->setCurrentIndex(0);
        QMessageBox message(QMessageBox::Warning, QStringLiteral("Invalid Date"),
                            QStringLiteral("The %1 \"%2\" is not a date.\n\n%3")
                                .arg(QString::fromLatin1(d.name), d.field->text(), DateSpinBox::refusalHint()),
                            QMessageBox::Ok, this);
        message.setObjectName(QStringLiteral("InvalidDate"));
        message.exec();
        d.field->setFocus();
        d.field->selectAll();
        return false;
    }
    return true;
}

bool UpdateTaskForm::overdueShown() const { return !overdue_->isHidden(); }

void UpdateTaskForm::evaluateOverdue() {
    const TaskRecord& r = tasks_.buffer();
    overdue_->setVisible(isOverdue(r.Status, r.DueDate, r.CloseDate, today()));
}

void UpdateTaskForm::pickDate(DateSpinBox* field) {
    // Screen values are taken first. Without this, the baseline reset below would swallow the
    // user's other untaken edits.
    takeScreenValues();
    qint32 TaskRecord::*member = field == startDate_ ? &TaskRecord::StartDate
                                 : field == dueDate_ ? &TaskRecord::DueDate
                                                     : &TaskRecord::CloseDate;
    qint32& date = tasks_.buffer().*member;
    // An empty date opens the calendar on today; cancelling then leaves today in the task, not 0.
    if (date == 0) date = today();
    date = ostrelin::pickDate(this, date, QStringLiteral("Select Date"));
    field->setValue(date);
    shown_ = screenValues();  // the task holds what the screen shows now
    // The start date is not among isOverdue's inputs, so changing it cannot change the warning.
    if (field != startDate_) evaluateOverdue();
}

// Whether the box shows another name than the task holds, however the
// text got there.
bool UpdateTaskForm::comboDiffers(const Combo& combo) const {
    // "Acme " in the box against "Acme" in the task is no difference.
    return trimmedRight(combo.box->currentText()) != trimmedRight(tasks_.buffer().*(combo.field));
}

// False when the value was not taken: the add form was cancelled.
bool UpdateTaskForm::comboLeft(Combo& combo) {
    // While the form is closing, focus leaving a box must not open the add form.
    if (closing_) return true;
    LookupCombo* box = combo.box;
    const QString text = trimmedRight(box->currentText());
    if (text.isEmpty()) {  // an emptied box clears the task's value
        tasks_.buffer().*(combo.field) = QString();
        return true;
    }
    // A match that ignores case and accents takes the list's spelling: typing "acme" with "Acme"
    // listed stores and shows "Acme".
    if (const int found = box->find(text); found >= 0) {
        tasks_.buffer().*(combo.field) = box->itemText(found);
        box->setEditText(box->itemText(found));
        return true;
    }
    LookupTable& table = combo.kind.tableIn(context_);
    // The lookup buffer is cleared and given the typed name, which the add form shows as its
    // starting text under an Insert request.
    table.clear();
    table.buffer().Value = text;
    context_.setRequest(Request::Insert);
    runUpdateLookup(combo.kind, context_, this);
    if (context_.response() == Response::Completed) {
        const QString added = table.buffer().Value;
        // The list is reloaded so the new name takes its place in key order.
        loadNames(combo);
        tasks_.buffer().*(combo.field) = added;
        box->setEditText(added);
        return true;
    }
    // The name the task had before is shown again, as it is what stays.
    box->setEditText(combo.before);
    tasks_.buffer().*(combo.field) = combo.before;
    // Deferred until the current event is done, since this runs while the focus is moving away
    // from the box.
    QTimer::singleShot(0, box, [box] { box->setFocus(); });
    return false;
}

bool UpdateTaskForm::eventFilter(QObject* watched, QEvent* event) {
    // On each focus-in, the box's `before` takes the task's current value, the value a cancelled
    // add form returns to.
    if (event->type() == QEvent::FocusIn)
        for (auto& c : combos_)
            if (watched == c->box) c->before = tasks_.buffer().*(c->field);
    return QDialog::eventFilter(watched, event);
}

void UpdateTaskForm::clearNote() {
    QMessageBox question(QMessageBox::Question, QStringLiteral("Clear Note?"), QStringLiteral("Clear the note?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("ClearNote"));
    question.setDefaultButton(QMessageBox::Yes);
    // Yes is the default button, so Enter clears.
    if (question.exec() != QMessageBox::Yes) return;
    notes_->clear();  // taken into the task as any other edit
    notes_->setFocus();
}

// Trailing spaces are dropped and a blank line is added before the stamp. Empty notes get only the
// stamp. The result is cut to the limit, which can shorten the stamp itself.
QString notesWithDateStamp(const QString& notes, qint32 day) {
    QString stamped = trimmedRight(notes);
    if (!stamped.isEmpty()) stamped += QStringLiteral("\n\n");  // one blank line before the stamp
    stamped += formatD2(day) + QStringLiteral(" -");
    return stamped.left(kNotesWidth);
}

void UpdateTaskForm::insertDateStamp() {
    // The whole text is replaced, so the stamp lands at the end wherever the cursor was, and the
    // count follows through textChanged.
    notes_->setPlainText(notesWithDateStamp(notes_->toPlainText(), today()));
    notes_->setFocus();
    notes_->moveCursor(QTextCursor::End);
    // The blank after the dash is added only if there is room, so it never pushes the notes past
    // the limit.
    if (notes_->toPlainText().size() < kNotesWidth) notes_->insertPlainText(QStringLiteral(" "));
}

void UpdateTaskForm::ditto() {
    const TaskRecord& h = fieldHistory();
    TaskRecord& r = tasks_.buffer();
    QWidget* f = focusWidget();
    // A widget or any widget inside it counts, so focus on a radio inside a group box or in a spin
    // box's editor matches.
    auto within = [f](QWidget* w) { return f && (f == w || w->isAncestorOf(f)); };
    // Edits on screen are taken first, since showRecord below redraws every control from the
    // buffer.
    takeScreenValues();
    // The radio groups are matched through the group box holding their buttons.
    if (within(description_)) r.TaskDescription = h.TaskDescription;
    else if (within(priority_->button(High)->parentWidget())) r.Priority = h.Priority;
    else if (within(status_->button(Pending)->parentWidget())) r.Status = h.Status;
    else if (within(startDate_)) r.StartDate = h.StartDate;
    else if (within(dueDate_)) r.DueDate = h.DueDate;
    else if (within(closeDate_)) r.CloseDate = h.CloseDate;
    else if (within(estimated_)) r.EstimatedWorkTime = h.EstimatedWorkTime;
    else if (within(actual_)) r.ActualWorkTime = h.ActualWorkTime;
    else if (within(waitingOn_)) r.WaitingOn = h.WaitingOn;
    else if (within(percent_)) r.PercentComplete = h.PercentComplete;
    else if (within(notes_)) r.Notes = h.Notes;
    else return;
    showRecord();
    evaluateOverdue();
}

bool UpdateTaskForm::save() {
    TaskStore store(context_);
    if (request_ == Request::Insert) {
        const Status added = store.addTask(tasks_.buffer());
        if (added) return true;
        context_.messages().show(makeMessage(MessageId::RecordInsertError, {tasks_.openedAddress(), added.text(), {}, {}}));
        description_->setFocus();
        return false;
    }
    // Loops only when the user answers Yes to trying again.
    for (;;) {
        // Only the fields changed here are written, onto the task as it is
        // stored now; the user decides only where both sides changed a field.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The wait cursor is lifted while the callback asks the user, then set again for the rest
        // of the save.
        const Status saved = store.saveTask(initial_, tasks_.buffer(), tasks_.position(), [this](const QStringList& bothChanged) {
            QApplication::restoreOverrideCursor();
            const bool mine = overwriteChangedTask(bothChanged);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            return mine;
        });
        QApplication::restoreOverrideCursor();
        if (saved) return true;
        if (saved.kind() == Status::Kind::ChangedElsewhere) return false;  // the user went back to the form
        if (saved.kind() == Status::Kind::NotFound) return saveDeletedTaskAsNew();
        QMessageBox question(QMessageBox::Question, QStringLiteral("Record Update Error"),
                             QStringLiteral("An error was experienced changing this record. Do you want to try to save again?"),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        question.setObjectName(QStringLiteral("RecordUpdateError"));
        question.setInformativeText(saved.text());
        // Cancel is the default, so Enter neither retries nor discards.
        question.setDefaultButton(QMessageBox::Cancel);
        const int answer = question.exec();
        if (answer == QMessageBox::Yes) continue;
        // No closes the form as Cancel does, which offers to save again.
        if (answer == QMessageBox::No) reject();
        return false;
    }
}

// Asks what to do when the stored task is no longer what the form read:
// true for the action offered, false to go back to the form.
bool UpdateTaskForm::askSaveOrGoBack(const char* name, const QString& caption, const QString& what,
                                     const QString& saveText) {
    // Cancel, relabelled "Back to the Form", is the default, so Enter does not overwrite or
    // re-add.
    QMessageBox question(QMessageBox::Warning, caption, what, QMessageBox::Save | QMessageBox::Cancel, this);
    question.setObjectName(QString::fromLatin1(name));
    question.button(QMessageBox::Save)->setText(saveText);
    question.button(QMessageBox::Cancel)->setText(QStringLiteral("&Back to the Form"));
    question.setDefaultButton(QMessageBox::Cancel);
    return question.exec() == QMessageBox::Save;
}

// Another window or program changed fields of the task that were changed
// here too while it was open.
bool UpdateTaskForm::overwriteChangedTask(const QStringList& bothChanged) {
    QStringList labels;
    for (const QString& field : bothChanged)
        if (const TaskField* f = taskField(field)) labels << QString::fromLatin1(f->title);
    return askSaveOrGoBack("TaskChangedElsewhere", QStringLiteral("Task Changed Elsewhere"),
                           QStringLiteral("This task was changed elsewhere since it was opened here, in fields you "
                                          "changed too: %1.\n\n"
                                          "Save your values for them, or go back to the form?")
                               .arg(labels.join(QStringLiteral(", "))),
                           QStringLiteral("&Save My Version"));
}

// Another window or program deleted the task while it was open here.
bool UpdateTaskForm::saveDeletedTaskAsNew() {
    if (!askSaveOrGoBack("TaskDeletedElsewhere", QStringLiteral("Task Deleted Elsewhere"),
                         QStringLiteral("This task was deleted elsewhere since it was opened here.\n\n"
                                        "Save it again as a new task, or go back to the form?"),
                         QStringLiteral("&Save as New Task")))
        return false;
    const Status added = TaskStore(context_).addTask(tasks_.buffer());  // a new task, with a Uid of its own
    if (added) return true;
    context_.messages().show(makeMessage(MessageId::RecordInsertError, {tasks_.openedAddress(), added.text(), {}, {}}));
    return false;
}

void UpdateTaskForm::accept() {
    // The buffer takes what the screen shows, but the response is Cancelled and nothing is stored.
    if (request_ == Request::View) {
        takeScreenValues();
        return finish(Response::Cancelled);
    }
    // Enter (or OK) while a combo box shows another name than the task holds
    // (typed, pasted, cut, emptied): the box is left first, so a name not in
    // its list goes through the add form.
    for (auto& c : combos_) {
        // The flag is cleared as it is read. A cancelled add form stops OK at that box, and focus
        // is sent back to it.
        const bool edited = c->box->takePendingEdit();
        if ((edited || comboDiffers(*c)) && !comboLeft(*c)) return;
    }
    if (!datesAreValid()) return;
    takeScreenValues();
    // An untouched task is not written again: the stored record stays exactly
    // as it is (also a value no control can show), and a change made
    // elsewhere meanwhile is not overwritten.
    if (request_ == Request::Change && tasks_.buffer() == initial_) {
        // An unchanged task still becomes the ditto source.
        fieldHistory() = tasks_.buffer();
        return finish(Response::Completed);
    }
    // A description of spaces only is refused with a beep and focus, without a message.
    if (trimmedRight(tasks_.buffer().TaskDescription).isEmpty()) {
        QApplication::beep();
        tabs_->setCurrentIndex(0);
        description_->setFocus();
        return;
    }
    if (!tasks_.validatePercentComplete(false)) {
        // Only a value stored by another program gets here (the box holds
        // 0 to 100): the task takes what the box shows, and says so.
        QToolTip::showText(percent_->mapToGlobal(QPoint(0, percent_->height())),
                           QStringLiteral("%1 is not a percentage; it is taken as %2.")
                               .arg(tasks_.buffer().PercentComplete)
                               .arg(percent_->value()),
                           percent_);
        // The buffer now holds the box's value, so the next OK passes this check and stores it.
        tasks_.buffer().PercentComplete = quint8(percent_->value());
        tabs_->setCurrentIndex(0);
        percent_->setFocus();
        return;
    }
    // History is updated before the save, so it holds these values even if the save then fails.
    fieldHistory() = tasks_.buffer();
    if (save()) finish(Response::Completed);
}

void UpdateTaskForm::reject() {
    // Once finish has run, a further reject does nothing.
    if (closing_) return;
    // A date typed but not a date is an edit too, though it cannot be taken.
    const bool typedBadDate = !startDate_->holdsDate() || !dueDate_->holdsDate() || !closeDate_->holdsDate();
    // So is a name typed into a lookup box and not yet taken (Yes takes it as OK does).
    const bool typedName = std::any_of(combos_.begin(), combos_.end(),
                                       [this](const auto& c) { return c->box->hasPendingEdit() || comboDiffers(*c); });
    takeScreenValues();
    // View never asks. Insert and Change ask when anything differs from the starting copy or an
    // untaken date or name is pending.
    if ((request_ == Request::Insert || request_ == Request::Change) && (typedBadDate || typedName || !(tasks_.buffer() == initial_))) {
        QMessageBox question(QMessageBox::Question, QStringLiteral("Save Record"),
                             QStringLiteral("Do you want to save the changes to this record?"),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        question.setObjectName(QStringLiteral("SaveRecord"));
        question.setDefaultButton(QMessageBox::Cancel);
        const int answer = question.exec();
        // Yes runs the whole OK path; if that stops at a bad date, an empty description or a
        // cancelled add form, the form stays open.
        if (answer == QMessageBox::Yes) return accept();
        // Cancel, or closing the question, keeps the form open.
        if (answer != QMessageBox::No) return;
    }
    finish(Response::Cancelled);
}

void UpdateTaskForm::finish(Response response) {
    // closing_ is set before done(). Lookup boxes losing focus as the dialog closes then open no
    // add form, and a later reject returns at once.
    closing_ = true;
    response_ = response;
    if (PrivateProfile* settings = programSettings()) rememberWindowPosition(*this, *settings, kSection, kMemory);
    done(response == Response::Completed ? Accepted : Rejected);
}

void UpdateTask(WindowContext& context, QWidget* parent) {
    const Request request = context.takeRequest();
    TasksTable& tasks = context.tasks();
    // Delete shows no form: it asks, then removes the task the list has in the buffer.
    if (request == Request::Delete) {
        QMessageBox question(QMessageBox::Question, QStringLiteral("Confirm Delete"),
                             QStringLiteral("Are you sure you want to delete the highlighted record?"),
                             QMessageBox::Yes | QMessageBox::No, parent);
        question.setObjectName(QStringLiteral("ConfirmDelete"));
        question.setDefaultButton(QMessageBox::No);  // one Enter too many deletes nothing
        if (question.exec() != QMessageBox::Yes) return context.setResponse(Response::Cancelled);
        // As the list read it just before: a task changed since is not deleted unseen.
        const Status removed = TaskStore(context).removeTask(tasks.buffer(), tasks.position());
        if (removed) return context.setResponse(Response::Completed);
        context.messages().show(makeMessage(MessageId::RecordNotDeleted, {tasks.openedAddress(), removed.text(), {}, {}}));
        return context.setResponse(Response::Cancelled);
    }
    // All four tables must open for the form; if any fails, the call ends with Cancelled and no
    // form.
    const TablesForCall tables{&context.category(), &context.company(), &context.owner(), &tasks};
    if (!tables.opened()) return context.setResponse(Response::Cancelled);
    UpdateTaskForm form(context, request, parent);
    form.exec();
    context.setResponse(form.response());
}

}  // namespace ostrelin
