// A report run as the user sees it: the progress window and its Cancel,
// "No Records", the preview with its pages and zoom (its first page shown
// while the pass goes on), Save as PDF, and printing without a printer.
#include "reports/report_output.h"
#include "reports/report_painter.h"
#include "reports/report_preview.h"
#include "reports/rpt_print.h"
#include "ui/printing.h"
#include "gui_support.h"
#include "report_support.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <malloc.h>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Runs `answer` on the modal window of that name once it is the active one.
void whenWindowOpens(const QString& name, std::function<void(QWidget*)> answer, int triesLeft = 500) {
    QTimer::singleShot(10, [=]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == name) {
            QPointer<QWidget> window = modal;
            answer(modal);
            if (window && window->isVisible()) {
                if (auto* d = qobject_cast<QDialog*>(window.data())) d->reject();
            }
        } else if (triesLeft > 0) {
            whenWindowOpens(name, answer, triesLeft - 1);
        } else {
            qWarning("%s did not open", qPrintable(name));
        }
    });
}

void fill(TasksTable& tasks, int count) {
    sql::Transaction transaction(*tasks.connection());
    for (int i = 0; i < count; ++i) {
        TaskRecord t = task(QStringLiteral("Task %1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("Work"));
        t.DueDate = 80000 + i % 50;
        insertTask(tasks, t);
    }
    transaction.commit();
}

}  // namespace

class ReportRunTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noRecordsEvenWithPreview_data();
    void noRecordsEvenWithPreview();
    void cancelStopsTheRun();
    void previewShowsPageOneWhileThePassGoesOn();
    void previewGivesItsMemoryBack();
    void previewPagesZoomAndPdf();
    void printWithoutPrinterOffersPdf();
    void chosenPaperAppliesToLaterReports_data();
    void chosenPaperAppliesToLaterReports();
    void pageRangeIsForOneJobOnly();
    void stoppedPdfLeavesTheOldFile();
    void localePaper_data();
    void localePaper();

private:
    std::unique_ptr<TempDatabase> db_;
    std::unique_ptr<WindowContext> ctx_;
};

void ReportRunTest::initTestCase() {
    // Without a printer, reports are laid out on the locale's paper: Letter here.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    db_ = std::make_unique<TempDatabase>();
    ctx_ = db_->context();
    QVERIFY(ctx_->tasks().open());
    fill(ctx_->tasks(), 30000);
}

void ReportRunTest::noRecordsEvenWithPreview_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("preview");
    QTest::newRow("detail, preview") << 1 << 1;
    QTest::newRow("summary, print") << 2 << 0;
}

void ReportRunTest::noRecordsEvenWithPreview() {
    QFETCH(int, style);
    QFETCH(int, preview);
    ShownWindows shown;
    SeenMessage seen;
    const bool pdfOffered = !preview && !printerInstalled();
    if (pdfOffered)
        whenWindowOpens(QStringLiteral("NoPrinterInstalled"), [](QWidget* w) {
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
        });
    whenWindowOpens(QStringLiteral("NoRecords"), [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        seen = {box->windowTitle(), box->text()};
        QCOMPARE(box->icon(), QMessageBox::Warning);
        box->button(QMessageBox::Ok)->click();
    });
    auto run = style == 1 ? RPTPrintDetail : RPTPrintSmall;
    run(*ctx_, 1, preview, QStringLiteral("TMS:Status = 6"), QStringLiteral(" Status: Completed"), nullptr);
    QCOMPARE(seen.caption, QStringLiteral("No Records"));
    QCOMPARE(seen.text, QStringLiteral("There are no records available to process."));
    QVERIFY(!shown.names.contains(QStringLiteral("PreviewWindow")));
    QCOMPARE(shown.names.contains(QStringLiteral("NoPrinterInstalled")), pdfOffered);
    QVERIFY(!shown.names.contains(QStringLiteral("SavePdfDialog")));
}

