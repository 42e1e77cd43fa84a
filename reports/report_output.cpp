/*
 * Sends a laid-out report to the printer or to a PDF file. Before any output, it asks the user
 * whatever is needed: a file name and an overwrite check, or a long job's confirmation or the
 * print dialog; it also says when the printer refuses jobs. Each painting runs through
 * withPageProgress, which shows a progress window with Cancel. It turns a painting that was
 * cancelled but returned success into a cancelled status. After printing, a read failure recorded
 * in the layout outranks the print outcome, so a report that would miss tasks is reported as not
 * made.
 */
#include "reports/report_output.h"

#include "reports/report_layout.h"
#include "reports/report_painter.h"
#include "reports/report_progress.h"
#include "ui/file_dialogs.h"
#include "ui/printer_queue.h"
#include "ui/printing.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace ostrelin {
namespace {

// Runs a long painting of pages (Save as PDF, Print) with the progress
// window and its Cancel; the window keeps taking its input meanwhile.
template <class Paint>
Status withPageProgress(const QString& what, QWidget* parent, Paint paint) {
    ReportProgress progress(what, parent);
    progress.show();
    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    // Starts the bar at 0 of 1, as no page total is known before painting begins.
    progress.update(0, 1);
    // The callback returns false to stop painting. Between throttled updates it still reports a
    // Cancel pressed meanwhile, and the last page (done equal to total) always updates the window.
    const Status status = paint([&](int done, int total) {
        // The window takes its input about twenty times a second.
        if (sinceUpdate.elapsed() < 50 && done < total) return !progress.cancelled();
        sinceUpdate.restart();
        return progress.update(done, total);
    });
    // A painter may stop on Cancel and still return ok, in which case Cancel wins. A real error
    // wins over Cancel, so it is still reported.
    return progress.cancelled() && status.ok() ? Status::cancelled() : status;
}

}  // namespace

QString choosePdfFile(QWidget* parent, const QString& suggested) {
    QFileDialog dialog(parent, QStringLiteral("Save as PDF"));
    dialog.setObjectName(QStringLiteral("SavePdfDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PDF Document (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);  // asked after the target is checked
    // The suggested name is placed in the home directory.
    dialog.selectFile(QDir::home().filePath(suggested));
    // A rejected dialog and an accepted one with no file both give an empty path, which
    // saveReportAsPdf takes as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

void saveReportAsPdf(ReportLayout& report, QWidget* parent) {
    QString name = report.documentTitle();
    // Turns the title into a file name: each " - " becomes one space, then every space becomes an
    // underscore. So "A - B C" gives "A_B_C".
    name.replace(QLatin1String(" - "), QLatin1String(" ")).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString path = choosePdfFile(parent, name + QStringLiteral(".pdf"));
    if (path.isEmpty()) return;
    if (!confirmOutputTarget(parent, QStringLiteral("Save as PDF"), path, report.databaseFile())) return;
    const Status written = withPageProgress(QStringLiteral("Saving Report..."), parent, [&](const PageProgress& progress) {
        return writeReportPdf(report, path, progress);
    });
    if (written.kind() == Status::Kind::Cancelled) return;  // the old file, if any, stays as it was
    if (!written.ok()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Save as PDF"),
                        QStringLiteral("The report could not be saved as %1: %2").arg(QDir::toNativeSeparators(path), written.text()),
                        QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("PdfNotSaved"));
        box.exec();
    }
}

void showReportFailure(const ReportLayout& report, QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Report Not Made"),
                    QStringLiteral("The report was not made, as it would miss tasks: %1.").arg(report.failure()),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ReportFailed"));
    box.exec();
}

bool offerPdfWithoutPrinter(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Print"),
                    QStringLiteral("No printer is installed.\n\nSave the report as a PDF document instead?"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("NoPrinterInstalled"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

namespace {

void showPrintFailed(QPrinter& printer, const QString& why, QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Print"),
                    QStringLiteral("The report could not be printed on %1: %2.").arg(printer.printerName(), why),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("PrintFailed"));
    box.exec();
}

}  // namespace

bool sayIfPrinterRefuses(QPrinter& printer, QWidget* parent) {
    // Only a job bound for a native printer queue is checked; a job to a file or in another format
    // returns false at once.
    if (!printer.outputFileName().isEmpty() || printer.outputFormat() != QPrinter::NativeFormat) return false;
    // An empty refusal text means the queue takes jobs.
    const QString refusal = printerRefusal(printerQueueState(printer.printerName()));
    if (refusal.isEmpty()) return false;
    showPrintFailed(printer, refusal, parent);
    return true;
}

void printOrOfferPdf(ReportLayout& report, QWidget* parent, bool askFirst) {
    // With no printer installed, the only output offered is a PDF; declining ends with nothing
    // made.
    if (!printerInstalled()) {
        if (offerPdfWithoutPrinter(parent)) saveReportAsPdf(report, parent);
        return;
    }
    printOnPrinter(report, programPrinter(), parent, askFirst);
}

void printOnPrinter(ReportLayout& report, QPrinter& printer, QWidget* parent, bool askFirst) {
    // The printer is the program's, kept for later jobs; a range is not.
    struct WholeReportAfterwards {
        QPrinter& printer;
        ~WholeReportAfterwards() {
            printer.setPrintRange(QPrinter::AllPages);
            printer.setFromTo(0, 0);
        }
    } wholeReport{printer};
    // Reset on entry as well, so a range left on the shared printer never applies to this job; the
    // guard above resets again on every return.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setFromTo(0, 0);
    // A printer that takes no jobs is said before any question about the job.
    if (!askFirst && sayIfPrinterRefuses(printer, parent)) return;
    // Only unasked jobs are confirmed by count, as with askFirst the print dialog lets the user
    // decide. For example, 21 pages asks and 20 do not.
    if (!askFirst && report.pageCount() > kPagesPrintedUnasked) {
        // A long job straight to the printer is the user's to start.
        const QString where = printer.outputFileName().isEmpty() ? QStringLiteral("the printer %1").arg(printer.printerName())
                                                                 : QDir::toNativeSeparators(printer.outputFileName());
        QMessageBox box(QMessageBox::Question, QStringLiteral("Print"),
                        QStringLiteral("The report has %L1 pages. Print them on %2?").arg(report.pageCount()).arg(where),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setObjectName(QStringLiteral("PrintManyPages"));
        box.setDefaultButton(QMessageBox::Yes);
        if (box.exec() != QMessageBox::Yes) return;
    }
    if (askFirst) {
        QPrintDialog dialog(&printer, parent);
        dialog.setObjectName(QStringLiteral("PrintDialog"));
        // The dialog's page numbers run from 1 to the page count.
        dialog.setMinMax(1, report.pageCount());
        if (dialog.exec() != QDialog::Accepted) return;
    }
    const Status printed = withPageProgress(QStringLiteral("Printing Report..."), parent, [&](const PageProgress& progress) {
        return printReport(report, printer, progress);
    });
    // A failure recorded during a read overrides any printing status, even a cancel.
    if (report.failed()) return showReportFailure(report, parent);
    if (printed.kind() == Status::Kind::Cancelled) return;  // the job was withdrawn
    if (!printed.ok()) showPrintFailed(printer, printed.text(), parent);
}

}  // namespace ostrelin
