#pragma once
// Reading a file the user names (an import) without being caught by what
// only looks like one: a read from a named pipe or a terminal can wait for
// good, and a device such as /dev/zero never ends. Only regular files are
// opened, and they are looked at before anything could block.
#include "data/core/status.h"

#include <QString>

class QFile;

namespace ostrelin {

// What a file-system entry is when it is not a regular file, from its
// st_mode: "a folder", "a named pipe", "a socket", "a device" or "something
// other than a file"; empty for a regular file.
QString nonFileKind(unsigned mode);

// Ok when `path` (links followed) is a regular file. Refused, saying which
// kind, when it is anything else ("PATH cannot be read: it is a named
// pipe"); Io when it cannot be looked at (missing, no permission). Opens
// nothing, so it cannot block.
Status checkReadableFile(const QString& path);

// checkReadableFile, then opens `path` into `file` for reading. The open
// itself cannot block either: should the path have become a pipe since the
// check, the open does not wait for a writer, and what was opened is
// refused unless it is a regular file.
Status openReadableFile(const QString& path, QFile& file);

}  // namespace ostrelin
