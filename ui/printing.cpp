#include "ui/printing.h"

#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace ostrelin {

QPrinter& programPrinter() {
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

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
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.exec();
}

}  // namespace ostrelin
