/*
 * Stores up to eight recent database paths in the settings file under keys File1 to File8, newest
 * first. A reopened file moves to the front of the list.
 */
#include "data/settings/recent_databases.h"

#include "data/settings/database_paths.h"

#include <QFileInfo>

namespace ostrelin {
namespace {

const QString kSection = QStringLiteral("RecentDatabases");

QString key(int i) { return QStringLiteral("File%1").arg(i + 1); }

}  // namespace

QStringList recentDatabases(const PrivateProfile& settings) {
    QStringList files;
    for (int i = 0; i < kRecentDatabases; ++i)
        if (const QString file = settings.value(kSection, key(i)).trimmed(); !file.isEmpty()) files << file;
    return files;
}

void rememberDatabase(PrivateProfile& settings, const QString& fileName) {
    if (fileName.trimmed().isEmpty()) return;
    const QString file = QFileInfo(fileName).absoluteFilePath();
    QStringList files{file};
    // Entries that name the same file as the new one by canonical path are dropped, and the list
    // is capped at eight.
    for (const QString& known : recentDatabases(settings))
        if (canonicalFilePath(known) != canonicalFilePath(file) && files.size() < kRecentDatabases) files << known;
    if (files == recentDatabases(settings)) return;  // no write when nothing moves
    // Every key is written, emptying those past the list's end, so a shorter list leaves no stale
    // entries behind.
    for (int i = 0; i < kRecentDatabases; ++i) settings.setValue(kSection, key(i), i < files.size() ? files[i] : QString());
}

}  // namespace ostrelin
