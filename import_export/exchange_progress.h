#pragma once
// Export and import as the windows start them: the file is chosen, the
// work runs on a worker thread behind the progress window (Cancel stops it
// and changes nothing), and a message box tells how it ended.
#include "ui/file_dialogs.h"

class QWidget;

namespace ostrelin {

inline const QString kExchangeFilter = QStringLiteral("CSV file (*.csv);;iCalendar file (*.ics)");

// Exports the tasks of `database` that pass `filterExpression` and that a
// search for `searched` finds (blank: no search), in the order of the key
// named (stored order when empty). The format follows the chosen name:
// .ics is iCalendar, anything else CSV (.csv added when the name has no
// extension).
void ExportTasks(const QString& database, const QString& filterExpression, const QString& keyName,
                 const FileChooser& choose, QWidget* parent, const QString& searched = {});

// Imports a CSV or iCalendar file into `database`; true when tasks were added.
bool ImportTasks(const QString& database, const FileChooser& choose, QWidget* parent);

}  // namespace ostrelin
