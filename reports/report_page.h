#pragma once
// A laid-out report page: positioned texts, filled boxes and rules, every
// position in thousandths of an inch from the paper's top left corner.
#include <QColor>
#include <QFont>
#include <QPageLayout>
#include <QRect>
#include <QString>
#include <vector>

namespace ostrelin {

// A report font: point size and style; the family is the report font's.
struct ReportFont {
    int points = 10;
    bool bold = false;
    bool italic = false;
    bool operator==(const ReportFont&) const = default;
};

struct PageItem {
    enum class Kind { Text, Box, Line };
    Kind kind = Kind::Text;
    QString name;        // the control's name, e.g. "?ReportTitle" (tests find items by it)
    QRect rect;          // thousandths of an inch; a text's width 0 = its natural width
    QString text;
    ReportFont font;
    bool alignRight = false;
    QColor color = Qt::black;
};

// A group of the report beginning on a page: its heading as printed and the
// top of its header band (a PDF's bookmark leads there).
struct GroupStart {
    QString heading;
    int y = 0;
};

struct Page {
    int number = 0;  // counted from 1
    std::vector<PageItem> items;
    std::vector<GroupStart> groupStarts;  // in their order on the page

    // The first item with a name, nullptr when there is none.
    const PageItem* find(const QString& name) const;
    std::vector<const PageItem*> findAll(const QString& name) const;
};

// Letter paper, portrait: 8.5 by 11 inches. The bands are placed for it.
constexpr int kPaperWidth = 8500;
constexpr int kPaperHeight = 11000;

// A sheet of paper as it lies (landscape: wider than high), in thousandths of an inch.
struct PaperSize {
    int width = kPaperWidth;
    int height = kPaperHeight;
    bool operator==(const PaperSize&) const = default;
};
// The paper of a page layout, turned as its orientation says; and back.
PaperSize paperOf(const QPageLayout& layout);
QPageLayout pageLayoutOf(const PaperSize& paper);
// The sheet a report is laid out on for a paper: the paper itself, or, for
// a paper narrower or lower than A4 is wide, the paper enlarged (and printed
// reduced) until it is that wide and high, so that the bands fit.
PaperSize reportSheetFor(const PaperSize& paper);
// The two bars' colour.
inline QColor barColor() { return QColor(64, 128, 128); }

// The report font (Arial, or a metric-compatible sans serif where Arial is
// missing), sized in thousandths of an inch so that measures need no device.
QString reportFontFamily();
QFont reportQFont(const ReportFont& font);
// Line height and ascent of a font in thousandths of an inch.
int reportLineHeight(const ReportFont& font);
double reportAscent(const ReportFont& font);
// The width of a one-line text in thousandths of an inch. Texts of Latin
// letters are measured by adding up their characters' advances (the report
// font is set without kerning, so that is what the text takes); others are
// laid out by the toolkit.
double reportTextWidth(const QString& text, const ReportFont& font);
// The width of one character (letter by letter measuring makes no text).
double reportCharWidth(QChar c, const ReportFont& font);
// How many characters from the start of a text fit in a width.
qsizetype reportFittingLength(const QString& text, const ReportFont& font, double width);

}  // namespace ostrelin
