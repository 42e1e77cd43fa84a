#pragma once
// The print preview: one page at a time, laid out when it is shown, with
// page navigation, zoom, Print and Save as PDF. Given a report whose pass is
// under way, it shows the first pages at once and carries the pass on in
// slices between the user's input ("Page 1 of 40..." growing); the last
// page, Print and Save as PDF wait for its end, with a progress and Cancel.
#include "reports/report_page.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QTimer;

namespace ostrelin {

class ReportLayout;
class PageView;

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(ReportLayout& report, QWidget* parent);
    ~PreviewWindow() override;

    int currentPage() const { return current_; }  // 1-based
    double pixelsPerInch() const;                 // the zoom in use
    const Page& shownPage() const { return page_; }

public slots:
    void showPage(int number);
    void firstPage() { showPage(1); }
    void previousPage() { showPage(current_ - 1); }
    void nextPage() { showPage(current_ + 1); }
    void lastPage();
    void print();
    void savePdf();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void applyZoom();
    void passSlice();  // a slice of the pass between the user's input
    // Carries the pass on until `pages` pages are ready (or it ends), with a
    // progress window once that takes a moment; false when the user
    // cancelled the wait or the pass failed (the window then closes).
    bool waitForPages(int pages);
    void showPassEnd();
    void updatePageCount();

    ReportLayout& report_;
    Page page_;
    int current_ = 0;
    PageView* view_;
    QScrollArea* scroll_;
    QSpinBox* pageBox_;
    QLabel* pages_;
    QComboBox* zoom_;
    QTimer* passSlices_;
    bool failing_ = false;
};

}  // namespace ostrelin
