#include "app/command_line.h"
#include "app/frame.h"
#include "app/startup.h"
#include "data/context.h"
#include "data/database_paths.h"
#include "ui/message_box_sink.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    if (ostrelin::wantsCommandLine(argc, argv)) return ostrelin::runCommandLine(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrelin"));
    QApplication::setOrganizationName(QStringLiteral("Ostrelin"));

    using namespace ostrelin;
    Startup startup(locateProgramFiles(QApplication::applicationDirPath()), processPaths());
    startup.begin();

    MessageBoxSink messages([&](const Message& m) { return startup.afterFatalFailure(m); });
    WindowContext frameContext(messages);
    Main frame(startup, frameContext);
    // Repair runs once the message box and the window that met the damage are done.
    messages.setRepair([&frame](const QString& path) {
        QMetaObject::invokeMethod(&frame, [&frame, path] { frame.repairDatabase(path); }, Qt::QueuedConnection);
    });
    frame.show();
    const int result = QApplication::exec();
    startup.finish();
    return result;
}
