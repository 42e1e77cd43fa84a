#pragma once
// Laid-out report pages for the report tests: the texts of named items in
// page order, and a PDF read back as words with their positions.
#include "reports/report_layout.h"
#include "test_support.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>

namespace ostrelin::test {

// Every page of a report, laid out.
inline std::vector<Page> allPages(ReportLayout& report) {
    std::vector<Page> pages;
    for (int i = 0; i < report.pageCount(); ++i) pages.push_back(report.page(i));
    return pages;
}

// The texts of the items with a name, page after page.
inline QStringList textsOf(const std::vector<Page>& pages, const QString& name) {
    QStringList out;
    for (const Page& p : pages)
        for (const PageItem* item : p.findAll(name)) out << item->text;
    return out;
}

struct PdfWord {
    QString text;
    double x, y;        // points from the page's top left
    double xMax, yMax;  // the word's lower right corner
};

// The words of one PDF page as pdftotext finds them.
inline std::vector<PdfWord> pdfWords(const QString& pdf, int page) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                          QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) qFatal("pdftotext failed on %s", qPrintable(pdf));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    std::vector<PdfWord> words;
    for (auto it = word.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        QString text = m.captured(5);
        text.replace(QLatin1String("&amp;"), QLatin1String("&")).replace(QLatin1String("&apos;"), QLatin1String("'"));
        words.push_back({text, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return words;
}

// The lines of a PDF page, top to bottom: the words that stand on one
// line (tops within 2 points), left to right, joined by blanks.
inline QStringList pdfLines(const QString& pdf, int page) {
    std::vector<PdfWord> words = pdfWords(pdf, page);
    std::sort(words.begin(), words.end(), [](const PdfWord& a, const PdfWord& b) { return a.y < b.y; });
    std::vector<std::vector<PdfWord>> lines;
    for (const PdfWord& w : words) {
        if (lines.empty() || w.y - lines.back().front().y > 2) lines.emplace_back();
        lines.back().push_back(w);
    }
    QStringList out;
    for (auto& line : lines) {
        std::sort(line.begin(), line.end(), [](const PdfWord& a, const PdfWord& b) { return a.x < b.x; });
        QStringList texts;
        for (const PdfWord& w : line) texts << w.text;
        out << texts.join(QLatin1Char(' '));
    }
    return out;
}

// One PDF page as a picture, one pixel a point (72 dpi).
inline QImage pdfPageImage(const QString& pdf, int page) {
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QString::number(page),
                                         QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) qFatal("pdftoppm failed on %s", qPrintable(pdf));
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

inline QString pdfInfo(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace ostrelin::test