// A print waits for every page, with the progress window at once; its
// Cancel ends the run without printing or offering anything more.
void ReportRunTest::cancelStopsTheRun() {
    ShownWindows shown;
    QString userString, caption;
    if (!printerInstalled())
        whenWindowOpens(QStringLiteral("NoPrinterInstalled"), [](QWidget* w) {
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
        });
    whenWindowOpens(QStringLiteral("ReportProgress"), [&](QWidget* w) {
        caption = w->windowTitle();
        userString = w->findChild<QLabel*>(QStringLiteral("?Progress:UserString"))->text();
        QVERIFY(w->findChild<QLabel*>(QStringLiteral("?Progress:PctText"))->text().endsWith(QStringLiteral("% Complete")));
        w->findChild<QPushButton*>(QStringLiteral("?Progress:Cancel"))->click();
    });
    RPTPrintDetail(*ctx_, 2, 0, {}, QStringLiteral("NONE"), nullptr);
    QCOMPARE(caption, QStringLiteral("Progress..."));
    QCOMPARE(userString, QStringLiteral("Printing Report..."));
    QVERIFY(shown.names.contains(QStringLiteral("ReportProgress")));
    for (const char* after : {"SavePdfDialog", "PrintManyPages", "NoRecords"}) QVERIFY(!shown.names.contains(QLatin1String(after)));
}

// The preview shows page 1 as soon as it is laid out: the pass over the
// 30,000 tasks is still under way ("Page 1 of 12..."), and goes on while
// the window waits for input, to the same page 1 and a final count.
void ReportRunTest::previewShowsPageOneWhileThePassGoesOn() {
    ReportLayout report(ctx_->tasks(), {2, ReportStyle::Detail, {}, QStringLiteral("NONE"), QStringLiteral("1/2/2026"), {}});
    report.beginPass();
    PreviewWindow preview(report, nullptr);
    auto* pages = preview.findChild<QLabel*>(QStringLiteral("?PreviewPages"));
    QVERIFY(!report.passEnded());
    QVERIFY(report.tasksRead() < 30000);
    QCOMPARE(preview.currentPage(), 1);
    QVERIFY2(pages->text().startsWith(QStringLiteral("Page 1 of ")) && pages->text().endsWith(QChar(0x2026)), qPrintable(pages->text()));
    const auto descriptions = [](const Page& page) {
        QStringList texts;
        for (const PageItem* item : page.findAll(QStringLiteral("?TMS:TaskDescription"))) texts << item->text;
        return texts;
    };
    const QStringList early = descriptions(preview.shownPage());
    QVERIFY(!early.isEmpty());
    // A page typed beyond those found so far is waited for, then shown.
    auto* box = preview.findChild<QSpinBox*>(QStringLiteral("?PreviewPage"));
    const int typed = report.readyPages() + 20;
    box->selectAll();
    QTest::keyClicks(box, QString::number(typed));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(preview.currentPage(), typed);
    QVERIFY(report.readyPages() >= typed);
    QVERIFY(!report.passEnded());
    QCOMPARE(preview.shownPage().find(QStringLiteral("?ReportPageNumber"))->text, QString::number(typed));
    preview.firstPage();
    preview.show();
    // With OSTRELIN_SHOTS set to a folder, pictures of the window for a person to look at.
    const QString shots = qEnvironmentVariable("OSTRELIN_SHOTS");
    if (!shots.isEmpty()) preview.grab().save(shots + QStringLiteral("/preview-during-pass.png"));
    QTRY_VERIFY_WITH_TIMEOUT(report.passEnded(), 120000);
    if (!shots.isEmpty()) preview.grab().save(shots + QStringLiteral("/preview-after-pass.png"));
    QCOMPARE(report.outcome(), ReportLayout::Outcome::Ready);
    QCOMPARE(report.tasksRead(), qint64(30000));
    QCOMPARE(pages->text(), QStringLiteral("Page 1 of %L1").arg(report.pageCount()));
    QCOMPARE(box->maximum(), report.pageCount());
    QCOMPARE(descriptions(report.page(0)), early);
    // The last page closes the report with every task counted.
    preview.lastPage();
    QCOMPARE(preview.currentPage(), report.pageCount());
}

