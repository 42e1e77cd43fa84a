#pragma once
// Remembering and restoring a window's place in the settings file, in the
// section named after the window's procedure. Places are kept in dialog
// units of the window's font.
#include <QString>

class QWidget;

namespace ostrelin {

class PrivateProfile;

struct WindowMemoryOptions {
    bool resizable = true;
    // The frame and the task list empty their saved place first, so a window
    // closed maximized reopens maximized without a remembered normal place.
    bool clearFirst = false;
};

void restoreWindowPosition(QWidget& window, const PrivateProfile& settings, const QString& section,
                           WindowMemoryOptions options = {});
void rememberWindowPosition(const QWidget& window, PrivateProfile& settings, const QString& section,
                            WindowMemoryOptions options = {});

}  // namespace ostrelin
