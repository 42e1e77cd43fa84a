#include "data/store/context.h"

#include "data/store/change_journal.h"
#include "data/settings/input_file.h"
#include "data/store/migrations.h"
#include "data/store/record_identity.h"
#include "data/store/safety_copy.h"
#include "data/store/task_search.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrelin {
namespace {

// How long a locked file is waited for before access counts as denied: a
// lock another program holds for a moment must not look like a failure.
constexpr int kLockWaitMs = 5000;

// What this process knows about each file (by canonical path). Windows
// contexts live on the one GUI thread, so no lock is needed.
struct FileState {
    int connections = 0;
    bool damageReported = false;
    bool handlingDamage = false;
    int cures = 0;  // keys rebuilt after damage: older check results are stale
};
QHash<QString, FileState>& fileStates() {
    static QHash<QString, FileState> states;
    return states;
}

bool canWrite(const QString& path) {
    // The rollback journal lives beside the file, so its folder must be writable too.
    const QString folder = QFileInfo(path).absolutePath();
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0 &&
           ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

// "Invalid Key", and where the copy kept before the rebuild is.
Message invalidKey(const QString& address, const QString& copy) {
    Message m = makeMessage(MessageId::InvalidKey, {address, {}, {}, {}});
    if (!copy.isEmpty()) m.text += QStringLiteral(" A copy of the file as it was is kept as %1.").arg(QDir::toNativeSeparators(copy));
    return m;
}

}  // namespace

void registerSqlFunctions(sql::Connection& c) {
    sqlite3_create_function_v2(
        c.handle(), "ostrelin_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
        nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            const QByteArray folded =
                foldedText(QString::fromUtf8(text, sqlite3_value_bytes(argv[0]))).toUtf8();
            sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
        },
        nullptr, nullptr, nullptr);
    registerUidFunction(c);
    search::noteOwnChanges(c);
}

