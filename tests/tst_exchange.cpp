// Task export and import: CSV rows that matter, an iCalendar file with
// tasks and other components, the round trip through both formats (every
// kind of character included), things that are not files refused unread,
// and imports that fail or are cancelled midway leaving the database as it
// was.
#include "data/exchange/exchange_fields.h"
#include "data/exchange/ics_exchange.h"
#include "data/exchange/task_export.h"
#include "data/exchange/task_import.h"
#include "hostile_files.h"
#include "test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <libical/ical.h>
#include <thread>

// Without this declaration ExchangeFormat could not be a column type for QTest::addColumn and
// QFETCH.
Q_DECLARE_METATYPE(ostrelin::ExchangeFormat)

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// A failed or short write ends the whole test run, because every later expectation depends on the
// file holding exactly these bytes.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Opens the task table read-only and copies the buffer once per scanned record. If the table will
// not open, the result is empty. The table is closed afterwards, so a caller that still needs it
// must open it again.
std::vector<TaskRecord> allTasks(WindowContext& ctx) {
    std::vector<TaskRecord> out;
    if (!ctx.tasks().open(OpenMode::ReadOnly)) return out;
    ctx.tasks().scan(nullptr, {}, [&](qint64) {
        out.push_back(ctx.tasks().buffer());
        return true;
    });
    ctx.tasks().close();
    return out;
}

// The same as allTasks, but it collects the Value of each record of one lookup list.
QStringList lookupValues(LookupTable& table) {
    QStringList out;
    if (!table.open(OpenMode::ReadOnly)) return out;
    table.scan(nullptr, {}, [&](qint64) {
        out << table.buffer().Value;
        return true;
    });
    table.close();
    return out;
}

// One line per task, joined with " | ", so that a whole task can be compared at once. Codes are
// written as numbers and dates through isoDate, so a task with no dates shows empty places. The
// uid is not part of the line.
QString describe(const TaskRecord& t) {
    return QStringList{t.TaskDescription, t.Category, t.Company, QString::number(t.Priority), isoDate(t.StartDate),
                       isoDate(t.DueDate), isoDate(t.CloseDate), QString::number(t.Status), t.EstimatedWorkTime,
                       t.ActualWorkTime, t.WaitingOn, QString::number(t.PercentComplete), t.Owner, isoDate(t.EnterDate), t.Notes}
        .join(QStringLiteral(" | "));
}

// A text with its control characters shown, for failure messages.
QString printable(const QString& text) {
    // Code points below 0x20 and DEL 0x7F become two hex digits in angle brackets; a tab, for
    // example, becomes <09>.
    QString out;
    for (const QChar c : text)
        out += c.unicode() < 0x20 || c.unicode() == 0x7F ? QStringLiteral("<%1>").arg(c.unicode(), 2, 16, QLatin1Char('0')) : QString(c);
    return out;
}

// The fifteen field names in the order the export writes them, ending with CR LF; the rows below
// are appended after it. An exported row also carries the Uid after Notes.
const QByteArray kHeader = "TaskDescription,Category,Company,Priority,StartDate,DueDate,CloseDate,Status,"
                           "EstimatedWorkTime,ActualWorkTime,WaitingOn,PercentComplete,Owner,EnterDate,Notes\r\n";

}  // namespace

class ExchangeTest : public QObject {
    Q_OBJECT
private slots:
    void csvRows_data();
    void csvRows();
    void csvCellsAreNotFormulas_data();
    void csvCellsAreNotFormulas();
    void icsComponents();
    void icsRows_data();
    void icsRows();
    void roundTrip_data();
    void roundTrip();
    void textsComeBack_data();
    void textsComeBack();
    void hostileReads_data();
    void hostileReads();
    void wholeFileFailuresSayWhatKind_data();
    void wholeFileFailuresSayWhatKind();
    void exportHonoursFilterAndOrder();
    void failedImportLeavesNothing();
    void cancelledImportLeavesNothing();
    void largeImportKeepsEveryKey();
    void cancelledExportLeavesFileAlone();
    void icsOpensInAnotherReader();
    void icsTextAsLibicalWritesIt_data();
    void icsTextAsLibicalWritesIt();
};

