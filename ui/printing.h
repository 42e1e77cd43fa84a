#pragma once
// The printer the program prints to, and the printer set-up dialog.
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>

class QPrinter;
class QWidget;

namespace ostrelin {

// The paper of a locale: Letter where that is the usual paper (the United
// States, Canada, Mexico and a few more of the Americas, the Philippines),
// A4 elsewhere. The default locale is the desktop's.
QPageSize localePageSize(const QLocale& locale = QLocale());
// The page reports are laid out for: the program printer's paper, as Print
// Setup left it (size and orientation); without a printer, the locale's
// paper, upright.
QPageLayout reportPageLayout();

QPrinter& programPrinter();  // one for the whole program, so a chosen printer applies later
bool printerInstalled();
// The set-up dialog titled "Print Setup"; with no printer installed, a
// message says so instead.
void showPrintSetup(QWidget* parent);

}  // namespace ostrelin
