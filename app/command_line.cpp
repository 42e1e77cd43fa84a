/*
 * Turns the program's arguments into a CommandLine, and runs the commands that need no main
 * window: a PDF report, a task export and a task import. parseCommandLine removes Qt's own
 * options, then checks which commands and options may go together; it returns an Error line
 * instead of printing anything. Each run function makes its own application object and checks the
 * values parseCommandLine left unchecked. It then finds the database through existingDatabase and
 * opens the tasks. Results go to stdout and failures to stderr through fail, with exit status 0
 * when done, 1 on failure and 3 for an import that skipped rows.
 */
#include "app/command_line.h"

#include "app/startup.h"
#include "data/store/context.h"
#include "data/settings/output_file.h"
#include "data/core/printable_text.h"
#include "data/settings/profile.h"
#include "data/exchange/task_export.h"
#include "data/exchange/task_import.h"
#include "reports/report_layout.h"
#include "reports/report_painter.h"
#include "reports/rpt_print.h"
#include "ui/printing.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

namespace ostrelin {
namespace {

// Every failure goes through here: the line is written to stderr after the program name, and the
// returned 1 is the exit status that callers hand straight back.
int fail(const QString& line) {
    std::fprintf(stderr, "ostrelin: %s\n", qPrintable(line));
    return 1;
}

// The options QGuiApplication and QApplication take for themselves, written
// with one dash or two; those in the first list take a value (next argument or after '=').
const QStringList kQtValueOptions{"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                  "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "display"};
const QStringList kQtFlagOptions{"reverse", "widgetcount", "nograb", "dograb", "testability"};

// Removes Qt's options so that QCommandLineParser does not reject them as unknown. Argument 0,
// anything not starting with a dash, and "--" itself are kept. A flag option is dropped only when
// written without "=", so "-reverse=1" stays and fails later as unknown. A value option is dropped
// together with its value: "-style Fusion" drops two arguments, "--style=Fusion" one.
QStringList withoutQtOptions(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (i == 0 || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("--")) {
            kept << a;
            continue;
        }
        // One or two leading dashes are stripped alike, so "-platform" and "--platform" both give
        // the name "platform".
        QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0) name.truncate(equals);
        if (kQtFlagOptions.contains(name) && equals < 0) continue;
        if (kQtValueOptions.contains(name)) {
            // When a value option is the last argument, the extra increment runs past the end and
            // the loop simply stops.
            if (equals < 0) ++i;  // the value follows
            continue;
        }
        kept << a;
    }
    return kept;
}

