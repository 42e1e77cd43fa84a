// The background job: its end is heard on the owner's thread from the event
// loop, never from the worker; stop() ends work that looks at the flag and
// interrupts a SQLite statement that runs; destroying a job that still runs
// waits for it and drops its end; progress is seen while the work runs.
#include "data/core/background_job.h"

#include <QTest>
#include <sqlite3.h>
#include <optional>
#include <thread>

using namespace ostrelin;

namespace {

enum class Ending { Interrupted, SawStop, StoppedBeforeStatement, RanToEnd, Failed };

// Far more steps than the test waits for before it stops the work (several
// seconds' worth): work that is not stopped ends after them, as RanToEnd,
// instead of hanging the test.
constexpr qint64 kManySteps = 20'000'000;

// A statement that counts to kManySteps, publishing each number as the
// job's progress, so that a progress above 0 shows it is running.
Ending longStatement(BackgroundJob::Control& control, const std::atomic<bool>* gate = nullptr) {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return Ending::Failed;
    const auto tick = [](sqlite3_context* context, int, sqlite3_value** values) {
        const qint64 step = sqlite3_value_int64(values[0]);
        static_cast<std::atomic<qint64>*>(sqlite3_user_data(context))->store(step);
        sqlite3_result_int(context, 1);
    };
    sqlite3_create_function(db, "tick", 1, SQLITE_UTF8, &control.progress, tick, nullptr, nullptr);
    Ending ending = Ending::Failed;
    if (gate) {
        // Shows it is waiting, so that the owner stops it before the statement.
        control.progress = -1;
        while (!gate->load()) std::this_thread::yield();
    }
    {
        Interruptible::Scope scope(control.statements, db);
        if (scope.interrupted()) {
            ending = Ending::StoppedBeforeStatement;
        } else {
            const QByteArray sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                   QByteArray::number(kManySteps) + ") SELECT count(tick(i)) FROM n";
            const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
            ending = rc == SQLITE_INTERRUPT ? Ending::Interrupted : Ending::RanToEnd;
        }
    }
    sqlite3_close(db);
    return ending;
}

Ending flagLoop(BackgroundJob::Control& control) {
    while (!control.stop) {
        if (++control.progress > kManySteps) return Ending::RanToEnd;
        std::this_thread::yield();
    }
    // Winding up takes a while, so an owner that did not wait for the end
    // would see the work unfinished.
    for (int i = 0; i < 10'000; ++i) std::this_thread::yield();
    return Ending::SawStop;
}

}  // namespace

Q_DECLARE_METATYPE(Ending)

class BackgroundJobTest : public QObject {
    Q_OBJECT
private slots:
    void endIsHeardOnTheOwnersThread_data();
    void endIsHeardOnTheOwnersThread();
    void stopEndsTheWork_data();
    void stopEndsTheWork();
};

void BackgroundJobTest::endIsHeardOnTheOwnersThread_data() {
    QTest::addColumn<bool>("withResult");
    QTest::newRow("work returns a result") << true;
    QTest::newRow("work returns nothing") << false;
}

void BackgroundJobTest::endIsHeardOnTheOwnersThread() {
    QFETCH(bool, withResult);
    QThread* const owner = QThread::currentThread();
    std::atomic<QThread*> worker = nullptr;
    QThread* heardOn = nullptr;
    QThread* result = nullptr;
    int heard = 0;
    BackgroundJob job;
    if (withResult) {
        job.start([](BackgroundJob::Control&) { return QThread::currentThread(); },
                  [&](QThread* thread) {
                      ++heard;
                      heardOn = QThread::currentThread();
                      result = thread;
                  });
    } else {
        job.start([&](BackgroundJob::Control&) { worker = QThread::currentThread(); },
                  [&] {
                      ++heard;
                      heardOn = QThread::currentThread();
                  });
    }
    // The work has returned, but its end waits for the event loop.
    job.wait();
    QCOMPARE(heard, 0);
    QTRY_COMPARE(heard, 1);
    QCOMPARE(heardOn, owner);
    const QThread* ranOn = withResult ? result : worker.load();
    QVERIFY(ranOn);
    QVERIFY(ranOn != owner);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(heard, 1);
}

void BackgroundJobTest::stopEndsTheWork_data() {
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("destroy");  // instead of stop(): the job goes while the work runs
    QTest::addColumn<Ending>("expected");
    QTest::newRow("statement running, stopped") << "statement" << false << Ending::Interrupted;
    QTest::newRow("statement running, job destroyed") << "statement" << true << Ending::Interrupted;
    QTest::newRow("flag looked at, stopped") << "flag" << false << Ending::SawStop;
    QTest::newRow("flag looked at, job destroyed") << "flag" << true << Ending::SawStop;
    QTest::newRow("stopped before the statement began") << "before statement" << false << Ending::StoppedBeforeStatement;
}

void BackgroundJobTest::stopEndsTheWork() {
    QFETCH(QString, work);
    QFETCH(bool, destroy);
    QFETCH(Ending, expected);
    std::atomic<bool> gate = false;
    std::atomic<std::optional<Ending>> ended;
    std::optional<Ending> heard;
    std::optional<BackgroundJob> job(std::in_place);
    job->start(
        [&](BackgroundJob::Control& control) {
            const Ending e = work == QLatin1String("statement") ? longStatement(control)
                             : work == QLatin1String("flag")    ? flagLoop(control)
                                                                : longStatement(control, &gate);
            ended = e;
            return e;
        },
        [&](Ending e) { heard = e; });
    // Progress is seen on this thread while the work runs.
    if (work == QLatin1String("before statement")) {
        QTRY_COMPARE_WITH_TIMEOUT(job->progress(), qint64(-1), 60000);
        job->stop();
        gate = true;
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(job->progress() > 0, 60000);
        QCOMPARE(ended.load(), std::nullopt);
    }
    if (destroy) {
        job.reset();
        QCOMPARE(ended.load(), expected);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(heard, std::nullopt);  // the end went with the job
    } else {
        job->stop();
        // A loaded machine may take long to wind the work up; the state is what counts.
        QTRY_COMPARE_WITH_TIMEOUT(heard, expected, 60000);
    }
}

QTEST_GUILESS_MAIN(BackgroundJobTest)
#include "tst_background_job.moc"
