#pragma once
// The two report procedures. Each reads the tasks of the open database in
// the order's key with the filter, shows the progress window, and then opens
// the preview (preview != 0) or prints. It returns when the run is over.
#include "reports/report_kind.h"

#include <QString>

class QWidget;

namespace ostrelin {

class WindowContext;

// Runs a report of any kind.
void RPTPrint(WindowContext& context, ReportStyle style, int order, int preview, const QString& filterExpression,
              const QString& filterTitle, QWidget* parent);
// The detail and the summary report.
void RPTPrintDetail(WindowContext& context, int order, int preview, const QString& filterExpression,
                    const QString& filterTitle, QWidget* parent);
void RPTPrintSmall(WindowContext& context, int order, int preview, const QString& filterExpression,
                   const QString& filterTitle, QWidget* parent);

// Today in the desktop's short date format, as the header prints it.
QString reportDateStamp();

}  // namespace ostrelin
