// Search as you type: what a search finds (a table of cases), that the
// index stays true to the tasks through every kind of write, by this
// program or another, and that a file without an index gets one.
#include "data/store/task_search.h"
#include "data/store/archive_move.h"
#include "data/store/task_store.h"
#include "test_support.h"

#include <QRegularExpression>
#include <random>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// What a search should find, worked out from the texts alone: each typed
// word (split at punctuation into words that follow each other) begins a
// word of the task's texts, accents and case aside as the keys fold them.
QStringList wordsOf(const QString& text) {
    return foldedText(text).split(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}]+")), Qt::SkipEmptyParts);
}

bool expectedMatch(const QStringList& texts, const QString& typed) {
    QStringList words;
    for (const QString& t : texts) words << wordsOf(t);
    for (const QString& typedWord : typed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = wordsOf(typedWord);
        if (parts.isEmpty()) continue;
        bool found = false;
        for (qsizetype i = 0; !found && i + parts.size() <= words.size(); ++i) {
            found = true;
            for (qsizetype k = 0; found && k < parts.size(); ++k)
                found = k + 1 == parts.size() ? words[i + k].startsWith(parts[k]) : words[i + k] == parts[k];
        }
        if (!found) return false;
    }
    return true;
}

QSet<qint64> foundByIndex(sql::Connection& c, const QString& typed) {
    QSet<qint64> rows;
    auto find = c.prepare(QStringLiteral("SELECT rowid FROM TaskSearch WHERE TaskSearch MATCH ?"));
    find.bind(1, search::matchQuery(typed));
    while (find.step()) rows.insert(find.integer(0));
    return rows;
}

QSet<qint64> expectedRows(sql::Connection& c, const QString& typed) {
    QSet<qint64> rows;
    auto all = c.prepare(QStringLiteral("SELECT rowid, TaskDescription, Category, Company, Owner, WaitingOn, Notes FROM Tasks"));
    while (all.step()) {
        QStringList texts;
        for (int i = 1; i <= 6; ++i) texts << all.text(i);
        if (expectedMatch(texts, typed)) rows.insert(all.integer(0));
    }
    return rows;
}

// The index is sound and holds each word of each task once, where it
// stands: word for word what an index made afresh from the tasks holds (an
// integrity check of an index that keeps no texts looks at its structure only).
QStringList wordsIndexed(sql::Connection& c, const QString& schema, const QString& index) {
    c.exec(QStringLiteral("DROP TABLE IF EXISTS temp.Words; CREATE VIRTUAL TABLE temp.Words USING fts5vocab(%1, %2, instance)").arg(schema, index));
    QStringList words;
    auto read = c.prepare(QStringLiteral("SELECT term, doc, offset FROM temp.Words ORDER BY term, doc, offset"));
    while (read.step()) words << QStringLiteral("%1 %2 %3").arg(read.text(0)).arg(read.integer(1)).arg(read.integer(2));
    return words;
}

void checkIntegrity(sql::Connection& c) {
    c.exec(QStringLiteral("INSERT INTO TaskSearch (TaskSearch) VALUES ('integrity-check')"));
    c.exec(QStringLiteral("DROP TABLE IF EXISTS temp.Fresh; CREATE VIRTUAL TABLE temp.Fresh USING fts5(Words, content = '', "
                          "columnsize = 0, tokenize = 'unicode61 remove_diacritics 0')"));
    auto tasks = c.prepare(QStringLiteral("SELECT rowid, TaskDescription, Category, Company, Owner, WaitingOn, Notes FROM main.Tasks"));
    auto add = c.prepare(QStringLiteral("INSERT INTO temp.Fresh (rowid, Words) VALUES (?, ?)"));
    qint64 rows = 0;
    while (tasks.step()) {
        ++rows;
        QStringList texts;
        for (int i = 1; i <= 6; ++i) texts << tasks.text(i);
        add.bind(1, tasks.integer(0));
        add.bind(2, search::indexedWords(texts));
        add.run();
    }
    const QStringList fresh = wordsIndexed(c, QStringLiteral("temp"), QStringLiteral("Fresh"));
    QCOMPARE(fresh.isEmpty(), rows == 0);  // a comparison of something
    QCOMPARE(wordsIndexed(c, QStringLiteral("main"), QStringLiteral("TaskSearch")), fresh);
}

