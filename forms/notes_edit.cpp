/*
 * Caps a plain text editor at a fixed length. Input arrives by three paths: a key press, inserted
 * mime data (paste and drop) and an input method commit. On each path, the text is first passed
 * through fitted() before the editor sees it. Whenever input is cut or refused, the editor beeps
 * and emits limitReached.
 */
#include "forms/notes_edit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

namespace ostrelin {

NotesEdit::NotesEdit(int limit, QWidget* parent) : QPlainTextEdit(parent), limit_(limit) {}

// characterCount includes the paragraph separator every document holds, hence the minus one: an
// empty editor gives 0.
int NotesEdit::length() const { return document()->characterCount() - 1; }

QString NotesEdit::fitted(const QString& text) const {
    // The selection is replaced by the input, so its length counts as free room. Example: limit
    // 10, length 9, 2 selected: room = 10 - (9 - 2) = 3.
    const int replaced = int(textCursor().selectedText().size());
    // A text already longer than the limit (stored by another program) is not
    // cut here; it only cannot grow.
    const int room = std::max(0, limit_ - (length() - replaced));
    if (text.size() <= room) return text;
    int keep = room;
    // A cut that would end on the first half of a surrogate pair drops the whole pair: with room 3
    // and a pair at positions 2 and 3, two units are kept.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
    return text.left(keep);
}

void NotesEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Only text that would be inserted is checked; shortcuts and control characters other than
    // Enter and Tab go straight on. A key's text is refused whole, not cut.
    const bool typed = !text.isEmpty() && !command &&
                       (text.front().isPrint() || text.front() == QLatin1Char('\r') || text.front() == QLatin1Char('\t') ||
                        text.front().isSurrogate());
    if (typed && fitted(text).size() < text.size()) {
        QApplication::beep();
        emit limitReached();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NotesEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    const QString text = source->text();
    const QString fits = fitted(text);
    if (fits.size() < text.size()) {
        QApplication::beep();
        emit limitReached();
    }
    // An empty fit still goes in over a selection, so the selected text is removed as the paste
    // would have removed it.
    if (!fits.isEmpty() || textCursor().hasSelection()) insertPlainText(fits);
}

void NotesEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    const QString fits = fitted(commit);
    if (fits.size() < commit.size()) {
        // The copy keeps the preedit text and attributes and shortens only the commit string.
        QInputMethodEvent capped(event->preeditString(), event->attributes());
        capped.setCommitString(fits, event->replacementStart(), event->replacementLength());
        QApplication::beep();
        emit limitReached();
        return QPlainTextEdit::inputMethodEvent(&capped);
    }
    QPlainTextEdit::inputMethodEvent(event);
}

}  // namespace ostrelin
