// The installed tree: `cmake --install` into a temporary prefix puts the
// program, its desktop entry, icons, AppStream file, MIME type, man page,
// copyright file and changelog where the desktop and the packaging tools
// look for them; the validators accept them, the MIME magic tells a task
// database from another program's SQLite file, and the program is built
// hardened as Debian's own packages are.
#include "test_support.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// The application ID that builds the icon and desktop entry paths below; it is the same string
// that files_data and validators_data spell out in full.
const QString kAppId = QStringLiteral("io.ostrelin.Ostrelin");

// Result of one child process: status stays -1 when the process did not finish normally, so any
// check for status == 0 fails, and err then holds the reason.
struct Run {
    int status = -1;
    QString out, err;
};

// Starts the program directly, with no shell, so each argument arrives as one word. It waits up to
// 120 seconds (120000 ms) and reads both output channels as UTF-8 only after the process has
// exited.
Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run r;
    // A timeout, a start failure or a crash all end here with out left empty and status left at
    // -1.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        r.err = QStringLiteral("%1 did not finish: %2").arg(program, p.errorString());
        return r;
    }
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The keys of a desktop entry's [Desktop Entry] group (';' is no comment there).
QHash<QString, QString> desktopEntry(const QString& file) {
    QHash<QString, QString> keys;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    bool inGroup = false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // A group header turns inGroup on for [Desktop Entry] and off for any other group, so keys
        // in later groups are not taken.
        if (line.startsWith(QLatin1Char('['))) inGroup = line == QLatin1String("[Desktop Entry]");
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 skips lines with no '=' and lines that begin with it. The value is everything
        // after the first '=', so "Exec=ostrelin %f" gives key Exec and value "ostrelin %f". A
        // repeated key replaces the earlier one.
        if (inGroup && equals > 0) keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

}  // namespace

// initTestCase installs once into prefix_ and writes the samples into samples_, and every other
// slot reads from those two directories. Each *_data slot feeds rows to the slot of the same name.
class InstallTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void files_data();
    void files();
    void compressedAsDebianWants_data();
    void compressedAsDebianWants();
    void iconSizes();
    void desktopEntryKeys_data();
    void desktopEntryKeys();
    void installedProgramAnswers();
    void manPageExamplesRunInAShell();
    void hardened_data();
    void hardened();
    void debianPackage();
    void validators_data();
    void validators();
    void mimeType_data();
    void mimeType();

private:
    // Resolves a path inside the install prefix, for example "bin/ostrelin" to
    // <prefix>/bin/ostrelin.
    QString path(const QString& relative) const { return prefix_.filePath(relative); }
    QTemporaryDir prefix_;
    // Holds the files whose MIME type is checked, and is also the parent of the XDG_DATA_HOME that
    // mimeType uses.
    QTemporaryDir samples_;
    // Set only after update-mime-database has succeeded; without it, mimeType skips instead of
    // failing.
    bool mimeDatabaseBuilt_ = false;
};

// Qt Test runs this before any test slot. A failed check here fails the whole case, so a broken
// install stops the run at this point.
void InstallTest::initTestCase() {
    QVERIFY(prefix_.isValid());
    // --prefix sends the whole install into the temporary directory, so nothing is written outside
    // it.
    const Run install = run(QStringLiteral(CMAKE_COMMAND), {"--install", QStringLiteral(BUILD_DIR), "--prefix", prefix_.path()});
    QVERIFY2(install.status == 0, qPrintable(install.out + install.err));

    // The files whose type is asked for, named without the .tsk ending where
    // only their contents must tell.
    TempDatabase db(QStringLiteral("tasks.tsk"));
    {
        // The block ends the context before the database file is copied, so the copies are taken
        // only after it is released.
        auto ctx = db.context();
        QVERIFY(ctx->tasks().open());
        insertTask(ctx->tasks(), task(QStringLiteral("Call the printer")));
    }
    // The same database is copied twice, once with the .tsk ending and once without, so detection
    // is checked both by name and by content alone.
    QVERIFY(QFile::copy(db.file(), samples_.filePath(QStringLiteral("tasks.tsk"))));
    QVERIFY(QFile::copy(db.file(), samples_.filePath(QStringLiteral("tasks-without-ending"))));
    // A SQLite file with an unrelated table, which must not be typed as a task database.
    sql::Connection(samples_.filePath(QStringLiteral("other-sqlite")), sql::Connection::Mode::ReadWrite, true)
        .exec(QStringLiteral("CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('one')"));
    // Plain text that mentions tasks.tsk inside it, yet must still be typed text/plain.
    QFile text(samples_.filePath(QStringLiteral("notes")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("my shopping list: milk, bread, tasks.tsk\n");
    text.close();

    // update-mime-database builds the lookup files in share/mime from the installed packages XML.
    const QString updater = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!updater.isEmpty()) {
        const Run update = run(updater, {path(QStringLiteral("share/mime"))});
        QVERIFY2(update.status == 0, qPrintable(update.err));
        mimeDatabaseBuilt_ = true;
    }
}

// Each row names an installed file and a string its contents must hold. The program's empty string
// always matches, so that row checks only that the file is non-empty and executable.
void InstallTest::files_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("contains");
    QTest::newRow("program") << "bin/ostrelin" << "";
    QTest::newRow("desktop entry") << "share/applications/io.ostrelin.Ostrelin.desktop" << "[Desktop Entry]";
    QTest::newRow("AppStream file") << "share/metainfo/io.ostrelin.Ostrelin.metainfo.xml" << "<id>io.ostrelin.Ostrelin</id>";
    QTest::newRow("MIME type") << "share/mime/packages/io.ostrelin.Ostrelin.xml" << "application/x-ostrelin-taskdb";
    QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/io.ostrelin.Ostrelin.svg" << "<svg";
    // The string is joined at compile time with OSTRELIN_VERSION, so the man page must carry the
    // version of this build.
    QTest::newRow("man page") << "share/man/man1/ostrelin.1.gz" << "\"Ostrelin " OSTRELIN_VERSION "\" \"User Commands\"";
    QTest::newRow("copyright") << "share/doc/ostrelin/copyright"
                               << "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n";
    // The changelog's first entry must be for this version, followed by a Debian revision after
    // the dash.
    QTest::newRow("changelog") << "share/doc/ostrelin/changelog.Debian.gz" << "ostrelin (" OSTRELIN_VERSION "-";
}

