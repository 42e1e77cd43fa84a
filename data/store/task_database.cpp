/*
 * Names new task database files and counts the tasks in an existing one. Counting opens the file
 * read-only, and any sql::Error becomes -1.
 */
#include "data/store/task_database.h"

#include "data/store/context.h"
#include "data/core/sqlite.h"

#include <QDir>
#include <QFileInfo>

namespace ostrelin {

QString newDatabaseFileName(const QString& chosen) {
    const QFileInfo info(chosen);
    const QString folder = info.absolutePath();
    QString name = info.fileName();
    // Only the file-name part is searched for a dot, so a dot in a folder name is kept:
    // "a.b/plan.txt" gives ".../a.b/plan.tsk".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    return QDir::cleanPath(folder + QLatin1Char('/') + name + QLatin1String(kDatabaseExtension));
}

QString unusedDatabaseFileName(const QString& folder) {
    const QDir dir(folder);
    QString name = QStringLiteral("New Tasks") + QLatin1String(kDatabaseExtension);
    // Tries 2, 3, ... until no file has that name, so the first free one is offered.
    for (int n = 2; QFileInfo::exists(dir.filePath(name)); ++n)
        name = QStringLiteral("New Tasks %1").arg(n) + QLatin1String(kDatabaseExtension);
    return QDir::cleanPath(dir.absoluteFilePath(name));
}

qint64 countTasksIn(const QString& path) {
    try {
        sql::Connection c(path, sql::Connection::Mode::ReadOnly, false);
        auto count = c.prepare(QStringLiteral("SELECT count(*) FROM Tasks"));
        // No result row gives -1, the same as a failed open or read.
        return count.step() ? count.integer(0) : -1;
    } catch (const sql::Error&) {
        return -1;
    }
}

}  // namespace ostrelin