// Each file imports into an empty database; the first stored task is checked.
void ExchangeTest::csvRows_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("imported");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("first");    // describe() of the first stored task; empty: not checked
    QTest::addColumn<QString>("message");  // in describeImport()'s lines

    // Worked values: "High" is stored as priority 1 and "Active" as status 2, as the expected line
    // shows.
    const QByteArray row = "\"Plain\",\"Work\",\"Acme\",\"High\",\"2024-01-02\",\"2024-02-03\",\"\",\"Active\",\"2h\",\"1h\",\"\",\"50\",\"Ann\",\"2024-01-01\",\"\"\r\n";
    QTest::newRow("as exported") << kHeader + row << 1 << 0
                                 << "Plain | Work | Acme | 1 | 2024-01-02 | 2024-02-03 |  | 2 | 2h | 1h |  | 50 | Ann | 2024-01-01 | "
                                 << "1 tasks imported";
    // A doubled quote inside a quoted field reads as one quote. "Low" is stored as 3 and "Pending"
    // as 1.
    QTest::newRow("doubled quotes and an apostrophe")
        << kHeader + "\"Say \"\"hi\"\" to O'Brien\",,,Low,,,,Pending,,,,0,,,\r\n" << 1 << 0
        << "Say \"hi\" to O'Brien |  |  | 3 |  |  |  | 1 |  |  |  | 0 |  |  | " << "";
    QTest::newRow("line breaks inside a quoted field; the next row's line counted after them")
        << kHeader + "a,,,,,,,Pending,,,,0,,,\"one\r\ntwo\nthree\"\r\nb,,,,,,,Nope,,,,0,,,\r\n" << 1 << 1
        << "a |  |  | 2 |  |  |  | 1 |  |  |  | 0 |  |  | one\r\ntwo\nthree" << "line 5: Status \"Nope\"";
    // The header shows semicolons as the separator, so the comma in "x, y" is text. "Medium" is
    // stored as 2 and "Completed" as 6.
    QTest::newRow("semicolons, as spreadsheets save with a decimal comma")
        << QByteArray(kHeader).replace(',', ';') + "\"x, y\";Home;;Medium;2024-03-04;;;Completed;;;;100;;;\"a;b\"\r\n" << 1 << 0
        << "x, y | Home |  | 2 | 2024-03-04 |  |  | 6 |  |  |  | 100 |  |  | a;b" << "";
    // The byte-order mark at the very start of the file is dropped. A blank priority is stored as
    // 2 and a blank status as 1, and the last row needs no line end.
    QTest::newRow("byte-order mark, LF line ends, no final line break")
        << "\xEF\xBB\xBF" + QByteArray(kHeader).replace("\r\n", "\n") + "\xC3\x84rger,,,,,,,,,,,,,," << 1 << 0
        << "Ärger |  |  | 2 |  |  |  | 1 |  |  |  | 0 |  |  | " << "";
    // The status text matches the form label in another case and is stored as 3. StartDate and
    // EnterDate are not in the header, so they take today's date.
    QTest::newRow("fields in another order, some left out, texts in any case")
        << QByteArray("Status;TaskDescription;DueDate\r\nwaiting on someone else;Later;1801-01-01\r\n") << 1 << 0
        << QStringLiteral("Later |  |  | 2 | %1 | 1801-01-01 |  | 3 |  |  |  | 0 |  | %1 | ").arg(isoDate(today())) << "";
    // A problem names the file line, the field and the text it could not read.
    QTest::newRow("a date that does not exist") << kHeader + "a,,,,,2024-02-30,,,,,,,,,\r\n" << 0 << 1 << ""
                                                << "line 2: DueDate \"2024-02-30\" is not a date";
    // Only the year-month-day order is read as a date.
    QTest::newRow("a date in another order") << kHeader + "a,,,,03/04/2024,,,,,,,,,,\r\n" << 0 << 1 << ""
                                             << "line 2: StartDate \"03/04/2024\"";
    QTest::newRow("a date before the first real one") << kHeader + "a,,,,1800-12-31,,,,,,,,,,\r\n" << 0 << 1 << "" << "StartDate \"1800-12-31\"";
    QTest::newRow("an unknown status, the good row after it stored")
        << kHeader + "a,,,,,,,Someday,,,,,,,\r\nb,,,,,,,,,,,,,,\r\n" << 1 << 1
        << "b |  |  | 2 |  |  |  | 1 |  |  |  | 0 |  |  | " << "line 2: Status \"Someday\" is not a status";
    QTest::newRow("an unknown priority") << kHeader + "a,,,Urgent,,,,,,,,,,,\r\n" << 0 << 1 << "" << "Priority \"Urgent\"";
    QTest::newRow("percent above 100") << kHeader + "a,,,,,,,,,,,101,,,\r\n" << 0 << 1 << "" << "PercentComplete \"101\"";
    QTest::newRow("a description longer than its 255 characters")
        << kHeader + QByteArray(256, 'd') + ",,,,,,,,,,,,,,\r\n" << 0 << 1 << "" << "TaskDescription has 256 characters, more than its 255";
    // The field holds 258 characters, but its three trailing blanks are not counted, so it fits
    // the width of 255.
    QTest::newRow("trailing blanks are not counted against the width")
        << kHeader + "\"" + QByteArray(255, 'd') + "   \",,,,,,,,,,,,,,\r\n" << 1 << 0 << "" << "";
    QTest::newRow("a category longer than 100, its name not added to the list")
        << kHeader + "a," + QByteArray(101, 'c') + ",,,,,,,,,,,,,\r\n" << 0 << 1 << "" << "Category has 101 characters";
    // Fifteen headings but sixteen fields, so the extra field makes the row a problem instead of
    // being dropped.
    QTest::newRow("more fields than the header names") << kHeader + "a,,,,,,,,,,,,,,,extra\r\n" << 0 << 1 << "" << "the row has 16 fields";
    QTest::newRow("text that is not UTF-8") << kHeader + "caf\xE9,,,,,,,,,,,,,,\r\n" << 0 << 1 << "" << "not UTF-8";
    // A heading that names no field stops the whole file, so no row is counted as imported or as
    // skipped.
    QTest::newRow("an unknown heading: nothing imported") << QByteArray("TaskDescription,Colour\r\na,red\r\n") << 0 << 0 << ""
                                                          << "the heading \"Colour\" of column 2 is not a field";
    QTest::newRow("a quote left open: nothing imported") << kHeader + "a,,,,,,,,,,,,,,\r\n\"b,,,,,,,,,,,,,,\r\n" << 0 << 0 << ""
                                                         << "a quoted field is not closed";
    // A quote in the middle of an unquoted field makes the whole file unreadable, not just that
    // row.
    QTest::newRow("a stray quote: nothing imported") << kHeader + "a\"b,,,,,,,,,,,,,,\r\n" << 0 << 0 << "" << "line 2: the CSV cannot be read";
    QTest::newRow("header only") << kHeader << 0 << 0 << "" << "0 tasks imported";
    // The explicit length keeps the NUL byte and the bytes after it, which the plain literal would
    // cut off.
    QTest::newRow("a NUL byte") << kHeader + QByteArray("a\0b,,,,,,,,,,,,,,\r\n", 18) << 0 << 1 << ""
                                << "line 2: TaskDescription holds a NUL character";
    // The file ends in the middle of a UTF-8 sequence, with no line end after it.
    QTest::newRow("text that is not UTF-8 at the very end of a row") << kHeader + "a,,,,,,,,,,,,,,caf\xC3" << 0 << 1 << "" << "not UTF-8";
    // Only a byte-order mark at the start of the file is dropped; at the start of a field it stays
    // in the text as U+FEFF.
    QTest::newRow("U+FEFF at the start of a field is text, not a byte-order mark")
        << kHeader + "\xEF\xBB\xBFx,,,,,,,,,,,,,,\r\n" << 1 << 0
        << QStringLiteral("\uFEFFx |  |  | 2 |  |  |  | 1 |  |  |  | 0 |  |  | ") << "";
    // One apostrophe is taken off before =, @, +, -, a tab, a CR or another apostrophe, so
    // ''quoted becomes 'quoted. Before any other text it stays, as in 'plain.
    QTest::newRow("an apostrophe before a formula or an apostrophe is taken off, before other text kept")
        << kHeader + "'=SUM(A1),'plain,'@x,,,,,,'+1,'-2,'\t3,,\"'\rr\",,''quoted\r\n" << 1 << 0
        << "=SUM(A1) | 'plain | @x | 2 |  |  |  | 1 | +1 | -2 | \t3 | 0 | \rr |  | 'quoted" << "";
    // The oversized field costs only its own row; reading goes on, and row b is stored.
    QTest::newRow("a field longer than any field holds; the row after it read")
        << kHeader + "a,,,,,,,,,,,,,,\"" + QByteArray(kLongestFieldBytes + 1, 'n') + "\"\r\nb,,,,,,,,,,,,,,\r\n" << 1 << 1
        << "b |  |  | 2 |  |  |  | 1 |  |  |  | 0 |  |  | " << "line 2: a field is longer than";
    QTest::newRow("a field longer than any field holds, over many lines; the lines after it counted")
        << kHeader + "a,,,,,,,,,,,,,,\"" + QByteArray("xx\n").repeated(60000) + "\"\r\nb,,,,,,,Nope,,,,,,,\r\n" << 0 << 2 << ""
        << "more than any field of a task holds\nline 60003: Status \"Nope\"";
    // There is no line end anywhere in this field of four times the longest size, so the reader
    // has to give up on its length alone.
    QTest::newRow("an unquoted field without a line end, longer than any field holds")
        << kHeader + QByteArray(4 * kLongestFieldBytes, 'u') << 0 << 1 << "" << "line 2: a field is longer than";
    QTest::newRow("control characters quoted in a problem are escaped")
        << kHeader + "a,,,,,,,\"\x1b[2J\tred\r\n\",,,,,,,\r\n" << 0 << 1 << "" << "line 2: Status \"\\x1b[2J\\tred\\r\\n\" is not";
}

