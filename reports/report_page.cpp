#include "reports/report_page.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <cmath>

namespace ostrelin {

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

QString reportFontFamily() {
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* name : {"Arial", "Liberation Sans", "Arimo"})
            if (installed.contains(QLatin1String(name), Qt::CaseInsensitive)) return QString::fromLatin1(name);
        return QStringLiteral("Sans Serif");
    }();
    return family;
}

QFont reportQFont(const ReportFont& spec) {
    QFont font(reportFontFamily());
    // A point is 1/72 inch: the size in thousandths of an inch.
    font.setPixelSize(int(std::lround(spec.points * 1000.0 / 72.0)));
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

int reportLineHeight(const ReportFont& spec) {
    return int(std::ceil(QFontMetricsF(reportQFont(spec)).lineSpacing()));
}

}  // namespace ostrelin
