// Reports from the command line: a PDF written without a window, and one
// clear line and a non-zero status for each kind of wrong request.
#include "report_support.h"

using namespace ostrelin;
using namespace ostrelin::test;

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runs_data();
    void runs();

private:
    TempDatabase db_;
};

void CommandLineTest::initTestCase() {
    auto ctx = db_.context();
    QVERIFY(ctx->tasks().open());
    TaskRecord t = task(QStringLiteral("Call O'Brien"), QStringLiteral("O'Brien"));
    t.Status = Active;
    insertTask(ctx->tasks(), t);
}

void CommandLineTest::runs_data() {
    QTest::addColumn<QStringList>("arguments");  // %DB stands for the test database
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("summary with filter") << QStringList{"--report", "summary", "--order", "4", "--filter", "TMS:Category = 'O''Brien'", "%DB"} << 0 << "";
    QTest::newRow("bad order") << QStringList{"--report", "detail", "--order", "8", "%DB"} << 1 << "--order must be a number from 1 to 7";
    QTest::newRow("bad style") << QStringList{"--report", "wide", "--order", "1", "%DB"} << 1 << "--report must be detail or summary";
    QTest::newRow("malformed filter") << QStringList{"--report", "detail", "--order", "1", "--filter", "TMS:Status =", "%DB"} << 1 << "the filter cannot be read";
    QTest::newRow("no matching task") << QStringList{"--report", "detail", "--order", "1", "--filter", "TMS:Status = 6", "%DB"} << 1 << "no task matches";
    QTest::newRow("missing database") << QStringList{"--report", "detail", "--order", "1", "%MISSING"} << 1 << "cannot be opened as a task database";
}

void CommandLineTest::runs() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, stderrHas);
    const QString pdf = db_.dir.filePath(QStringLiteral("out.pdf"));
    const QString missing = db_.dir.filePath(QStringLiteral("missing.tsk"));
    QFile::remove(pdf);
    arguments.replaceInStrings(QStringLiteral("%DB"), db_.file());
    arguments.replaceInStrings(QStringLiteral("%MISSING"), missing);
    arguments << QStringLiteral("--pdf") << pdf;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));  // no display is needed
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(OSTRELIN_EXE), arguments);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), status);
    QVERIFY2(err.contains(stderrHas), qPrintable(err));
    QCOMPARE(QFile::exists(pdf), status == 0);
    QVERIFY(!QFile::exists(missing));  // never created
    if (status == 0) {
        QVERIFY(pdfInfo(pdf).contains(QStringLiteral("Ostrelin Summary Report - Tasks Sorted by Category")));
        bool found = false;
        for (const auto& w : pdfWords(pdf, 1)) found = found || w.text == QLatin1String("O'Brien");
        QVERIFY(found);
    }
}

QTEST_MAIN(CommandLineTest)
#include "tst_command_line.moc"
