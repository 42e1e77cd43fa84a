/*
 * Writes and reads the change journal kept in a task file. StepWriter makes a step's JournalStep
 * row lazily, with its first entry, and every 50th new step also prunes old steps. Entries go into
 * Journal through cached statements one record at a time, or through one INSERT ... SELECT for
 * many records. The readers turn stored kind and table names back into enums and throw on unknown
 * ones. The copy functions move both tables together with their sqlite_sequence numbers, and the
 * SQL builders give task fields as JSON of the same shape as fieldsOf.
 */
#include "data/store/change_journal.h"

#include "data/core/task_fields.h"

#include <QDateTime>
#include <QJsonDocument>
#include <optional>

namespace ostrelin::journal {
namespace {

// Indexed by the value of Kind and matched back by position, so the order must follow the enum;
// the names are stored, so renaming one makes older entries unreadable to kindNamed.
constexpr const char* kKindNames[] = {"added", "changed", "removed", "archived", "unarchived"};
// 86,400,000 ms.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
// Pruning looks at old steps: done at every so many steps, not at each.
constexpr qint64 kPruneEvery = 50;

QString kindName(Kind kind) { return QString::fromLatin1(kKindNames[int(kind)]); }

QVariant jsonText(const QJsonObject& fields) {
    // An empty object is stored as NULL rather than as "{}"; jsonObject turns empty text back into
    // an empty object.
    if (fields.isEmpty()) return {};
    return QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

QJsonObject jsonObject(const QString& text) {
    // Text that is not a JSON object also gives an empty object, because QJsonDocument::object()
    // returns one then.
    return text.isEmpty() ? QJsonObject{} : QJsonDocument::fromJson(text.toUtf8()).object();
}

}  // namespace

Kind kindNamed(const QString& name) {
    for (int i = 0; i < int(std::size(kKindNames)); ++i)
        if (name == QLatin1String(kKindNames[i])) return Kind(i);
    // Only the first 40 characters of the stored name go into the message.
    throw sql::Error(SQLITE_CORRUPT, QStringLiteral("the change journal holds an entry of an unknown kind \"%1\"").arg(name.left(40)));
}

TableId tableNamed(const QString& name) {
    for (TableId id : {TableId::Tasks, TableId::Category, TableId::Owner, TableId::Company})
        if (tableDef(id).name == name) return id;
    throw sql::Error(SQLITE_CORRUPT, QStringLiteral("the change journal names an unknown table \"%1\"").arg(name.left(40)));
}

// The index name carries the schema prefix while the table stays unqualified, which SQLite
// resolves within that schema.
void createTables(sql::Connection& c, const QString& schema) {
    // AUTOINCREMENT: a step or entry number is never given twice, even
    // after the newest were pruned or the journal emptied.
    c.exec(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1.JournalStep (Step INTEGER PRIMARY KEY AUTOINCREMENT, At INTEGER NOT NULL, "
               "Name TEXT NOT NULL, Detail TEXT NOT NULL DEFAULT '');"
               "CREATE TABLE IF NOT EXISTS %1.Journal (Seq INTEGER PRIMARY KEY AUTOINCREMENT, Step INTEGER NOT NULL, "
               "TableName TEXT NOT NULL, Uid TEXT NOT NULL, Kind TEXT NOT NULL, Modified INTEGER NOT NULL, Before TEXT, After TEXT);"
               "CREATE INDEX IF NOT EXISTS %1.Journal_Step ON Journal(Step);")
               .arg(schema));
}

bool copyTables(sql::Connection& c, const QString& from, const QString& to) {
    createTables(c, to);
    try {
        // A source without the journal leaves `to` with empty tables and counts as success; a
        // source that cannot be read gives false.
        if (!hasTables(c, from)) return true;
    } catch (const sql::Error&) {
        return false;
    }
    // The savepoint makes the copy all-or-nothing, whether or not the caller has a transaction
    // open.
    c.exec(QStringLiteral("SAVEPOINT journal_copy"));
    try {
        // The numbers go on from where they were: never given twice.
        c.exec(QStringLiteral("INSERT INTO %2.JournalStep SELECT * FROM %1.JournalStep WHERE 1; "
                              "INSERT INTO %2.Journal SELECT * FROM %1.Journal WHERE 1; "
                              "DELETE FROM %2.sqlite_sequence WHERE name IN ('JournalStep', 'Journal'); "
                              "INSERT INTO %2.sqlite_sequence SELECT * FROM %1.sqlite_sequence WHERE name IN ('JournalStep', 'Journal')")
                   .arg(from, to));
        c.exec(QStringLiteral("RELEASE journal_copy"));
        return true;
    } catch (const sql::Error&) {
        // ROLLBACK TO keeps the savepoint open, so RELEASE must follow to end it.
        c.exec(QStringLiteral("ROLLBACK TO journal_copy; RELEASE journal_copy"));
        return false;
    }
}

bool copyBetween(sql::Connection& from, sql::Connection& to) {
    try {
        if (!hasTables(from)) return true;
        createTables(to);
    } catch (const sql::Error&) {
        return false;
    }
    to.exec(QStringLiteral("SAVEPOINT journal_copy"));
    try {
        // The sequence rows of `to` are cleared first, so the ones read from `from` take their
        // place. Rows already in the tables with the same numbers make an insert fail, and the
        // whole copy rolls back.
        to.exec(QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name IN ('JournalStep', 'Journal')"));
        for (const char* table : {"JournalStep", "Journal", "sqlite_sequence"}) {
            // From sqlite_sequence only the journal's two rows are read.
            const bool numbers = qstrcmp(table, "sqlite_sequence") == 0;
            auto read = from.prepare(numbers ? QStringLiteral("SELECT * FROM sqlite_sequence WHERE name IN ('JournalStep', 'Journal')")
                                             : QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table)));
            std::optional<sql::Statement> write;
            while (read.step()) {
                // Prepared at the first row, once the number of columns is known; an empty table
                // writes nothing.
                if (!write) {
                    QStringList marks;
                    for (int i = 0; i < read.columnCount(); ++i) marks << QStringLiteral("?");
                    write.emplace(to.prepare(QStringLiteral("INSERT INTO main.%1 VALUES (%2)").arg(QLatin1String(table), marks.join(QLatin1Char(',')))));
                }
                // Values are bound as they were read, so their types carry over.
                for (int i = 0; i < read.columnCount(); ++i) write->bind(i + 1, read.value(i));
                write->run();
            }
        }
        to.exec(QStringLiteral("RELEASE journal_copy"));
        return true;
    } catch (const sql::Error&) {
        to.exec(QStringLiteral("ROLLBACK TO journal_copy; RELEASE journal_copy"));
        return false;
    }
}

bool hasTables(sql::Connection& c, const QString& schema) {
    // One of the two tables alone counts as no journal.
    auto found = c.prepare(QStringLiteral("SELECT count(*) FROM %1.sqlite_schema WHERE type = 'table' AND name IN ('JournalStep', 'Journal')").arg(schema));
    return found.step() && found.integer(0) == 2;
}

QJsonObject fieldsOf(const TaskRecord& task) {
    QJsonObject fields;
    for (const TaskField& f : taskFields()) fields.insert(QLatin1String(f.name), QJsonValue::fromVariant(f.value(task)));
    return fields;
}

QJsonObject fieldsOf(const LookupRecord& value) { return {{QStringLiteral("Value"), value.Value}}; }

// A step carried over from an earlier transaction starts as renamed, so its first entry rewrites
// the name (and remakes the row when it is gone). kept_ is decided once, here.
StepWriter::StepWriter(sql::Connection& c, QString name, QString detail, qint64 step)
    : c_(c), name_(std::move(name)), detail_(std::move(detail)), step_(step), renamed_(step != 0), kept_(hasTables(c)) {}

void StepWriter::setName(const QString& name) {
    // A name set to its current value marks nothing; a real change stays marked until it is
    // written.
    renamed_ = renamed_ || name != name_;
    name_ = name;
}

void StepWriter::ensureStep() {
    if (!kept_) return;
    if (step_ != 0) {
        if (renamed_) rename();
        return;
    }
    // At is the time of the first entry, not the time the writer was made.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto& insert = c_.cached(QStringLiteral("INSERT INTO main.JournalStep (At, Name, Detail) VALUES (?, ?, ?)"));
    insert.bind(1, now);
    insert.bind(2, name_);
    insert.bind(3, detail_);
    insert.run();
    step_ = c_.lastInsertRowid();
    renamed_ = false;
    // Step numbers are never reused, so pruning runs at steps 50, 100, 150 and so on; after a
    // failed prune it waits for the next multiple.
    if (step_ % kPruneEvery == 0) {
        // Pruning is housekeeping: its failure must not fail the change.
        c_.exec(QStringLiteral("SAVEPOINT journal_prune"));
        try {
            prune(c_, now);
            c_.exec(QStringLiteral("RELEASE journal_prune"));
        } catch (const sql::Error&) {
            c_.exec(QStringLiteral("ROLLBACK TO journal_prune; RELEASE journal_prune"));
        }
    }
}

void StepWriter::rename() {
    if (!kept_ || step_ == 0) return;
    auto& update = c_.cached(QStringLiteral("UPDATE main.JournalStep SET Name = ? WHERE Step = ?"));
    update.bind(1, name_);
    update.bind(2, step_);
    update.run();
    // No row was updated, so the step row is missing. It is inserted again with its old number,
    // and At takes the current time.
    if (c_.changes() == 0) {
        // Another program emptied the journal since an earlier transaction
        // of this step: it is begun again, under its number.
        auto& insert = c_.cached(QStringLiteral("INSERT INTO main.JournalStep (Step, At, Name, Detail) VALUES (?, ?, ?, ?)"));
        insert.bind(1, step_);
        insert.bind(2, QDateTime::currentMSecsSinceEpoch());
        insert.bind(3, name_);
        insert.bind(4, detail_);
        insert.run();
    }
    renamed_ = false;
}

void StepWriter::entry(TableId table, const QString& uid, Kind kind, qint64 modified, const QJsonObject& before,
                       const QJsonObject& after) {
    ensureStep();
    if (!kept_) return;
    auto& insert = c_.cached(QStringLiteral(
        "INSERT INTO main.Journal (Step, TableName, Uid, Kind, Modified, Before, After) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    insert.bind(1, step_);
    insert.bind(2, tableDef(table).name);
    insert.bind(3, uid);
    insert.bind(4, kindName(kind));
    insert.bind(5, modified);
    insert.bind(6, jsonText(before));
    insert.bind(7, jsonText(after));
    insert.run();
}

void StepWriter::added(TableId table, const RecordIdentity& id) { entry(table, id.uid, Kind::Added, id.modified, {}, {}); }

void StepWriter::changed(TableId table, const RecordIdentity& after, const QJsonObject& before, const QJsonObject& afterFields) {
    QJsonObject was, is;
    // Only keys of afterFields are compared; keys found only in `before` are dropped. Example:
    // before {Title:"a", Done:0} and after {Title:"b", Done:0} give was {Title:"a"} and is
    // {Title:"b"}.
    for (auto it = afterFields.begin(); it != afterFields.end(); ++it)
        if (before.value(it.key()) != it.value()) {
            was.insert(it.key(), before.value(it.key()));
            is.insert(it.key(), it.value());
        }
    // With no difference there is no entry, and no step row is made for it.
    if (is.isEmpty()) return;
    entry(table, after.uid, Kind::Changed, after.modified, was, is);
}

void StepWriter::removed(TableId table, const RecordIdentity& id, const QJsonObject& fields) {
    entry(table, id.uid, Kind::Removed, id.modified, fields, {});
}

void StepWriter::entriesWhere(TableId table, Kind kind, const QString& where, const QVariantList& bindings) {
    ensureStep();
    if (!kept_) return;
    // Made for each call (a batch, an import): the step is written into it,
    // leaving the parameters to `where`.
    auto insert = c_.prepare(QStringLiteral("INSERT INTO main.Journal (Step, TableName, Uid, Kind, Modified) "
                                            "SELECT %1, '%2', Uid, '%3', Modified FROM main.%2 WHERE Uid IS NOT NULL AND (%4) ORDER BY rowid")
                                 .arg(step_)
                                 .arg(tableDef(table).name, kindName(kind), where));
    for (int i = 0; i < bindings.size(); ++i) insert.bind(i + 1, bindings[i]);
    insert.run();
}

void StepWriter::entriesSelected(TableId table, Kind kind, const QString& select, const QVariantList& bindings) {
    ensureStep();
    if (!kept_) return;
    // Only a removal takes Before from the query's Fields column; After is left NULL for every
    // kind.
    const bool fields = kind == Kind::Removed;
    auto insert = c_.prepare(QStringLiteral("INSERT INTO main.Journal (Step, TableName, Uid, Kind, Modified, Before) "
                                            "SELECT %1, '%2', s.Uid, '%3', s.Modified, %4 FROM (%5) s")
                                 .arg(step_)
                                 .arg(tableDef(table).name, kindName(kind), fields ? QStringLiteral("s.Fields") : QStringLiteral("NULL"), select));
    for (int i = 0; i < bindings.size(); ++i) insert.bind(i + 1, bindings[i]);
    insert.run();
}

void StepWriter::addedWhere(TableId table, const QString& where, const QVariantList& bindings) {
    entriesWhere(table, Kind::Added, where, bindings);
}

void StepWriter::archivedWhere(const QString& where, const QVariantList& bindings) {
    entriesWhere(TableId::Tasks, Kind::Archived, where, bindings);
}

std::vector<Step> recentSteps(sql::Connection& c, int limit) {
    std::vector<Step> steps;
    // LIMIT is bound, so a negative limit makes SQLite return every step.
    auto read = c.prepare(QStringLiteral("SELECT Step, At, Name, Detail FROM JournalStep ORDER BY Step DESC LIMIT ?"));
    read.bind(1, qint64(limit));
    while (read.step()) steps.push_back({read.integer(0), read.integer(1), read.text(2), read.text(3)});
    return steps;
}

std::vector<Entry> entriesOf(sql::Connection& c, qint64 step, qint64 fromSeq, qint64 toSeq) {
    std::vector<Entry> entries;
    auto read = c.prepare(QStringLiteral(
        "SELECT Seq, Step, TableName, Uid, Kind, Modified, Before, After FROM Journal WHERE Step = ? AND Seq BETWEEN ? AND ? ORDER BY Seq"));
    read.bind(1, step);
    read.bind(2, fromSeq);
    read.bind(3, toSeq);
    while (read.step())
        entries.push_back({read.integer(0), read.integer(1), tableNamed(read.text(2)), read.text(3), kindNamed(read.text(4)),
                           read.integer(5), jsonObject(read.text(6)), jsonObject(read.text(7))});
    return entries;
}

QString taskFieldsJsonSql(const QString& alias) {
    QStringList pairs;
    for (const TaskField& f : taskFields())
        pairs << QStringLiteral("'%1', coalesce(%2.%1, %3)").arg(QLatin1String(f.name), alias, f.isText() ? QStringLiteral("''") : QStringLiteral("0"));
    return QStringLiteral("json_object(%1)").arg(pairs.join(QStringLiteral(", ")));
}

QString taskFieldFromJsonSql(const QString& field, const QString& json) {
    const TaskField* f = taskField(field);
    // A field that taskField does not know falls back to ''.
    return QStringLiteral("coalesce(json_extract(%1, '$.%2'), %3)").arg(json, field, f && !f->isText() ? QStringLiteral("0") : QStringLiteral("''"));
}

void prune(sql::Connection& c, qint64 nowMs) {
    // A step goes when it is beyond both limits: older than the kept days
    // and not among the kept number of newest steps.
    auto& last = c.cached(QStringLiteral("SELECT max(Step) FROM JournalStep"));
    const qint64 newest = last.step() ? last.integer(0) : 0;
    // Reset so that the cached statement reads afresh the next time.
    last.reset();
    // Counted by step numbers, not rows. Example: newest 1050 gives 50, so only steps numbered up
    // to 50 that are also older than 30 days are removed.
    const qint64 beyondCount = newest - kKeptSteps;
    if (beyondCount <= 0) return;
    const qint64 cutoff = nowMs - kKeptDays * kDayMs;
    auto entries = c.prepare(QStringLiteral(
        "DELETE FROM Journal WHERE Step IN (SELECT Step FROM JournalStep WHERE Step <= ? AND At < ?)"));
    entries.bind(1, beyondCount);
    entries.bind(2, cutoff);
    entries.run();
    auto steps = c.prepare(QStringLiteral("DELETE FROM JournalStep WHERE Step <= ? AND At < ?"));
    steps.bind(1, beyondCount);
    steps.bind(2, cutoff);
    steps.run();
}

}  // namespace ostrelin::journal
