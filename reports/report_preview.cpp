#include "reports/report_preview.h"

#include "data/settings/profile.h"
#include "reports/report_layout.h"
#include "reports/report_output.h"
#include "reports/report_painter.h"
#include "reports/report_progress.h"
#include "reports/report_kind.h"
#include "ui/enter_key.h"
#include "ui/accessible.h"
#include "ui/help.h"
#include "ui/on_screen.h"
#include "ui/window_memory.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>

namespace ostrelin {

// The paper of the page shown, painted at the window's zoom: the paper the
// report is for, as it lies, with the sheet the page is laid out on brought to it.
class PageView : public QWidget {
public:
    PageView(const Page& page, PaperSize paper, PaperSize sheet) : page_(page), paper_(paper), sheet_(sheet) {
        setObjectName(QStringLiteral("PreviewPageView"));
    }
    void setScale(double pixelsPerMil) {
        scale_ = pixelsPerMil;
        setFixedSize(int(paper_.width * scale_) + 2 * kGap, int(paper_.height * scale_) + 2 * kGap);
        update();
    }
    static constexpr int kGap = 8;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Dark));
        const QRect paper(kGap, kGap, int(paper_.width * scale_), int(paper_.height * scale_));
        painter.fillRect(paper.translated(3, 3), Qt::gray);
        painter.fillRect(paper, Qt::white);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(kGap, kGap);
        const double toPaper = scale_ * paper_.width / sheet_.width;
        painter.scale(toPaper, toPaper);
        paintPage(painter, page_);
    }

private:
    const Page& page_;
    PaperSize paper_, sheet_;
    double scale_ = 0.1;
};

namespace {

const WindowMemoryOptions kMemory{true, false};
const QString kSection = QStringLiteral("_PreviewWindow_");
enum { kPageWidth = 0, kWholePage = 1 };
const int kPercents[] = {50, 75, 100, 125, 150, 200};
// The page box's top while the page count is not known yet (as wide as the box).
constexpr int kLargestPageAsked = 9999999;

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QString& tip = {}) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // A button that shows only signs ("|<", ">") is named for screen readers.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); })) nameButton(b, tip);
    else b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

PreviewWindow::PreviewWindow(ReportLayout& report, QWidget* parent) : QDialog(parent), report_(report) {
    pressFocusedButtonOnEnter(this);
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Print Preview - ") + report.documentTitle());
    setWindowFlags(Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setModal(true);
    auto* bar = new QHBoxLayout;
    auto* first = button(this, "?PreviewFirst", QStringLiteral("|<"), QStringLiteral("First page"));
    auto* previous = button(this, "?PreviewPrevious", QStringLiteral("<"), QStringLiteral("Previous page"));
    pageBox_ = new QSpinBox(this);
    pageBox_->setObjectName(QStringLiteral("?PreviewPage"));
    pageBox_->setRange(1, report.passEnded() ? std::max(1, report.pageCount()) : kLargestPageAsked);
    pageBox_->setKeyboardTracking(false);
    pageBox_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 30);
    auto* next = button(this, "?PreviewNext", QStringLiteral(">"), QStringLiteral("Next page"));
    auto* last = button(this, "?PreviewLast", QStringLiteral(">|"), QStringLiteral("Last page"));
    pages_ = new QLabel(this);
    pages_->setObjectName(QStringLiteral("?PreviewPages"));
    // Room for the count as it grows during the pass: the window keeps its size.
    pages_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Page 0,000,000 of 0,000,000") + QChar(0x2026)));
    zoom_ = new QComboBox(this);
    zoom_->setObjectName(QStringLiteral("?PreviewZoom"));
    zoom_->addItem(QStringLiteral("Page Width"));
    zoom_->addItem(QStringLiteral("Whole Page"));
    for (int p : kPercents) zoom_->addItem(QStringLiteral("%1%").arg(p));
    auto* printButton = button(this, "?PreviewPrint", QStringLiteral("&Print..."));
    auto* pdfButton = button(this, "?PreviewSavePdf", QStringLiteral("Save as P&DF..."));
    auto* close = button(this, "?PreviewClose", QStringLiteral("&Close"));
    for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(previous)}) bar->addWidget(w);
    bar->addWidget(pageBox_);
    bar->addWidget(next);
    bar->addWidget(last);
    bar->addWidget(pages_);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("&Zoom:"), this));
    qobject_cast<QLabel*>(bar->itemAt(bar->count() - 1)->widget())->setBuddy(zoom_);
    bar->addWidget(zoom_);
    bar->addStretch();
    bar->addWidget(printButton);
    bar->addWidget(pdfButton);
    bar->addWidget(close);

    view_ = new PageView(page_, report.paper(), report.sheet());
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("PreviewScroll"));
    scroll_->setWidget(view_);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(scroll_, 1);

    connect(first, &QPushButton::clicked, this, &PreviewWindow::firstPage);
    connect(previous, &QPushButton::clicked, this, &PreviewWindow::previousPage);
    connect(next, &QPushButton::clicked, this, &PreviewWindow::nextPage);
    connect(last, &QPushButton::clicked, this, &PreviewWindow::lastPage);
    connect(pageBox_, &QSpinBox::valueChanged, this, &PreviewWindow::showPage);
    connect(zoom_, &QComboBox::currentIndexChanged, this, &PreviewWindow::applyZoom);
    connect(printButton, &QPushButton::clicked, this, &PreviewWindow::print);
    connect(pdfButton, &QPushButton::clicked, this, &PreviewWindow::savePdf);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    passSlices_ = new QTimer(this);
    connect(passSlices_, &QTimer::timeout, this, &PreviewWindow::passSlice);
    if (!report.passEnded()) passSlices_->start(0);

    // The zoom follows the room the page has, which is known only once the
    // window's layout has sized the scroll area.
    scroll_->viewport()->installEventFilter(this);
    // Over the window it was called from, made to fit the screen; a remembered place wins.
    placeCentred(*this, QSize(900, 700), parent);
    if (PrivateProfile* settings = programSettings()) restoreWindowPosition(*this, *settings, kSection, kMemory);
    showPage(1);
    applyZoom();
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::showPage(int number) {
    if (number > report_.readyPages() && !waitForPages(number)) number = report_.readyPages();
    number = std::clamp(number, 1, std::max(1, report_.readyPages()));
    if (number == current_ || failing_) return updatePageCount();
    current_ = number;
    page_ = report_.page(number - 1);
    if (report_.failed()) {
        // A page that met damage is not shown as if it were whole.
        page_ = {};
        showPassEnd();
    }
    updatePageCount();
    scroll_->verticalScrollBar()->setValue(0);
    view_->update();
}

