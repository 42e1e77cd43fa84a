/*
 * Saves and restores a window's place under the Maximize, XPos, YPos, Width and Height keys of a
 * profile section, with values converted through DialogUnits. Restoring needs Maximize to read Yes
 * or No. It applies the normal place and size first, brings them back on screen, and only then
 * maximizes. Remembering writes the same keys.
 */
#include "ui/window_memory.h"

#include "data/settings/profile.h"
#include "ui/dialog_units.h"
#include "ui/on_screen.h"

#include <QWidget>

namespace ostrelin {
namespace {
const QString kMaximize = QStringLiteral("Maximize");
const QString kXPos = QStringLiteral("XPos");
const QString kYPos = QStringLiteral("YPos");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");

}  // namespace

void restoreWindowPosition(QWidget& w, const PrivateProfile& s, const QString& section,
                           WindowMemoryOptions options) {
    const QString maximize = s.value(section, kMaximize);
    // A missing or unreadable Maximize value leaves the window exactly as it is.
    if (maximize != QLatin1String("Yes") && maximize != QLatin1String("No")) return;
    // Maximizing is dropped first, so that the move and resize apply to the normal geometry.
    w.setWindowState(w.windowState() & ~Qt::WindowMaximized);
    const QString x = s.value(section, kXPos);
    // With no XPos the current place stays, but Maximize still applies.
    if (!x.trimmed().isEmpty()) {
        const DialogUnits du(w);
        // Text that is not a number reads as 0.
        w.move(du.x(x.trimmed().toInt()), du.y(s.value(section, kYPos).trimmed().toInt()));
        const int width = s.value(section, kWidth).trimmed().toInt();
        const int height = s.value(section, kHeight).trimmed().toInt();
        // A size below the window's minimum (a settings file edited by hand) is raised to it.
        if (options.resizable && width > 0 && height > 0)
            w.resize(QSize(du.x(width), du.y(height)).expandedTo(w.minimumSize()).expandedTo(w.minimumSizeHint()));
        // A place on a screen removed since, or edited by hand, comes back on screen.
        keepOnScreen(w);
    }
    // Maximizing last means that leaving the maximized state returns the window to the place just
    // restored.
    if (maximize == QLatin1String("Yes")) w.setWindowState(w.windowState() | Qt::WindowMaximized);
}

void rememberWindowPosition(const QWidget& w, PrivateProfile& s, const QString& section,
                            WindowMemoryOptions options) {
    // Blanked keys make the next restore skip the place and apply only Maximize.
    if (options.clearFirst)
        for (const QString& key : {kXPos, kYPos, kHeight, kWidth}) s.setValue(section, key, QString());
    // A minimized window writes nothing more, so the earlier or cleared values stay.
    if (w.isMinimized()) return;
    const bool maximized = w.isMaximized();
    s.setValue(section, kMaximize, maximized ? QStringLiteral("Yes") : QStringLiteral("No"));
    // A maximized window writes only Maximize=Yes; its place keys keep older values unless they
    // were cleared first.
    if (maximized) return;
    const DialogUnits du(w);
    s.setValue(section, kXPos, QString::number(du.unitsX(w.x())));
    s.setValue(section, kYPos, QString::number(du.unitsY(w.y())));
    // Without resizable, no size is saved, and restoring with the same option ignores any stored
    // size.
    if (options.resizable) {
        s.setValue(section, kHeight, QString::number(du.unitsY(w.height())));
        s.setValue(section, kWidth, QString::number(du.unitsX(w.width())));
    }
}

}  // namespace ostrelin
