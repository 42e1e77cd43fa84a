#pragma once
// Reminders of due tasks, while the program runs: a desktop notification
// (the freedesktop notification service on the session bus) naming the
// open tasks due today and the overdue ones, once at start-up and then
// every half hour. A task is named once a day: later notifications that
// day name only the tasks that became due since (new, or changed). The
// time of the last reminder is kept per database in the settings file, so
// a restart the same day does not name them again. Clicking the
// notification asks for the task list showing them. Without a bus or a
// notification service nothing is said and the program goes on; the
// setting [OSTRELIN] Reminders=0 turns them off (Task > Remind of Due Tasks).
#include "data/settings/profile.h"
#include "data/store/context.h"

#include <QObject>
#include <QTimer>

namespace ostrelin {

class Reminders : public QObject {
    Q_OBJECT
public:
    Reminders(WindowContext& context, PrivateProfile& settings, QObject* parent = nullptr);

    bool enabled() const;
    void setEnabled(bool on);
    // Looks for due tasks now and notifies of those not named today yet.
    void remindNow();

    static constexpr int kNamed = 10;  // tasks named in one notification
    // The number the service gave the notification on screen (0: none yet).
    uint shownNotification() const { return shownId_; }

signals:
    // The notification was clicked: show the tasks due on or before `day`.
    void showDueTasks(qint32 day);

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    QString lastKey() const;  // the settings key of the open database's last reminder

    WindowContext& context_;
    PrivateProfile& settings_;
    QTimer timer_;
    uint shownId_ = 0;  // the notification on screen (0: none)
    qint32 shownDay_ = 0;
};

}  // namespace ostrelin