void PreviewWindow::updatePageCount() {
    const QLocale english(QLocale::English);
    // Until the pass ends, the count is of the pages found so far.
    const QString of = report_.passEnded() ? english.toString(report_.pageCount())
                                           : english.toString(report_.pageCount()) + QChar(0x2026);
    pages_->setText(QStringLiteral("Page %1 of %2").arg(english.toString(current_), of));
    // Until the pass ends, any page may be asked for: one not found yet is waited for.
    const QSignalBlocker block(pageBox_);
    pageBox_->setRange(1, report_.passEnded() ? std::max(1, report_.pageCount()) : kLargestPageAsked);
    pageBox_->setValue(current_);
}

// One slice of the pass, short enough that the window keeps taking input.
void PreviewWindow::passSlice() {
    QElapsedTimer slice;
    slice.start();
    while (slice.elapsed() < 25 && report_.passOn(256)) {}
    if (report_.passEnded()) showPassEnd();
    updatePageCount();
}

bool PreviewWindow::waitForPages(int pages) {
    const auto enough = [&] { return report_.readyPages() >= pages || report_.passEnded(); };
    if (!enough()) {
        passSlices_->stop();
        const bool waited = carryPassOn(report_, pages, ProgressShown::AfterAMoment, this);
        if (report_.passEnded()) showPassEnd();
        else passSlices_->start(0);
        updatePageCount();
        if (!waited) return false;
    }
    return enough() && !report_.failed();
}

// The pass has ended: the page count is final, or, when a read failed, the
// report is not shown as if it were whole.
void PreviewWindow::showPassEnd() {
    passSlices_->stop();
    if (!report_.failed() || failing_) return;
    failing_ = true;
    QTimer::singleShot(0, this, [this] {
        showReportFailure(report_, this);
        reject();
    });
}

void PreviewWindow::lastPage() {
    if (waitForPages(std::numeric_limits<int>::max())) showPage(report_.pageCount());
}

double PreviewWindow::pixelsPerInch() const {
    const int index = zoom_->currentIndex();
    const double viewWidth = scroll_->viewport()->width() - 2 * PageView::kGap;
    const double viewHeight = scroll_->viewport()->height() - 2 * PageView::kGap;
    const PaperSize paper = report_.paper();
    if (index == kPageWidth) return std::max(10.0, viewWidth * 1000.0 / paper.width);
    if (index == kWholePage) return std::max(10.0, std::min(viewWidth * 1000.0 / paper.width, viewHeight * 1000.0 / paper.height));
    return logicalDpiX() * kPercents[index - 2] / 100.0;
}

void PreviewWindow::applyZoom() {
    // Page width leaves room for the vertical scroll bar it brings.
    const int index = zoom_->currentIndex();
    scroll_->setVerticalScrollBarPolicy(index == kPageWidth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    view_->setScale(pixelsPerInch() / 1000.0);
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) applyZoom();
    return QDialog::eventFilter(watched, event);
}

// What is printed or saved is the whole report: both wait for the pass.
void PreviewWindow::print() {
    if (waitForPages(std::numeric_limits<int>::max())) printOrOfferPdf(report_, this, true);
}

void PreviewWindow::savePdf() {
    if (waitForPages(std::numeric_limits<int>::max())) saveReportAsPdf(report_, this);
}

void PreviewWindow::done(int result) {
    passSlices_->stop();
    if (PrivateProfile* settings = programSettings()) rememberWindowPosition(*this, *settings, kSection, kMemory);
    QDialog::done(result);
}

}  // namespace ostrelin
