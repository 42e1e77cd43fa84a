// The command line: what each line asks for, the answers to --help,
// --version and a wrong line, and reports written to a PDF without a window,
// with one clear line and a non-zero status for each kind of wrong request.
#include "app/command_line.h"
#include "hostile_files.h"
#include "report_support.h"

#include <QDir>
#include <sys/resource.h>

// Lets CommandLine::Kind be used as a QTest data column.
Q_DECLARE_METATYPE(ostrelin::CommandLine::Kind)

using namespace ostrelin;
using namespace ostrelin::test;

// The slots either run parseCommandLine in-process or start the built program, OSTRELIN_EXE,
// without a display, then check its exit code, its output and the files it leaves.
class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void parses_data();
    void parses();
    void answers_data();
    void answers();
    void runs_data();
    void runs();
    void exchanges_data();
    void exchanges();
    void damagedDatabaseGivesNoShortReport();

private:
    // Shared by all slots. initTestCase fills it once; the rows in runs only read it, while import
    // rows in exchanges add to it.
    TempDatabase db_;
};

void CommandLineTest::initTestCase() {
    auto ctx = db_.context();
    QVERIFY(ctx->tasks().open());
    // Apostrophes in both the description and the category test quoting: the filters write
    // 'O''Brien' with the quote doubled, and reports and exports must show it unchanged.
    TaskRecord t = task(QStringLiteral("Call O'Brien"), QStringLiteral("O'Brien"));
    t.Status = Active;
    insertTask(ctx->tasks(), t);
}

void CommandLineTest::parses_data() {
    using Kind = CommandLine::Kind;
    QTest::addColumn<QStringList>("arguments");  // after the program's name
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("database");  // relative to the current folder
    // A substring of the line's text. An empty one passes for any text, because every string
    // contains the empty string.
    QTest::addColumn<QString>("textHas");
    QTest::newRow("nothing") << QStringList{} << Kind::Window << "" << "";
    QTest::newRow("file") << QStringList{"work/tasks.tsk"} << Kind::Window << "work/tasks.tsk" << "";
    // After --, a name starting with a dash is taken as a file, not an option.
    QTest::newRow("file named after --") << QStringList{"--", "-odd.tsk"} << Kind::Window << "-odd.tsk" << "";
    // Options Qt reads itself, such as -platform and its value, are passed over, leaving a.tsk as
    // the database.
    QTest::newRow("Qt's own options passed over") << QStringList{"-platform", "offscreen", "--style=Fusion", "-reverse", "a.tsk"}
                                                  << Kind::Window << "a.tsk" << "";
    QTest::newRow("two files") << QStringList{"a.tsk", "b.tsk"} << Kind::Error << "" << "only one task database may be named, not 2: a.tsk, b.tsk";
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "a.tsk"} << Kind::Error << "" << "Unknown option 'frobnicate'";
    QTest::newRow("unknown short option") << QStringList{"-x"} << Kind::Error << "" << "Unknown option 'x'";
    QTest::newRow("empty name") << QStringList{""} << Kind::Error << "" << "name is empty";
    QTest::newRow("--version") << QStringList{"--version"} << Kind::Version << "" << "ostrelin 1.0.1";
    // A version request shows the version even when a database is named.
    QTest::newRow("-v with a file") << QStringList{"-v", "a.tsk"} << Kind::Version << "" << "ostrelin 1.0.1";
    QTest::newRow("--help") << QStringList{"--help"} << Kind::Help << "" << "[FILE.tsk]";
    QTest::newRow("report") << QStringList{"--report", "detail", "--order", "2", "--pdf", "o.pdf", "a.tsk"} << Kind::Report << "a.tsk" << "";
    QTest::newRow("report of two databases") << QStringList{"--report", "detail", "--order", "2", "--pdf", "o.pdf", "a.tsk", "b.tsk"}
                                             << Kind::Error << "" << "only one task database";
    // --pdf belongs to --report, so on its own it is an error.
    QTest::newRow("report option alone") << QStringList{"--pdf", "o.pdf", "a.tsk"} << Kind::Error << "" << "belong to --report";
    QTest::newRow("option without its value") << QStringList{"--report"} << Kind::Error << "" << "Missing value after '--report'";
    QTest::newRow("export") << QStringList{"--export", "csv", "out.csv", "--filter", "TMS:Status = 2", "a.tsk"} << Kind::Export << "a.tsk" << "";
    // With no database named, database stays empty, meaning the one in use.
    QTest::newRow("export of the database in use") << QStringList{"--export", "ics", "out.ics"} << Kind::Export << "" << "";
    QTest::newRow("export without its file") << QStringList{"--export", "csv"} << Kind::Error << "" << "--export needs the file to write";
    QTest::newRow("export with two databases") << QStringList{"--export", "csv", "o.csv", "a.tsk", "b.tsk"} << Kind::Error << "" << "only one task database";
    QTest::newRow("import") << QStringList{"--import", "in.csv", "a.tsk"} << Kind::Import << "a.tsk" << "";
    // --filter goes with report or export, not with import.
    QTest::newRow("import with a filter") << QStringList{"--import", "in.csv", "--filter", "TMS:Status = 2"} << Kind::Error << "" << "--filter belongs to";
    QTest::newRow("order twice") << QStringList{"--report", "detail", "--order", "2", "--order", "5", "--pdf", "o.pdf"} << Kind::Error << ""
                                 << "--order may be given once, not 2 times";
    QTest::newRow("filter twice") << QStringList{"--export", "csv", "o.csv", "--filter", "TMS:Status = 2", "--filter", "TMS:Status = 3"}
                                  << Kind::Error << "" << "--filter may be given once";
    QTest::newRow("import and export at once") << QStringList{"--import", "in.csv", "--export", "csv", "o.csv"} << Kind::Error << "" << "one at a time";
}

