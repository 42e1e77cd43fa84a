/*
 * Opens the SQLite files of a window context and builds its tables. inspectDatabaseFile sorts a
 * file by its header, and openFile turns that result into a shared connection, creating the file,
 * falling back to read-only or refusing it as needed. WindowContext links each Tasks table, live
 * or archive, to its own three lookup tables. Connections are cached per canonical path as weak
 * references, so tables of one file share a connection, which closes when the last table lets go
 * of it.
 */
#include "data/context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <unistd.h>

namespace ostrelin {
namespace {

// How long a locked file is waited for before access counts as denied.
constexpr int kLockRecoveryMs = 1000;

bool canWrite(const QString& path) {
    // The rollback journal lives beside the file, so its folder must be writable too.
    const QString folder = QFileInfo(path).absolutePath();
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0 &&
           ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

void registerFold(sql::Connection& c) {
    // Used only when keys are rebuilt; never part of the file's schema.
    sqlite3_create_function_v2(
        c.handle(), "ostrelin_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
        nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) {
            // A NULL argument gives null text and zero bytes, so it folds as an empty string.
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            const QByteArray folded =
                foldedText(QString::fromUtf8(text, sqlite3_value_bytes(argv[0]))).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because folded is freed when the
            // lambda returns.
            sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
        },
        nullptr, nullptr, nullptr);
}

}  // namespace

FileKind inspectDatabaseFile(const QString& path, QString* why) {
    auto reason = [&](const QString& text) {
        if (why) *why = text;
    };
    const QFileInfo info(path);
    if (!info.exists()) return FileKind::Missing;
    if (info.isDir()) {
        reason(QStringLiteral("it is a folder"));
        return FileKind::Foreign;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason(file.errorString());
        return FileKind::Unreadable;
    }
    const QByteArray header = file.read(100);
    // Only a file of size 0 counts as empty; a file that is not empty but is shorter than the
    // header falls to the foreign case below.
    if (header.isEmpty() && file.size() == 0) return FileKind::Empty;
    static const QByteArray magic("SQLite format 3\0", 16);
    if (header.size() < 100 || !header.startsWith(magic)) {
        reason(QStringLiteral("not a task database"));
        return FileKind::Foreign;
    }
    // SQLite keeps the application id big-endian at offset 68 of its 100-byte header, so a SQLite
    // file without our id is refused as another program's.
    const quint32 appId = qFromBigEndian<quint32>(header.constData() + 68);
    if (appId != kApplicationId) {
        reason(QStringLiteral("not a task database (a database of another program)"));
        return FileKind::Foreign;
    }
    return FileKind::TaskDatabase;
}

WindowContext::WindowContext(MessageSink& messages, DatabasePaths& paths)
    : messages_(messages), paths_(paths) {
    tasks_ = std::make_unique<TasksTable>(*this, false);
    category_ = std::make_unique<LookupTable>(*this, TableId::Category);
    owner_ = std::make_unique<LookupTable>(*this, TableId::Owner);
    company_ = std::make_unique<LookupTable>(*this, TableId::Company);
    tasksArchive_ = std::make_unique<TasksTable>(*this, true);
    categoryArchive_ = std::make_unique<LookupTable>(*this, TableId::Category);
    ownerArchive_ = std::make_unique<LookupTable>(*this, TableId::Owner);
    companyArchive_ = std::make_unique<LookupTable>(*this, TableId::Company);
    // Each Tasks instance links only to its own three lookup instances, so archive tasks never
    // reach the live lookup tables.
    tasks_->setRelations({category_.get(), owner_.get(), company_.get()});
    tasksArchive_->setRelations({categoryArchive_.get(), ownerArchive_.get(), companyArchive_.get()});
}

WindowContext::~WindowContext() {
    for (TableBase* t : {static_cast<TableBase*>(tasks_.get()), static_cast<TableBase*>(category_.get()),
                         static_cast<TableBase*>(owner_.get()), static_cast<TableBase*>(company_.get()),
                         static_cast<TableBase*>(tasksArchive_.get()),
                         static_cast<TableBase*>(categoryArchive_.get()),
                         static_cast<TableBase*>(ownerArchive_.get()),
                         static_cast<TableBase*>(companyArchive_.get())})
        t->close();
}

Request WindowContext::takeRequest() {
    const Request r = request_;
    request_ = Request::None;
    response_ = Response::None;
    return r;
}

WindowContext::FileOpen WindowContext::openFile(const QString& path, bool wantWrite, bool quiet,
                                                const QString& address) {
    const QString key = canonicalFilePath(path);
    // A connection still held by a table of this context is reused, and created is false in that
    // case.
    if (auto shared = connections_.value(key).lock()) return {shared, false};

    // With quiet set, a failure returns an empty FileOpen and shows no message.
    auto fail = [&](MessageId id, const QString& errorText) {
        if (!quiet) messages_.show(makeMessage(id, {address, errorText, {}, {}}));
        return FileOpen{};
    };

    QString why;
    const FileKind kind = inspectDatabaseFile(path, &why);
    if (kind == FileKind::Foreign || kind == FileKind::Unreadable)
        return fail(MessageId::FileAccessError, why);

    const bool fresh = kind == FileKind::Missing || kind == FileKind::Empty;
    if (kind == FileKind::Missing) {
        if (!wantWrite) return fail(MessageId::FileAccessError, QStringLiteral("the file does not exist"));
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            return fail(MessageId::FileCreationError, QStringLiteral("the folder does not exist"));
    }

    bool readOnly = !wantWrite;
    // A missing or empty file skips this check because it is about to be written from scratch.
    // When quiet, an unwritable file is refused; otherwise the user is told and the file opens
    // read-only.
    if (wantWrite && !fresh && !canWrite(path)) {
        if (quiet) return {};
        messages_.show(makeMessage(MessageId::AccessDenied, {address, {}, {}, {}}));
        readOnly = true;
    }

    std::shared_ptr<sql::Connection> c;
    auto connect = [&](bool ro) {
        c = std::make_shared<sql::Connection>(
            path, ro ? sql::Connection::Mode::ReadOnly : sql::Connection::Mode::ReadWrite, fresh);
        sqlite3_busy_timeout(c->handle(), kLockRecoveryMs);
        registerFold(*c);
        // Reading the schema proves the file can be read and is not locked away.
        c->exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
        // Taking the write lock and dropping it at once shows that writing works now, not only
        // that permissions allow it.
        if (!ro) c->exec(QStringLiteral("BEGIN IMMEDIATE; ROLLBACK"));
    };
    try {
        connect(readOnly);
    } catch (const sql::Error& e) {
        // The low byte is the primary result code, so an extended code such as
        // SQLITE_BUSY_SNAPSHOT compares equal to SQLITE_BUSY.
        const int primary = e.code() & 0xff;
        if (kind == FileKind::Missing) return fail(MessageId::FileCreationError, e.text());
        // A writable open is retried read-only, after telling the user, only when it failed on a
        // lock or on permissions; any other failure, or any failure when quiet, ends here.
        if (readOnly || quiet || (primary != SQLITE_BUSY && primary != SQLITE_LOCKED &&
                                  primary != SQLITE_READONLY && primary != SQLITE_PERM))
            return fail(MessageId::FileAccessError, e.text());
        messages_.show(makeMessage(MessageId::AccessDenied, {address, {}, {}, {}}));
        try {
            connect(true);
        } catch (const sql::Error& again) {
            return fail(MessageId::FileAccessError, again.text());
        }
    }

    // Stamping the id and version lets inspectDatabaseFile recognise the file as a task database
    // next time.
    if (fresh && !c->isReadOnly()) {
        try {
            c->exec(QStringLiteral("PRAGMA application_id = %1; PRAGMA user_version = %2")
                        .arg(kApplicationId)
                        .arg(kSchemaVersion));
        } catch (const sql::Error& e) {
            return fail(MessageId::FileCreationError, e.text());
        }
    }
    connections_.insert(key, c);
    // created is true only for a file that did not exist; an empty file gets stamped but is not
    // reported as created.
    return {c, kind == FileKind::Missing};
}

}  // namespace ostrelin
