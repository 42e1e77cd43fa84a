#pragma once
// Reads the rows of a damaged SQLite file straight from its pages, for
// Repair: every table leaf page that is not on the free list is decoded,
// whatever the state of the pages above it. Nothing here writes.
#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <functional>

namespace ostrelin {

struct ScannedRow {
    qint64 rowid = 0;
    QVariantList values;  // NULL, integer, real, text (blobs as QByteArray)
};

// Calls onRow for each row found in a table leaf page of the file; a cell
// that cannot be decoded is skipped. Returns false when the file cannot be
// read at all (no SQLite header).
bool scanLeafRows(const QString& path, const std::function<void(const ScannedRow&)>& onRow);

}  // namespace ostrelin
