// The windows under the desktop's palette, light or dark: every text drawn
// in a colour of its own, or on a surface of fixed colours, stays readable.
// Read from the pixels the windows paint. With OSTRELIN_SHOTS set to a
// folder, the windows are also saved there as pictures to look at.
#include "app/about_box.h"
#include "browse/browse_tasks.h"
#include "browse/browse_waiting_on.h"
#include "browse/task_table_view.h"
#include "data/settings/profile.h"
#include "forms/calendar.h"
#include "forms/update_task.h"
#include "data/store/sync_state.h"
#include "data/store/task_store.h"
#include "gui_support.h"
#include "sync_windows/sync_settings.h"
#include "sync_windows/sync_status.h"
#include "test_support.h"
#include "ui/colours.h"
#include "ui/help.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextBrowser>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <map>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// A fixed dark palette: light grey text on dark greys, blue highlight and links, black highlighted
// text, and mid grey for disabled text in three roles. Roles it does not set keep the values of a
// default-constructed QPalette.
QPalette darkPalette() {
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return p;
}

// The contrast of the text in `rect` of `image` with what is behind it: the
// commonest colour there is the background, the pixel farthest from it the ink.
double inkContrast(const QImage& image, const QRect& rect) {
    // Counts how often each pixel colour appears in the clipped rectangle; the map is ordered by
    // QRgb value.
    std::map<QRgb, int> counts;
    // Clipping keeps pixel() inside the image. A rectangle wholly outside the image leaves the map
    // empty.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y)];
    // An empty area gives 0, which fails every check against kReadable.
    if (counts.empty()) return 0;
    // The background is the most frequent colour. max_element keeps the first maximum, so a tie
    // goes to the lowest QRgb value.
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    // Starting at 1 keeps the result at or above 1 even when the area holds one colour. Every
    // other colour is compared with the background, so a single edge or frame pixel can set the
    // result. For example, dark text pixels (230,230,230) inside a (53,53,53) button give their
    // ratio against that grey.
    double best = 1;
    for (const auto& [colour, n] : counts) best = std::max(best, contrastRatio(QColor(colour), QColor(background)));
    return best;
}

// Processing pending events first lets queued layout and paint work finish before grab(). The
// saved name is "dark-" or "light-" plus the name, chosen by the application palette's Window
// lightness. The dark palette's (53,53,53) is below 128, so it gives "dark". A failed save is
// ignored, and the image is returned either way.
QImage picture(QWidget* window, const QString& name) {
    QApplication::processEvents();
    const QImage image = window->grab().toImage();
    const QString folder = qEnvironmentVariable("OSTRELIN_SHOTS");
    if (!folder.isEmpty()) image.save(QStringLiteral("%1/%2-%3.png").arg(folder, QApplication::palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("dark") : QStringLiteral("light"), name));
    return image;
}

// grab() images are in device pixels, so the control's rectangle in window coordinates is scaled
// by the window's device pixel ratio. For example, at ratio 2 a 30x15 control at (10,20) becomes
// 60x30 at (20,40). QPoint and QSize multiplied by a qreal round to whole pixels.
QRect placeIn(QWidget* window, QWidget* control) {
    const qreal ratio = window->devicePixelRatioF();
    const QRect r(control->mapTo(window, QPoint(0, 0)), control->size());
    return QRect(QPointF(r.topLeft()) .toPoint() * ratio, r.size() * ratio);
}

// Text needs a ratio of 3 at least to be read (large or bold text; the
// common light palette gives about 4 for the red warnings).
constexpr double kReadable = 3.0;

}  // namespace

// Fusion paints with the application palette, so the colours grabbed in each row follow the
// palette that row sets.
class PaletteTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
    void textStaysReadable_data();
    void textStaysReadable();
};

// Each row runs the whole test once: the style's standard palette for light, darkPalette() for
// dark.
void PaletteTest::textStaysReadable_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light palette") << false;
    QTest::newRow("dark palette") << true;
}

