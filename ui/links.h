#pragma once
// The program's e-mail and web addresses, opened through the desktop.
#include <QString>

namespace ostrelin {

inline const QString kMakerDomain = QStringLiteral("ostrelin.example");
inline const QString kMakerEmail = QStringLiteral("support@ostrelin.example");
inline const QString kMakerWeb = QStringLiteral("https://www.ostrelin.example/");
inline const QString kMakerWebShown = QStringLiteral("www.ostrelin.example");  // fits the about box

// Asks the desktop to open them; a failure is ignored (nothing to do about it).
void openEmailLink();
void openWebLink();

}  // namespace ostrelin
