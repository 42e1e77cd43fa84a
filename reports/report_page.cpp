/*
 * Measures and converts for report pages without a paint device. Paper sizes move between
 * thousandths of an inch and page layouts. Texts are measured in the report font, sized in
 * thousandths of an inch. Each size and style is built once and cached with a table of
 * per-character advances. Text made only of characters from space up to U+02FF is measured by
 * adding cached advances; any other text goes to the font metrics as a whole.
 */
#include "reports/report_page.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace ostrelin {

// A linear scan; when names repeat, the earliest item is returned.
const PageItem* Page::find(const QString& name) const {
    for (const auto& item : items)
        if (item.name == name) return &item;
    return nullptr;
}

std::vector<const PageItem*> Page::findAll(const QString& name) const {
    std::vector<const PageItem*> out;
    for (const auto& item : items)
        if (item.name == name) out.push_back(&item);
    return out;
}

PaperSize paperOf(const QPageLayout& layout) {
    const QRectF inches = layout.fullRect(QPageLayout::Inch);
    // Rounds to whole thousandths, so 8.5 by 11 inches gives 8500 by 11000.
    return {int(std::lround(inches.width() * 1000)), int(std::lround(inches.height() * 1000))};
}

QPageLayout pageLayoutOf(const PaperSize& paper) {
    const bool landscape = paper.width > paper.height;
    // QPageSize takes the upright size and the orientation is set apart, so an 11000 by 8500 paper
    // becomes 8.5 by 11 inches, landscape. FuzzyMatch lets a size close to a standard one take
    // that standard size.
    const QSizeF upright(std::min(paper.width, paper.height) / 1000.0, std::max(paper.width, paper.height) / 1000.0);
    return QPageLayout(QPageSize(upright, QPageSize::Inch, QString(), QPageSize::FuzzyMatch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

PaperSize reportSheetFor(const PaperSize& paper) {
    // A4's width, across and down: the widest band still keeps a margin, and
    // a page still holds a few of the tallest.
    constexpr double kLeast = 8268;
    // Scales up by the side that falls furthest short of kLeast, and never scales down; max(1, …)
    // keeps a zero side from dividing by zero. Letter paper keeps scale 1. A 4000 by 6000 paper
    // gets 8268/4000 ≈ 2.067 and becomes 8268 by 12402.
    const double scale = std::max({1.0, kLeast / std::max(1, paper.width), kLeast / std::max(1, paper.height)});
    return {int(std::lround(paper.width * scale)), int(std::lround(paper.height * scale))};
}

QString reportFontFamily() {
    // Chosen on the first call only. It takes the first installed family of the three, matched
    // without regard to case, or else a generic sans serif name.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* name : {"Arial", "Liberation Sans", "Arimo"})
            if (installed.contains(QLatin1String(name), Qt::CaseInsensitive)) return QString::fromLatin1(name);
        return QStringLiteral("Sans Serif");
    }();
    return family;
}

namespace {

QFont makeFont(const ReportFont& spec) {
    QFont font(reportFontFamily());
    // A point is 1/72 inch: the size in thousandths of an inch.
    font.setPixelSize(int(std::lround(spec.points * 1000.0 / 72.0)));
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

// A report font with its measures, made once: the reports measure and
// paint hundreds of thousands of texts in a handful of fonts.
struct FontInfo {
    explicit FontInfo(const ReportFont& spec) : font(makeFont(spec)), metrics(font) {
        // -1 marks an advance not yet measured; advance() fills each slot on its first use.
        advances.fill(-1);
        // Rounded up to a whole thousandth, so a spacing of 138.2 gives 139.
        lineHeight = int(std::ceil(metrics.lineSpacing()));
    }
    // Characters below U+0300 (Latin, no combining marks) are measured one by one.
    static bool simple(QChar c) { return c.unicode() < 0x300 && c.unicode() >= 0x20; }
    double advance(QChar c) {
        double& a = advances[c.unicode()];
        if (a < 0) a = metrics.horizontalAdvance(c);
        return a;
    }
    QFont font;
    QFontMetricsF metrics;
    std::array<double, 0x300> advances;
    int lineHeight;
};

FontInfo& fontInfo(const ReportFont& spec) {
    // Keyed by size and style. Each FontInfo lives until the program ends, so references handed
    // out stay valid.
    static std::map<std::tuple<int, bool, bool>, std::unique_ptr<FontInfo>> fonts;
    auto& info = fonts[{spec.points, spec.bold, spec.italic}];
    if (!info) info = std::make_unique<FontInfo>(spec);
    return *info;
}

bool allSimple(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return FontInfo::simple(c); });
}

}  // namespace

QFont reportQFont(const ReportFont& spec) { return fontInfo(spec).font; }

int reportLineHeight(const ReportFont& spec) { return fontInfo(spec).lineHeight; }

double reportAscent(const ReportFont& spec) { return fontInfo(spec).metrics.ascent(); }

double reportTextWidth(const QString& text, const ReportFont& spec) {
    FontInfo& info = fontInfo(spec);
    // A single non-simple character sends the whole text to the font metrics.
    if (!allSimple(text)) return info.metrics.horizontalAdvance(text);
    double width = 0;
    for (QChar c : text) width += info.advance(c);
    return width;
}

double reportCharWidth(QChar c, const ReportFont& spec) {
    FontInfo& info = fontInfo(spec);
    return FontInfo::simple(c) ? info.advance(c) : info.metrics.horizontalAdvance(c);
}

qsizetype reportFittingLength(const QString& text, const ReportFont& spec, double width) {
    FontInfo& info = fontInfo(spec);
    if (allSimple(text)) {
        double used = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            used += info.advance(text[i]);
            // Returns the count of characters before the one that overflows. With advances of 100
            // and a width of 250, the loop stops at i = 2 when used reaches 300, so two characters
            // fit.
            if (used > width) return i;
        }
        return text.size();
    }
    qsizetype n = text.size();
    while (n > 0 && info.metrics.horizontalAdvance(text.left(n)) > width) --n;
    return n;
}

}  // namespace ostrelin
