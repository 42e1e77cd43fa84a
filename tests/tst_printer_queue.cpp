// A printer whose queue refuses jobs: the user is told, naming the printer
// and the reason, before anything is printed and when the queue refuses the
// job handed over. Run against a print server of the test's own (the
// system's cupsd on a private port and folder, started and stopped here).
#include "reports/report_output.h"
#include "reports/report_painter.h"
#include "reports/rpt_print.h"
#include "ui/printer_queue.h"
#include "ui/printing.h"
#include "gui_support.h"
#include "report_support.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// The one queue that lpadmin creates and that every server test prints to.
const QString kQueue = QStringLiteral("OstrelinQueue");

// Searches only these folders, so tools found only on PATH are not used. The result is empty when
// the tool is not found.
QString tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
}

// Runs a print system command against the test's server; its output when it fails.
QString runTool(const char* name, const QStringList& arguments) {
    QProcess p;
    // Channels are merged so that a failure message includes stderr.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool(name), arguments);
    if (!p.waitForFinished(30000)) return QStringLiteral("%1 did not finish").arg(QLatin1String(name));
    // Success is a normal exit with code 0 and returns an empty string, which callers check with
    // isEmpty().
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return {};
    return QStringLiteral("%1 failed: %2").arg(QLatin1String(name), QString::fromLocal8Bit(p.readAll()));
}

// A port of the loopback address: a free one (port 0), or whether one takes a connection.
int loopbackSocket(int port, bool connectToIt) {
    // SOCK_CLOEXEC keeps this descriptor out of child processes such as cupsd.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int result = -1;
    // In connect mode, the port comes back only if something accepts the connection, and -1
    // otherwise.
    if (connectToIt) result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 ? port : -1;
    else if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
             ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        result = ntohs(address.sin_port);
    ::close(fd);
    return result;
}

int jobsOnQueue() {
    QProcess p;
    // "-W all" lists completed jobs as well, so a job that has already finished still raises the
    // count by one.
    p.start(tool("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), kQueue});
    p.waitForFinished(30000);
    // Counts one output line per job; a timeout or failure just yields whatever output has
    // arrived.
    return int(p.readAllStandardOutput().count('\n'));
}

}  // namespace

class PrinterQueueTest : public QObject {
    Q_OBJECT
private slots:
    void refusalInWords_data();
    void refusalInWords();
    void initTestCase();
    void queueStateBeforeTheJob_data();
    void queueStateBeforeTheJob();
    void refusedWhenHandedOver();
    void userIsToldNamingPrinterAndReason();
    void cleanupTestCase();

private:
    void startServer();
    // Holds the server's configuration, spool and logs, and is removed with the test object.
    QTemporaryDir dir_;
    QProcess cupsd_;
    // Non-empty when no server could be started; every test that needs the server then skips with
    // this text.
    QString whyNoServer_;
    std::unique_ptr<TempDatabase> db_;
    std::unique_ptr<WindowContext> ctx_;
};

void PrinterQueueTest::refusalInWords_data() {
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("accepting");
    QTest::addColumn<QString>("reasons");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("refusal");
    // The members are aggregated into a PrinterQueueState in the order known, accepting, reasons,
    // message. The reasons "none" counts as no reason.
    QTest::newRow("takes jobs") << true << true << "none" << "" << "";
    QTest::newRow("not known: the job goes ahead") << false << false << "" << "" << "";
    // The administrator's message is used in place of the reasons whenever one is set.
    QTest::newRow("the administrator's reason")
        << true << false << "none" << "Out of paper, tray 2" << "it is not accepting jobs (Out of paper, tray 2)";
    QTest::newRow("reasons without a message")
        << true << false << "paused, media-empty-error" << "" << "it is not accepting jobs (paused, media-empty-error)";
    // A queue that is refusing but gives no reason gets the bare refusal with nothing in brackets.
    QTest::newRow("no reason at all") << true << false << "none" << "" << "it is not accepting jobs";
}

void PrinterQueueTest::refusalInWords() {
    QFETCH(bool, known);
    QFETCH(bool, accepting);
    QFETCH(QString, reasons);
    QFETCH(QString, message);
    QFETCH(QString, refusal);
    QCOMPARE(printerRefusal({known, accepting, reasons, message}), refusal);
}

void PrinterQueueTest::initTestCase() {
    db_ = std::make_unique<TempDatabase>();
    ctx_ = db_->context();
    QVERIFY(ctx_->tasks().open());
    // Three tasks give the reports something to lay out.
    for (int i = 0; i < 3; ++i) insertTask(ctx_->tasks(), task(QStringLiteral("Task %1").arg(i), QStringLiteral("Work")));
    startServer();
    // With no server, the tests skip, so the queue check below must not run.
    if (!whyNoServer_.isEmpty()) return;
    QVERIFY2(QPrinterInfo::availablePrinterNames().contains(kQueue), qPrintable(QPrinterInfo::availablePrinterNames().join(u',')));
}

// The system's cupsd with every file in a temporary folder, listening on a
// free port of the loopback address only, with one queue that prints into
// /dev/null. The print system's clients of this process and its children
// talk to it alone.
void PrinterQueueTest::startServer() {
    const QString cupsd = tool("cupsd");
    if (cupsd.isEmpty() || tool("lpadmin").isEmpty() || tool("cupsreject").isEmpty()) {
        whyNoServer_ = QStringLiteral("cupsd, lpadmin or cupsreject is not installed (tools/install-deps installs them)");
        return;
    }
    // The free port is asked for before cupsd starts and is then written into its configuration.
    const int port = loopbackSocket(0, false);
    QVERIFY(port > 0);
    const QString root = dir_.path();
    // These are the folders that cups-files.conf names; cupsd does not create them itself.
    for (const char* sub : {"spool", "cache", "state", "tmp", "log"}) QVERIFY(QDir(root).mkpath(QLatin1String(sub)));
    auto writeFile = [&](const QString& name, const QString& text) {
        QFile f(dir_.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    };
    // Listens on loopback only, with no browsing, no authentication and no web interface. Every
    // location and operation is allowed, since the default policy sets no deny.
    writeFile(QStringLiteral("cupsd.conf"),
              QStringLiteral("Listen 127.0.0.1:%1\nBrowsing No\nDefaultAuthType None\nWebInterface No\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(port));
    // Every path is kept under the temporary root. FileDevice Yes allows the file: device URI that
    // the queue below uses.
    writeFile(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1\nStateDir %1/state\nCacheDir %1/cache\nRequestRoot %1/spool\nTempDir %1/tmp\n"
                             "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                             "Printcap %1/printcap\nFileDevice Yes\n")
                  .arg(root));
    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground as this process's child, so terminate() in cleanup reaches
    // it.
    cupsd_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), dir_.filePath(QStringLiteral("cupsd.conf")),
                         QStringLiteral("-s"), dir_.filePath(QStringLiteral("cups-files.conf"))});
    auto listening = [&] { return loopbackSocket(port, true) == port; };
    // Polls for up to 30 seconds until cupsd either exits or accepts a connection on the port.
    QTRY_VERIFY_WITH_TIMEOUT(cupsd_.state() == QProcess::NotRunning || listening(), 30000);
    // If it exited, its output and the last 500 bytes of its error log become the reason to skip.
    if (cupsd_.state() == QProcess::NotRunning) {
        QFile log(dir_.filePath(QStringLiteral("log/error_log")));
        log.open(QIODevice::ReadOnly);
        whyNoServer_ = QStringLiteral("cupsd could not start here as user %1: %2 %3")
                           .arg(qEnvironmentVariable("USER"), QString::fromLocal8Bit(cupsd_.readAll()),
                                QString::fromLocal8Bit(log.readAll().right(500)));
        return;
    }
    // Before the first request of this process: the print system's clients
    // read the server's address once.
    qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(port));
    // -E enables the queue and makes it accept jobs, and every job goes to /dev/null.
    const QString made = runTool("lpadmin", {QStringLiteral("-p"), kQueue, QStringLiteral("-E"), QStringLiteral("-v"),
                                             QStringLiteral("file:///dev/null")});
    QVERIFY2(made.isEmpty(), qPrintable(made));
}