void InstallTest::files() {
    QFETCH(QString, file);
    QFETCH(QString, contains);
    QFile f(path(file));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path(file)));
    QByteArray bytes = f.readAll();
    QVERIFY(!bytes.isEmpty());
    // For .gz files the raw bytes only prove the file is non-empty; the search runs on the text
    // that gzip -dc writes to stdout.
    if (file.endsWith(QLatin1String(".gz"))) {
        const Run unpacked = run(QStringLiteral("gzip"), {"-dc", path(file)});
        QVERIFY2(unpacked.status == 0, qPrintable(unpacked.err));
        bytes = unpacked.out.toUtf8();
    }
    QVERIFY2(bytes.contains(contains.toUtf8()), qPrintable(file));
    if (file.startsWith(QLatin1String("bin/"))) QVERIFY(QFileInfo(path(file)).isExecutable());
}

// Compressed as Debian wants: gzip at its best (-9), with neither the
// file's name nor its time in the header (-n), so that the same sources
// give the same package.
void InstallTest::compressedAsDebianWants_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("man page") << "share/man/man1/ostrelin.1.gz";
    QTest::newRow("changelog") << "share/doc/ostrelin/changelog.Debian.gz";
}

// Reads the fixed 10-byte gzip header: bytes 0–2 hold the magic and the method, byte 3 the flags,
// bytes 4–7 the modification time and byte 8 the extra flags.
void InstallTest::compressedAsDebianWants() {
    QFETCH(QString, file);
    QFile f(path(file));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(10);
    QCOMPARE(header.size(), 10);
    QCOMPARE(header.left(3), QByteArray("\x1f\x8b\x08"));  // gzip, deflate
    // Flag bit 0x08 marks a stored file name.
    QCOMPARE(header.at(3) & 0x08, 0);  // no file name
    QCOMPARE(header.mid(4, 4), QByteArray(4, '\0'));  // no time
    // An extra-flags value of 2 is what gzip writes for its slowest, best compression.
    QCOMPARE(int(header.at(8)), 2);  // the best compression
}

// For size 48 the file is share/icons/hicolor/48x48/apps/io.ostrelin.Ostrelin.png. Each icon must
// load, be exactly that size and have an alpha channel.
void InstallTest::iconSizes() {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString file = path(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId));
        const QImage icon(file);
        QVERIFY2(!icon.isNull(), qPrintable(file));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
    }
}

void InstallTest::desktopEntryKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("Type") << "Type" << "Application";
    QTest::newRow("Name") << "Name" << "Ostrelin";
    QTest::newRow("GenericName") << "GenericName" << "Task Manager";
    QTest::newRow("Exec") << "Exec" << "ostrelin %f";
    QTest::newRow("Icon") << "Icon" << "io.ostrelin.Ostrelin";
    QTest::newRow("Categories") << "Categories" << "Office;ProjectManagement;";
    QTest::newRow("MimeType") << "MimeType" << "application/x-ostrelin-taskdb;";
    QTest::newRow("Terminal") << "Terminal" << "false";
}

