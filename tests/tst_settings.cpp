// The settings file and the remembered window places.
#include "data/settings/profile.h"
#include "data/settings/recent_databases.h"
#include "ui/dialog_units.h"
#include "ui/on_screen.h"
#include "ui/window_memory.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <sys/stat.h>
#include <QtTest>

using namespace ostrelin;

namespace {

// Reads the whole file and decodes it as UTF-8, so tests can compare the full text of the settings
// file after writes.
QString readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Replaces the file's content with the text encoded as UTF-8; a failed QVERIFY here returns only
// from this helper, and the calling test then goes on with whatever file exists.
void writeAll(const QString& path, const QString& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

}  // namespace

// Each private slot runs as one test function; a slot ending in _data fills a table, and its
// partner slot runs once for each row, fetching the columns with QFETCH.
class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void readsSectionsAndKeysInAnyCase();
    void writesOneLineInPlaceAndKeepsTheRest();
    void valuesComeBackExactly_data();
    void valuesComeBackExactly();
    void missingOrUnreadableFileReadsEmpty();
    void linesNotChangedKeepTheirBytes_data();
    void linesNotChangedKeepTheirBytes();
    void recentDatabasesNewestFirst_data();
    void recentDatabasesNewestFirst();
    void rememberAndRestore_data();
    void rememberAndRestore();
    void restoreWithoutSavedPlaceKeepsDefinition();
    void restoredWindowStaysUsable_data();
    void restoredWindowStaysUsable();
    void firstPlaceFitsTheScreen_data();
    void firstPlaceFitsTheScreen();
};

// Section and key names match whatever their letter case, while a missing key or a missing section
// gives a null QString rather than an error.
void SettingsTest::readsSectionsAndKeysInAnyCase() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ostrelin.ini"));
    writeAll(path, QStringLiteral("[OSTRELIN]\nLastDB=/data/a.tsk\n[main]\nmaximize=No\n"));
    PrivateProfile p(path);
    QCOMPARE(p.value(QStringLiteral("ostrelin"), QStringLiteral("LASTDB")), QStringLiteral("/data/a.tsk"));
    QCOMPARE(p.value(QStringLiteral("Main"), QStringLiteral("Maximize")), QStringLiteral("No"));
    QCOMPARE(p.value(QStringLiteral("Main"), QStringLiteral("XPos")), QString());
    QCOMPARE(p.value(QStringLiteral("Nowhere"), QStringLiteral("LastDB")), QString());
}

