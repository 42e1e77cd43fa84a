/*
 * Pairs a temporary task database with a collection of its own on a RadicaleServer, and gives each
 * test two ways to change that collection: through the program's own store and SyncRun, or
 * directly over CalDAV as "the phone". Both sides are read back as maps keyed by UID, which
 * checkInvariants compares. A FaultProxy is started on the server's port before the Bound that
 * uses it, and its port is passed as proxyPort. Only the database's binding goes through the
 * proxy; the phone always talks to the server itself. FaultProxy reads its port from the script's
 * first output line, takes rules as JSON posted to it, and keeps what the script prints in a log
 * that each setRules empties.
 */
#pragma once
// What the sync tests share: a database bound to a collection of its own on
// the test's Radicale server, "the phone" writing to the same collection
// over plain HTTP, the checks every scenario ends with, and a proxy that
// injects faults between the two.
#include "data/core/task_fields.h"
#include "data/store/sync_state.h"
#include "data/store/task_store.h"
#include "radicale_server.h"
#include "sync/caldav_client.h"
#include "sync/sync_run.h"
#include "sync/vtodo_mapping.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace ostrelin::test {

using namespace ostrelin::sync;

// Matches the password in RadicaleServer's users file; the phone, the binding and every SyncRun
// use it.
inline const QString kPassword = QStringLiteral("secret");

// A database bound to a collection of its own, and the phone on it.
struct Bound {
    TempDatabase db;
    std::unique_ptr<WindowContext> ctx;
    QString url;
    std::unique_ptr<CalDavClient> phone;

    // Bound through `proxyPort` when given; the phone speaks to the server itself.
    Bound(const RadicaleServer& server, const QString& name, quint16 proxyPort = 0) : ctx(db.context()), url(server.collection(name)) {
        // All four tables must be open before the collection is bound; qFatal ends the whole test
        // process, not just the test.
        for (TableBase* t : std::initializer_list<TableBase*>{&ctx->tasks(), &ctx->category(), &ctx->company(), &ctx->owner()})
            if (!t->open()) qFatal("cannot open %s", qPrintable(t->lastError()));
        phone = std::make_unique<CalDavClient>(QUrl(url), QStringLiteral("alice"), kPassword);
        if (!phone->makeCollection(name).ok()) qFatal("no collection %s", qPrintable(name));
        QString bindTo = url;
        if (proxyPort) bindTo.replace(QStringLiteral(":%1/").arg(server.port()), QStringLiteral(":%1/").arg(proxyPort));
        const Status bound = bindCollection(*ctx, bindTo, QStringLiteral("alice"), kPassword, false);
        if (!bound) qFatal("not bound: %s", qPrintable(bound.text()));
    }

    SyncOutcome sync(bool allowDeletions = false) {
        SyncRun run(*ctx, kPassword);
        // Without allowDeletions the run is given no agreement to deletions at all.
        if (allowDeletions) run.agreeToDeletions({0, false, true});
        return run.run();
    }

    QString add(TaskRecord t) {
        // The new UID is read back from the tasks table's buffer after the store has added the
        // record.
        if (const Status s = TaskStore(*ctx).addTask(std::move(t)); !s) qFatal("add: %s", qPrintable(s.text()));
        return ctx->tasks().buffer().identity.uid;
    }
    // Fetches the record by its UID on key 0 and keeps a copy as read. It applies `change` to a
    // second copy and saves both, so the store sees the old and new record. The lambda returns
    // true for any list it is given.
    void edit(const QString& uid, const std::function<void(TaskRecord&)>& change) {
        TasksTable& tasks = ctx->tasks();
        if (!tasks.fetchRecord(0, uid)) qFatal("no task %s", qPrintable(uid));
        const TaskRecord asRead = tasks.buffer();
        TaskRecord edited = asRead;
        change(edited);
        const Status s = TaskStore(*ctx).saveTask(asRead, edited, tasks.position(), [](const QStringList&) { return true; });
        if (!s) qFatal("save: %s", qPrintable(s.text()));
    }
    void remove(const QString& uid) {
        TasksTable& tasks = ctx->tasks();
        if (!tasks.fetchRecord(0, uid)) qFatal("no task %s", qPrintable(uid));
        if (const Status s = TaskStore(*ctx).removeTask(tasks.buffer(), tasks.position()); !s) qFatal("remove: %s", qPrintable(s.text()));
    }
    // Visits every record with no key and an empty filter; a UID found twice keeps the record read
    // last.
    QMap<QString, TaskRecord> local() {
        QMap<QString, TaskRecord> out;
        TasksTable& tasks = ctx->tasks();
        tasks.scan(nullptr, {}, [&](qint64) {
            out.insert(tasks.buffer().identity.uid, tasks.buffer());
            return true;
        });
        return out;
    }
    // value() gives a default TaskRecord when the UID is not held locally.
    TaskRecord localTask(const QString& uid) { return local().value(uid); }