const QStringList kVocabulary{"Invoice", "invité", "Café", "CAFE", "Straße", "strasse", "Άλφα", "alpha", "O'Brien",
                              "e-mail", "bank", "Bankett", "call", "Ünïcode", "report"};
const QStringList kQueries{"inv", "cafe", "CAFÉ", "strasse", "straß", "αλφ", "o'bri", "obrien", "e-ma", "bank call",
                           "bankett", "unic", "report inv", "zzz", "nvoice"};

bool findTask(TasksTable& tasks, const QString& uid) {
    auto find = tasks.connection()->prepare(QStringLiteral("SELECT rowid FROM Tasks WHERE Uid = ?"));
    find.bind(1, uid);
    return find.step() && tasks.fetchRecord(find.integer(0), uid);
}

// A connection as the sqlite3 tool has one: it runs the file's triggers.
std::unique_ptr<sql::Connection> anotherProgram(const QString& file) {
    auto c = std::make_unique<sql::Connection>(file, sql::Connection::Mode::ReadWrite, false);
    sqlite3_busy_timeout(c->handle(), 5000);
    sqlite3_db_config(c->handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
    return c;
}

QString someWords(std::mt19937& rng, int most) {
    QStringList words;
    const int n = int(rng() % (most + 1));
    for (int i = 0; i < n; ++i) words << kVocabulary[rng() % kVocabulary.size()];
    return words.join(QLatin1Char(' '));
}

}  // namespace

class TaskSearchTest : public QObject {
    Q_OBJECT
private slots:
    void finds_data();
    void finds();
    void followsEveryWrite();
    void rolledBackChangeLeavesNoNote();
    void followsArchiveRunAndNewDatabase();
    void buildsForAnOlderFile();
    void listNarrowsAndFollows();
};

void TaskSearchTest::finds_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");  // descriptions, in description order
    const QStringList all{"Café au lait", "Call the bank", "Invoice March", "Straße fegen", "Άλφα project"};
    QTest::newRow("nothing typed") << "" << all;
    QTest::newRow("only punctuation") << " - " << all;
    QTest::newRow("word start") << "inv" << QStringList{"Invoice March"};
    QTest::newRow("not inside a word") << "voice" << QStringList{};
    QTest::newRow("case") << "INVOICE" << QStringList{"Invoice March"};
    QTest::newRow("accent typed, none stored") << "lâit" << QStringList{"Café au lait"};
    QTest::newRow("accent stored, none typed") << "cafe" << QStringList{"Café au lait"};
    QTest::newRow("sharp s as ss") << "strasse" << QStringList{"Straße fegen"};
    QTest::newRow("greek accent") << "αλφα" << QStringList{"Άλφα project"};
    QTest::newRow("several words, any order") << "bank call" << QStringList{"Call the bank"};
    QTest::newRow("several words, one missing") << "bank invoice" << QStringList{};
    QTest::newRow("in notes only") << "overdraft" << QStringList{"Call the bank"};
    QTest::newRow("category") << "errand" << QStringList{"Café au lait", "Straße fegen"};
    QTest::newRow("company") << "acme" << QStringList{"Invoice March"};
    QTest::newRow("owner with apostrophe") << "o'bri" << QStringList{"Call the bank"};
    QTest::newRow("waiting on") << "plumber" << QStringList{"Straße fegen"};
    QTest::newRow("apostrophe as typed in a quote") << "\"call" << QStringList{"Call the bank"};
}

