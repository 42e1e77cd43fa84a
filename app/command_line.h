#pragma once
// The program's command line:
//   ostrelin [FILE.tsk]                 opens the task database in the main window
//   ostrelin --report detail|summary --order 1..7 [--filter EXPR] --pdf OUT.pdf [DATABASE]
//                                       writes a report as a PDF without a window
//   ostrelin --export csv|ics OUT [--filter EXPR] [DATABASE]
//                                       writes the tasks to a file; the database is only read
//   ostrelin --import FILE [DATABASE]   adds the tasks of a CSV or iCalendar file
//   ostrelin --sync-setup URL USER [DATABASE]
//                                       binds the database to a task collection on a
//                                       CalDAV server (the password on standard input)
//   ostrelin --sync [--allow-deletions] [DATABASE]
//                                       syncs the database with its collection
//   ostrelin --help | --version
#include <QString>
#include <QStringList>

namespace ostrelin {

struct CommandLine {
    enum class Kind { Window, Report, Export, Import, Sync, SyncSetup, Help, Version, Error };
    Kind kind = Kind::Window;
    QString database;  // absolute; empty: the database in use
    QString text;      // Help: the help text; Version: the version line; Error: what is wrong
    // Report only, as given (checked when the report runs).
    QString style, order, filter, pdf;
    // Export: the format word and the file to write (filter as above); Import: the file to read.
    QString format, exchangeFile;
    // SyncSetup: the collection's address and the user; Sync: whether many deletions may go ahead.
    QString collection, user;
    bool allowDeletions = false;
};

// Reads the arguments (the program's name first). Qt's own options
// (-platform, -style, ...) are passed over: the application object takes them.
CommandLine parseCommandLine(const QStringList& arguments);

// Writes a report to a PDF; makes its own application object. Returns the exit status.
int runReport(int argc, char* argv[], const CommandLine& line);

// Exports or imports tasks; makes its own application object (no display
// needed). Returns the exit status: 0 done; 1 failed, nothing changed;
// 3 imported, but some rows were skipped (listed on stderr).
int runExport(int argc, char* argv[], const CommandLine& line);
int runImport(int argc, char* argv[], const CommandLine& line);

// The task database a command works on: the one named, or the one in use.
// False (said on stderr) when it is missing or not a task database.
bool commandDatabase(const CommandLine& line, QString& database);

}  // namespace ostrelin
