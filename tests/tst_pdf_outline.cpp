// The bookmarks of a report's PDF: one per group, titled with its heading,
// leading to where the group begins, read back by tools of their own
// (pdfinfo, qpdf, pdftotext); and a PDF the outline does not understand
// gets no bytes at all.
#include "reports/pdf_outline.h"
#include "reports/report_layout.h"
#include "reports/report_painter.h"
#include "report_support.h"
#include "test_support.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Gives each test its own temporary database and context with the tasks table open. A failed open
// stops the whole run with qFatal instead of failing one test.
struct Fixture {
    TempDatabase db;
    std::unique_ptr<WindowContext> ctx = db.context();
    Fixture() {
        if (!ctx->tasks().open()) qFatal("cannot open");
    }
    // Inserts `count` tasks for one company, each with the same category, person and a note. For
    // example, add("Zeta", 3) gives "Task 1 of Zeta" through "Task 3 of Zeta".
    void add(const QString& company, int count) {
        for (int i = 0; i < count; ++i) {
            TaskRecord t = task(QStringLiteral("Task %1 of %2").arg(i + 1).arg(company), QStringLiteral("Work"),
                                QStringLiteral("Smith"), company);
            t.Notes = QStringLiteral("A note");
            insertTask(ctx->tasks(), t);
        }
    }
    // Passes a fixed text as the last member of the options, so what the report prints from it
    // does not change with the day the test runs.
    ReportLayout report(int order, ReportStyle style) {
        return ReportLayout(ctx->tasks(), {order, style, {}, {}, QStringLiteral("1/2/2026")});
    }
};

// exitCode stays -1 when the program did not exit normally, so a crash can never pass as success.
struct Run {
    int exitCode = -1;
    QByteArray out;
};

// Waits up to 60 seconds, and a hang aborts the run. The output is all of stdout followed by all
// of stderr, not interleaved.
Run run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) qFatal("%s did not finish", qPrintable(program));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput() + p.readAllStandardError()};
}

struct Bookmark {
    QString title;
    int page = 0;       // from 1
    double top = -1;    // the destination's top in PDF points (from the bottom); -1 none
};

// The outline as qpdf reads it.
std::vector<Bookmark> outlineOf(const QString& pdf) {
    // Asks qpdf for JSON version 2, restricted to the outlines key. A nonzero exit is fatal and
    // prints what qpdf said.
    const Run r = run(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=outlines"), pdf});
    if (r.exitCode != 0) qFatal("qpdf --json failed: %s", r.out.constData());
    std::vector<Bookmark> out;
    // Only the top-level outline array is walked, so any nested child items are not read.
    for (const QJsonValue& item : QJsonDocument::fromJson(r.out).object().value(QStringLiteral("outlines")).toArray()) {
        const QJsonObject o = item.toObject();
        const QJsonArray dest = o.value(QStringLiteral("dest")).toArray();
        // Only a five-element /XYZ destination, [page /XYZ left top zoom], has a top, and it sits
        // at index 3. For example, [p, "/XYZ", 0, 720, null] gives 720, while /Fit or any other
        // form gives -1.
        const bool xyz = dest.size() == 5 && dest.at(1).toString() == QLatin1String("/XYZ");
        // qpdf's destpageposfrom1 is already 1-based; a missing key reads as 0, which fails the
        // page range check.
        out.push_back({o.value(QStringLiteral("title")).toString(), o.value(QStringLiteral("destpageposfrom1")).toInt(),
                       xyz ? dest.at(3).toDouble() : -1});
    }
    return out;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// A short write counts as a failure, so a partly written file never reaches qpdf.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
}

// A PDF of `pages` pages as the toolkit writes it, without bookmarks.
QByteArray plainPdf(int pages) {
    // The writer and painter live in an inner scope: the painter is destroyed first, ending the
    // document, so buffer.data() holds a finished PDF.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            // A new page is started only between pages, so exactly `pages` pages come out.
            if (i > 0) writer.newPage();
            painter.drawText(100, 100, QStringLiteral("Page %1").arg(i + 1));
        }
    }
    return buffer.data();
}

PdfOutlineUpdate updateFor(const QByteArray& pdf, const std::vector<PdfBookmark>& bookmarks) {
    // The reader lambda captures the array by reference, so it is valid only during this call;
    // every read is a slice of those bytes.
    return pdfOutlineUpdate(pdf.size(), [&](qint64 offset, qint64 size) { return pdf.mid(offset, size); }, bookmarks);
}

}  // namespace

class PdfOutlineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reportGroupsAreBookmarks_data();
    void reportGroupsAreBookmarks();
    void titlesInAnyScript();
    void refusesWhatItDoesNotKnow_data();
    void refusesWhatItDoesNotKnow();
    void deviceThatCannotBeReadBack();
};

void PdfOutlineTest::initTestCase() {
    // A QSKIP in initTestCase skips every test of the class, so a machine without one of the three
    // tools reports skips, not failures.
    for (const char* tool : {"qpdf", "pdfinfo", "pdftotext"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (tools/install-deps installs it)").arg(QLatin1String(tool))));
}

// The style is passed as an int and converted with ReportStyle(style). Rows with 1 expect one
// bookmark per company, and the row with 2 expects none.
void PdfOutlineTest::reportGroupsAreBookmarks_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QStringList>("companies");  // in the key's order
    QTest::addColumn<QList<int>>("tasks");       // of each company
    QTest::addColumn<QStringList>("titles");
    // The middle group runs over three pages: its bookmark is on the first.
    QTest::newRow("groups over pages, accented, Greek, a sign")
        << 1 << QStringList{QStringLiteral("Alpha (UK) \\ Co"), QStringLiteral("Café Müller"), QStringLiteral("Ωμέγα Ltd 😀")}
        << QList<int>{1, 20, 2}
        << QStringList{QStringLiteral("Company: Alpha (UK) \\ Co"), QStringLiteral("Company: Café Müller"),
                       QStringLiteral("Company: Ωμέγα Ltd 😀")};
    QTest::newRow("one group") << 1 << QStringList{QStringLiteral("Zeta")} << QList<int>{3}
                               << QStringList{QStringLiteral("Company: Zeta")};
    QTest::newRow("summary: no groups") << 2 << QStringList{QStringLiteral("Alpha"), QStringLiteral("Zeta")}
                                        << QList<int>{2, 2} << QStringList{};
}

void PdfOutlineTest::reportGroupsAreBookmarks() {
    QFETCH(int, style);
    QFETCH(QStringList, companies);
    QFETCH(QList<int>, tasks);
    QFETCH(QStringList, titles);
    // Each row starts from a new temporary database, so tasks from earlier rows never leak into
    // later ones.
    Fixture f;
    for (int i = 0; i < companies.size(); ++i) f.add(companies[i], tasks[i]);
    ReportLayout report = f.report(5, ReportStyle(style));
    // The report must paginate to Ready before it can be written; its pageCount() is used below.
    QCOMPARE(report.paginate(), ReportLayout::Outcome::Ready);
    const QString pdf = f.db.dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(writeReportPdf(report, pdf).ok());

    const Run check = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    QVERIFY2(check.exitCode == 0, check.out.constData());  // 3 would be warnings
    // Requiring the newline after the count stops a 3-page report from matching "Pages: 30".
    QVERIFY2(pdfInfo(pdf).contains(QRegularExpression(QStringLiteral("Pages: +%1\n").arg(report.pageCount()))), qPrintable(pdfInfo(pdf)));

    const std::vector<Bookmark> outline = outlineOf(pdf);
    QStringList read;
    for (const Bookmark& b : outline) read << b.title;
    // Bookmarks must come in the key's order with the "Company: " prefix. An empty list means qpdf
    // found no outline at all.
    QCOMPARE(read, titles);
    for (size_t i = 0; i < outline.size(); ++i) {
        // The bookmark leads to the group's heading: its value's first word
        // lies just below the destination's top, on that page.
        const Bookmark& b = outline[i];
        // The page must lie within the report, from 1 to pageCount(), because 0 means qpdf gave no
        // page.
        QVERIFY2(b.page >= 1 && b.page <= report.pageCount(), qPrintable(b.title));
        QVERIFY(b.top > 0);
        // The first word of the company is searched for, because pdftotext splits on spaces; "Café
        // Müller" is searched as "Café".
        const QString firstWord = companies[qsizetype(i)].section(QLatin1Char(' '), 0, 0);
        // PDF tops count up from the bottom of a 792-point page, so a top of 700 becomes 92 from
        // the top. A word in the band [92, 117) then matches.
        const double headingTop = 11 * 72 - b.top;  // letter paper, 11 inches, in points from the top
        bool found = false;
        for (const PdfWord& w : pdfWords(pdf, b.page))
            found = found || (w.text == firstWord && w.y >= headingTop && w.y < headingTop + 25);
        QVERIFY2(found, qPrintable(QStringLiteral("%1 on page %2 at %3").arg(b.title).arg(b.page).arg(headingTop)));
    }
    // Only the first row has several groups and style 1. At least one page must lie between the
    // second and third bookmarks, which shows the long group's bookmark is on its first page.
    if (companies.size() > 1 && style == 1) QVERIFY(outline[1].page < outline[2].page - 1);  // the long group begins early

    // The file as the writer made it is untouched: cut at its first end, it
    // is the same PDF without bookmarks.
    const QByteArray bytes = readAll(pdf);
    // The first "%%EOF\n" plus its 6 bytes marks where the writer stopped; any bookmark update is
    // appended after that point.
    const qsizetype firstEnd = bytes.indexOf("%%EOF\n") + 6;
    // When there are no titles nothing is appended, so the first end is the end of the file; when
    // there are titles, bytes must follow it.
    QCOMPARE(firstEnd == bytes.size(), titles.isEmpty());
    const QString original = f.db.dir.filePath(QStringLiteral("original.pdf"));
    writeAll(original, bytes.left(firstEnd));
    QCOMPARE(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), original}).exitCode, 0);
    // The cut-off file must pass qpdf's check and have no outline, which shows the update only
    // appends and never rewrites earlier bytes.
    QVERIFY(outlineOf(original).empty());
}