void SettingsTest::writesOneLineInPlaceAndKeepsTheRest() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ostrelin.ini"));
    writeAll(path, QStringLiteral("; kept comment\n[OSTRELIN]\nlastdb=/old.tsk\nOther=1\n\n[Main]\nMaximize=Yes\n"));
    PrivateProfile p(path);
    // The existing line is rewritten with the key spelled as the caller gives it, so
    // "lastdb=/old.tsk" becomes "LastDB=/new.tsk".
    QVERIFY(p.setValue(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"), QStringLiteral("/new.tsk")));
    // A new key goes at the end of its own section, after Other=1 and before the blank line that
    // closes it.
    QVERIFY(p.setValue(QStringLiteral("OSTRELIN"), QStringLiteral("BrowseFormat"), QStringLiteral("x")));
    // A section not yet in the file is appended after the last one.
    QVERIFY(p.setValue(QStringLiteral("__Dont_Touch_Me__"), QStringLiteral("Sectors"), QStringLiteral("0")));
    // The comment line, the blank line and [Main] come back unchanged, so only the lines written
    // differ.
    QCOMPARE(readAll(path), QStringLiteral("; kept comment\n[OSTRELIN]\nLastDB=/new.tsk\nOther=1\nBrowseFormat=x\n\n"
                                           "[Main]\nMaximize=Yes\n[__Dont_Touch_Me__]\nSectors=0\n"));
    // Written through: a second reader sees the values at once.
    QCOMPARE(PrivateProfile(path).value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")),
             QStringLiteral("/new.tsk"));
    // A value already written so is not saved again (saving replaces the file).
    struct stat before {}, after {};
    // A file replaced by writing a new one and renaming it gets a new inode, so comparing inodes
    // tells whether a save happened at all.
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    QVERIFY(p.setValue(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"), QStringLiteral("/new.tsk")));
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // Same inode: setting the value it already holds left the file alone.
    QCOMPARE(after.st_ino, before.st_ino);
    QVERIFY(p.setValue(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"), QStringLiteral("/newer.tsk")));
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // A changed value does replace the file, which is what makes the unchanged inode above
    // meaningful.
    QVERIFY(after.st_ino != before.st_ino);
}

// Each row gives a value to write and the value a fresh reader must get back, which differs where
// the format cannot hold the value as given.
void SettingsTest::valuesComeBackExactly_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("path with spaces") << "/home/ann/My Tasks/work list.tsk" << "/home/ann/My Tasks/work list.tsk";
    QTest::newRow("column layout") << "80L(2)|M~Description~@s255@#1#[60L(2)|~Due~C(0)@D2@]" << "80L(2)|M~Description~@s255@#1#[60L(2)|~Due~C(0)@D2@]";
    QTest::newRow("quotes, semicolons, equals") << "\"a\";b=c #d" << "\"a\";b=c #d";
    // Blanks after the equals sign are not part of the value; trailing ones are.
    QTest::newRow("leading and trailing blanks") << "  x  " << "x  ";
    QTest::newRow("apostrophe and accents") << "O'Brien – Zürich" << "O'Brien – Zürich";
    // A line break inside a value is turned into a space, so the value stays on its one line and
    // cannot start a false key or section.
    QTest::newRow("line break cannot split the file") << "one\ntwo" << "one two";
    // Values are cut to 1024 characters: 1500 'v' come back as 1024.
    QTest::newRow("longer than 1024") << QString(1500, QLatin1Char('v')) << QString(1024, QLatin1Char('v'));
}

// K and After are written by separate profile objects, and reading After back proves that K's
// value did not spill into the line after it.
void SettingsTest::valuesComeBackExactly() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ostrelin.ini"));
    QVERIFY(PrivateProfile(path).setValue(QStringLiteral("S"), QStringLiteral("K"), value));
    QVERIFY(PrivateProfile(path).setValue(QStringLiteral("S"), QStringLiteral("After"), QStringLiteral("1")));
    PrivateProfile again(path);
    QCOMPARE(again.value(QStringLiteral("S"), QStringLiteral("K")), expected);
    QCOMPARE(again.value(QStringLiteral("S"), QStringLiteral("After")), QStringLiteral("1"));
}

// Reading never fails loudly; both a missing file and a path that is a folder read as empty.
void SettingsTest::missingOrUnreadableFileReadsEmpty() {
    QTemporaryDir dir;
    PrivateProfile missing(dir.filePath(QStringLiteral("none.ini")));
    QCOMPARE(missing.value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")), QString());
    // A folder where the file should be: reads empty, writing fails quietly.
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    QVERIFY(QDir().mkdir(folder));
    PrivateProfile blocked(folder);
    QCOMPARE(blocked.value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")), QString());
    // setValue reports the failed save by returning false instead of throwing or asserting.
    QVERIFY(!blocked.setValue(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"), QStringLiteral("x")));
}

// Checked as raw bytes, not text, so line ends and non-UTF-8 bytes are compared exactly.
void SettingsTest::linesNotChangedKeepTheirBytes_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("outside");  // written by another program once the file was read
    QTest::addColumn<QString>("lastDB");      // LastDB as read before the update
    QTest::addColumn<QByteArray>("after");    // once LastDB and [Main] Maximize are written
    const QByteArray plain = "[OSTRELIN]\nLastDB=/a.tsk\n";
    QTest::newRow("plain") << plain << QByteArray() << "/a.tsk"
                           << QByteArray("[OSTRELIN]\nLastDB=/new.tsk\n[Main]\nMaximize=Yes\n");
    // The file is rewritten after the profile was made; the update must start from the newer
    // content, keeping ByHand=1 and reading LastDB as /b.tsk.
    QTest::newRow("changed by another program meanwhile")
        << plain << QByteArray("[OSTRELIN]\nLastDB=/b.tsk\nByHand=1\n") << "/b.tsk"
        << QByteArray("[OSTRELIN]\nLastDB=/new.tsk\nByHand=1\n[Main]\nMaximize=Yes\n");
    // A byte that is not valid UTF-8, in a line that is never rewritten, must come back byte for
    // byte.
    QTest::newRow("Latin-1 byte in another section")
        << QByteArray("[Other]\nName=Ren\xe9\n[OSTRELIN]\nLastDB=/a.tsk\n") << QByteArray() << "/a.tsk"
        << QByteArray("[Other]\nName=Ren\xe9\n[OSTRELIN]\nLastDB=/new.tsk\n[Main]\nMaximize=Yes\n");
    // Lines added to a CR LF file get CR LF too, including the new [Main] section.
    QTest::newRow("CR LF line ends")
        << QByteArray("[OSTRELIN]\r\nLastDB=/a.tsk\r\nOther=1\r\n") << QByteArray() << "/a.tsk"
        << QByteArray("[OSTRELIN]\r\nLastDB=/new.tsk\r\nOther=1\r\n[Main]\r\nMaximize=Yes\r\n");
    QTest::newRow("CR only line ends")
        << QByteArray("[OSTRELIN]\rLastDB=/a.tsk\rOther=1\r") << QByteArray() << "/a.tsk"
        << QByteArray("[OSTRELIN]\rLastDB=/new.tsk\rOther=1\r[Main]\rMaximize=Yes\r");
    // A rewritten line keeps its own line end: LastDB keeps its lone CR, while Maximize keeps its
    // LF.
    QTest::newRow("lone CR after the last value")
        << QByteArray("[Main]\nMaximize=No\n[OSTRELIN]\nLastDB=/a.tsk\r") << QByteArray() << "/a.tsk"
        << QByteArray("[Main]\nMaximize=Yes\n[OSTRELIN]\nLastDB=/new.tsk\r");
    // A rewritten line loses the blanks around the equals sign and becomes Key=Value.
    QTest::newRow("blanks around the equals sign")
        << QByteArray("[OSTRELIN]\n  LastDB \t= /a.tsk\n") << QByteArray() << "/a.tsk"
        << QByteArray("[OSTRELIN]\nLastDB=/new.tsk\n[Main]\nMaximize=Yes\n");
    // A line end is added to the last line before anything is appended after it.
    QTest::newRow("no line end at the end")
        << QByteArray("[OSTRELIN]\nLastDB=/a.tsk") << QByteArray() << "/a.tsk"
        << QByteArray("[OSTRELIN]\nLastDB=/new.tsk\n[Main]\nMaximize=Yes\n");
}

void SettingsTest::linesNotChangedKeepTheirBytes() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, outside);
    QFETCH(QString, lastDB);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ostrelin.ini"));
    // QVERIFY inside the lambda returns only from the lambda, so a failed write shows up as a
    // failed check but the test body continues.
    auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(before);
    PrivateProfile p(path);
    if (!outside.isEmpty()) write(outside);
    QCOMPARE(p.value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")), lastDB);
    QVERIFY(p.setValue(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB"), QStringLiteral("/new.tsk")));
    QVERIFY(p.setValue(QStringLiteral("Main"), QStringLiteral("Maximize"), QStringLiteral("Yes")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), after);
}

// File > Open Recent: the databases opened, newest first, each file once
// (a link to it is the same file), eight at most.
void SettingsTest::recentDatabasesNewestFirst_data() {
    // The paths passed to rememberDatabase, in order, and the list recentDatabases must then
    // return.
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("newest first") << QStringList{"a", "b", "c"} << QStringList{"c", "b", "a"};
    QTest::newRow("opened again moves to the front") << QStringList{"a", "b", "a"} << QStringList{"a", "b"};
    // link-to-a is a symbolic link to a.tsk, so opening it replaces a's entry, and the name kept
    // is the one opened last.
    QTest::newRow("a link is the same file") << QStringList{"a", "b", "link-to-a"} << QStringList{"link-to-a", "b"};
    // Nine opened, the oldest ("1") drops off, leaving eight.
    QTest::newRow("eight kept") << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}
                                << QStringList{"9", "8", "7", "6", "5", "4", "3", "2"};
    QTest::newRow("a blank name is no file") << QStringList{"a", " "} << QStringList{"a"};
}

void SettingsTest::recentDatabasesNewestFirst() {
    QFETCH(QStringList, opened);
    QFETCH(QStringList, listed);
    QTemporaryDir dir;
    const auto path = [&](const QString& name) { return dir.filePath(name + QStringLiteral(".tsk")); };
    // Real empty files are made for every non-blank, non-link name, so that opening them refers to
    // existing files; the link is made separately below.
    for (const QString& name : opened)
        if (!name.trimmed().isEmpty() && !name.startsWith(QLatin1String("link"))) QFile(path(name)).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(path(QStringLiteral("a")), path(QStringLiteral("link-to-a"))));
    PrivateProfile settings(dir.filePath(QStringLiteral("Ostrelin.ini")));
    // Blank names are passed as they are, not turned into a path, so rememberDatabase itself must
    // reject them.
    for (const QString& name : opened) rememberDatabase(settings, name.trimmed().isEmpty() ? name : path(name));
    QStringList expected;
    for (const QString& name : listed) expected << path(name);
    QCOMPARE(recentDatabases(settings), expected);
    // A new profile on the same path reads the list back from disk, proving it was saved and not
    // only held in memory.
    QCOMPARE(recentDatabases(PrivateProfile(settings.path())), expected);  // kept in the file
}

void SettingsTest::rememberAndRestore_data() {
    // Rows: the state the window closes in, the second option passed to rememberWindowPosition,
    // the expected Maximize value, and whether XPos and the others still hold a place afterwards.
    QTest::addColumn<int>("state");  // Qt::WindowState of the window when it closes
    QTest::addColumn<bool>("clearFirst");
    QTest::addColumn<QString>("maximize");  // as written; "Before" = left as it was
    QTest::addColumn<bool>("placeWritten");
    QTest::newRow("normal") << int(Qt::WindowNoState) << false << "No" << true;
    QTest::newRow("normal, frame") << int(Qt::WindowNoState) << true << "No" << true;
    // Maximized with clearFirst: Maximize becomes Yes and the four place keys are emptied.
    QTest::newRow("maximized, frame") << int(Qt::WindowMaximized) << true << "Yes" << false;
    // Minimized: Maximize is left as it was, but clearFirst still empties the place keys.
    QTest::newRow("minimized, frame") << int(Qt::WindowMinimized) << true << "Before" << false;
    // Minimized without clearFirst: nothing at all is touched, so the earlier place survives.
    QTest::newRow("minimized, other window") << int(Qt::WindowMinimized) << false << "Before" << true;
}

void SettingsTest::rememberAndRestore() {
    QFETCH(int, state);
    QFETCH(bool, clearFirst);
    QFETCH(QString, maximize);
    QFETCH(bool, placeWritten);
    QTemporaryDir dir;
    PrivateProfile p(dir.filePath(QStringLiteral("Ostrelin.ini")));
    const QString section = QStringLiteral("BrowseTasks");
    // An earlier session left a place behind.
    for (auto [k, v] : {std::pair{"Maximize", "Before"}, {"XPos", "1"}, {"YPos", "2"}, {"Width", "3"}, {"Height", "4"}})
        p.setValue(section, QString::fromLatin1(k), QString::fromLatin1(v));

    QWidget w;
    w.setGeometry(40, 50, 300, 200);
    w.show();
    w.setWindowState(Qt::WindowStates(state));
    rememberWindowPosition(w, p, section, {true, clearFirst});
    QCOMPARE(p.value(section, QStringLiteral("Maximize")), maximize);
    const QString x = p.value(section, QStringLiteral("XPos"));
    // unitsX and unitsY turn pixels into stored units and x and y turn them back, so expected
    // values are computed through the same conversion.
    const DialogUnits du(w);  // places are kept in dialog units
    if (placeWritten && state == Qt::WindowNoState) {
        QCOMPARE(x, QString::number(du.unitsX(w.x())));
        QCOMPARE(p.value(section, QStringLiteral("Width")), QString::number(du.unitsX(300)));
        QCOMPARE(p.value(section, QStringLiteral("Height")), QString::number(du.unitsY(200)));
    } else if (placeWritten) {
        // Only the minimized row without clearFirst gets here; XPos still holds the seeded "1".
        QCOMPARE(x, QStringLiteral("1"));  // minimized: nothing written, nothing cleared
    } else {
        for (const char* k : {"XPos", "YPos", "Width", "Height"}) QCOMPARE(p.value(section, QString::fromLatin1(k)), QString());
    }

    // With Maximize left as "Before", neither Yes nor No, restoring would leave the window as it
    // is, as the next test shows, so there is nothing more to check.
    if (maximize == QLatin1String("Before")) return;
    QWidget restored;
    restored.setGeometry(0, 0, 100, 100);
    restoreWindowPosition(restored, p, section);
    QCOMPARE(restored.isMaximized(), maximize == QLatin1String("Yes"));
    if (maximize == QLatin1String("No")) {
        const QSize size = restored.size();
        // The restored size is the 300 by 200 pixels taken through units and back, so rounding may
        // shift it slightly.
        QCOMPARE(size, QSize(du.x(du.unitsX(300)), du.y(du.unitsY(200))));
        // Bounds the rounding error: if du.x(4) is 8, the width may differ from 300 by at most 2
        // pixels.
        QVERIFY(qAbs(size.width() - 300) * 4 <= du.x(4) && qAbs(size.height() - 200) * 8 <= du.y(8));
    }
}

// With Maximize missing, the saved XPos is ignored and the geometry stays as the code set it.
void SettingsTest::restoreWithoutSavedPlaceKeepsDefinition() {
    QTemporaryDir dir;
    PrivateProfile p(dir.filePath(QStringLiteral("Ostrelin.ini")));
    p.setValue(QStringLiteral("UpdateTask"), QStringLiteral("XPos"), QStringLiteral("100"));
    QWidget w;
    w.setGeometry(10, 20, 120, 80);
    restoreWindowPosition(w, p, QStringLiteral("UpdateTask"));  // Maximize neither Yes nor No
    QCOMPARE(w.geometry(), QRect(10, 20, 120, 80));
    p.setValue(QStringLiteral("UpdateTask"), QStringLiteral("Maximize"), QStringLiteral("No"));
    p.setValue(QStringLiteral("UpdateTask"), QStringLiteral("YPos"), QStringLiteral("60"));
    p.setValue(QStringLiteral("UpdateTask"), QStringLiteral("Width"), QStringLiteral("333"));
    p.setValue(QStringLiteral("UpdateTask"), QStringLiteral("Height"), QStringLiteral("222"));
    // With Maximize No and both options false, the position comes from XPos and YPos while the
    // size stays, as the comment below says.
    restoreWindowPosition(w, p, QStringLiteral("UpdateTask"), {false, false});
    const DialogUnits du(w);
    QCOMPARE(w.pos(), QPoint(du.x(100), du.y(60)));
    QCOMPARE(w.size(), QSize(120, 80));  // not resizable: size kept
}

void SettingsTest::restoredWindowStaysUsable_data() {
    // A remembered place in pixels from the top left of the screen's
    // available area (kept in dialog units), and whether it is kept as it is.
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("kept");
    QTest::newRow("on the screen") << QRect(60, 50, 300, 200) << true;
    // Smaller than the 200 by 120 minimum set in the test, so it must grow.
    QTest::newRow("below the minimum size") << QRect(40, 40, 20, 10) << false;
    QTest::newRow("title bar above the top") << QRect(60, -6, 300, 200) << false;
    QTest::newRow("partly beyond the right edge") << QRect(-1, 50, 300, 200) << false;  // x: see below
    // 5000 pixels is taken to exceed any screen's available height.
    QTest::newRow("taller than the screen") << QRect(60, 0, 300, 5000) << false;
    QTest::newRow("larger than the screen, above and left of it") << QRect(-900, -900, 9000, 9000) << false;
    QTest::newRow("beyond the right and bottom") << QRect(90000, 80000, 300, 200) << false;
    QTest::newRow("beyond the left and top") << QRect(-90000, -80000, 300, 200) << false;
}

// A place remembered on a screen that is gone, or edited by hand, or one
// the window system let stray over an edge, gives a window wholly on the
// screen (title bar and borders too) and at least of its minimum size; a
// place that is on the screen stays as it was.
void SettingsTest::restoredWindowStaysUsable() {
    QFETCH(QRect, place);
    QFETCH(bool, kept);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The -1 marker puts half the window past the right edge: an area 1920 wide and a width of 300
    // give a left of 1770, leaving 150 pixels off screen.
    if (place.x() == -1) place.moveLeft(area.width() - place.width() / 2);
    // Rows are relative to the available area, which need not start at 0,0, so they are moved into
    // screen coordinates.
    place.translate(area.topLeft());
    QTemporaryDir dir;
    PrivateProfile p(dir.filePath(QStringLiteral("Ostrelin.ini")));
    const QString section = QStringLiteral("BrowseCategoryList");
    QWidget w;
    w.setMinimumSize(200, 120);
    const DialogUnits du(w);
    p.setValue(section, QStringLiteral("Maximize"), QStringLiteral("No"));
    // Stored in units, just as rememberWindowPosition would write them.
    p.setValue(section, QStringLiteral("XPos"), QString::number(du.unitsX(place.x())));
    p.setValue(section, QStringLiteral("YPos"), QString::number(du.unitsY(place.y())));
    p.setValue(section, QStringLiteral("Width"), QString::number(du.unitsX(place.width())));
    p.setValue(section, QStringLiteral("Height"), QString::number(du.unitsY(place.height())));
    restoreWindowPosition(w, p, section);
    w.show();
    // The frame geometry, with title bar and borders, is only dependable once the window system
    // has shown the window.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.width() >= 200 && w.height() >= 120);
    const QString where = QStringLiteral("%1, %2, %3 x %4").arg(w.frameGeometry().x()).arg(w.frameGeometry().y())
                              .arg(w.frameGeometry().width()).arg(w.frameGeometry().height());
    // The whole frame, not just the client area, must lie inside the available area.
    QVERIFY2(area.contains(w.frameGeometry()), qPrintable(where));
    // A kept place is compared with the round-tripped pixels, not with the raw row, since units
    // round.
    if (kept) QCOMPARE(QRect(w.pos(), w.size()), QRect(du.x(du.unitsX(place.x())), du.y(du.unitsY(place.y())),
                                                       du.x(du.unitsX(place.width())), du.y(du.unitsY(place.height()))));
}

// A window placing itself (no remembered place) over another: centred on
// it, made smaller to fit the screen where its minimum size allows, and
// moved onto the screen, title bar first, where the other stands near an edge.
void SettingsTest::firstPlaceFitsTheScreen_data() {
    // A zero is replaced below by the area's size plus a margin, so the size exceeds whatever
    // screen the test runs on.
    QTest::addColumn<QSize>("wanted");   // pixels; 0 stands for the screen's own width or height
    QTest::addColumn<QSize>("minimum");
    // Negative values count back from the right or bottom edge.
    QTest::addColumn<QPoint>("over");    // the other window's centre, from the area's top left
    QTest::newRow("fits, over the middle") << QSize(300, 200) << QSize(100, 100) << QPoint(400, 300);
    QTest::newRow("fits, over a window at the top left corner") << QSize(300, 200) << QSize(100, 100) << QPoint(20, 10);
    QTest::newRow("fits, over a window at the bottom right corner") << QSize(300, 200) << QSize(100, 100) << QPoint(-20, -10);
    QTest::newRow("taller than the screen") << QSize(300, 0) << QSize(100, 100) << QPoint(400, 300);
    QTest::newRow("larger than the screen") << QSize(0, 0) << QSize(100, 100) << QPoint(400, 300);
    QTest::newRow("wider than the screen even at its smallest") << QSize(0, 200) << QSize(0, 100) << QPoint(400, 300);
}

void SettingsTest::firstPlaceFitsTheScreen() {
    QFETCH(QSize, wanted);
    QFETCH(QSize, minimum);
    QFETCH(QPoint, over);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Wanted sizes become area plus 300 pixels and minimum sizes area plus 100, so the minimum is
    // larger than the area but smaller than what is wanted.
    const auto screenSized = [&](QSize s, int extra) {
        return QSize(s.width() ? s.width() : area.width() + extra, s.height() ? s.height() : area.height() + extra);
    };
    wanted = screenSized(wanted, 300);
    minimum = screenSized(minimum, 100);
    // Example: (-20, -10) on a 1920 by 1080 area puts the centre at (1900, 1070) from the area's
    // top left.
    const QPoint centre = area.topLeft() + QPoint(over.x() < 0 ? area.width() + over.x() : over.x(),
                                                  over.y() < 0 ? area.height() + over.y() : over.y());
    QWidget other;
    // The other window is 120 by 80, centred on that point.
    other.setGeometry(QRect(centre - QPoint(60, 40), QSize(120, 80)));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QWidget w;
    w.setMinimumSize(minimum);
    // Placement uses the wanted size and the other window as the reference it centres over.
    placeCentred(w, wanted, &other);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect frame = w.frameGeometry();
    const QString where = QStringLiteral("%1, %2, %3 x %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    // Even when the window cannot fit, its top left corner, and with it the title bar, stays on
    // the screen.
    QVERIFY2(area.contains(frame.topLeft()), qPrintable(where));  // the title bar shows
    // If the minimum width fits, the whole frame must fit; otherwise the window stays at its
    // minimum width with its left edge on the area's left edge.
    if (minimum.width() < area.width()) {
        QVERIFY2(area.contains(frame), qPrintable(where));
    } else {
        QCOMPARE(w.width(), minimum.width());
        QCOMPARE(frame.left(), area.left());
    }
    // A wanted size that fits is used unchanged.
    if (wanted.width() < area.width() && wanted.height() < area.height()) {
        QCOMPARE(w.size(), wanted);
        // Centred over the other window unless that would take it off the screen.
        const QRect centred(centre - QPoint(frame.width() / 2, frame.height() / 2), frame.size());
        // Centring is checked only where a centred frame would fit; a Manhattan distance of 4
        // pixels allows for rounding from halving odd sizes.
        if (area.contains(centred)) QVERIFY2((frame.center() - centre).manhattanLength() <= 4, qPrintable(where));
    } else {
        // A size too big for the screen must shrink in at least one direction.
        QVERIFY(w.width() < wanted.width() || w.height() < wanted.height());
    }
}

// Builds main, which creates the GUI application and runs every test slot; the moc include is
// needed because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