void InstallTest::desktopEntryKeys() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    const auto keys = desktopEntry(path(QStringLiteral("share/applications/%1.desktop").arg(kAppId)));
    QCOMPARE(keys.value(key), value);
    // Comment must be non-empty in every row, whatever key that row checks.
    QVERIFY(!keys.value(QStringLiteral("Comment")).isEmpty());
}

// The installed copy runs from its prefix.
void InstallTest::installedProgramAnswers() {
    // Runs the copy under the prefix, not the one in the build tree. The output must be exactly
    // that one line.
    const Run version = run(path(QStringLiteral("bin/ostrelin")), {"--version"});
    QCOMPARE(version.status, 0);
    QCOMPARE(version.out, QStringLiteral("ostrelin " OSTRELIN_VERSION "\n"));
}

// The examples of the man page, as a reader copies them from its rendered
// text into a shell, give the program the arguments they show.
void InstallTest::manPageExamplesRunInAShell() {
    const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
    if (man.isEmpty()) QSKIP("man is not installed");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A width of 200 keeps long example commands from wrapping onto a second line.
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    env.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QStringLiteral(""));
    // -l reads the given file instead of searching the manual path.
    const Run page = run(man, {"-l", path(QStringLiteral("share/man/man1/ostrelin.1.gz"))}, env);
    QCOMPARE(page.status, 0);
    QVERIFY2(page.out.contains(QLatin1String("Ostrelin " OSTRELIN_VERSION)), qPrintable(page.out.right(300)));
    QStringList examples;
    bool inExamples = false;
    for (const QString& line : page.out.split(QLatin1Char('\n'))) {
        // Non-empty lines with no indent are section headings, so EXAMPLES opens the section and
        // the next heading closes it.
        if (!line.startsWith(QLatin1Char(' ')) && !line.isEmpty()) inExamples = line == QLatin1String("EXAMPLES");
        if (inExamples && line.trimmed().startsWith(QLatin1String("ostrelin --"))) examples << line.trimmed();
    }
    // Requiring at least three examples makes a rendering that loses the section fail, rather than
    // pass with nothing checked.
    QVERIFY2(examples.size() >= 3, qPrintable(page.out));
    for (const QString& example : examples) {
        // The program's name stands for a function that prints what it was given.
        const Run shell = run(QStringLiteral("/bin/sh"), {"-c", QStringLiteral("ostrelin() { printf '%s\\n' \"$@\"; }; ") + example});
        // stderr must stay empty, so a quoting error the shell reports still fails even when the
        // status is 0.
        QVERIFY2(shell.status == 0 && shell.err.isEmpty(), qPrintable(example + QLatin1Char('\n') + shell.err));
        const QStringList given = shell.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const qsizetype filter = given.indexOf(QStringLiteral("--filter"));
        // If the rendered text lost its quoting, the shell would split the filter at its spaces
        // and the next argument would be only its first word.
        if (filter >= 0) QCOMPARE(given.value(filter + 1), QStringLiteral("TMS:Status <= 5"));
    }
}

// What the hardening flags leave in the program, as readelf shows it.
void InstallTest::hardened_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shows");
    QTest::newRow("position-independent") << QStringList{"--file-header"} << "DYN (Position-Independent Executable file)";
    QTest::newRow("relocations read-only after start") << QStringList{"--program-headers"} << "GNU_RELRO";
    QTest::newRow("bound at start") << QStringList{"--dynamic"} << "BIND_NOW";
    QTest::newRow("stack protector") << QStringList{"--dyn-syms"} << "__stack_chk_fail";
    // Matches fortified functions in the dynamic symbols, such as versioned names ending in _chk@.
    QTest::newRow("fortified calls") << QStringList{"--dyn-syms"} << "_chk@";
}

void InstallTest::hardened() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, shows);
#ifndef OSTRELIN_HARDENING
    // Without the macro the slot skips before any tool runs.
    QSKIP("built without OSTRELIN_HARDENING");
#endif
    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    if (readelf.isEmpty()) QSKIP("readelf is not installed");
    // --wide stops readelf from cutting long lines, so versioned symbol names stay whole.
    const Run r = run(readelf, QStringList{"--wide"} << arguments << path(QStringLiteral("bin/ostrelin")));
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.contains(shows), qPrintable(r.out.left(2000)));
}

