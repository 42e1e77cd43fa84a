/*
 * Undo and redo on top of the change journal. readStacks() replays recent journal steps into an
 * undo stack and a redo stack, and locate() takes the top step and finds whose entries must be
 * reversed. plan() checks outside any transaction whether the step can run and what stands in the
 * way. carryOut() repeats those checks inside a transaction, writes the reversal as a new journal
 * step marked undo:/redo: with the step id, and commits. visit() serves both passes: with no
 * StepWriter it only looks, with one it writes, using Reverse for entry-by-entry runs.
 */
#include "data/store/undo_history.h"

#include "data/core/task_fields.h"
#include "data/store/attached_database.h"
#include "data/store/record_identity.h"

#include <QFileInfo>
#include <QSet>
#include <optional>

#include <algorithm>

namespace ostrelin {
namespace {

const QString kUndoMark = QStringLiteral("undo:");  // the detail of an undo step: undo:<step taken back>
const QString kRedoMark = QStringLiteral("redo:");

// For example, "undo:42" gives 42. A detail without the mark, or one whose number does not parse,
// gives 0, which the callers treat as a plain step.
qint64 markedStep(const QString& detail, const QString& mark) {
    return detail.startsWith(mark) ? detail.mid(mark.size()).toLongLong() : 0;
}

void setFields(TaskRecord& task, const QJsonObject& fields) {
    // Only keys that name a known task field are set; fields absent from the JSON keep the
    // record's current values.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (const TaskField* f = taskField(it.key())) f->setValue(task, it.value().toVariant());
}

void setFields(LookupRecord& value, const QJsonObject& fields) {
    if (fields.contains(QStringLiteral("Value"))) value.Value = fields.value(QStringLiteral("Value")).toString();
}

// The newest step whose detail is `detail` (0: none).
qint64 newestMarked(sql::Connection& c, const QString& detail) {
    auto latest = c.prepare(QStringLiteral("SELECT max(Step) FROM JournalStep WHERE Detail = ?"));
    latest.bind(1, detail);
    return latest.step() ? latest.integer(0) : 0;
}

// The kind of a step's first entry; empty when it has none.
QString firstEntryKind(sql::Connection& c, qint64 step) {
    auto first = c.prepare(QStringLiteral("SELECT Kind FROM Journal WHERE Step = ? ORDER BY Seq LIMIT 1"));
    first.bind(1, step);
    return first.step() ? first.text(0) : QString();
}

QString nameOf(const TaskRecord& task) { return QStringLiteral("task '%1'").arg(task.TaskDescription); }
QString nameOf(const LookupRecord& value) { return QStringLiteral("'%1'").arg(value.Value); }

// The opposite of one entry, on one table: what was added is removed, a
// change is changed back, what was removed comes back with its Uid.
template <class Record>
class Reverse {
public:
    Reverse(Table<Record>& table, const journal::Entry& entry) : table_(table), entry_(entry) {}

