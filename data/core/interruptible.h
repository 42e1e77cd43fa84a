#pragma once
// Lets one thread stop the SQLite work another thread does on a connection
// of its own: the working thread holds a Scope while its connection is open;
// interrupt() stops the statement running on it now, and a Scope opened after
// the stop reports it at once, so work that had not begun never does.
#include <mutex>

struct sqlite3;

namespace ostrelin {

class Interruptible {
public:
    void interrupt();

    class Scope {
    public:
        Scope(Interruptible& owner, sqlite3* handle);
        ~Scope();  // before the connection closes
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        bool interrupted() const { return interrupted_; }  // stopped before the work began

    private:
        Interruptible& owner_;
        bool interrupted_;
    };

private:
    std::mutex mutex_;
    sqlite3* handle_ = nullptr;
    bool interrupted_ = false;
};

}  // namespace ostrelin
