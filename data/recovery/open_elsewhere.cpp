/*
 * Finds other processes that hold any of the given files open, through Linux /proc. Each file is
 * reduced to its device and inode, so any name or hard link for it matches. Then every numeric
 * /proc entry's fd directory is listed, and each descriptor (which stat follows to its target) is
 * checked against that set. Each matching process is reported once, with its name from comm.
 */
#include "data/recovery/open_elsewhere.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrelin {
namespace {

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

// Hashes both fields, agreeing with operator== for QSet lookups.
size_t qHash(const FileId& id, size_t seed = 0) { return qHashMulti(seed, quint64(id.device), quint64(id.inode)); }

QString programName(const QString& pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // A process that ended before comm could be read is reported as "unknown".
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QStringLiteral("unknown");
}

}  // namespace

std::vector<OpenElsewhere> processesWithOpen(const QStringList& files) {
    QSet<FileId> wanted;
    for (const QString& f : files) {
        struct stat st {};
        if (::stat(QFile::encodeName(f).constData(), &st) == 0) wanted.insert({st.st_dev, st.st_ino});
    }
    std::vector<OpenElsewhere> found;
    // When none of the files exist, /proc is not walked at all.
    if (wanted.isEmpty()) return found;
    const QString self = QString::number(::getpid());
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // This process and non-numeric entries such as /proc/self are skipped, and only the first
        // character is tested.
        if (pid == self || pid.front() < QLatin1Char('0') || pid.front() > QLatin1Char('9')) continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        // A process that may not be looked into, or that has ended meanwhile, lists nothing.
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat st {};
            if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) != 0 || !wanted.contains({st.st_dev, st.st_ino})) continue;
            // One matching descriptor is enough, so the process's remaining descriptors are not
            // read.
            found.push_back({pid.toLongLong(), programName(pid)});
            break;
        }
    }
    return found;
}

}  // namespace ostrelin
