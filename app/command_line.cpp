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

// The options QGuiApplication and QApplication take for themselves, written
// with one dash or two; those in the first list take a value (next argument or after '=').
const QStringList kQtValueOptions{"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                  "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "display"};
const QStringList kQtFlagOptions{"reverse", "widgetcount", "nograb", "dograb", "testability"};

QStringList withoutQtOptions(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (i == 0 || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("--")) {
            kept << a;
            continue;
        }
        QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0) name.truncate(equals);
        if (kQtFlagOptions.contains(name) && equals < 0) continue;
        if (kQtValueOptions.contains(name)) {
            if (equals < 0) ++i;  // the value follows
            continue;
        }
        kept << a;
    }
    return kept;
}

CommandLine error(const QString& text) {
    CommandLine line;
    line.kind = CommandLine::Kind::Error;
    line.text = text;
    return line;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Ostrelin task manager.\n\n"
        "With a task database named, opens it as Open Task Database does.\n"
        "With --report, writes a task report as a PDF without opening a window."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Shows the version and ends."));
    const QCommandLineOption report(QStringLiteral("report"), QStringLiteral("Report style: detail or summary."), QStringLiteral("style"));
    const QCommandLineOption order(QStringLiteral("order"),
                                   QStringLiteral("Report order: 1 Priority, 2 Due Date, 3 Status, 4 Category, 5 Company, 6 Owner, 7 Description."),
                                   QStringLiteral("1..7"));
    const QCommandLineOption filter(QStringLiteral("filter"), QStringLiteral("Filter expression, e.g. \"TMS:Status = 2 AND TMS:Owner = 'Smith'\"."),
                                    QStringLiteral("expression"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), QStringLiteral("The PDF file the report is written to."), QStringLiteral("file"));
    parser.addOptions({help, version, report, order, filter, pdf});
    parser.addPositionalArgument(QStringLiteral("database"),
                                 QStringLiteral("Task database to open (with --report: to read); default: the one in use."),
                                 QStringLiteral("[FILE.tsk]"));

    if (!parser.parse(withoutQtOptions(arguments))) return error(parser.errorText());
    if (parser.isSet(help)) {
        CommandLine line;
        line.kind = CommandLine::Kind::Help;
        // Read before any application object exists, the parser does not know the program's name.
        line.text = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("ostrelin")).trimmed();
        return line;
    }
    if (parser.isSet(version)) {
        CommandLine line;
        line.kind = CommandLine::Kind::Version;
        line.text = QStringLiteral("ostrelin " OSTRELIN_VERSION);
        return line;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return error(QStringLiteral("only one task database may be named, not %1: %2")
                         .arg(files.size())
                         .arg(files.join(QStringLiteral(", "))));
    CommandLine line;
    if (!files.isEmpty()) {
        if (files.constFirst().isEmpty()) return error(QStringLiteral("the task database's name is empty"));
        line.database = QFileInfo(files.constFirst()).absoluteFilePath();
    }
    if (parser.isSet(report)) {
        line.kind = CommandLine::Kind::Report;
        line.style = parser.value(report);
        line.order = parser.value(order);
        line.filter = parser.value(filter);
        line.pdf = parser.value(pdf);
    } else if (parser.isSet(order) || parser.isSet(filter) || parser.isSet(pdf)) {
        return error(QStringLiteral("--order, --filter and --pdf belong to --report"));
    }
    return line;
}

int runReport(int argc, char* argv[], const CommandLine& line) {
    // No window opens: the report needs fonts only, which need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Ostrelin"));
    QGuiApplication::setOrganizationName(QStringLiteral("Ostrelin"));

    const QString& style = line.style;
    if (style != QLatin1String("detail") && style != QLatin1String("summary"))
        return fail(QStringLiteral("--report must be detail or summary"));
    bool numeric = false;
    const int orderNumber = line.order.toInt(&numeric);
    if (!numeric || !isReportOrder(orderNumber)) return fail(QStringLiteral("--order must be a number from 1 to 7"));
    if (line.pdf.isEmpty()) return fail(QStringLiteral("--pdf names the PDF file to write"));

    QString database = line.database;
    if (database.isEmpty()) {
        const ProgramFiles files = locateProgramFiles(QCoreApplication::applicationDirPath());
        database = PrivateProfile(files.settingsFile, files.shippedSettings).value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")).trimmed();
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

    const QString& expression = line.filter;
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
    if (!writeReportPdf(*layout, line.pdf, &error))
        return fail(QStringLiteral("%1 cannot be written: %2").arg(line.pdf, error));
    return 0;
}

}  // namespace ostrelin