    // Reads the record as it is now; false on a failed read.
    bool look() {
        // A missing record counts as a successful look when the table reports it as missed. Any
        // other failed read returns false, and status() then holds the reason.
        found_ = table_.fetchRecord(0, entry_.uid);
        if (!found_ && !table_.lastMissedRecord()) return false;
        if (found_) now_ = table_.buffer();
        return true;
    }
    // What stands in the way, for the user: empty when nothing does.
    QString conflict() const {
        // When the record is gone, its name comes from the journal's before-values, or from the
        // after-values for an Added entry. An Archived or Unarchived entry leaves the switch and
        // returns the name, so it always counts as in the way.
        Record shown = found_ ? now_ : Record{};
        if (!found_) setFields(shown, entry_.before.isEmpty() ? entry_.after : entry_.before);
        const QString name = nameOf(shown);
        switch (entry_.kind) {
        case journal::Kind::Added:  // one deleted since is as the undo would leave it
            return found_ && now_.identity.modified != entry_.modified ? QStringLiteral("%1 (changed since)").arg(name) : QString();
        case journal::Kind::Changed:
            if (!found_) return QStringLiteral("%1 (deleted since)").arg(name);
            return now_.identity.modified != entry_.modified ? QStringLiteral("%1 (changed since)").arg(name) : QString();
        case journal::Kind::Removed: return found_ ? QStringLiteral("%1 (there again)").arg(name) : QString();
        case journal::Kind::Archived:
        case journal::Kind::Unarchived: break;  // tasks only, taken back as sets
        }
        return name;
    }
    // Writes the opposite, inside the caller's transaction; what cannot be
    // undone any more (gone, or there again) is left as it is.
    bool apply(journal::StepWriter& journal) {
        const TableId id = table_.def().id;
        switch (entry_.kind) {
        case journal::Kind::Added:
            if (!found_) return true;
            if (!table_.remove()) return false;
            journal.removed(id, now_.identity, journal::fieldsOf(now_));
            return true;
        case journal::Kind::Changed:
            if (!found_) return true;
            setFields(table_.buffer(), entry_.before);
            if (!table_.change()) return false;
            journal.changed(id, table_.buffer().identity, journal::fieldsOf(now_), journal::fieldsOf(table_.buffer()));
            return true;
        case journal::Kind::Removed: {
            if (found_) return true;
            Record back{};
            setFields(back, entry_.before);
            // The Uid is kept, so later journal entries naming it find the record again; the
            // modified time is derived from the entry's time by nextModifiedTime().
            back.identity = {entry_.uid, nextModifiedTime(entry_.modified)};
            table_.buffer() = back;
            if (!table_.insertCopy()) return false;
            journal.added(id, table_.buffer().identity);
            return true;
        }
        case journal::Kind::Archived:
        case journal::Kind::Unarchived: break;
        }
        return false;
    }
    const Status& status() const { return table_.lastStatus(); }
    qint64 modifiedNow() const { return found_ ? now_.identity.modified : 0; }

private:
    Table<Record>& table_;
    const journal::Entry& entry_;
    bool found_ = false;
    Record now_{};
};

}  // namespace

// Walks the steps oldest first. A plain step goes on the undo stack and empties the redo stack,
// "undo:N" moves step N from undo to redo, and "redo:N" moves it back. For example, steps 1, 2,
// undo:2 leave undo [1] and redo [2]; a later redo:2 leaves undo [1, 2] and redo empty.
UndoHistory::Stacks UndoHistory::readStacks(sql::Connection& c) {
    Stacks stacks;
    const auto take = [](std::vector<journal::Step>& from, qint64 id, std::vector<journal::Step>& to) {
        const auto it = std::find_if(from.rbegin(), from.rend(), [id](const journal::Step& s) { return s.id == id; });
        if (it == from.rend()) return;
        to.push_back(*it);
        // std::next(it).base() is the forward iterator to the same element the reverse iterator
        // points at.
        from.erase(std::next(it).base());
    };
    std::vector<journal::Step> steps = journal::recentSteps(c, journal::kKeptSteps * 100);
    std::reverse(steps.begin(), steps.end());
    for (const journal::Step& s : steps) {
        if (const qint64 undone = markedStep(s.detail, kUndoMark)) take(stacks.undo, undone, stacks.redo);
        else if (const qint64 redone = markedStep(s.detail, kRedoMark)) take(stacks.redo, redone, stacks.undo);
        else {
            stacks.undo.push_back(s);
            stacks.redo.clear();
        }
    }
    return stacks;
}

UndoHistory::Next UndoHistory::nextUndo() { return nextStep(true); }
UndoHistory::Next UndoHistory::nextRedo() { return nextStep(false); }

UndoHistory::Located UndoHistory::locate(sql::Connection& c, bool undo) {
    Located found;
    if (!journal::hasTables(c)) return found;
    const Stacks stacks = readStacks(c);
    const std::vector<journal::Step>& stack = undo ? stacks.undo : stacks.redo;
    if (stack.empty()) return found;
    found.step = stack.back();
    // An undo takes back the step as its newest redo wrote it; a redo
    // takes back the newest undo of the step.
    const qint64 latest = newestMarked(c, (undo ? kRedoMark : kUndoMark) + QString::number(found.step.id));
    // For example, step 7 undone by step 9 (undo:7) and redone by step 10 (redo:7): undoing again
    // reverses step 10's entries. A redo with no undo of the step gets 0, which plan() reports as
    // no longer in the history.
    found.entriesStep = latest > 0 ? latest : undo ? found.step.id : 0;
    return found;
}

UndoHistory::Next UndoHistory::nextStep(bool undo) {
    const TablesForCall tables{&context_.tasks()};
    sql::Connection* c = context_.tasks().connection();
    // Only the task table is opened here; any failure, including an SQL error, gives an empty
    // Next.
    if (!tables.opened() || !c) return {};
    try {
        const Located at = locate(*c, undo);
        return {at.step.id, at.step.name};
    } catch (const sql::Error&) {
        return {};
    }
}

qint64 UndoHistory::sizeOfNext(bool undo) {
    const TablesForCall tables{&context_.tasks()};
    sql::Connection* c = context_.tasks().connection();
    if (!tables.opened() || !c) return -1;
    try {
        const Located at = locate(*c, undo);
        if (at.entriesStep == 0) return 0;
        auto count = c->prepare(QStringLiteral("SELECT count(*) FROM Journal WHERE Step = ?"));
        count.bind(1, at.entriesStep);
        const qint64 entries = count.step() ? count.integer(0) : 0;
        // A step with no entries, a detail and its own entries is the shape plan() treats as
        // restoring a kept copy, whose size is not a journal count, so -1 is returned.
        return entries == 0 && !at.step.detail.isEmpty() && at.entriesStep == at.step.id ? -1 : entries;
    } catch (const sql::Error&) {
        return -1;
    }
}

UndoHistory::Plan UndoHistory::plan(bool undo) {
    Plan plan;
    plan.undo = undo;
    const TablesForCall tables{&context_.tasks(), &context_.category(), &context_.company(), &context_.owner()};
    sql::Connection* c = context_.tasks().connection();
    if (!tables.opened() || !c) return plan;
    try {
        const Located at = locate(*c, undo);
        if (at.step.id == 0) return plan;
        const journal::Step& step = at.step;
        plan.step = step.id;
        plan.name = step.name;
        plan.entriesStep = at.entriesStep;
        if (plan.entriesStep == 0) {
            plan.whyNot = QStringLiteral("its undo is no longer in the history");
            return plan;
        }
        // What kind of step it was: an archive run names its archive file,
        // New Task Database the copy it kept (and has no entries).
        const QString firstKind = firstEntryKind(*c, step.id);
        const bool archive = firstKind == QLatin1String("archived");
        const bool newDatabase = firstKind.isEmpty() && !step.detail.isEmpty();
        // Only undoing the step itself restores from the copy; a redo of it reverses its undo
        // step's entries instead.
        plan.restoresCopy = newDatabase && plan.entriesStep == step.id;
        // The other file is needed to move tasks back from the archive (or
        // into it again), and to restore from the kept copy.
        if (archive || plan.restoresCopy) plan.file = step.detail;
        if (archive && !QFileInfo::exists(plan.file))
            plan.whyNot = QStringLiteral("the archive file %1 is not there any more").arg(plan.file);
        else if (plan.restoresCopy && !QFileInfo::exists(plan.file))
            plan.whyNot = QStringLiteral("the copy it kept of what the database held, %1, is not there any more").arg(plan.file);
        if (!plan.whyNot.isEmpty()) return plan;

        std::optional<AttachedDatabase> attached;
        if (!plan.file.isEmpty()) {
            // Attached for reading only, to check that the file holds a Tasks table and so that
            // visit() can look into it.
            attached.emplace(*c, plan.file, archive ? QStringLiteral("archive") : QStringLiteral("kept"), AttachedDatabase::Use::Read);
            if (!attached->hasTable(tableDef(TableId::Tasks))) {
                plan.whyNot = QStringLiteral("%1 does not hold tasks this program can read").arg(plan.file);
                return plan;
            }
        }
        if (plan.restoresCopy) {
            plan.size = undo::recordsInCopy(*c);
        } else {
            auto count = c->prepare(QStringLiteral("SELECT count(*) FROM Journal WHERE Step = ?"));
            count.bind(1, plan.entriesStep);
            plan.size = count.step() ? count.integer(0) : 0;
        }
        // A look-only pass, with no StepWriter, that fills inTheWay and records any failure as the
        // reason the step cannot run.
        if (const Status looked = visit(*c, plan, nullptr, plan.inTheWay, {}); !looked) plan.whyNot = looked.text();
    } catch (const sql::Error& e) {
        plan.whyNot = sql::statusOf(e).text();
    }
    return plan;
}

Status UndoHistory::visit(sql::Connection& c, const Plan& plan, journal::StepWriter* journal, undo::InTheWay& found,
                          const Progress& progress) {
    if (plan.restoresCopy) {
        if (journal) undo::restoreFromCopy(c, *journal, plan.entriesStep, progress);
        else undo::lookAtCopy(c, found);
        return {};
    }
    TasksTable& tasks = context_.tasks();
    const auto lookup = [&](TableId id) -> LookupTable& {
        return id == TableId::Category ? context_.category() : id == TableId::Company ? context_.company() : context_.owner();
    };
    QSet<QString> seen;  // a record's newest entry in the step is the one to compare with
    qint64 handled = 0;
    // Runs come in journal order. Within an entry-by-entry run the entries are walked newest
    // first, so a record's later changes are reversed before its earlier ones.
    for (const undo::Run& run : undo::runsOf(c, plan.entriesStep)) {
        if (run.setWise()) {
            if (journal) lastTaskUid_ = undo::takeBack(c, run, *journal);
            else undo::lookAt(c, run, found);
        } else {
            std::vector<journal::Entry> entries = journal::entriesOf(c, run.step, run.first, run.last);
            for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
                const auto one = [&](auto&& reverse) -> Status {
                    if (!reverse.look()) return reverse.status();
                    if (journal) return reverse.apply(*journal) ? Status{} : reverse.status();
                    if (seen.contains(e->uid)) return {};
                    seen.insert(e->uid);
                    if (const QString c = reverse.conflict(); !c.isEmpty()) found.add(c, e->uid, reverse.modifiedNow());
                    return {};
                };
                const Status done = e->table == TableId::Tasks ? one(Reverse<TaskRecord>(tasks, *e)) : one(Reverse<LookupRecord>(lookup(e->table), *e));
                if (!done) return done;
                // Remembers the last task touched; it is cleared again if the step fails.
                if (journal && e->table == TableId::Tasks) lastTaskUid_ = e->uid;
            }
        }
        handled += run.size;
        // Progress is reported after each run with the entries handled so far. Cancelling throws
        // SQLITE_INTERRUPT, which carryOut() turns into a cancelled status without committing.
        if (journal && progress && !progress(handled)) throw sql::Error(SQLITE_INTERRUPT, QStringLiteral("cancelled"));
    }
    return {};
}

