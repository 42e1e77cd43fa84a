/*
 * Finds the focused widget and redirects spin boxes and editable combo boxes to their inner line
 * edit. It then calls cut, copy or paste on a line edit, a text edit or a plain text edit. Any
 * other widget, or no focus, does nothing.
 */
#include "ui/edit_commands.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ostrelin {
namespace {

template <class Field>
void apply(Field* field, EditCommand command) {
    switch (command) {
    case EditCommand::Cut: field->cut(); break;
    case EditCommand::Copy: field->copy(); break;
    case EditCommand::Paste: field->paste(); break;
    }
}

}  // namespace

void applyToFocusedField(EditCommand command) {
    QWidget* w = QApplication::focusWidget();
    if (!w) return;
    // Spin boxes and combo boxes edit through a line edit of their own.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) w = spin->findChild<QLineEdit*>();
    else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable()) w = combo->lineEdit();
    if (auto* line = qobject_cast<QLineEdit*>(w)) apply(line, command);
    else if (auto* text = qobject_cast<QTextEdit*>(w)) apply(text, command);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) apply(plain, command);
}

}  // namespace ostrelin
