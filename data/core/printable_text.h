#pragma once
// Text from a file shown to people: a control character written to a
// terminal as it is can move the cursor, recolour the screen or retitle
// the window, and a line break would split one message into two.
#include <QString>

namespace ostrelin {

// `text` with every control character written as an escape: \t, \n, \r,
// and \xHH for the others (C0, DEL and the C1 controls). Everything else,
// backslashes included, stays as it is.
QString printableText(const QString& text);

}  // namespace ostrelin
