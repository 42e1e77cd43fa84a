// Reminders of due tasks through a stand-in notification service on the
// test's own session bus: what they name, once a day per task (also after a
// restart), nothing when turned off or without a service, and the click
// that asks for the list. Run under dbus-run-session.
#include "app/reminders.h"
#include "data/core/dates.h"
#include "data/store/task_store.h"
#include "test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSignalSpy>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The notification service of a desktop, as far as reminders use it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString summary, body;
        QStringList actions;
    };
    std::vector<Shown> shown;

    bool start() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) && bus.registerService(kService);
    }
    void stop() {
        QDBusConnection::sessionBus().unregisterService(kService);
        QDBusConnection::sessionBus().unregisterObject(kPath);
    }
    void click(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        QDBusConnection::sessionBus().send(signal);
    }

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap&, int) {
        shown.push_back({summary, body, actions});
        return uint(shown.size());
    }
    QString Ping() { return QStringLiteral("pong"); }
};

// Waits until everything sent before it has been handled, by the service
// and by the bus itself (which keeps each connection's messages in order:
// a signal's subscription is in place once the bus has answered).
void roundTrip() {
    QDBusMessage ping = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Ping"));
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(ping));
    QTRY_VERIFY(watcher.isFinished());
    QDBusMessage id = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    QDBusPendingCallWatcher bus(QDBusConnection::sessionBus().asyncCall(id));
    QTRY_VERIFY(bus.isFinished());
}

struct Fixture {
    TempDatabase db;
    std::unique_ptr<WindowContext> ctx = db.context();
    PrivateProfile settings{db.dir.filePath(QStringLiteral("Ostrelin.ini"))};
    FakeNotifications service;

    Fixture() {
        if (!ctx->tasks().openWithRelations()) qFatal("cannot open");
        const qint32 day = today();
        const struct {
            const char* description;
            qint32 due;
            int status;
        } tasks[] = {
            {"Pay the rent", day - 3, Pending},  {"Call the bank", day, Active},   {"Plan the trip", day + 1, Pending},
            {"Old invoice", day - 9, Completed}, {"No date", 0, Pending},
        };
        TaskStore store(*ctx);
        for (const auto& t : tasks) {
            TaskRecord r = task(QString::fromLatin1(t.description));
            r.DueDate = t.due;
            r.Status = quint8(t.status);
            if (!store.addTask(r)) qFatal("cannot add");
        }
        ctx->tasks().closeWithRelations();
    }
};

}  // namespace

class RemindersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session"); }
    void namesDueTasksOnceADay();
    void quietWhenOffOrWithoutService_data();
    void quietWhenOffOrWithoutService();
    void clickAsksForTheList();
};

void RemindersTest::namesDueTasksOnceADay() {
    Fixture f;
    QVERIFY(f.service.start());
    auto stop = qScopeGuard([&] { f.service.stop(); });
    Reminders reminders(*f.ctx, f.settings);
    reminders.remindNow();
    QTRY_COMPARE(f.service.shown.size(), size_t(1));
    QCOMPARE(f.service.shown[0].summary, QStringLiteral("2 tasks are due"));
    QCOMPARE(f.service.shown[0].body, QStringLiteral("Pay the rent (due %1)\nCall the bank (due today)").arg(formatD2(today() - 3).trimmed()));
    QCOMPARE(f.service.shown[0].actions, (QStringList{"default", "Show"}));

    // Named already today: said again neither now nor after a restart.
    QTRY_VERIFY(reminders.shownNotification() != 0);  // the service has answered
    reminders.remindNow();
    Reminders(*f.ctx, f.settings).remindNow();
    roundTrip();
    QCOMPARE(f.service.shown.size(), size_t(1));

    // A task that becomes due later that day is named then, alone.
    {
        TaskStore store(*f.ctx);
        QVERIFY(f.ctx->tasks().openWithRelations());
        TaskRecord r = task(QStringLiteral("Renew the passport"));
        r.DueDate = today();
        QVERIFY(store.addTask(r));
        f.ctx->tasks().closeWithRelations();
    }
    reminders.remindNow();
    QTRY_COMPARE(f.service.shown.size(), size_t(2));
    QCOMPARE(f.service.shown[1].summary, QStringLiteral("1 task is due"));
    QCOMPARE(f.service.shown[1].body, QStringLiteral("Renew the passport (due today)"));
}

void RemindersTest::quietWhenOffOrWithoutService_data() {
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("turned off") << true << false;
    QTest::newRow("no notification service") << false << true;
}

void RemindersTest::quietWhenOffOrWithoutService() {
    QFETCH(bool, service);
    QFETCH(bool, enabled);
    Fixture f;
    Reminders reminders(*f.ctx, f.settings);
    reminders.setEnabled(enabled);
    QCOMPARE(Reminders(*f.ctx, f.settings).enabled(), enabled);  // kept in the settings file
    reminders.remindNow();  // without a service: returns at once, asking nothing
    QVERIFY(f.service.start());
    auto stop = qScopeGuard([&] { f.service.stop(); });
    roundTrip();
    QCOMPARE(f.service.shown.size(), size_t(0));
    if (!service) {  // once the service is there, the tasks are named
        reminders.remindNow();
        QTRY_COMPARE(f.service.shown.size(), size_t(1));
    }
}

void RemindersTest::clickAsksForTheList() {
    Fixture f;
    QVERIFY(f.service.start());
    auto stop = qScopeGuard([&] { f.service.stop(); });
    Reminders reminders(*f.ctx, f.settings);
    QSignalSpy asked(&reminders, &Reminders::showDueTasks);
    reminders.remindNow();
    QTRY_COMPARE(f.service.shown.size(), size_t(1));
    QTRY_COMPARE(reminders.shownNotification(), 1u);  // the service's answer has come back
    roundTrip();
    f.service.click(99);  // another program's notification
    f.service.click(1);
    QTRY_COMPARE(asked.size(), 1);
    QCOMPARE(asked.front().front().toInt(), today());
}

QTEST_GUILESS_MAIN(RemindersTest)
#include "tst_reminders.moc"
