/*
 * Shows a fixed-size modal dialog, laid out in dialog units, where the user picks a report order,
 * a report style and up to nine filters, then previews or prints. Each filter row has an All radio
 * and a Select or Range radio; only the second enables the row's list or date boxes. Print Preview
 * and Print both go through runReport: rangeDatesAreValid checks typed dates, buildFilter turns
 * choices() into a filter or focuses the first missing value, and RPTPrint runs the report while
 * the picker stays open. The window position is restored from the program settings when the dialog
 * is built and saved again in done().
 */
#include "reports/rpt_picker.h"

#include "data/core/codes.h"
#include "data/store/context.h"
#include "data/settings/profile.h"
#include "forms/calendar.h"
#include "reports/report_kind.h"
#include "reports/rpt_print.h"
#include "ui/enter_key.h"
#include "ui/accessible.h"
#include "ui/date_spin_box.h"
#include "ui/dialog_units.h"
#include "ui/help.h"
#include "ui/printing.h"
#include "ui/window_memory.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

namespace ostrelin {
namespace {

// Settings section under which the constructor restores and done() saves the window position, so
// both must use the same name.
const QString kSection = QStringLiteral("RPTPicker");
const WindowMemoryOptions kMemory{false, false};

}  // namespace

// Runs the picker modally; every report printed or previewed from it runs inside this exec() call.
void RPTPicker(WindowContext& context, QWidget* parent) {
    ReportPicker picker(context, parent);
    picker.exec();
}

ReportPicker::ReportPicker(WindowContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    pressFocusedButtonOnEnter(this);
    setObjectName(QStringLiteral("RPTPicker"));
    setWindowTitle(QStringLiteral("Report Picker"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const DialogUnits du(*this);
    setFixedSize(du.x(317), du.y(254));

    // Report type: a framed option box with seven radios on one line.
    auto* typeBox = new QGroupBox(QStringLiteral("Report &Type"), this);
    typeBox->setObjectName(QStringLiteral("?ReportType"));
    typeBox->setGeometry(du.rect(6, 4, 305, 23));
    // Button ids are the orders' 1-based numbers, so reportOrder() returns checkedId() as the
    // order number.
    type_ = new QButtonGroup(this);
    // One radio per report order, across the box.
    const int typeX[] = {12, 51, 97, 135, 179, 223, 261};
    constexpr int kPlaced = int(std::size(typeX));
    for (const ReportOrder& order : reportOrders()) {
        const int i = order.number - 1;
        // The first seven orders take the fixed x positions; any later one goes 40 units further
        // right each, e.g. number 9 gives i = 8 and x = 261 + 40 * 2 = 341.
        const int x = i < kPlaced ? typeX[i] : typeX[kPlaced - 1] + 40 * (i - kPlaced + 1);
        auto* r = new QRadioButton(order.name(), typeBox);
        r->setObjectName(QStringLiteral("?ReportType:%1").arg(order.number));
        // Radios are children of the group box, so the box's origin (6, 4) is subtracted from the
        // dialog-unit position.
        r->move(du.x(x - 6), du.y(14 - 4));
        r->adjustSize();
        type_->addButton(r, order.number);
    }
    // Expects reportOrders() to include an order numbered 1, which starts checked.
    type_->button(1)->setChecked(true);

    auto* group = new QGroupBox(QStringLiteral("Filter Selection"), this);
    group->setObjectName(QStringLiteral("?Group1"));
    group->setGeometry(du.rect(6, 29, 305, 201));

    auto* stylePrompt = new QLabel(QStringLiteral("Report St&yle:"), this);
    stylePrompt->setObjectName(QStringLiteral("?Prompt10"));
    stylePrompt->move(du.x(93), du.y(39));
    stylePrompt->adjustSize();
    auto* styleBox = new QWidget(this);
    styleBox->setObjectName(QStringLiteral("?ReportStyle"));
    styleBox->setGeometry(du.rect(142, 32, 165, 18));
    style_ = new QButtonGroup(this);
    // One radio per report kind, side by side.
    const QPoint stylePlaces[] = {{152, 39}, {229, 38}};
    for (size_t i = 0; i < reportKinds().size(); ++i) {
        const ReportKind& kind = *reportKinds()[i];
        auto* r = new QRadioButton(QString::fromLatin1(kind.names().picker), styleBox);
        r->setObjectName(QStringLiteral("?ReportStyle:%1").arg(i + 1));
        // Kinds after the second go 77 units apart, e.g. i = 2 gives x = 229 + 77 = 306; the box's
        // origin (142, 32) is subtracted below because the radios are its children.
        const QPoint place = i < std::size(stylePlaces) ? stylePlaces[i] : QPoint(229 + 77 * int(i - 1), 39);
        r->move(du.x(place.x() - 142), du.y(place.y() - 32));
        r->adjustSize();
        // The id is the kind's style value rather than its index, so runReport can cast
        // checkedId() straight back to a ReportStyle.
        style_->addButton(r, int(kind.style()));
    }
    // buttons() keeps insertion order, so the first kind starts checked and the prompt's mnemonic
    // focuses it.
    style_->buttons().constFirst()->setChecked(true);
    stylePrompt->setBuddy(style_->buttons().constFirst());

    const struct { const char* name; const char* rule; const char* text; int x, y, ruleX, ruleY, ruleW; } headings[] = {
        {"?String23:2", "?Panel1:2", "Priority/Status Filters", 12, 50, 82, 53, 216},
        {"?String23:3", "?Panel1:3", "Category/Owner/Company Filter", 12, 91, 121, 95, 178},
        {"?String23", "?Panel1", "Date Filters", 12, 152, 53, 155, 248},
    };
    for (const auto& h : headings) {
        auto* label = new QLabel(QString::fromLatin1(h.text), this);
        label->setObjectName(QString::fromLatin1(h.name));
        QFont italic = label->font();
        italic.setItalic(true);
        label->setFont(italic);
        label->move(du.x(h.x), du.y(h.y));
        label->adjustSize();
        auto* rule = new QFrame(this);
        rule->setObjectName(QString::fromLatin1(h.rule));
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
        // The rule is kept at least two pixels high so that a sunken line still shows when a
        // dialog unit is smaller.
        rule->setGeometry(du.x(h.ruleX), du.y(h.ruleY), du.x(h.ruleW), std::max(2, du.y(1)));
    }

    priorityVal_ = addList("?FLT:PriorityVal", QRect(142, 59, 89, 12), 10);
    // Items run from code 1 upward, so choices() gets the code back as currentIndex() + 1.
    for (int p = 1; p <= kPriorityCount; ++p) priorityVal_->addItem(priorityText(p));
    statusVal_ = addList("?FLT:StatusVal", QRect(142, 76, 89, 12), 10);
    for (int s = 1; s <= kStatusCount; ++s) statusVal_->addItem(statusText(s));
    categoryVal_ = addList("?FLT:CategoryVal", QRect(142, 103, 157, 12), 5);
    ownerVal_ = addList("?FLT:OwnerVal", QRect(142, 119, 157, 12), 5);
    companyVal_ = addList("?FLT:CompanyVal", QRect(142, 135, 157, 12), 5);
    // No value is chosen at first; choices() then reports priority and status as 0 and the lookup
    // texts as empty.
    for (QComboBox* list : {priorityVal_, statusVal_}) list->setCurrentIndex(-1);

    priority_ = addOption("?FLT:Priority", "P&riority:", 39, 61, 59, 62, QStringLiteral("Select"), {priorityVal_});
    status_ = addOption("?FLT:Status", "&Status:", 41, 78, 71, 78, QStringLiteral("Select"), {statusVal_});
    category_ = addOption("?FLT:Category", "Cate&gory:", 33, 105, 99, 105, QStringLiteral("Select"), {categoryVal_});
    owner_ = addOption("?FLT:Owner", "O&wner:", 41, 121, 115, 121, QStringLiteral("Select"), {ownerVal_});
    company_ = addOption("?FLT:Company", "Co&mpany:", 33, 137, 131, 137, QStringLiteral("Select"), {companyVal_});
    // The last argument is the x of the from-date's popup button, which differs per row.
    due_ = addDateRow("DueDate", "&Due Date:", 31, 163, 157, 196);
    start_ = addDateRow("StartDate", "&Start Date:", 29, 179, 173, 196);
    close_ = addDateRow("CloseDate", "C&lose Date:", 27, 195, 189, 195);
    enter_ = addDateRow("EnterDate", "E&nter Date:", 27, 211, 205, 195);
    // Called only after every row exists, because it links widgets that the rows create.
    orderRowsForTheKeyboard();

    auto* help = new QPushButton(this);
    help->setObjectName(QStringLiteral("?Help"));
    help->setIcon(QIcon(QStringLiteral(":/images/icons/help.png")));
    nameButton(help, QStringLiteral("Help"));
    help->setAutoDefault(false);
    help->setGeometry(du.rect(7, 234, 14, 14));
    auto* setup = new QPushButton(QStringLiteral("Printer Set&up"), this);
    setup->setObjectName(QStringLiteral("?PrinterSetup"));
    setup->setGeometry(du.rect(25, 234, 57, 14));
    setup->setAutoDefault(false);
    auto* preview = new QPushButton(QStringLiteral("Print Pre&view"), this);
    preview->setObjectName(QStringLiteral("?OK"));
    preview->setGeometry(du.rect(131, 234, 57, 14));
    preview->setDefault(true);
    auto* print = new QPushButton(QStringLiteral("&Print"), this);
    print->setObjectName(QStringLiteral("?Print"));
    print->setGeometry(du.rect(194, 234, 57, 14));
    print->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("?Cancel:2"));
    close->setGeometry(du.rect(255, 234, 57, 14));
    close->setAutoDefault(false);

    auto* helpContext = new HelpContext(*this, QStringLiteral("reportpicker.htm"));
    connect(help, &QPushButton::clicked, helpContext, &HelpContext::show);
    connect(setup, &QPushButton::clicked, this, [this] { showPrintSetup(this); });
    // runReport's argument is the preview flag: 1 for Print Preview, 0 for Print.
    connect(preview, &QPushButton::clicked, this, [this] { runReport(1); });
    connect(print, &QPushButton::clicked, this, [this] { runReport(0); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // The lookup lists, in their keys' order.
    loadLookup(categoryVal_, int(TableId::Category));
    loadLookup(ownerVal_, int(TableId::Owner));
    loadLookup(companyVal_, int(TableId::Company));
    // With no program settings, the dialog keeps its default position.
    if (PrivateProfile* settings = programSettings()) restoreWindowPosition(*this, *settings, kSection, kMemory);
}

ReportPicker::~ReportPicker() = default;

QComboBox* ReportPicker::addList(const char* name, QRect units, int visible) {
    const DialogUnits du(*this);
    auto* list = new QComboBox(this);
    list->setObjectName(QString::fromLatin1(name));
    list->setGeometry(du.rect(units.x(), units.y(), units.width(), units.height()));
    list->setMaxVisibleItems(visible);
    // Lists start disabled because each row starts on All; the row's radio group enables them.
    list->setEnabled(false);
    return list;
}

// Tab goes through the rows in reading order, each row's choice before its
// values, and every value control carries its row's name for screen readers.
void ReportPicker::orderRowsForTheKeyboard() {
    // The chain starts after the last style radio, and each call to next places a widget right
    // after the one before.
    QWidget* previous = style_->buttons().constLast();
    auto next = [&previous](QWidget* w) {
        setTabOrder(previous, w);
        previous = w;
    };
    const struct {
        QButtonGroup* option;
        QComboBox* values;
        const char* name;
    } lists[] = {{priority_, priorityVal_, "Priority"}, {status_, statusVal_, "Status"}, {category_, categoryVal_, "Category"},
                 {owner_, ownerVal_, "Owner"}, {company_, companyVal_, "Company"}};
    for (const auto& row : lists) {
        // Button 1 is All and button 2 is Select or Range, as addOption assigns them.
        next(row.option->button(1));
        next(row.option->button(2));
        next(row.values);
        row.values->setAccessibleName(QString::fromLatin1(row.name));
    }
    // Date rows go option radios, from date, its popup, to date, its popup, so each date is
    // followed by its picker.
    for (const DateRow* row : {&due_, &start_, &close_, &enter_}) {
        for (QWidget* w : std::initializer_list<QWidget*>{row->option->button(1), row->option->button(2), row->from, row->fromPopup,
                                                         row->to, row->toPopup})
            next(w);
        row->from->setAccessibleName(row->field + QStringLiteral(" from"));
        row->to->setAccessibleName(row->field + QStringLiteral(" to"));
    }
}

QButtonGroup* ReportPicker::addOption(const char* name, const char* prompt, int promptX, int promptY, int boxY, int radioY,
                                      const QString& second, const std::vector<QWidget*>& controls) {
    const DialogUnits du(*this);
    auto* box = new QWidget(this);
    box->setObjectName(QString::fromLatin1(name));
    // Every option box sits at x 62, which is why the radio and label positions below subtract 62.
    box->setGeometry(du.rect(62, boxY, 74, 17));
    auto* group = new QButtonGroup(this);
    auto* all = new QRadioButton(QStringLiteral("All"), box);
    all->setObjectName(QString::fromLatin1(name) + QStringLiteral(":1"));
    all->move(du.x(68 - 62), du.y(radioY - boxY));
    all->adjustSize();
    auto* orText = new QLabel(QStringLiteral("or"), box);
    orText->move(du.x(92 - 62), du.y(radioY - boxY));
    orText->adjustSize();
    auto* on = new QRadioButton(second, box);
    on->setObjectName(QString::fromLatin1(name) + QStringLiteral(":2"));
    on->move(du.x(102 - 62), du.y(radioY - boxY));
    on->adjustSize();
    // Ids 1 and 2 are what choices(), rangeDatesAreValid() and the enable handler test for.
    group->addButton(all, 1);
    group->addButton(on, 2);
    all->setChecked(true);
    auto* label = new QLabel(QString::fromLatin1(prompt), this);
    label->move(du.x(promptX), du.y(promptY));
    label->adjustSize();
    // The prompt's mnemonic moves focus to the All radio.
    label->setBuddy(all);
    // All disables the row's values; they keep what was chosen.
    connect(group, &QButtonGroup::idToggled, this, [controls](int id, bool checked) {
        if (!checked) return;
        for (QWidget* c : controls) c->setEnabled(id != 1);
    });
    return group;
}

ReportPicker::DateRow ReportPicker::addDateRow(const char* key, const char* prompt, int promptX, int y, int boxY, int fromPopupX) {
    const DialogUnits du(*this);
    const QString k = QString::fromLatin1(key);
    DateRow row{};
    row.from = new DateSpinBox(this);
    row.from->setObjectName(QStringLiteral("?FLT:B") + k);
    row.from->setGeometry(du.rect(141, y, 51, 12));
    row.fromPopup = new QPushButton(QStringLiteral("..."), this);
    row.fromPopup->setObjectName(QStringLiteral("?FLT:B%1Popup").arg(k));
    // The message name is the prompt with the mnemonic and colon removed, e.g. "&Due Date:"
    // becomes "Due Date".
    const QString field = QString::fromLatin1(prompt).remove(QLatin1Char('&')).remove(QLatin1Char(':'));
    row.field = field;
    nameButton(row.fromPopup, QStringLiteral("Select %1 from").arg(field));
    row.fromPopup->setGeometry(du.rect(fromPopupX, y, 14, 12));
    row.toPrompt = new QLabel(QStringLiteral("to"), this);
    row.toPrompt->setObjectName(QStringLiteral("?FLT:%1ToPrompt").arg(k));
    // Only the Due Date row's "to" label sits two units lower.
    row.toPrompt->move(du.x(216), du.y(k == QLatin1String("DueDate") ? y + 2 : y));
    row.toPrompt->adjustSize();
    row.to = new DateSpinBox(this);
    row.to->setObjectName(QStringLiteral("?FLT:E") + k);
    row.to->setGeometry(du.rect(228, y, 51, 12));
    row.toPopup = new QPushButton(QStringLiteral("..."), this);
    row.toPopup->setObjectName(QStringLiteral("?FLT:E%1Popup").arg(k));
    nameButton(row.toPopup, QStringLiteral("Select %1 to").arg(field));
    row.toPopup->setGeometry(du.rect(283, y, 14, 12));
    // A refused date stays in its box, so that the message can show it and the user mend it.
    for (DateSpinBox* box : {row.from, row.to}) box->setKeepsRefusedText(true);
    const std::vector<QWidget*> controls{row.from, row.fromPopup, row.toPrompt, row.to, row.toPopup};
    // The row starts on All, so its date controls and "to" label start disabled until Range is
    // chosen.
    for (QWidget* c : controls) c->setEnabled(false);
    for (QPushButton* b : {row.fromPopup, row.toPopup}) b->setAutoDefault(false);
    connect(row.fromPopup, &QPushButton::clicked, this, [this, box = row.from] { pickDateFor(box); });
    connect(row.toPopup, &QPushButton::clicked, this, [this, box = row.to] { pickDateFor(box); });
    // The qPrintable buffer lives until the end of this full expression, which covers the call
    // that reads the name.
    row.option = addOption(qPrintable(QStringLiteral("?FLT:") + k), prompt, promptX, y, boxY, y, QStringLiteral("Range"), controls);
    return row;
}

void ReportPicker::pickDateFor(DateSpinBox* box) {
    // A date typed but not yet confirmed counts.
    for (DateSpinBox* b : findChildren<DateSpinBox*>()) b->commitText();
    box->setValue(pickDate(this, box->value(), QStringLiteral("Select Date")));
}

void ReportPicker::loadLookup(QComboBox* list, int table) {
    LookupTable& lookup = table == int(TableId::Category) ? context_.category()
                          : table == int(TableId::Owner)  ? context_.owner()
                                                          : context_.company();
    // The table is open only for the length of this call; if it cannot be opened the list stays
    // empty.
    TablesForCall open({&lookup});
    if (!open.opened()) return;
    // Reading by the table's first key gives the list its key order; each record's Value is added
    // as it is read.
    Reader<LookupRecord> reader(lookup, &lookup.def().keys.front());
    reader.startAtBeginning();
    while (reader.next()) list->addItem(lookup.buffer().Value);
    // Nothing is selected afterwards, so choices() gives an empty text until the user picks one.
    list->setCurrentIndex(-1);
}

int ReportPicker::reportOrder() const { return type_->checkedId(); }
int ReportPicker::reportStyle() const { return style_->checkedId(); }

FilterChoices ReportPicker::choices() const {
    FilterChoices c;
    c.priorityOn = priority_->checkedId() == 2;
    // 0 when nothing is selected, because the index is then -1.
    c.priority = priorityVal_->currentIndex() + 1;
    c.statusOn = status_->checkedId() == 2;
    c.status = statusVal_->currentIndex() + 1;
    c.categoryOn = category_->checkedId() == 2;
    c.category = categoryVal_->currentIndex() >= 0 ? categoryVal_->currentText() : QString();
    c.ownerOn = owner_->checkedId() == 2;
    c.owner = ownerVal_->currentIndex() >= 0 ? ownerVal_->currentText() : QString();
    c.companyOn = company_->checkedId() == 2;
    c.company = companyVal_->currentIndex() >= 0 ? companyVal_->currentText() : QString();
    // Each range carries its on flag and both box values, whether the row is on Range or not.
    auto range = [](const DateRow& r) { return DateRange{r.option->checkedId() == 2, r.from->value(), r.to->value()}; };
    c.dueDate = range(due_);
    c.startDate = range(start_);
    c.closeDate = range(close_);
    c.enterDate = range(enter_);
    return c;
}

// A range date typed that is not a date is refused as the task form refuses
// one: the report never runs with the box's earlier value or without the bound.
bool ReportPicker::rangeDatesAreValid() {
    for (const DateRow* row : {&due_, &start_, &close_, &enter_}) {
        // Only rows set to Range are checked; dates in rows on All are ignored here.
        if (row->option->checkedId() != 2) continue;
        for (auto [box, end] : {std::pair{row->from, "from"}, std::pair{row->to, "to"}}) {
            // commitText() is taken as true when the box's text is accepted as a date; the first
            // refused box stops the check.
            if (box->commitText()) continue;
            QMessageBox message(QMessageBox::Warning, QStringLiteral("Invalid Date"),
                                QStringLiteral("The %1 %2 \"%3\" is not a date.\n\n%4")
                                    .arg(row->field, QLatin1String(end), box->text(), DateSpinBox::refusalHint()),
                                QMessageBox::Ok, this);
            message.setObjectName(QStringLiteral("InvalidDate"));
            message.exec();
            box->setFocus(Qt::OtherFocusReason);
            // Focus and selection go to the refused text so it can be retyped at once.
            box->selectAll();
            return false;
        }
    }
    return true;
}

bool ReportPicker::buildFilter(BuiltFilter& built) {
    if (!rangeDatesAreValid()) return false;
    // Commits every date box, including those of rows on All, so choices() reads what is shown.
    for (DateSpinBox* b : findChildren<DateSpinBox*>()) b->commitText();
    built = buildReportFilter(choices());
    if (built.missing == MissingFilter::None) return true;
    QWidget* focus = nullptr;
    switch (built.missing) {
    case MissingFilter::Priority: focus = priorityVal_; break;
    case MissingFilter::Status: focus = statusVal_; break;
    case MissingFilter::Category: focus = categoryVal_; break;
    case MissingFilter::Owner: focus = ownerVal_; break;
    case MissingFilter::Company: focus = companyVal_; break;
    // For date rows the from-date's popup button receives the focus.
    case MissingFilter::DueDate: focus = due_.fromPopup; break;
    case MissingFilter::StartDate: focus = start_.fromPopup; break;
    case MissingFilter::CloseDate: focus = close_.fromPopup; break;
    case MissingFilter::EnterDate: focus = enter_.fromPopup; break;
    // Not reached, since None returned above; it keeps the switch complete.
    case MissingFilter::None: break;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Missing Filter Option"), missingFilterText(built.missing),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MissingFilterOption"));
    box.exec();
    if (focus) focus->setFocus(Qt::OtherFocusReason);
    return false;
}

void ReportPicker::runReport(int preview) {
    BuiltFilter built;
    if (!buildFilter(built)) return;
    // The dialog is not closed, so another report can be run with the same choices.
    RPTPrint(context_, ReportStyle(reportStyle()), reportOrder(), preview, built.expression, built.title, this);
}

void ReportPicker::done(int result) {
    // Runs on every close, including the Close button's reject, so the position is always saved.
    if (PrivateProfile* settings = programSettings()) rememberWindowPosition(*this, *settings, kSection, kMemory);
    QDialog::done(result);
}

}  // namespace ostrelin