namespace {

enum class WhichKeys { All, Differing };

// Rebuilds the keys of every table of ours in the file (or of those whose
// keys differ from the schema's).
bool rebuildKeysInPlace(sql::Connection& c, QString& problem, WhichKeys which = WhichKeys::All) {
    for (TableId id : {TableId::Tasks, TableId::Category, TableId::Owner, TableId::Company}) {
        const TableDef& def = tableDef(id);
        auto exists = c.prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?"));
        exists.bind(1, def.name);
        const bool present = exists.step() && exists.integer(0) > 0;
        exists.reset();
        if (!present || (which == WhichKeys::Differing && keysMatch(c, def))) continue;
        if (!rebuildTableKeys(c, def, problem)) return false;
    }
    if (which == WhichKeys::All) {
        try {
            if (journal::hasTables(c)) c.exec(QStringLiteral("REINDEX main.Journal_Step"));
            // The search index may be damaged too; it is built again when needed.
            sql::Transaction tx(c);
            search::dropIndex(c);
            tx.commit();
        } catch (const sql::Error& e) {
            problem = e.text();
            return false;
        }
    }
    return true;
}

// A damaged key page cannot always be dropped (freeing it walks the damaged
// tree). Then the records alone are copied into a fresh file, the keys are
// made there, and that file's pages are written back in place.
bool rebuildByCopy(sql::Connection& c, const QString& path, QString& problem) {
    const QString copy = path + QStringLiteral(".rebuild");
    QFile::remove(copy);
    try {
        {
            sql::Connection fresh(copy, sql::Connection::Mode::ReadWrite, true);
            // The copy is at the version of the file: a step not run yet still runs.
            fresh.exec(QStringLiteral("PRAGMA application_id = %1; PRAGMA user_version = %2").arg(kApplicationId).arg(schemaVersionOf(c)));
        }
        auto attach = c.prepare(QStringLiteral("ATTACH DATABASE ? AS rebuilt"));
        attach.bind(1, copy);
        attach.run();
        for (TableId id : {TableId::Tasks, TableId::Category, TableId::Owner, TableId::Company}) {
            const TableDef& def = tableDef(id);
            auto exists = c.prepare(QStringLiteral("SELECT count(*) FROM main.sqlite_schema WHERE type = 'table' AND name = ?"));
            exists.bind(1, def.name);
            const bool present = exists.step() && exists.integer(0) > 0;
            exists.reset();
            if (!present) continue;
            QStringList fields, folded;
            for (const auto& col : def.columns) {
                fields << col.name;
                if (col.keyed) folded << QStringLiteral("ostrelin_fold(%1)").arg(col.name);
            }
            QStringList targets = fields;
            for (const auto& col : def.columns)
                if (col.keyed) targets << TableDef::foldedColumn(col.name);
            // Records keep who they are.
            if (hasIdentityColumns(c, def)) {
                const QStringList identity{QString::fromLatin1(TableDef::kUidColumn), QString::fromLatin1(TableDef::kModifiedColumn)};
                targets << identity;
                folded << identity;
            }
            c.exec(QStringLiteral("CREATE TABLE rebuilt.%1").arg(def.createTableSql().mid(13)));
            // A WHERE clause keeps SQLite from copying the damaged keys as they are.
            c.exec(QStringLiteral("INSERT INTO rebuilt.%1 (rowid, %2) SELECT rowid, %3, %4 FROM main.%1 WHERE 1")
                       .arg(def.name, targets.join(QStringLiteral(", ")), fields.join(QStringLiteral(", ")),
                            folded.join(QStringLiteral(", "))));
            for (const auto& k : def.keys) c.exec(def.createIndexSql(k).replace(QStringLiteral("CREATE INDEX "), QStringLiteral("CREATE INDEX rebuilt.")));
            c.exec(def.createUnfoldedIndexSql().replace(QStringLiteral("CREATE INDEX "), QStringLiteral("CREATE INDEX rebuilt.")));
            if (hasIdentityColumns(c, def)) {
                // A Uid a damaged file holds twice stays on its first row only.
                c.exec(QStringLiteral("UPDATE rebuilt.%1 SET Uid = NULL WHERE Uid IS NOT NULL AND rowid NOT IN "
                                      "(SELECT min(rowid) FROM rebuilt.%1 WHERE Uid IS NOT NULL GROUP BY Uid)")
                           .arg(def.name));
                c.exec(def.createIdentityIndexSql().replace(QStringLiteral("CREATE UNIQUE INDEX "), QStringLiteral("CREATE UNIQUE INDEX rebuilt.")));
            }
        }
        journal::copyTables(c, QStringLiteral("main"), QStringLiteral("rebuilt"));
        c.exec(QStringLiteral("DETACH DATABASE rebuilt"));
        sql::Connection source(copy, sql::Connection::Mode::ReadOnly, false);
        sqlite3_backup* backup = sqlite3_backup_init(c.handle(), "main", source.handle(), "main");
        if (!backup) c.throwLastError(sqlite3_errcode(c.handle()));
        const int rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) c.throwLastError(rc);
    } catch (const sql::Error& e) {
        problem = e.text();
        try {
            c.exec(QStringLiteral("DETACH DATABASE rebuilt"));
        } catch (const sql::Error&) {
        }
        QFile::remove(copy);
        return false;
    }
    QFile::remove(copy);
    return true;
}

// Rebuilds the keys of the file on a connection of its own, then checks it;
// true when the file is sound afterwards.
bool rebuildFileKeys(const QString& path, QString& problem) {
    try {
        sql::Connection c(path, sql::Connection::Mode::ReadWrite, false);
        sqlite3_busy_timeout(c.handle(), kLockWaitMs);
        registerSqlFunctions(c);
        if (!rebuildKeysInPlace(c, problem) && !rebuildByCopy(c, path, problem)) return false;
        auto check = c.prepare(QStringLiteral("PRAGMA quick_check(1)"));
        if (check.step() && check.text(0) != QLatin1String("ok")) {
            problem = check.text(0);
            return false;
        }
        return true;
    } catch (const sql::Error& e) {
        problem = e.text();
        return false;
    }
}

}  // namespace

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
    tasks_->setRelations({category_.get(), owner_.get(), company_.get()});
    tasksArchive_->setRelations({categoryArchive_.get(), ownerArchive_.get(), companyArchive_.get()});
}

