#include "data/store/undo_sets.h"

#include "data/store/attached_database.h"

#include <QDateTime>

namespace ostrelin::undo {
namespace {

using journal::Kind;

// The entries of a run, as a condition on the journal row `j` and as the
// Uids they name; parameters ?1 step, ?2 and ?3 the run's Seq range.
const QString kEntries = QStringLiteral("j.Step = ?1 AND j.Seq BETWEEN ?2 AND ?3");
const QString kUids = QStringLiteral("(SELECT Uid FROM main.Journal WHERE Step = ?1 AND Seq BETWEEN ?2 AND ?3)");

void run(sql::Connection& c, const QString& text, const QVariantList& bindings) {
    auto statement = c.prepare(text);
    for (int i = 0; i < bindings.size(); ++i) statement.bind(i + 1, bindings[i]);
    statement.run();
}

QStringList column(sql::Connection& c, const QString& text, const QVariantList& bindings) {
    auto statement = c.prepare(text);
    for (int i = 0; i < bindings.size(); ++i) statement.bind(i + 1, bindings[i]);
    QStringList values;
    while (statement.step()) values << statement.text(0);
    return values;
}

qint64 number(sql::Connection& c, const QString& text, const QVariantList& bindings = {}) {
    auto statement = c.prepare(text);
    for (int i = 0; i < bindings.size(); ++i) statement.bind(i + 1, bindings[i]);
    return statement.step() ? statement.integer(0) : 0;
}

// The stored columns of a table, each as `alias`.column.
QString columnsOf(const TableDef& def, const QString& alias) {
    QStringList columns = storedColumns(def).split(QStringLiteral(", "));
    for (QString& name : columns) name = alias + QLatin1Char('.') + name;
    return columns.join(QStringLiteral(", "));
}

// A task's stored columns made from the fields a removal kept (`j`.Before),
// its change time given as ?4 onward: the same as the task form stores.
QString taskFromJournal() {
    const TableDef& def = tableDef(TableId::Tasks);
    QStringList fields, folded;
    for (const ColumnDef& c : def.columns) {
        fields << QStringLiteral("%1 AS %2").arg(journal::taskFieldFromJsonSql(c.name, QStringLiteral("j.Before")), c.name);
        if (c.keyed) folded << QStringLiteral("ostrelin_fold(%1)").arg(c.name);
    }
    QStringList outer;
    for (const ColumnDef& c : def.columns) outer << c.name;
    outer << folded << QStringLiteral("Uid") << QStringLiteral("Modified");
    return QStringLiteral("SELECT %1 FROM (SELECT %2, j.Uid AS Uid, max(j.Modified + 1, ?4) AS Modified "
                          "FROM main.Journal j WHERE %3 AND NOT EXISTS (SELECT 1 FROM main.Tasks t WHERE t.Uid = j.Uid) ORDER BY j.Seq)")
        .arg(outer.join(QStringLiteral(", ")), fields.join(QStringLiteral(", ")), kEntries);
}

// How a record is named to the user: by the first column of its table.
QString named(TableId table, const QString& value, const char* why) {
    return table == TableId::Tasks ? QStringLiteral("task '%1' (%2)").arg(value, QLatin1String(why))
                                   : QStringLiteral("'%1' (%2)").arg(value, QLatin1String(why));
}

}  // namespace

void InTheWay::add(const QString& name, const QString& uid, qint64 modified) {
    ++count;
    if (names.size() < kNamed) names << name;
    // A sum: the same records found in another order give the same value.
    versions += qHash(uid, size_t(modified)) * 0x9E3779B97F4A7C15ULL + quint64(modified);
}

std::vector<Run> runsOf(sql::Connection& c, qint64 step) {
    std::vector<Run> runs;
    auto read = c.prepare(QStringLiteral("SELECT Seq, TableName, Kind FROM main.Journal WHERE Step = ? ORDER BY Seq DESC"));
    read.bind(1, step);
    QString tableName, kindName;
    TableId table = TableId::Tasks;
    Kind kind = Kind::Added;
    while (read.step()) {
        // Most entries of a step name the same table and kind as the one before.
        if (const QString t = read.text(1); t != tableName) table = journal::tableNamed(tableName = t);
        if (const QString k = read.text(2); k != kindName) kind = journal::kindNamed(kindName = k);
        const qint64 seq = read.integer(0);
        if (runs.empty() || runs.back().table != table || runs.back().kind != kind || runs.back().size >= kRunSize)
            runs.push_back({table, kind, step, seq, seq, 0});
        runs.back().first = seq;
        ++runs.back().size;
    }
    return runs;
}

void lookAt(sql::Connection& c, const Run& r, InTheWay& found) {
    const QVariantList range{r.step, r.first, r.last};
    // Rows of name, Uid, change time: each one a record in the way.
    const auto add = [&](const QString& select, const char* why) {
        auto rows = c.prepare(select);
        for (int i = 0; i < range.size(); ++i) rows.bind(i + 1, range[i]);
        while (rows.step()) found.add(rows.value(0).isNull() ? QStringLiteral("a task (%1)").arg(QLatin1String(why)) : named(TableId::Tasks, rows.text(0), why),
                                      rows.text(1), rows.integer(2));
    };
    const QString there = QStringLiteral("SELECT t.TaskDescription, t.Uid, t.Modified FROM main.Tasks t WHERE t.Uid IN %1").arg(kUids);
    switch (r.kind) {
    case Kind::Added:  // a task changed since would lose that change
        add(QStringLiteral("SELECT t.TaskDescription, t.Uid, t.Modified FROM main.Journal j JOIN main.Tasks t ON t.Uid = j.Uid "
                           "WHERE %1 AND t.Modified <> j.Modified ORDER BY j.Seq DESC").arg(kEntries),
            "changed since");
        break;
    case Kind::Removed:  // a task there again stays as it is
        add(there, "there again");
        break;
    case Kind::Archived:
        add(there, "there again");
        add(QStringLiteral("SELECT NULL, j.Uid, 0 FROM main.Journal j WHERE %1 AND NOT EXISTS (SELECT 1 FROM archive.Tasks a WHERE a.Uid = j.Uid) "
                           "AND NOT EXISTS (SELECT 1 FROM main.Tasks t WHERE t.Uid = j.Uid)").arg(kEntries),
            "no longer in the archive file");
        break;
    case Kind::Unarchived:  // moved again as it is now; one deleted since stays deleted
    case Kind::Changed: break;
    }
}

QString takeBack(sql::Connection& c, const Run& r, journal::StepWriter& journal) {
    const TableDef& tasks = tableDef(TableId::Tasks);
    const QVariantList range{r.step, r.first, r.last};
    switch (r.kind) {
    case Kind::Added:
        journal.entriesSelected(TableId::Tasks, Kind::Removed,
                                QStringLiteral("SELECT t.Uid AS Uid, t.Modified AS Modified, %1 AS Fields FROM main.Tasks t "
                                               "WHERE t.Uid IN %2 ORDER BY t.rowid")
                                    .arg(journal::taskFieldsJsonSql(QStringLiteral("t")), kUids),
                                range);
        run(c, QStringLiteral("DELETE FROM main.Tasks WHERE Uid IN %1").arg(kUids), range);
        break;
    case Kind::Removed: {
        const QVariantList at = range + QVariantList{QDateTime::currentMSecsSinceEpoch()};
        journal.entriesSelected(TableId::Tasks, Kind::Added,
                                QStringLiteral("SELECT j.Uid AS Uid, max(j.Modified + 1, ?4) AS Modified FROM main.Journal j WHERE %1 "
                                               "AND NOT EXISTS (SELECT 1 FROM main.Tasks t WHERE t.Uid = j.Uid) ORDER BY j.Seq")
                                    .arg(kEntries),
                                at);
        run(c, QStringLiteral("INSERT INTO main.Tasks (%1) %2").arg(storedColumns(tasks), taskFromJournal()), at);
        break;
    }
    case Kind::Archived: {
        // Each task once, however often the run met it.
        const QString fromArchive = QStringLiteral("FROM archive.Tasks a WHERE a.Uid IN %1 "
                                                   "AND NOT EXISTS (SELECT 1 FROM main.Tasks t WHERE t.Uid = a.Uid) ORDER BY a.rowid")
                                        .arg(kUids);
        const qint64 before = number(c, QStringLiteral("SELECT coalesce(max(Seq), 0) FROM main.Journal"));
        journal.entriesSelected(TableId::Tasks, Kind::Unarchived, QStringLiteral("SELECT a.Uid AS Uid, a.Modified AS Modified ") + fromArchive, range);
        run(c, QStringLiteral("INSERT INTO main.Tasks (%1) SELECT %2 %3").arg(storedColumns(tasks), columnsOf(tasks, QStringLiteral("a")), fromArchive), range);
        // The archive loses exactly the tasks that came back (entries just written).
        run(c, QStringLiteral("DELETE FROM archive.Tasks WHERE Uid IN (SELECT Uid FROM main.Journal WHERE Step = ?1 AND Seq > ?2)"),
            {journal.stepId(), before});
        break;
    }
    case Kind::Unarchived:
        journal.entriesSelected(TableId::Tasks, Kind::Archived,
                                QStringLiteral("SELECT t.Uid AS Uid, t.Modified AS Modified FROM main.Tasks t WHERE t.Uid IN %1 ORDER BY t.rowid").arg(kUids),
                                range);
        // As the archive run moves them: a copy already in the archive is replaced.
        run(c, QStringLiteral("INSERT OR REPLACE INTO archive.Tasks (%1) SELECT %1 FROM main.Tasks WHERE Uid IN %2 ORDER BY rowid")
                   .arg(storedColumns(tasks), kUids),
            range);
        // Blank values the archive run adds per task are not added again.
        for (const char* list : {"Category", "Company", "Owner"})
            run(c, archiveLookupsSql(QString::fromLatin1(list), QStringLiteral("Uid IN %1").arg(kUids), Blanks::Skip), range);
        run(c, QStringLiteral("DELETE FROM main.Tasks WHERE Uid IN %1").arg(kUids), range);
        break;
    case Kind::Changed: break;
    }
    const QStringList newest = column(c, QStringLiteral("SELECT Uid FROM main.Journal WHERE Seq = ?"), {r.last});
    return newest.isEmpty() ? QString() : newest.front();
}

namespace {

const TableId kCopiedTables[] = {TableId::Category, TableId::Company, TableId::Owner, TableId::Tasks};

bool copyHas(sql::Connection& c, const TableDef& def) {
    return number(c, QStringLiteral("SELECT count(*) FROM kept.sqlite_schema WHERE type = 'table' AND name = ?"), {def.name}) > 0;
}

}  // namespace

qint64 recordsInCopy(sql::Connection& c) {
    qint64 records = 0;
    for (TableId id : kCopiedTables)
        if (copyHas(c, tableDef(id))) records += number(c, QStringLiteral("SELECT count(*) FROM kept.%1").arg(tableDef(id).name));
    return records;
}

void lookAtCopy(sql::Connection& c, InTheWay& found) {
    for (TableId id : kCopiedTables) {
        const TableDef& def = tableDef(id);
        if (!copyHas(c, def)) continue;
        auto there = c.prepare(QStringLiteral("SELECT m.%2, m.Uid, m.Modified FROM kept.%1 k JOIN main.%1 m ON m.Uid = k.Uid ORDER BY k.rowid")
                                   .arg(def.name, def.columns.front().name));
        while (there.step()) found.add(named(id, there.text(0), "there again"), there.text(1), there.integer(2));
    }
}

void restoreFromCopy(sql::Connection& c, journal::StepWriter& journal, qint64 emptiedAt,
                     const std::function<bool(qint64 restored)>& progress) {
    qint64 restored = 0;
    for (TableId id : kCopiedTables) {
        const TableDef& def = tableDef(id);
        if (!copyHas(c, def)) continue;
        // A share of the copy's rows at a time, in their order.
        auto share = c.prepare(QStringLiteral("SELECT count(*), max(rowid) FROM (SELECT rowid FROM kept.%1 WHERE rowid > ? ORDER BY rowid LIMIT ?)").arg(def.name));
        const QString rows = QStringLiteral("FROM kept.%1 k WHERE k.rowid > ?1 AND k.rowid <= ?2 "
                                            "AND NOT EXISTS (SELECT 1 FROM main.%1 m WHERE m.Uid = k.Uid)")
                                 .arg(def.name);
        // A row the copy holds without a Uid gets one; the new rows follow
        // every row there (inserted without a rowid), so they are found by it.
        QString values = columnsOf(def, QStringLiteral("k"));
        values.replace(QStringLiteral("k.Uid"), QStringLiteral("coalesce(k.Uid, ostrelin_uid())"))
            .replace(QStringLiteral("k.Modified"), QStringLiteral("coalesce(k.Modified, ?3)"));
        for (qint64 after = std::numeric_limits<qint64>::min();;) {
            share.bind(1, after);
            share.bind(2, kRunSize);
            if (!share.step() || share.integer(0) == 0) break;
            const qint64 last = share.integer(1);
            share.reset();
            const qint64 end = number(c, QStringLiteral("SELECT coalesce(max(rowid), 0) FROM main.%1").arg(def.name));
            run(c, QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 %4 ORDER BY k.rowid").arg(def.name, storedColumns(def), values, rows),
                {after, last, QDateTime::currentMSecsSinceEpoch()});
            restored += c.changes();
            journal.entriesSelected(id, Kind::Added, QStringLiteral("SELECT Uid, Modified FROM main.%1 WHERE rowid > ?1 ORDER BY rowid").arg(def.name), {end});
            after = last;
            if (progress && !progress(restored)) throw sql::Error(SQLITE_INTERRUPT, QStringLiteral("cancelled"));
        }
    }
    // The history before the emptying comes back with the records it is about.
    if (journal::hasTables(c, QStringLiteral("kept"))) {
        run(c, QStringLiteral("INSERT OR IGNORE INTO main.JournalStep (Step, At, Name, Detail) "
                              "SELECT Step, At, Name, Detail FROM kept.JournalStep WHERE Step < ?"), {emptiedAt});
        run(c, QStringLiteral("INSERT OR IGNORE INTO main.Journal (Seq, Step, TableName, Uid, Kind, Modified, Before, After) "
                              "SELECT Seq, Step, TableName, Uid, Kind, Modified, Before, After FROM kept.Journal WHERE Step < ?"), {emptiedAt});
    }
}

}  // namespace ostrelin::undo
