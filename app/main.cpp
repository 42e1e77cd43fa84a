#include "app/command_line.h"
#include "app/frame.h"
#include "app/startup.h"
#include "data/context.h"
#include "data/database_paths.h"
#include "ui/message_box_sink.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    using namespace ostrelin;
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // Read before any application object exists: a wrong line needs no display.
    const CommandLine line = parseCommandLine(arguments);
    switch (line.kind) {
    case CommandLine::Kind::Help:
    case CommandLine::Kind::Version:
        std::fprintf(stdout, "%s\n", qPrintable(line.text));
        return 0;
    case CommandLine::Kind::Error:
        std::fprintf(stderr, "ostrelin: %s\nTry 'ostrelin --help' for more information.\n", qPrintable(line.text));
        return 2;
    case CommandLine::Kind::Report:
        return runReport(argc, argv, line);
    case CommandLine::Kind::Export:
        return runExport(argc, argv, line);
    case CommandLine::Kind::Import:
        return runImport(argc, argv, line);
    case CommandLine::Kind::Window:
        break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrelin"));
    QApplication::setOrganizationName(QStringLiteral("Ostrelin"));
    QApplication::setApplicationVersion(QStringLiteral(OSTRELIN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.ostrelin.Ostrelin"));

    Startup startup(locateProgramFiles(QApplication::applicationDirPath()), processPaths());
    startup.begin();

    MessageBoxSink messages([&](const Message& m) { return startup.afterFatalFailure(m); });
    WindowContext frameContext(messages);
    Main frame(startup, frameContext);
    // A database named on the command line is taken as Open Task Database takes one.
    if (!line.database.isEmpty()) frame.setStartDatabase(line.database);
    // Repair runs once the message box and the window that met the damage are done.
    messages.setRepair([&frame](const QString& path) {
        QMetaObject::invokeMethod(&frame, [&frame, path] { frame.repairDatabase(path); }, Qt::QueuedConnection);
    });
    frame.show();
    const int result = QApplication::exec();
    startup.finish();
    return result;
}
