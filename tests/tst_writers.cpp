// Every file the program writes (a report PDF, a CSV or iCalendar export,
// the settings file) against the targets that must not be written over and
// the devices that fail midway: each ends with a clear error, and the target
// is as it was.
#include "data/settings/output_file.h"
#include "data/settings/profile.h"
#include "data/exchange/task_export.h"
#include "reports/report_layout.h"
#include "reports/report_painter.h"
#include "report_support.h"
#include "test_support.h"

#include <QGuiApplication>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Takes `room` bytes, then fails as a full disk does.
class FullDevice : public QIODevice {
public:
    // Opens itself write-only at construction, so writers can use the device directly; room is the
    // byte budget before the disk counts as full.
    explicit FullDevice(qint64 room) : room_(room) { open(WriteOnly); }
    QByteArray taken;

protected:
    // Each chunk is taken whole or refused whole. With room 1000, a 600-byte write is kept (400
    // left) and a following 600-byte write returns -1, so taken never grows past the starting
    // room.
    qint64 writeData(const char* data, qint64 n) override {
        if (n > room_) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        room_ -= n;
        taken.append(data, n);
        return n;
    }
    // Reads always fail, because the device only ever receives output.
    qint64 readData(char*, qint64) override { return -1; }

private:
    qint64 room_;
};

// What a path is, to tell that a failed write left it alone.
QByteArray stateOf(const QString& path) {
    // lstat does not follow a link, so a link reports what it points at rather than the file
    // behind it. A link that had been replaced by a real file therefore shows up as a changed
    // state.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + QFile::symLinkTarget(path).toUtf8();
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode)) return "device " + QByteArray::number(qulonglong(st.st_rdev));
    // A folder's state includes its entry names, so anything created or removed inside it changes
    // the result.
    if (S_ISDIR(st.st_mode)) return "folder " + QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u',').toUtf8();
    QFile f(path);
    // Regular files are compared by their full content; a file that exists but cannot be opened
    // gets its own state.
    return f.open(QIODevice::ReadOnly) ? "file " + f.readAll() : "unreadable";
}

}  // namespace

// Every test row shares one temporary task database and one report, both built once in
// initTestCase.
class WritersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedTargets_data();
    void refusedTargets();
    void fullDeviceIsReported_data();
    void fullDeviceIsReported();
    void replacesAnOrdinaryFileWhole_data();
    void replacesAnOrdinaryFileWhole();

private:
    // Picks the writer by name: pdf and settings are handled here; csv goes to the CSV export, and
    // any other name goes to the iCalendar export.
    Status write(const QString& writer, const QString& path);
    // There is no settings branch here, because the settings file is only written by path;
    // fullDeviceIsReported_data offers just pdf, csv and ics.
    Status write(const QString& writer, QIODevice& out);

    TempDatabase db_;
    std::unique_ptr<WindowContext> ctx_;
    std::unique_ptr<ReportLayout> report_;
};

void WritersTest::initTestCase() {
    ctx_ = db_.context();
    QVERIFY(ctx_->tasks().open());
    // Three hundred tasks make the report long enough that more than three pages are required
    // below.
    for (int i = 0; i < 300; ++i) insertTask(ctx_->tasks(), task(QStringLiteral("Task %1 for O'Brien").arg(i), QStringLiteral("Office")));
    report_ = std::make_unique<ReportLayout>(ctx_->tasks(), ReportRequest{4, ReportStyle::Detail, {}, QStringLiteral("NONE"), QStringLiteral("1/2/2026")});
    // The report must paginate to Ready before any writer in the tests uses it.
    QCOMPARE(report_->paginate(), ReportLayout::Outcome::Ready);
    QVERIFY(report_->pageCount() > 3);
}

Status WritersTest::write(const QString& writer, const QString& path) {
    if (writer == QLatin1String("pdf")) return writeReportPdf(*report_, path);
    if (writer == QLatin1String("settings"))
        return PrivateProfile(path).setValue(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"), db_.file());
    const ExportOutcome out = exportTasks(ctx_->tasks(), nullptr, {}, writer == QLatin1String("csv") ? ExchangeFormat::Csv : ExchangeFormat::ICalendar, path);
    return out.status;
}

Status WritersTest::write(const QString& writer, QIODevice& out) {
    if (writer == QLatin1String("pdf")) return writeReportPdf(*report_, out);
    const ExportOutcome o = exportTasks(ctx_->tasks(), nullptr, {}, writer == QLatin1String("csv") ? ExchangeFormat::Csv : ExchangeFormat::ICalendar, out);
    return o.status;
}

void WritersTest::refusedTargets_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("target");  // see refusedTargets
    QTest::addColumn<QString>("why");
    struct Target {
        const char* name;
        const char* why;
        bool settingsToo;  // the settings file is the program's own: only what a rename would destroy applies
    };
    const Target targets[] = {
        {"the database in use", "is the task database in use", false},
        {"a link to the database in use", "is the task database in use", false},
        {"the database in use by a path with ..", "is the task database in use", false},
        {"another task database", "is a task database", false},
        {"a named pipe", "is a named pipe, not a file", true},
        {"a device", "is a device, not a file", true},
        {"a folder", "is a folder, not a file", true},
        {"a file in a read-only folder", "Permission denied", true},
    };
    // Settings rows are kept only for targets marked settingsToo, so the table has 8 rows each for
    // pdf, csv and ics, plus 4 for settings: 28 rows.
    for (const char* writer : {"pdf", "csv", "ics", "settings"})
        for (const Target& t : targets)
            if (t.settingsToo || QLatin1String(writer) != QLatin1String("settings"))
                QTest::newRow(qPrintable(QStringLiteral("%1 onto %2").arg(QLatin1String(writer), QLatin1String(t.name))))
                    << QString::fromLatin1(writer) << QString::fromLatin1(t.name) << QString::fromLatin1(t.why);
}

