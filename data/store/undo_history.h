#pragma once
// Undo and redo of the steps in a task database's change journal (Edit >
// Undo, Edit > Redo). The history is the journal's, so it is the file's own
// and survives a restart. Taking a step back is itself a step of the
// journal ("Undo Delete Task 'Call the bank'"), written in one transaction
// with what it restores; a redo takes that step back in turn. A restored
// record keeps its Uid: it is the same task for the list, the archive file
// and a sync.
//
// Every step of the task store is taken back: the saves and deletions of
// the task form, the edits of the lists, imports, an archive run (its tasks
// come back from the archive file, which loses them, in one transaction
// across both files) and New Task Database (from the copy it kept).
//
// A record changed after the step (by another window, a second copy of the
// program, another tool) is never written over unasked: planning names the
// records in the way and the caller decides.
//
// The history is read as a stack: each step of the user's pushes, an undo
// moves its step onto the redo stack, a redo moves it back, and a new step
// clears what could be redone.
#include "data/store/context.h"
#include "data/store/undo_sets.h"
#include "data/core/status.h"

#include <functional>

namespace ostrelin {

class UndoHistory {
public:
    explicit UndoHistory(WindowContext& context) : context_(context) {}

    struct Next {
        qint64 step = 0;   // 0: nothing to undo (or redo)
        QString name;      // "Delete Task 'Call the bank'": the step as the journal names it
    };
    // What Undo and Redo would take now, quickly (for the menu); reading
    // failures give nothing.
    Next nextUndo();
    Next nextRedo();
    // How many records the next undo (or redo) goes through, from the
    // journal's count; -1 when only its plan can tell (New Task Database
    // taken back from its copy) or the count cannot be read.
    qint64 sizeOfNext(bool undo);

    // What an undo or redo would do, looked at in the file now.
    struct Plan {
        bool undo = true;
        qint64 step = 0;           // the user's step; 0: nothing to do
        QString name;              // the step as the journal names it
        QString whyNot;            // not empty when it cannot be done; says why
        qint64 entriesStep = 0;    // the step whose entries are taken back
        bool restoresCopy = false; // New Task Database undone from its copy
        QString file;              // the archive file of an archive run; the copy New Task Database kept
        qint64 size = 0;           // records to go through, for a progress bar
        undo::InTheWay inTheWay;   // records changed (or gone, or back) since the step
    };
    Plan plan(bool undo);

    // Carries a plan out in one transaction. Records in the way are
    // restored over (what can be) when `overwrite`, else nothing changes
    // (Cancelled); records that came in the way after planning refuse the
    // whole (ChangedElsewhere). `progress`, when given, hears the records
    // gone through; false from it stops, and nothing is changed (Cancelled).
    using Progress = std::function<bool(qint64 handled)>;
    Status carryOut(const Plan& plan, bool overwrite, const Progress& progress = {});

    // Plans, asks `overwrite` when records are in the way, and carries out.
    using Overwrite = std::function<bool(const undo::InTheWay& changedSince)>;
    Status undo(const Overwrite& overwrite);
    Status redo(const Overwrite& overwrite);

    // The task the last carried-out plan restored or changed (empty: none).
    const QString& lastTaskUid() const { return lastTaskUid_; }

private:
    struct Stacks {
        std::vector<journal::Step> undo, redo;
    };
    Stacks readStacks(sql::Connection& c);
    // The step Undo (or Redo) takes now, and the step whose entries it
    // takes back (0: none left); throws sql::Error.
    struct Located {
        journal::Step step;  // id 0: nothing to take
        qint64 entriesStep = 0;
    };
    Located locate(sql::Connection& c, bool undo);
    Next nextStep(bool undo);
    Status takeStep(bool undo, const Overwrite& overwrite);
    // Looks at (journal null) or writes the opposite of the plan's entries.
    Status visit(sql::Connection& c, const Plan& plan, journal::StepWriter* journal, undo::InTheWay& found,
               const Progress& progress);

    WindowContext& context_;
    QString lastTaskUid_;
};

}  // namespace ostrelin