void PrinterQueueTest::cleanupTestCase() {
    // A server that never started, or has already exited, needs no stopping.
    if (cupsd_.state() == QProcess::NotRunning) return;
    cupsd_.terminate();  // SIGTERM to the server this test started, by its process id
    // Waits up to 30 seconds after SIGTERM before killing it.
    if (!cupsd_.waitForFinished(30000)) cupsd_.kill();
}

void PrinterQueueTest::queueStateBeforeTheJob_data() {
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QStringList>("reject");  // cupsreject's options; empty: the queue accepts jobs
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("accepting") << kQueue << QStringList() << true << "";
    QTest::newRow("rejecting, with a reason")
        << kQueue << QStringList{QStringLiteral("-r"), QStringLiteral("Out of paper, tray 2")} << true
        << "it is not accepting jobs (Out of paper, tray 2)";
    QTest::newRow("rejecting, a reason in Greek")
        << kQueue << QStringList{QStringLiteral("-r"), QStringLiteral("Τελείωσε το χαρτί")} << true
        << "it is not accepting jobs (Τελείωσε το χαρτί)";
    // Calling cupsreject without -r leaves the server's own reason, "Rejecting Jobs".
    QTest::newRow("rejecting, the server's words") << kQueue << QStringList{} << true << "it is not accepting jobs (Rejecting Jobs)";
    // For an unknown queue there is no refusal, and the test ends before printing.
    QTest::newRow("no such queue") << QStringLiteral("NoSuchQueue") << QStringList() << false << "";
}