void CommandLineTest::parses() {
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Kind, kind);
    QFETCH(QString, database);
    QFETCH(QString, textHas);
    // The program's name is prepended, as in argv.
    const CommandLine line = parseCommandLine(QStringList{QStringLiteral("ostrelin")} + arguments);
    QCOMPARE(line.kind, kind);
    // The expected database is the path made absolute against the current folder, or empty.
    QCOMPARE(line.database, database.isEmpty() ? QString() : QDir::current().absoluteFilePath(database));
    QVERIFY2(line.text.contains(textHas), qPrintable(line.text));
    // Only report lines carry style, order and pdf, exactly as given.
    if (kind == CommandLine::Kind::Report) {
        QCOMPARE(line.style, QStringLiteral("detail"));
        QCOMPARE(line.order, QStringLiteral("2"));
        QCOMPARE(line.pdf, QStringLiteral("o.pdf"));
    }
}

// The program's own answers, on stdout or stderr, with its exit status; none
// needs a display (a window attempted without one would abort instead).
void CommandLineTest::answers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "ostrelin 1.0.1\n" << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: ostrelin [options] [FILE.tsk]" << "";
    QTest::newRow("two files") << QStringList{"a.tsk", "b.tsk"} << 2 << ""
                               << "ostrelin: only one task database may be named, not 2: a.tsk, b.tsk\nTry 'ostrelin --help'";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "" << "ostrelin: Unknown option 'frobnicate'.\n";
}

void CommandLineTest::answers() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every display variable is removed, so no slot here can rely on a window being shown.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(OSTRELIN_EXE), arguments);
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // NormalExit rules out a crash or abort.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Usage errors give status 2 here, while failed runs in runs_data give 1.
    QCOMPARE(p.exitCode(), status);
    // An empty expected text means the stream must be empty, not that it goes unchecked.
    QVERIFY2(stdoutHas.isEmpty() ? out.isEmpty() : out.contains(stdoutHas), qPrintable(out));
    QVERIFY2(stderrHas.isEmpty() ? err.isEmpty() : err.contains(stderrHas), qPrintable(err));
}

