#pragma once
// Keeping windows where the user can see them and take hold of them: inside
// the available area (the screen without its panels and docks) of the
// screen they stand on. Every window that places itself, or is put back at
// a remembered place, goes through here.
#include <QRect>
#include <QSize>

class QWidget;

namespace ostrelin {

// The area a window may stand in: for a window inside another (a window in
// the frame's workspace) its parent's client area; else the available area
// of the screen under the window's centre, or of the screen nearest to it
// when it stands on none (a screen removed since, a place edited by hand).
QRect areaFor(const QWidget& window);

// Moves a window so that all of it, title bar and borders included, lies in
// that area. A window larger than the area is made smaller where it can be
// (not below its minimum size); one that still does not fit is put at the
// area's top left, so that its title bar shows.
void keepOnScreen(QWidget& window);

// A window's first place when nothing is remembered: `size`, made to fit,
// centred over the window of `over` (or over the screen when null).
void placeCentred(QWidget& window, QSize size, const QWidget* over);

}  // namespace ostrelin
