/*
 * Keeps windows inside the area they may stand in: a child inside its parent, a top-level window
 * inside the available area of one screen. Each frame is taken as a rectangle whose top-left is
 * the window's pos() and whose size is the client size plus the frameMargins estimate. areaFor
 * picks the area by the frame's centre. fitInto shrinks a window within its minimum and maximum
 * sizes, keepOnScreen clamps its position, and placeCentred combines both around an owner window
 * or a screen.
 */
#include "ui/on_screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace ostrelin {
namespace {

// How far inner lies inside outer on each side: a frame at (100,70) sized 810x630 around a client
// at (105,100) sized 800x595 gives left 5, top 30, right 5, bottom 5.
QMargins operator-(const QRect& outer, const QRect& inner) {
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// The title bar and borders the window system puts round a window. Known
// once a window is on screen; before that, those of a window that is, and
// failing that a title bar as high as the style draws its own.
QMargins frameMargins(const QWidget& w) {
    const Qt::WindowType type = w.windowType();
    // Child widgets, frameless windows, splash screens, popups and tooltips get no decorations, so
    // their margins are zero.
    if (!w.isWindow() || (w.windowFlags() & Qt::FramelessWindowHint) || type == Qt::SplashScreen ||
        type == Qt::Popup || type == Qt::ToolTip)
        return {};
    const QMargins own = w.frameGeometry() - w.geometry();
    // Before the window is shown its frame equals its geometry, the margins come out null, and the
    // next guesses are used.
    if (!own.isNull()) return own;
    // Takes the margins of the first other visible top-level window that has a real frame.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &w || !other->isVisible()) continue;
        const QMargins m = other->frameGeometry() - other->geometry();
        if (!m.isNull()) return m;
    }
    // Last guess: the style's MDI frame width on three sides and its title bar height on top.
    const int border = w.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &w);
    return {border, w.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w), border, border};
}

qint64 distance(const QRect& a, const QPoint& p) {
    const QPoint d = a.center() - p;
    // Squared distance between the rectangle's centre and the point, computed in 64 bits so that
    // large coordinates cannot overflow int: an offset of (3000,4000) gives 25,000,000.
    return qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
}

QSize marginSize(const QMargins& m) { return {m.left() + m.right(), m.top() + m.bottom()}; }

// Makes a window no larger than the area, where its minimum size allows.
void fitInto(QWidget& w, const QRect& area, const QMargins& margins) {
    // Area 1920x1040 with margins 5,30,5,5 leaves room for a 1910x1005 client.
    const QSize room = area.size() - marginSize(margins);
    if (w.width() > room.width() || w.height() > room.height())
        w.resize(w.size().boundedTo(room).expandedTo(w.minimumSize()).boundedTo(w.maximumSize()));
}

}  // namespace

QRect areaFor(const QWidget& w) {
    // The parent's rect is in the parent's own coordinates, the same ones the child's pos() uses.
    if (!w.isWindow() && w.parentWidget()) return w.parentWidget()->rect();
    const QRect frame(w.pos(), w.size() + marginSize(frameMargins(w)));
    const QList<QScreen*> screens = QGuiApplication::screens();
    // With no screen, keepOnScreen gets an empty area and leaves the window alone.
    if (screens.isEmpty()) return {};
    if (QScreen* under = QGuiApplication::screenAt(frame.center())) return under->availableGeometry();
    const auto nearer = [&](const QScreen* a, const QScreen* b) {
        return distance(a->availableGeometry(), frame.center()) < distance(b->availableGeometry(), frame.center());
    };
    // Equally near screens resolve to the earlier one in the list, since min_element keeps the
    // first minimum.
    return (*std::min_element(screens.begin(), screens.end(), nearer))->availableGeometry();
}

void keepOnScreen(QWidget& w) {
    const QRect area = areaFor(w);
    if (area.isEmpty()) return;
    const QMargins margins = frameMargins(w);
    fitInto(w, area, margins);
    // The frame is measured again because fitInto may have changed the size.
    const QRect frame(w.pos(), w.size() + marginSize(margins));
    // The upper bound never drops below the left edge, which keeps std::clamp valid and puts a
    // too-wide frame at the left. Area 0..1919, frame 810 wide at x 1500: the bound is 1110, so x
    // becomes 1110.
    const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() - frame.width() + 1));
    const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1));
    if (QPoint(x, y) != w.pos()) w.move(x, y);
}

void placeCentred(QWidget& w, QSize size, const QWidget* over) {
    const QWidget* owner = over ? over->window() : nullptr;
    // An owner that is hidden, or has no size yet, is replaced by its screen, or by the primary
    // screen when there is no owner.
    QRect around = owner && owner->isVisible() ? owner->frameGeometry() : QRect();
    if (around.isEmpty()) {
        const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen) around = screen->availableGeometry();
    }
    const QMargins margins = frameMargins(w);
    const auto centre = [&] {
        const QSize frame = w.size() + marginSize(margins);
        w.move(around.center() - QPoint(frame.width() / 2, frame.height() / 2));
    };
    w.resize(size);
    // Centring first means areaFor picks the screen the window will stand on; it is centred again
    // because fitInto may shrink it.
    centre();
    fitInto(w, areaFor(w), margins);
    centre();
    keepOnScreen(w);
}

}  // namespace ostrelin
