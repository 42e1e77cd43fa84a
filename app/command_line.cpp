#include "app/command_line.h"

#include "app/startup.h"
#include "data/context.h"
#include "data/profile.h"
#include "reports/report_layout.h"
#include "reports/report_painter.h"
#include "reports/rpt_print.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

namespace ostrelin {
namespace {

int fail(const QString& line) {
    std::fprintf(stderr, "ostrelin: %s\n", qPrintable(line));
    return 1;
}

}  // namespace

bool wantsCommandLine(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--report" || a.startsWith("--report=") || a == "--help" || a == "-h" || a == "--version" || a == "-v")
            return true;
    }
    return false;
}

int runCommandLine(int argc, char* argv[]) {
    // No window opens: the report needs fonts only, which need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("ostrelin"));
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ostrelin task manager: writes a task report as a PDF."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption report(QStringLiteral("report"), QStringLiteral("Report style: detail or summary."), QStringLiteral("style"));
    const QCommandLineOption order(QStringLiteral("order"),
                                   QStringLiteral("Report order: 1 Priority, 2 Due Date, 3 Status, 4 Category, 5 Company, 6 Owner, 7 Description."),
                                   QStringLiteral("1..7"));
    const QCommandLineOption filter(QStringLiteral("filter"), QStringLiteral("Filter expression, e.g. \"TMS:Status = 2 AND TMS:Owner = 'Smith'\"."),
                                    QStringLiteral("expression"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), QStringLiteral("The PDF file to write."), QStringLiteral("file"));
    parser.addOptions({report, order, filter, pdf});
    parser.addPositionalArgument(QStringLiteral("database"), QStringLiteral("Task database to read (default: the one in use)."),
                                 QStringLiteral("[DATABASE]"));
    parser.process(app);  // --help and --version end here

    const QString style = parser.value(report);
    if (style != QLatin1String("detail") && style != QLatin1String("summary"))
        return fail(QStringLiteral("--report must be detail or summary"));
    bool numeric = false;
    const int orderNumber = parser.value(order).toInt(&numeric);
    if (!numeric || !isReportOrder(orderNumber)) return fail(QStringLiteral("--order must be a number from 1 to 7"));
    if (parser.value(pdf).isEmpty()) return fail(QStringLiteral("--pdf names the PDF file to write"));
    if (parser.positionalArguments().size() > 1) return fail(QStringLiteral("only one database may be named"));

    QString database;
    if (!parser.positionalArguments().isEmpty()) {
        database = QFileInfo(parser.positionalArguments().constFirst()).absoluteFilePath();
    } else {
        const ProgramFiles files = locateProgramFiles(QCoreApplication::applicationDirPath());
        database = PrivateProfile(files.settingsFile).value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")).trimmed();
        if (database.isEmpty()) database = files.defaultDatabase;
    }
    // Only read: a missing or foreign file is never created or changed.
    QString why;
    if (inspectDatabaseFile(database, &why) != FileKind::TaskDatabase)
        return fail(QStringLiteral("%1 cannot be opened as a task database%2").arg(database, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink messages;
    WindowContext context(messages, paths);
    if (!context.tasks().open(OpenMode::ReadOnly))
        return fail(QStringLiteral("%1 cannot be opened: %2").arg(database,
                    messages.messages.empty() ? context.tasks().lastError() : messages.messages.back().text));

    const QString expression = parser.value(filter);
    std::unique_ptr<ReportLayout> layout;
    try {
        // The title is built from the expression as the picker builds it from its choices.
        layout = std::make_unique<ReportLayout>(
            context.tasks(), ReportRequest{orderNumber, style == QLatin1String("detail") ? ReportStyle::Detail : ReportStyle::Summary,
                                           expression, expression.trimmed().isEmpty() ? QStringLiteral("NONE") : QLatin1Char(' ') + expression.trimmed(),
                                           reportDateStamp()});
    } catch (const FilterError& e) {
        return fail(QStringLiteral("the filter cannot be read at character %1: %2").arg(e.position() + 1).arg(e.message()));
    }
    if (layout->paginate() != ReportLayout::Outcome::Ready) return fail(QStringLiteral("no task matches the report"));
    QString error;
    if (!writeReportPdf(*layout, parser.value(pdf), &error))
        return fail(QStringLiteral("%1 cannot be written: %2").arg(parser.value(pdf), error));
    return 0;
}

}  // namespace ostrelin