void TaskSearchTest::finds() {
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    TempDatabase db;
    auto ctx = db.context();
    TaskStore store(*ctx);
    QVERIFY(ctx->tasks().open());
    struct Row {
        const char *description, *category, *company, *owner, *waitingOn, *notes;
    };
    const Row rows[] = {
        {"Call the bank", "Money", "", "O'Brien", "", "about the overdraft"},
        {"Café au lait", "Errand", "", "", "", ""},
        {"Invoice March", "Money", "ACME Ltd", "", "", ""},
        {"Straße fegen", "Errands", "", "", "Plumber", ""},
        {"Άλφα project", "", "", "", "", ""},
    };
    for (const Row& r : rows) {
        TaskRecord t = task(QString::fromUtf8(r.description), QString::fromUtf8(r.category), QString::fromUtf8(r.owner),
                            QString::fromUtf8(r.company));
        t.WaitingOn = QString::fromUtf8(r.waitingOn);
        t.Notes = QString::fromUtf8(r.notes);
        QVERIFY(store.addTask(t).ok());
    }
    TaskView view(ctx->tasks());
    view.setSearch(typed);
    QCOMPARE(view.count(), qint64(expected.size()));
    QStringList listed;
    for (const TaskRow& row : view.page(TaskView::From::Start, {}, 10)) listed << row.TaskDescription;
    QCOMPARE(listed, expected);
}

// Tasks written by this program (each kind of write of the store, a row
// put where a removed one was) and by another program that knows nothing
// of the index: after each round the index holds what the tasks hold.
void TaskSearchTest::followsEveryWrite() {
    TempDatabase db;
    auto ctx = db.context();
    TaskStore store(*ctx);
    TasksTable& tasks = ctx->tasks();
    QVERIFY(tasks.open());
    sql::Connection& ours = *tasks.connection();
    const auto otherProgram = anotherProgram(db.file());
    sql::Connection& other = *otherProgram;
    std::mt19937 rng(7);
    auto uids = [&] {
        QStringList all;
        auto read = ours.prepare(QStringLiteral("SELECT Uid FROM Tasks WHERE Uid IS NOT NULL"));
        while (read.step()) all << read.text(0);
        return all;
    };
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 8; ++i) {
            TaskRecord t = task(someWords(rng, 3), someWords(rng, 1), someWords(rng, 1), someWords(rng, 1));
            t.Notes = someWords(rng, 5);
            t.WaitingOn = someWords(rng, 1);
            QVERIFY(store.addTask(t).ok());
        }
        QStringList all = uids();
        std::shuffle(all.begin(), all.end(), rng);
        // This program: a changed text, a change of status only, deletions.
        QVERIFY(findTask(tasks, all[0]));
        const TaskRecord asRead = tasks.buffer();
        TaskRecord edited = asRead;
        edited.TaskDescription = someWords(rng, 3);
        edited.Notes = someWords(rng, 4);
        QVERIFY(store.saveTask(asRead, edited, tasks.position(), [](const QStringList&) { return true; }).ok());
        QVERIFY(store.markDone({all[1]}, 80000).ok());
        QVERIFY(store.removeTasks({all[2], all[3]}).ok());
        // Another program: a change, an addition in a removed row's place
        // (its rowid), a deletion, a change of rowid.
        auto rowidOf = [&](const QString& uid) {
            auto read = ours.prepare(QStringLiteral("SELECT rowid FROM Tasks WHERE Uid = ?"));
            read.bind(1, uid);
            return read.step() ? read.integer(0) : qint64(-1);
        };
        const qint64 freed = rowidOf(all[5]);
        auto write = [&](const char* sql, const QVariantList& values) {
            auto stmt = other.prepare(QString::fromLatin1(sql));
            for (int i = 0; i < values.size(); ++i) stmt.bind(i + 1, values[i]);
            stmt.run();
        };
        write("UPDATE Tasks SET Notes = ? WHERE Uid = ?", {someWords(rng, 3), all[4]});
        write("DELETE FROM Tasks WHERE Uid = ?", {all[5]});
        write("INSERT INTO Tasks (rowid, TaskDescription, Notes) VALUES (?, ?, ?)", {freed, someWords(rng, 2), someWords(rng, 2)});
        other.exec(QStringLiteral("UPDATE Tasks SET rowid = (SELECT max(rowid) + 5 FROM Tasks) WHERE Uid = '%1'").arg(all[6]));
        QCOMPARE(search::indexState(ours).pending > 0, true);
        // Our next write indexes what the other program changed.
        QVERIFY(store.addTask(task(someWords(rng, 2))).ok());
        QCOMPARE(search::indexState(ours).pending, qint64(0));
        checkIntegrity(ours);
        for (const QString& typed : kQueries) QCOMPARE(foundByIndex(ours, typed), expectedRows(ours, typed));
    }
    QVERIFY(search::indexState(ours).current());
}