// Each row imports into its own new database, so the stored tasks and lists come from that file
// alone.
void ExchangeTest::csvRows() {
    QFETCH(QByteArray, csv);
    QFETCH(int, imported);
    QFETCH(int, skipped);
    QFETCH(QString, first);
    QFETCH(QString, message);
    TempDatabase db;
    auto ctx = db.context();
    const QString file = writeFile(db.dir, QStringLiteral("in.csv"), csv);
    const ImportSummary s = importTasks(*ctx, file);
    const QString text = describeImport(s, file).join(QLatin1Char('\n'));
    QCOMPARE(s.imported, qint64(imported));
    QCOMPARE(s.skipped, qint64(skipped));
    QVERIFY2(text.contains(message), qPrintable(text));
    QVERIFY2(!text.contains(QChar(0x1b)), qPrintable(text));
    const auto stored = allTasks(*ctx);
    QCOMPARE(qint64(stored.size()), qint64(imported));
    // An empty expected line means the row does not check the stored task's fields.
    if (!first.isEmpty()) QCOMPARE(describe(stored.front()), first);
    // A skipped row adds nothing to the lists.
    if (imported == 0) QVERIFY(lookupValues(ctx->category()).isEmpty());
}

// Spreadsheets run a cell that begins with =, +, -, @, a tab or a CR as a
// formula: each such text is written after an apostrophe, and an
// apostrophe the text begins with is doubled.
void ExchangeTest::csvCellsAreNotFormulas_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("cell");  // as written, quotes and all
    QTest::newRow("=") << QStringLiteral("=HYPERLINK(\"http://x\",\"y\")") << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
    QTest::newRow("+") << QStringLiteral("+1+cmd|' /C calc'!A0") << QByteArray("\"'+1+cmd|' /C calc'!A0\"");
    QTest::newRow("-") << QStringLiteral("-2+3") << QByteArray("\"'-2+3\"");
    QTest::newRow("@") << QStringLiteral("@SUM(A1)") << QByteArray("\"'@SUM(A1)\"");
    QTest::newRow("tab") << QStringLiteral("\t=1") << QByteArray("\"'\t=1\"");
    QTest::newRow("CR") << QStringLiteral("\r=1") << QByteArray("\"'\r=1\"");
    // An apostrophe at the start is doubled rather than written after a second apostrophe.
    QTest::newRow("an apostrophe") << QStringLiteral("'quoted'") << QByteArray("\"''quoted'\"");
    QTest::newRow("an apostrophe before =") << QStringLiteral("'=1") << QByteArray("\"''=1\"");
    // Only the first character decides; = or - later in the text changes nothing.
    QTest::newRow("= further on") << QStringLiteral("a=1, b-2") << QByteArray("\"a=1, b-2\"");
    // A blank before = is not treated as a formula start, so no apostrophe is added.
    QTest::newRow("a blank before =") << QStringLiteral(" =1") << QByteArray("\" =1\"");
}

// Notes is the last column before the Uid, so the written row must end with the expected cell,
// then the quoted uid and CR LF.
void ExchangeTest::csvCellsAreNotFormulas() {
    QFETCH(QString, text);
    QFETCH(QByteArray, cell);
    TempDatabase db;
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    TaskRecord t = task(QStringLiteral("x"));
    t.Notes = text;  // the last cell of the row but the Uid
    insertTask(ctx->tasks(), t);
    // The buffer still holds the task just inserted, including the uid it was given.
    const QByteArray uid = ctx->tasks().buffer().identity.uid.toLatin1();
    const QString file = db.dir.filePath(QStringLiteral("out.csv"));
    QCOMPARE(exportTasks(ctx->tasks(), nullptr, {}, ExchangeFormat::Csv, file).status.kind(), Status::Kind::Ok);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    QVERIFY2(written.endsWith("," + cell + ",\"" + uid + "\"\r\n"), written.constData());
}

void ExchangeTest::icsComponents() {
    const QByteArray ics =
        "BEGIN:VCALENDAR\r\n"
        "VERSION:2.0\r\n"
        "PRODID:-//Someone//Phone//EN\r\n"
        "BEGIN:VTODO\r\n"                      // line 4
        "UID:1\r\n"
        "SUMMARY:Buy milk\\, eggs\r\n"
        "DESCRIPTION:first line\\nsecond line that is folded acr\r\n"
        " oss two lines\r\n"
        "CATEGORIES:Home,Shop\r\n"
        "PRIORITY:2\r\n"
        "STATUS:IN-PROCESS\r\n"
        "DUE:20240315T170000\r\n"
        "PERCENT-COMPLETE:30\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:x\r\nEND:VALARM\r\n"
        "END:VTODO\r\n"
        "BEGIN:VEVENT\r\n"                     // line 20
        "UID:2\r\nSUMMARY:Meeting\r\nDTSTART:20240301T100000Z\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VTODO\r\n"                      // line 25
        "SUMMARY:Odd status\r\n"
        "X-OSTRELIN-STATUS:Sleeping\r\n"
        "END:VTODO\r\n"
        "BEGIN:VTODO\r\n"                      // line 29
        "SUMMARY:Done\r\n"
        "STATUS:COMPLETED\r\n"
        "COMPLETED:20240102T235959Z\r\n"
        "X-OSTRELIN-OWNER:O'Brien\r\n"
        "END:VTODO\r\n"
        "BEGIN:VTODO\r\n"                      // line 35
        "SUMMARY:Bad due\r\n"
        "DUE;VALUE=DATE:20240231\r\n"
        "END:VTODO\r\n"
        "END:VCALENDAR\r\n";
    TempDatabase db;
    auto ctx = db.context();
    const QString file = writeFile(db.dir, QStringLiteral("in.ics"), ics);
    const ImportSummary s = importTasks(*ctx, file);
    const QString text = describeImport(s, file).join(QLatin1Char('\n'));
    QCOMPARE(s.status.kind(), Status::Kind::Ok);
    QCOMPARE(s.imported, qint64(2));
    QCOMPARE(s.skipped, qint64(2));
    // Only the VEVENT is counted among the other components; the VALARM nested inside the first
    // VTODO does not appear in the map.
    QCOMPARE(s.otherComponents, (QMap<QString, qint64>{{QStringLiteral("VEVENT"), 1}}));
    QVERIFY2(text.contains(QStringLiteral("1 VEVENT skipped")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("line 25: X-OSTRELIN-STATUS \"Sleeping\"")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("line 35: DUE")), qPrintable(text));
    const auto stored = allTasks(*ctx);
    QCOMPARE(stored.size(), size_t(2));
    // PRIORITY 2 is stored as 1, IN-PROCESS as status 2, and DESCRIPTION goes into the notes.
    QCOMPARE(describe(stored[0]),
             QStringLiteral("Buy milk, eggs | Home,Shop |  | 1 |  | 2024-03-15 |  | 2 |  |  |  | 30 |  |  | first line\nsecond line that is folded across two lines"));
    // With no PRIORITY the task gets 2. The COMPLETED time gives a CloseDate of 2024-01-02, and
    // COMPLETED status gives 6.
    QCOMPARE(describe(stored[1]), QStringLiteral("Done |  |  | 2 |  |  | 2024-01-02 | 6 |  |  |  | 0 | O'Brien |  | "));
    // The owner from X-OSTRELIN-OWNER is added to the owner list.
    QCOMPARE(lookupValues(ctx->owner()), QStringList{QStringLiteral("O'Brien")});
}

