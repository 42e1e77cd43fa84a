#include "forms/one_line_text.h"

#include <QLineEdit>

namespace ostrelin {

QString withoutLineBreaks(const QString& text) {
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

void keepOnOneLine(QLineEdit* edit) {
    // Only the user's edits (typing, paste, drop, an input method): a value
    // the window puts in shows as stored, so an untouched field stays untouched.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) return;
        const int caret = edit->cursorPosition();
        const QString line = withoutLineBreaks(text);
        edit->setText(line);
        edit->setCursorPosition(std::min(caret, int(line.size())));
    });
}

}  // namespace ostrelin