// A change rolled back here, the task changed by another program and
// indexed by a second window meanwhile, then changed here again: the index
// stays true to the task throughout.
void TaskSearchTest::rolledBackChangeLeavesNoNote() {
    TempDatabase db;
    auto ours = db.context();
    TaskStore store(*ours);
    QVERIFY(ours->tasks().open());
    QVERIFY(store.addTask(task(QStringLiteral("alpha one"))).ok());
    sql::Connection& c = *ours->tasks().connection();
    {
        sql::Transaction tx(c);
        c.exec(QStringLiteral("UPDATE Tasks SET Notes = 'bank' WHERE TaskDescription = 'alpha one'"));
    }  // rolled back
    const auto otherProgram = anotherProgram(db.file());
    otherProgram->exec(QStringLiteral("UPDATE Tasks SET TaskDescription = 'invoice two' WHERE TaskDescription = 'alpha one'"));
    {
        auto second = db.context();
        QVERIFY(second->tasks().open());
        QVERIFY(TaskStore(*second).addTask(task(QStringLiteral("report"))).ok());  // indexes the other program's change
    }
    QVERIFY(store.addTask(task(QStringLiteral("call"))).ok());
    c.exec(QStringLiteral("BEGIN IMMEDIATE; UPDATE Tasks SET TaskDescription = 'receipt three' WHERE TaskDescription = 'invoice two'; COMMIT"));
    QVERIFY(store.addTask(task(QStringLiteral("done"))).ok());
    checkIntegrity(c);
    for (const QString& typed : {QStringLiteral("alpha"), QStringLiteral("invoice"), QStringLiteral("bank"), QStringLiteral("receipt")})
        QCOMPARE(foundByIndex(c, typed), expectedRows(c, typed));
}

// An archive run moves tasks out of one file's index into the other's (the
// archive file's tasks are indexed when it is opened itself); New Task
// Database leaves an empty index.
void TaskSearchTest::followsArchiveRunAndNewDatabase() {
    TempDatabase db;
    const QString archive = db.dir.filePath(QStringLiteral("archive.tsk"));
    std::mt19937 rng(5);
    {
        auto ctx = db.context();
        TaskStore store(*ctx);
        QVERIFY(ctx->tasks().open());
        for (int i = 0; i < 60; ++i) {
            TaskRecord t = task(someWords(rng, 3), someWords(rng, 1));
            t.Notes = someWords(rng, 3);
            t.Status = quint8(i % 3 == 0 ? Completed : Pending);
            QVERIFY(store.addTask(t).ok());
        }
    }
    {
        // Paths of its own: the run points them at the archive file.
        DatabasePaths paths;
        paths.setFileName(db.file());
        WindowContext ctx(db.messages, paths);
        ArchiveMove move(ctx, archive);
        QVERIFY(move.open());
        QVERIFY(move.keepCopy().ok());
        while (move.moveBatch(7).outcome == ArchiveMove::Outcome::Moved) {}
        move.close();
    }
    for (const QString& file : {db.file(), archive}) {
        sql::Connection c(file, sql::Connection::Mode::ReadWrite, false);
        registerSqlFunctions(c);
        QCOMPARE(search::makeReady(c), search::Readiness::Ready);
        QVERIFY(search::indexState(c).current());
        checkIntegrity(c);
        for (const QString& typed : kQueries) QCOMPARE(foundByIndex(c, typed), expectedRows(c, typed));
    }
    auto ctx = db.context();
    QVERIFY(TaskStore(*ctx).emptyDatabase(QString()).ok());
    sql::Connection c(db.file(), sql::Connection::Mode::ReadWrite, false);
    QVERIFY(search::indexState(c).current());
    QCOMPARE(search::rowsToIndex(c), qint64(0));
    QVERIFY(foundByIndex(c, QStringLiteral("a")).isEmpty());
    checkIntegrity(c);
}

