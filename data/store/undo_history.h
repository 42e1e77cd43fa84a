#pragma once
// Undo and redo of the steps in a task database's change journal (Edit >
// Undo, Edit > Redo). The history is the journal's, so it is the file's own
// and survives a restart. Taking a step back is itself a step of the
// journal ("Undo Delete Task 'Call the bank'"), written in one transaction
// with what it restores; a redo takes that step back in turn. A restored
// record keeps its Uid: it is the same task for the list, the archive file
// and a sync.
//
// A record changed after the step (by another window, a second copy of the
// program, another tool) is never written over unasked: the caller is told
// which records and decides. Taken back are the saves and deletions of the
// task form, the edits of the lists and imports; an archive run and New Task
// Database are not (nextUndo() says so).
//
// The history is read as a stack: each step of the user's pushes, an undo
// moves its step onto the redo stack, a redo moves it back, and a new step
// clears what could be redone.
#include "data/store/change_journal.h"
#include "data/store/context.h"
#include "data/core/status.h"

#include <functional>

namespace ostrelin {

class UndoHistory {
public:
    explicit UndoHistory(WindowContext& context) : context_(context) {}

    struct Next {
        qint64 step = 0;   // 0: nothing to undo (or redo)
        QString name;      // "Delete Task 'Call the bank'": the step as the journal names it
        QString whyNot;    // not empty when the step cannot be taken back here
    };
    // What Undo and Redo would do now; reading failures give nothing.
    Next nextUndo();
    Next nextRedo();

    // `changedSince` names the records changed (or gone, or back) since
    // the step; true restores over them what can be restored, false
    // changes nothing (Cancelled).
    using Overwrite = std::function<bool(const QStringList& changedSince)>;
    Status undo(const Overwrite& overwrite);
    Status redo(const Overwrite& overwrite);

    // The task the last undo or redo restored or changed (empty: none).
    const QString& lastTaskUid() const { return lastTaskUid_; }

private:
    struct Stacks {
        std::vector<journal::Step> undo, redo;
    };
    Stacks readStacks(sql::Connection& c);
    Next nextStep(bool undo);
    // Writes the opposite of `entries` (newest first) as the step `name`.
    Status takeBack(const std::vector<journal::Entry>& entries, const QString& name, const QString& detail, const Overwrite& overwrite);

    WindowContext& context_;
    QString lastTaskUid_;
};

}  // namespace ostrelin