void CommandLineTest::runs_data() {
    QTest::addColumn<QStringList>("arguments");  // %DB stands for the test database
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stderrHas");
    // The only row expected to succeed. Its summary at order 4 is what the PDF title check below
    // expects.
    QTest::newRow("summary with filter") << QStringList{"--report", "summary", "--order", "4", "--filter", "TMS:Category = 'O''Brien'", "%DB"} << 0 << "";
    // Order 8 is outside the range 1 to 7.
    QTest::newRow("bad order") << QStringList{"--report", "detail", "--order", "8", "%DB"} << 1 << "--order must be a number from 1 to 7";
    QTest::newRow("bad style") << QStringList{"--report", "wide", "--order", "1", "%DB"} << 1 << "--report must be detail or summary";
    QTest::newRow("malformed filter") << QStringList{"--report", "detail", "--order", "1", "--filter", "TMS:Status =", "%DB"} << 1 << "the filter cannot be read";
    QTest::newRow("no matching task") << QStringList{"--report", "detail", "--order", "1", "--filter", "TMS:Status = 6", "%DB"} << 1 << "no task matches";
    QTest::newRow("missing database") << QStringList{"--report", "detail", "--order", "1", "%MISSING"} << 1 << "cannot be opened as a task database";
    // The PDF path is the database itself, so the program must refuse rather than overwrite it.
    QTest::newRow("PDF over the database") << QStringList{"--report", "summary", "--order", "1", "--pdf", "%DB", "%DB"} << 1
                                           << "is the task database in use";
    // A symlink to the database is refused the same way, and the link itself must be left as it
    // was.
    QTest::newRow("PDF over a link to the database") << QStringList{"--report", "summary", "--order", "1", "--pdf", "%LINK", "%DB"} << 1
                                                     << "is the task database in use";
    // %LONGFILTER becomes 1100 copies of one term joined by AND. Only the message's prefix is
    // checked, not the wording of the reason after it.
    QTest::newRow("filter longer than the store takes") << QStringList{"--report", "detail", "--order", "1", "--filter", "%LONGFILTER", "%DB"} << 1
                                                        << "the report was not written: ";
    // /dev/full is refused as a device.
    QTest::newRow("PDF onto a device") << QStringList{"--report", "summary", "--order", "1", "--pdf", "/dev/full", "%DB"} << 1
                                       << "/dev/full is a device, not a file";
}

void CommandLineTest::runs() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, stderrHas);
    const QString pdf = db_.dir.filePath(QStringLiteral("out.pdf"));
    const QString missing = db_.dir.filePath(QStringLiteral("missing.tsk"));
    const QString link = db_.dir.filePath(QStringLiteral("link.pdf"));
    // Each row starts without out.pdf, and the link is made anew to point at the database.
    QFile::remove(pdf);
    QFile::remove(link);
    QVERIFY(QFile::link(db_.file(), link));
    const auto contents = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Snapshot of the database bytes, to show that the report changed nothing.
    const QByteArray databaseBefore = contents(db_.file());
    arguments.replaceInStrings(QStringLiteral("%DB"), db_.file());
    arguments.replaceInStrings(QStringLiteral("%MISSING"), missing);
    arguments.replaceInStrings(QStringLiteral("%LINK"), link);
    QStringList terms;
    for (int i = 0; i < 1100; ++i) terms << QStringLiteral("TMS:PercentComplete >= 0");
    arguments.replaceInStrings(QStringLiteral("%LONGFILTER"), terms.join(QStringLiteral(" AND ")));
    // Rows without --pdf write to out.pdf in the test folder, so success shows as that file
    // existing.
    if (!arguments.contains(QStringLiteral("--pdf"))) arguments << QStringLiteral("--pdf") << pdf;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));  // no display is needed
    // Success rows expect an empty stderr even without a display and XDG_RUNTIME_DIR.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));  // as from cron: still nothing on stderr
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(OSTRELIN_EXE), arguments);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), status);
    QVERIFY2(stderrHas.isEmpty() ? err.isEmpty() : err.contains(stderrHas), qPrintable(err));
    // The PDF exists exactly when the run succeeds.
    QCOMPARE(QFile::exists(pdf), status == 0);
    QVERIFY(!QFile::exists(missing));  // never created
    QCOMPARE(contents(db_.file()), databaseBefore);  // a report only reads
    // The link still points at the database.
    QCOMPARE(QFileInfo(link).symLinkTarget(), db_.file());
    if (status == 0) {
        QVERIFY(pdfInfo(pdf).contains(QStringLiteral("Ostrelin Summary Report - Tasks Sorted by Category")));
        bool found = false;
        // Page 1 of the PDF must contain the word O'Brien.
        for (const auto& w : pdfWords(pdf, 1)) found = found || w.text == QLatin1String("O'Brien");
        QVERIFY(found);
    }
}

