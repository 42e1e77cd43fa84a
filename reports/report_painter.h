#pragma once
// Paints laid-out pages with QPainter: on the preview, a printer or a PDF.
#include "data/core/status.h"

#include <QString>
#include <functional>

class QIODevice;
class QPainter;
class QPrinter;

namespace ostrelin {

class ReportLayout;
struct Page;

// Told after each page painted (pages done, pages to do); returning false
// stops the painting: the PDF is not written, the print job is withdrawn.
using PageProgress = std::function<bool(int done, int total)>;

// Paints a page; the painter's units must be thousandths of an inch.
void paintPage(QPainter& painter, const Page& page);

// Writes every page as a PDF (on the report's paper) whose text can be
// searched and copied; the document title is the report's, and each group
// has a bookmark (its heading, leading to where it begins) when `out` can be
// read back (a file, a buffer, or writeFileWhole's device;
// reports/pdf_outline.h). Io, with the device's reason,
// when a write fails; Cancelled when `progress` stopped it.
Status writeReportPdf(ReportLayout& report, QIODevice& out, const PageProgress& progress = {});
// The same into a file, whole or not at all (data/output_file.h): refused,
// writing nothing, when `path` is the report's own database, any other task
// database or not a regular file; on a failure the old file stays as it was.
Status writeReportPdf(ReportLayout& report, const QString& path, const PageProgress& progress = {});

// Prints every page (or the printer's page range) on a printer, laid out
// for the printer's paper as it lies there: anew when the report was laid
// out for another one. Refused, printing nothing, when the printer's queue
// takes no jobs (ui/printer_queue.h); Io when the printer could not be
// started or refused the job, Damaged when a read met damage, Cancelled when
// `progress` stopped it; the job is withdrawn in the last two cases. The
// texts of Refused and Io say why, to follow "could not be printed on PRINTER: ".
Status printReport(ReportLayout& report, QPrinter& printer, const PageProgress& progress = {});

}  // namespace ostrelin
