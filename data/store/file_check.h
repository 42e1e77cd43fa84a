#pragma once
// Checks a database file in the background, on a connection of its own, so
// that no window waits for it: PRAGMA quick_check reads every page once.
// It starts a second after it is made, once the opening window is drawn.
#include "data/core/background_job.h"

#include <QObject>
#include <QString>
#include <functional>

namespace ostrelin {

class FileCheck : public QObject {
public:
    // `done` runs on the creating thread's event loop with the first problem
    // found, or an empty text when the file is sound (or could not be checked
    // for another reason, such as a lock).
    FileCheck(const QString& path, std::function<void(const QString& problem)> done);
    ~FileCheck() override = default;  // the job stops a check still running and waits for it
    FileCheck(const FileCheck&) = delete;
    FileCheck& operator=(const FileCheck&) = delete;

    QString path() const { return path_; }
    bool running() const { return running_; }

private:
    QString path_;
    std::function<void(const QString&)> done_;
    bool running_ = true;
    BackgroundJob job_;
};

}  // namespace ostrelin
