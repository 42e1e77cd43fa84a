#include "data/store/undo_history.h"

#include "data/core/task_fields.h"
#include "data/store/record_identity.h"

#include <algorithm>

namespace ostrelin {
namespace {

const QString kUndoMark = QStringLiteral("undo:");  // the detail of an undo step: undo:<step taken back>
const QString kRedoMark = QStringLiteral("redo:");

qint64 markedStep(const QString& detail, const QString& mark) {
    return detail.startsWith(mark) ? detail.mid(mark.size()).toLongLong() : 0;
}

void setFields(TaskRecord& task, const QJsonObject& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (const TaskField* f = taskField(it.key())) f->setValue(task, it.value().toVariant());
}

void setFields(LookupRecord& value, const QJsonObject& fields) {
    if (fields.contains(QStringLiteral("Value"))) value.Value = fields.value(QStringLiteral("Value")).toString();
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
        found_ = table_.fetchRecord(0, entry_.uid);
        if (!found_ && !table_.lastMissedRecord()) return false;
        if (found_) now_ = table_.buffer();
        return true;
    }
    // What stands in the way, for the user: empty when nothing does.
    QString conflict() const {
        Record shown = found_ ? now_ : Record{};
        if (!found_) setFields(shown, entry_.before.isEmpty() ? entry_.after : entry_.before);
        const QString name = nameOf(shown);
        switch (entry_.kind) {
        case journal::Kind::Added:
        case journal::Kind::Changed:
            if (!found_) return QStringLiteral("%1 (deleted since)").arg(name);
            return now_.identity.modified != entry_.modified ? QStringLiteral("%1 (changed since)").arg(name) : QString();
        case journal::Kind::Removed: return found_ ? QStringLiteral("%1 (there again)").arg(name) : QString();
        case journal::Kind::Archived: break;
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
            back.identity = {entry_.uid, nextModifiedTime(entry_.modified)};
            table_.buffer() = back;
            if (!table_.insertCopy()) return false;
            journal.added(id, table_.buffer().identity);
            return true;
        }
        case journal::Kind::Archived: break;
        }
        return false;
    }
    const Status& status() const { return table_.lastStatus(); }

private:
    Table<Record>& table_;
    const journal::Entry& entry_;
    bool found_ = false;
    Record now_{};
};

}  // namespace

