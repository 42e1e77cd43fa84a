#pragma once
// The task databases opened last, newest first (File > Open Recent), kept
// in the settings file as [RecentDatabases] File1=... File8=. A database
// named again moves to the front; the same file under another name (a
// relative path, a link) counts once.
#include "data/settings/profile.h"

#include <QStringList>

namespace ostrelin {

inline constexpr int kRecentDatabases = 8;

QStringList recentDatabases(const PrivateProfile& settings);
// Puts `fileName` (made absolute) at the front; a failed write of the
// settings file is ignored (the list is a convenience).
void rememberDatabase(PrivateProfile& settings, const QString& fileName);

}  // namespace ostrelin
