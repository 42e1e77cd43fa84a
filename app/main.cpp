#include "app/command_line.h"
#include "app/sync_command.h"
#include "app/frame.h"
#include "app/startup.h"
#include "data/store/context.h"
#include "data/settings/database_paths.h"
#include "ui/message_box_sink.h"

#include <QApplication>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Without a runtime folder (cron, a service, su) the toolkit picks one itself
// and warns on stderr, which a successful run must keep clean: the same
// private folder is made and named here, so there is nothing to warn about.
void ensureRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    const QByteArray folder = QByteArray("/tmp/runtime-") + QByteArray::number(::getuid());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return;
    struct stat st {};
    // Only a folder that is ours alone will do; otherwise the toolkit says why.
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) return;
    qputenv("XDG_RUNTIME_DIR", folder);
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace ostrelin;
    ensureRuntimeFolder();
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
    case CommandLine::Kind::Sync:
        return runSync(argc, argv, line);
    case CommandLine::Kind::SyncSetup:
        return runSyncSetup(argc, argv, line);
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
    if (messages.fatalShown()) return EXIT_FAILURE;  // met while the frame was made
    const int result = QApplication::exec();
    if (messages.fatalShown()) return EXIT_FAILURE;
    startup.finish();
    return result;
}