// An iCalendar file with one VTODO made of `body`, then a good one: the
// first is imported as expected or skipped with its problem, and the
// reading goes on to the second.
void ExchangeTest::icsRows_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("problem");      // empty: imported
    QTest::addColumn<QString>("description");  // of the first task when imported
    QTest::addColumn<QString>("notes");
    QTest::newRow("Latin-1 text") << QByteArray("SUMMARY:Caf\xE9\r\n") << "line 4: the text of SUMMARY is not UTF-8" << "" << "";
    QTest::newRow("Latin-1 text in a field of our own") << QByteArray("SUMMARY:x\r\nX-OSTRELIN-OWNER:Jos\xE9\r\n")
                                                         << "line 4: the text of X-OSTRELIN-OWNER is not UTF-8" << "" << "";
    QTest::newRow("a NUL byte") << QByteArray("SUMMARY:a\0b\r\n", 13) << "line 4: its line 5 holds a NUL character" << "" << "";
    QTest::newRow("a line longer than any field") << "DESCRIPTION:" + QByteArray(2 * kLongestFieldBytes, 'x') + "\r\n"
                                                  << "line 4: its line 5 is longer than" << "" << "";
    // Each folded piece is short, but 3000 pieces of 70 characters make one unfolded line that is
    // longer than any field holds.
    QTest::newRow("a folded line longer than any field") << "DESCRIPTION:x\r\n" + QByteArray(" " + QByteArray(70, 'x') + "\r\n").repeated(3000)
                                                         << "is longer than" << "" << "";
    // X-OTHER is no task field, yet the VTODO is refused for its size as a whole.
    QTest::newRow("a VTODO larger than a task's fields take") << QByteArray("X-OTHER:" + QByteArray(60000, 'o') + "\r\n").repeated(40)
                                                              << "line 4: it is larger than" << "" << "";
    QTest::newRow("U+FEFF at the start of a text is kept") << QByteArray("SUMMARY:\xEF\xBB\xBFx\r\n") << "" << QStringLiteral("\uFEFFx") << "";
    // The expected notes are not DESCRIPTION's "a b", so they must come from the base64 copy in
    // X-OSTRELIN-NOTES.
    QTest::newRow("an exact copy in base64 wins") << QByteArray("DESCRIPTION:a b\r\nX-OSTRELIN-NOTES;ENCODING=BASE64:IGEJYgwg\r\n")
                                                  << "" << "" << QStringLiteral(" a\tb\f ");
    // Text that is not valid base64 is reported with the same message as text that is not UTF-8.
    QTest::newRow("an exact copy that is not base64") << QByteArray("X-OSTRELIN-NOTES;ENCODING=BASE64:***\r\n")
                                                      << "line 4: the text of X-OSTRELIN-NOTES is not UTF-8" << "" << "";
    QTest::newRow("the notes' last blanks as earlier versions wrote them")
        << QByteArray("DESCRIPTION:two\\nlines\r\nX-OSTRELIN-NOTES-END:sts\r\n") << "" << "" << QStringLiteral("two\nlines \t ");
    QTest::newRow("control characters quoted in a problem are escaped")
        << QByteArray("X-OSTRELIN-STATUS:\x1b]0;title\x07\r\n") << "line 4: X-OSTRELIN-STATUS \"\\x1b]0;title\\x07\" is not" << "" << "";
}

void ExchangeTest::icsRows() {
    QFETCH(QByteArray, body);
    QFETCH(QString, problem);
    QFETCH(QString, description);
    QFETCH(QString, notes);
    const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VTODO\r\n" + body +
                           "END:VTODO\r\nBEGIN:VTODO\r\nSUMMARY:after\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    TempDatabase db;
    auto ctx = db.context();
    const QString file = writeFile(db.dir, QStringLiteral("in.ics"), ics);
    const ImportSummary s = importTasks(*ctx, file);
    const QString text = describeImport(s, file).join(QLatin1Char('\n'));
    QCOMPARE(s.status.kind(), Status::Kind::Ok);
    QVERIFY2(!text.contains(QChar(0x1b)), qPrintable(text));
    const auto stored = allTasks(*ctx);
    QVERIFY(!stored.empty());
    QCOMPARE(stored.back().TaskDescription, QStringLiteral("after"));
    if (!problem.isEmpty()) {
        QCOMPARE(s.skipped, qint64(1));
        QCOMPARE(stored.size(), size_t(1));
        QVERIFY2(text.contains(problem), qPrintable(text));
    } else {
        QVERIFY2(s.skipped == 0, qPrintable(text));
        QCOMPARE(stored.size(), size_t(2));
        QCOMPARE(stored[0].TaskDescription, description);
        QCOMPARE(stored[0].Notes, notes);
    }
}