// Closing the preview gives back all the report held (its page starts,
// the pass, the page shown): the heap in use afterwards is what it was
// before it opened. A first preview is made and closed before the
// measure, so that what lasts by design (the connection's statements, the
// toolkit's caches) is there on both sides.
void ReportRunTest::previewGivesItsMemoryBack() {
    const auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return qint64(m.uordblks + m.hblkhd);
    };
    qint64 whileOpen = 0;
    const auto preview = [&] {
        ReportLayout report(ctx_->tasks(), {2, ReportStyle::Detail, {}, QStringLiteral("NONE"), QStringLiteral("1/2/2026"), {}});
        report.beginPass();
        PreviewWindow window(report, nullptr);
        window.lastPage();  // the whole pass
        QVERIFY(report.passEnded());
        whileOpen = inUse();
    };
    preview();
    const qint64 before = inUse();
    preview();
    const qint64 after = inUse();
    QVERIFY2(whileOpen - before > 64 * 1024, qPrintable(QString::number(whileOpen - before)));  // the measure sees the report
    QVERIFY2(after - before < 64 * 1024, qPrintable(QStringLiteral("%1 bytes still held").arg(after - before)));
}

void ReportRunTest::previewPagesZoomAndPdf() {
    const QString pdf = db_->dir.filePath(QStringLiteral("owner report.pdf"));
    int pageCount = 0;
    whenWindowOpens(QStringLiteral("PreviewWindow"), [&](QWidget* w) {
        auto* preview = static_cast<PreviewWindow*>(w);
        checkIconButtonsNamed(w);
        // Made to fit a screen smaller than it would be, as far as its
        // controls allow; its title bar on the screen.
        const QRect area = w->screen()->availableGeometry(), frame = w->frameGeometry();
        QVERIFY(area.contains(frame.topLeft()));
        QVERIFY(frame.height() <= area.height());
        QVERIFY(frame.width() <= area.width() || w->width() == w->minimumWidth());
        auto* pages = w->findChild<QLabel*>(QStringLiteral("?PreviewPages"));
        QCOMPARE(preview->currentPage(), 1);
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("?PreviewZoom"))->currentText(), QStringLiteral("Page Width"));
        // At page width the page fills the room across, once the window is laid out.
        auto* scroll = w->findChild<QScrollArea*>(QStringLiteral("PreviewScroll"));
        QVERIFY(std::abs(scroll->widget()->width() - scroll->viewport()->width()) <= 1);
        QVERIFY(pages->text().startsWith(QStringLiteral("Page 1 of ")));
        // 30,000 one-line tasks at 55 a page (a description line is 156
        // high); the last page waits for the pass.
        w->findChild<QPushButton*>(QStringLiteral("?PreviewLast"))->click();
        QCOMPARE(pages->text(), QStringLiteral("Page 546 of 546"));
        QCOMPARE(preview->shownPage().find(QStringLiteral("?ReportPageNumber"))->text, QStringLiteral("546"));
        w->findChild<QPushButton*>(QStringLiteral("?PreviewPrevious"))->click();
        QCOMPARE(preview->currentPage(), 545);
        auto* box = w->findChild<QSpinBox*>(QStringLiteral("?PreviewPage"));
        box->setValue(254);
        QCOMPARE(pages->text(), QStringLiteral("Page 254 of 546"));
        // Page 254 begins with the task that follows the 253 full pages before it.
        QCOMPARE(preview->shownPage().find(QStringLiteral("?TMS:TaskDescription"))->text,
                 QStringLiteral("Task %1").arg(253 * 55, 5, 10, QLatin1Char('0')));
        auto* zoom = w->findChild<QComboBox*>(QStringLiteral("?PreviewZoom"));
        const double pageWidth = preview->pixelsPerInch();
        zoom->setCurrentIndex(1);
        QVERIFY(preview->pixelsPerInch() < pageWidth);
        pageCount = 546;
        whenWindowOpens(QStringLiteral("SavePdfDialog"), [&](QWidget* d) {
            auto* dialog = static_cast<QFileDialog*>(d);
            QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("PDF Document (*.pdf)")});
            dialog->selectFile(pdf);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        ShownWindows shownWhileSaving;
        w->findChild<QPushButton*>(QStringLiteral("?PreviewSavePdf"))->click();
        QVERIFY(QFile::exists(pdf));
        // 546 pages take a while: the progress window with its Cancel shows meanwhile.
        QVERIFY(shownWhileSaving.names.contains(QStringLiteral("ReportProgress")));
    });
    RPTPrintSmall(*ctx_, 7, 1, {}, QStringLiteral("NONE"), nullptr);
    QCOMPARE(pageCount, 546);
    QVERIFY(pdfInfo(pdf).contains(QStringLiteral("Pages:           546")));
    QVERIFY(pdfInfo(pdf).contains(QStringLiteral("Ostrelin Summary Report - Tasks Sorted by Description")));
    const auto words = pdfWords(pdf, 546);
    QVERIFY(std::any_of(words.begin(), words.end(), [](const PdfWord& w) { return w.text == QLatin1String("29999"); }));
}

