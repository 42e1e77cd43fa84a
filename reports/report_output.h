#pragma once
// Where a finished report goes: the printer, or a PDF file the user names.
#include <QString>

class QWidget;

namespace ostrelin {

class ReportLayout;

// Asks for a PDF file name (a save dialog named SavePdfDialog); empty when cancelled.
QString choosePdfFile(QWidget* parent, const QString& suggested);
// Saves the report as a PDF the user names; a file that cannot be written is reported.
void saveReportAsPdf(ReportLayout& report, QWidget* parent);
// Prints on the program's printer (the system's default one unless Print
// Setup chose another). Without a printer it says so and offers a PDF.
// With `askFirst` the printer dialog comes first.
void printOrOfferPdf(ReportLayout& report, QWidget* parent, bool askFirst);

}  // namespace ostrelin
