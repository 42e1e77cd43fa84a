#include "data/store/file_check.h"

#include "data/core/sqlite.h"

#include <QTimer>

namespace ostrelin {

namespace {
// The check reads the whole file; started at once it would compete with the
// window that opened the file for the disk and the processor, so the first
// rows come first.
constexpr int kStartDelayMs = 1000;

// The first problem PRAGMA quick_check finds; empty when there is none, or
// when the file could not be checked for another reason.
QString check(const QString& path, BackgroundJob::Control& control) {
    try {
        sql::Connection c(path, sql::Connection::Mode::ReadOnly, false);
        Interruptible::Scope scope(control.statements, c.handle());
        if (scope.interrupted()) return {};  // the check's owner is gone
        sqlite3_busy_timeout(c.handle(), 5000);
        auto check = c.prepare(QStringLiteral("PRAGMA quick_check(1)"));
        if (check.step() && check.text(0) != QLatin1String("ok")) return check.text(0);
    } catch (const sql::Error& e) {
        if (sql::isDamage(e.code())) return e.text();
    }
    return {};
}
}  // namespace

FileCheck::FileCheck(const QString& path, std::function<void(const QString&)> done)
    : path_(path), done_(std::move(done)) {
    QTimer::singleShot(kStartDelayMs, this, [this] {
        job_.start([path = path_](BackgroundJob::Control& control) { return check(path, control); },
                   [this](const QString& problem) {
                       running_ = false;
                       if (done_) done_(problem);
                   },
                   QThread::LowPriority);
    });
}

}  // namespace ostrelin