// The database named, or the one in use; false (said on stderr) when it is
// missing or not a task database: such a file is never created or changed.
// "detail or summary": the kinds --report takes.
QString reportKindWords() {
    // Joins the command names of all report kinds as English: one kind gives its name alone, two
    // give "a or b", three give "a, b or c". takeLast needs at least one kind in the list.
    QStringList words;
    for (const ReportKind* kind : reportKinds()) words << QString::fromLatin1(kind->names().command);
    const QString last = words.takeLast();
    return words.isEmpty() ? last : words.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// "1 Priority, 2 Due Date, ...": the orders --order takes.
QString reportOrderList() {
    QStringList orders;
    // Each order is written as its number and then its name, all joined with commas, for the help
    // text of --order.
    for (const ReportOrder& order : reportOrders()) orders << QStringLiteral("%1 %2").arg(order.number).arg(order.name());
    return orders.join(QStringLiteral(", "));
}

int filterFailure(const FilterError& e) {
    // The position is shown counted from 1, so a FilterError at position 0 reads as character 1.
    return fail(QStringLiteral("the filter cannot be read at character %1: %2").arg(e.position() + 1).arg(e.message()));
}

// With no database named, the path comes from the LastDB entry of the OSTRELIN section, read
// through PrivateProfile from the settings file and the shipped settings and then trimmed. If that
// entry is empty, the program's default database is used. The path is written into database even
// when the check fails. Only a file that inspectDatabaseFile reports as a task database passes;
// any reason it gives follows after a colon.
bool existingDatabase(const CommandLine& line, QString& database) {
    database = line.database;
    if (database.isEmpty()) {
        const ProgramFiles files = locateProgramFiles(QCoreApplication::applicationDirPath());
        database = PrivateProfile(files.settingsFile, files.shippedSettings).value(QStringLiteral("OSTRELIN"), QStringLiteral("LastDB")).trimmed();
        if (database.isEmpty()) database = files.defaultDatabase;
    }
    QString why;
    if (inspectDatabaseFile(database, &why) == FileKind::TaskDatabase) return true;
    fail(QStringLiteral("%1 cannot be opened as a task database%2").arg(database, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    return false;
}

// The last message the sink recorded is used as the reason; the table's lastError is used only
// when no message was recorded.
QString openFailure(const RecordingSink& messages, const TableBase& table) {
    return messages.messages.empty() ? table.lastError() : messages.messages.back().text;
}

// An Error line carries only its text; every other field keeps its default.
CommandLine error(const QString& text) {
    CommandLine line;
    line.kind = CommandLine::Kind::Error;
    line.text = text;
    return line;
}

}  // namespace

// The checks run in a fixed order, once parsing has succeeded. Help and then version win over
// everything else. Next come options given more than once, then the sync commands, which exclude
// all the others, then export, import and report, which exclude each other. Options that belong to
// only one command are checked last. The positional arguments are shared: --export and
// --sync-setup take the first one as OUT or USER, and at most one that remains names the database,
// made absolute.
CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Ostrelin task manager.\n\n"
        "With a task database named, opens it as Open Task Database does.\n"
        "With --report, writes a task report as a PDF without opening a window.\n"
        "With --export, writes the tasks to a CSV or iCalendar file: ostrelin --export csv|ics OUT [--filter EXPR] [DATABASE].\n"
        "With --import, adds the tasks of a CSV or iCalendar file to the database: ostrelin --import FILE [DATABASE];\n"
        "a task exported from the database (it carries its Uid) updates that task instead of being added again;\n"
        "rows whose values do not fit are skipped and listed (exit status 3), the others are stored.\n"
        "With --sync-setup, binds the database to a task collection on a CalDAV server: ostrelin --sync-setup URL USER [DATABASE]\n"
        "(the password on standard input). With --sync, syncs the database with it: exit status 0 when synced, 1 when it\n"
        "failed or stopped to ask before deleting many tasks (--allow-deletions lets it go on), 3 when values conflicted."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Shows the version and ends."));
    const QCommandLineOption report(QStringLiteral("report"), QStringLiteral("Report style: %1.").arg(reportKindWords()), QStringLiteral("style"));
    const QCommandLineOption order(QStringLiteral("order"), QStringLiteral("Report order: %1.").arg(reportOrderList()),
                                   QStringLiteral("1..%1").arg(reportOrders().size()));
    const QCommandLineOption filter(QStringLiteral("filter"), QStringLiteral("Filter expression, e.g. \"TMS:Status = 2 AND TMS:Owner = 'Smith'\"."),
                                    QStringLiteral("expression"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), QStringLiteral("The PDF file the report is written to."), QStringLiteral("file"));
    const QCommandLineOption exportTasks(QStringLiteral("export"),
                                         QStringLiteral("Writes the tasks (those the filter selects) to OUT, as csv or ics; the database is only read."),
                                         QStringLiteral("format"));
    const QCommandLineOption importTasks(QStringLiteral("import"), QStringLiteral("Adds the tasks of a CSV or iCalendar file, all in one go."),
                                         QStringLiteral("file"));
    const QCommandLineOption syncSetup(QStringLiteral("sync-setup"), QStringLiteral("Binds the database to the task collection at URL; USER follows."),
                                       QStringLiteral("URL"));
    const QCommandLineOption syncNow(QStringLiteral("sync"), QStringLiteral("Syncs the database with its task collection."));
    const QCommandLineOption allowDeletions(QStringLiteral("allow-deletions"),
                                            QStringLiteral("With --sync: deletes however many tasks the server or this database no longer holds."));
    parser.addOptions({help, version, report, order, filter, pdf, exportTasks, importTasks, syncSetup, syncNow, allowDeletions});
    parser.addPositionalArgument(QStringLiteral("database"),
                                 QStringLiteral("Task database to open (with --report: to read); default: the one in use."),
                                 QStringLiteral("[FILE.tsk]"));

    // Parsing the reduced list means the parser reports only options that neither it nor Qt knows.
    // Its error text becomes an Error line.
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
    // An option given twice would otherwise take its last value without a word.
    for (const QCommandLineOption* once : {&report, &order, &filter, &pdf, &exportTasks, &importTasks})
        if (parser.values(*once).size() > 1)
            return error(QStringLiteral("--%1 may be given once, not %2 times").arg(once->names().constFirst()).arg(parser.values(*once).size()));
    // For --sync-setup and --export the first entry is taken off below, so afterwards files holds
    // only what may name the database.
    QStringList files = parser.positionalArguments();
    if (parser.isSet(syncSetup) || parser.isSet(syncNow)) {
        // The sync commands are checked first, so a mix such as --sync with --report is reported
        // as not going with sync, rather than as a clash among the other commands.
        if (parser.isSet(syncSetup) && parser.isSet(syncNow)) return error(QStringLiteral("--sync-setup and --sync go one at a time"));
        for (const QCommandLineOption* other : {&report, &order, &filter, &pdf, &exportTasks, &importTasks})
            if (parser.isSet(*other)) return error(QStringLiteral("--%1 does not go with --sync or --sync-setup").arg(other->names().constFirst()));
        if (parser.isSet(allowDeletions) && !parser.isSet(syncNow)) return error(QStringLiteral("--allow-deletions belongs to --sync"));
        CommandLine line;
        if (parser.isSet(syncSetup)) {
            line.kind = CommandLine::Kind::SyncSetup;
            line.collection = parser.value(syncSetup);
            // USER is the first positional argument, so "--sync-setup URL" alone, or an empty
            // first argument, is refused. A database named after USER is the second positional
            // argument.
            if (files.isEmpty() || files.constFirst().isEmpty()) return error(QStringLiteral("--sync-setup needs the user: --sync-setup URL USER [DATABASE]"));
            line.user = files.takeFirst();
        } else {
            line.kind = CommandLine::Kind::Sync;
            line.allowDeletions = parser.isSet(allowDeletions);
        }
        // For example, "--sync a.tsk b.tsk" is refused with "not 2".
        if (files.size() > 1) return error(QStringLiteral("only one task database may be named, not %1").arg(files.size()));
        if (!files.isEmpty()) line.database = QFileInfo(files.constFirst()).absoluteFilePath();
        return line;
    }
    // This is checked again outside the sync branch; otherwise --allow-deletions given without
    // --sync would pass unnoticed.
    if (parser.isSet(allowDeletions)) return error(QStringLiteral("--allow-deletions belongs to --sync"));
    // exchange holds the export or import fields until the database is known. Its kind stays
    // Window when neither command is given, which is what the branch further down tests.
    CommandLine exchange;
    if (parser.isSet(exportTasks) && (parser.isSet(importTasks) || parser.isSet(report)))
        return error(QStringLiteral("--export, --import and --report go one at a time"));
    if (parser.isSet(importTasks) && parser.isSet(report)) return error(QStringLiteral("--export, --import and --report go one at a time"));
    if (parser.isSet(exportTasks)) {
        // OUT comes from the positional arguments, because the option's own value is the format.
        // So "--export csv" with no file is refused here, before runExport checks the format.
        if (files.isEmpty() || files.constFirst().isEmpty()) return error(QStringLiteral("--export needs the file to write: --export csv|ics OUT"));
        exchange.kind = CommandLine::Kind::Export;
        exchange.format = parser.value(exportTasks);
        exchange.exchangeFile = QFileInfo(files.takeFirst()).absoluteFilePath();
    } else if (parser.isSet(importTasks)) {
        // Unlike --export, the import file is the option's own value, so an empty value is refused
        // here.
        if (parser.value(importTasks).isEmpty()) return error(QStringLiteral("the name of the file to import is empty"));
        exchange.kind = CommandLine::Kind::Import;
        exchange.exchangeFile = QFileInfo(parser.value(importTasks)).absoluteFilePath();
    }
    // Once OUT has been taken off, more than one remaining argument is an error that lists them
    // all. For example, "a.tsk b.tsk" gives "not 2: a.tsk, b.tsk".
    if (files.size() > 1)
        return error(QStringLiteral("only one task database may be named, not %1: %2")
                         .arg(files.size())
                         .arg(files.join(QStringLiteral(", "))));
    CommandLine line;
    if (!files.isEmpty()) {
        // An empty argument is refused here; otherwise it would be read as the database in use,
        // which is what an empty database field means.
        if (files.constFirst().isEmpty()) return error(QStringLiteral("the task database's name is empty"));
        line.database = QFileInfo(files.constFirst()).absoluteFilePath();
    }
    // A report keeps its values as typed, and only runReport checks them. A missing --order leaves
    // an empty string there.
    if (parser.isSet(report)) {
        line.kind = CommandLine::Kind::Report;
        line.style = parser.value(report);
        line.order = parser.value(order);
        line.filter = parser.value(filter);
        line.pdf = parser.value(pdf);
    } else if (exchange.kind != CommandLine::Kind::Window) {
        if (parser.isSet(order) || parser.isSet(pdf)) return error(QStringLiteral("--order and --pdf belong to --report"));
        if (exchange.kind == CommandLine::Kind::Import && parser.isSet(filter)) return error(QStringLiteral("--filter belongs to --report and --export"));
        line.kind = exchange.kind;
        line.format = exchange.format;
        line.exchangeFile = exchange.exchangeFile;
        line.filter = parser.value(filter);
    } else if (parser.isSet(order) || parser.isSet(filter) || parser.isSet(pdf)) {
        return error(QStringLiteral("--order, --filter and --pdf belong to --report"));
    }
    return line;
}

// The steps run in this order: check the style, the order and the PDF name; find the database;
// check the output target; open the tasks read-only; build the layout, which may throw on a bad
// filter; paginate; write the PDF. Each failure returns 1 through fail.
int runReport(int argc, char* argv[], const CommandLine& line) {
    // No window opens: the report needs fonts only, which need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Ostrelin"));
    QGuiApplication::setOrganizationName(QStringLiteral("Ostrelin"));

    const ReportKind* kind = reportKindNamed(line.style);
    if (!kind) return fail(QStringLiteral("--report must be %1").arg(reportKindWords()));
    bool numeric = false;
    // toInt fails on empty or non-numeric text, so a missing --order or "x" is refused here. A
    // number must also pass isReportOrder.
    const int orderNumber = line.order.toInt(&numeric);
    if (!numeric || !isReportOrder(orderNumber))
        return fail(QStringLiteral("--order must be a number from 1 to %1").arg(reportOrders().size()));
    if (line.pdf.isEmpty()) return fail(QStringLiteral("--pdf names the PDF file to write"));

    QString database;
    if (!existingDatabase(line, database)) return 1;
    // Refused before the pass, so that nothing is read for a file that will not be written.
    const QString pdf = QFileInfo(line.pdf).absoluteFilePath();
    if (const Status target = checkOutputTarget(pdf, database); !target.ok())
        return fail(QStringLiteral("the report was not written: %1").arg(target.text()));
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink messages;
    WindowContext context(messages, paths);
    // The messages sink records what went wrong while opening, and openFailure turns it into the
    // reason shown.
    if (!context.tasks().open(OpenMode::ReadOnly))
        return fail(QStringLiteral("%1 cannot be opened: %2").arg(database, openFailure(messages, context.tasks())));

    const QString& expression = line.filter;
    // The layout is built inside a try because a bad filter expression throws FilterError while it
    // is constructed. The title part is "NONE" for an empty or blank filter, or else a space and
    // the trimmed expression, as in " TMS:Status = 2".
    std::unique_ptr<ReportLayout> layout;
    try {
        // The title is built from the expression as the picker builds it from its choices.
        layout = std::make_unique<ReportLayout>(
            context.tasks(), ReportRequest{orderNumber, kind->style(),
                                           expression, expression.trimmed().isEmpty() ? QStringLiteral("NONE") : QLatin1Char(' ') + expression.trimmed(),
                                           reportDateStamp(), paperOf(QPageLayout(localePageSize(), QPageLayout::Portrait, {}))});
    } catch (const FilterError& e) {
        return filterFailure(e);
    }
    // Any outcome other than Ready or Failed is treated as an empty report and fails with "no task
    // matches the report".
    switch (layout->paginate()) {
    case ReportLayout::Outcome::Ready:
        break;
    case ReportLayout::Outcome::Failed:
        return fail(QStringLiteral("the report was not written: %1").arg(layout->failure()));
    default:
        return fail(QStringLiteral("no task matches the report"));
    }
    if (const Status written = writeReportPdf(*layout, pdf); !written.ok())
        return fail(QStringLiteral("the report was not written: %1").arg(written.text()));
    return 0;
}

// A QCoreApplication is enough here, since no display is needed. The format and the filter are
// checked before any file is looked at, so a bad format or expression fails first. The output
// target is checked before the database is opened read-only.
int runExport(int argc, char* argv[], const CommandLine& line) {
    QCoreApplication app(argc, argv);
    const auto format = exchangeFormatNamed(line.format);
    if (!format) return fail(QStringLiteral("--export must be csv or ics, not \"%1\"").arg(line.format));
    Filter filter;
    try {
        filter = Filter::parse(line.filter);
    } catch (const FilterError& e) {
        return filterFailure(e);
    }
    QString database;
    if (!existingDatabase(line, database)) return 1;
    if (const Status target = checkOutputTarget(line.exchangeFile, database); !target.ok())
        return fail(QStringLiteral("the tasks were not exported: %1").arg(target.text()));
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink messages;
    WindowContext context(messages, paths);
    if (!context.tasks().open(OpenMode::ReadOnly))
        return fail(QStringLiteral("%1 cannot be opened: %2").arg(database, openFailure(messages, context.tasks())));
    // The filter selects which tasks are written. On success the count goes to stdout, as in "12
    // tasks written to /tmp/out.csv".
    const ExportOutcome outcome = exportTasks(context.tasks(), nullptr, filter, *format, line.exchangeFile);
    if (!outcome.status) return fail(QStringLiteral("the tasks were not exported: %1").arg(outcome.status.text()));
    std::fprintf(stdout, "%lld tasks written to %s\n", outcome.tasks, qPrintable(line.exchangeFile));
    return 0;
}

// Unlike report and export, this does not open the tasks itself: importTasks works on the context
// and changes the database. The file name appears in the output lines only through printableText.
int runImport(int argc, char* argv[], const CommandLine& line) {
    QCoreApplication app(argc, argv);
    QString database;
    if (!existingDatabase(line, database)) return 1;
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink messages;
    WindowContext context(messages, paths);
    const ImportSummary summary = importTasks(context, line.exchangeFile);
    // The lines quote the file and its name: their control characters are escaped.
    const QString file = printableText(line.exchangeFile);
    if (!summary.status.ok()) {
        QString why = summary.status.text();
        // When the sink holds a message, the last one is added in brackets after the status text.
        if (!messages.messages.empty()) why += QStringLiteral(" (%1)").arg(messages.messages.back().text);
        return fail(QStringLiteral("nothing was imported from %1: %2").arg(file, why));
    }
    // The counts on stdout; each skipped row on stderr, as FILE:LINE: what is wrong.
    for (const auto& p : summary.problems) std::fprintf(stderr, "%s:%lld: %s\n", qPrintable(file), p.line, qPrintable(p.text));
    for (const QString& l : describeImport(summary, file, ProblemLines::LeftOut)) std::fprintf(stdout, "%s\n", qPrintable(l));
    // The exit status is 3 when any row was skipped, even though the other rows were stored, and 0
    // when every row went in.
    return summary.skipped > 0 ? 3 : 0;
}

// Makes existingDatabase available to other files, with the same stderr message when the check
// fails.
bool commandDatabase(const CommandLine& line, QString& database) { return existingDatabase(line, database); }

}  // namespace ostrelin
