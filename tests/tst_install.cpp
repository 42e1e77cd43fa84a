// The installed tree: `cmake --install` into a temporary prefix puts the
// program, its desktop entry, icons, AppStream file, MIME type and man page
// where the desktop looks for them; the validators accept them, and the MIME
// magic tells a task database from another program's SQLite file.
#include "test_support.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

const QString kAppId = QStringLiteral("io.ostrelin.Ostrelin");

struct Run {
    int status = -1;
    QString out, err;
};

Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run r;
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
        if (line.startsWith(QLatin1Char('['))) inGroup = line == QLatin1String("[Desktop Entry]");
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0) keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

}  // namespace

class InstallTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void files_data();
    void files();
    void iconSizes();
    void desktopEntryKeys_data();
    void desktopEntryKeys();
    void installedProgramAnswers();
    void manPageExamplesRunInAShell();
    void validators_data();
    void validators();
    void mimeType_data();
    void mimeType();

private:
    QString path(const QString& relative) const { return prefix_.filePath(relative); }
    QTemporaryDir prefix_;
    QTemporaryDir samples_;
    bool mimeDatabaseBuilt_ = false;
};

void InstallTest::initTestCase() {
    QVERIFY(prefix_.isValid());
    const Run install = run(QStringLiteral(CMAKE_COMMAND), {"--install", QStringLiteral(BUILD_DIR), "--prefix", prefix_.path()});
    QVERIFY2(install.status == 0, qPrintable(install.out + install.err));

    // The files whose type is asked for, named without the .tsk ending where
    // only their contents must tell.
    TempDatabase db(QStringLiteral("tasks.tsk"));
    {
        auto ctx = db.context();
        QVERIFY(ctx->tasks().open());
        insertTask(ctx->tasks(), task(QStringLiteral("Call the printer")));
    }
    QVERIFY(QFile::copy(db.file(), samples_.filePath(QStringLiteral("tasks.tsk"))));
    QVERIFY(QFile::copy(db.file(), samples_.filePath(QStringLiteral("tasks-without-ending"))));
    sql::Connection(samples_.filePath(QStringLiteral("other-sqlite")), sql::Connection::Mode::ReadWrite, true)
        .exec(QStringLiteral("CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('one')"));
    QFile text(samples_.filePath(QStringLiteral("notes")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("my shopping list: milk, bread, tasks.tsk\n");
    text.close();

    const QString updater = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!updater.isEmpty()) {
        const Run update = run(updater, {path(QStringLiteral("share/mime"))});
        QVERIFY2(update.status == 0, qPrintable(update.err));
        mimeDatabaseBuilt_ = true;
    }
}

void InstallTest::files_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("contains");
    QTest::newRow("program") << "bin/ostrelin" << "";
    QTest::newRow("desktop entry") << "share/applications/io.ostrelin.Ostrelin.desktop" << "[Desktop Entry]";
    QTest::newRow("AppStream file") << "share/metainfo/io.ostrelin.Ostrelin.metainfo.xml" << "<id>io.ostrelin.Ostrelin</id>";
    QTest::newRow("MIME type") << "share/mime/packages/io.ostrelin.Ostrelin.xml" << "application/x-ostrelin-taskdb";
    QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/io.ostrelin.Ostrelin.svg" << "<svg";
    QTest::newRow("man page") << "share/man/man1/ostrelin.1" << ".TH OSTRELIN 1";
}

void InstallTest::files() {
    QFETCH(QString, file);
    QFETCH(QString, contains);
    QFile f(path(file));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path(file)));
    const QByteArray bytes = f.readAll();
    QVERIFY(!bytes.isEmpty());
    QVERIFY2(bytes.contains(contains.toUtf8()), qPrintable(file));
    if (file.startsWith(QLatin1String("bin/"))) QVERIFY(QFileInfo(path(file)).isExecutable());
}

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
    QVERIFY(!keys.value(QStringLiteral("Comment")).isEmpty());
}

// The installed copy runs from its prefix.
void InstallTest::installedProgramAnswers() {
    const Run version = run(path(QStringLiteral("bin/ostrelin")), {"--version"});
    QCOMPARE(version.status, 0);
    QCOMPARE(version.out, QStringLiteral("ostrelin 1.0.1\n"));
}

// The examples of the man page, as a reader copies them from its rendered
// text into a shell, give the program the arguments they show.
void InstallTest::manPageExamplesRunInAShell() {
    const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
    if (man.isEmpty()) QSKIP("man is not installed");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    env.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QStringLiteral(""));
    const Run page = run(man, {"-l", path(QStringLiteral("share/man/man1/ostrelin.1"))}, env);
    QCOMPARE(page.status, 0);
    QStringList examples;
    bool inExamples = false;
    for (const QString& line : page.out.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char(' ')) && !line.isEmpty()) inExamples = line == QLatin1String("EXAMPLES");
        if (inExamples && line.trimmed().startsWith(QLatin1String("ostrelin --"))) examples << line.trimmed();
    }
    QVERIFY2(examples.size() >= 3, qPrintable(page.out));
    for (const QString& example : examples) {
        // The program's name stands for a function that prints what it was given.
        const Run shell = run(QStringLiteral("/bin/sh"), {"-c", QStringLiteral("ostrelin() { printf '%s\\n' \"$@\"; }; ") + example});
        QVERIFY2(shell.status == 0 && shell.err.isEmpty(), qPrintable(example + QLatin1Char('\n') + shell.err));
        const QStringList given = shell.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const qsizetype filter = given.indexOf(QStringLiteral("--filter"));
        if (filter >= 0) QCOMPARE(given.value(filter + 1), QStringLiteral("TMS:Status <= 5"));
    }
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
    for (const char* tool : {"xdg-mime", "gio"}) {
        QTest::addRow("%s: task database", tool) << tool << "tasks-without-ending" << "application/x-ostrelin-taskdb";
        QTest::addRow("%s: task database named .tsk", tool) << tool << "tasks.tsk" << "application/x-ostrelin-taskdb";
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
    env.insert(QStringLiteral("XDG_DATA_DIRS"), path(QStringLiteral("share")) + QStringLiteral(":/usr/local/share:/usr/share"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), samples_.filePath(QStringLiteral("no-user-data")));
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        env.remove(QString::fromLatin1(name));
    const QString sample = samples_.filePath(file);
    const Run r = tool == QLatin1String("gio") ? run(program, {"info", "-a", "standard::content-type", sample}, env)
                                              : run(program, {"query", "filetype", sample}, env);
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QString got = r.out.trimmed();
    if (tool == QLatin1String("gio")) got = got.section(QStringLiteral("standard::content-type:"), 1).trimmed();
    QCOMPARE(got, type);
}

QTEST_MAIN(InstallTest)
#include "tst_install.moc"
