// bench_reports: the reports on a large task database.
//
//   bench_reports FILE [--rounds N]
//     Summary and detail reports by due date and by category, with no filter
//     and with a status and category filter: the time from the start of a
//     preview to page 1 painted, then to the last page and to a middle page,
//     beside a full read of the same tasks in the same key order (ours, and
//     the sqlite3 tool on the same file); resident memory before and after.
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
    std::vector<double> read, pageOne, last, middle;
    int pages = 0;
    double sqlite = 0;
    double rssGrowth = 0;  // the most any run of this case added to the resident set, MB
};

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

    const double rssBefore = statusMegabytes("VmRSS");
    const double hwmBefore = statusMegabytes("VmHWM");
    std::printf("%lld tasks in %s; filter: %s\n", static_cast<long long>(tasks.count()), qPrintable(file), qPrintable(filtered));
    std::printf("resident before the reports: VmRSS %.1f MB, VmHWM %.1f MB\n\n", rssBefore, hwmBefore);

    std::map<QString, Samples> samples;
    // The sqlite3 tool's read of the same rows, once per case (it is the reference).
    const TableDef& def = tasks.def();
    QStringList cols{QStringLiteral("rowid")};
    for (const auto& c : def.columns) cols << c.name;
    for (const Case& c : cases) {
        const KeyDef& key = reportKey(reportOrder(c.order));
        const Filter filter = Filter::parse(c.filter);
        QString where = def.keyCondition(key);
        if (!filter.isEmpty()) where += QStringLiteral(" AND (%1)").arg(inlined(filter.sql(), filter.parameters()));
        const QString sql = QStringLiteral("SELECT %1 FROM Tasks WHERE %2 ORDER BY %3, rowid")
                                .arg(cols.join(QStringLiteral(", ")), where, def.keyColumns(key).join(QStringLiteral(", ")));
        samples[c.name].sqlite = sqliteSeconds(file, sql, 1);
    }

    for (int round = 0; round < rounds; ++round) {
        for (const Case& c : cases) {
            Samples& s = samples[c.name];
            const KeyDef& key = reportKey(reportOrder(c.order));
            const Filter filter = Filter::parse(c.filter);
            qint64 read = 0;
            s.read.push_back(seconds([&] {
                Reader<TaskRecord> reader(tasks, &key, filter);
                reader.startAtBeginning();
                while (reader.next()) ++read;
            }));
            const double rss = statusMegabytes("VmRSS");
            std::unique_ptr<ReportLayout> report;
            s.pageOne.push_back(seconds([&] {
                report = std::make_unique<ReportLayout>(tasks, ReportRequest{c.order, c.style, c.filter, QStringLiteral("NONE"),
                                                                             QStringLiteral("12/12/2026")});
                // As the preview runs it: with a progress, which takes a count.
                qint64 lastTotal = 0;
                report->paginate([&](qint64, qint64 total) { lastTotal = total; return true; });
                paintOnScreen(report->page(0));
                if (lastTotal != report->taskCount()) std::fprintf(stderr, "%s: progress total %lld\n", qPrintable(c.name), lastTotal);
            }));
            s.pages = report->pageCount();
            s.last.push_back(seconds([&] { paintOnScreen(report->page(report->pageCount() - 1)); }));
            s.middle.push_back(seconds([&] { paintOnScreen(report->page(report->pageCount() / 2)); }));
            s.rssGrowth = std::max(s.rssGrowth, statusMegabytes("VmRSS") - rss);
            if (report->taskCount() != read)
                std::fprintf(stderr, "%s: the report has %lld tasks, the read %lld\n", qPrintable(c.name),
                             static_cast<long long>(report->taskCount()), static_cast<long long>(read));
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    std::printf("| %-36s | %7s | %9s | %9s | %9s | %5s | %7s | %7s | %6s |\n", "report", "pages", "read ms", "sqlite3 ms",
                "page 1 ms", "ratio", "last ms", "middle", "RSS+MB");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", QByteArray(38, '-').constData(), QByteArray(9, '-').constData(),
                QByteArray(11, '-').constData(), QByteArray(12, '-').constData(), QByteArray(11, '-').constData(),
                QByteArray(7, '-').constData(), QByteArray(9, '-').constData(), QByteArray(9, '-').constData(),
                QByteArray(8, '-').constData());
    for (const Case& c : cases) {
        const Samples& s = samples[c.name];
        const double read = median(s.read), one = median(s.pageOne);
        std::printf("| %-36s | %7d | %9.1f | %10.1f | %9.1f | %5.2f | %7.1f | %7.1f | %6.1f |\n", qPrintable(c.name), s.pages,
                    read * 1000, s.sqlite * 1000, one * 1000, one / read, median(s.last) * 1000, median(s.middle) * 1000,
                    s.rssGrowth);
    }
    std::printf("\nresident after the reports: VmRSS %.1f MB (%+.1f), VmHWM %.1f MB (%+.1f)\n", statusMegabytes("VmRSS"),
                statusMegabytes("VmRSS") - rssBefore, statusMegabytes("VmHWM"), statusMegabytes("VmHWM") - hwmBefore);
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
