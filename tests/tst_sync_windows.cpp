// The sync windows and the service beside them, against a Radicale server
// of the test's own: Sync Settings finds the collections at the server's
// address and binds one; the service syncs off the window's thread, says
// so in its status, asks for a password the keyring does not hold and
// before many deletions; Sync Status writes a conflict's other value.
#include "app/sync_service.h"
#include "data/core/dates.h"
#include "data/core/pictures.h"
#include "data/store/sync_state.h"
#include "data/store/task_store.h"
#include "gui_support.h"
#include "radicale_server.h"
#include "sync/caldav_client.h"
#include "sync/credentials.h"
#include "sync/sync_run.h"
#include "sync_windows/sync_settings.h"
#include "sync_windows/sync_status.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Password given by every client and by the password asker for the user alice; settingsSayWhyNot
// types another one to get a refusal.
const QString kPassword = QStringLiteral("secret");

template <class T>
T* child(QWidget* w, const char* name) {
    // Searches all descendants by object name. A missing control aborts the whole run with qFatal,
    // because QVERIFY can only return from a void function and this one returns a pointer.
    T* found = w->findChild<T*>(QString::fromLatin1(name));
    if (!found) qFatal("no %s", name);
    return found;
}

TaskRecord aTask(const QString& description) {
    // Category Work and owner Ann, with a fixed EnterDate so each task built here carries the same
    // entry day.
    TaskRecord t = task(description, QStringLiteral("Work"), QStringLiteral("Ann"));
    t.EnterDate = 80000;
    return t;
}

// Waits for the service's run to end (a state, however long it takes).
void waitForRun(SyncService& service, QSignalSpy& ended, int runs = 1) {
    // If enough finished signals have already arrived, this does not wait; otherwise it waits up
    // to 60 s for one. Example: runs = 2 with one signal already seen waits once, and the loop
    // below then finds two and does not wait again.
    QVERIFY(ended.count() >= runs || ended.wait(60000));
    while (ended.count() < runs) QVERIFY(ended.wait(60000));
    // A finished signal alone does not show that running() is false, so this also polls running()
    // before the caller starts another run.
    QTRY_VERIFY_WITH_TIMEOUT(!service.running(), 60000);
}

}  // namespace

