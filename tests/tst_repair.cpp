// Repair of a damaged task database: nothing another program still uses is
// taken from under it, nothing only the -wal holds is lost, and what the
// intact pages hold (tasks and the three lists) is saved, with records whose
// text could be read only in part saved in part and named.
#include "data/recovery/repair.h"
#include "data/store/safety_copy.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <sqlite3.h>
#include <unistd.h>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

constexpr int kPage = 4096;

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray digest(const QString& path) { return QCryptographicHash::hash(bytesOf(path), QCryptographicHash::Sha256); }

// The first column of every row a query gives, read with plain SQL.
QStringList column(const QString& file, const QString& query) {
    sql::Connection c(file, sql::Connection::Mode::ReadOnly, false);
    auto rows = c.prepare(query);
    QStringList out;
    while (rows.step()) out << rows.text(0);
    return out;
}

qint64 number(const QString& file, const QString& query) { return column(file, query).value(0).toLongLong(); }

void writeNoise(const QString& path, qint64 at, qint64 length, quint32 seed) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(at));
    QRandomGenerator random(seed);
    QByteArray noise(length, Qt::Uninitialized);
    for (char& c : noise) c = char(random.generate());
    f.write(noise);
}

// What a fixture database was given.
struct Written {
    QMap<QString, QStringList> lists;  // table name -> values, in the order added
    QMap<QString, QString> notes;      // task description -> notes
};

// 280 list values first (so their pages come early in the file), then the
// tasks that use them; every tenth task has notes that fill overflow pages.
Written makeTaskDatabase(const QString& file, int tasks) {
    Written w;
    DatabasePaths paths;
    paths.setFileName(file);
    RecordingSink sink;
    WindowContext ctx(sink, paths);
    if (!ctx.tasks().openWithRelations()) qFatal("cannot make %s", qPrintable(file));
    const struct {
        LookupTable* table;
        const char* name;
        int count;
    } lists[] = {{&ctx.category(), "Category", 100}, {&ctx.owner(), "Owner", 90}, {&ctx.company(), "Company", 90}};
    sql::Transaction tx(*ctx.tasks().connection());
    for (const auto& l : lists)
        for (int i = 0; i < l.count; ++i) {
            const QString value = QStringLiteral("%1 %2").arg(QLatin1String(l.name)).arg(i, 3, 10, QLatin1Char('0'));
            l.table->buffer().Value = value;
            if (!l.table->insert()) qFatal("insert failed");
            w.lists[QLatin1String(l.name)] << value;
        }
    for (int i = 0; i < tasks; ++i) {
        TaskRecord r = task(QStringLiteral("Task %1").arg(i, 4, 10, QLatin1Char('0')), w.lists[QStringLiteral("Category")][i % 100],
                            w.lists[QStringLiteral("Owner")][i % 90], w.lists[QStringLiteral("Company")][(i * 7) % 90]);
        r.Notes = QStringLiteral("Notes of %1: ").arg(r.TaskDescription);
        const int length = i % 10 == 0 ? 9000 : 200;
        while (r.Notes.size() < length) r.Notes += QStringLiteral("%1 ").arg(r.Notes.size());
        w.notes[r.TaskDescription] = r.Notes;
        insertTask(ctx.tasks(), r);
    }
    tx.commit();
    return w;
}

// The child that stands for another program holding the file: opens it as
// asked, says "ready", and lets go when its input ends.
int runHolder(const QString& file, const QString& how) {
    sql::Connection c(file, sql::Connection::Mode::ReadWrite, false);
    if (how == QLatin1String("wal")) c.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    c.exec(QStringLiteral("SELECT count(*) FROM Tasks"));
    if (how == QLatin1String("reading")) {
        c.exec(QStringLiteral("BEGIN"));
        c.exec(QStringLiteral("SELECT count(*) FROM Tasks"));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return 2;
    in.readLine();
    return 0;
}

// Another program that holds `file` open the way `how` says until stopped.
class Holder {
public:
    Holder(const QString& file, const QString& how) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("REPAIR_HOLDER"), file + QLatin1Char('\n') + how);
        child_.setProcessEnvironment(env);
        child_.start(QCoreApplication::applicationFilePath(), {});
        if (!child_.waitForStarted() || !child_.waitForReadyRead(30000) || !child_.readLine().startsWith("ready"))
            qFatal("the holder did not get going");
    }
    ~Holder() { stop(); }
    void stop() {
        if (child_.state() == QProcess::NotRunning) return;
        child_.write("done\n");
        child_.closeWriteChannel();
        child_.waitForFinished(30000);
    }

