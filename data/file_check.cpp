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
    stop_.interrupt();
    thread_->wait();
    delete thread_;
}

void FileCheck::work() {
    QString problem;
    try {
        sql::Connection c(path_, sql::Connection::Mode::ReadOnly, false);
        Interruptible::Scope scope(stop_, c.handle());
        if (scope.interrupted()) return;  // the check's owner is gone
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
