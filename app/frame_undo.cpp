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

// Runs `work` on a thread of its own under a modal progress window that
// shows how far it got (`total` records; 0: not known) and whose Cancel
// stops it. The work uses the frame's tables, opened by the caller: nothing
// else does while the window is up. False when cancelled; `work` says
// itself whether its end was reached in time.
bool runWithProgress(WindowContext& context, const QString& caption, const QString& what, qint64 total,
                     const std::function<void(BackgroundJob::Control&)>& work, QWidget* parent) {
    ProgressWindow window(caption, what, QStringLiteral("0% Completed"), parent);
    window.setObjectName(QStringLiteral("UndoProgress"));
    sql::Connection* connection = context.tasks().connection();
    QTimer timer;
    BackgroundJob job;  // made after the window: it goes first, dropping an end not delivered
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        const qint64 handled = job.progress();
        if (total > 0) window.setPercent(int(std::min<qint64>(99, handled * 100 / total)), handled > 0);
    });
    job.start(
        [&](BackgroundJob::Control& control) {
            // Cancel interrupts the statement running on the frame's connection.
            Interruptible::Scope scope(control.statements, connection ? connection->handle() : nullptr);
            if (!scope.interrupted()) work(control);
        },
        [&window] { window.accept(); });
    timer.start();
    const bool ran = window.exec() == QDialog::Accepted;
    job.stop();  // Cancel; harmless once the work has ended
    job.wait();
    return ran;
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
    const UndoHistory::Next next = undo ? history.nextUndo() : history.nextRedo();
    if (next.step == 0) {
        statusBar()->showMessage(undo ? QStringLiteral("There is nothing to undo.") : QStringLiteral("There is nothing to redo."));
        return;
    }
    const QString what = (undo ? QStringLiteral("Undo ") : QStringLiteral("Redo ")) + next.name;
    const qint64 size = history.sizeOfNext(undo);
    const bool large = size < 0 || size > kQuietSize;
    const auto nothingChanged = [this] { statusBar()->showMessage(QStringLiteral("Nothing was changed.")); };

    // A large step is looked at, and carried out, beside a progress window.
    // The frame's tables are opened here, on the window's thread, and stay
    // open meanwhile: the work beside opens nothing (no file check, no
    // message box starts off this thread), and Cancel reaches its connection.
    const TablesForCall open{&context_.tasks(), &context_.category(), &context_.company(), &context_.owner()};
    UndoHistory::Plan plan;
    if (!large) plan = history.plan(undo);
    else if (!runWithProgress(context_, what, QStringLiteral("Looking at the changes..."), 0,
                              [&](BackgroundJob::Control&) { plan = history.plan(undo); }, this))
        return nothingChanged();
    if (plan.step == 0) return nothingChanged();  // the history changed meanwhile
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
        if (box.exec() != QMessageBox::Yes) return nothingChanged();
        overwrite = true;
    }
    Status done = Status::cancelled();
    if (!large) {
        done = history.carryOut(plan, overwrite);
    } else {
        runWithProgress(context_, what, undo ? QStringLiteral("Undoing...") : QStringLiteral("Redoing..."), plan.size,
                        [&](BackgroundJob::Control& control) {
                            done = history.carryOut(plan, overwrite, [&control](qint64 handled) {
                                control.progress = handled;
                                return !control.stop.load();
                            });
                        },
                        this);
    }
    if (done) {
        if (!history.lastTaskUid().isEmpty())
            if (BrowseTasks* list = BrowseTasks::openInstance()) list->showTask(history.lastTaskUid());
        statusBar()->showMessage((undo ? QStringLiteral("Undone: %1") : QStringLiteral("Redone: %1")).arg(plan.name));
        return;
    }
    if (done.kind() == Status::Kind::Cancelled) return nothingChanged();
    QMessageBox box(QMessageBox::Warning, what, QStringLiteral("\"%1\" could not be done: %2.").arg(what, done.text()), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("UndoFailed"));
    box.exec();
}

}  // namespace ostrelin
