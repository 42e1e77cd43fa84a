#pragma once
// Start-up and shut-down: where the settings file and the default database
// live, which database is in use, and what is written when the program ends.
#include "data/settings/profile.h"

#include <QString>
#include <memory>

namespace ostrelin {

class DatabasePaths;
struct Message;

struct ProgramFiles {
    QString programDirectory;  // ends in a slash
    QString settingsFile;      // Ostrelin.ini
    QString defaultDatabase;   // Ostrelin.tsk
    QString shippedSettings;   // an installed copy's own Ostrelin.ini, read for what the settings file lacks
};

// Both files lie in the per-user locations (the configuration and the data
// folder), unless a settings file already stands in the program directory
// and that directory can be written to: then both lie there, as the user
// chose. A settings file beside a program that cannot write there (an
// installed copy) is the starting point of the per-user one.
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
    // Before a fatal message about the database LastDB names is shown: unless
    // the failure was a lock (which passes), LastDB is pointed at the default
    // database so the next start works. Returns the sentence that tells the
    // user so, to add to the message (empty when LastDB stays).
    QString afterFatalFailure(const Message& message);
    // Written when the frame has closed.
    void finish();

private:
    ProgramFiles files_;
    PrivateProfile settings_;
    DatabasePaths& paths_;
};

}  // namespace ostrelin
