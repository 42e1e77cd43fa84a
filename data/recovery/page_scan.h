#pragma once
// Reads the rows of a damaged SQLite file straight from its pages, for
// Repair: every table leaf page that is not on the free list is decoded,
// whatever the state of the pages above it. The pages are those SQLite
// would see: a page the file's -wal holds a committed copy of is read from
// there. Nothing here writes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>

namespace ostrelin {

struct ScannedRow {
    qint64 rowid = 0;
    // NULL, integer, real, text (blobs as QByteArray). A value the record
    // could not be read up to is empty, of the type its header gives.
    QVariantList values;
    // The table the row's page belongs to, as the file's schema names it;
    // empty when the schema or the pages above cannot tell.
    QString table;
    // The topmost page the row's page can be traced up to: rows with the
    // same tree are of one table, named or not.
    qint64 tree = 0;
    // Columns read only in part: text cut where its overflow chain breaks or
    // where it stops being UTF-8 (the value holds the part before), and the
    // values after such a cut.
    QList<int> partial;
};

// Calls onRow for each row found in a table leaf page of the file; a cell
// that cannot be decoded at all is skipped. The page size comes from the
// file's header, else from its -wal, else from what the pages look like.
// Returns false when the file cannot be read as SQLite pages at all.
bool scanLeafRows(const QString& path, const std::function<void(const ScannedRow&)>& onRow);

// How many bytes at the start of `bytes` are whole, valid UTF-8.
qsizetype validUtf8Length(QByteArrayView bytes);

}  // namespace ostrelin
