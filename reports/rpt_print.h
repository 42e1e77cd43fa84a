#pragma once
// The two report procedures. Each reads the tasks of the open database in
// the order's key with the filter, shows the progress window, and then opens
// the preview (preview != 0) or prints. It returns when the run is over.
#include <QString>

class QWidget;

namespace ostrelin {

class WindowContext;

void RPTPrintDetail(WindowContext& context, int order, int preview, const QString& filterExpression,
                    const QString& filterTitle, QWidget* parent);
void RPTPrintSmall(WindowContext& context, int order, int preview, const QString& filterExpression,
                   const QString& filterTitle, QWidget* parent);

// Today in the desktop's short date format, as the header prints it.
QString reportDateStamp();

}  // namespace ostrelin