UndoHistory::Stacks UndoHistory::readStacks(sql::Connection& c) {
    Stacks stacks;
    const auto take = [](std::vector<journal::Step>& from, qint64 id, std::vector<journal::Step>& to) {
        const auto it = std::find_if(from.rbegin(), from.rend(), [id](const journal::Step& s) { return s.id == id; });
        if (it == from.rend()) return;
        to.push_back(*it);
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

UndoHistory::Next UndoHistory::nextStep(bool undo) {
    Next next;
    const TablesForCall tables{&context_.tasks()};
    sql::Connection* c = context_.tasks().connection();
    if (!tables.opened() || !c) return next;
    try {
        if (!journal::hasTables(*c)) return next;
        const Stacks stacks = readStacks(*c);
        const std::vector<journal::Step>& stack = undo ? stacks.undo : stacks.redo;
        if (stack.empty()) return next;
        const journal::Step& step = stack.back();
        next.step = step.id;
        next.name = step.name;
        if (!undo) return next;
        auto kinds = c->prepare(QStringLiteral("SELECT count(*), count(*) FILTER (WHERE Kind = 'archived') FROM Journal WHERE Step = ?"));
        kinds.bind(1, step.id);
        if (!kinds.step()) return next;
        if (kinds.integer(1) > 0)
            next.whyNot = QStringLiteral("an archive run is not taken back: its tasks are in %1").arg(step.detail);
        else if (kinds.integer(0) == 0 && !step.detail.isEmpty())
            next.whyNot = QStringLiteral("what the database held before is kept in %1: open that copy to go back to it").arg(step.detail);
    } catch (const sql::Error&) {
        return {};
    }
    return next;
}

Status UndoHistory::undo(const Overwrite& overwrite) {
    const Next next = nextUndo();
    if (next.step == 0) return Status::refused(QStringLiteral("there is nothing to undo"));
    if (!next.whyNot.isEmpty()) return Status::refused(next.whyNot);
    std::vector<journal::Entry> entries;
    try {
        const TablesForCall tables{&context_.tasks()};
        sql::Connection& c = *context_.tasks().connection();
        // A step done again by a redo is as that redo wrote it.
        auto redone = c.prepare(QStringLiteral("SELECT max(Step) FROM JournalStep WHERE Detail = ?"));
        redone.bind(1, kRedoMark + QString::number(next.step));
        const qint64 latest = redone.step() && redone.integer(0) > 0 ? redone.integer(0) : next.step;
        entries = journal::entriesOf(c, latest);
    } catch (const sql::Error& e) {
        return sql::statusOf(e);
    }
    std::reverse(entries.begin(), entries.end());
    return takeBack(entries, QStringLiteral("Undo ") + next.name, kUndoMark + QString::number(next.step), overwrite);
}

Status UndoHistory::redo(const Overwrite& overwrite) {
    const Next next = nextRedo();
    if (next.step == 0) return Status::refused(QStringLiteral("there is nothing to redo"));
    std::vector<journal::Entry> entries;
    try {
        const TablesForCall tables{&context_.tasks()};
        sql::Connection& c = *context_.tasks().connection();
        // Redo takes back the newest undo of the step.
        auto undone = c.prepare(QStringLiteral("SELECT max(Step) FROM JournalStep WHERE Detail = ?"));
        undone.bind(1, kUndoMark + QString::number(next.step));
        if (!undone.step() || undone.integer(0) == 0) return Status::notFound(QStringLiteral("the undo of \"%1\" is no longer in the history").arg(next.name));
        entries = journal::entriesOf(c, undone.integer(0));
    } catch (const sql::Error& e) {
        return sql::statusOf(e);
    }
    std::reverse(entries.begin(), entries.end());
    return takeBack(entries, QStringLiteral("Redo ") + next.name, kRedoMark + QString::number(next.step), overwrite);
}

Status UndoHistory::takeBack(const std::vector<journal::Entry>& entries, const QString& name, const QString& detail,
                             const Overwrite& overwrite) {
    lastTaskUid_.clear();
    TasksTable& tasks = context_.tasks();
    const TablesForCall tables{&tasks, &context_.category(), &context_.company(), &context_.owner()};
    if (!tables.opened() || !tasks.connection()) return Status::refused(QStringLiteral("the task database cannot be opened"));
    if (tasks.isReadOnly()) return Status::readOnly(QStringLiteral("the file is open read-only"));
    const auto lookup = [&](TableId id) -> LookupTable& {
        return id == TableId::Category ? context_.category() : id == TableId::Company ? context_.company() : context_.owner();
    };
    // Each entry's record is looked at, then (after the question) written.
    // The question is asked outside the transaction, so no other program
    // waits on it; what changed in between is asked about again.
    const auto visit = [&](journal::StepWriter* journal, QStringList& changedSince) -> Status {
        for (const journal::Entry& e : entries) {
            const auto run = [&](auto&& reverse) -> Status {
                if (!reverse.look()) return reverse.status();
                if (const QString c = reverse.conflict(); !c.isEmpty()) changedSince << c;
                if (journal && !reverse.apply(*journal)) return reverse.status();
                return {};
            };
            const Status done = e.table == TableId::Tasks ? run(Reverse<TaskRecord>(tasks, e)) : run(Reverse<LookupRecord>(lookup(e.table), e));
            if (!done) return done;
            if (journal && e.table == TableId::Tasks) lastTaskUid_ = e.uid;
        }
        return {};
    };
    try {
        QStringList agreed;
        if (const Status looked = visit(nullptr, agreed); !looked) return looked;
        if (!agreed.isEmpty() && !overwrite(agreed)) return Status::cancelled();
        sql::Transaction transaction(*tasks.connection());
        journal::StepWriter journal(*tasks.connection(), name, detail);
        journal.begin();  // the step counts as taken back even when nothing was left to write
        QStringList changedSince;
        if (const Status written = visit(&journal, changedSince); !written) {
            lastTaskUid_.clear();
            return written;
        }
        for (const QString& c : changedSince)
            if (!agreed.contains(c)) {
                lastTaskUid_.clear();
                return Status::changedElsewhere(QStringLiteral("%1 changed again meanwhile; nothing was undone").arg(c));
            }
        transaction.commit();
    } catch (const sql::Error& e) {
        lastTaskUid_.clear();
        return sql::statusOf(e);
    }
    return {};
}

}  // namespace ostrelin
