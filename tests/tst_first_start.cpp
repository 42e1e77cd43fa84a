// The frame and the task list on a first start (no settings yet), on the
// screen the test runs on: CTest runs it on screens of 1024 x 768,
// 1366 x 768 and 1920 x 1080 pixels as well as on the offscreen platform's
// own (800 x 800, narrower than the task list).
#include "app/frame.h"
#include "app/startup.h"
#include "browse/browse_tasks.h"
#include "browse/task_table_view.h"
#include "test_support.h"
#include "ui/dialog_units.h"

#include <QApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

QString text(const QRect& r) { return QStringLiteral("%1, %2, %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

// The task list fills the frame's workspace, its controls all inside it,
// and its rows reach the list's right edge through a description column
// wider than the designed one.
void checkListFillsFrame(Main& main) {
    BrowseTasks* list = BrowseTasks::openInstance();
    QVERIFY(list);
    QMdiSubWindow* sub = list->subWindow();
    QVERIFY(sub->isMaximized());
    const QRect room = main.workspace()->viewport()->rect();
    QTRY_COMPARE(sub->geometry(), room);
    QVERIFY2(room.contains(QRect(list->mapTo(main.workspace()->viewport(), QPoint(0, 0)), list->size())),
             qPrintable(text(room) + QStringLiteral(" holds ") + text(list->geometry())));
    auto* close = list->findChild<QPushButton*>(QStringLiteral("?Close"));
    QVERIFY(close && close->isVisible() && !close->visibleRegion().isEmpty());

    TaskTableView& view = list->list();
    const QHeaderView& header = *view.horizontalHeader();
    int rows = 0;
    for (int i = 0; i < header.count(); ++i) rows += header.sectionSize(i);
    QCOMPARE(rows, view.viewport()->width());
    const DialogUnits du(*list);
    QVERIFY2(header.sectionSize(0) > du.x(97), qPrintable(QString::number(header.sectionSize(0))));
}

}  // namespace

class FirstStartTest : public QObject {
    Q_OBJECT
private slots:
    void frameAndListFitTheScreen();
};

void FirstStartTest::frameAndListFitTheScreen() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    qInfo("screen %s", qPrintable(text(screen)));
    QTemporaryDir dir;
    DatabasePaths paths;
    RecordingSink sink;
    Startup startup(locateProgramFiles(keepFilesBesideProgram(dir.path())), paths);
    startup.begin();
    WindowContext context(sink, paths);
    Main main(startup, context);
    main.setSplashEnabled(false);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY(main.isMaximized());  // as the desktop shows a first start
    QTRY_VERIFY(BrowseTasks::openInstance());
    if (BrowseTasks::openInstance()->minimumWidth() > main.workspace()->viewport()->width()) {
        // A screen narrower than the task list at its smallest: the frame
        // takes all of it when restored, and the list shows what fits.
        main.showNormal();
        QTRY_VERIFY(!main.isMaximized());
        QCOMPARE(main.frameGeometry().width(), screen.width());
        QSKIP("the screen is narrower than the task list at its smallest");
    }
    checkListFillsFrame(main);
    const int maximizedDescription = BrowseTasks::openInstance()->list().horizontalHeader()->sectionSize(0);

    // Where the window system does not maximize it, or once the user
    // restores it: most of the screen, all of it on the screen.
    main.showNormal();
    QTRY_VERIFY(!main.isMaximized());
    QVERIFY2(screen.contains(main.frameGeometry()), qPrintable(text(main.frameGeometry())));
    const QSize least = (screen.size() * 4 / 5).boundedTo(screen.size() - (main.frameGeometry().size() - main.size()));
    QVERIFY2(main.width() >= least.width() && main.height() >= least.height(), qPrintable(text(main.geometry())));
    checkListFillsFrame(main);
    QVERIFY(BrowseTasks::openInstance()->list().horizontalHeader()->sectionSize(0) <= maximizedDescription);
    main.close();
}

QTEST_MAIN(FirstStartTest)
#include "tst_first_start.moc"
