#pragma once
// Work on a thread of its own for an owner on another thread (a window, a
// context). The owner is the thread that makes the job: it may stop the
// work, read how far it has come, and hears that it ended from its own
// event loop, never from the worker. Destroying the job stops the work and
// waits for it; an end not yet delivered is dropped then, unheard.
#include "data/core/interruptible.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace ostrelin {

class BackgroundJob {
public:
    // What the work is given, on its own thread.
    struct Control {
        const std::atomic<bool>& stop;  // set by stop(): end soon
        std::atomic<qint64>& progress;  // how far the work has come, in its own units
        // The work holds a Scope of this on the connection it runs statements
        // on, so that stop() interrupts the statement running on it.
        Interruptible& statements;
    };

    BackgroundJob() = default;
    ~BackgroundJob();  // stop(), then waits for the work
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Runs `work(Control&)` on a new thread; once per job. When it has
    // returned, `done` is called on the owner's thread from its event loop,
    // with what `work` returned (nothing when it returns void), unless the
    // job was destroyed first. `work` must not throw, and must look at the
    // stop flag or hold a Scope often enough for stop() to end it soon.
    // `done` must not destroy the job.
    template <class Work, class Done>
    void start(Work work, Done done, QThread::Priority priority = QThread::InheritPriority);

    // Sets the stop flag and interrupts the statement running under a
    // Scope; returns at once. Safe from any thread.
    void stop();
    // Returns once the work has returned (at once if it never started).
    // Does not stop it; `done` still comes from the event loop.
    void wait();
    qint64 progress() const { return progress_.load(); }

private:
    void run(std::function<void(Control&)> work, std::function<void()> done, QThread::Priority priority);

    QObject receiver_;  // on the owner's thread; the posted end dies with it
    std::atomic<bool> stop_{false};
    std::atomic<qint64> progress_{0};
    Interruptible statements_;
    std::unique_ptr<QThread> thread_;
};

template <class Work, class Done>
void BackgroundJob::start(Work work, Done done, QThread::Priority priority) {
    using Result = std::invoke_result_t<Work&, Control&>;
    if constexpr (std::is_void_v<Result>) {
        run(std::move(work), std::move(done), priority);
    } else {
        // Written by the worker before it posts its end; read after that.
        auto result = std::make_shared<std::optional<Result>>();
        run([work = std::move(work), result](Control& control) mutable { result->emplace(work(control)); },
            [done = std::move(done), result]() mutable { done(std::move(**result)); }, priority);
    }
}

}  // namespace ostrelin