namespace {

// Tasks that test the edges of each field.
std::vector<TaskRecord> edgeTasks() {
    std::vector<TaskRecord> list;
    TaskRecord a = task(QStringLiteral("Call O'Brien, \"the\" client; re: 100%"), QStringLiteral("Sales, North"),
                        QStringLiteral("Zoë Ämter"), QStringLiteral("Ünïcode 株式会社 🚀"));
    a.Notes = QStringLiteral("Line one\nLine two with 'quotes' and \"double\"\r\nwindows line; a, b \\ back\\nslash\n\n  indented and trailing  ");
    // The earliest day a date can have, with DueDate on the last day of year 9999.
    a.StartDate = dayNumber(1801, 1, 1);
    a.DueDate = dayNumber(9999, 12, 31);
    // A leap day, to check that 29 February survives each format.
    a.CloseDate = dayNumber(2024, 2, 29);
    a.EnterDate = dayNumber(1801, 1, 2);
    a.Priority = High;
    a.Status = Waiting;
    a.EstimatedWorkTime = QStringLiteral("2h, maybe 3h");
    a.ActualWorkTime = QStringLiteral("  1:30");
    a.WaitingOn = QStringLiteral("Reply from O'Neil; then\tBob");
    a.PercentComplete = 100;
    list.push_back(a);
    TaskRecord empty;  // nothing at all, unknown codes included
    list.push_back(empty);
    // One task per status, with priorities and percents that vary: status 1 gets priority 2 and
    // 10%, status 2 gets 3 and 20%, status 3 gets 1 and 30%.
    for (int status = 1; status <= kStatusCount; ++status) {
        TaskRecord t = task(QStringLiteral("Status %1").arg(status), QStringLiteral("Work"));
        t.Status = quint8(status);
        t.Priority = quint8(status % 3 + 1);
        t.PercentComplete = quint8(status * 10);
        list.push_back(t);
    }
    // A blank and 254 é make exactly 255 characters, each é two bytes in UTF-8. The notes,
    // kNotesWidth - 2 letters then a blank and a tab, fill the notes width exactly and end in
    // whitespace. Priority 200 and status 9 are codes outside the known ones, which must come back
    // unchanged.
    TaskRecord wide = task(QStringLiteral(" ") + QString(254, QChar(0x00E9)));
    wide.Notes = QString(kNotesWidth - 2, QLatin1Char('n')) + QStringLiteral(" \t");
    wide.Priority = 200;
    wide.Status = 9;
    list.push_back(wide);
    // As long in UTF-8 as notes can be (three bytes a character): the
    // readers' bounds must let them through, plain and, in iCalendar, in
    // base64; in CSV with an apostrophe before them.
    TaskRecord longest = task(QStringLiteral("Longest notes"));
    longest.Notes = QString(kNotesWidth, QChar(0x20AC));
    list.push_back(longest);
    TaskRecord longestExact = task(QStringLiteral("Longest notes, exactly"));
    // The leading = gets an apostrophe in CSV, and the blank ends the text, with kNotesWidth
    // characters in all.
    longestExact.Notes = QLatin1Char('=') + QString(kNotesWidth - 2, QChar(0x20AC)) + QLatin1Char(' ');
    list.push_back(longestExact);
    return list;
}

}  // namespace

void ExchangeTest::roundTrip_data() {
    QTest::addColumn<ExchangeFormat>("format");
    QTest::newRow("CSV") << ExchangeFormat::Csv;
    QTest::newRow("iCalendar") << ExchangeFormat::ICalendar;
}

// Tasks are exported from one database and imported into an empty second one, and each must come
// back equal in order and content.
void ExchangeTest::roundTrip() {
    QFETCH(ExchangeFormat, format);
    TempDatabase from;
    auto source = from.context();
    QVERIFY(source->tasks().open());
    const auto tasks = edgeTasks();
    for (const auto& t : tasks) insertTask(source->tasks(), t);
    const QString file = from.dir.filePath(format == ExchangeFormat::Csv ? QStringLiteral("out.csv") : QStringLiteral("out.ics"));
    const ExportOutcome out = exportTasks(source->tasks(), nullptr, {}, format, file);
    QCOMPARE(out.status.kind(), Status::Kind::Ok);
    QCOMPARE(out.tasks, qint64(tasks.size()));

    TempDatabase to;
    auto target = to.context();
    const ImportSummary s = importTasks(*target, file);
    QVERIFY2(s.status.ok(), qPrintable(describeImport(s, file).join(QLatin1Char('\n'))));
    QVERIFY2(s.skipped == 0, qPrintable(describeImport(s, file).join(QLatin1Char('\n'))));
    const auto back = allTasks(*target);
    QCOMPARE(back.size(), tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        TaskRecord expected = tasks[i];
        expected.TaskDescription = storedText(expected.TaskDescription, 255);  // as the store keeps it
        QCOMPARE(back[i].Notes, expected.Notes);
        QCOMPARE(describe(back[i]), describe(expected));
        QVERIFY(fieldsOf(back[i]) == fieldsOf(expected));
    }
    // Each category name is added once, "Work" too, although several tasks use it; the tasks
    // without a category add nothing.
    QCOMPARE(lookupValues(target->category()), (QStringList{QStringLiteral("Sales, North"), QStringLiteral("Work")}));
    QCOMPARE(lookupValues(target->company()), QStringList{QStringLiteral("Ünïcode 株式会社 🚀")});
    // Exported again unchanged, the file is the same but for the time stamp.
    const QString again = from.dir.filePath(QStringLiteral("again"));
    QCOMPARE(exportTasks(source->tasks(), nullptr, {}, format, again).status.kind(), Status::Kind::Ok);
    // Lines are split at LF and DTSTAMP lines are dropped, since only the stamp may differ between
    // two exports; a CSV file has no such lines, so it is compared whole.
    const auto withoutStamps = [](const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QByteArrayList lines = f.readAll().split('\n');
        lines.removeIf([](const QByteArray& l) { return l.startsWith("DTSTAMP:"); });
        return lines;
    };
    QCOMPARE(withoutStamps(again), withoutStamps(file));
}

// Every kind of character, in every text field, comes back through each
// format exactly as the store held it; a NUL, which an import does not
// store, makes its row a problem instead of being cut off or kept.
void ExchangeTest::textsComeBack_data() {
    QTest::addColumn<ExchangeFormat>("format");
    QTest::addColumn<QString>("text");     // at most 25 characters: it goes into every text field
    QTest::addColumn<QString>("problem");  // empty: comes back
    const std::pair<const char*, QString> texts[] = {
        {"form feed", QStringLiteral("page one\fpage two")},
        {"CR LF, a lone CR, LF", QStringLiteral("one\r\ntwo\rthree\nfour")},
        {"line breaks at either end", QStringLiteral("\r\nmiddle\n")},
        {"blanks and tabs at either end", QStringLiteral(" \t lead and trail \t ")},
        {"only blanks and tabs", QStringLiteral("  \t \t")},
        {"other control characters", QStringLiteral("\a\x1b[31m\x7f\x01\x1f\x0b")},
        {"C1 controls and separators", QStringLiteral("\u0085 \u009b \u2028\u2029")},
        {"accents", QStringLiteral("Ärger über Café, naïve")},
        {"non-Latin scripts", QStringLiteral("Привет 你好 مرحبا שלום")},
        {"emoji", QStringLiteral("🚀👩‍👩‍👧 🏳️‍🌈")},
        {"U+FEFF at the start", QStringLiteral("\uFEFFstarts with U+FEFF")},
        {"= at the start", QStringLiteral("=SUM(A1:A9)")},
        {"+ at the start", QStringLiteral("+49 30 1234")},
        {"- at the start", QStringLiteral("- item")},
        {"@ at the start", QStringLiteral("@home")},
        {"tab at the start", QStringLiteral("\t=1")},
        {"CR at the start", QStringLiteral("\r=1")},
        {"an apostrophe at the start", QStringLiteral("'quoted'")},
        {"two apostrophes at the start", QStringLiteral("''=1")},
        {"iCalendar's escapes as text", QStringLiteral("a\\nb \\, \\; \\\\ ,;:")},
        {"quotes", QStringLiteral("\"quoted\" and 'single'")},
    };
    // Each format runs every text, plus one row whose text holds a NUL and is expected to be
    // reported as a problem.
    for (const auto& [format, name] : {std::pair{ExchangeFormat::Csv, "CSV"}, std::pair{ExchangeFormat::ICalendar, "iCalendar"}}) {
        for (const auto& [what, text] : texts)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), QLatin1String(what)))) << format << text << QString();
        QTest::newRow(qPrintable(QStringLiteral("%1: NUL").arg(QLatin1String(name))))
            << format << QStringLiteral("before") + QChar(0) + QStringLiteral("after") << QStringLiteral("holds a NUL character");
    }
}