// The Debian package as cpack builds it, checked by lintian: no error and
// no warning. The package is not meant for Debian's own archive, so it
// closes no bug that asked for it there.
void InstallTest::debianPackage() {
    // cpack is searched for only in the directory of the cmake used for the build, not on PATH.
    const QString cpack = QStandardPaths::findExecutable(QStringLiteral("cpack"), {QFileInfo(QStringLiteral(CMAKE_COMMAND)).path()});
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    // All three tools are needed; if any is missing, the slot skips.
    if (cpack.isEmpty() || lintian.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
        QSKIP("cpack, lintian or dpkg-dev is not installed (tools/install-deps installs them)");
    QTemporaryDir out;
    // -B writes the package into a temporary directory that is removed when out goes out of scope.
    const Run pack = run(cpack, {"-G", "DEB", "--config", QStringLiteral(BUILD_DIR "/CPackConfig.cmake"), "-B", out.path()});
    QVERIFY2(pack.status == 0, qPrintable(pack.out + pack.err));
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")});
    // Exactly one .deb must be built, and its name must start with ostrelin_, this version and a
    // dash.
    QVERIFY2(debs.size() == 1 && debs.front().startsWith(QLatin1String("ostrelin_" OSTRELIN_VERSION "-")), qPrintable(debs.join(' ')));
    // --fail-on makes warnings give a nonzero status as well, and the one suppressed tag is the
    // bug-closing tag explained above.
    const Run check = run(lintian, {"--fail-on", "error,warning", "--suppress-tags", "initial-upload-closes-no-bugs",
                                    QDir(out.path()).filePath(debs.front())});
    QVERIFY2(check.status == 0, qPrintable(check.out + check.err));
}

void InstallTest::validators_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("desktop-file-validate") << "desktop-file-validate" << QStringList{"share/applications/io.ostrelin.Ostrelin.desktop"};
    QTest::newRow("appstreamcli validate") << "appstreamcli"
                                           << QStringList{"validate", "--no-net", "share/metainfo/io.ostrelin.Ostrelin.metainfo.xml"};
}

void InstallTest::validators() {
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) QSKIP(qPrintable(tool + QStringLiteral(" is not installed (tools/install-deps installs it)")));
    // Only arguments that start with share/ become prefix paths, so validate and --no-net pass
    // unchanged.
    for (QString& a : arguments)
        if (a.startsWith(QLatin1String("share/"))) a = path(a);
    const Run r = run(program, arguments);
    QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
    // desktop-file-validate passes with warnings; a warning is a fault here too.
    QVERIFY2(!r.out.contains(QLatin1String("warning:")) && !r.err.contains(QLatin1String("warning:")), qPrintable(r.out + r.err));
}

// The type each file gets once the prefix's MIME database is built, through
// xdg-mime (in its generic mode) and GIO, each when installed.
void InstallTest::mimeType_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    // Every case is added once per tool, giving rows such as "gio: text file".
    for (const char* tool : {"xdg-mime", "gio"}) {
        QTest::addRow("%s: task database", tool) << tool << "tasks-without-ending" << "application/x-ostrelin-taskdb";
        QTest::addRow("%s: task database named .tsk", tool) << tool << "tasks.tsk" << "application/x-ostrelin-taskdb";
        // The generic SQLite type here shows that the task type is not given to every SQLite file.
        QTest::addRow("%s: another program's SQLite file", tool) << tool << "other-sqlite" << "application/vnd.sqlite3";
        QTest::addRow("%s: text file", tool) << tool << "notes" << "text/plain";
    }
}

void InstallTest::mimeType() {
    QFETCH(QString, tool);
    QFETCH(QString, file);
    QFETCH(QString, type);
    if (!mimeDatabaseBuilt_) QSKIP("update-mime-database is not installed (tools/install-deps installs shared-mime-info)");
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
    // xdg-mime outside a known desktop asks File::MimeInfo's mimetype, which
    // reads the MIME database; without it, it would ask file(1), which does not.
    if (tool == QLatin1String("xdg-mime") && QStandardPaths::findExecutable(QStringLiteral("mimetype")).isEmpty())
        QSKIP("xdg-mime needs mimetype (libfile-mimeinfo-perl) outside a desktop");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The prefix's share comes first, so its freshly built database wins over the system ones.
    env.insert(QStringLiteral("XDG_DATA_DIRS"), path(QStringLiteral("share")) + QStringLiteral(":/usr/local/share:/usr/share"));
    // A directory that is never created, so no user MIME data can change the result.
    env.insert(QStringLiteral("XDG_DATA_HOME"), samples_.filePath(QStringLiteral("no-user-data")));
    // With these variables removed, xdg-mime sees no known desktop and uses its generic mode.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        env.remove(QString::fromLatin1(name));
    const QString sample = samples_.filePath(file);
    // gio prints "standard::content-type: <type>", which the section call below cuts down to the
    // type; xdg-mime prints the type alone.
    const Run r = tool == QLatin1String("gio") ? run(program, {"info", "-a", "standard::content-type", sample}, env)
                                              : run(program, {"query", "filetype", sample}, env);
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QString got = r.out.trimmed();
    if (tool == QLatin1String("gio")) got = got.section(QStringLiteral("standard::content-type:"), 1).trimmed();
    QCOMPARE(got, type);
}

QTEST_MAIN(InstallTest)
#include "tst_install.moc"