private:
    QProcess child_;
};

}  // namespace

class RepairTest : public QObject {
    Q_OBJECT
private slots:
    void walOnlyTasksAreNotLost_data();
    void walOnlyTasksAreNotLost();
    void refusedWhileOpenElsewhere_data();
    void refusedWhileOpenElsewhere();
    void savesWhatTheIntactPagesHold_data();
    void savesWhatTheIntactPagesHold();
};

// A program ended without a checkpoint: 30 tasks and a list value were
// changed, and the changes are only in the -wal. Repair must not lose them,
// and must not leave that -wal beside the repaired file (it would be played
// into it). Where SQLite can write the file, the -wal is written into it
// (even with the header damaged: SQLite does so as it lets go); where it
// cannot, the pages of the -wal are read, and it goes with the damaged file.
void RepairTest::walOnlyTasksAreNotLost_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("walCarried");  // the -wal goes with the damaged file, as it was
    QTest::newRow("main file sound") << "none" << false;
    QTest::newRow("a task page of the main file damaged") << "task page" << false;
    QTest::newRow("the main file's header damaged") << "header" << false;
    QTest::newRow("the main file may not be written, its header damaged") << "read-only" << true;
}

void RepairTest::walOnlyTasksAreNotLost() {
    QFETCH(QString, damage);
    QFETCH(bool, walCarried);
    TempDatabase db;
    makeTaskDatabase(db.file(), 200);
    // A leaf the changes do not touch: the last one.
    const qint64 lastLeaf = number(db.file(), QStringLiteral("SELECT max(pageno) FROM dbstat WHERE name = 'Tasks' AND pagetype = 'leaf'"));
    const qint64 onLastLeaf = number(db.file(), QStringLiteral("SELECT ncell FROM dbstat WHERE name = 'Tasks' AND pageno = %1").arg(lastLeaf));
    const QString lastTask = column(db.file(), QStringLiteral("SELECT TaskDescription FROM Tasks ORDER BY rowid DESC LIMIT 1")).value(0);
    QSet<QString> identities;  // "description uid" of every task before the damage
    {
        sql::Connection other(db.file(), sql::Connection::Mode::ReadWrite, false);
        other.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        sqlite3_db_config(other.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        other.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        // Texts of the same length: no page splits, so the file does not grow.
        other.exec(QStringLiteral("UPDATE Tasks SET TaskDescription = printf('Wal %05d', rowid) WHERE rowid <= 30"));
        other.exec(QStringLiteral("UPDATE Category SET Category = 'Only the wal' WHERE rowid = 1"));
        auto who = other.prepare(QStringLiteral("SELECT TaskDescription || ' ' || Uid FROM Tasks"));
        while (who.step()) identities << who.text(0);
    }
    QVERIFY(!identities.contains(QString()));  // every task has a Uid
    const QString wal = db.file() + QStringLiteral("-wal");
    QVERIFY(QFileInfo(wal).size() > 0);
    if (damage == QLatin1String("task page")) writeNoise(db.file(), (lastLeaf - 1) * kPage, kPage, 7);
    if (damage == QLatin1String("header") || damage == QLatin1String("read-only")) writeNoise(db.file(), 0, 100, 7);
    if (damage == QLatin1String("read-only")) {
        QVERIFY(QFile::setPermissions(db.file(), QFile::ReadOwner));
        if (QFileInfo(db.file()).isWritable()) QSKIP("running as a user who may write any file");
    }
    const QByteArray walBytes = bytesOf(wal);
    QVERIFY(!walBytes.contains(QByteArray("SQLite format 3\0", 16)));  // no copy of page 1

    const RepairResult repaired = repairTaskDatabase(db.file());
    QVERIFY2(repaired.status.ok(), qPrintable(repaired.status.text()));
    // Nothing of the damaged file is left beside the repaired one.
    for (const char* companion : {"-wal", "-shm", "-journal"})
        QVERIFY2(!QFile::exists(db.file() + QLatin1String(companion)), companion);
    QCOMPARE(column(db.file(), QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    const QStringList saved = column(db.file(), QStringLiteral("SELECT TaskDescription FROM Tasks"));
    for (int i = 1; i <= 30; ++i) QVERIFY2(saved.contains(QStringLiteral("Wal %1").arg(i, 5, 10, QLatin1Char('0'))), qPrintable(QString::number(i)));
    QVERIFY(!saved.contains(QStringLiteral("Task 0000")));
    QVERIFY(column(db.file(), QStringLiteral("SELECT Category FROM Category")).contains(QStringLiteral("Only the wal")));
    // Tasks of the damaged page are lost, those elsewhere are not.
    QCOMPARE(saved.contains(lastTask), damage != QLatin1String("task page"));
    const qint64 expected = 200 - (damage == QLatin1String("task page") ? onLastLeaf : 0);
    QCOMPARE(qint64(saved.size()), expected);
    QCOMPARE(repaired.tasks, expected);
    // Every task saved keeps its Uid, whether SQLite or the page scan read it.
    for (const QString& saved : column(db.file(), QStringLiteral("SELECT TaskDescription || ' ' || Uid FROM Tasks")))
        QVERIFY2(identities.contains(saved), qPrintable(saved));
    // The damaged file keeps what SQLite would read from it.
    QCOMPARE(bytesOf(repaired.damagedCopy + QStringLiteral("-wal")), walCarried ? walBytes : QByteArray());
}

void RepairTest::refusedWhileOpenElsewhere_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("another program, WAL mode, idle") << "wal";
    QTest::newRow("another program, reading") << "reading";
    QTest::newRow("another program, idle") << "idle";
    QTest::newRow("another connection of this program, WAL mode") << "this process";
}

void RepairTest::refusedWhileOpenElsewhere() {
    QFETCH(QString, how);
    TempDatabase db;
    makeTaskDatabase(db.file(), 50);
    std::unique_ptr<Holder> holder;
    std::unique_ptr<sql::Connection> mine;
    if (how == QLatin1String("this process")) {
        mine = std::make_unique<sql::Connection>(db.file(), sql::Connection::Mode::ReadWrite, false);
        mine->exec(QStringLiteral("PRAGMA journal_mode = WAL; SELECT count(*) FROM Tasks"));
    } else {
        holder = std::make_unique<Holder>(db.file(), how);
    }
    const QByteArray before = digest(db.file());
    const RepairResult refused = repairTaskDatabase(db.file());
    QCOMPARE(refused.status.kind(), Status::Kind::Refused);
    QVERIFY2(refused.status.text().contains(QStringLiteral("close it there, then choose Repair again")), qPrintable(refused.status.text()));
    if (holder) QVERIFY2(refused.status.text().contains(QStringLiteral("tst_repair")), qPrintable(refused.status.text()));  // names the program
    QCOMPARE(digest(db.file()), before);
    QCOMPARE(QDir(db.dir.path()).entryList({QStringLiteral("tasks.before-*"), QStringLiteral("tasks.repairing*")}), QStringList{});
    QVERIFY(QFile::exists(db.file()));
    // Once the other lets go, Repair runs.
    holder.reset();
    mine.reset();
    const RepairResult repaired = repairTaskDatabase(db.file());
    QVERIFY2(repaired.status.ok(), qPrintable(repaired.status.text()));
    QCOMPARE(repaired.tasks, qint64(50));
}

// Each case damages a fixture of 400 tasks and 280 list values; what Repair
// saved is held against what was written and against what SQLite's own
// page statistics (dbstat) of the file before the damage say is on pages
// that stay intact.
void RepairTest::savesWhatTheIntactPagesHold_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("file truncated three quarters into its tasks") << "truncated";
    QTest::newRow("schema page damaged, header intact") << "schema";
    QTest::newRow("first page damaged, header included") << "first page";
    QTest::newRow("an overflow page of notes damaged") << "overflow";
    QTest::newRow("the last overflow page of a note damaged") << "last overflow";
}

void RepairTest::savesWhatTheIntactPagesHold() {
    QFETCH(QString, damage);
    TempDatabase db;
    const Written written = makeTaskDatabase(db.file(), 400);
    const QString leaves = QStringLiteral("SELECT sum(ncell) FROM dbstat WHERE name = 'Tasks' AND pagetype = 'leaf'");
    qint64 expectedTasks = 400;
    if (damage == QLatin1String("truncated")) {
        // (The search index lies after the tasks: the cut is in the tasks' pages.)
        const qint64 kept = number(db.file(), QStringLiteral("SELECT max(pageno) FROM dbstat WHERE name = 'Tasks'")) * 3 / 4;
        // The lists lie before the cut; the tasks on leaves past it are gone.
        QVERIFY(number(db.file(), QStringLiteral("SELECT max(pageno) FROM dbstat WHERE name IN ('Category', 'Owner', 'Company')")) <= kept);
        expectedTasks = number(db.file(), leaves + QStringLiteral(" AND pageno <= %1").arg(kept));
        QVERIFY(expectedTasks < 400);
        QFile f(db.file());
        QVERIFY(f.resize(kept * kPage));
    } else if (damage == QLatin1String("schema")) {
        writeNoise(db.file(), 100, kPage - 100, 11);
    } else if (damage == QLatin1String("first page")) {
        writeNoise(db.file(), 0, kPage, 11);
    } else {
        // An overflow page of Tasks: one in the middle of its chain (its
        // next page is another overflow page) or the last (no next page).
        const QByteArray file = bytesOf(db.file());
        qint64 chosen = 0;
        for (const QString& p : column(db.file(), QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'Tasks' AND pagetype = 'overflow' ORDER BY pageno"))) {
            const qint64 page = p.toLongLong();
            const quint32 next = qFromBigEndian<quint32>(file.constData() + (page - 1) * kPage);
            if ((damage == QLatin1String("last overflow")) == (next == 0)) {
                chosen = page;
                break;
            }
        }
        QVERIFY(chosen > 0);
        writeNoise(db.file(), (chosen - 1) * kPage, kPage, 13);
    }

    const RepairResult repaired = repairTaskDatabase(db.file());
    QVERIFY2(repaired.status.ok(), qPrintable(repaired.status.text()));
    QCOMPARE(column(db.file(), QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    // Every list whole, each value in its own list.
    for (auto it = written.lists.cbegin(); it != written.lists.cend(); ++it)
        QCOMPARE(column(db.file(), QStringLiteral("SELECT %1 FROM %1 ORDER BY rowid").arg(it.key())), it.value());
    QCOMPARE(repaired.lookups, qint64(280));
    // The tasks of the intact leaves, each with what was written or, when
    // its notes could be read only in part, with the part that was written
    // first, and then it is named as saved in part.
    QCOMPARE(repaired.tasks, expectedTasks);
    sql::Connection c(db.file(), sql::Connection::Mode::ReadOnly, false);
    auto rows = c.prepare(QStringLiteral("SELECT TaskDescription, Notes FROM Tasks"));
    QSet<QString> cut;
    qint64 count = 0;
    while (rows.step()) {
        ++count;
        const QString description = rows.text(0), notes = rows.text(1);
        QVERIFY2(written.notes.contains(description), qPrintable(description));
        const QString full = written.notes[description];
        QVERIFY2(full.startsWith(notes), qPrintable(description + QStringLiteral(": ") + notes.right(40)));
        if (notes != full) cut.insert(description);
    }
    QCOMPARE(count, expectedTasks);
    QSet<QString> named;
    for (const SavedInPart& part : repaired.savedInPart) {
        QCOMPARE(part.table, QStringLiteral("Tasks"));
        QCOMPARE(part.fields, QStringList{QStringLiteral("Notes")});
        named.insert(part.name);
    }
    QCOMPARE(named, cut);
    if (damage == QLatin1String("overflow") || damage == QLatin1String("last overflow")) QCOMPARE(cut.size(), 1);
    // The message says how many, and which.
    const QString said = describeRepair(db.file(), repaired);
    QVERIFY2(said.contains(QStringLiteral("%1 tasks and 280 category, owner and company records were saved").arg(expectedTasks)), qPrintable(said));
    QCOMPARE(said.contains(QStringLiteral("Saved with only what could be read, as the file is damaged there (%1): ").arg(cut.size())), !cut.isEmpty());
    for (const SavedInPart& part : repaired.savedInPart)
        if (&part - repaired.savedInPart.data() < 10) QVERIFY2(said.contains(QStringLiteral("task \"%1\" (Notes)").arg(part.name)), qPrintable(said));
    QVERIFY2(said.endsWith(QStringLiteral("The damaged file is kept as %1.").arg(repaired.damagedCopy)), qPrintable(said));
}

int main(int argc, char* argv[]) {
    // File permissions do not bind the superuser; test as an ordinary user.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        qCritical("cannot drop root privileges");
        return 1;
    }
    const QByteArray holder = qgetenv("REPAIR_HOLDER");
    if (!holder.isEmpty()) {
        QCoreApplication app(argc, argv);
        const QStringList args = QString::fromLocal8Bit(holder).split(QLatin1Char('\n'));
        return runHolder(args.value(0), args.value(1));
    }
    QCoreApplication app(argc, argv);
    RepairTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_repair.moc"
