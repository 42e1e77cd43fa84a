#include "app/frame.h"

#include "app/dialog_units.h"
#include "app/startup.h"
#include "app/window_memory.h"
#include "data/context.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>

namespace ostrelin {

namespace {
const QString kSection = QStringLiteral("Main");
constexpr WindowMemoryOptions kMemory{true, true};
}  // namespace

Main::Main(Startup& startup, WindowContext& context) : startup_(startup), context_(context) {
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Ostrelin"));
    workspace_ = new QMdiArea(this);
    workspace_->setObjectName(QStringLiteral("Workspace"));
    setCentralWidget(workspace_);

    const DialogUnits du(*this);
    resize(du.x(400), du.y(237));
    versionZone_ = new QLabel(QStringLiteral("Ostrelin 1.0"), this);
    versionZone_->setFixedWidth(du.x(50));
    statusBar()->addPermanentWidget(versionZone_);

    // The frame opens maximized unless a saved place says otherwise.
    setWindowState(windowState() | Qt::WindowMaximized);
    restoreWindowPosition(*this, startup_.settings(), kSection, kMemory);
}

bool Main::openDatabase() {
    TasksTable& tasks = context_.tasks();
    const bool opened = tasks.openWithRelations();
    tasks.closeWithRelations();
    return opened;
}

void Main::closeEvent(QCloseEvent* event) {
    rememberWindowPosition(*this, startup_.settings(), kSection, kMemory);
    event->accept();
}

}  // namespace ostrelin