    // The phone's side: every item of the collection, by href.
    std::vector<ListedItem> serverItems() {
        // Lists with an empty token and skips entries marked gone and hrefs ending in a slash;
        // fetch is never called with an empty list.
        const Listing all = phone->changesSince(QString());
        QStringList hrefs;
        for (const ListedItem& i : all.items)
            if (!i.gone && !i.href.endsWith(QLatin1Char('/'))) hrefs << i.href;
        if (hrefs.isEmpty()) return {};
        return phone->fetch(hrefs).items;
    }
    // The tasks on the server by UID (each UID's items counted in `copies`).
    QMap<QString, TaskRecord> serverTasks(QMap<QString, int>* copies = nullptr) {
        QMap<QString, TaskRecord> out;
        for (const ListedItem& i : serverItems()) {
            QString why;
            // Items that do not read as a task are skipped, and `why` is dropped.
            const auto t = readServerTask(i.ics, why);
            if (!t) continue;
            // When several items share a UID, the map keeps the last one, while `copies` counts
            // every one of them.
            out.insert(t->uid, t->task);
            if (copies) ++(*copies)[t->uid];
        }
        return out;
    }
    ListedItem serverItemOf(const QString& uid) {
        for (const ListedItem& i : serverItems()) {
            QString why;
            const auto t = readServerTask(i.ics, why);
            if (t && t->uid == uid) return i;
        }
        // qFatal does not return, so no value is needed after it.
        qFatal("no item of %s on the server", qPrintable(uid));
    }
    // The phone writes an item as a client of its own would (If-Match).
    void phonePut(const QString& uid, const QByteArray& lines) {
        // Every line in `lines` must end in CRLF, since they go straight before END:VTODO. The
        // href is the collection's path plus the UID and ".ics".
        const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VTODO\r\nUID:" + uid.toUtf8() +
                               "\r\nDTSTAMP:20260101T000000Z\r\n" + lines + "END:VTODO\r\nEND:VCALENDAR\r\n";
        const HttpAnswer a = phone->put(QUrl(url).path() + uid + QStringLiteral(".ics"), ics, {});
        if (!a.ok()) qFatal("phone put: %d", a.status);
    }
    // Replaces one property line of the item (or adds it), conditionally.
    void phoneSet(const QString& uid, const QByteArray& property, const QByteArray& line, bool conditional = true) {
        const ListedItem item = serverItemOf(uid);
        // Unfolds continuation lines (CRLF and a blank) before splitting on LF; trimmed() then
        // removes the CR that is left.
        QList<QByteArray> lines = QByteArray(item.ics).replace("\r\n ", "").split('\n');
        QByteArray out;
        bool done = false;
        for (QByteArray l : lines) {
            l = l.trimmed();
            if (l.isEmpty()) continue;
            // Drops every line of the property, whether it has parameters (';') or not.
            if (l.startsWith(property + ':') || l.startsWith(property + ';')) continue;
            // The new line and a fresh LAST-MODIFIED, one minute past the current UTC time, go in
            // just before the first END:VTODO. An empty `line` only removes the property.
            if (l == "END:VTODO" && !done) {
                if (!line.isEmpty()) out += line + "\r\n";
                out += "LAST-MODIFIED:" + QDateTime::currentDateTimeUtc().addSecs(60).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() + "\r\n";
                done = true;
            }
            // The old LAST-MODIFIED is dropped so only the fresh one remains; this check comes
            // after the END:VTODO one, so that line is still written.
            if (l.startsWith("LAST-MODIFIED")) continue;
            out += l + "\r\n";
        }
        // Conditional writes carry the etag just read. The unconditional PUT sends none and so
        // replaces whatever the server holds.
        const HttpAnswer a = conditional ? phone->put(item.href, out, item.etag)
                                         : phone->send("PUT", phone->urlOf(item.href), out, {{"Content-Type", "text/calendar"}});
        if (!a.ok()) qFatal("phone set: %d %s", a.status, a.body.constData());
    }
    void phoneDelete(const QString& uid) {
        const ListedItem item = serverItemOf(uid);
        // Deletes with the etag just read.
        if (!phone->remove(item.href, item.etag).ok()) qFatal("phone delete");
    }

