// bench_reports: the reports on a large task database.
//
//   bench_reports FILE [--rounds N]
//     Summary and detail reports by due date and by category, with no filter
//     and with a status and category filter, as the preview runs them: the
//     time to page 1 painted (the sqlite3 tool reading that page's rows in
//     the same order beside it), then to the end of the pass (the tool
//     reading every row of the report in the same order beside it), a middle
//     and the last page; the peak memory of each run above what the process
//     held before it, and what it still holds once the report is gone.
//
//   bench_reports --pdf FILE --floor PDF_FLOOR [--program OSTRELIN] [--rounds N]
//     The summary report by due date written by `ostrelin --report ... --pdf`
//     beside the toolkit's floor program drawing as many summary lines.
//
//   bench_reports --outline PDF [--bookmarks N] [--rounds N]
//     The bookmarks a report's PDF gets: the time to read the structure of
//     the PDF as the writer left it (cut at its first end, should PDF have
//     bookmarks already) from the file and make the update, for N bookmarks
//     spread over its pages (default: one per page).
//
// Runs are interleaved round by round; the tables give medians.
#include "bench/bench_support.h"
#include "data/store/context.h"
#include "reports/report_layout.h"
#include "reports/pdf_outline.h"
#include "reports/report_painter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>

using namespace ostrelin;
using namespace ostrelin::bench;