Status UndoHistory::carryOut(const Plan& plan, bool overwrite, const Progress& progress) {
    lastTaskUid_.clear();
    if (plan.step == 0) return Status::refused(plan.undo ? QStringLiteral("there is nothing to undo") : QStringLiteral("there is nothing to redo"));
    if (!plan.whyNot.isEmpty()) return Status::refused(plan.whyNot);
    // Something in the way stops the step unless the caller agreed to overwrite it.
    if (plan.inTheWay.count > 0 && !overwrite) return Status::cancelled();
    TasksTable& tasks = context_.tasks();
    const TablesForCall tables{&tasks, &context_.category(), &context_.company(), &context_.owner()};
    if (!tables.opened() || !tasks.connection()) return Status::refused(QStringLiteral("the task database cannot be opened"));
    if (tasks.isReadOnly()) return Status::readOnly(QStringLiteral("the file is open read-only"));
    sql::Connection& c = *tasks.connection();
    try {
        // Attached before the transaction begins, detached after it ended.
        std::optional<AttachedDatabase> attached;
        if (plan.restoresCopy) attached.emplace(c, plan.file, QStringLiteral("kept"), AttachedDatabase::Use::Read);
        else if (!plan.file.isEmpty()) attached.emplace(c, plan.file, QStringLiteral("archive"), AttachedDatabase::Use::Write);
        if (plan.size > undo::kRunSize) {
            // Many keys change, as in an import or archive run: a larger page
            // cache saves reading the same pages again.
            c.exec(QStringLiteral("PRAGMA main.cache_size = -65536"));
            if (attached && !plan.restoresCopy) c.exec(QStringLiteral("PRAGMA archive.cache_size = -16384"));
        }
        sql::Transaction transaction(c);
        // The question was asked outside the transaction, so no other
        // program waited on it; what came in the way since is looked at again.
        const QString meanwhile = plan.undo ? QStringLiteral("undone") : QStringLiteral("redone");
        const Located at = locate(c, plan.undo);
        // Checked again inside the transaction: if another writer took a step since plan(), the
        // stack top or its entries differ and nothing is written.
        if (at.step.id != plan.step || at.entriesStep != plan.entriesStep)
            return Status::changedElsewhere(QStringLiteral("the history of changes moved on meanwhile (another window or program took a step); nothing was %1").arg(meanwhile));
        undo::InTheWay now;
        if (const Status looked = visit(c, plan, nullptr, now, {}); !looked) return looked;
        // The overwrite answer covers only what plan() showed; if anything else is now in the way,
        // the step is refused.
        if (!(now == plan.inTheWay)) {
            const QString what = now.names.isEmpty() ? QStringLiteral("a record") : now.names.front();
            return Status::changedElsewhere(QStringLiteral("%1 changed meanwhile; nothing was %2").arg(what, meanwhile));
        }
        // The detail, such as "undo:42", is what readStacks() uses to move step 42 between the
        // stacks.
        journal::StepWriter journal(c, (plan.undo ? QStringLiteral("Undo ") : QStringLiteral("Redo ")) + plan.name,
                                    (plan.undo ? kUndoMark : kRedoMark) + QString::number(plan.step));
        journal.begin();  // the step counts as taken even when nothing was left to write
        if (const Status written = visit(c, plan, &journal, now, progress); !written) {
            lastTaskUid_.clear();
            return written;
        }
        // Commit is reached only when every check and write succeeded; each early return leaves
        // the transaction uncommitted.
        transaction.commit();
    } catch (const sql::Error& e) {
        lastTaskUid_.clear();
        return e.code() == SQLITE_INTERRUPT ? Status::cancelled() : sql::statusOf(e);
    }
    return {};
}

Status UndoHistory::undo(const Overwrite& overwrite) { return takeStep(true, overwrite); }
Status UndoHistory::redo(const Overwrite& overwrite) { return takeStep(false, overwrite); }

Status UndoHistory::takeStep(bool undo, const Overwrite& overwrite) {
    const Plan p = plan(undo);
    // The overwrite callback is asked only when the plan can run and something is in the way;
    // otherwise carryOut() gets false and runs without progress reporting.
    const bool over = p.inTheWay.count > 0 && p.step != 0 && p.whyNot.isEmpty() && overwrite(p.inTheWay);
    return carryOut(p, over);
}

}  // namespace ostrelin
