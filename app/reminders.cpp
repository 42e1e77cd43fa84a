/*
 * Sends desktop notifications of due tasks over the session bus. A timer calls remindNow every
 * half hour. Each call reads the due tasks of the open database and sends one Notify call without
 * waiting. Once the service confirms, the time is stored per database, and later calls that day
 * ask only for tasks changed after it. The id the service returns is kept, so the next
 * notification replaces the one on screen. A click on its default action emits showDueTasks with
 * that notification's day.
 */
#include "app/reminders.h"

#include "data/core/dates.h"
#include "data/core/pictures.h"
#include "data/settings/database_paths.h"
#include "data/store/due_tasks.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QLocale>

namespace ostrelin {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kSection = QStringLiteral("OSTRELIN");
const QString kRemindersSection = QStringLiteral("Reminders");
// 30 × 60 × 1000 = 1,800,000 ms.
constexpr int kEveryMs = 30 * 60 * 1000;

// The local day a UTC time falls on.
qint32 dayOf(qint64 ms) {
    // The date is taken in local time, so a reminder sent late in the evening counts for that
    // local day.
    const QDate d = QDateTime::fromMSecsSinceEpoch(ms).date();
    return dayNumber(d.year(), d.month(), d.day());
}

}  // namespace

Reminders::Reminders(WindowContext& context, PrivateProfile& settings, QObject* parent)
    : QObject(parent), context_(context), settings_(settings) {
    timer_.setInterval(kEveryMs);
    connect(&timer_, &QTimer::timeout, this, &Reminders::remindNow);
    timer_.start();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // From whoever owns the service now (it may come and go); the number
    // of the notification tells ours from another program's.
    if (bus.isConnected())
        bus.connect(QString(), kPath, kService, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
}

// Only a value that trims to "0" turns reminders off.
bool Reminders::enabled() const { return settings_.value(kSection, QStringLiteral("Reminders")).trimmed() != QLatin1String("0"); }

void Reminders::setEnabled(bool on) { settings_.setValue(kSection, QStringLiteral("Reminders"), on ? QStringLiteral("1") : QStringLiteral("0")); }

QString Reminders::lastKey() const {
    const QByteArray path = canonicalFilePath(context_.paths().fileName()).toUtf8();
    // The key is "Last-" followed by the first 16 hex digits of the SHA-1 of the canonical path.
    // Each database file therefore has its own entry, and two names for the same file share one.
    return QStringLiteral("Last-") + QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(16));
}

void Reminders::remindNow() {
    if (!enabled()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no bus or no service, nothing happens and nothing is stored; the next tick tries again.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService)) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint32 day = today();
    // Named already today: the tasks unchanged since the last reminder of today.
    const qint64 last = settings_.value(kRemindersSection, lastKey()).toLongLong();
    // If the last reminder was at 09:00 today, only tasks changed after 09:00 are read. If it was
    // yesterday, or none is stored, 0 asks for every due task.
    const qint64 changedAfter = last > 0 && dayOf(last) == day ? last : 0;
    DueTasks due;
    {
        // The tables stay open only for the read and close at the end of this block, before the
        // bus call.
        const TablesForCall open{&context_.tasks()};
        if (!open.opened()) return;
        due = readDueTasks(context_.tasks(), day, changedAfter, kNamed);
    }
    // A failed read or no due tasks sends nothing and leaves the stored time as it is.
    if (!due.status || due.count == 0) return;

    QStringList lines;
    for (const DueTask& t : due.named)
        lines << (t.dueDate == day ? QStringLiteral("%1 (due today)").arg(t.description)
                                   : QStringLiteral("%1 (due %2)").arg(t.description, formatD2(t.dueDate).trimmed()));
    // For example, with 14 due and 10 named, the last line reads "and 4 more".
    if (due.count > qint64(due.named.size())) lines << QStringLiteral("and %1 more").arg(QLocale().toString(due.count - qint64(due.named.size())));
    const QString summary = due.count == 1 ? QStringLiteral("1 task is due") : QStringLiteral("%1 tasks are due").arg(QLocale().toString(due.count));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // Sending the previous id as the replaces-id makes the service replace the earlier
    // notification; 0 asks for a new one. The action list pairs the key "default" with the label
    // "Show", and -1 leaves the timeout to the server.
    call << QStringLiteral("Ostrelin") << uint(shownId_) << QStringLiteral("ostrelin") << summary << lines.join(QLatin1Char('\n'))
         << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << QVariantMap{} << int(-1);
    // Asked without waiting: the window never waits on the service.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // The tasks count as named once the service has shown them.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, day, now, key = lastKey()] {
        const QDBusPendingReply<uint> reply = *watcher;
        // An error reply stores nothing, so the same tasks are named again on the next tick.
        if (reply.isValid()) {
            shownId_ = reply.value();
            shownDay_ = day;
            settings_.setValue(kRemindersSection, key, QString::number(now));
        }
        watcher->deleteLater();
    });
}

void Reminders::actionInvoked(uint id, const QString& action) {
    // An id of 0 means nothing has been shown yet. Clicks on other programs' notifications, or on
    // actions other than "default", are ignored.
    if (id != shownId_ || shownId_ == 0 || action != QLatin1String("default")) return;
    emit showDueTasks(shownDay_);
}

}  // namespace ostrelin
