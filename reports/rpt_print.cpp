/*
 * Builds a report of the open database's tasks and hands it to a preview window, the printer or a
 * PDF. RPTPrint first checks the order and the printer and opens the tasks table, then builds a
 * ReportLayout from the request. It runs the layout pass under a progress window and acts on the
 * pass's outcome. A filter the layout cannot read, an empty result and a failed pass each end the
 * run with a message. RPTPrintDetail and RPTPrintSmall differ only in the ReportStyle they pass.
 */
#include "reports/rpt_print.h"

#include "data/store/context.h"
#include "reports/report_layout.h"
#include "reports/report_output.h"
#include "reports/report_preview.h"
#include "reports/report_progress.h"
#include "ui/printing.h"

#include <QDate>
#include <QLocale>
#include <QMessageBox>
#include <limits>

namespace ostrelin {

QString reportDateStamp() { return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat); }

void RPTPrint(WindowContext& context, ReportStyle style, int order, int preview, const QString& expression,
              const QString& title, QWidget* parent) {
    // An order that is not a report order ends the call without any message.
    if (!isReportOrder(order)) return;
    // Without a printer the user hears so before the pass, not after it.
    const bool pdfInstead = !preview && !printerInstalled();
    // The user declining the PDF offer ends the run before anything is read.
    if (pdfInstead && !offerPdfWithoutPrinter(parent)) return;
    // Nor does a printer that takes no jobs let the user wait for the pass.
    if (!preview && !pdfInstead && sayIfPrinterRefuses(programPrinter(), parent)) return;
    TasksTable& tasks = context.tasks();
    TablesForCall open({&tasks});
    // If the table cannot be opened the call returns silently.
    if (!open.opened()) return;
    std::unique_ptr<ReportLayout> report;
    try {
        // The filter and title are cut to 1024 characters, and the date stamp and paper are fixed
        // here for the whole run. A FilterError thrown while the layout is built becomes the
        // warning below.
        report = std::make_unique<ReportLayout>(
            tasks, ReportRequest{order, style, expression.left(1024), title.left(1024), reportDateStamp(), paperOf(reportPageLayout())});
    } catch (const FilterError& e) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Filter Error"),
                        QStringLiteral("The report's filter cannot be read: %1.").arg(e.message()), QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("FilterError"));
        box.exec();
        return;
    }
    // A preview is shown once its first page is laid out; the pass goes on
    // beside it. Printing and a PDF take every page.
    report->beginPass(true);
    // A preview carries the pass to its first page, with progress shown only after a moment.
    // Printing and PDF carry it to the largest int, which means every page, with progress shown at
    // once. A false return from carryPassOn ends the run.
    if (preview ? !carryPassOn(*report, 1, ProgressShown::AfterAMoment, parent)
                : !carryPassOn(*report, std::numeric_limits<int>::max(), ProgressShown::AtOnce, parent))
        return;
    // A preview whose pass is still going counts as Ready, so the window opens on the pages laid
    // out so far.
    const ReportLayout::Outcome outcome = report->passEnded() ? report->outcome() : ReportLayout::Outcome::Ready;
    if (outcome == ReportLayout::Outcome::Cancelled) return;
    // The void call's result is returned, so the failure message is the last step.
    if (outcome == ReportLayout::Outcome::Failed) return showReportFailure(*report, parent);
    if (outcome == ReportLayout::Outcome::NoRecords) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("No Records"),
                        QStringLiteral("There are no records available to process."), QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("NoRecords"));
        box.exec();
        return;
    }
    // pdfInstead is false whenever preview is set, so the three branches never overlap.
    if (preview) {
        PreviewWindow window(*report, parent);
        window.exec();
    } else if (pdfInstead) {
        saveReportAsPdf(*report, parent);
    } else {
        printOrOfferPdf(*report, parent, false);
    }
}

void RPTPrintDetail(WindowContext& context, int order, int preview, const QString& filterExpression,
                    const QString& filterTitle, QWidget* parent) {
    RPTPrint(context, ReportStyle::Detail, order, preview, filterExpression, filterTitle, parent);
}

void RPTPrintSmall(WindowContext& context, int order, int preview, const QString& filterExpression,
                   const QString& filterTitle, QWidget* parent) {
    RPTPrint(context, ReportStyle::Summary, order, preview, filterExpression, filterTitle, parent);
}

}  // namespace ostrelin
