#pragma once
// Start-up and shut-down: where the settings file and the default database
// live, which database is in use, and what is written when the program ends.
#include "data/profile.h"

#include <QString>
#include <memory>

namespace ostrelin {

class DatabasePaths;

struct ProgramFiles {
    QString programDirectory;  // ends in a slash
    QString settingsFile;      // Ostrelin.ini
    QString defaultDatabase;   // Ostrelin.tsk
};

// Both files lie in the program directory; when that directory cannot be
// written to (an installed copy) they go to the per-user locations.
ProgramFiles locateProgramFiles(const QString& programDirectory);

class Startup {
public:
    Startup(ProgramFiles files, DatabasePaths& paths);
    ~Startup();

    const ProgramFiles& files() const { return files_; }
    PrivateProfile& settings() { return settings_; }
    DatabasePaths& paths() { return paths_; }

    // Reads LastDB (all blanks count as empty: the default database is used)
    // and makes it the database in use.
    void begin();
    // Makes a database the one in use: forms the table file names and writes LastDB.
    void setDatabase(const QString& fileName);
    // After a fatal failure to open the database LastDB names, points LastDB
    // at the default database so the next start works.
    void forgetFailedDatabase(const QString& failedFile);
    // Written when the frame has closed.
    void finish();

private:
    ProgramFiles files_;
    PrivateProfile settings_;
    DatabasePaths& paths_;
};

}  // namespace ostrelin