void ExchangeTest::textsComeBack() {
    QFETCH(ExchangeFormat, format);
    QFETCH(QString, text);
    QFETCH(QString, problem);
    // This guards the rows of the table, since the same text also goes into the narrower fields.
    QVERIFY(text.size() <= 25);
    TempDatabase from;
    auto source = from.context();
    QVERIFY(source->tasks().open());
    TaskRecord t = task(text, text, text, text);
    t.EstimatedWorkTime = t.ActualWorkTime = t.WaitingOn = t.Notes = text;
    insertTask(source->tasks(), t);
    const auto stored = allTasks(*source);
    QCOMPARE(stored.size(), size_t(1));
    QCOMPARE(stored[0].Notes, text);  // the store keeps notes as they are
    // allTasks closed the table, so it has to be opened again before the export.
    QVERIFY(source->tasks().open());
    const QString file = from.dir.filePath(QStringLiteral("out"));
    QCOMPARE(exportTasks(source->tasks(), nullptr, {}, format, file).status.kind(), Status::Kind::Ok);

    TempDatabase to;
    auto target = to.context();
    const ImportSummary s = importTasks(*target, file);
    const QString summary = describeImport(s, file).join(QLatin1Char('\n'));
    QCOMPARE(s.status.kind(), Status::Kind::Ok);
    const auto back = allTasks(*target);
    if (!problem.isEmpty()) {
        QCOMPARE(s.skipped, qint64(1));
        QVERIFY2(summary.contains(problem), qPrintable(summary));
        QVERIFY(back.empty());
        return;
    }
    QVERIFY2(s.skipped == 0, qPrintable(summary));
    QCOMPARE(back.size(), size_t(1));
    // Member pointers let one loop compare all eight text fields, with a failure message that
    // names the field and shows both values through printable().
    const std::pair<const char*, QString TaskRecord::*> fields[] = {
        {"TaskDescription", &TaskRecord::TaskDescription}, {"Category", &TaskRecord::Category},
        {"Company", &TaskRecord::Company}, {"Owner", &TaskRecord::Owner},
        {"EstimatedWorkTime", &TaskRecord::EstimatedWorkTime}, {"ActualWorkTime", &TaskRecord::ActualWorkTime},
        {"WaitingOn", &TaskRecord::WaitingOn}, {"Notes", &TaskRecord::Notes},
    };
    for (const auto& [name, member] : fields)
        QVERIFY2(back[0].*member == stored[0].*member,
                 qPrintable(QStringLiteral("%1: %2 came back as %3").arg(QLatin1String(name), printable(stored[0].*member), printable(back[0].*member))));
    QVERIFY(fieldsOf(back[0]) == fieldsOf(stored[0]));
    QCOMPARE(back[0].identity.uid, stored[0].identity.uid);  // the same task, in another file
}

// A file that is not CSV or iCalendar as a whole imports nothing, and says
// so as an invalid file, with the line where it stops making sense.
void ExchangeTest::wholeFileFailuresSayWhatKind_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");
    QTest::newRow("CSV: a quote never closed") << "open.csv" << QByteArray("TaskDescription\n\"Call the bank\n") << "a quoted field is not closed";
    QTest::newRow("iCalendar: END without BEGIN")
        << "end.ics" << QByteArray("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\nEND:VTODO\r\n") << "END without BEGIN";
    QTest::newRow("iCalendar: ends inside a task")
        << "cut.ics" << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:x\r\n") << "END:VTODO missing";
}

void ExchangeTest::wholeFileFailuresSayWhatKind() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    TempDatabase db;
    const QString file = db.dir.filePath(name);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    const ImportSummary s = importTasks(*db.context(), file);
    // A file that cannot be read as a whole is Invalid, and its message says why.
    QCOMPARE(s.status.kind(), Status::Kind::Invalid);
    QVERIFY2(s.status.text().contains(why), qPrintable(s.status.text()));
    QCOMPARE(s.imported, qint64(0));
    QVERIFY(allTasks(*db.context()).empty());
}

// What is not a regular file is refused before it is opened, saying what it
// is: opening a named pipe waits for a writer, /dev/zero never ends. Should
// the import read after all, it is stopped once it has read more than the
// test's files hold, and the pipe lets it through at once, so that the test
// fails instead of hanging.
void ExchangeTest::hostileReads_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("a named pipe") << "a named pipe" << "pipe.csv cannot be read: it is a named pipe";
    QTest::newRow("a device that never ends") << "a device that never ends" << "/dev/zero cannot be read: it is a device";
    QTest::newRow("a folder") << "a folder" << "folder.ics cannot be read: it is a folder";
    QTest::newRow("a socket") << "a socket" << "socket.csv cannot be read: it is a socket";
}

void ExchangeTest::hostileReads() {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    TempDatabase db;
    const HostileFile file(db.dir, kind);
    QVERIFY(file.made());
    std::atomic<bool> stop{false};
    std::atomic<bool> returned{false};
    std::atomic<qint64> handled{0};
    // The watcher stands in for a user who cancels: it sets stop once the import returns or once
    // 16 << 20 = 16777216 bytes have been handled, so a read that never ends still stops.
    std::thread watcher([&] {
        while (!returned && handled < (16 << 20)) std::this_thread::yield();
        stop = true;
    });
    const ImportSummary s = importTasks(*db.context(), file.path(), {&stop, &handled});
    returned = true;
    watcher.join();
    QCOMPARE(s.status.kind(), Status::Kind::Refused);
    QVERIFY2(s.status.text().contains(why), qPrintable(s.status.text()));
    // A count of zero handled bytes shows the file was refused before anything was read from it.
    QCOMPARE(handled.load(), qint64(0));
    QVERIFY(allTasks(*db.context()).empty());
    // Asked for its format, it is not opened either.
    QCOMPARE(exchangeFormatOfFile(file.path()), ExchangeFormat::Csv);
}

// Two tasks are open and one is Completed, status 6. The filter Status <= 5 leaves out the
// completed one, and the description key puts "a open" before "b open" although "b open" was
// inserted first.
void ExchangeTest::exportHonoursFilterAndOrder() {
    TempDatabase db;
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    for (const char* d : {"b open", "a open", "c closed"}) {
        TaskRecord t = task(QString::fromLatin1(d));
        if (QByteArray(d).contains("closed")) t.Status = Completed;
        insertTask(ctx->tasks(), t);
    }
    const QString file = db.dir.filePath(QStringLiteral("listed.csv"));
    const auto out = exportTasks(ctx->tasks(), tasksKey("TaskDescriptionKey"), Filter::parse(QStringLiteral("TMS:Status <= 5")),
                                 ExchangeFormat::Csv, file);
    QCOMPARE(out.tasks, qint64(2));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArrayList lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 4);  // header, two tasks, and the empty rest after the last line end
    QVERIFY(lines[1].startsWith("\"a open\","));
    QVERIFY(lines[2].startsWith("\"b open\","));
}