void ReportRunTest::printWithoutPrinterOffersPdf() {
    if (printerInstalled()) QSKIP("a printer is installed: this run would print");
    ShownWindows shown;
    SeenMessage seen;
    whenWindowOpens(QStringLiteral("NoPrinterInstalled"), [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        seen.caption = box->windowTitle();
        seen.text = box->text();
        QVERIFY(box->button(QMessageBox::Yes) && box->button(QMessageBox::No));
        box->button(QMessageBox::No)->click();
    });
    RPTPrintDetail(*ctx_, 4, 0, {}, {}, nullptr);
    QVERIFY2(seen.text.startsWith(QStringLiteral("No printer is installed.")), qPrintable(seen.text));
    QVERIFY(!shown.names.contains(QStringLiteral("SavePdfDialog")));
    // Asked before the pass: No reads nothing.
    QVERIFY(!shown.names.contains(QStringLiteral("ReportProgress")));
}

// Print Setup changes the program's one printer; a report printed later goes
// out on the paper chosen there, laid out for it as it lies, its bands still
// placed from the paper's top left corner. The printer here writes a PDF
// file, so no printer is needed.
void ReportRunTest::chosenPaperAppliesToLaterReports_data() {
    QTest::addColumn<int>("paper");  // QPageSize::PageSizeId
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<QString>("size");  // as pdfinfo gives it, in points
    QTest::newRow("A4") << int(QPageSize::A4) << false << "595 x 842 pts";
    QTest::newRow("legal") << int(QPageSize::Legal) << false << "612 x 1008 pts";
    QTest::newRow("letter, landscape") << int(QPageSize::Letter) << true << "792 x 612 pts";
}

void ReportRunTest::chosenPaperAppliesToLaterReports() {
    QFETCH(int, paper);
    QFETCH(bool, landscape);
    QFETCH(QString, size);
    const QString pdf = db_->dir.filePath(QStringLiteral("printed.pdf"));
    QFile::remove(pdf);
    QPrinter& printer = programPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::PageSizeId(paper)));  // what Print Setup does
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Laid out for a portrait letter page (as the preview may have been), printed on the printer's paper.
    const ReportRequest request{4, ReportStyle::Summary, QStringLiteral("TMS:DueDate = 80000"), QStringLiteral("Due"), QStringLiteral("1/2/2026")};
    ReportLayout report(ctx_->tasks(), request);
    QCOMPARE(report.paginate(), ReportLayout::Outcome::Ready);
    const bool printed = printReport(report, printer).ok();
    printer.setOutputFileName(QString());
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(QPageLayout::Portrait);
    QVERIFY(printed);
    QVERIFY2(pdfInfo(pdf).contains(QRegularExpression(QStringLiteral("Page size: +") + QRegularExpression::escape(size))), qPrintable(pdfInfo(pdf)));
    ReportRequest onPaper = request;
    onPaper.paper = paperOf(QPageLayout(QPageSize(QPageSize::PageSizeId(paper)), landscape ? QPageLayout::Landscape : QPageLayout::Portrait, {}));
    ReportLayout expected(ctx_->tasks(), onPaper);
    QCOMPARE(expected.paginate(), ReportLayout::Outcome::Ready);
    QVERIFY(expected.pageCount() != report.pageCount());
    QVERIFY2(pdfInfo(pdf).contains(QStringLiteral("Pages:           %1").arg(expected.pageCount())), qPrintable(pdfInfo(pdf)));
    const auto words = pdfWords(pdf, 1);
    const auto filter = std::find_if(words.begin(), words.end(), [](const PdfWord& w) { return w.text == QLatin1String("Filter:"); });
    QVERIFY(filter != words.end());
    QVERIFY(qAbs(filter->x - (500 + 125) * 0.072) < 1.5);
}