    // The checks every scenario ends with; `archived` tasks are on the server only.
    void checkInvariants(const QSet<QString>& archived = {}) {
        // Each UID on the server must be held locally unless it is in `archived`, and each must be
        // on the server exactly once. Each local task must match its server copy field for field.
        // A failing QCOMPARE or QVERIFY2 here only returns from this helper.
        QMap<QString, int> copies;
        const QMap<QString, TaskRecord> there = serverTasks(&copies);
        const QMap<QString, TaskRecord> here = local();
        QSet<QString> thereUids(there.keyBegin(), there.keyEnd());
        QSet<QString> hereUids(here.keyBegin(), here.keyEnd());
        QCOMPARE(thereUids, hereUids | archived);
        for (auto it = copies.cbegin(); it != copies.cend(); ++it) QVERIFY2(it.value() == 1, qPrintable(it.key()));
        for (auto it = here.cbegin(); it != here.cend(); ++it)
            QVERIFY2(changedTaskFields(it.value(), there.value(it.key())).isEmpty(),
                     qPrintable(it.key() + QStringLiteral(": ") + changedTaskFields(it.value(), there.value(it.key())).join(QLatin1Char(' '))));
    }
};

// Fills in category, owner and company so every field the mapping carries has a value, with a
// fixed EnterDate.
inline TaskRecord aTask(const QString& description) {
    TaskRecord t = task(description, QStringLiteral("Work"), QStringLiteral("Ann"), QStringLiteral("Acme"));
    t.EnterDate = 80000;
    return t;
}


// The fault-injecting proxy (fault_proxy.py) in front of the server's port,
// stopped by its process id when it goes.
class FaultProxy {
public:
    // The script takes the target port as its only argument and must first print "port N"; mid(5)
    // skips "port ".
    explicit FaultProxy(quint16 target) {
        process_.start(QStringLiteral("python3"), {QStringLiteral(OSTRELIN_TESTS "/fault_proxy.py"), QString::number(target)});
        if (!process_.waitForStarted()) qFatal("the proxy does not start");
        const QByteArray first = nextLine();
        if (!first.startsWith("port ")) qFatal("the proxy said: %s", first.constData());
        port_ = quint16(first.mid(5).trimmed().toUInt());
    }
    ~FaultProxy() {
        // Killed outright rather than asked to stop.
        process_.kill();
        process_.waitForFinished();
    }
    quint16 port() const { return port_; }
    void setRules(const QJsonArray& rules) {
        // A client with no user or password, used only to post the rules; the proxy answers 204
        // when it takes them.
        CalDavClient control(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port_)), QString(), QString());
        const HttpAnswer a = control.send("POST", QUrl(QStringLiteral("http://127.0.0.1:%1/__rules").arg(port_)),
                                          QJsonDocument(rules).toJson(QJsonDocument::Compact), {});
        if (a.status != 204) qFatal("the proxy took no rules: %d", a.status);
        // log() reads every line already waiting and clear() then discards them, so log_ holds
        // only what comes after the new rules.
        log();  // what was said before goes
        log_.clear();
        rules_ = rules;
    }
    const QJsonArray& rules() const { return rules_; }
    // Waits until the proxy has said a line containing `text`.
    bool waitFor(const QByteArray& text) {
        // Text already in the log counts, so a line read earlier, since the rules were set, is
        // found without waiting.
        while (!log_.contains(text)) {
            const QByteArray line = nextLine();
            // An empty line means no line came within 60 seconds; readLine on a complete line
            // always gives at least its newline.
            if (line.isEmpty()) return false;
        }
        return true;
    }
    // The lines said since the rules were set, as far as read.
    QByteArray log() {
        while (process_.canReadLine()) log_ += process_.readLine();
        return log_;
    }

private:
    // Blocks for up to 60 seconds on each wait; every line read is also appended to log_.
    QByteArray nextLine() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(60000)) return {};
        const QByteArray line = process_.readLine();
        log_ += line;
        return line;
    }
    QProcess process_;
    quint16 port_ = 0;
    QByteArray log_;
    QJsonArray rules_;
};

// Builds {"method": m, "action": a} plus each pair of `more`; a key repeated in `more` replaces
// the earlier value, "method" and "action" included.
inline QJsonObject rule(const QString& method, const QString& action, std::initializer_list<std::pair<const char*, QJsonValue>> more = {}) {
    QJsonObject r{{QStringLiteral("method"), method}, {QStringLiteral("action"), action}};
    for (const auto& [k, v] : more) r.insert(QLatin1String(k), v);
    return r;
}

}  // namespace ostrelin::test