// The store refuses a write in the middle of the import (the file may grow
// no further): the tasks and list names stored before it are taken back too.
void ExchangeTest::failedImportLeavesNothing() {
    TempDatabase db;
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    QVERIFY(ctx->category().open());
    insertTask(ctx->tasks(), task(QStringLiteral("kept"), QStringLiteral("Old")));
    ctx->category().buffer().Value = QStringLiteral("Old");
    QVERIFY(ctx->category().insert());
    QByteArray csv = kHeader;
    // There are 400 rows, each with 2000 characters of notes and a category of its own, "New 0" to
    // "New 399". With the page limit set 40 pages above the current count, the writes run out of
    // room partway through the import.
    for (int i = 0; i < 400; ++i)
        csv += QStringLiteral("task %1,New %1,,,,,,,,,,,,,\"%2\"\r\n").arg(i).arg(QString(2000, QLatin1Char('x'))).toUtf8();
    const QString file = writeFile(db.dir, QStringLiteral("big.csv"), csv);
    // Reads the database's current page count through the same connection as the tasks.
    const auto pages = [&] {
        auto q = ctx->tasks().connection()->prepare(QStringLiteral("PRAGMA page_count"));
        q.step();
        return q.integer(0);
    };
    ctx->tasks().connection()->exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages() + 40));
    const ImportSummary s = importTasks(*ctx, file);  // on the same connection, so the limit holds
    // The import must fail because of storage, not report a cancel.
    QVERIFY(!s.status.ok() && s.status.kind() != Status::Kind::Cancelled);
    QVERIFY2(s.status.text().contains(QStringLiteral("cannot be stored")) || s.status.text().contains(QStringLiteral("cannot be added")), qPrintable(s.status.text()));
    QCOMPARE(s.imported, qint64(0));
    // Both tables are closed and a new context is opened, so the checks see only what the database
    // actually kept.
    ctx->tasks().close();
    ctx->category().close();
    auto fresh = db.context();
    const auto stored = allTasks(*fresh);
    QCOMPARE(stored.size(), size_t(1));
    QCOMPARE(stored[0].TaskDescription, QStringLiteral("kept"));
    QCOMPARE(lookupValues(fresh->category()), QStringList{QStringLiteral("Old")});
}

// Three thousand tasks, each with its own category, make a file large enough for the import to be
// cancelled while still reading it, in each format in turn.
void ExchangeTest::cancelledImportLeavesNothing() {
    for (const ExchangeFormat format : {ExchangeFormat::Csv, ExchangeFormat::ICalendar}) {
        TempDatabase from;
        auto source = from.context();
        QVERIFY(source->tasks().open());
        for (int i = 0; i < 3000; ++i) insertTask(source->tasks(), task(QStringLiteral("t%1").arg(i), QStringLiteral("C%1").arg(i)));
        const QString file = from.dir.filePath(QStringLiteral("all"));
        QCOMPARE(exportTasks(source->tasks(), nullptr, {}, format, file).status.kind(), Status::Kind::Ok);
        TempDatabase db;
        auto ctx = db.context();
        // Cancel once a part of the file is read: the thread that watches sets the flag.
        std::atomic<bool> stop{false};
        std::atomic<qint64> handled{0};
        const qint64 size = QFileInfo(file).size();
        std::thread watcher([&] {
            while (handled.load() < size / 3) std::this_thread::yield();
            stop = true;
        });
        const ImportSummary s = importTasks(*ctx, file, {&stop, &handled});
        watcher.join();
        QCOMPARE(s.status.kind(), Status::Kind::Cancelled);
        QVERIFY(allTasks(*ctx).empty());
        QVERIFY(lookupValues(ctx->category()).isEmpty());
    }
}

// An import of many tasks into a file that holds fewer makes the task keys
// again, sorted, at its end: whether it is stored or cancelled, every key is
// there afterwards as the table defines it, and the tasks read in key order.
void ExchangeTest::largeImportKeepsEveryKey() {
    QByteArray csv = kHeader;
    const int rows = 12000;
    // Descriptions count down from task 12000 to task 00001, padded to five digits, so key order
    // is the reverse of file order. There are seven categories and due dates from 2026-01-01 to
    // 2026-01-28.
    for (int i = 0; i < rows; ++i)
        csv += QStringLiteral("task %1,Cat %2,,High,,2026-01-%3,,Active,,,,,,,\"%4\"\r\n")
                   .arg(rows - i, 5, 10, QLatin1Char('0'))
                   .arg(i % 7)
                   .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                   .arg(QString(200, QLatin1Char('n')))
                   .toUtf8();
    // The file has to reach kBulkImportLeastBytes for the import to take the path this test is
    // about.
    QVERIFY(csv.size() >= kBulkImportLeastBytes);
    for (const bool cancel : {false, true}) {
        TempDatabase db;
        const QString file = writeFile(db.dir, QStringLiteral("many.csv"), csv);
        auto ctx = db.context();
        QVERIFY(ctx->tasks().open());
        insertTask(ctx->tasks(), task(QStringLiteral("kept"), QStringLiteral("Old")));
        std::atomic<bool> stop{false};
        std::atomic<qint64> handled{0};
        // When not cancelling, the watcher ends at once and leaves stop false. When cancelling, it
        // waits for half the bytes, or for stop set after the import returns, and then sets stop.
        std::thread watcher([&] {
            while (cancel && !stop && handled.load() < csv.size() / 2) std::this_thread::yield();
            stop = cancel;
        });
        const ImportSummary s = importTasks(*ctx, file, {&stop, &handled});
        // This releases a watcher that is still waiting when the import finished before half of
        // the file was handled.
        stop = true;
        watcher.join();
        QCOMPARE(s.status.kind(), cancel ? Status::Kind::Cancelled : Status::Kind::Ok);
        const TableDef& def = ctx->tasks().def();
        // Every key of the table must have its index again, created with exactly the SQL the table
        // definition gives.
        for (const KeyDef& k : def.keys) {
            auto q = ctx->tasks().connection()->prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?"));
            q.bind(1, def.indexName(k));
            QVERIFY2(q.step(), qPrintable(def.indexName(k)));
            QCOMPARE(q.text(0), def.createIndexSql(k));
        }
        Reader<TaskRecord> byDescription(ctx->tasks(), def.key(QStringLiteral("TaskDescriptionKey")));
        byDescription.startAtBeginning();
        QStringList read;
        while (byDescription.next()) read << ctx->tasks().buffer().TaskDescription;
        // "kept" sorts before every "task" description. A cancelled import leaves only "kept"; a
        // finished one ends with "task 12000".
        QCOMPARE(read.size(), cancel ? 1 : rows + 1);
        QCOMPARE(read.first(), QStringLiteral("kept"));
        if (!cancel) QCOMPARE(read.back(), QStringLiteral("task %1").arg(rows, 5, 10, QLatin1Char('0')));
    }
}