// A file made before the index existed (or whose index another tool
// dropped) gets one: built in batches, resumed after a stop, with writes
// of other programs between the batches.
void TaskSearchTest::buildsForAnOlderFile() {
    TempDatabase db;
    {
        auto ctx = db.context();
        TaskStore store(*ctx);
        QVERIFY(ctx->tasks().open());
        std::mt19937 rng(11);
        for (int i = 0; i < 40; ++i) {
            TaskRecord t = task(someWords(rng, 3), someWords(rng, 1));
            t.Notes = someWords(rng, 4);
            QVERIFY(store.addTask(t).ok());
        }
        sql::Transaction tx(*ctx->tasks().connection());
        search::dropIndex(*ctx->tasks().connection());
        tx.commit();
        QCOMPARE(search::indexState(*ctx->tasks().connection()).exists, false);
    }
    sql::Connection c(db.file(), sql::Connection::Mode::ReadWrite, false);
    registerSqlFunctions(c);
    const auto otherProgram = anotherProgram(db.file());
    sql::Connection& other = *otherProgram;
    // Stopped after each batch of 7 rows; between the runs another program
    // changes rows before and behind the build's mark, removes and adds.
    const std::atomic<bool> stop{true};
    std::atomic<qint64> progress{0};
    search::buildIndex(c, stop, progress, 7);
    QCOMPARE(progress.load(), qint64(7));
    QVERIFY(search::indexState(c).exists);
    QVERIFY(!search::indexState(c).complete);
    for (int run = 0; run < 12 && !search::indexState(c).complete; ++run) {
        other.exec(QStringLiteral("UPDATE Tasks SET Notes = 'bankett call %1' WHERE rowid IN (3, 30)").arg(run));
        other.exec(QStringLiteral("DELETE FROM Tasks WHERE rowid = %1").arg(10 + run));
        other.exec(QStringLiteral("INSERT INTO Tasks (TaskDescription) VALUES ('invoice %1')").arg(run));
        search::buildIndex(c, stop, progress, 7);
    }
    QVERIFY(search::indexState(c).complete);
    {
        sql::Transaction tx(c);
        search::indexPending(c);
        tx.commit();
    }
    QVERIFY(search::indexState(c).current());
    checkIntegrity(c);
    for (const QString& typed : kQueries) QCOMPARE(foundByIndex(c, typed), expectedRows(c, typed));
}

// The list with a search: the count shows the matches, a filter narrows
// them further, and a task changed while searched drops out (or comes in)
// at the next reading.
void TaskSearchTest::listNarrowsAndFollows() {
    TempDatabase db;
    auto ctx = db.context();
    TaskStore store(*ctx);
    TasksTable& tasks = ctx->tasks();
    QVERIFY(tasks.open());
    TaskRecord done = task(QStringLiteral("Invoice April"));
    done.Status = Completed;
    for (const TaskRecord& t : {task(QStringLiteral("Invoice March")), done, task(QStringLiteral("Call the bank"))})
        QVERIFY(store.addTask(t).ok());
    TaskView view(tasks);
    view.setSearch(QStringLiteral("invoice"));
    QCOMPARE(view.count(), qint64(2));
    view.setFilter(Filter::parse(QStringLiteral("TMS:Status = %1").arg(Completed)));
    QCOMPARE(view.count(), qint64(1));
    view.setFilter({});
    QVERIFY(findTask(tasks, view.page(TaskView::From::Start, {}, 10).front().uid));
    const TaskRecord asRead = tasks.buffer();
    TaskRecord edited = asRead;
    edited.TaskDescription = QStringLiteral("Receipt April");
    QVERIFY(store.saveTask(asRead, edited, tasks.position(), [](const QStringList&) { return true; }).ok());
    QCOMPARE(view.count(), qint64(1));
    QVERIFY(findTask(tasks, view.page(TaskView::From::Start, {}, 10).front().uid));
    QCOMPARE(tasks.buffer().TaskDescription, QStringLiteral("Invoice March"));
    QVERIFY(store.addTask(task(QStringLiteral("Bank"), {}, {}, QStringLiteral("Invoice Partners"))).ok());
    QCOMPARE(view.count(), qint64(2));
    view.setSearch(QString());
    QCOMPARE(view.count(), qint64(4));
}

QTEST_GUILESS_MAIN(TaskSearchTest)
#include "tst_task_search.moc"