void PdfOutlineTest::titlesInAnyScript() {
    const QByteArray pdf = plainPdf(3);
    // This title holds a lone high surrogate, which is not valid UTF-16 on its own.
    const QString lone = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y");
    // The page member counts from 0, so pages 0, 2, 1 and 2 are expected as 1, 3, 2 and 3. A top
    // of -1 means the whole page.
    const std::vector<PdfBookmark> bookmarks = {
        {QStringLiteral("Ωμέγα, Кириллица, العربية"), 0, 72},
        {QStringLiteral("(unbalanced \\ and ) parens"), 2, -1},
        {QStringLiteral("😀 outside the first plane"), 1, 0},
        {lone, 2, 10},
    };
    const PdfOutlineUpdate update = updateFor(pdf, bookmarks);
    // An empty refused text means the update was accepted.
    QVERIFY2(update.refused.isEmpty(), qPrintable(update.refused));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("titles.pdf"));
    // The update is appended to the untouched bytes, as an incremental update.
    writeAll(path, pdf + update.bytes);
    QCOMPARE(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
    const std::vector<Bookmark> outline = outlineOf(path);
    QCOMPARE(outline.size(), bookmarks.size());
    const QString expected[] = {bookmarks[0].title, bookmarks[1].title, bookmarks[2].title,
                                QStringLiteral("x") + QChar(0xFFFD) + QStringLiteral("y")};
    const int pages[] = {1, 3, 2, 3};
    for (size_t i = 0; i < outline.size(); ++i) {
        QCOMPARE(outline[i].title, expected[i]);
        QCOMPARE(outline[i].page, pages[i]);
    }
    // An A4 page of the toolkit is 842 points high; "the whole page" has no top.
    QCOMPARE(outline[0].top, 842.0 - 72);
    // A bookmark given -1 must come back without an /XYZ top.
    QCOMPARE(outline[1].top, -1.0);
}

