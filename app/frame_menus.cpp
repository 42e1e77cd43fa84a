// The frame's menu bar, toolbar and Window menu.
#include "app/frame.h"
#include "app/reminders.h"
#include "app/startup.h"
#include "browse/browse_tasks.h"
#include "data/settings/recent_databases.h"
#include "forms/browse_lookup.h"
#include "reports/report_kind.h"
#include "reports/rpt_print.h"
#include "ui/dialog_units.h"
#include "ui/edit_commands.h"
#include "ui/help.h"

#include <QApplication>
#include <QFileInfo>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace ostrelin {
namespace {

// Makes a menu whose own object and menu action share one object name, so a lookup by that name
// finds either of them. The status tip goes on the menu action, where the status bar reads it when
// the menu is highlighted. A null bar leaves the menu unattached; submenus are built this way, and
// the caller adds them with addMenu.
QMenu* menu(QWidget* parent, QMenuBar* bar, const char* name, const QString& text, const QString& status) {
    auto* m = new QMenu(text, parent);
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setStatusTip(status);
    if (bar) bar->addMenu(m);
    return m;
}

// Adds a named action with its status tip and connects its triggered signal to the slot, with the
// receiver as context so the connection ends when the receiver is destroyed. The slot may be a
// member function or a lambda; a lambda taking a bool gets the checked state. The action is
// returned so the caller can add a shortcut or make it checkable.
template <class Receiver, class Slot>
QAction* item(QMenu* m, const char* name, const QString& text, const QString& status, Receiver* receiver, Slot slot) {
    QAction* a = m->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    a->setStatusTip(status);
    QObject::connect(a, &QAction::triggered, receiver, slot);
    return a;
}

// Keeps a one-unit line across the top edge of the toolbar.
class TopLine : public QFrame {
public:
    // The line is a child of the toolbar, so the toolbar owns it and deletes it. It filters the
    // bar's own events so it can follow the bar's size.
    explicit TopLine(QToolBar* bar) : QFrame(bar) {
        setObjectName(QStringLiteral("?TBLine"));
        setFrameStyle(QFrame::HLine | QFrame::Plain);
        setFixedHeight(1);
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // On every resize of the bar the line is stretched to the bar's new width at its top edge.
        // Returning false lets the bar still handle the resize itself.
        if (event->type() == QEvent::Resize) setGeometry(0, 0, static_cast<QWidget*>(watched)->width(), 1);
        return false;
    }
};

}  // namespace

