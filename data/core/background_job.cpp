#include "data/core/background_job.h"

namespace ostrelin {

BackgroundJob::~BackgroundJob() {
    stop();
    wait();
}

void BackgroundJob::run(std::function<void(Control&)> work, std::function<void()> done, QThread::Priority priority) {
    Q_ASSERT(!thread_);
    thread_.reset(QThread::create([this, work = std::move(work), done = std::move(done)]() mutable {
        Control control{stop_, progress_, statements_};
        work(control);
        // Queued to receiver_, so a job destroyed meanwhile takes it along.
        QMetaObject::invokeMethod(&receiver_, [this, done = std::move(done)] {
            wait();  // the worker is only returning now
            done();
        }, Qt::QueuedConnection);
    }));
    thread_->start(priority);
}

void BackgroundJob::stop() {
    stop_ = true;
    statements_.interrupt();
}

void BackgroundJob::wait() {
    if (thread_) thread_->wait();
}

}  // namespace ostrelin
