#pragma once
// A window context: what one window thread of the program owns. Each context
// has its own table instances (and so its own SQLite connections and record
// buffers) and its own pending request and response.
#include "data/settings/database_file.h"
#include "data/settings/database_paths.h"
#include "data/store/file_check.h"
#include "data/core/messages.h"
#include "data/store/table_manager.h"

#include <QHash>
#include <functional>
#include <memory>
#include <vector>

namespace ostrelin {

enum class Request { None = 0, Insert = 1, Change = 2, Delete = 3, Select = 4, View = 6 };
enum class Response { None = 0, Completed = 1, Cancelled = 2 };

class WindowContext {
public:
    explicit WindowContext(MessageSink& messages, DatabasePaths& paths = processPaths());
    ~WindowContext();
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    TasksTable& tasks() { return *tasks_; }
    LookupTable& category() { return *category_; }
    LookupTable& owner() { return *owner_; }
    LookupTable& company() { return *company_; }
    // The archive twins: the same tables, opened a second time.
    TasksTable& tasksArchive() { return *tasksArchive_; }
    LookupTable& categoryArchive() { return *categoryArchive_; }
    LookupTable& ownerArchive() { return *ownerArchive_; }
    LookupTable& companyArchive() { return *companyArchive_; }

    // A caller leaves a request, calls a procedure, then reads the response.
    void setRequest(Request request) { request_ = request; }
    Request request() const { return request_; }
    // Taken by the called procedure on entry: clears both pending values.
    Request takeRequest();
    void setResponse(Response response) { response_ = response; }
    Response response() const { return response_; }

    MessageSink& messages() const { return messages_; }
    DatabasePaths& paths() const { return paths_; }

    // The connection this context's tables share for one database file.
    struct FileOpen {
        std::shared_ptr<sql::Connection> connection;
        bool created = false;  // the file did not exist before
    };
    FileOpen openFile(const QString& path, bool wantWrite, bool quiet, const QString& address);

    // SQLite found the file damaged (on a read, a write or the check after
    // an open). The user sees "Invalid Key" and the keys are rebuilt; when
    // that does not cure the file, a message says it is damaged and offers
    // Repair. Said once per file and process, not for every failing read.
    // True when rebuilding the keys cured the file (the read may be repeated).
    bool reportDamage(const QString& path, const QString& address, const QString& errorText);
    // The keys of a table of ours in the file of `c` (named by the table
    // address `address`) are not as we make them: keeps a copy of the file
    // (keepSafetyCopy), tells the user with "Invalid Key" (saying where the
    // copy is), and rebuilds the keys of every table of ours in the file that
    // differ, so one copy serves them all. False when the keys were not
    // rebuilt; `error` says why (the file is read-only, no copy could be
    // kept, what SQLite said).
    bool rebuildKeys(sql::Connection& c, const QString& address, QString& error);
    // Whether the check started after an open is still reading the file.
    bool fileCheckRunning() const;
    // Stops the checks still reading, before a file is replaced or emptied:
    // their read would keep Repair from holding the file alone.
    void stopFileChecks();

private:
    void startFileCheck(const QString& path, const QString& address);

    MessageSink& messages_;
    DatabasePaths& paths_;
    Request request_ = Request::None;
    Response response_ = Response::None;
    QHash<QString, std::weak_ptr<sql::Connection>> connections_;
    std::vector<std::unique_ptr<FileCheck>> checks_;
    int checkReports_ = 0;  // checks reporting damage right now
    std::unique_ptr<TasksTable> tasks_, tasksArchive_;
    std::unique_ptr<LookupTable> category_, owner_, company_;
    std::unique_ptr<LookupTable> categoryArchive_, ownerArchive_, companyArchive_;
};


// Which file a path names (device and inode); invalid when nothing is there.
struct FileIdentity {
    quint64 device = 0, inode = 0;
    bool valid = false;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity fileIdentity(const QString& path);

// Told (with the database file's path) when a table found that another
// program had put a new file in place of the one it opened, and opened the
// new one. One handler per process (the frame's); none by default.
void setReplacedDatabaseHandler(std::function<void(const QString& path)> handler);
void noticeReplacedDatabase(const QString& path);

// How many connections of this process (any window context) have the file open.
int connectionsTo(const QString& path);
// Forgets that damage was reported for a file (it was repaired or replaced).
void forgetDamage(const QString& path);
// Makes the SQL function ostrelin_fold (foldedText) known to a connection;
// it is used to fold rows again and never stored in the file's schema.
void registerSqlFunctions(sql::Connection& c);

// PRAGMA user_version of our files (see data/migrations.h).
constexpr int kSchemaVersion = 4;

}  // namespace ostrelin
