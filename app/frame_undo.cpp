// Edit > Undo and Edit > Redo: the database's history of changes, taken
// back and done again step by step (data/store/undo_history.h).
#include "app/frame.h"
#include "browse/browse_tasks.h"
#include "data/store/undo_history.h"

#include <QAction>
#include <QMessageBox>
#include <QStatusBar>

namespace ostrelin {
namespace {

// A step's name as a menu shows it: long descriptions cut.
QString shortName(const QString& name) {
    constexpr int kLongest = 60;
    return name.size() <= kLongest ? name : name.left(kLongest - 1) + QChar(0x2026);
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
    if (!next.whyNot.isEmpty()) {
        QMessageBox box(QMessageBox::Information, what, QStringLiteral("\"%1\" cannot be undone: %2.").arg(next.name, next.whyNot),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("UndoNotPossible"));
        box.exec();
        return;
    }
    const auto overwrite = [&](const QStringList& changed) {
        QMessageBox box(QMessageBox::Warning, what,
                        QStringLiteral("Changed after that step:\n%1\n\nRestore the older values over these later changes?")
                            .arg(changed.mid(0, 10).join(QLatin1Char('\n')) +
                                 (changed.size() > 10 ? QStringLiteral("\nand %1 more").arg(changed.size() - 10) : QString())),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("UndoOverLaterChange"));
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    const Status done = undo ? history.undo(overwrite) : history.redo(overwrite);
    if (done) {
        statusBar()->showMessage((undo ? QStringLiteral("Undone: %1") : QStringLiteral("Redone: %1")).arg(next.name));
        if (!history.lastTaskUid().isEmpty())
            if (BrowseTasks* list = BrowseTasks::openInstance()) list->showTask(history.lastTaskUid());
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