void PdfOutlineTest::refusesWhatItDoesNotKnow_data() {
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<int>("bookmarkPage");
    QTest::addColumn<QString>("reason");  // a part of the refusal; empty: accepted
    // This three-page toolkit PDF is the base for every row.
    const QByteArray plain = plainPdf(3);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.pdf"));
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    writeAll(in, plain);
    // Another tool's PDFs: cross-reference streams, encryption.
    auto byQpdf = [&](const QStringList& options) {
        const Run r = run(QStringLiteral("qpdf"), options + QStringList{in, out});
        if (r.exitCode != 0) qFatal("qpdf failed: %s", r.out.constData());
        return readAll(out);
    };
    QByteArray startxrefElsewhere = plain;
    // The number after the last "startxref\n" begins 10 bytes after it and ends at the next
    // newline. It is replaced with an offset that does not point at the table.
    const qsizetype startxref = startxrefElsewhere.lastIndexOf("startxref\n") + 10;
    startxrefElsewhere.replace(startxref, startxrefElsewhere.indexOf('\n', startxref) - startxref, "15");
    QByteArray countWrong = plain;
    // The page tree now claims four pages in a three-page file.
    countWrong.replace("/Count 3", "/Count 4");
    // A file that already carries one update; a second update must be refused, naming /Prev.
    const QByteArray updated = plain + updateFor(plain, {{QStringLiteral("x"), 0}}).bytes;

    // Page 2 counts from 0, so this is the last of three pages and must be accepted.
    QTest::newRow("as the toolkit writes it") << plain << 2 << QString();
    QTest::newRow("not a PDF") << QByteArray("Dear sir,\n").repeated(20) << 0 << QStringLiteral("does not begin as a PDF");
    // Dropping the last 40 bytes takes away the trailing startxref.
    QTest::newRow("cut short") << plain.left(plain.size() - 40) << 0 << QStringLiteral("startxref");
    QTest::newRow("bytes after the end") << plain + "garbage\n" << 0 << QStringLiteral("after its");
    QTest::newRow("startxref points elsewhere") << startxrefElsewhere << 0 << QStringLiteral("no classic cross-reference table");
    QTest::newRow("page count wrong") << countWrong << 0 << QStringLiteral("/Count");
    QTest::newRow("updated already") << updated << 0 << QStringLiteral("/Prev");
    // Page 3 counts from 0, so it is the fourth page; the refusal names it counting from 1.
    QTest::newRow("bookmark past the last page") << plain << 3 << QStringLiteral("on page 4 of a PDF of 3 pages");
    QTest::newRow("cross-reference stream") << byQpdf({QStringLiteral("--object-streams=generate")}) << 0
                                            << QStringLiteral("no classic cross-reference table");
    // Object streams are disabled so that /Encrypt is the only thing not understood. The user
    // password is u and the owner password o, with 128-bit AES, and "--" ends qpdf's encryption
    // options.
    QTest::newRow("encrypted") << byQpdf({QStringLiteral("--object-streams=disable"), QStringLiteral("--encrypt"),
                                          QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("128"),
                                          QStringLiteral("--use-aes=y"), QStringLiteral("--")})
                               << 0 << QStringLiteral("/Encrypt");
}

void PdfOutlineTest::refusesWhatItDoesNotKnow() {
    QFETCH(QByteArray, pdf);
    QFETCH(int, bookmarkPage);
    QFETCH(QString, reason);
    // Each row offers one bookmark with a top of 20 on its page.
    const PdfOutlineUpdate update = updateFor(pdf, {{QStringLiteral("Company: Acme"), bookmarkPage, 20}});
    if (reason.isEmpty()) {
        QVERIFY2(update.refused.isEmpty(), qPrintable(update.refused));
        QVERIFY(!update.bytes.isEmpty());
        return;
    }
    // Only part of the refusal text must match, so the wording around it can change.
    QVERIFY2(update.refused.contains(reason), qPrintable(update.refused));
    QVERIFY(update.bytes.isEmpty());  // nothing to append: the file stays as it is
}

// A device the PDF cannot be read back from (a pipe, say) gets the PDF as
// written, and the log says it has no bookmarks.
void PdfOutlineTest::deviceThatCannotBeReadBack() {
    // A sequential, write-only device that keeps what it is given. Because readData fails, the PDF
    // cannot be read back from it.
    class Pipe : public QIODevice {
    public:
        Pipe() { open(WriteOnly); }
        bool isSequential() const override { return true; }
        QByteArray taken;

    protected:
        qint64 writeData(const char* data, qint64 n) override {
            taken.append(data, n);
            return n;
        }
        qint64 readData(char*, qint64) override { return -1; }
    } pipe;
    Fixture f;
    f.add(QStringLiteral("Acme"), 2);
    ReportLayout report = f.report(5, ReportStyle::Detail);
    QCOMPARE(report.paginate(), ReportLayout::Outcome::Ready);
    // If this warning is not logged, QTest fails the test, so the message is required, not just
    // allowed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no bookmarks: the PDF could not be read back")));
    QVERIFY(writeReportPdf(report, pipe).ok());
    const QString path = f.db.dir.filePath(QStringLiteral("piped.pdf"));
    writeAll(path, pipe.taken);
    QCOMPARE(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
    QVERIFY(outlineOf(path).empty());
    // A single %%EOF means no update was appended.
    QCOMPARE(pipe.taken.count("%%EOF"), 1);
}

QTEST_MAIN(PdfOutlineTest)
#include "tst_pdf_outline.moc"
