/*
 * Builds the file name for a new database and empties an existing database's four tables, but only
 * while no other connection holds its file.
 */
#include "data/task_database.h"

#include "data/context.h"

#include <QDir>
#include <QFileInfo>

namespace ostrelin {

QString newDatabaseFileName(const QString& chosen) {
    const QFileInfo info(chosen);
    const QString folder = info.absolutePath();
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the file-name part is cut, so "work.v2/notes.txt" becomes "work.v2/notes.tsk" and a
    // name with no dot keeps its whole name.
    if (dot >= 0) name.truncate(dot);
    return QDir::cleanPath(folder + QLatin1Char('/') + name + QLatin1String(kDatabaseExtension));
}

bool emptyTaskDatabase(WindowContext& context) {
    TableBase* tables[] = {&context.tasks(), &context.category(), &context.owner(), &context.company()};
    for (TableBase* t : tables) t->close();
    // Another window reading the file would go on showing what is gone.
    if (connectionsTo(splitTableAddress(context.paths().tableFileName(TableId::Tasks)).filePath) > 0) return false;
    // The tables are closed first so the count sees only other users. A table that fails to open
    // stays closed and is skipped.
    for (TableBase* t : tables) t->open(OpenMode::Exclusive);
    for (TableBase* t : tables)
        if (t->isOpen()) t->empty();
    for (TableBase* t : tables) t->close();
    return true;
}

}  // namespace ostrelin
