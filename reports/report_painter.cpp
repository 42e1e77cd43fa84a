#include "reports/report_painter.h"

#include "reports/report_layout.h"

#include "data/settings/output_file.h"
#include "reports/pdf_outline.h"
#include "ui/printer_queue.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace ostrelin {
namespace {

// Paints all pages on a started painter whose device is `resolution` dpi,
// the sheet they are laid out on brought to the paper.
// Pages from..to are 1-based; 0 for both means every page. With `bookmarks`,
// adds one for each group that begins on a page painted.
// False when `progress` stopped it.
bool paintAll(ReportLayout& report, QPainter& painter, int resolution, const std::function<bool()>& newPage,
              const PageProgress& progress, int from = 0, int to = 0, std::vector<PdfBookmark>* bookmarks = nullptr) {
    const double scale = resolution / 1000.0 * report.paper().width / report.sheet().width;
    painter.scale(scale, scale);
    const int first = from > 0 ? from - 1 : 0;
    const int last = to > 0 ? std::min(to, report.pageCount()) : report.pageCount();
    for (int i = first; i < last && !report.failed(); ++i) {
        if (i > first && !newPage()) return true;
        const Page page = report.page(i);
        paintPage(painter, page);
        if (bookmarks)
            for (const GroupStart& group : page.groupStarts)
                bookmarks->push_back({group.heading, i - first, group.y * 0.072 * report.paper().width / report.sheet().width});
        if (progress && !progress(i - first + 1, last - first)) return false;
    }
    return true;
}

// Appends the bookmarks to the PDF just written through `pdf`. A PDF they
// cannot be added to stays as it was written, without them, and the log
// says why.
void addBookmarks(CheckedDevice& pdf, const std::vector<PdfBookmark>& bookmarks) {
    const PdfOutlineUpdate update = pdfOutlineUpdate(
        pdf.total(), [&](qint64 offset, qint64 size) { return pdf.readBack(offset, size); }, bookmarks);
    if (!update.refused.isEmpty()) qWarning("The report's PDF has no bookmarks: %s.", qPrintable(update.refused));
    if (update.bytes.isEmpty()) return;
    if (!pdf.isOpen()) pdf.open(QIODevice::WriteOnly | QIODevice::Unbuffered);  // the PDF writer closes its device
    pdf.write(update.bytes);
    pdf.finish();
}

}  // namespace

void paintPage(QPainter& painter, const Page& page) {
    ReportFont current{0, false, false};
    for (const PageItem& item : page.items) {
        switch (item.kind) {
        case PageItem::Kind::Box:
            painter.fillRect(item.rect, item.color);
            break;
        case PageItem::Kind::Line:
            painter.setPen(QPen(item.color, 10));
            painter.drawLine(item.rect.topLeft(), item.rect.topRight());
            break;
        case PageItem::Kind::Text: {
            // Texts are placed by their top left corner (right-aligned ones by
            // their top right); drawn from the baseline, the quickest way.
            if (!(item.font == current)) {
                painter.setFont(reportQFont(item.font));
                current = item.font;
            }
            painter.setPen(item.color);
            double x = item.rect.x();
            if (item.alignRight) x += item.rect.width() - reportTextWidth(item.text, item.font);
            painter.drawText(QPointF(x, item.rect.y() + reportAscent(item.font)), item.text);
            break;
        }
        }
    }
}

Status writeReportPdf(ReportLayout& report, QIODevice& out, const PageProgress& progress) {
    CheckedDevice checked(out);
    {
        QPdfWriter writer(&checked);
        writer.setPageLayout(pageLayoutOf(report.paper()));
        writer.setResolution(1200);
        writer.setTitle(report.documentTitle());
        writer.setCreator(QStringLiteral("Ostrelin"));
        QPainter painter;
        if (!painter.begin(&writer)) return Status::io(QStringLiteral("the PDF could not be started"));
        std::vector<PdfBookmark> bookmarks;
        const bool whole = paintAll(report, painter, writer.resolution(), [&] { return !checked.failed() && writer.newPage(); },
                                    progress, 0, 0, &bookmarks);
        const bool ended = painter.end();
        if (!whole) return Status::cancelled();
        checked.finish();
        if (checked.failed()) return checked.status();
        if (report.failed()) return Status::damaged(report.failure());
        if (!ended) return Status::io(QStringLiteral("the PDF could not be finished"));
        addBookmarks(checked, bookmarks);
        if (checked.failed()) return checked.status();
    }
    return {};
}

Status writeReportPdf(ReportLayout& report, const QString& path, const PageProgress& progress) {
    return writeOutputFile(path, report.databaseFile(), [&](QIODevice& out) { return writeReportPdf(report, out, progress); });
}

Status printReport(ReportLayout& report, QPrinter& printer, const PageProgress& progress) {
    // A queue that refuses jobs is told before anything is painted. Asking
    // also clears the print system's last answer, so that the one read after
    // the job is the job's own.
    const bool toQueue = printer.outputFileName().isEmpty() && printer.outputFormat() == QPrinter::NativeFormat;
    if (toQueue)
        if (const QString refusal = printerRefusal(printerQueueState(printer.printerName())); !refusal.isEmpty())
            return Status::refused(refusal);
    printer.setFullPage(true);  // positions are from the paper's edge
    // The pages are laid out for the paper the printer has, in the way it lies.
    const PaperSize paper = paperOf(printer.pageLayout());
    if (paper != report.paper()) {
        ReportRequest request = report.request();
        request.paper = paper;
        ReportLayout forPrinter(report.tasks(), request);
        switch (forPrinter.paginate([&](qint64, qint64) { return !progress || progress(0, 1); })) {
        case ReportLayout::Outcome::Ready: return printReport(forPrinter, printer, progress);
        case ReportLayout::Outcome::Cancelled: return Status::cancelled();
        case ReportLayout::Outcome::Failed: return Status::damaged(forPrinter.failure());
        case ReportLayout::Outcome::NoRecords: return Status::refused(QStringLiteral("the report's tasks are gone"));
        }
    }
    printer.setDocName(report.documentTitle());
    QPainter painter;
    if (!painter.begin(&printer)) return Status::io(QStringLiteral("the printer could not be started"));
    const bool range = printer.printRange() == QPrinter::PageRange;
    const bool whole = paintAll(report, painter, printer.resolution(), [&] { return printer.newPage(); }, progress,
                                range ? printer.fromPage() : 0, range ? printer.toPage() : 0);
    // A report that met damage is not printed short, nor one the user stopped: the job is withdrawn.
    if (report.failed() || !whole) printer.abort();
    const bool ended = painter.end();
    if (report.failed()) return Status::damaged(report.failure());
    if (!whole) return Status::cancelled();
    if (!ended || printer.printerState() == QPrinter::Error) return Status::io(QStringLiteral("the printer refused the job"));
    // The toolkit hands the job over at the end and keeps quiet if it is refused.
    if (toQueue)
        if (const QString refusal = printJobRefusal(printer.printerName()); !refusal.isEmpty()) return Status::io(refusal);
    return {};
}

}  // namespace ostrelin