// One Radicale server serves every test function. Each test uses a collection name of its own
// ("found", "service", "status") so their items stay apart.
class SyncWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { server_ = std::make_unique<RadicaleServer>(); }
    void cleanupTestCase() { server_.reset(); }

    // The server's address, Find, a collection chosen, OK: bound, without
    // the window waiting on the network.
    void settingsFindAndBind() {
        // Creates the collection directly on the server first, so Find has a named collection to
        // list.
        sync::CalDavClient maker(QUrl(server_->collection(QStringLiteral("found"))), QStringLiteral("alice"), kPassword);
        QVERIFY(maker.makeCollection(QStringLiteral("Found tasks")).ok());
        TempDatabase db;
        { auto ctx = db.context(); QVERIFY(ctx->tasks().open()); }
        SyncSettings settings(db.file());
        settings.show();
        // Stop stays disabled while no run is going.
        QVERIFY(!child<QPushButton>(&settings, "?SyncStop")->isEnabled());
        // The address is the server root, not the collection, so Find has to discover "Found
        // tasks" beneath it.
        child<QLineEdit>(&settings, "?SyncAddress")->setText(QStringLiteral("http://127.0.0.1:%1/").arg(server_->port()));
        child<QLineEdit>(&settings, "?SyncUser")->setText(QStringLiteral("alice"));
        child<QLineEdit>(&settings, "?SyncPassword")->setText(kPassword);
        QTest::mouseClick(child<QPushButton>(&settings, "?SyncFind"), Qt::LeftButton);
        auto* collections = child<QComboBox>(&settings, "?SyncCollection");
        // Find runs off the window's thread; the collection list turning enabled is the sign that
        // the search ended.
        QTRY_VERIFY_WITH_TIMEOUT(collections->isEnabled(), 60000);
        const int found = collections->findText(QStringLiteral("Found tasks"));
        // On failure, the status label's text is printed to show why.
        QVERIFY2(found >= 0, qPrintable(child<QLabel>(&settings, "?SyncSettingsStatus")->text()));
        collections->setCurrentIndex(found);
        QTest::mouseClick(child<QPushButton>(&settings, "?OK"), Qt::LeftButton);
        // Binding after OK completes asynchronously, so the result is polled rather than read at
        // once.
        QTRY_VERIFY_WITH_TIMEOUT(settings.result() == QDialog::Accepted, 60000);
        QVERIFY(settings.changed());
        auto ctx = db.context();
        Status why;
        // Reads the binding back through a new context, which shows it was stored in the database
        // and not just held by the window.
        const auto bound = sync::boundCollection(*ctx, why);
        QVERIFY(bound);
        QCOMPARE(bound->first, server_->collection(QStringLiteral("found")));
    }

    void settingsSayWhyNot() {
        TempDatabase db;
        { auto ctx = db.context(); QVERIFY(ctx->tasks().open()); }
        SyncSettings settings(db.file());
        settings.show();
        // Here the address is the collection itself and the password is wrong, so the server
        // refuses.
        child<QLineEdit>(&settings, "?SyncAddress")->setText(server_->collection(QStringLiteral("found")));
        child<QLineEdit>(&settings, "?SyncUser")->setText(QStringLiteral("alice"));
        auto* password = child<QLineEdit>(&settings, "?SyncPassword");
        password->setText(QStringLiteral("wrong"));
        // Enter in a field presses OK; Escape then closes the window.
        settings.activateWindow();
        password->setFocus();
        // Return in a line edit triggers the dialog's default button, OK.
        QTest::keyClick(password, Qt::Key_Return);
        auto* status = child<QLabel>(&settings, "?SyncSettingsStatus");
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("Not bound")), 60000);
        QVERIFY2(status->text().contains(QStringLiteral("user name and password")), qPrintable(status->text()));
        // A refused bind leaves the window open, with the reason in the status label.
        QVERIFY(settings.isVisible());
        QTest::keyClick(&settings, Qt::Key_Escape);
        QVERIFY(!settings.isVisible());
        QCOMPARE(settings.result(), int(QDialog::Rejected));
        auto ctx = db.context();
        Status why;
        // Nothing is bound after the refused attempt.
        QVERIFY(!sync::boundCollection(*ctx, why));
    }

    // The service: asks for the password once, syncs, says "Synced", asks
    // before deleting what an emptied collection no longer holds.
    void serviceSyncsAndAsks() {
        TempDatabase db;
        const QString url = server_->collection(QStringLiteral("service"));
        QStringList uids;
        {
            auto ctx = db.context();
            QVERIFY(ctx->tasks().open());
            QVERIFY(sync::bindCollection(*ctx, url, QStringLiteral("alice"), kPassword, true).ok());
            for (int i = 0; i < 3; ++i) {
                QVERIFY(TaskStore(*ctx).addTask(aTask(QStringLiteral("Service %1").arg(i))).ok());
                // addTask leaves the new task in the table's buffer, which is where its uid is
                // read from.
                uids << ctx->tasks().buffer().identity.uid;
            }
        }
        // Removes the password from the keyring, so the service has to call the asker.
        sync::forgetPassword(url, QStringLiteral("alice"));
        SyncService service(db.paths);
        int asked = 0;
        // Counts its calls, and answers only for the exact collection URL and user. asked staying
        // 1 after the second run shows the answer is kept for the session.
        service.setPasswordAsker([&](const QString& collection, const QString& user) -> std::optional<QString> {
            ++asked;
            return collection == url && user == QStringLiteral("alice") ? std::optional<QString>(kPassword) : std::nullopt;
        });
        // Both spies are attached before syncNow, so neither signal can be missed.
        QSignalSpy ended(&service, &SyncService::finished);
        QSignalSpy deletions(&service, &SyncService::deletionsToConfirm);
        service.syncNow();
        waitForRun(service, ended);
        QCOMPARE(asked, 1);
        QVERIFY2(service.statusText().startsWith(QStringLiteral("Synced ")), qPrintable(service.statusText()));
        QCOMPARE(service.lastOutcome().uploaded, qint64(3));

        // The phone empties the collection: the service asks, nothing goes.
        sync::CalDavClient phone(QUrl(url), QStringLiteral("alice"), kPassword);
        // An empty token lists everything. Hrefs ending in '/' are collections rather than items,
        // so only the task items are removed.
        const sync::Listing all = phone.changesSince(QString());
        for (const sync::ListedItem& i : all.items)
            if (!i.href.endsWith(QLatin1Char('/'))) QVERIFY(phone.remove(i.href, i.etag).ok());
        service.syncNow();
        waitForRun(service, ended, 2);
        QCOMPARE(asked, 1);  // kept for the session
        QTRY_COMPARE(deletions.count(), 1);
        // The signal's first argument is the number of deletions waiting: 3, one for each task
        // uploaded earlier.
        QCOMPARE(deletions.at(0).at(0).toLongLong(), qint64(3));
        QCOMPARE(service.statusText(), QStringLiteral("Sync waits: 3 deletions to confirm"));
        auto ctx = db.context();
        QVERIFY(ctx->tasks().open());
        // While the service waits for confirmation, all three tasks are still in the local table.
        QCOMPARE(descriptionsInOrder(ctx->tasks(), nullptr).size(), qsizetype(3));
        // Agreeing starts a third run, and the tasks are deleted locally only after it ends.
        service.agreeToDeletions();
        waitForRun(service, ended, 3);
        QVERIFY(descriptionsInOrder(ctx->tasks(), nullptr).isEmpty());
    }

    // A conflict's other value, written from Sync Status, becomes the task's.
    void statusWindowUsesOtherValue() {
        TempDatabase db;
        auto ctx = db.context();
        QVERIFY(ctx->tasks().open());
        QVERIFY(TaskStore(*ctx).addTask(aTask(QStringLiteral("Contested"))).ok());
        const QString uid = ctx->tasks().buffer().identity.uid;
        {
            // The binding and both conflicts are written on the task table's connection in one
            // transaction and committed together.
            sql::Connection& c = *ctx->tasks().connection();
            sql::Transaction tx(c);
            sync::bind(c, server_->collection(QStringLiteral("status")), QStringLiteral("alice"));
            // Two conflicts on the same task: one on DueDate, whose values are day numbers, and
            // one on Owner, from Ann to Bea.
            sync::addConflict(c, uid, QStringLiteral("DueDate"), qint64(dayNumber(2026, 3, 1)), qint64(dayNumber(2026, 3, 5)), 1765000000000);
            sync::addConflict(c, uid, QStringLiteral("Owner"), QStringLiteral("Ann"), QStringLiteral("Bea"), 1765000000000);
            tx.commit();
        }
        SyncStatusWindow window(*ctx);
        window.show();
        auto* conflicts = child<QTableWidget>(&window, "?SyncConflicts");
        QCOMPARE(conflicts->rowCount(), 2);
        // Column 0 shows the task's description and column 3 the other value; the Owner conflict
        // is listed in row 0.
        QCOMPARE(conflicts->item(0, 0)->text(), QStringLiteral("Contested"));
        QCOMPARE(conflicts->item(0, 3)->text(), QStringLiteral("Bea"));
        // A date shows as the task list shows it, not as its stored number.
        QCOMPARE(conflicts->item(1, 3)->text(), formatD2B(dayNumber(2026, 3, 5)).trimmed());
        QSignalSpy changed(&window, &SyncStatusWindow::changedTasks);
        // The button acts on the Owner conflict in row 0. Afterwards Owner is Bea, one row is
        // left, and one conflict is still stored.
        QTest::mouseClick(child<QPushButton>(&window, "?SyncUseOther"), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(conflicts->rowCount(), 1);
        QVERIFY(ctx->tasks().fetchRecord(0, uid));
        QCOMPARE(ctx->tasks().buffer().Owner, QStringLiteral("Bea"));
        QCOMPARE(sync::conflictCount(*ctx->tasks().connection()), qint64(1));
    }

private:
    // Created once in initTestCase and destroyed in cleanupTestCase, so every test function shares
    // the same server.
    std::unique_ptr<RadicaleServer> server_;
};

QTEST_MAIN(SyncWindowsTest)
#include "tst_sync_windows.moc"
