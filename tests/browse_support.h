#pragma once
// A task list opened in a workspace of its own, on a temporary database,
// with a stand-in task form that records its calls.
#include "browse/browse_tasks.h"
#include "data/settings/profile.h"
#include "test_support.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace ostrelin::test {

// A workspace, a settings file and a database, as the frame would give them.
struct Fixture {
    TempDatabase db;
    PrivateProfile settings{db.dir.filePath(QStringLiteral("Ostrelin.ini"))};
    QMdiArea workspace;
    std::unique_ptr<WindowContext> data = db.context();  // the test's own context
    std::vector<Request> formCalls;
    std::function<void(WindowContext&)> form;  // what the stand-in task form does
    QStringList statusLines;                   // what the list said in the status bar

    Fixture() {
        workspace.resize(1400, 900);
        workspace.show();
        if (!data->tasks().openWithRelations()) qFatal("cannot open");
    }
    ~Fixture() {
        if (BrowseTasks* open = BrowseTasks::openInstance()) delete open->subWindow();
    }
    TaskListHost host() {
        TaskListHost h;
        h.workspace = &workspace;
        h.settings = &settings;
        h.messages = &db.messages;
        h.paths = &db.paths;
        h.showStatus = [this](const QString& text) { statusLines << text; };
        h.updateTask = [this](WindowContext& context, QWidget*) {
            formCalls.push_back(context.takeRequest());
            if (form) form(context);
        };
        return h;
    }
    BrowseTasks* open() {
        BrowseTasks* w = BrowseTasks::start(host());
        if (!w) qFatal("task list did not open");
        return w;
    }
    qint64 add(TaskRecord r) { return insertTask(data->tasks(), r); }
};

}  // namespace ostrelin::test
