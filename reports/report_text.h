#pragma once
// Putting texts, bars and rules on a report page: one-line texts cut to
// their box end with "…", longer texts are wrapped as the toolkit wraps them.
#include "reports/report_page.h"

#include <QStringList>

namespace ostrelin {

// A text at x, y (its top left corner; with `right`, its box's top right).
// With a width (and not `right`) a text wider than its box is cut to it and
// ends with an ellipsis. Empty texts add nothing.
void addText(Page& page, const char* name, int x, int y, const QString& text, ReportFont font = {}, int width = 0,
             int height = 0, bool right = false, QColor color = Qt::black);
// A filled bar and a one-point rule.
void addBar(Page& page, const char* name, QRect rect, QColor color = barColor());
void addRule(Page& page, const char* name, int x, int y, int width);

// A one-line text cut to a width, ending with "…" when cut.
QString fittedText(const QString& text, const ReportFont& font, int width);
// Word-wraps a text into lines of a width (thousandths of an inch); line
// breaks in the text are kept, blanks at a line's end are dropped. Never
// fewer than one line.
QStringList wrappedText(const QString& text, const ReportFont& font, int width);
// How many lines wrappedText() gives, without making them.
int wrappedLineCount(const QString& text, const ReportFont& font, int width);

}  // namespace ostrelin
