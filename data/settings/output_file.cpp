/*
 * Guards and performs whole-file writes. checkOutputTarget refuses a target that is not a regular
 * file, is the database in use by canonical name, or carries this program's application id.
 * writeFileWhole then runs the caller's fill over a CheckedDevice wrapped around a QSaveFile and
 * commits only when neither fill nor any write failed. CheckedDevice gathers writes into 64 KiB
 * pieces, stops at the first short write and keeps its reason, and readBack reads written bytes
 * back through nested CheckedDevices down to a buffer or file.
 */
#include "data/settings/output_file.h"

#include "data/settings/database_file.h"
#include "data/settings/database_paths.h"
#include "data/settings/database_paths.h"
#include "data/settings/input_file.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrelin {
namespace {

constexpr qsizetype kPieceBytes = 64 * 1024;

// Why a file that exists cannot take a rename, or empty for a regular file
// or none at all.
QString notARegularFile(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // A missing target is allowed: the save creates it.
        if (errno == ENOENT) return {};
        return QStringLiteral("%1 cannot be looked at: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (const QString kind = nonFileKind(st.st_mode); !kind.isEmpty()) return QStringLiteral("%1 is %2, not a file").arg(path, kind);
    return {};
}

}  // namespace

Status checkOutputTarget(const QString& path, const QString& database) {
    if (const QString why = notARegularFile(path); !why.isEmpty()) return Status::refused(why);
    if (!database.isEmpty() && canonicalFilePath(path) == canonicalFilePath(database))
        return Status::refused(QStringLiteral("%1 is the task database in use").arg(path));
    if (inspectDatabaseFile(path) == FileKind::TaskDatabase)
        return Status::refused(QStringLiteral("%1 is a task database").arg(path));
    return {};
}

Status writeFileWhole(const QString& path, const std::function<Status(QIODevice&)>& fill) {
    if (const QString why = notARegularFile(path); !why.isEmpty()) return Status::refused(why);
    QSaveFile file(path);
    // Never write in place: a failure midway would leave a half file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return Status::io(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
    CheckedDevice checked(file);
    Status filled = fill(checked);
    // finish passes on the last held piece, which may be shorter than 64 KiB, before failure is
    // judged; without it that tail would never reach the file.
    checked.finish();
    // A write that failed is the cause, whatever the writer made of it.
    if (checked.failed() && filled.kind() != Status::Kind::Cancelled) filled = checked.status();
    if (!filled.ok()) {
        file.cancelWriting();
        return filled;
    }
    if (!file.commit()) return Status::io(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
    return {};
}

Status writeOutputFile(const QString& path, const QString& database, const std::function<Status(QIODevice&)>& fill) {
    if (Status target = checkOutputTarget(path, database); !target.ok()) return target;
    return writeFileWhole(path, fill);
}

CheckedDevice::CheckedDevice(QIODevice& target) : target_(target) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // base_ is where this device's byte 0 sits in its target: the outer device's running total
    // when nested, or the current position for an open random-access device. Otherwise it stays
    // -1, and readBack then returns nothing.
    if (auto* outer = dynamic_cast<CheckedDevice*>(&target)) base_ = outer->total();
    else if (target.isOpen() && !target.isSequential()) base_ = target.pos();
}

qint64 CheckedDevice::writeData(const char* data, qint64 size) {
    // Once failed_ is set, every later write returns -1 at once, so the first failure's reason is
    // the one kept.
    if (failed_) return -1;
    total_ += size;
    if (held_.isEmpty() && size >= kPieceBytes) {  // large enough already: no copy
        held_ = QByteArray::fromRawData(data, size);
        pass();
        return failed_ ? -1 : size;
    }
    held_.append(data, size);
    if (held_.size() >= kPieceBytes) pass();
    return failed_ ? -1 : size;
}

void CheckedDevice::pass() {
    if (failed_ || held_.isEmpty()) return;
    const qint64 written = target_.write(held_);
    // A short write counts as a failure just as -1 does; the held bytes are dropped either way.
    const bool whole = written == held_.size();
    held_.clear();
    if (whole) return;
    failed_ = true;
    reason_ = target_.errorString();
    if (reason_.isEmpty() || reason_ == QLatin1String("Unknown error")) reason_ = QStringLiteral("the data could not be written");
    setErrorString(reason_);
}

QByteArray CheckedDevice::readBack(qint64 offset, qint64 size) {
    pass();
    if (failed_ || base_ < 0 || offset < 0 || size <= 0 || offset >= total_) return {};
    // Clipped to what was written: with total_ 100, offset 90 and size 50, 10 bytes are read from
    // target position base_ + 90.
    size = std::min(size, total_ - offset);
    const qint64 at = base_ + offset;
    if (auto* outer = dynamic_cast<CheckedDevice*>(&target_)) return outer->readBack(at, size);
    if (auto* buffer = qobject_cast<QBuffer*>(&target_)) return buffer->data().mid(at, size);
    auto* file = qobject_cast<QFileDevice*>(&target_);
    // The file's buffer is flushed first so that pread sees every byte already written.
    if (!file || file->handle() < 0 || !file->flush()) return {};
    // The descriptor may be open for writing only: then the file is read
    // through a second descriptor of its own.
    int fd = file->handle();
    int own = -1;
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(size - done), off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        // EBADF means a write-only descriptor: the same file is reopened once, read-only, through
        // its /proc/self/fd link, and the read goes on from where it stopped.
        if (n < 0 && errno == EBADF && own < 0) {
            own = ::open(QByteArray("/proc/self/fd/" + QByteArray::number(file->handle())).constData(), O_RDONLY | O_CLOEXEC);
            if (own < 0) break;
            fd = own;
            continue;
        }
        // End of file or any other error ends the loop, and a partial read then yields an empty
        // result.
        if (n <= 0) break;
        done += n;
    }
    if (own >= 0) ::close(own);
    return done == size ? bytes : QByteArray();
}

Status CheckedDevice::status() const {
    if (!failed_) return {};
    if (auto* file = qobject_cast<QFileDevice*>(&target_)) {
        const QString name = file->fileName();
        if (!name.isEmpty()) return Status::io(QStringLiteral("%1 cannot be written: %2").arg(name, reason_));
    }
    return Status::io(reason_);
}

}  // namespace ostrelin
