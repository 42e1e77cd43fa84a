#include "data/file_check.h"

#include "data/sqlite.h"

#include <QThread>
#include <QTimer>

namespace ostrelin {

namespace {
// The check reads the whole file; started at once it would compete with the
// window that opened the file for the disk and the processor, so the first
// rows come first.
constexpr int kStartDelayMs = 1000;
}  // namespace

FileCheck::FileCheck(const QString& path, std::function<void(const QString&)> done)
    : path_(path), done_(std::move(done)) {
    QTimer::singleShot(kStartDelayMs, this, [this] {
        thread_ = QThread::create([this] { work(); });
        thread_->start(QThread::LowPriority);
    });
}

FileCheck::~FileCheck() {
    if (!thread_) return;  // not started yet
    {
        std::lock_guard lock(mutex_);
        if (handle_) sqlite3_interrupt(handle_);
    }
    thread_->wait();
    delete thread_;
}

void FileCheck::work() {
    QString problem;
    try {
        sql::Connection c(path_, sql::Connection::Mode::ReadOnly, false);
        // Forgets the handle before the connection closes.
        struct Published {
            FileCheck& check;
            ~Published() {
                std::lock_guard lock(check.mutex_);
                check.handle_ = nullptr;
            }
        } published{*this};
        {
            std::lock_guard lock(mutex_);
            handle_ = c.handle();
        }
        sqlite3_busy_timeout(c.handle(), 5000);
        auto check = c.prepare(QStringLiteral("PRAGMA quick_check(1)"));
        if (check.step() && check.text(0) != QLatin1String("ok")) problem = check.text(0);
    } catch (const sql::Error& e) {
        if (sql::isDamage(e.code())) problem = e.text();
    }
    QMetaObject::invokeMethod(this, [this, problem] {
        running_ = false;
        if (done_) done_(problem);
    }, Qt::QueuedConnection);
}

}  // namespace ostrelin
