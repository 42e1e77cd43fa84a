#pragma once
// Paints laid-out pages with QPainter: on the preview, a printer or a PDF.
#include <QString>

class QPainter;
class QPrinter;

namespace ostrelin {

class ReportLayout;
struct Page;

// Paints a page; the painter's units must be thousandths of an inch.
void paintPage(QPainter& painter, const Page& page);

// Writes every page into a PDF file (letter paper) whose text can be searched
// and copied; the document title is the report's. False when the file cannot
// be written (`error` says why).
bool writeReportPdf(ReportLayout& report, const QString& path, QString* error = nullptr);

// Prints every page on a printer, on the printer's paper. False when the
// printer could not be started.
bool printReport(ReportLayout& report, QPrinter& printer);

}  // namespace ostrelin