// Pages 2-3 chosen for one print (the printer is the program's, kept for
// later jobs) do not cut the next print short: it prints the whole report.
void ReportRunTest::pageRangeIsForOneJobOnly() {
    const QString pdf = db_->dir.filePath(QStringLiteral("whole.pdf"));
    QFile::remove(pdf);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPrintRange(QPrinter::PageRange);  // as the print dialog left it for the earlier job
    printer.setFromTo(2, 3);
    ReportLayout report(ctx_->tasks(), {7, ReportStyle::Summary, {}, QStringLiteral("NONE"), QStringLiteral("1/2/2026"), paperOf(printer.pageLayout())});
    QCOMPARE(report.paginate(), ReportLayout::Outcome::Ready);
    QVERIFY(report.pageCount() > kPagesPrintedUnasked);
    SeenMessage seen;
    answerMessage(QMessageBox::Yes, &seen);  // a long job asks first
    printOnPrinter(report, printer, nullptr, false);
    QCOMPARE(seen.name, QStringLiteral("PrintManyPages"));
    QVERIFY2(seen.text.contains(QStringLiteral("has %L1 pages").arg(report.pageCount())) && seen.text.contains(pdf), qPrintable(seen.text));
    QVERIFY2(pdfInfo(pdf).contains(QStringLiteral("Pages:           %1").arg(report.pageCount())), qPrintable(pdfInfo(pdf)));
    QCOMPARE(printer.printRange(), QPrinter::AllPages);
}

// Cancel while a PDF is written stops at once and leaves the file it was to
// replace as it was.
void ReportRunTest::stoppedPdfLeavesTheOldFile() {
    const QString pdf = db_->dir.filePath(QStringLiteral("kept.pdf"));
    {
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old file");
    }
    ReportLayout report(ctx_->tasks(), {7, ReportStyle::Summary, {}, QStringLiteral("NONE"), QStringLiteral("1/2/2026")});
    QCOMPARE(report.paginate(), ReportLayout::Outcome::Ready);
    int calls = 0;
    const Status written = writeReportPdf(report, pdf, [&](int done, int total) {
        ++calls;
        return !(done == 3 && total == report.pageCount());
    });
    QCOMPARE(written.kind(), Status::Kind::Cancelled);
    QCOMPARE(calls, 3);
    QFile kept(pdf);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the old file"));
}

// Without a printer a report is laid out on the locale's paper.
void ReportRunTest::localePaper_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("paper");
    QTest::newRow("United States") << QLocale(QLocale::English, QLocale::UnitedStates) << int(QPageSize::Letter);
    QTest::newRow("Canada, French") << QLocale(QLocale::French, QLocale::Canada) << int(QPageSize::Letter);
    QTest::newRow("Mexico") << QLocale(QLocale::Spanish, QLocale::Mexico) << int(QPageSize::Letter);
    QTest::newRow("United Kingdom") << QLocale(QLocale::English, QLocale::UnitedKingdom) << int(QPageSize::A4);
    QTest::newRow("Germany") << QLocale(QLocale::German, QLocale::Germany) << int(QPageSize::A4);
    QTest::newRow("Spain") << QLocale(QLocale::Spanish, QLocale::Spain) << int(QPageSize::A4);
    QTest::newRow("C") << QLocale::c() << int(QPageSize::A4);
}

void ReportRunTest::localePaper() {
    QFETCH(QLocale, locale);
    QFETCH(int, paper);
    QCOMPARE(int(localePageSize(locale).id()), paper);
    if (printerInstalled()) return;
    QLocale::setDefault(locale);
    const QPageLayout page = reportPageLayout();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(int(page.pageSize().id()), paper);
    QCOMPARE(page.orientation(), QPageLayout::Portrait);
}

QTEST_MAIN(ReportRunTest)
#include "tst_report_run.moc"
