#include "forms/lookup_combo.h"

#include "data/core/tables.h"
#include "forms/one_line_text.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>

namespace ostrelin {

LookupCombo::LookupCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setCompleter(nullptr);  // the completion below replaces the toolkit's
    setInsertPolicy(NoInsert);
    setMaxVisibleItems(5);
    lineEdit()->setMaxLength(100);
    keepOnOneLine(lineEdit());
    // Any edit by the user counts, however it came: typed, pasted, cut,
    // deleted, or put in by an input method.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { edited_ = true; });
    connect(this, &QComboBox::activated, this, [this](int index) {
        edited_ = true;
        emit completed(itemText(index));
    });
}

void LookupCombo::setNames(const QStringList& names) {
    const QString text = currentText();
    clear();
    addItems(names);
    setCurrentIndex(-1);
    setEditText(text);
}

int LookupCombo::find(const QString& text) const {
    // As the list's order compares: case and accents aside.
    const QString folded = foldedText(text);
    for (int i = 0; i < count(); ++i)
        if (foldedText(itemText(i)) == folded) return i;
    return -1;
}

void LookupCombo::complete(const QString& typed) {
    if (typed.isEmpty()) return;
    // Letters compare as in the list's order: case and accents aside.
    const QString folded = foldedText(typed);
    for (int i = 0; i < count(); ++i) {
        const QString name = itemText(i);
        if (!foldedText(name).startsWith(folded)) continue;
        // The letters typed stay as typed; only the rest of the name is
        // offered, from where the name's folded start matches what was typed
        // (folding may change lengths: "ß" folds to "ss").
        qsizetype matched = 0;
        while (matched < name.size() && foldedText(name.left(matched)).size() < folded.size()) ++matched;
        if (foldedText(name.left(matched)) != folded) continue;  // typed half of a letter that folds to two
        const QString rest = name.mid(matched);
        lineEdit()->setText(typed + rest);
        lineEdit()->setSelection(int(typed.size()), int(rest.size()));
        view()->setCurrentIndex(model()->index(i, 0));
        emit completed(name);
        return;
    }
}

// Keys reach the box (its text field forwards the focus to it).
void LookupCombo::keyPressEvent(QKeyEvent* key) {
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return QComboBox::keyPressEvent(key);
    QLineEdit* edit = lineEdit();
    const qsizetype caret = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    if (key->key() == Qt::Key_Backspace) {
        // Shortens the typed part by one character and completes again.
        QString typed = edit->text().left(caret);
        typed.chop(1);
        edit->setText(typed);
        edited_ = true;
        complete(typed);
        return;
    }
    const QString text = key->text();
    QComboBox::keyPressEvent(key);  // the character goes in first
    if (text.isEmpty() || !text.front().isPrint()) return;
    edited_ = true;
    complete(edit->text().left(edit->cursorPosition()));
}

void LookupCombo::focusInEvent(QFocusEvent* event) {
    edited_ = false;
    QComboBox::focusInEvent(event);
}

void LookupCombo::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // A popup of the box's own list, or a question or window opening over the
    // form, does not count as leaving the box.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
    if (edited_) {
        edited_ = false;
        emit left();
    }
}

}  // namespace ostrelin