namespace {

// A page as the preview shows it at page width in a window about 900 pixels wide.
void paintOnScreen(const Page& page) {
    static QImage image(850, 1100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(0.1, 0.1);
    paintPage(painter, page);
}

double seconds(const std::function<void()>& work) {
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e9;
}

struct Case {
    QString name;
    ReportStyle style;
    int order;
    QString filter;
};

struct Samples {
    std::vector<double> pageOne, sqlitePageOne, pass, sqlitePass, last, middle, peak, kept;
    int pages = 0;
};

// "median (least-most)" of a set of timings in milliseconds, or of megabytes.
QString spread(const std::vector<double>& values, double scale = 1000) {
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("%1 (%2-%3)").arg(median(values) * scale, 0, 'f', 1).arg(*least * scale, 0, 'f', 1).arg(*most * scale, 0, 'f', 1);
}

std::vector<double> ratios(const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> r;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) r.push_back(ours[i] / theirs[i]);
    return r;
}

int benchReports(const QString& file, int rounds) {
    RecordingSink sink;
    DatabasePaths paths;
    paths.setFileName(file);
    WindowContext ctx(sink, paths);
    TasksTable& tasks = ctx.tasks();
    if (!tasks.openWithRelations()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
        return 1;
    }
    // The filter: Active tasks of the first category of the lookup table.
    ctx.category().clear();
    Reader<LookupRecord> firstCategory(ctx.category(), ctx.category().def().key(QStringLiteral("CategoryKey")));
    firstCategory.startAtBeginning();
    firstCategory.next();
    const QString filtered = QStringLiteral("TMS:Status = 2 AND TMS:Category = '%1'").arg(ctx.category().buffer().Value);

    std::vector<Case> cases;
    for (ReportStyle style : {ReportStyle::Summary, ReportStyle::Detail})
        for (int order : {2, 4})
            for (const QString& filter : {QString(), filtered})
                cases.push_back({QStringLiteral("%1 by %2%3")
                                     .arg(style == ReportStyle::Summary ? QStringLiteral("summary") : QStringLiteral("detail"),
                                          order == 2 ? QStringLiteral("due date") : QStringLiteral("category"),
                                          filter.isEmpty() ? QString() : QStringLiteral(", status+category")),
                                 style, order, filter});

    std::printf("%lld tasks in %s; filter: %s; %d rounds, medians with (least-most)\n", static_cast<long long>(tasks.count()),
                qPrintable(file), qPrintable(filtered), rounds);
    std::printf("resident before the reports: VmRSS %.1f MB\n\n", statusMegabytes("VmRSS"));

    // The sqlite3 tool reads what the report reads: every field of its rows,
    // in the same key order.
    const TableDef& def = tasks.def();
    QStringList cols{QStringLiteral("rowid")};
    for (const auto& c : def.columns) cols << c.name;
    const auto selectOf = [&](const Case& c) {
        const KeyDef& key = reportKey(reportOrder(c.order));
        const Filter filter = Filter::parse(c.filter);
        QString where = def.keyCondition(key);
        if (!filter.isEmpty()) where += QStringLiteral(" AND (%1)").arg(inlined(filter.sql(), filter.parameters()));
        return QStringLiteral("SELECT %1 FROM Tasks WHERE %2 ORDER BY %3, rowid")
            .arg(cols.join(QStringLiteral(", ")), where, def.keyColumns(key).join(QStringLiteral(", ")));
    };

    std::map<QString, Samples> samples;
    for (int round = 0; round < rounds; ++round) {
        for (const Case& c : cases) {
            Samples& s = samples[c.name];
            const QString select = selectOf(c);
            std::unique_ptr<ReportLayout> report;
            resetPeakMemory();
            const double before = statusMegabytes("VmRSS");
            QElapsedTimer t;
            t.start();
            report = std::make_unique<ReportLayout>(tasks, ReportRequest{c.order, c.style, c.filter, QStringLiteral("NONE"),
                                                                         QStringLiteral("12/12/2026"), {}});
            // As the preview runs it: the count beside the pass, page 1 painted
            // once it is laid out, the pass carried on after it.
            report->beginPass(true);
            while (report->readyPages() < 1 && report->passOn(256, 1)) {}
            if (report->readyPages() < 1) {
                std::fprintf(stderr, "%s: no page\n", qPrintable(c.name));
                return 1;
            }
            const Page first = report->page(0);
            paintOnScreen(first);
            s.pageOne.push_back(t.nsecsElapsed() / 1e9);
            while (report->passOn(1024)) {}
            s.pass.push_back(t.nsecsElapsed() / 1e9);
            s.pages = report->pageCount();
            s.middle.push_back(seconds([&] { paintOnScreen(report->page(report->pageCount() / 2)); }));
            s.last.push_back(seconds([&] { paintOnScreen(report->page(report->pageCount() - 1)); }));
            s.peak.push_back(statusMegabytes("VmHWM") - before);
            const qint64 reported = report->taskCount();
            report.reset();
            s.kept.push_back(statusMegabytes("VmRSS") - before);
            // The tool's side, by turns with ours: page 1's rows, then all of them.
            const int firstRows = int(first.findAll(QStringLiteral("?TMS:TaskDescription")).size());
            s.sqlitePageOne.push_back(sqliteOnce(file, QStringLiteral("%1 LIMIT %2;").arg(select).arg(std::max(1, firstRows)), 1));
            s.sqlitePass.push_back(sqliteOnce(file, select + QLatin1Char(';'), 1));
            const qint64 counted = tasks.count(&reportKey(reportOrder(c.order)), Filter::parse(c.filter));
            if (reported != counted)
                std::fprintf(stderr, "%s: the report has %lld tasks, the count %lld\n", qPrintable(c.name),
                             static_cast<long long>(reported), static_cast<long long>(counted));
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    std::printf("| report | pages | page 1 ms | sqlite3 page 1 rows ms | whole pass ms | sqlite3 all rows ms | pass/sqlite3 | "
                "middle page ms | last page ms | peak +MB | kept after +MB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        const Samples& s = samples[c.name];
        std::printf("| %s | %d | %s | %s | %s | %s | %.2f | %s | %s | %s | %s |\n", qPrintable(c.name), s.pages,
                    qPrintable(spread(s.pageOne)), qPrintable(spread(s.sqlitePageOne)), qPrintable(spread(s.pass)),
                    qPrintable(spread(s.sqlitePass)), median(ratios(s.pass, s.sqlitePass)), qPrintable(spread(s.middle)),
                    qPrintable(spread(s.last)), qPrintable(spread(s.peak, 1)), qPrintable(spread(s.kept, 1)));
    }
    return 0;
}

// Wall-clock seconds of a program run to its end; negative when it failed.
double runSeconds(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
    return t.nsecsElapsed() / 1e9;
}

int benchPdf(const QString& file, const QString& floor, const QString& program, int rounds) {
    RecordingSink sink;
    DatabasePaths paths;
    paths.setFileName(file);
    WindowContext ctx(sink, paths);
    if (!ctx.tasks().open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
        return 1;
    }
    // The summary by due date has one line for each task with a due date.
    const qint64 lines = ctx.tasks().count(&reportKey(reportOrder(2)));
    ctx.tasks().close();
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("report.pdf")), theirs = dir.filePath(QStringLiteral("floor.pdf"));
    std::vector<double> oursTimes, floorTimes;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so that neither always finds the caches warm.
        const auto runOurs = [&] {
            oursTimes.push_back(runSeconds(program, {QStringLiteral("--report"), QStringLiteral("summary"), QStringLiteral("--order"),
                                                     QStringLiteral("2"), QStringLiteral("--pdf"), ours, file}));
        };
        const auto runFloor = [&] { floorTimes.push_back(runSeconds(floor, {QString::number(lines), theirs})); };
        if (round % 2) {
            runFloor();
            runOurs();
        } else {
            runOurs();
            runFloor();
        }
        if (oursTimes.back() < 0 || floorTimes.back() < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < oursTimes.size(); ++i) ratios.push_back(oursTimes[i] / floorTimes[i]);
    const double o = median(oursTimes), f = median(floorTimes);
    std::printf("| %-44s | %8s | %8s | %5s | %9s | %9s |\n", "PDF, summary by due date", "ours s", "floor s", "ratio",
                "ours file", "floor file");
    std::printf("| %-44s | %8.2f | %8.2f | %5.2f | %7.1fMB | %7.1fMB |\n",
                qPrintable(QStringLiteral("%1 lines, %2 rounds").arg(lines).arg(rounds)), o, f, median(ratios),
                QFileInfo(ours).size() / 1048576.0, QFileInfo(theirs).size() / 1048576.0);
    return 0;
}

int benchOutline(const QString& pdf, int bookmarkCount, int rounds) {
    QFile whole(pdf);
    if (!whole.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(pdf));
        return 1;
    }
    const QByteArray bytes = whole.readAll();
    const qsizetype firstEnd = bytes.indexOf("%%EOF\n");
    if (firstEnd < 0) {
        std::fprintf(stderr, "%s has no end\n", qPrintable(pdf));
        return 1;
    }
    QTemporaryDir dir;
    // Read as the writer's file is read back: each read one pread.
    QFile file(dir.filePath(QStringLiteral("plain.pdf")));
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || file.write(bytes.constData(), firstEnd + 6) != firstEnd + 6 || !file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {file.fileName()});
    info.waitForFinished(-1);
    const QRegularExpressionMatch pagesLine =
        QRegularExpression(QStringLiteral("Pages: +([0-9]+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
    const int pages = pagesLine.captured(1).toInt();
    if (pages <= 0) {
        std::fprintf(stderr, "pdfinfo cannot read %s\n", qPrintable(pdf));
        return 1;
    }
    if (bookmarkCount <= 0) bookmarkCount = pages;
    std::vector<PdfBookmark> bookmarks;
    for (int i = 0; i < bookmarkCount; ++i)
        bookmarks.push_back({QStringLiteral("Company: Ωμέγα %1").arg(i), int(qint64(i) * pages / bookmarkCount), 30});
    std::vector<double> times;
    qint64 reads = 0;
    PdfOutlineUpdate update;
    for (int round = 0; round < rounds; ++round) {
        reads = 0;
        times.push_back(seconds([&] {
            update = pdfOutlineUpdate(file.size(), [&](qint64 offset, qint64 size) {
                ++reads;
                QByteArray read(size, Qt::Uninitialized);
                return ::pread(file.handle(), read.data(), size_t(size), off_t(offset)) == size ? read : QByteArray();
            }, bookmarks);
        }));
        if (!update.refused.isEmpty()) {
            std::fprintf(stderr, "refused: %s\n", qPrintable(update.refused));
            return 1;
        }
    }
    std::printf("| %-28s | %7s | %9s | %7s | %9s | %9s |\n", "PDF", "pages", "bookmarks", "reads", "update", "median ms");
    std::printf("| %-28s | %7d | %9d | %7lld | %7.1fKB | %9.1f |\n", qPrintable(QFileInfo(pdf).fileName().left(28)), pages,
                bookmarkCount, static_cast<long long>(reads), update.bytes.size() / 1024.0, median(times) * 1000);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const auto option = [&](const char* name, const QString& fallback = {}) {
        const qsizetype i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 ? args.value(i + 1) : fallback;
    };
    const int rounds = std::max(1, option("--rounds", QStringLiteral("3")).toInt());
    if (const QString outline = option("--outline"); !outline.isEmpty())
        return benchOutline(outline, option("--bookmarks", QStringLiteral("0")).toInt(), rounds);
    const QString pdf = option("--pdf");
    if (!pdf.isEmpty()) {
        const QString floor = option("--floor");
        if (floor.isEmpty()) {
            std::fprintf(stderr, "usage: bench_reports --pdf FILE --floor PDF_FLOOR [--program OSTRELIN] [--rounds N]\n");
            return 2;
        }
        const QString program =
            option("--program", QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../ostrelin")));
        return benchPdf(pdf, floor, program, rounds);
    }
    if (args.isEmpty() || args.front().startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: bench_reports FILE [--rounds N]\n"
                             "       bench_reports --pdf FILE --floor PDF_FLOOR [--program OSTRELIN] [--rounds N]\n"
                             "       bench_reports --outline PDF [--bookmarks N] [--rounds N]\n");
        return 2;
    }
    return benchReports(args.front(), rounds);
}