// Each block below opens one window under the row's palette, grabs its pixels or reads its
// formats, and checks every text it finds against kReadable.
void PaletteTest::textStaysReadable() {
    QFETCH(bool, dark);
    // The scope guard restores the saved palette however the function leaves, including early
    // returns from failed QVERIFY checks.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    auto restore = qScopeGuard([&] { QApplication::setPalette(before); });

    {   // The month sheet: the month's name and every day number.
        // Opening on a fixed date gives the same month sheet on every run.
        Calendar calendar(nullptr, dayNumber(2027, 3, 15), QStringLiteral("Due Date"));
        calendar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&calendar));
        const QImage image = picture(&calendar, QStringLiteral("calendar"));
        auto* header = calendar.findChild<QLabel*>(QStringLiteral("?Header"));
        QVERIFY(inkContrast(image, placeIn(&calendar, header)) >= kReadable);
        for (auto* day : calendar.findChildren<QPushButton*>()) {
            // Only buttons whose object names start with "?Button" and that show text are
            // measured, so blank cells are skipped.
            if (!day->objectName().startsWith(QLatin1String("?Button")) || day->text().isEmpty()) continue;
            const double c = inkContrast(image, placeIn(&calendar, day));
            QVERIFY2(c >= kReadable, qPrintable(QStringLiteral("day %1: %2").arg(day->text()).arg(c)));
        }
    }
    {   // The about box's blue links.
        // Links are recognised by their underlined font, not by their colour.
        AboutBox about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        const QImage image = picture(&about, QStringLiteral("about"));
        int links = 0;
        for (auto* label : about.findChildren<QLabel*>()) {
            if (!label->font().underline()) continue;
            ++links;
            const double c = inkContrast(image, placeIn(&about, label));
            QVERIFY2(c >= kReadable, qPrintable(QStringLiteral("%1: %2").arg(label->text()).arg(c)));
        }
        // Requiring at least one link stops the loop from passing because it found nothing.
        QVERIFY(links > 0);
    }
    {   // Every help page: each piece of text in its colour on its background.
        // The guard deletes whatever existing() returns when the block ends, so the help window
        // does not outlive this block.
        HelpWindow& help = HelpWindow::instance();
        auto close = qScopeGuard([] {
            if (auto* open = HelpWindow::existing()) delete open;
        });
        auto* browser = help.findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
        // The pages come from the :/help resource folder. More than five are required, so a
        // missing or empty resource fails here.
        const QStringList pages = QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.htm"), QStringLiteral("*.txt")});
        QVERIFY(pages.size() > 5);
        for (const QString& page : pages) {
            help.showTopic(page);
            QVERIFY(QTest::qWaitForWindowExposed(&help));
            // The comparison confirms showTopic landed on the requested page before its text is
            // checked.
            QCOMPARE(help.currentTopic(), page);
            const QColor pageBackground = browser->palette().color(QPalette::Base);
            int pieces = 0;
            // This walk reads the document's formats rather than pixels and visits each fragment
            // of each block. Fragments that are only whitespace have nothing to read and are
            // skipped.
            for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextFragment piece = it.fragment();
                    if (piece.text().trimmed().isEmpty()) continue;
                    ++pieces;
                    const QTextCharFormat f = piece.charFormat();
                    // The ink is the fragment's own foreground, or the browser's Text colour when
                    // none is set. The background is the fragment's, then the block's, then the
                    // browser's Base colour. For example, a coloured fragment with no background
                    // under the dark palette is compared with Base (35,35,35).
                    const QColor ink = f.foreground().style() != Qt::NoBrush ? f.foreground().color()
                                                                              : browser->palette().color(QPalette::Text);
                    const QColor under = f.background().style() != Qt::NoBrush ? f.background().color()
                                         : block.blockFormat().background().style() != Qt::NoBrush ? block.blockFormat().background().color()
                                                                                                    : pageBackground;
                    const double c = contrastRatio(ink, under);
                    QVERIFY2(c >= kReadable, qPrintable(QStringLiteral("%1: \"%2\" %3 on %4: %5")
                                                            .arg(page, piece.text(), ink.name(), under.name()).arg(c)));
                }
            // Each page must contain at least one piece of text.
            QVERIFY(pieces > 0);
            // The picture is taken only to be saved for inspection; the returned image is not
            // used.
            picture(&help, QStringLiteral("help-") + QFileInfo(page).baseName());
        }
    }
    {   // The headings as painted on the contents page, opened under the
        // other palette before the desktop went over to this one.
        const QPalette now = QApplication::palette();
        // The contents page is opened under the opposite palette, and the row's palette is
        // restored afterwards. The headings are then measured from painted pixels, which show what
        // the window displays after the change.
        QApplication::setPalette(dark ? QApplication::style()->standardPalette() : darkPalette());
        HelpWindow& help = HelpWindow::instance();
        auto close = qScopeGuard([] {
            if (auto* open = HelpWindow::existing()) delete open;
        });
        help.showTopic(QString());
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        QApplication::setPalette(now);
        auto* browser = help.findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
        const QImage image = picture(&help, QStringLiteral("help-contents"));
        int headings = 0;
        for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
            // Only heading blocks, those with a nonzero heading level, are measured.
            if (block.blockFormat().headingLevel() == 0) continue;
            ++headings;
            // The block's rectangle in document coordinates is moved by the viewport's position in
            // the help window, then scaled to device pixels like placeIn does.
            const QRectF r = browser->document()->documentLayout()->blockBoundingRect(block);
            const QRect shown = r.toAlignedRect().translated(browser->viewport()->mapTo(&help, QPoint(0, 0)));
            const double c = inkContrast(image, QRect(shown.topLeft() * help.devicePixelRatioF(), shown.size() * help.devicePixelRatioF()));
            QVERIFY2(c >= kReadable, qPrintable(QStringLiteral("heading \"%1\": %2").arg(block.text()).arg(c)));
        }
        // The contents page must contain at least one heading.
        QVERIFY(headings > 0);
    }
    {   // The sync windows: what they say, and a conflict's row.
        // The temporary database holds one task. It is bound for sync and given one conflict on
        // its "Owner" field, so both sync windows have something to show.
        TempDatabase db;
        auto context = db.context();
        QVERIFY(context->tasks().open());
        QVERIFY(TaskStore(*context).addTask(task(QStringLiteral("Contested task"))).ok());
        {
            sql::Connection& c = *context->tasks().connection();
            // The transaction writes the binding and the conflict together, before either window
            // reads the database.
            sql::Transaction tx(c);
            sync::bind(c, QStringLiteral("https://calendar.example.org/alice/tasks/"), QStringLiteral("alice"));
            sync::addConflict(c, context->tasks().buffer().identity.uid, QStringLiteral("Owner"), QStringLiteral("Ann"),
                              QStringLiteral("Bea"), 1765000000000);
            tx.commit();
        }
        // The settings window is given the database file, and its status label is measured.
        SyncSettings settings(db.file());
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        QImage image = picture(&settings, QStringLiteral("sync-settings"));
        auto* said = settings.findChild<QLabel*>(QStringLiteral("?SyncSettingsStatus"));
        QVERIFY(inkContrast(image, placeIn(&settings, said)) >= kReadable);
        SyncStatusWindow status(*context);
        status.show();
        QVERIFY(QTest::qWaitForWindowExposed(&status));
        image = picture(&status, QStringLiteral("sync-status"));
        auto* conflicts = status.findChild<QTableWidget*>(QStringLiteral("?SyncConflicts"));
        // Exactly one conflict row is expected. Column 3 is the cell the failure message calls the
        // conflict's other value.
        QCOMPARE(conflicts->rowCount(), 1);
        const QRect cell = conflicts->visualItemRect(conflicts->item(0, 3));
        // The cell is mapped from the table's viewport into the status window, then scaled to
        // device pixels.
        const QRect shown(conflicts->viewport()->mapTo(&status, cell.topLeft()), cell.size());
        QVERIFY2(inkContrast(image, QRect(shown.topLeft() * status.devicePixelRatioF(), shown.size() * status.devicePixelRatioF())) >= kReadable,
                 "the conflict's other value");
        QVERIFY(inkContrast(image, placeIn(&status, status.findChild<QLabel*>(QStringLiteral("?SyncSummary")))) >= kReadable);
    }
    {   // The task form of an overdue task: its red warning.
        // The task is due three days before today, so its form should show the overdue warning.
        TempDatabase db;
        auto context = db.context();
        QVERIFY(context->tasks().openWithRelations());
        TaskRecord late = task(QStringLiteral("Send the quarterly figures"), QStringLiteral("Home"), QStringLiteral("Ann"),
                               QStringLiteral("Acme"));
        late.DueDate = today() - 3;
        QVERIFY(context->tasks().fetchPosition(insertTask(context->tasks(), late)));
        double warning = 0;
        // UpdateTask opens a modal form. The callback measures the warning while the form is open
        // and then rejects it. If the label is missing or hidden, warning stays 0 and the check
        // below fails.
        whenModalOpens([&](QWidget* form) {
            auto* label = form->findChild<QLabel*>(QStringLiteral("?OverdueWarning"));
            if (label && label->isVisible()) warning = inkContrast(picture(form, QStringLiteral("task-form")), placeIn(form, label));
            qobject_cast<QDialog*>(form)->reject();
        });
        // The Change request is set on the context before UpdateTask runs.
        context->setRequest(Request::Change);
        UpdateTask(*context, nullptr);
        QVERIFY2(warning >= kReadable, qPrintable(QString::number(warning)));
    }
    {   // The task list: overdue due dates and high priorities, white on red.
        // Five high-priority tasks are seeded, due 3 and 1 days ago and 1, 3 and 5 days ahead.
        // Tasks 0, 2 and 4 are waiting: task 0 on one party, tasks 2 and 4 on another. This gives
        // the waiting-on list the two groups checked further down.
        TempDatabase db;
        {
            // The context lives only in this inner block, so it is released before the lists open
            // the same database.
            auto context = db.context();
            QVERIFY(context->tasks().openWithRelations());
            for (int i = 0; i < 5; ++i) {
                TaskRecord t = task(QStringLiteral("Task %1").arg(i), QStringLiteral("Home"), QStringLiteral("Ann"), QStringLiteral("Acme"));
                t.DueDate = today() - 3 + 2 * i;
                t.Priority = 1;  // High
                if (i % 2 == 0) {
                    t.Status = Waiting;
                    t.WaitingOn = i == 0 ? QStringLiteral("Ann") : QStringLiteral("Bob");
                }
                insertTask(context->tasks(), t);
            }
        }
        // The profile file lives in a temporary folder that is removed with it.
        QTemporaryDir dir;
        PrivateProfile settings(dir.filePath(QStringLiteral("Ostrelin.ini")));
        RecordingSink sink;
        QMdiArea workspace;
        // A fixed workspace size keeps the list's layout the same on each run.
        workspace.resize(1000, 500);
        workspace.show();
        QVERIFY(QTest::qWaitForWindowExposed(&workspace));
        BrowseTasks* list = BrowseTasks::start(TaskListHost{&workspace, &settings, &sink, &db.paths, {}});
        QVERIFY(list);
        list->subWindow()->showMaximized();
        const QImage image = picture(&workspace, QStringLiteral("task-list"));
        auto& view = list->list();
        int redCells = 0;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            for (int column = 0; column < view.model()->columnCount(); ++column) {
                const QModelIndex index = view.model()->index(row, column);
                // Only cells whose background brush is exactly (255,0,0) are measured; other
                // backgrounds are skipped.
                if (index.data(Qt::BackgroundRole).value<QBrush>().color() != QColor(255, 0, 0)) continue;
                ++redCells;
                const QRect cell = view.visualRect(index).translated(view.viewport()->mapTo(&workspace, QPoint(0, 0)));
                const double c = inkContrast(image, QRect(cell.topLeft() * workspace.devicePixelRatioF(), cell.size() * workspace.devicePixelRatioF()));
                QVERIFY2(c >= kReadable, qPrintable(QStringLiteral("row %1 column %2: %3").arg(row).arg(column).arg(c)));
            }
        // At least one red cell must exist, so the loop cannot pass on an empty list.
        QVERIFY(redCells > 0);
        // The text of selected rows (cells without colours of their own) on the highlight.
        const auto readable = [&](QAbstractItemView& v, const QImage& shot, const QModelIndex& index) {
            const QRect cell = v.visualRect(index).translated(v.viewport()->mapTo(&workspace, QPoint(0, 0)));
            const double c = inkContrast(shot, QRect(cell.topLeft() * workspace.devicePixelRatioF(), cell.size() * workspace.devicePixelRatioF()));
            QVERIFY2(c >= kReadable, qPrintable(QStringLiteral("%1: %2").arg(index.data().toString()).arg(c)));
        };
        // Rows 1 to 3 are selected across every column. The Category column is then measured, as a
        // column without colours of its own.
        view.selectionModel()->select(QItemSelection(view.model()->index(1, 0), view.model()->index(3, TaskListModel::ColumnCount - 1)),
                                      QItemSelectionModel::ClearAndSelect);
        const QImage selected = picture(&workspace, QStringLiteral("task-list-selected"));
        for (int row = 1; row <= 3; ++row) readable(view, selected, view.model()->index(row, TaskListModel::Category));
        // The search field: its hint while empty, then a search typed and
        // the list it narrowed.
        auto* search = list->findChild<QLineEdit*>(QStringLiteral("?Search"));
        QVERIFY(search);
        // The hint is measured in the first picture, taken while the search field was still empty.
        const double hint = inkContrast(image, placeIn(&workspace, search));
        QVERIFY2(hint >= kReadable, qPrintable(QString::number(hint)));
        search->setText(QStringLiteral("task 3"));
        // QTRY_COMPARE keeps processing events until the search narrows the list to the single
        // task matching "task 3".
        QTRY_COMPARE(list->model().count(), qint64(1));
        const QImage searched = picture(&workspace, QStringLiteral("task-list-searched"));
        const double typed = inkContrast(searched, placeIn(&workspace, search));
        QVERIFY2(typed >= kReadable, qPrintable(QString::number(typed)));
        // Deleting the sub-window closes the task list before the waiting-on list opens in the
        // same workspace.
        delete list->subWindow();

        // The waiting-on list: the parties' lines and their tasks' lines.
        BrowseWaitingOn* waiting = BrowseWaitingOn::start(TaskListHost{&workspace, &settings, &sink, &db.paths, {}});
        QVERIFY(waiting);
        // The list's parent widget is treated as its MDI sub-window and maximised.
        qobject_cast<QMdiSubWindow*>(waiting->parentWidget())->showMaximized();
        QTreeView& tree = waiting->list();
        const QImage shot = picture(&workspace, QStringLiteral("waiting-on"));
        // The two groups are the two waiting parties seeded above.
        QCOMPARE(tree.model()->rowCount(), 2);
        for (int g = 0; g < tree.model()->rowCount(); ++g) {
            const QModelIndex party = tree.model()->index(g, 0);
            // Each party's line is checked, then every task line under it.
            readable(tree, shot, party);
            for (int t = 0; t < tree.model()->rowCount(party); ++t) readable(tree, shot, tree.model()->index(t, 0, party));
        }
        // Deleting the parent widget closes the waiting-on list before the database and profile go
        // out of scope.
        delete waiting->parentWidget();
    }
}

// QTEST_MAIN creates the application object the widgets need and runs each test slot once for
// every data row.
QTEST_MAIN(PaletteTest)
#include "tst_palette.moc"
