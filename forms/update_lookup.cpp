/*
 * Runs the small add form of one lookup kind. runUpdateLookup takes the pending request from the
 * context and checks that the kind's table is open. It then shows UpdateLookup modally and leaves
 * the form's response in the context. The form starts from the value in the table's record buffer.
 * On OK, it writes through TaskStore: a Change request renames the record as read at its position,
 * and any other request adds the value. A failed store keeps the form open and shows a message.
 * The window position is restored on construction and remembered in done().
 */
#include "forms/update_lookup.h"

#include "data/store/task_store.h"

#include "data/settings/profile.h"
#include "forms/one_line_text.h"
#include "ui/enter_key.h"
#include "ui/dialog_units.h"
#include "ui/help.h"
#include "ui/hints.h"
#include "ui/window_memory.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ostrelin {
namespace {
constexpr WindowMemoryOptions kMemory{false, false};
}

UpdateLookup::UpdateLookup(const LookupKind& kind, WindowContext& context, Request request, QWidget* parent)
    : QDialog(parent), kind_(kind), context_(context), request_(request),
      asRead_(kind.tableIn(context).buffer()), position_(kind.tableIn(context).position()) {
    pressFocusedButtonOnEnter(this);
    setObjectName(kind.addProcedure);
    setWindowTitle(QStringLiteral("Add Record"));
    const DialogUnits du(*this);
    setFixedSize(du.x(234), du.y(49));

    auto* prompt = new QLabel(kind.addPrompt, this);
    prompt->setObjectName(QStringLiteral("?CMP:Company:Prompt"));
    prompt->move(du.x(6), du.y(7));
    entry_ = new QLineEdit(this);
    keepOnOneLine(entry_);
    entry_->setObjectName(kind.entryName);
    entry_->setMaxLength(100);
    entry_->setGeometry(du.rect(kind.entryPlace.x(), kind.entryPlace.y(), kind.entryPlace.width(), kind.entryPlace.height()));
    setHint(entry_, QStringLiteral("Company"));
    prompt->setBuddy(entry_);
    // The field starts from the table's buffer; the task form's lookup boxes put the typed name
    // there before sending an Insert request.
    entry_->setText(kind.tableIn(context).buffer().Value);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("?Cancel"));
    cancel->setAutoDefault(false);
    cancel->setGeometry(du.rect(136, 21, 45, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("?OK"));
    ok->setDefault(true);
    ok->setGeometry(du.rect(184, 21, 45, 14));
    connect(ok, &QPushButton::clicked, this, &UpdateLookup::accept);
    auto* question = new QLabel(QStringLiteral("Are you sure you want to add the above information to the lookup list?"), this);
    question->setObjectName(QStringLiteral("?Prompt2"));
    question->setAlignment(Qt::AlignCenter);
    question->setGeometry(du.rect(0, 37, 233, 10));

    new HelpContext(*this, QString());  // F1: the contents
    if (PrivateProfile* settings = programSettings()) restoreWindowPosition(*this, *settings, kind.addProcedure, kMemory);
}

void UpdateLookup::accept() {
    // A View request writes nothing: OK closes as Cancel does, and the response stays Cancelled.
    if (request_ == Request::View) return QDialog::reject();
    TaskStore store(context_);
    const Status stored = request_ == Request::Change ? store.renameValue(kind_.table, asRead_, position_, entry_->text())
                                                      : store.addValue(kind_.table, entry_->text());
    if (!stored) {
        LookupTable& table = kind_.tableIn(context_);
        QString why = stored.text();
        // Renamed or deleted elsewhere: the form goes on from the value as
        // it is now, so that OK again does what the user asks of it.
        if (request_ == Request::Change &&
            (stored.kind() == Status::Kind::ChangedElsewhere || stored.kind() == Status::Kind::NotFound)) {
            // Re-reads the record by its position and the uid it was read with; on success the
            // form's starting point becomes the value as stored now.
            if (table.fetchRecord(position_, asRead_.identity.uid)) {
                asRead_ = table.buffer();
                position_ = table.position();
                why += QStringLiteral("; it is now \"%1\", and OK renames that").arg(asRead_.Value);
            } else if (table.lastMissedRecord()) {
                request_ = Request::Insert;
                why += QStringLiteral("; OK adds it anew");
            }
        }
        context_.messages().show(makeMessage(MessageId::RecordInsertError, {table.openedAddress(), why, {}, {}}));
        return;  // the form stays open
    }
    // Only a stored value sets Completed; any other way of closing leaves the default Cancelled.
    response_ = Response::Completed;
    QDialog::accept();
}

// Every close passes through done() (OK, Cancel, Escape, the window's close button), so the
// position is remembered in this one place.
void UpdateLookup::done(int result) {
    if (PrivateProfile* settings = programSettings()) rememberWindowPosition(*this, *settings, kind_.addProcedure, kMemory);
    QDialog::done(result);
}

void runUpdateLookup(const LookupKind& kind, WindowContext& context, QWidget* parent) {
    const Request request = context.takeRequest();
    const TablesForCall tables{&kind.tableIn(context)};
    // An unopened table ends the call with Cancelled and shows no form.
    if (!tables.opened()) return context.setResponse(Response::Cancelled);
    UpdateLookup form(kind, context, request, parent);
    form.exec();
    context.setResponse(form.response());
}

void UpdateCategory(WindowContext& context, QWidget* parent) { runUpdateLookup(LookupKind::category(), context, parent); }
void UpdateCompany(WindowContext& context, QWidget* parent) { runUpdateLookup(LookupKind::company(), context, parent); }
void UpdateOwner(WindowContext& context, QWidget* parent) { runUpdateLookup(LookupKind::owner(), context, parent); }

}  // namespace ostrelin
