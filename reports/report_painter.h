#pragma once
// Paints laid-out pages with QPainter: on the preview, a printer or a PDF.
#include "data/status.h"

#include <QString>

class QIODevice;
class QPainter;
class QPrinter;

namespace ostrelin {

class ReportLayout;
struct Page;

// Paints a page; the painter's units must be thousandths of an inch.
void paintPage(QPainter& painter, const Page& page);

// Writes every page as a PDF (letter paper) whose text can be searched and
// copied; the document title is the report's. Io, with the device's reason,
// when a write fails.
Status writeReportPdf(ReportLayout& report, QIODevice& out);
// The same into a file, whole or not at all (data/output_file.h): refused,
// writing nothing, when `path` is the report's own database, any other task
// database or not a regular file; on a failure the old file stays as it was.
Status writeReportPdf(ReportLayout& report, const QString& path);

// Prints every page on a printer, on the printer's paper. False when the
// printer could not be started.
bool printReport(ReportLayout& report, QPrinter& printer);

}  // namespace ostrelin