void PrinterQueueTest::queueStateBeforeTheJob() {
    if (!whyNoServer_.isEmpty()) QSKIP(qPrintable(whyNoServer_));
    QFETCH(QString, queue);
    QFETCH(QStringList, reject);
    QFETCH(bool, known);
    QFETCH(QString, refusal);
    // The "no such queue" row is never rejected, because the rejection applies only to kQueue.
    const bool rejecting = QTest::currentDataTag() != QLatin1String("accepting") && queue == kQueue;
    // The one server's queue keeps its state between rows, so each row first puts it back to
    // accepting.
    QVERIFY(runTool("cupsaccept", {kQueue}).isEmpty());
    if (rejecting) QVERIFY(runTool("cupsreject", reject + QStringList{kQueue}).isEmpty());
    const PrinterQueueState state = printerQueueState(queue);
    QCOMPARE(state.known, known);
    QCOMPARE(printerRefusal(state), refusal);
    if (!known) return;

    // A job to the queue: refused before anything is painted, or taken.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue);
    ReportLayout report(ctx_->tasks(), {1, ReportStyle::Summary, {}, {}, QStringLiteral("1/2/2026")});
    QCOMPARE(report.paginate(), ReportLayout::Outcome::Ready);
    const int jobsBefore = jobsOnQueue();
    int pagesPainted = 0;
    // The callback counts painted pages and always returns true, so printing never stops because
    // of it.
    const Status printed = printReport(report, printer, [&](int, int) { return ++pagesPainted > 0; });
    if (refusal.isEmpty()) {
        QVERIFY2(printed.ok(), qPrintable(printed.text()));
        QCOMPARE(jobsOnQueue(), jobsBefore + 1);
    } else {
        QCOMPARE(printed.kind(), Status::Kind::Refused);
        QCOMPARE(printed.text(), refusal);
        QCOMPARE(pagesPainted, 0);
        // A refusal that comes before painting leaves no job on the queue, not even a completed
        // one.
        QCOMPARE(jobsOnQueue(), jobsBefore);
    }
}

// The queue takes jobs when asked, and refuses the job when the toolkit
// hands it over at the end: the refusal is read back, not lost.
void PrinterQueueTest::refusedWhenHandedOver() {
    if (!whyNoServer_.isEmpty()) QSKIP(qPrintable(whyNoServer_));
    QVERIFY(runTool("cupsaccept", {kQueue}).isEmpty());
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(kQueue);
    ReportLayout report(ctx_->tasks(), {1, ReportStyle::Summary, {}, {}, QStringLiteral("1/2/2026")});
    QCOMPARE(report.paginate(), ReportLayout::Outcome::Ready);
    const int jobsBefore = jobsOnQueue();
    const Status printed = printReport(report, printer, [&](int done, int total) {
        // The queue is rejected once the last page is painted, so the refusal comes only when the
        // finished job is submitted.
        if (done == total) runTool("cupsreject", {QStringLiteral("-r"), QStringLiteral("Jammed"), kQueue});
        return true;
    });
    // A refusal at submission is reported as Io, unlike the Refused kind given when the check
    // happens before painting.
    QCOMPARE(printed.kind(), Status::Kind::Io);
    QCOMPARE(printed.text(), QStringLiteral("it is not accepting jobs (Jammed)"));
    // The refused job never reaches the queue, so the count is unchanged.
    QCOMPARE(jobsOnQueue(), jobsBefore);
}

// Printed from the Reports menu (no preview) on the program's printer: the
// box says so before the pass over the tasks; from the preview's Print, the
// same box.
void PrinterQueueTest::userIsToldNamingPrinterAndReason() {
    if (!whyNoServer_.isEmpty()) QSKIP(qPrintable(whyNoServer_));
    QVERIFY(runTool("cupsaccept", {kQueue}).isEmpty());
    // The queue rejects jobs for the whole test, with "Out of toner" as its reason.
    QVERIFY(runTool("cupsreject", {QStringLiteral("-r"), QStringLiteral("Out of toner"), kQueue}).isEmpty());
    // Both paths below print on the program's printer, so it is pointed at the rejecting queue.
    programPrinter().setPrinterName(kQueue);
    const QString expected = QStringLiteral("The report could not be printed on %1: it is not accepting jobs (Out of toner).").arg(kQueue);
    {
        // Records the names of the windows shown while it is alive.
        ShownWindows shown;
        SeenMessage seen;
        // Answers the next message box with Ok and captures its name and text.
        answerMessage(QMessageBox::Ok, &seen);
        RPTPrintDetail(*ctx_, 1, 0, {}, {}, nullptr);
        QCOMPARE(seen.name, QStringLiteral("PrintFailed"));
        QCOMPARE(seen.text, expected);
        // The progress window never appears, because the refusal comes before the pass over the
        // tasks.
        QVERIFY(!shown.names.contains(QStringLiteral("ReportProgress")));
    }
    {
        ReportLayout report(ctx_->tasks(), {1, ReportStyle::Detail, {}, {}, QStringLiteral("1/2/2026")});
        QCOMPARE(report.paginate(), ReportLayout::Outcome::Ready);
        SeenMessage seen;
        answerMessage(QMessageBox::Ok, &seen);
        // This path must produce the same message box, with the same text, as the Reports menu
        // path above.
        printOrOfferPdf(report, nullptr, false);
        QCOMPARE(seen.name, QStringLiteral("PrintFailed"));
        QCOMPARE(seen.text, expected);
    }
}

QTEST_MAIN(PrinterQueueTest)
#include "tst_printer_queue.moc"
