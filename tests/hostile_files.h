#pragma once
// Things with a file's name that an import must refuse without reading:
// a named pipe, a device that never ends, a folder, a socket. A reader that
// wrongly opens one must not hang the test: the pipe gets a writer that lets
// every reader through at once with an end of file.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace ostrelin::test {

// A named pipe at `path` with a thread that opens it for writing whenever a
// reader opens it and closes it again, so that a reader which opens it (it
// should not) sees an end of file instead of waiting for good.
class PipeWithWriter {
public:
    explicit PipeWithWriter(const QString& path) : path_(QFile::encodeName(path)) {
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        if (made_)
            writer_ = std::thread([this] {
                while (!done_) {
                    const int fd = ::open(path_.constData(), O_WRONLY);  // waits for a reader
                    if (fd >= 0) ::close(fd);
                    std::this_thread::yield();
                }
            });
    }
    ~PipeWithWriter() {
        if (!made_) return;
        done_ = true;
        // A reader of our own lets the writer's last open return.
        const int reader = ::open(path_.constData(), O_RDONLY | O_NONBLOCK);
        writer_.join();
        if (reader >= 0) ::close(reader);
    }
    bool made() const { return made_; }

private:
    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> done_{false};
    std::thread writer_;
};

// A listening Unix socket at `path`, closed with this object.
class SocketFile {
public:
    explicit SocketFile(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (fd_ < 0 || size_t(name.size()) >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        made_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
    }
    ~SocketFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool made() const { return made_; }

private:
    int fd_ = -1;
    bool made_ = false;
};

// The hostile things by name, made in `dir` while this lives: "a named
// pipe", "a device that never ends" (/dev/zero), "a folder", "a socket".
class HostileFile {
public:
    HostileFile(const QTemporaryDir& dir, const QString& kind) {
        if (kind == QLatin1String("a named pipe")) {
            path_ = dir.filePath(QStringLiteral("pipe.csv"));
            pipe_ = std::make_unique<PipeWithWriter>(path_);
            made_ = pipe_->made();
        } else if (kind == QLatin1String("a device that never ends")) {
            path_ = QStringLiteral("/dev/zero");
            made_ = true;
        } else if (kind == QLatin1String("a folder")) {
            path_ = dir.filePath(QStringLiteral("folder.ics"));
            made_ = QDir(dir.path()).mkpath(QStringLiteral("folder.ics/inside"));
        } else if (kind == QLatin1String("a socket")) {
            path_ = dir.filePath(QStringLiteral("socket.csv"));
            socket_ = std::make_unique<SocketFile>(path_);
            made_ = socket_->made();
        }
    }
    const QString& path() const { return path_; }
    bool made() const { return made_; }

private:
    QString path_;
    bool made_ = false;
    std::unique_ptr<PipeWithWriter> pipe_;
    std::unique_ptr<SocketFile> socket_;
};

}  // namespace ostrelin::test