void WritersTest::refusedTargets() {
    QFETCH(QString, writer);
    QFETCH(QString, target);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QString path;
    if (target == QLatin1String("the database in use")) {
        path = db_.file();
    } else if (target == QLatin1String("a link to the database in use")) {
        // The link has an ordinary report name, so only following it reveals that it points at the
        // database in use.
        path = dir.filePath(QStringLiteral("report.pdf"));
        QVERIFY(QFile::link(db_.file(), path));
    } else if (target == QLatin1String("the database in use by a path with ..")) {
        path = db_.dir.filePath(QStringLiteral("sub/../tasks.tsk"));
        // The sub folder must exist on disk for the `..` in the path to resolve.
        QVERIFY(QDir(db_.dir.path()).mkpath(QStringLiteral("sub")));
    } else if (target == QLatin1String("another task database")) {
        path = dir.filePath(QStringLiteral("archive.csv"));  // a task database whatever its name
        DatabasePaths paths;
        paths.setFileName(path);
        RecordingSink sink;
        WindowContext other(sink, paths);
        QVERIFY(other.tasks().open());
        // Inserting a task turns the file into a real task database, whatever its extension
        // suggests.
        insertTask(other.tasks(), task(QStringLiteral("Archived")));
    } else if (target == QLatin1String("a named pipe")) {
        path = dir.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (target == QLatin1String("a device")) {
        // /dev/full is a character device; main drops root, so a writer cannot replace it.
        path = QStringLiteral("/dev/full");
    } else if (target == QLatin1String("a folder")) {
        path = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder/inside")));
    } else {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("locked")));
        path = dir.filePath(QStringLiteral("locked/out"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        // Removing the owner's write bit after creating the old file means nothing can be created
        // or renamed inside locked, while out keeps its old content.
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner));
    }
    // Restores the write bit so QTemporaryDir can delete the folder. The guard runs for every row
    // and does nothing where no locked folder exists.
    const auto unlock = qScopeGuard([&] { QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    const QByteArray before = stateOf(path);
    // The database is checked separately, because several targets are the database itself or
    // another name for it.
    const QByteArray databaseBefore = stateOf(db_.file());
    const Status s = write(writer, path);
    QVERIFY(!s.ok());
    // On failure, the actual error text is printed next to the expected reason.
    QVERIFY2(s.text().contains(why), qPrintable(s.text()));
    QCOMPARE(stateOf(path), before);
    QCOMPARE(stateOf(db_.file()), databaseBefore);
    // Nothing is left behind beside the target either.
    if (!path.startsWith(QLatin1String("/dev/")))
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")), QStringList());
}

void WritersTest::fullDeviceIsReported_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<qint64>("room");
    for (const char* writer : {"pdf", "csv", "ics"})
        for (qint64 room : {qint64(0), qint64(1000), qint64(16 * 1024)})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2 bytes fit").arg(QLatin1String(writer)).arg(room))) << QString::fromLatin1(writer) << room;
}

void WritersTest::fullDeviceIsReported() {
    QFETCH(QString, writer);
    QFETCH(qint64, room);
    // Budgets of 0, 1000 and 16 KiB make the failure happen before the first byte, early in the
    // output, and later in the output.
    FullDevice disk(room);
    const Status s = write(writer, disk);
    QVERIFY(!s.ok());
    // A full device must be reported as an I/O failure, not as some other kind.
    QCOMPARE(s.kind(), Status::Kind::Io);
    QVERIFY2(s.text().contains(QLatin1String("No space left on device")), qPrintable(s.text()));
    // The writer must not report more than the device accepted.
    QVERIFY(disk.taken.size() <= room);
}

// The ordinary case beside the refusals: an old file of another kind is
// replaced by a complete one (the settings file gains its line); a link
// keeps pointing where it did.
void WritersTest::replacesAnOrdinaryFileWhole_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QByteArray>("expectedStart");
    QTest::newRow("pdf") << "pdf" << QByteArray("%PDF-");
    // A CSV export is expected to begin with a quoted field.
    QTest::newRow("csv") << "csv" << QByteArray("\"");
    QTest::newRow("ics") << "ics" << QByteArray("BEGIN:VCALENDAR");
    QTest::newRow("settings") << "settings" << QByteArray("[OSTRELIN]");
}

void WritersTest::replacesAnOrdinaryFileWhole() {
    QFETCH(QString, writer);
    QFETCH(QByteArray, expectedStart);
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.out"));
    const QString link = dir.filePath(QStringLiteral("link.out"));
    {
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file is not empty, so a writer that only overwrote the start would leave stale
        // bytes behind.
        old.write("an old file of another kind, longer than nothing");
    }
    QVERIFY(QFile::link(real, link));
    const Status s = write(writer, link);
    QVERIFY2(s.ok(), qPrintable(s.text()));
    // The link itself must survive: the writer replaces the file it points at, not the link.
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QFile written(real);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray content = written.readAll();
    // The settings file keeps the lines it had and gains the one written.
    QVERIFY2(writer == QLatin1String("settings") ? content.contains("\n" + expectedStart) : content.startsWith(expectedStart), content.left(200).constData());
}

int main(int argc, char* argv[]) {
    // File permissions do not bind the superuser; test as an ordinary user
    // (which also keeps a faulty writer from replacing a device).
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        qCritical("cannot drop root privileges");
        return 1;
    }
    QGuiApplication app(argc, argv);
    WritersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_writers.moc"
