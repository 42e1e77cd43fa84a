#pragma once
// A window context: what one window thread of the program owns. Each context
// has its own table instances (and so its own SQLite connections and record
// buffers) and its own pending request and response.
#include "data/database_paths.h"
#include "data/messages.h"
#include "data/table_manager.h"

#include <QHash>
#include <memory>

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

private:
    MessageSink& messages_;
    DatabasePaths& paths_;
    Request request_ = Request::None;
    Response response_ = Response::None;
    QHash<QString, std::weak_ptr<sql::Connection>> connections_;
    std::unique_ptr<TasksTable> tasks_, tasksArchive_;
    std::unique_ptr<LookupTable> category_, owner_, company_;
    std::unique_ptr<LookupTable> categoryArchive_, ownerArchive_, companyArchive_;
};

// Checks the first bytes of a file: empty, a task database, or something else.
enum class FileKind { Missing, Empty, TaskDatabase, Foreign, Unreadable };
FileKind inspectDatabaseFile(const QString& path, QString* why = nullptr);

constexpr quint32 kApplicationId = 0x4F535452;  // "OSTR" in the file header
constexpr int kSchemaVersion = 1;

}  // namespace ostrelin
