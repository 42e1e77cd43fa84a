/*
 * Keeps the process-wide database file name and the four table addresses built from it, each
 * formed as the stored path text, the "\!" separator and a table name. splitTableAddress takes
 * such an address apart again, and canonicalFilePath gives one comparable name per file.
 */
#include "data/settings/database_paths.h"

#include <QDir>
#include <QFileInfo>

namespace ostrelin {

namespace {
const QString kSeparator = QStringLiteral("\\!");
}

QString tableAddress(const QString& databasePath, const QString& tableName) {
    return storedText(databasePath, int(databasePath.size())) + kSeparator + tableName;
}

TableAddress splitTableAddress(const QString& address) {
    // The last separator is used, so a path that itself contains "\!" still splits before the
    // table name; with no separator the whole text is the file path and the table name is empty.
    const qsizetype at = address.lastIndexOf(kSeparator);
    if (at < 0) return {address, QString()};
    return {address.left(at), address.mid(at + kSeparator.size())};
}

void DatabasePaths::setFileName(const QString& fileName) {
    fileName_ = fileName;
    for (TableId id : {TableId::Tasks, TableId::Category, TableId::Owner, TableId::Company})
        tableNames_[static_cast<int>(id)] = tableAddress(fileName, tableDef(id).name);
}

void DatabasePaths::setTableFileName(TableId id, const QString& address) {
    tableNames_[static_cast<int>(id)] = address;
}

QString canonicalFilePath(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    // For a file not yet created, the folder is resolved instead and the name appended; if the
    // folder is missing too, the path is only made absolute and cleaned.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

DatabasePaths& processPaths() {
    static DatabasePaths paths;
    return paths;
}

}  // namespace ostrelin
