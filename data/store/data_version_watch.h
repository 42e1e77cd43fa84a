#pragma once
// Tells whether a database file has changed since the last look: a commit
// by any other connection, of this program (another window, a background
// job) or of another program (a second copy, the sqlite3 tool). It reads
// SQLite's data version on a read-only connection of its own, which costs
// a few microseconds, so a window may look often.
#include "data/core/sqlite.h"

#include <memory>

namespace ostrelin {

class DataVersionWatch {
public:
    // Never throws: a file it cannot open or read is looked at again at the
    // next call, and counts as unchanged meanwhile.
    explicit DataVersionWatch(QString path);
    ~DataVersionWatch();

    // True once for each look that finds a change since the one before
    // (the first look only sets the mark). A file replaced by another
    // program since the last look counts as changed.
    bool changed();

private:
    bool open();

    QString path_;
    std::unique_ptr<sql::Connection> connection_;
    qint64 version_ = -1;  // -1: no mark yet
    bool replaced_ = false;  // the file was replaced since the last look
};

}  // namespace ostrelin
