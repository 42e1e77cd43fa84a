/*
 * Holds one high-resolution printer for the whole process, so choices made in Print Setup carry
 * over to later printing. reportPageLayout takes that printer's page layout when any printer
 * exists, and the locale's paper with no margins otherwise. showPrintSetup runs the print dialog
 * on that same printer, with printing to a file turned off.
 */
#include "ui/printing.h"

#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace ostrelin {

QPrinter& programPrinter() {
    // Created on first call and kept until the program ends.
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

QPageSize localePageSize(const QLocale& locale) {
    static const QLocale::Territory letter[] = {
        QLocale::UnitedStates, QLocale::Canada,     QLocale::Mexico,    QLocale::Belize,     QLocale::Chile,
        QLocale::Colombia,     QLocale::CostaRica,  QLocale::ElSalvador, QLocale::Guatemala, QLocale::Nicaragua,
        QLocale::Panama,       QLocale::PuertoRico, QLocale::Venezuela, QLocale::Philippines,
    };
    // A Canadian locale finds Canada in the table and gets Letter; a German one does not and gets
    // A4.
    const bool usesLetter = std::find(std::begin(letter), std::end(letter), locale.territory()) != std::end(letter);
    return QPageSize(usesLetter ? QPageSize::Letter : QPageSize::A4);
}

QPageLayout reportPageLayout() {
    // Margins come from the printer's layout as well as size and orientation.
    if (printerInstalled()) return programPrinter().pageLayout();
    return QPageLayout(localePageSize(), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

// Any printer name that Qt lists counts as installed.
bool printerInstalled() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

void showPrintSetup(QWidget* parent) {
    if (!printerInstalled()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Print Setup"),
                        QStringLiteral("No printer is installed on this computer. Add a printer in the "
                                       "system's printer settings, then choose Print Setup again."),
                        QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("NoPrinterMessage"));
        box.exec();
        return;
    }
    QPrintDialog dialog(&programPrinter(), parent);
    dialog.setObjectName(QStringLiteral("PrintSetup"));
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    // Print-to-file is removed, so the shared printer always keeps a real printer as its target.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.exec();
}

}  // namespace ostrelin