WindowContext::~WindowContext() {
    checks_.clear();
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
    // A connection to a file no longer at the path is not shared on: the
    // table opening now gets the file the path names.
    if (auto shared = connections_.value(key).lock(); shared && !shared->hasMoved()) return {shared, false};

    auto fail = [&](MessageId id, const QString& errorText, bool lock = false) {
        if (!quiet) messages_.show(makeMessage(id, {address, errorText, {}, {}, lock}));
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
    if (wantWrite && !fresh && !canWrite(path)) {
        if (quiet) return {};
        messages_.show(makeMessage(MessageId::AccessDenied, {address, {}, {}, {}}));
        readOnly = true;
    }

    std::shared_ptr<sql::Connection> c;
    auto connect = [&](bool ro) {
        c.reset(new sql::Connection(path, ro ? sql::Connection::Mode::ReadOnly : sql::Connection::Mode::ReadWrite, fresh),
                [key](sql::Connection* gone) {
                    delete gone;
                    --fileStates()[key].connections;
                });
        ++fileStates()[key].connections;
        sqlite3_busy_timeout(c->handle(), kLockWaitMs);
        registerSqlFunctions(*c);
        // Reading the schema proves the file can be read and is not locked away.
        c->exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
        if (!ro) c->exec(QStringLiteral("BEGIN IMMEDIATE; ROLLBACK"));
    };
    // A lock another program keeps past the wait is the user's to decide:
    // wait again, read the file meanwhile, or give up.
    for (bool accessDenied = false;;) {
        try {
            connect(readOnly);
            break;
        } catch (const sql::Error& e) {
            const int primary = e.code() & 0xff;
            if (kind == FileKind::Missing) return fail(MessageId::FileCreationError, e.text());
            if (sql::isDamage(e.code())) {
                if (!quiet) reportDamage(path, address, e.text());
                return {};
            }
            if (sql::isLock(e.code()) && !quiet) {
                const LockAnswer answer = messages_.askAboutLock(address, !readOnly);
                if (answer == LockAnswer::Retry) continue;
                if (answer == LockAnswer::ReadOnly && !readOnly) {
                    messages_.show(makeMessage(MessageId::AccessDenied, {address, {}, {}, {}}));
                    readOnly = true;
                    continue;
                }
                return fail(MessageId::FileAccessError, e.text(), true);
            }
            if (readOnly || accessDenied || quiet ||
                (primary != SQLITE_BUSY && primary != SQLITE_LOCKED && primary != SQLITE_READONLY && primary != SQLITE_PERM))
                return fail(MessageId::FileAccessError, e.text(), sql::isLock(e.code()));
            messages_.show(makeMessage(MessageId::AccessDenied, {address, {}, {}, {}}));
            accessDenied = true;
            readOnly = true;
        }
    }

    if (fresh && !c->isReadOnly()) {
        try {
            // One transaction: a file marked as this version has the journal.
            sql::Transaction tx(*c);
            c->exec(QStringLiteral("PRAGMA application_id = %1; PRAGMA user_version = %2")
                        .arg(kApplicationId)
                        .arg(kSchemaVersion));
            journal::createTables(*c);
            tx.commit();
        } catch (const sql::Error& e) {
            return fail(MessageId::FileCreationError, e.text());
        }
    }
    if (!fresh && !c->isReadOnly()) {
        try {
            upgradeFile(*c);
            // Made again when another tool dropped them.
            if (!journal::hasTables(*c)) journal::createTables(*c);
        } catch (const sql::Error&) {
            // A lock or damage: the file is used as it is; reads report damage.
        }
    }
    connections_.insert(key, c);
    if (!fresh && !quiet) startFileCheck(path, address);
    return {c, kind == FileKind::Missing};
}

void WindowContext::startFileCheck(const QString& path, const QString& address) {
    const QString key = canonicalFilePath(path);
    const int cures = fileStates()[key].cures;
    // One check per file at a time; those that ended are dropped (not while
    // one of them is reporting: it is still on the stack).
    if (checkReports_ == 0) std::erase_if(checks_, [](const auto& check) { return !check->running(); });
    for (const auto& check : checks_)
        if (check->path() == path) return;
    checks_.push_back(std::make_unique<FileCheck>(path, [this, path, address, key, cures](const QString& problem) {
        // Keys rebuilt meanwhile were checked then; this result is older.
        if (problem.isEmpty() || fileStates()[key].cures != cures) return;
        ++checkReports_;
        reportDamage(path, address, problem);
        --checkReports_;
    }));
}

bool WindowContext::fileCheckRunning() const {
    for (const auto& check : checks_)
        if (check->running()) return true;
    return false;
}

void WindowContext::stopFileChecks() {
    // One that has ended may be reporting: it is on the stack, so it stays.
    std::erase_if(checks_, [](const auto& check) { return check->running(); });
}

bool WindowContext::reportDamage(const QString& path, const QString& address, const QString& errorText) {
    const QString key = canonicalFilePath(path);
    {
        FileState& state = fileStates()[key];
        if (state.damageReported || state.handlingDamage) return false;
        state.handlingDamage = true;
    }
    // A read-only file cannot have its keys rebuilt: no copy is made for it.
    const KeptCopy copy = canWrite(path) ? keepSafetyCopy(path, QStringLiteral("keys")) : KeptCopy{};
    messages_.show(invalidKey(address, copy.path));
    // A check still reading holds the file against the rebuild; its result
    // would be stale anyway. (One that has ended may be calling us: kept.)
    std::erase_if(checks_, [](const auto& check) { return check->running(); });
    QString problem = errorText;
    const bool cured = copy.status && rebuildFileKeys(path, problem);
    if (!copy.status)
        problem = QStringLiteral("%1; its keys were not rebuilt, as no copy of it could be kept first: %2").arg(errorText, copy.status.text());
    FileState& state = fileStates()[key];  // the message box may have let others in
    state.handlingDamage = false;
    if (cured) {
        ++state.cures;
        return true;
    }
    state.damageReported = true;
    messages_.show(makeMessage(MessageId::FileDamaged, {address, problem, {}, {}}));
    return false;
}

bool WindowContext::rebuildKeys(sql::Connection& c, const QString& address, QString& error) {
    if (c.isReadOnly()) {
        messages_.show(invalidKey(address, {}));
        error = QStringLiteral("the file is read-only");
        return false;
    }
    const KeptCopy copy = keepSafetyCopy(splitTableAddress(address).filePath, QStringLiteral("keys"));
    messages_.show(invalidKey(address, copy.path));
    if (!copy.status) {
        error = QStringLiteral("no copy of the file could be kept first: %1").arg(copy.status.text());
        return false;
    }
    try {
        return rebuildKeysInPlace(c, error, WhichKeys::Differing);
    } catch (const sql::Error& e) {
        error = e.text();
        return false;
    }
}

FileIdentity fileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {quint64(st.st_dev), quint64(st.st_ino), true};
}

namespace {
std::function<void(const QString&)>& replacedDatabaseHandler() {
    static std::function<void(const QString&)> handler;
    return handler;
}
}  // namespace

void setReplacedDatabaseHandler(std::function<void(const QString& path)> handler) {
    replacedDatabaseHandler() = std::move(handler);
}

void noticeReplacedDatabase(const QString& path) {
    if (replacedDatabaseHandler()) replacedDatabaseHandler()(path);
}

int connectionsTo(const QString& path) { return fileStates().value(canonicalFilePath(path)).connections; }

void forgetDamage(const QString& path) {
    FileState& state = fileStates()[canonicalFilePath(path)];
    state.damageReported = false;
    ++state.cures;
}

}  // namespace ostrelin
