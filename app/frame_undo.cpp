// Edit > Undo and Edit > Redo: the database's history of changes, taken
// back and done again step by step (data/store/undo_history.h).
#include "app/frame.h"
#include "browse/browse_tasks.h"
#include "data/core/background_job.h"
#include "data/store/undo_history.h"
#include "ui/progress_window.h"

#include <QAction>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

namespace ostrelin {
namespace {

// Steps of more records than this run with a progress window and Cancel.
constexpr qint64 kQuietSize = 2000;

// A step's name as a menu shows it: long descriptions cut.
QString shortName(const QString& name) {
    constexpr int kLongest = 60;
    return name.size() <= kLongest ? name : name.left(kLongest - 1) + QChar(0x2026);
}

// Carries a large plan out on a thread of its own while a progress window
// shows how far it got; Cancel stops it, and the transaction leaves
// nothing half done.
Status carryOutWithProgress(UndoHistory& history, const UndoHistory::Plan& plan, bool overwrite, WindowContext& context,
                            const QString& what, QWidget* parent) {
    ProgressWindow window(what, plan.undo ? QStringLiteral("Undoing...") : QStringLiteral("Redoing..."), QStringLiteral("0% Completed"), parent);
    window.setObjectName(QStringLiteral("UndoProgress"));
    Status result = Status::cancelled();
    sql::Connection* connection = context.tasks().connection();
    BackgroundJob job;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        const qint64 handled = job.progress();
        window.setPercent(int(std::min<qint64>(99, handled * 100 / std::max<qint64>(1, plan.size))), handled > 0);
    });
    job.start(
        [&](BackgroundJob::Control& control) {
            Interruptible::Scope scope(control.statements, connection ? connection->handle() : nullptr);
            if (scope.interrupted()) return;
            result = history.carryOut(plan, overwrite, [&control](qint64 handled) {
                control.progress = handled;
                return !control.stop.load();
            });
        },
        [&window] { window.accept(); });
    timer.start();
    window.exec();
    job.stop();  // Cancel; harmless once the work has ended
    job.wait();
    return result;
}

}  // namespace

void Main::undoStep() { takeStep(true); }
void Main::redoStep() { takeStep(false); }

void Main::nameUndoSteps(QAction* undo, QAction* redo) {
    UndoHistory history(context_);
    const UndoHistory::Next back = history.nextUndo();
    const UndoHistory::Next again = history.nextRedo();
    undo->setText(back.step ? QStringLiteral("&Undo %1").arg(shortName(back.name)) : QStringLiteral("&Undo"));
    redo->setText(again.step ? QStringLiteral("&Redo %1").arg(shortName(again.name)) : QStringLiteral("&Redo"));
    undo->setEnabled(back.step != 0);
    redo->setEnabled(again.step != 0);
}

void Main::takeStep(bool undo) {
    UndoHistory history(context_);
    const UndoHistory::Plan plan = history.plan(undo);
    if (plan.step == 0) {
        statusBar()->showMessage(undo ? QStringLiteral("There is nothing to undo.") : QStringLiteral("There is nothing to redo."));
        return;
    }
    const QString what = (undo ? QStringLiteral("Undo ") : QStringLiteral("Redo ")) + plan.name;
    if (!plan.whyNot.isEmpty()) {
        QMessageBox box(QMessageBox::Information, what,
                        QStringLiteral("\"%1\" cannot be %2: %3.").arg(plan.name, undo ? QStringLiteral("undone") : QStringLiteral("redone"), plan.whyNot),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("UndoNotPossible"));
        box.exec();
        return;
    }
    bool overwrite = false;
    if (plan.inTheWay.count > 0) {
        const undo::InTheWay& changed = plan.inTheWay;
        const qint64 more = changed.count - changed.names.size();
        QMessageBox box(QMessageBox::Warning, what,
                        QStringLiteral("Changed after that step:\n%1\n\nRestore the older values over these later changes?")
                            .arg(changed.names.join(QLatin1Char('\n')) + (more > 0 ? QStringLiteral("\nand %1 more").arg(more) : QString())),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("UndoOverLaterChange"));
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            statusBar()->showMessage(QStringLiteral("Nothing was changed."));
            return;
        }
        overwrite = true;
    }
    const Status done = plan.size > kQuietSize ? carryOutWithProgress(history, plan, overwrite, context_, what, this)
                                               : history.carryOut(plan, overwrite);
    if (done) {
        if (!history.lastTaskUid().isEmpty())
            if (BrowseTasks* list = BrowseTasks::openInstance()) list->showTask(history.lastTaskUid());
        statusBar()->showMessage((undo ? QStringLiteral("Undone: %1") : QStringLiteral("Redone: %1")).arg(plan.name));
        return;
    }
    if (done.kind() == Status::Kind::Cancelled) {
        statusBar()->showMessage(QStringLiteral("Nothing was changed."));
        return;
    }
    QMessageBox box(QMessageBox::Warning, what, QStringLiteral("\"%1\" could not be done: %2.").arg(what, done.text()), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("UndoFailed"));
    box.exec();
}

}  // namespace ostrelin
