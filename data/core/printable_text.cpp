/*
 * Escapes control characters in one pass and returns the input untouched when it has none.
 */
#include "data/core/printable_text.h"

namespace ostrelin {
namespace {

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

QString printableText(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && !isControl(text[i].unicode())) ++i;
    if (i == text.size()) return text;  // the usual case: nothing to escape
    QString out = text.left(i);
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isControl(c)) out += QChar(c);
        else if (c == u'\t') out += QLatin1String("\\t");
        else if (c == u'\n') out += QLatin1String("\\n");
        else if (c == u'\r') out += QLatin1String("\\r");
        else out += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

}  // namespace ostrelin
