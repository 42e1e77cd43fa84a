#pragma once
// Colours that the windows ask for by value (a blue link, a red warning),
// kept readable whatever palette the desktop gives the program.
#include <QColor>
#include <QString>

class QWidget;

namespace ostrelin {

// The red that marks what is overdue (and a high priority): in the task
// list, on the task form and in the reports.
inline QColor overdueRed() { return QColor(255, 0, 0); }

// How far apart two colours stand for the eye: 1 (the same) to 21 (black
// on white), from their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);

// `wanted` when it stands out from `background` well enough (a ratio of 3),
// as it does on the usual light window; on a background it would vanish
// into (a dark palette), the nearest lighter or darker shade that does.
QColor readableOn(const QColor& wanted, const QColor& background);

// A style sheet with each text colour it names ("color: #1d4f80") made
// readable on `background`, as readableOn() does; other rules unchanged.
QString readableStyleSheet(const QString& css, const QColor& background);

// Gives `label` the text colour `wanted`, made readable on its window's background.
void setTextColour(QWidget* label, const QColor& wanted);

// For controls drawn on a surface of fixed light colours: their text stays
// dark whatever the palette (light text on a light surface cannot be read).
void keepDarkText(QWidget* control);

}  // namespace ostrelin
