/*
 * Lets only regular files be opened for reading. nonFileKind names what an st_mode is when it is
 * not a regular file, and checkReadableFile stats the path without opening it. openReadableFile
 * repeats that check on the descriptor it actually opened before handing it to a QFile. A path
 * that cannot be looked at or opened comes back as Io, and an entry of the wrong kind as Refused,
 * each with the path and the reason in one text.
 */
#include "data/settings/input_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrelin {
namespace {

Status cannotRead(const QString& path, const QString& why, Status::Kind kind) {
    const QString text = QStringLiteral("%1 cannot be read: %2").arg(path, why);
    return kind == Status::Kind::Refused ? Status::refused(text) : Status::io(text);
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString nonFileKind(unsigned mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    return QStringLiteral("something other than a file");
}

Status checkReadableFile(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return cannotRead(path, systemReason(errno), Status::Kind::Io);
    if (const QString kind = nonFileKind(st.st_mode); !kind.isEmpty())
        return cannotRead(path, QStringLiteral("it is %1").arg(kind), Status::Kind::Refused);
    return {};
}

Status openReadableFile(const QString& path, QFile& file) {
    if (Status checked = checkReadableFile(path); !checked.ok()) return checked;
    // O_NONBLOCK: opening a pipe swapped in since the check returns at once
    // instead of waiting for a writer; for a regular file it changes nothing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return cannotRead(path, systemReason(errno), Status::Kind::Io);
    struct stat st {};
    // The path was checked by name; fstat checks what was really opened, so a swap between the
    // check and the open is still caught.
    if (::fstat(fd, &st) != 0) {
        const QString why = systemReason(errno);
        ::close(fd);
        return cannotRead(path, why, Status::Kind::Io);
    }
    if (const QString kind = nonFileKind(st.st_mode); !kind.isEmpty()) {
        ::close(fd);
        return cannotRead(path, QStringLiteral("it is %1").arg(kind), Status::Kind::Refused);
    }
    // With AutoCloseHandle the QFile owns fd from here and closes it; fd is closed by hand only
    // when this open fails.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString why = file.errorString();
        ::close(fd);
        return cannotRead(path, why, Status::Kind::Io);
    }
    return {};
}

}  // namespace ostrelin
