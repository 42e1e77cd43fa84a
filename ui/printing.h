#pragma once
// The printer the program prints to, and the printer set-up dialog.
class QPrinter;
class QWidget;

namespace ostrelin {

QPrinter& programPrinter();  // one for the whole program, so a chosen printer applies later
bool printerInstalled();
// The set-up dialog titled "Print Setup"; with no printer installed, a
// message says so instead.
void showPrintSetup(QWidget* parent);

}  // namespace ostrelin
