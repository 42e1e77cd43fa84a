#pragma once
// Where a finished report goes: the printer, or a PDF file the user names.
#include <QString>

class QPrinter;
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
// A page range chosen in the dialog is for that job alone: every other job
// prints the whole report.
void printOrOfferPdf(ReportLayout& report, QWidget* parent, bool askFirst);
// Prints on `printer` (the steps of printOrOfferPdf once a printer is known).
void printOnPrinter(ReportLayout& report, QPrinter& printer, QWidget* parent, bool askFirst);
// Printed straight away up to this many pages; a longer job asks first.
constexpr int kPagesPrintedUnasked = 20;
// Asks (a box named NoPrinterInstalled) whether to save a PDF instead, as
// there is no printer; true for Yes.
bool offerPdfWithoutPrinter(QWidget* parent);
// When the printer's queue takes no jobs, says so (a box named PrintFailed,
// naming the printer and the reason) and returns true. A printer that
// prints to a file takes every job.
bool sayIfPrinterRefuses(QPrinter& printer, QWidget* parent);
// Says that a report was not made because a read failed (report.failure()).
void showReportFailure(const ReportLayout& report, QWidget* parent);

}  // namespace ostrelin
