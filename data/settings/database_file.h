#pragma once
// What a file is before anything opens it: a task database of this program
// (our application id in the SQLite header), an empty file, or something else.
#include <QString>

namespace ostrelin {

constexpr quint32 kApplicationId = 0x4F535452;  // "OSTR" in the file header

// Checks the first bytes of a file: empty, a task database, or something
// else. Anything that is not a regular file (a folder, a named pipe, a
// device, a socket) is foreign and is never opened, so it cannot block.
enum class FileKind { Missing, Empty, TaskDatabase, Foreign, Unreadable };
FileKind inspectDatabaseFile(const QString& path, QString* why = nullptr);

}  // namespace ostrelin
