#pragma once
// One-line fields: text that arrives with line breaks (pasted, dropped, put
// in by an input method) shows and is saved with blanks in their place, as
// a one-line field cannot show a second line.
#include <QString>

class QLineEdit;

namespace ostrelin {

// CR LF, CR and LF each become one blank.
QString withoutLineBreaks(const QString& text);

// Keeps `edit` on one line from now on, whichever way the user puts text in.
void keepOnOneLine(QLineEdit* edit);

}  // namespace ostrelin
