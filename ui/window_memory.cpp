#include "ui/window_memory.h"

#include "data/profile.h"
#include "ui/dialog_units.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ostrelin {
namespace {
const QString kMaximize = QStringLiteral("Maximize");
const QString kXPos = QStringLiteral("XPos");
const QString kYPos = QStringLiteral("YPos");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");

// The areas a window may stand in: its parent's client area for a window
// inside the frame's workspace, else each screen's.
QList<QRect> reachableAreas(const QWidget& w) {
    if (!w.isWindow() && w.parentWidget()) return {w.parentWidget()->rect()};
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    return areas;
}

// A remembered place that lies outside every screen (a screen removed since,
// a settings file edited by hand) is moved onto the nearest one.
void keepReachable(QWidget& w) {
    const QList<QRect> areas = reachableAreas(w);
    if (areas.isEmpty()) return;
    const QRect frame(w.pos(), w.frameGeometry().size());
    // Enough of the title bar must show to take hold of the window.
    const QRect grip(frame.topLeft(), QSize(std::min(frame.width(), 48), 16));
    for (const QRect& area : areas)
        if (area.intersects(grip)) return;
    const auto distance = [&](const QRect& area) {
        const QPoint d = area.center() - grip.center();
        return qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
    };
    const QRect area = *std::min_element(areas.begin(), areas.end(),
                                         [&](const QRect& a, const QRect& b) { return distance(a) < distance(b); });
    if (area.isEmpty()) return;
    const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() - frame.width() + 1));
    const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1));
    w.move(x, y);
}
}  // namespace

void restoreWindowPosition(QWidget& w, const PrivateProfile& s, const QString& section,
                           WindowMemoryOptions options) {
    const QString maximize = s.value(section, kMaximize);
    if (maximize != QLatin1String("Yes") && maximize != QLatin1String("No")) return;
    w.setWindowState(w.windowState() & ~Qt::WindowMaximized);
    const QString x = s.value(section, kXPos);
    if (!x.trimmed().isEmpty()) {
        const DialogUnits du(w);
        w.move(du.x(x.trimmed().toInt()), du.y(s.value(section, kYPos).trimmed().toInt()));
        const int width = s.value(section, kWidth).trimmed().toInt();
        const int height = s.value(section, kHeight).trimmed().toInt();
        // A size below the window's minimum (a settings file edited by hand) is raised to it.
        if (options.resizable && width > 0 && height > 0)
            w.resize(QSize(du.x(width), du.y(height)).expandedTo(w.minimumSize()).expandedTo(w.minimumSizeHint()));
        keepReachable(w);
    }
    if (maximize == QLatin1String("Yes")) w.setWindowState(w.windowState() | Qt::WindowMaximized);
}

void rememberWindowPosition(const QWidget& w, PrivateProfile& s, const QString& section,
                            WindowMemoryOptions options) {
    if (options.clearFirst)
        for (const QString& key : {kXPos, kYPos, kHeight, kWidth}) s.setValue(section, key, QString());
    if (w.isMinimized()) return;
    const bool maximized = w.isMaximized();
    s.setValue(section, kMaximize, maximized ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (maximized) return;
    const DialogUnits du(w);
    s.setValue(section, kXPos, QString::number(du.unitsX(w.x())));
    s.setValue(section, kYPos, QString::number(du.unitsY(w.y())));
    if (options.resizable) {
        s.setValue(section, kHeight, QString::number(du.unitsY(w.height())));
        s.setValue(section, kWidth, QString::number(du.unitsX(w.width())));
    }
}

}  // namespace ostrelin