// A read that meets a damaged page of tasks ends the run with an error: a
// report that leaves out the tasks on that page is never written.
void CommandLineTest::damagedDatabaseGivesNoShortReport() {
    TempDatabase db;
    {
        auto ctx = db.context();
        QVERIFY(ctx->tasks().open());
        sql::Transaction tx(*ctx->tasks().connection());
        // 3000 tasks, named with zero-padded four-digit numbers, so the Tasks table spreads over
        // many leaf pages.
        for (int i = 0; i < 3000; ++i) insertTask(ctx->tasks(), task(QStringLiteral("Task %1").arg(i, 4, 10, QLatin1Char('0'))));
        tx.commit();
    }
    qint64 leaf = 0, pageSize = 0;
    {
        sql::Connection c(db.file(), sql::Connection::Mode::ReadOnly, false);
        auto size = c.prepare(QStringLiteral("PRAGMA page_size"));
        QVERIFY(size.step());
        pageSize = size.integer(0);
        // SQLite's dbstat virtual table lists the Tasks table's leaf pages in page order.
        auto pages = c.prepare(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'Tasks' AND pagetype = 'leaf' ORDER BY pageno"));
        std::vector<qint64> leaves;
        while (pages.step()) leaves.push_back(pages.integer(0));
        // With more than 10 leaves, the middle one has readable pages on both sides.
        QVERIFY(leaves.size() > 10);
        leaf = leaves[leaves.size() / 2];
    }
    {
        QFile raw(db.file());
        QVERIFY(raw.open(QIODevice::ReadWrite));
        // Pages are numbered from 1, so page N starts at (N - 1) * pageSize bytes.
        QVERIFY(raw.seek((leaf - 1) * pageSize));
        // Overwrites the whole leaf with one repeated byte and leaves every other page intact.
        QCOMPARE(raw.write(QByteArray(pageSize, '\x5a')), pageSize);
    }
    const QString pdf = db.dir.filePath(QStringLiteral("short.pdf"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(OSTRELIN_EXE), {QStringLiteral("--report"), QStringLiteral("summary"), QStringLiteral("--order"), QStringLiteral("1"),
                                           QStringLiteral("--pdf"), pdf, db.file()});
    QVERIFY(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 1);
    // The run must fail while reading, with "malformed" in the reason, and must not write a report
    // without that page's tasks.
    QVERIFY2(err.contains(QStringLiteral("the report was not written: ")) && err.contains(QStringLiteral("malformed")), qPrintable(err));
    QVERIFY(!QFile::exists(pdf));
}

// Export and import without a window. An export only reads: the database
// is byte for byte as it was, and a missing one is never created.
void CommandLineTest::exchanges_data() {
    QTest::addColumn<QStringList>("arguments");  // %DB the test database, %MISSING one that is not there, %OUT the exchange file
    QTest::addColumn<QByteArray>("input");       // written to %OUT first, for imports
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stderrHas");
    QTest::addColumn<QString>("outHas");         // in the written file (export) or stdout (import)
    QTest::addColumn<int>("tasksAdded");
    QTest::newRow("export csv") << QStringList{"--export", "csv", "%OUT", "%DB"} << QByteArray() << 0 << "" << "\"Call O'Brien\"" << 0;
    QTest::newRow("export ics with a filter") << QStringList{"--export", "ICS", "%OUT", "--filter", "TMS:Category = 'O''Brien'", "%DB"}
                                              << QByteArray() << 0 << "" << "SUMMARY:Call O'Brien" << 0;
    QTest::newRow("bad format word") << QStringList{"--export", "xml", "%OUT", "%DB"} << QByteArray() << 1 << "--export must be csv or ics, not \"xml\"" << "" << 0;
    QTest::newRow("bad filter") << QStringList{"--export", "csv", "%OUT", "--filter", "TMS:Status =", "%DB"} << QByteArray() << 1 << "the filter cannot be read" << "" << 0;
    QTest::newRow("export of a missing database") << QStringList{"--export", "csv", "%OUT", "%MISSING"} << QByteArray() << 1
                                                  << "cannot be opened as a task database" << "" << 0;
    QTest::newRow("export over the database itself") << QStringList{"--export", "csv", "%DB", "%DB"} << QByteArray() << 1 << "is the task database in use" << "" << 0;
    QTest::newRow("import with a row that does not fit")
        << QStringList{"--import", "%OUT", "%DB"} << QByteArray("TaskDescription,Status\r\nNew one,Active\r\nBad one,Someday\r\n") << 3
        << "import.csv:3: Status \"Someday\" is not a status" << "1 tasks imported" << 1;
    QTest::newRow("import into a missing database") << QStringList{"--import", "%OUT", "%MISSING"} << QByteArray("TaskDescription\r\nx\r\n") << 1
                                                    << "cannot be opened as a task database" << "" << 0;
    QTest::newRow("import of a file that is not there") << QStringList{"--import", "%MISSING", "%DB"} << QByteArray() << 1 << "nothing was imported" << "" << 0;
    QTest::newRow("import of a file with an unknown heading") << QStringList{"--import", "%OUT", "%DB"} << QByteArray("Colour\r\nred\r\n") << 1
                                                              << "the heading \"Colour\"" << "" << 0;
    // Control characters from the file appear only escaped, with ESC as \x1b and CR LF as \r\n,
    // and no task is imported.
    QTest::newRow("control characters from the file escaped in the problem lines")
        << QStringList{"--import", "%OUT", "%DB"} << QByteArray("TaskDescription,Status\r\n\x1b]0;owned\x07,\"\x1b[2J\r\n\"\r\n") << 3
        << "import.csv:2: Status \"\\x1b[2J\\r\\n\" is not a status" << "0 tasks imported" << 0;
    // Not opened, so that the import neither waits for good nor reads without end.
    QTest::newRow("import of a named pipe") << QStringList{"--import", "%PIPE", "%DB"} << QByteArray() << 1
                                            << "pipe.csv cannot be read: it is a named pipe" << "" << 0;
    // /dev/zero never ends, so it must be refused as a device.
    QTest::newRow("import of a device that never ends") << QStringList{"--import", "/dev/zero", "%DB"} << QByteArray() << 1
                                                        << "/dev/zero cannot be read: it is a device" << "" << 0;
    QTest::newRow("import of a folder") << QStringList{"--import", "%FOLDER", "%DB"} << QByteArray() << 1
                                        << "folder.ics cannot be read: it is a folder" << "" << 0;
}

void CommandLineTest::exchanges() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, stderrHas);
    QFETCH(QString, outHas);
    QFETCH(int, tasksAdded);
    const bool exporting = arguments.first() == QLatin1String("--export");
    // Import files are named import.csv, the name the problem lines report.
    const QString out = db_.dir.filePath(exporting ? QStringLiteral("export.out") : QStringLiteral("import.csv"));
    const QString missing = db_.dir.filePath(QStringLiteral("missing.tsk"));
    QFile::remove(out);
    // Only import rows write input. Export rows start with no file, so its appearance shows
    // success.
    if (!input.isEmpty()) {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(input);
    }
    const auto contents = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Counts tasks read-only, or returns -1 if the database cannot be opened, to check how many an
    // import added.
    const auto countTasks = [this] {
        auto ctx = db_.context();
        return ctx->tasks().open(OpenMode::ReadOnly) ? ctx->tasks().count() : -1;
    };
    const qint64 tasksBefore = countTasks();
    const QByteArray databaseBefore = contents(db_.file());
    // The pipe and the folder go in their own temporary folder, and their file names appear in the
    // expected messages.
    QTemporaryDir hostiles;
    const HostileFile pipe(hostiles, QStringLiteral("a named pipe"));
    const HostileFile folder(hostiles, QStringLiteral("a folder"));
    QVERIFY(pipe.made() && folder.made());
    arguments.replaceInStrings(QStringLiteral("%DB"), db_.file());
    arguments.replaceInStrings(QStringLiteral("%MISSING"), missing);
    arguments.replaceInStrings(QStringLiteral("%OUT"), out);
    arguments.replaceInStrings(QStringLiteral("%PIPE"), pipe.path());
    arguments.replaceInStrings(QStringLiteral("%FOLDER"), folder.path());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    // A reader that runs away (/dev/zero read without end) fails at once
    // instead of filling the machine's memory.
    p.setChildProcessModifier([] {
        // Limits the child's address space to 2 << 30 bytes (2 GiB), soft and hard.
        // setChildProcessModifier runs this in the child before the program starts.
        const rlimit memory{rlim_t(2) << 30, rlim_t(2) << 30};
        ::setrlimit(RLIMIT_AS, &memory);
    });
    p.start(QStringLiteral(OSTRELIN_EXE), arguments);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode(), status);
    QVERIFY2(err.contains(stderrHas), qPrintable(err));
    // No raw ESC or BEL may reach stderr, whatever the file held.
    QVERIFY2(!err.contains(QChar(0x1b)) && !err.contains(QChar(0x07)), qPrintable(err));
    // Failures with status 1 print exactly one line.
    if (status == 1) QCOMPARE(err.count(QLatin1Char('\n')), 1);  // one line
    QVERIFY(!QFile::exists(missing));
    // Only imports may add tasks, as many as the row says.
    QCOMPARE(countTasks(), tasksBefore + tasksAdded);
    if (exporting) {
        // An export leaves every byte of the database unchanged.
        QCOMPARE(contents(db_.file()), databaseBefore);
        QCOMPARE(QFile::exists(out), status == 0);
        if (status == 0) QVERIFY2(QString::fromUtf8(contents(out)).contains(outHas), contents(out).constData());
    } else {
        QVERIFY2(stdOut.contains(outHas), qPrintable(stdOut));
    }
}

QTEST_MAIN(CommandLineTest)
#include "tst_command_line.moc"
