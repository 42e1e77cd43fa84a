/*
 * Classifies a path before anything opens it as a database. It stats the path first, so a missing
 * path or an entry that is not a regular file is answered without reading anything. Only then does
 * it check the first 100 bytes for the SQLite header and for this program's application id.
 * Unreadable and Foreign results also fill the optional `why` text; Missing, Empty and
 * TaskDatabase leave it untouched.
 */
#include "data/settings/database_file.h"

#include "data/settings/input_file.h"

#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace ostrelin {

FileKind inspectDatabaseFile(const QString& path, QString* why) {
    auto reason = [&](const QString& text) {
        if (why) *why = text;
    };
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT) return FileKind::Missing;
        reason(QString::fromLocal8Bit(strerror(errno)));
        return FileKind::Unreadable;
    }
    // Checked before any read: reading a named pipe or a device can block for good.
    if (const QString kind = nonFileKind(st.st_mode); !kind.isEmpty()) {
        reason(QStringLiteral("not a task database (%1)").arg(kind));
        return FileKind::Foreign;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason(file.errorString());
        return FileKind::Unreadable;
    }
    const QByteArray header = file.read(100);
    // Only a zero-length file is Empty; a file of 1 to 99 bytes falls through to Foreign below.
    if (header.isEmpty() && file.size() == 0) return FileKind::Empty;
    static const QByteArray magic("SQLite format 3\0", 16);
    if (header.size() < 100 || !header.startsWith(magic)) {
        reason(QStringLiteral("not a task database"));
        return FileKind::Foreign;
    }
    // Bytes 68 to 71 of a SQLite header hold the application id, stored big-endian.
    const quint32 appId = qFromBigEndian<quint32>(header.constData() + 68);
    if (appId != kApplicationId) {
        reason(QStringLiteral("not a task database (a database of another program)"));
        return FileKind::Foreign;
    }
    return FileKind::TaskDatabase;
}

}  // namespace ostrelin
