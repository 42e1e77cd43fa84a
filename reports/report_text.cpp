#include "reports/report_text.h"

#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace ostrelin {
namespace {

// Whether a paragraph can be wrapped by wrapSimple: Latin letters, digits,
// blanks and punctuation that offers no place to break a line by itself.
bool simpleParagraph(QStringView text) {
    static const QString punctuation = QStringLiteral(".,;:'\"!?()");
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x300 && (c == QLatin1Char(' ') || c.isLetterOrNumber() || punctuation.contains(c));
    });
}

// Word-wraps one such paragraph as the toolkit's text layout does: a line
// breaks after the last blanks that fit, a word wider than a line is broken
// anywhere, blanks at a line's end hang over it and are cut from it.
template <class OnLine>
void wrapSimple(QStringView text, const ReportFont& font, double width, OnLine onLine) {
    const double blank = reportCharWidth(QLatin1Char(' '), font);
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        double used = 0;
        qsizetype i = start, breakAt = -1;  // breakAt: just after the last blanks
        bool full = false;
        while (i < n) {
            if (text[i] == QLatin1Char(' ')) {
                for (; i < n && text[i] == QLatin1Char(' '); ++i) used += blank;
                breakAt = i;
                continue;
            }
            const double w = reportCharWidth(text[i], font);
            if (used + w > width && i > start) {
                full = true;
                break;
            }
            used += w;
            ++i;
        }
        const qsizetype end = !full ? n : breakAt > start ? breakAt : i;
        qsizetype lineEnd = end;
        while (lineEnd > start && text[lineEnd - 1] == QLatin1Char(' ')) --lineEnd;
        onLine(text.mid(start, lineEnd - start));
        start = end;
    }
}

// The lines of a wrapped text, each given to `onLine` as a view of the
// text (or of a paragraph laid out by the toolkit), trailing empty lines
// included: the callers drop them.
template <class OnLine>
void wrapLines(QStringView text, const ReportFont& font, int width, OnLine onLine) {
    for (qsizetype from = 0; from <= text.size();) {
        qsizetype to = text.indexOf(QLatin1Char('\n'), from);
        if (to < 0) to = text.size();
        QStringView paragraph = text.mid(from, to - from);
        from = to + 1;
        if (paragraph.endsWith(QLatin1Char('\r'))) paragraph.chop(1);
        if (paragraph.isEmpty()) {
            onLine(QStringView());
            continue;
        }
        if (simpleParagraph(paragraph)) {
            wrapSimple(paragraph, font, width, onLine);
            continue;
        }
        const QString whole = paragraph.toString();
        QTextLayout layout(whole, reportQFont(font));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QStringView part = QStringView(whole).mid(line.textStart(), line.textLength());
            while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
            onLine(part);
            any = true;
        }
        layout.endLayout();
        if (!any) onLine(QStringView());
    }
}

}  // namespace

void addText(Page& page, const char* name, int x, int y, const QString& text, ReportFont font, int width, int height,
             bool right, QColor color) {
    if (text.isEmpty()) return;
    PageItem item;
    item.kind = PageItem::Kind::Text;
    item.name = QString::fromLatin1(name);
    item.font = font;
    item.alignRight = right;
    item.text = width > 0 && !right ? fittedText(text, font, width) : text;
    item.rect = QRect(x, y, width, height);
    item.color = color;
    page.items.push_back(std::move(item));
}

void addBar(Page& page, const char* name, QRect rect, QColor color) {
    PageItem item;
    item.kind = PageItem::Kind::Box;
    item.name = QString::fromLatin1(name);
    item.rect = rect;
    item.color = color;
    page.items.push_back(std::move(item));
}

void addRule(Page& page, const char* name, int x, int y, int width) {
    PageItem item;
    item.kind = PageItem::Kind::Line;
    item.name = QString::fromLatin1(name);
    item.rect = QRect(x, y, width, 1);
    item.color = Qt::black;
    page.items.push_back(std::move(item));
}

// A text cut to its box ends with an ellipsis, so that no value is cut short
// without the reader seeing it.
QString fittedText(const QString& text, const ReportFont& font, int width) {
    if (width <= 0 || reportFittingLength(text, font, width) >= text.size()) return text;
    static const QString ellipsis(QChar(0x2026));
    const int room = width - int(std::ceil(reportTextWidth(ellipsis, font)));
    return text.left(reportFittingLength(text, font, std::max(0, room))) + ellipsis;
}

QStringList wrappedText(const QString& text, const ReportFont& font, int width) {
    QStringList lines;
    wrapLines(text, font, width, [&](QStringView line) { lines << line.toString(); });
    while (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

int wrappedLineCount(const QString& text, const ReportFont& font, int width) {
    int lines = 0, emptyAtEnd = 0;
    wrapLines(text, font, width, [&](QStringView line) {
        ++lines;
        emptyAtEnd = line.isEmpty() ? emptyAtEnd + 1 : 0;
    });
    return std::max(1, lines - emptyAtEnd);
}

}  // namespace ostrelin