// Builds File, Edit, Browse, Task, Reports, Window and Help in that order. The Task menu reads
// reminders_ and fillWindowMenu uses workspace_, so both must be set before this runs.
void Main::buildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = menu(this, bar, "?FileMenu", QStringLiteral("&File"), QStringLiteral("File Menu"));
    item(file, "?FileNewTaskDatabase", QStringLiteral("&New Task Database..."), QStringLiteral("Create new Task Database"), this, &Main::newTaskDatabase);
    item(file, "?FileOpenTaskDatabase", QStringLiteral("&Open Task Database..."), QStringLiteral("Open existing Task Database"), this, &Main::openTaskDatabase)
        ->setShortcut(QKeySequence::Open);
    QMenu* recent = menu(this, nullptr, "?FileOpenRecent", QStringLiteral("Open &Recent"), QStringLiteral("Open a task database opened before"));
    file->addMenu(recent);
    // Open Recent is refilled each time it is about to show, so the list matches the stored
    // settings and the files on disk. It is also filled once here, so it holds items before it is
    // first shown.
    connect(recent, &QMenu::aboutToShow, this, [this, recent] { fillRecentMenu(recent); });
    fillRecentMenu(recent);
    file->addSeparator();
    item(file, "?FileArchiveTasks", QStringLiteral("&Archive Tasks..."), QString(), this, &Main::archiveTasks);
    item(file, "?FileExportTasks", QStringLiteral("&Export Tasks..."), QStringLiteral("Write the tasks to a CSV or iCalendar file"), this, &Main::exportTasks);
    item(file, "?FileImportTasks", QStringLiteral("&Import Tasks..."), QStringLiteral("Add the tasks of a CSV or iCalendar file"), this, &Main::importTasks);
    file->addSeparator();
    item(file, "?FileSyncSettings", QStringLiteral("S&ync Settings..."), QStringLiteral("Sync this task database with a task collection on a CalDAV server"), this, &Main::syncSettings);
    item(file, "?FileSyncNow", QStringLiteral("Sync &Now"), QStringLiteral("Sync with the server now"), this, &Main::syncNow)->setShortcut(QKeySequence(Qt::Key_F9));
    item(file, "?FileSyncStatus", QStringLiteral("Sync S&tatus..."), QStringLiteral("Conflicts and tasks the server refused"), this, &Main::syncStatus);
    file->addSeparator();
    item(file, "?PrintSetup", QStringLiteral("&Print Setup ..."), QStringLiteral("Setup printer"), this, &Main::printSetup);
    file->addSeparator();
    item(file, "?Exit", QStringLiteral("E&xit"), QStringLiteral("Exit Ostrelin"), this, &QWidget::close)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));  // the toolkit names no quit key on every desktop

    QMenu* edit = menu(this, bar, "?EditMenu", QStringLiteral("&Edit"), QStringLiteral("Edit Menu"));
    // In a text field the keys stay the field's own: it takes them first.
    QAction* undo = item(edit, "?EditUndo", QStringLiteral("&Undo"), QStringLiteral("Take back the last change to the task database"), this, &Main::undoStep);
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = item(edit, "?EditRedo", QStringLiteral("&Redo"), QStringLiteral("Do again what was taken back"), this, &Main::redoStep);
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The Undo and Redo texts are renamed for the steps they would take each time the Edit menu
    // opens, not when the history changes.
    connect(edit, &QMenu::aboutToShow, this, [this, undo, redo] { nameUndoSteps(undo, redo); });
    edit->addSeparator();
    // Cut, Copy and Paste act on whichever field has focus, not on the frame.
    item(edit, "?Cut", QStringLiteral("Cu&t"), QStringLiteral("Remove item to Windows Clipboard"), this, [] { applyToFocusedField(EditCommand::Cut); });
    item(edit, "?Copy", QStringLiteral("&Copy"), QStringLiteral("Copy item to Windows Clipboard"), this, [] { applyToFocusedField(EditCommand::Copy); });
    item(edit, "?Paste", QStringLiteral("&Paste"), QStringLiteral("Paste contents of Windows Clipboard"), this, [] { applyToFocusedField(EditCommand::Paste); });

    QMenu* browse = menu(this, bar, "?BrowseMenu", QStringLiteral("&Browse"), QStringLiteral("Browse Menu"));
    item(browse, "?BrowseTasks", QStringLiteral("&Browse Task Database"), QStringLiteral("Browse Task Database"), this, &Main::startTaskList);
    item(browse, "?BrowseWaitingOn", QStringLiteral("&Waiting On"), QStringLiteral("The tasks waiting on others, by whom, the longest unchanged first"), this, &Main::startWaitingOn);
    browse->addSeparator();
    QMenu* lists = menu(this, nullptr, "?BrowseUpdateLists", QStringLiteral("&Update Lists"), QStringLiteral("Update Lists"));
    browse->addMenu(lists);
    item(lists, "?BrowseUpdateListStaffList", QStringLiteral("O&wner List"), QStringLiteral("Update Owner List"), this, [this] { BrowseOwnerList(context_, this); });
    item(lists, "?BrowseUpdateListCategoryList", QStringLiteral("&Category List"), QStringLiteral("Update Category List"), this, [this] { BrowseCategoryList(context_, this); });
    item(lists, "?BrowseUpdateListsCompanyList", QStringLiteral("Co&mpany List"), QStringLiteral("Update Company List"), this, [this] { BrowseCompanyList(context_, this); });

    // K: Alt+T is the task list's "by Task Description" tab.
    QMenu* task = menu(this, bar, "?TaskMenu", QStringLiteral("Tas&k"), QStringLiteral("Task Menu"));
    // Mark Done needs the open task list for its selection; with no list open, only the status bar
    // answers.
    item(task, "?TaskMarkDone", QStringLiteral("Mark &Done"), QStringLiteral("Set the selected tasks to Completed, closed today"), this, [this] {
        if (BrowseTasks* list = BrowseTasks::openInstance()) list->markSelectedDone();
        else statusBar()->showMessage(QStringLiteral("Open the task list to choose the tasks to mark done."));
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // The lambda takes the checked state: unchecking turns reminders off, and checking turns them
    // on and reminds at once.
    QAction* remind = item(task, "?TaskReminders", QStringLiteral("&Remind of Due Tasks"),
                           QStringLiteral("A desktop notification of the tasks due today and overdue"), this, [this](bool on) {
                               reminders_->setEnabled(on);
                               if (on) reminders_->remindNow();
                           });
    remind->setCheckable(true);
    // setChecked does not emit triggered, so setting the initial state from reminders_ does not
    // run the slot above.
    remind->setChecked(reminders_->enabled());

    QMenu* reports = menu(this, bar, "?ReportMenu", QStringLiteral("&Reports"), QStringLiteral("Reports Menu"));
    // Print (Ctrl+P) opens the picker: that is where a report is printed from.
    item(reports, "?ReportsReportPicker", QStringLiteral("Report &Picker ..."), QStringLiteral("Report Picker"), this, &Main::reportPicker)
        ->setShortcut(QKeySequence::Print);
    reports->addSeparator();
    // A submenu per report kind, an item per order in each: every task in
    // that order, straight to the printer, without a filter.
    for (const ReportKind* kind : reportKinds()) {
        const ReportKindNames& names = kind->names();
        QMenu* submenu = menu(this, nullptr, names.menuObject, QString::fromLatin1(names.menu), QString::fromLatin1(names.menuHint));
        reports->addMenu(submenu);
        for (const ReportOrder& order : reportOrders()) {
            const QString by = QStringLiteral("by ") + order.name();
            // The object name joins the kind's menu object name, "By" and the order name without
            // spaces; an order named "Due Date" adds "ByDueDate".
            const QByteArray itemName = QByteArray(names.menuObject) + "By" + order.name().remove(QLatin1Char(' ')).toLatin1();
            // The item text uses the order's menu name, with its key, while the status tip joins
            // the kind's hint to "by" and the plain order name.
            item(submenu, itemName.constData(), QStringLiteral("by ") + QLatin1String(order.menuName),
                 QLatin1String(names.itemHint) + QLatin1Char(' ') + by, this,
                 [this, style = kind->style(), number = order.number] { RPTPrint(context_, style, number, 0, QString(), QString(), this); });
        }
    }

    // The Window menu lists the current windows, which come and go, so it is rebuilt each time it
    // is about to show.
    windowMenu_ = menu(this, bar, "?WindowMenu", QStringLiteral("&Window"), QStringLiteral("Create and Arrange windows"));
    connect(windowMenu_, &QMenu::aboutToShow, this, &Main::fillWindowMenu);

    QMenu* helpMenu = menu(this, bar, "?HelpMenu", QStringLiteral("&Help"), QStringLiteral("Windows Help"));
    item(helpMenu, "?HelpIndex", QStringLiteral("&Contents"), QStringLiteral("View the help file"), this, &Main::showHelpContents);
    helpMenu->addSeparator();
    item(helpMenu, "?HelpLicence", QStringLiteral("Copyright and &Licence"), QStringLiteral("Who made the program and on what terms"),
         this, [] { HelpWindow::instance().showTopic(kCopyrightTopic); });
    helpMenu->addSeparator();
    item(helpMenu, "?HelpAbout", QStringLiteral("&About Ostrelin"), QString(), this, &Main::showAbout);
    // Filled once here as well, so the menu has its arranging items before it is first opened.
    fillWindowMenu();
}

// Clears the submenu and adds one item per stored recent database, numbered from 1 in the stored
// order.
void Main::fillRecentMenu(QMenu* recent) {
    recent->clear();
    const QStringList files = recentDatabases(startup_.settings());
    int number = 0;
    for (const QString& file : files) {
        ++number;
        // An ampersand in a path is shown, not taken as the item's key.
        QAction* a = recent->addAction(QStringLiteral("&%1 %2").arg(number).arg(QDir::toNativeSeparators(file).replace(QLatin1Char('&'), QStringLiteral("&&"))));
        a->setObjectName(QStringLiteral("?FileOpenRecent%1").arg(number));
        a->setEnabled(QFileInfo::exists(file));  // a file moved or deleted since is greyed
        // The path is captured by value, so each item opens the file it listed when the menu was
        // filled.
        connect(a, &QAction::triggered, this, [this, file] { openNamedDatabase(file); });
    }
    // An empty list shows one disabled "(none)" item, so the submenu is never blank.
    if (files.isEmpty()) recent->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

// Re-adds Tile, Cascade and Arrange Icons, then one checkable item per window in the workspace's
// order. Only the active window's item is checked, and choosing an item makes its window active.
void Main::fillWindowMenu() {
    windowMenu_->clear();
    item(windowMenu_, "?Tile", QStringLiteral("T&ile"), QStringLiteral("Make all open windows visible"), workspace_, &QMdiArea::tileSubWindows);
    item(windowMenu_, "?Cascade", QStringLiteral("&Cascade"), QStringLiteral("Stack all open windows"), workspace_, &QMdiArea::cascadeSubWindows);
    item(windowMenu_, "?Arrange", QStringLiteral("&Arrange Icons"), QStringLiteral("Align all window icons"), this, &Main::arrangeIcons);
    const auto windows = workspace_->subWindowList();
    // The separator appears only when at least one window is open.
    if (!windows.isEmpty()) windowMenu_->addSeparator();
    int number = 0;
    for (QMdiSubWindow* w : windows) {
        QAction* a = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(++number).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == workspace_->activeSubWindow());
        connect(a, &QAction::triggered, workspace_, [this, w] { workspace_->setActiveSubWindow(w); });
    }
}

// Lines the minimized windows up along the bottom edge of the workspace.
void Main::arrangeIcons() {
    // Only minimized windows move. Each is placed with its bottom on the viewport's bottom edge,
    // left to right, and x grows by each one's width. Two minimized windows 160 wide and 30 high
    // in a viewport 400 high go to (0, 370) and (160, 370).
    int x = 0;
    for (QMdiSubWindow* w : workspace_->subWindowList()) {
        if (!w->isMinimized()) continue;
        w->move(x, workspace_->viewport()->height() - w->height());
        x += w->width();
    }
}

// Sizes come from dialog units of this frame. The bar cannot be moved, its height is fixed at 20
// units and it has a 4-unit left margin.
void Main::buildToolBar() {
    const DialogUnits du(*this);
    QToolBar* bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setObjectName(QStringLiteral("Toolbar"));
    bar->setMovable(false);
    bar->setFixedHeight(du.y(20));
    bar->setContentsMargins(du.x(4), 0, 0, 0);
    new TopLine(bar);
    // Each entry gives the object name, tooltip, icon file stem and slot of one button. The stem
    // "open" loads ":/images/icons/open.png" from the resources.
    const struct {
        const char* name;
        const char* tip;
        const char* icon;
        void (Main::*slot)();
    } buttons[] = {
        {"?NewDB", "New Task Database", "new", &Main::newTaskDatabase},
        {"?OpenDB", "Open Task Database", "open", &Main::openTaskDatabase},
        {"?BrowseDB", "Browse Task Database", "browse", &Main::startTaskList},
        {"?Archive", "Archive Tasks", "archive", &Main::archiveTasks},
        {"?ReportPicker", "Report Picker", "print", &Main::reportPicker},
        {"?TBHelp", "Help", "help", &Main::showToolbarHelp},
    };
    for (const auto& b : buttons) {
        // The action has no text, so the button shows only the icon; the tooltip and the
        // accessible name carry its meaning.
        QAction* a = bar->addAction(QIcon(QStringLiteral(":/images/icons/%1.png").arg(QLatin1String(b.icon))), QString());
        a->setObjectName(QString::fromLatin1(b.name));
        a->setToolTip(QString::fromLatin1(b.tip));
        if (b.slot) connect(a, &QAction::triggered, this, b.slot);
        else a->setEnabled(false);  // its window is not part of the program yet
        // The button widget gets the same object name as its action, so either can be found by
        // name. Every button gets the same fixed size of 21 by 14 dialog units.
        QWidget* button = bar->widgetForAction(a);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setAccessibleName(QString::fromLatin1(b.tip));  // the button shows only its icon
        button->setFixedSize(du.x(21), du.y(14));
    }
}

}  // namespace ostrelin