void ExchangeTest::cancelledExportLeavesFileAlone() {
    TempDatabase db;
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    for (int i = 0; i < 10; ++i) insertTask(ctx->tasks(), task(QStringLiteral("t%1").arg(i)));
    const QString file = writeFile(db.dir, QStringLiteral("old.csv"), "old contents");
    std::atomic<bool> stop{true};
    // stop is already true, so the export is cancelled at once; there is no handled counter.
    QCOMPARE(exportTasks(ctx->tasks(), nullptr, {}, ExchangeFormat::Csv, file, {&stop, nullptr}).status.kind(), Status::Kind::Cancelled);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old contents"));
    QCOMPARE(QDir(db.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // the database and old.csv, no leftovers
}

// The Python icalendar package (Debian python3-icalendar) reads the export.
void ExchangeTest::icsOpensInAnotherReader() {
    // The system's Python has the Debian package; another one first on the PATH may not.
    QString python;
    for (const QString& candidate : {QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")}),
                                     QStandardPaths::findExecutable(QStringLiteral("python3"))}) {
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import icalendar")});
        // A candidate counts only when it was found, finishes within 30 seconds and can import
        // icalendar.
        if (!candidate.isEmpty() && probe.waitForFinished(30000) && probe.exitCode() == 0) {
            python = candidate;
            break;
        }
    }
    if (python.isEmpty()) QSKIP("python3-icalendar is not installed");
    TempDatabase db;
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    for (const auto& t : edgeTasks()) insertTask(ctx->tasks(), t);
    const QString file = db.dir.filePath(QStringLiteral("out.ics"));
    QCOMPARE(exportTasks(ctx->tasks(), nullptr, {}, ExchangeFormat::ICalendar, file).status.kind(), Status::Kind::Ok);
    QProcess p;
    // The script prints the number of VTODOs, the first one's SUMMARY and its DUE date in ISO
    // form.
    p.start(python, {QStringLiteral("-c"), QStringLiteral(
        "import sys, icalendar\n"
        "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
        "todos = [c for c in cal.walk('VTODO')]\n"
        "print(len(todos))\n"
        "print(str(todos[0]['SUMMARY']))\n"
        "print(todos[0]['DUE'].dt.isoformat())\n"), file});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QString::number(edgeTasks().size()));
    QCOMPARE(lines.value(1), edgeTasks()[0].TaskDescription);
    // DueDate 9999-12-31 of the first edge task must read back as a date with no time.
    QCOMPARE(lines.value(2), QStringLiteral("9999-12-31"));
}

void ExchangeTest::icsTextAsLibicalWritesIt_data() {
    QTest::addColumn<QString>("text");  // goes into every text field, cut to its width
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("priority");
    QTest::newRow("plain") << QStringLiteral("Call the bank") << int(Pending) << int(High);
    QTest::newRow("iCalendar's separators and escapes") << QStringLiteral("a,b;c\\d \\n \\, \"q\" :x") << int(Completed) << int(Low);
    QTest::newRow("line breaks and tabs") << QStringLiteral("one\ntwo\tthree\n\nfour") << int(Active) << int(Medium);
    QTest::newRow("control characters (sent in base64 beside)") << QStringLiteral("form\ffeed\r\nCR LF \x1b") << int(Waiting) << int(High);
    QTest::newRow("blanks at either end") << QStringLiteral("  padded\t") << int(Cancelled) << int(Low);
    // Twenty repeats of multibyte text force folding in the middle of a run of such characters;
    // priority 0 is a code with no name.
    QTest::newRow("folded inside characters") << QStringLiteral("Ärger über Café 你好 🚀 ").repeated(20) << int(OnHold) << 0;
}

// Each VTODO is written as text by our own writer: libical reads it and
// writes it again the same (lines unfolded), and no line is longer than
// 75 octets or cut inside a character.
void ExchangeTest::icsTextAsLibicalWritesIt() {
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(int, priority);
    TaskRecord t;
    // Every text field gets the text, cut to that field's width.
    for (const TaskField& f : taskFields())
        if (f.isText()) f.setValue(t, text.left(f.width));
    // CATEGORIES is a list: libical reads a comma in it as two values (the
    // category travels whole in X-OSTRELIN-CATEGORY, which the round trips
    // above check), so it would write it back as two properties.
    t.Category.remove(QLatin1Char(','));
    t.Status = status;
    t.Priority = priority;
    t.PercentComplete = 40;
    t.StartDate = dayNumber(1801, 1, 1);
    t.DueDate = dayNumber(9999, 12, 31);
    t.CloseDate = dayNumber(2026, 2, 28);
    t.EnterDate = dayNumber(2025, 12, 1);
    t.identity.uid = QStringLiteral("0b6c1f2e-uid@ostrelin");
    // An ExportSink that collects the written bytes in memory, so no file is needed.
    struct : ExportSink {
        QByteArray bytes;
        QByteArray& buffer() override { return bytes; }
    } sink;
    IcsTaskWriter writer;
    writer.begin(sink);
    writer.write(sink, t, 1);
    writer.end(sink);
    // 11 is the length of "END:VTODO\r\n", so the slice ends just after the VTODO's last line end.
    const qsizetype from = sink.bytes.indexOf("BEGIN:VTODO"), to = sink.bytes.indexOf("END:VTODO") + 11;
    QVERIFY(from > 0 && to > from);
    const QByteArray ours = sink.bytes.mid(from, to - from);
    for (const QByteArray& line : ours.split('\n')) {
        QVERIFY2(line.size() <= 76, line.constData());  // 75 and the CR
        // A UTF-8 continuation byte has its top two bits 10. The first byte of each line, after a
        // fold's leading blank, must not be one, or the fold split a character.
        QVERIFY2(line.isEmpty() || (uchar(line[line.startsWith(' ') ? 1 : 0]) & 0xC0) != 0x80, line.constData());
    }
    icalcomponent* read = icalcomponent_new_from_string(ours.constData());
    QVERIFY(read);
    char* again = icalcomponent_as_ical_string_r(read);
    // CR LF followed by a blank or a tab marks a fold; removing it lets two writers that fold in
    // different places be compared.
    const auto unfolded = [](QByteArray s) { return s.replace("\r\n ", "").replace("\r\n\t", ""); };
    QCOMPARE(unfolded(ours), unfolded(QByteArray(again)));
    icalmemory_free_buffer(again);
    icalcomponent_free(read);
}

QTEST_MAIN(ExchangeTest)
#include "tst_exchange.moc"
