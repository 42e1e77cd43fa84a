// Sync through a proxy that injects the faults servers and networks show:
// no sync-collection, an expired token, a task refused, an upload whose
// answer is lost, a full server, a failing one, a slow one, and the sync
// process killed at points along its run. Each ends with the checks of
// sync_support.h once the fault is gone.
#include "data/core/codes.h"
#include "sync_support.h"

#include <QtTest>
#include <csignal>

using namespace ostrelin;
using namespace ostrelin::test;

class SyncFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        server_ = std::make_unique<RadicaleServer>();
        proxy_ = std::make_unique<FaultProxy>(server_->port());
    }
    void cleanupTestCase() {
        proxy_.reset();
        server_.reset();
    }
    void init() { proxy_->setRules({}); }

    // A server without sync-collection: the collection tag, then every
    // task's ETag; a sync with nothing new is one request.
    void withoutSyncCollection() {
        Bound b(*server_, next(), proxy_->port());
        proxy_->setRules({rule(QStringLiteral("REPORT"), QStringLiteral("status"),
                               {{"body", QStringLiteral("sync-collection")}, {"status", 403}})});
        b.phonePut(QStringLiteral("p1"), "SUMMARY:From the phone\r\n");
        b.add(aTask(QStringLiteral("From here")));
        SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.downloaded, qint64(1));
        QCOMPARE(out.uploaded, qint64(1));
        b.checkInvariants();
        b.sync();  // takes the collection tag our upload changed
        out = b.sync();
        QCOMPARE(out.requests, qint64(2));  // the refused REPORT, the tag
        QCOMPARE(out.downloaded + out.uploaded, qint64(0));
        b.phoneSet(QStringLiteral("p1"), "PRIORITY", "PRIORITY:1");
        out = b.sync();
        QCOMPARE(out.downloaded, qint64(1));
        QCOMPARE(b.localTask(QStringLiteral("p1")).Priority, quint8(High));
        b.checkInvariants();
    }

    // A token the server forgot: everything listed afresh, nothing doubled
    // or deleted.
    void expiredToken() {
        Bound b(*server_, next(), proxy_->port());
        for (int i = 0; i < 3; ++i) b.add(aTask(QStringLiteral("Task %1").arg(i)));
        QVERIFY(b.sync().status.ok());
        proxy_->setRules({rule(QStringLiteral("REPORT"), QStringLiteral("status"),
                               {{"body", QStringLiteral("http://")}, {"nth", 1}, {"status", 403},
                                {"reply", QStringLiteral("<?xml version=\"1.0\"?><d:error xmlns:d=\"DAV:\"><d:valid-sync-token/></d:error>")}})});
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.deletedHere + out.deletedThere + out.uploaded + out.downloaded, qint64(0));
        b.checkInvariants();
    }

    // The server refuses one task: the others go on, the refusal is kept
    // with its words and not tried again until the task changes.
    void refusedTask() {
        Bound b(*server_, next(), proxy_->port());
        const QString refused = b.add(aTask(QStringLiteral("The server will not take this")));
        b.add(aTask(QStringLiteral("Fine")));
        proxy_->setRules({rule(QStringLiteral("PUT"), QStringLiteral("status"),
                               {{"path", refused}, {"status", 415},
                                {"reply", QStringLiteral("<d:error xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><c:valid-calendar-data/></d:error>")}})});
        SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.uploaded, qint64(1));
        QCOMPARE(out.refused, qint64(1));
        const auto item = itemByUid(*b.ctx->tasks().connection(), refused);
        QVERIFY(item);
        QCOMPARE(item->state, QStringLiteral("refused"));
        QVERIFY2(item->error.startsWith(QStringLiteral("415")) && item->error.contains(QStringLiteral("valid-calendar-data")), qPrintable(item->error));
        proxy_->setRules(proxy_->rules());
        out = b.sync();
        QCOMPARE(out.refused, qint64(0));  // unchanged: not sent again
        QVERIFY(!proxy_->log().contains("PUT"));
        proxy_->setRules({});
        b.edit(refused, [](TaskRecord& t) { t.TaskDescription = QStringLiteral("Mended"); });
        out = b.sync();
        QCOMPARE(out.uploaded, qint64(1));
        b.checkInvariants();
    }

    // The server took an upload but its answer was lost: the next run pairs
    // the task with its item instead of uploading it twice.
    void lostAnswer() {
        Bound b(*server_, next(), proxy_->port());
        b.add(aTask(QStringLiteral("Answer lost")));
        proxy_->setRules({rule(QStringLiteral("PUT"), QStringLiteral("lose"))});
        const SyncOutcome failed = b.sync();
        QCOMPARE(failed.status.kind(), Status::Kind::Io);
        proxy_->setRules({});
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        b.checkInvariants();
        QCOMPARE(b.serverItems().size(), size_t(1));
    }

    // An answer cut off after its headers is no answer: nothing of it is
    // applied, the token stays, and the next run brings everything.
    void cutAnswer_data() {
        QTest::addColumn<QString>("body");
        QTest::newRow("the list of changes") << "sync-collection";
        QTest::newRow("the fetch of the tasks") << "calendar-multiget";
    }
    void cutAnswer() {
        QFETCH(QString, body);
        Bound b(*server_, next(), proxy_->port());
        QVERIFY(b.sync().status.ok());
        for (int i = 0; i < 30; ++i) b.phonePut(QStringLiteral("cut-%1").arg(i), "SUMMARY:Cut " + QByteArray::number(i) + "\r\n");
        const QString tokenBefore = binding(*b.ctx->tasks().connection())->token;
        proxy_->setRules({rule(QStringLiteral("REPORT"), QStringLiteral("cut"), {{"body", body}})});
        const SyncOutcome cut = b.sync();
        QCOMPARE(cut.status.kind(), Status::Kind::Io);
        QVERIFY(b.local().isEmpty());
        QCOMPARE(binding(*b.ctx->tasks().connection())->token, tokenBefore);
        proxy_->setRules({});
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.downloaded, qint64(30));
        b.checkInvariants();
    }

    // A server that gives weak ETags for uploads only (the fetch tells the
    // strong one), or everywhere (nothing is written over unsafely).
    void weakEtags_data() {
        QTest::addColumn<bool>("everywhere");
        QTest::newRow("on uploads") << false;
        QTest::newRow("everywhere") << true;
    }
    void weakEtags() {
        QFETCH(bool, everywhere);
        Bound b(*server_, next(), proxy_->port());
        QJsonArray weak{rule(QStringLiteral("PUT"), QStringLiteral("weak"))};
        if (everywhere) weak.append(rule(QStringLiteral("REPORT"), QStringLiteral("weak")));
        proxy_->setRules(weak);
        const QString uid = b.add(aTask(QStringLiteral("Weakly tagged")));
        QVERIFY(b.sync().status.ok());
        b.edit(uid, [](TaskRecord& t) { t.Notes = QStringLiteral("edited"); });
        const SyncOutcome out = b.sync();
        if (everywhere) {
            QVERIFY2(out.status.kind() == Status::Kind::Refused, proxy_->log().constData());
            QVERIFY2(out.status.text().contains(QStringLiteral("no ETag")), qPrintable(out.status.text()));
            QCOMPARE(b.serverTasks().value(uid).Notes, QString());  // not written over
            QCOMPARE(b.localTask(uid).Notes, QStringLiteral("edited"));  // kept, and sent once it can be
        } else {
            QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
            QCOMPARE(b.serverTasks().value(uid).Notes, QStringLiteral("edited"));
            b.checkInvariants();
        }
    }

    // A collection whose path needs encoding, on a server listing it whole
    // each time: what was uploaded is found again, nothing looks deleted.
    void collectionPathWithBlank() {
        Bound b(*server_, QStringLiteral("My Tasks %1").arg(next()), proxy_->port());
        proxy_->setRules({rule(QStringLiteral("REPORT"), QStringLiteral("status"),
                               {{"body", QStringLiteral("sync-collection")}, {"status", 403}})});
        for (int i = 0; i < 6; ++i) b.add(aTask(QStringLiteral("Blank %1").arg(i)));
        QVERIFY(b.sync().status.ok());
        b.sync();
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        QCOMPARE(out.deletionsToConfirm + out.deletedHere + out.uploaded + out.downloaded, qint64(0));
        b.checkInvariants();
    }

    // The password goes with a redirect to the same server only.
    void redirectKeepsThePasswordHome_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("sent");
        QTest::newRow("the same server") << "127.0.0.1" << true;
        QTest::newRow("another host") << "localhost" << false;
    }
    void redirectKeepsThePasswordHome() {
        QFETCH(QString, host);
        QFETCH(bool, sent);
        proxy_->setRules({rule(QStringLiteral("PROPFIND"), QStringLiteral("redirect"),
                               {{"nth", 1}, {"location", QStringLiteral("http://%1:%2").arg(host).arg(proxy_->port())}})});
        HttpAnswer failed;
        discoverTaskCollections(QUrl(QStringLiteral("http://127.0.0.1:%1/alice/").arg(proxy_->port())), QStringLiteral("alice"), kPassword, failed);
        const QByteArray log = proxy_->log();
        QVERIFY2(log.contains("PROPFIND /alice/ -> 301"), log.constData());
        const QList<QByteArray> lines = log.split('\n');
        QVERIFY(lines.size() >= 2);
        QCOMPARE(!lines.at(1).contains("(no password)"), sent);
    }

    // A full server, a failing one, a slow one: the run stops, says why,
    // and loses nothing; the next one sends what waited.
    void serverFaults_data() {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("said");
        QTest::newRow("storage full") << rule(QStringLiteral("PUT"), QStringLiteral("status"), {{"status", 507}}) << "storage is full";
        QTest::newRow("server error") << rule(QStringLiteral("REPORT"), QStringLiteral("status"), {{"status", 503}}) << "failed (503)";
        QTest::newRow("slow answer") << rule(QStringLiteral("REPORT"), QStringLiteral("delay"), {{"ms", 3000}}) << "did not answer in time";
    }
    void serverFaults() {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, said);
        Bound b(*server_, next(), proxy_->port());
        QVERIFY(b.sync().status.ok());
        const QString uid = b.add(aTask(QStringLiteral("Waits for the server")));
        proxy_->setRules({fault});
        SyncRun run(*b.ctx, kPassword);
        run.setTimeout(1000);
        const SyncOutcome out = run.run();
        QCOMPARE(out.status.kind(), Status::Kind::Io);
        QVERIFY2(out.status.text().contains(said), qPrintable(out.status.text()));
        QCOMPARE(b.localTask(uid).TaskDescription, QStringLiteral("Waits for the server"));
        proxy_->setRules({});
        const SyncOutcome after = b.sync();
        QVERIFY2(after.status.ok(), qPrintable(after.status.text()));
        QCOMPARE(after.uploaded, qint64(1));
        b.checkInvariants();
    }

    // The sync process killed while a request of its run stands: started
    // again, it leaves no duplicate and loses no edit on either side.
    void killedRun_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("nth");
        QTest::newRow("at the first upload") << "PUT" << "" << 1;
        QTest::newRow("at the third upload") << "PUT" << "" << 3;
        QTest::newRow("at the first fetch") << "REPORT" << "calendar-multiget" << 1;
        QTest::newRow("at the second fetch") << "REPORT" << "calendar-multiget" << 2;
        QTest::newRow("at a deletion") << "DELETE" << "" << 1;
    }
    void killedRun() {
        QFETCH(QString, method);
        QFETCH(QString, body);
        QFETCH(int, nth);
        Bound b(*server_, next(), proxy_->port());
        // Work on both sides: uploads, 150 downloads (two fetches), a deletion.
        const QString gone = b.add(aTask(QStringLiteral("Deleted here")));
        QVERIFY(b.sync().status.ok());
        b.remove(gone);
        for (int i = 0; i < 5; ++i) b.add(aTask(QStringLiteral("Here %1").arg(i)));
        for (int i = 0; i < 150; ++i) b.phonePut(QStringLiteral("phone-%1").arg(i), "SUMMARY:Phone " + QByteArray::number(i) + "\r\n");
        QJsonObject hang = rule(method, QStringLiteral("hang"), {{"nth", nth}});
        if (!body.isEmpty()) hang.insert(QStringLiteral("body"), body);
        proxy_->setRules({hang});
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(OSTRELIN_EXE), {QStringLiteral("--sync"), b.db.file()});
        QVERIFY(child.waitForStarted());
        child.write("secret\n");
        QVERIFY(child.waitForBytesWritten());  // the test waits on the proxy, not in an event loop
        child.closeWriteChannel();
        QVERIFY2(proxy_->waitFor("hung " + method.toLatin1()), (proxy_->log() + "\nthe sync said: " + child.readAll()).constData());
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        proxy_->setRules({});
        const SyncOutcome out = b.sync();
        QVERIFY2(out.status.ok(), qPrintable(out.status.text()));
        b.checkInvariants();
        QCOMPARE(b.local().size(), qsizetype(155));
        QVERIFY(!b.local().contains(gone));
    }

private:
    QString next() { return QStringLiteral("f%1").arg(++collections_); }

    std::unique_ptr<RadicaleServer> server_;
    std::unique_ptr<FaultProxy> proxy_;
    int collections_ = 0;
};

QTEST_GUILESS_MAIN(SyncFaultsTest)
#include "tst_sync_faults.moc"
