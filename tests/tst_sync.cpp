// Sync against a real CalDAV server (Radicale, started by the test), with
// "the phone" writing to the same collection over plain HTTP. Every
// scenario ends with the same checks: the server's task UIDs are the
// database's, none is there twice, and each task here reads as its item
// there does.
#include "data/core/codes.h"
#include "data/core/dates.h"
#include "data/store/archive_move.h"
#include "sync_support.h"

#include <QProcess>
#include <QtTest>

using namespace ostrelin;
using namespace ostrelin::sync;
using namespace ostrelin::test;

class SyncTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { server_ = std::make_unique<RadicaleServer>(); }
    void cleanupTestCase() { server_.reset(); }

    void firstSyncServerOnly() {
        Bound b(*server_, next());
        b.phonePut(QStringLiteral("p1"), "SUMMARY:Buy stamps\r\nPRIORITY:1\r\nDUE;VALUE=DATE:20261224\r\n");
        b.phonePut(QStringLiteral("p2"), "SUMMARY:Phone Bob\r\nSTATUS:COMPLETED\r\nCATEGORIES:Home\r\n");
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.downloaded, qint64(2));
        QCOMPARE(b.localTask(QStringLiteral("p1")).TaskDescription, QStringLiteral("Buy stamps"));
        QCOMPARE(b.localTask(QStringLiteral("p2")).Status, quint8(Completed));
        b.checkInvariants();
        // A downloaded task is not an edit here: nothing goes back.
        const SyncOutcome again = b.sync();
        QCOMPARE(again.uploaded, qint64(0));
        QCOMPARE(again.downloaded, qint64(0));
        QCOMPARE(again.requests, qint64(1));  // one REPORT
    }

    void firstSyncLocalOnly() {
        Bound b(*server_, next());
        b.add(aTask(QStringLiteral("Write the report")));
        TaskRecord backwards = aTask(QStringLiteral("Due before it starts"));
        backwards.StartDate = 80010;
        backwards.DueDate = 80000;
        b.add(backwards);
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.uploaded, qint64(2));
        QCOMPARE(out.refused, qint64(0));
        b.checkInvariants();
        QCOMPARE(b.sync().uploaded, 0);
    }

    // The same tasks on both sides at the first sync (a copied file bound
    // again): paired by UID, no duplicates, differing fields as conflicts.
    void firstSyncBothSides() {
        Bound b(*server_, next());
        const QString uid = b.add(aTask(QStringLiteral("Shared task")));
        b.phonePut(uid, "SUMMARY:Shared task\r\nX-OSTRELIN-OWNER:Bea\r\nX-OSTRELIN-COMPANY:Acme\r\nCATEGORIES:Work\r\nCREATED:20190101T120000Z\r\n");
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QVERIFY(out.conflicts >= 1);
        b.checkInvariants();
    }

    void editsCross() {
        Bound b(*server_, next());
        const QString mine = b.add(aTask(QStringLiteral("Mine")));
        b.phonePut(QStringLiteral("theirs"), "SUMMARY:Theirs\r\n");
        QVERIFY(b.sync().status.ok());
        b.edit(mine, [](TaskRecord& t) { t.Notes = QStringLiteral("edited here"); });
        b.phoneSet(QStringLiteral("theirs"), "DUE", "DUE;VALUE=DATE:20270105");
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.uploaded, qint64(1));
        QCOMPARE(out.downloaded, qint64(1));
        QCOMPARE(b.serverTasks().value(mine).Notes, QStringLiteral("edited here"));
        QCOMPARE(b.localTask(QStringLiteral("theirs")).DueDate, dayNumber(2027, 1, 5));
        b.checkInvariants();
        // Our own writes come back with the ETags we hold: nothing to fetch.
        const SyncOutcome quiet = b.sync();
        QCOMPARE(quiet.downloaded + quiet.uploaded, qint64(0));
        QCOMPARE(quiet.requests, qint64(1));
    }

    void bothSidesChangeOneTask_data() {
        QTest::addColumn<bool>("sameField");
        QTest::newRow("different fields") << false;
        QTest::newRow("the same field") << true;
    }
    void bothSidesChangeOneTask() {
        QFETCH(bool, sameField);
        Bound b(*server_, next());
        const QString uid = b.add(aTask(QStringLiteral("Contested")));
        QVERIFY(b.sync().status.ok());
        b.edit(uid, [](TaskRecord& t) { t.Owner = QStringLiteral("Here"); });
        // The phone's edit is the later one (its LAST-MODIFIED is ahead).
        if (sameField) b.phoneSet(uid, "X-OSTRELIN-OWNER", "X-OSTRELIN-OWNER:There");
        else b.phoneSet(uid, "PRIORITY", "PRIORITY:1");
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        const TaskRecord t = b.localTask(uid);
        if (sameField) {
            QCOMPARE(t.Owner, QStringLiteral("There"));
            QCOMPARE(out.conflicts, qint64(1));
            auto s = b.ctx->tasks().connection()->prepare(QStringLiteral("SELECT Field, Kept, Other FROM SyncConflict"));
            QVERIFY(s.step());
            QCOMPARE(s.text(0), QStringLiteral("Owner"));
            QCOMPARE(s.text(1), QStringLiteral("There"));
            QCOMPARE(s.text(2), QStringLiteral("Here"));
        } else {
            QCOMPARE(t.Owner, QStringLiteral("Here"));
            QCOMPARE(t.Priority, quint8(High));
            QCOMPARE(out.conflicts, qint64(0));
        }
        b.checkInvariants();
    }

    void deleteAgainstChange_data() {
        QTest::addColumn<bool>("deletedHere");
        QTest::newRow("deleted here, changed there") << true;
        QTest::newRow("changed here, deleted there") << false;
    }
    void deleteAgainstChange() {
        QFETCH(bool, deletedHere);
        Bound b(*server_, next());
        const QString uid = b.add(aTask(QStringLiteral("Keep me")));
        QVERIFY(b.sync().status.ok());
        if (deletedHere) {
            b.remove(uid);
            b.phoneSet(uid, "DESCRIPTION", "DESCRIPTION:changed on the phone");
        } else {
            b.edit(uid, [](TaskRecord& t) { t.Notes = QStringLiteral("changed here"); });
            b.phoneDelete(uid);
        }
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        // The change wins either way: the task is on both sides with it.
        const TaskRecord t = b.localTask(uid);
        QCOMPARE(t.Notes, deletedHere ? QStringLiteral("changed on the phone") : QStringLiteral("changed here"));
        b.checkInvariants();
    }

    // Another client writes without If-Match after our pull: our upload is
    // refused (412), the item fetched and merged, and written again.
    void writerWithoutIfMatchLosesNothing() {
        Bound b(*server_, next());
        const QString uid = b.add(aTask(QStringLiteral("Raced")));
        QVERIFY(b.sync().status.ok());
        b.edit(uid, [](TaskRecord& t) { t.Notes = QStringLiteral("my notes"); });
        b.phoneSet(uid, "PRIORITY", "PRIORITY:9", false);
        // As if our pull ran before the phone's write: the token is the server's now.
        QString ctag, token;
        QVERIFY(b.phone->collectionTags(ctag, token).status == 207);
        setToken(*b.ctx->tasks().connection(), token, ctag);
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        const TaskRecord there = b.serverTasks().value(uid);
        QCOMPARE(there.Notes, QStringLiteral("my notes"));
        QCOMPARE(there.Priority, quint8(Low));
        b.checkInvariants();
    }

    // An emptied collection would delete every task here: the run asks first.
    void emptiedCollectionAsks() {
        Bound b(*server_, next());
        QStringList uids;
        for (int i = 0; i < 5; ++i) uids << b.add(aTask(QStringLiteral("Task %1").arg(i)));
        QVERIFY(b.sync().status.ok());
        for (const QString& uid : std::as_const(uids)) b.phoneDelete(uid);
        const SyncOutcome asked = b.sync();
        QVERIFY(!asked.status.ok());
        QCOMPARE(asked.deletionsToConfirm, qint64(5));
        QVERIFY(!asked.deletionsOnServer);
        QCOMPARE(b.local().size(), qsizetype(5));
        const SyncOutcome agreed = b.sync(true);
        QVERIFY2(agreed.status.ok(), qPrintable(agreed.status.text()));
        QCOMPARE(agreed.deletedHere, qint64(5));
        b.checkInvariants();
        QVERIFY(b.local().isEmpty());
    }

    // The user agreed to the deletions here: those go, the ones the run then
    // meets on the server side are asked about again.
    void agreedDeletionsCoverOneSide() {
        Bound b(*server_, next());
        QStringList uids;
        for (int i = 0; i < 10; ++i) uids << b.add(aTask(QStringLiteral("Task %1").arg(i)));
        QVERIFY(b.sync().status.ok());
        for (int i = 0; i < 5; ++i) b.phoneDelete(uids[i]);
        for (int i = 5; i < 10; ++i) b.remove(uids[i]);
        SyncOutcome asked = b.sync();
        QCOMPARE(asked.deletionsToConfirm, qint64(5));
        QVERIFY(!asked.deletionsOnServer);
        SyncRun run(*b.ctx, kPassword);
        run.agreeToDeletions({asked.deletionsToConfirm, asked.deletionsOnServer, false});
        const SyncOutcome out = run.run();
        QCOMPARE(out.deletedHere, qint64(5));
        QCOMPARE(out.deletedThere, qint64(0));
        QCOMPARE(out.deletionsToConfirm, qint64(5));
        QVERIFY(out.deletionsOnServer);
        QCOMPARE(b.serverTasks().size(), qsizetype(5));
    }

    // A password given again for the same collection keeps what was synced.
    void bindingAgainKeepsState() {
        Bound b(*server_, next());
        const QString uid = b.add(aTask(QStringLiteral("Bound twice")));
        QVERIFY(b.sync().status.ok());
        b.phoneSet(uid, "PRIORITY", "PRIORITY:1");
        QVERIFY(bindCollection(*b.ctx, b.url, QStringLiteral("alice"), kPassword, false).ok());
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.conflicts, qint64(0));
        QCOMPARE(out.uploaded, qint64(0));
        QCOMPARE(b.localTask(uid).Priority, quint8(High));
        b.checkInvariants();
    }

    // Events and items of several tasks are left alone and not fetched again.
    void otherItemsIgnored() {
        Bound b(*server_, next());
        const QString base = QUrl(b.url).path();
        QVERIFY(b.phone->put(base + QStringLiteral("event.ics"),
                             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//P//EN\r\nBEGIN:VEVENT\r\nUID:ev1\r\nDTSTAMP:20260101T000000Z\r\n"
                             "DTSTART:20260101T100000Z\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                             {}).ok());
        b.phonePut(QStringLiteral("t1"), "SUMMARY:A task\r\n");
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.downloaded, qint64(1));
        QCOMPARE(b.local().size(), qsizetype(1));
        const SyncOutcome again = b.sync();
        QCOMPARE(again.requests, qint64(1));
    }

    // Our upload reached the server but its answer was lost: the next run
    // pairs the item with the task instead of uploading it twice.
    void lostAnswerMakesNoDuplicate() {
        Bound b(*server_, next());
        const QString uid = b.add(aTask(QStringLiteral("Sent once")));
        const TaskRecord t = b.localTask(uid);
        QVERIFY(b.phone->put(QUrl(b.url).path() + uid + QStringLiteral(".ics"), writeServerTask(t, uid, {}, nullptr, 0), {}).ok());
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.conflicts, qint64(0));
        b.checkInvariants();
        QCOMPARE(b.serverItems().size(), size_t(1));
    }

    // Archived tasks stay on the server; New Task Database forgets the binding.
    void archiveKeepsTasksThereAndNewDatabaseUnbinds() {
        Bound b(*server_, next());
        TaskRecord done = aTask(QStringLiteral("Done and archived"));
        done.Status = Completed;
        done.CloseDate = 80005;
        const QString archivedUid = b.add(done);
        b.add(aTask(QStringLiteral("Still open")));
        QVERIFY(b.sync().status.ok());
        {
            RecordingSink sink;
            WindowContext archiving(sink, b.db.paths);
            ArchiveMove move(archiving, b.db.dir.filePath(QStringLiteral("archive.tsk")));
            QVERIFY(move.open());
            QVERIFY(move.keepCopy().ok());
            while (move.moveBatch(100).outcome == ArchiveMove::Outcome::Moved) {
            }
            QCOMPARE(move.moved(), qint64(1));
        }
        b.db.paths.setFileName(b.db.file());
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.deletedThere, qint64(0));
        b.checkInvariants({archivedUid});

        for (TableBase* t : std::initializer_list<TableBase*>{&b.ctx->tasks(), &b.ctx->category(), &b.ctx->company(), &b.ctx->owner()}) t->close();
        QVERIFY(TaskStore(*b.ctx).emptyDatabase(QStringLiteral("copy.tsk")).ok());
        const SyncOutcome unbound = b.sync();
        QCOMPARE(unbound.status.kind(), Status::Kind::Refused);
        QCOMPARE(b.serverTasks().size(), qsizetype(2));  // nothing deleted there
    }

    void serverDownKeepsEverything() {
        TempDatabase db;
        auto ctx = db.context();
        QVERIFY(ctx->tasks().open());
        QVERIFY(TaskStore(*ctx).addTask(aTask(QStringLiteral("Offline"))).ok());
        {
            sql::Connection& c = *ctx->tasks().connection();
            sql::Transaction tx(c);
            bind(c, QStringLiteral("http://127.0.0.1:1/alice/none/"), QStringLiteral("alice"));
            tx.commit();
        }
        SyncRun run(*ctx, kPassword);
        const SyncOutcome out = run.run();
        QCOMPARE(out.status.kind(), Status::Kind::Io);
        QVERIFY2(out.status.text().contains(QStringLiteral("not reachable")), qPrintable(out.status.text()));
        QCOMPARE(descriptionsInOrder(ctx->tasks(), nullptr), QStringList{QStringLiteral("Offline")});
    }

    // The command line: bound with the password on standard input, refused
    // for a collection that is not there; a sync, and one with nothing to do.
    void commandLine() {
        TempDatabase db;
        {
            auto ctx = db.context();
            QVERIFY(ctx->tasks().open());
            QVERIFY(TaskStore(*ctx).addTask(aTask(QStringLiteral("From the command line"))).ok());
        }
        const QString url = server_->collection(next());
        CalDavClient phone{QUrl(url), QStringLiteral("alice"), kPassword};
        QVERIFY(phone.makeCollection(QStringLiteral("cli")).ok());
        const auto ostrelin = [&](const QStringList& args, QByteArray* out = nullptr) {
            QProcess p;
            p.start(QStringLiteral(OSTRELIN_EXE), args);
            p.write("secret\n");
            p.closeWriteChannel();
            if (!p.waitForFinished(120000)) qFatal("ostrelin did not end");
            if (out) *out = p.readAllStandardOutput() + p.readAllStandardError();
            return p.exitCode();
        };
        QByteArray said;
        QCOMPARE(ostrelin({QStringLiteral("--sync-setup"), QStringLiteral("http://127.0.0.1:%1/alice/wrong/").arg(server_->port()),
                           QStringLiteral("alice"), db.file()}, &said), 1);
        QCOMPARE(ostrelin({QStringLiteral("--sync-setup"), url, QStringLiteral("alice"), db.file()}, &said), 0);
        {
            QFile file(db.file());  // the password is never in the task database
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains(kPassword.toUtf8()));
        }
        QCOMPARE(ostrelin({QStringLiteral("--sync"), db.file()}, &said), 0);
        QVERIFY2(said.contains("uploaded 1"), said.constData());
        QCOMPARE(ostrelin({QStringLiteral("--sync"), db.file()}, &said), 0);
        QVERIFY2(said.contains("uploaded 0"), said.constData());
    }

private:
    QString next() { return QStringLiteral("c%1").arg(++collections_); }

    std::unique_ptr<RadicaleServer> server_;
    int collections_ = 0;
};

QTEST_GUILESS_MAIN(SyncTest)
#include "tst_sync.moc"
