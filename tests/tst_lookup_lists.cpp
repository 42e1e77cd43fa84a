// The lookup lists and their add forms: key order, in-place insert and
// change, delete after a question, the locator, enabled states, the single
// instance, Select, and the add form's OK and Cancel.
#include "data/settings/profile.h"
#include "data/core/store_changes.h"
#include "forms/browse_lookup.h"
#include "forms/update_lookup.h"
#include "gui_support.h"
#include "test_support.h"

#include <QHeaderView>
#include <QLabel>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Each test builds its own Fixture, so each starts from an empty temporary database with its own
// settings file. Members initialise in declaration order, so `db` exists before `settings` and
// `context` use its folder and its context factory.
struct Fixture {
    TempDatabase db;
    PrivateProfile settings{db.dir.filePath(QStringLiteral("Ostrelin.ini"))};
    std::unique_ptr<WindowContext> context = db.context();
    // The settings are installed before the category table is opened. If the open fails, qFatal
    // stops the whole test run, not just this test.
    Fixture() {
        setProgramSettings(&settings);
        if (!context->category().open()) qFatal("cannot open");
    }
    // Runs before the members are destroyed, so the program never keeps a pointer to a settings
    // object that is already gone.
    ~Fixture() { setProgramSettings(nullptr); }
    // Clears the buffer first so that no field of the previously read or inserted record goes in
    // with the new value. A failed insert ends the run.
    void add(const QString& value) {
        context->category().clear();
        context->category().buffer().Value = value;
        if (!context->category().insert()) qFatal("insert failed");
    }
    // Reads every record through the table itself rather than through a list window. Sorting
    // without regard to case makes the result depend only on what is stored, not on the table's
    // key order.
    QStringList stored() {
        QStringList values;
        Reader<LookupRecord> r(context->category(), nullptr);
        r.startAtBeginning();
        while (r.next()) values << context->category().buffer().Value;
        values.sort(Qt::CaseInsensitive);
        return values;
    }
};

// Returns column 0 of each row in display order. Unlike `stored()` it is not sorted, so
// comparisons with it check the list's own ordering.
QStringList shown(BrowseLookup* list) {
    QStringList rows;
    for (int r = 0; r < list->list().rowCount(); ++r) rows << list->list().item(r, 0)->text();
    return rows;
}

// Looks up a push button by object name among all descendants. A missing name ends the run with
// the name printed, instead of dereferencing null.
QPushButton* button(QWidget* w, const char* name) {
    auto* b = w->findChild<QPushButton*>(QString::fromLatin1(name));
    if (!b) qFatal("no button %s", name);
    return b;
}

// Runs the category list modally with `steps` once it shows; returns the response.
Response runList(WindowContext& context, Request request, std::function<void(BrowseLookup*)> steps) {
    whenModalOpens([steps](QWidget* w) {
        auto* list = qobject_cast<BrowseLookup*>(w);
        // If the modal window is not a BrowseLookup, the failure returns from the lambda before
        // `steps` runs and prints the window's class name.
        QVERIFY2(list, w->metaObject()->className());
        steps(list);
        // Steps that leave the list open still let the run end. reject() closes the modal list so
        // BrowseCategoryList returns.
        if (list->isVisible()) list->reject();
    });
    // The request decides how the list behaves; for example, Request::Select shows Select and None
    // (see selectRequest).
    context.setRequest(request);
    BrowseCategoryList(context, nullptr);
    return context.response();
}

// Types a value into the row editor that is open and ends the edit with a
// key; with Qt::Key_unknown the focus moves to another control instead, with
// kClickLastRow a click on the list's last row ends it.
constexpr int kClickLastRow = -1;
// Overload for an int end key. Call sites that pass `true` or `false` pick the bool overload
// below; Qt key codes and kClickLastRow pick this one.
void typeInPlace(BrowseLookup* list, const QString& text, int endKey) {
    QLineEdit* editor = nullptr;  // the row's editor: editors of earlier edits are hidden, awaiting deletion
    for (auto* e : list->list().findChildren<QLineEdit*>())
        if (e->isVisible()) editor = e;
    QVERIFY(editor);
    // Selecting all first makes the typed text replace the row's current value, for example "Home"
    // when a row is changed, instead of being inserted into it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    if (endKey == Qt::Key_unknown) {
        // No key is pressed here. Moving focus to Close makes the editor lose focus, and that
        // alone must end the edit.
        button(list, "?Close")->setFocus();
    } else if (endKey == kClickLastRow) {
        QTableWidget& table = list->list();
        // The rectangle is taken while the edit is still open. In inPlaceEditEndings the last row
        // is then "Yard", which the test expects to end up highlighted.
        const QRect last = table.visualItemRect(table.item(table.rowCount() - 1, 0));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, last.center());
    } else if (endKey == Qt::Key_Backtab) {
        // A real Shift+Tab arrives as Key_Backtab with Shift held, so both are sent together.
        QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    } else {
        // Any other code is sent as is: Return and Tab accept the edit, Escape abandons it.
        QTest::keyClick(editor, Qt::Key(endKey));
    }
    QTRY_VERIFY(!list->editing());  // the list takes the edit in a queued call
}

// `true` ends the edit with Return (accept) and `false` with Escape (abandon).
void typeInPlace(BrowseLookup* list, const QString& text, bool accept) {
    typeInPlace(list, text, accept ? Qt::Key_Return : Qt::Key_Escape);
}

}  // namespace

class LookupListsTest : public QObject {
    Q_OBJECT
private slots:
    void windowsOfTheFamily();
    void keyOrderAndLocator();
    void emptyListStates();
    void insertAndChangeInPlace();
    void inPlaceEditTakesWhatFits();
    void inPlaceEditEndings_data();
    void inPlaceEditEndings();
    void deleteAsks_data();
    void deleteAsks();
    void singleInstanceAndReopen();
    void selectRequest();
    void addForm_data();
    void addForm();
    void placesRemembered();
    void changesElsewhereShow();
    void renameOfAValueChangedElsewhere_data();
    void renameOfAValueChangedElsewhere();
};

// Each of the three lookup lists is opened without a Select request, inspected and closed with
// Close. Each must carry its own object name, caption and column heading, keep Select and None
// hidden, and report Cancelled.
void LookupListsTest::windowsOfTheFamily() {
    Fixture f;
    const struct {
        void (*procedure)(WindowContext&, QWidget*);
        const char* name;
        const char* caption;
        const char* heading;
    } lists[] = {{BrowseCategoryList, "BrowseCategoryList", "Browse Category File", "Category"},
                 {BrowseCompanyList, "BrowseCompanyList", "Browse Company File", "Company"},
                 {BrowseOwnerList, "BrowseOwnerList", "Browse Owner File", "Owner"}};
    for (const auto& l : lists) {
        QString name, caption, heading;
        bool selectHidden = false, noneHidden = false;
        answerModal([&](QWidget* w) {
            name = w->objectName();
            caption = w->windowTitle();
            auto* table = w->findChild<QTableWidget*>(QStringLiteral("?List"));
            // A missing table gives an empty heading, so the comparison below fails instead of
            // crashing on null.
            heading = table ? table->horizontalHeaderItem(0)->text() : QString();
            checkIconButtonsNamed(w);
            selectHidden = button(w, "?Select")->isHidden();
            noneHidden = button(w, "?None")->isHidden();
            button(w, "?Close")->click();
        });
        l.procedure(*f.context, nullptr);
        QCOMPARE(name, QString::fromLatin1(l.name));
        QCOMPARE(caption, QString::fromLatin1(l.caption));
        QCOMPARE(heading, QString::fromLatin1(l.heading));
        QVERIFY(selectHidden && noneHidden);
        QCOMPARE(f.context->response(), Response::Cancelled);
    }
}

// Inserted out of order, mixed in case, with one blank value. The expected display order is
// Alpha(0), beta(1), chair(2), Charlie(3), Éclair(4), zebra(5).
void LookupListsTest::keyOrderAndLocator() {
    Fixture f;
    for (const char* v : {"chair", "Alpha", "Charlie", "   ", "beta", "\u00c9clair", "zebra"}) f.add(QString::fromUtf8(v));
    runList(*f.context, Request::None, [](BrowseLookup* list) {
        // The blank value is not listed; accented letters sort with their base letter.
        QCOMPARE(shown(list), (QStringList{"Alpha", "beta", "chair", "Charlie", QString::fromUtf8("\u00c9clair"), "zebra"}));
        list->list().setFocus();
        // A capital "C" lands on row 2, "chair", the first C name in the list, so the locator
        // ignores case.
        QTest::keyClicks(&list->list(), QStringLiteral("C"));
        QCOMPARE(list->list().currentRow(), 2);
        QTest::keyClicks(&list->list(), QStringLiteral("b"));
        QCOMPARE(list->list().currentRow(), 1);
        QTest::keyClicks(&list->list(), QStringLiteral("e"));  // the accented name is found under its base letter
        QCOMPARE(list->list().currentRow(), 4);
    });
}

// With no rows, only Insert may act: Change and Delete are disabled.
void LookupListsTest::emptyListStates() {
    Fixture f;
    runList(*f.context, Request::None, [](BrowseLookup* list) {
        QCOMPARE(list->list().rowCount(), 0);
        QVERIFY(button(list, "?Insert")->isEnabled());
        QVERIFY(!button(list, "?Change")->isEnabled());
        QVERIFY(!button(list, "?Delete")->isEnabled());
        list->list().setFocus();
        QTest::keyClick(&list->list(), Qt::Key_Delete);  // nothing to delete, no question
        // No confirmation appeared: either no modal widget is active, or the only one is the list
        // itself.
        QVERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == list);
    });
}

// Shows that an accepted insert is placed in key order and highlighted, that an Escaped insert
// leaves nothing behind, and that a change re-sorts the renamed row.
void LookupListsTest::insertAndChangeInPlace() {
    Fixture f;
    f.add(QStringLiteral("Home"));
    runList(*f.context, Request::None, [](BrowseLookup* list) {
        button(list, "?Insert")->click();
        typeInPlace(list, QStringLiteral("Garden"), true);
        QCOMPARE(shown(list), (QStringList{"Garden", "Home"}));
        QCOMPARE(list->list().currentItem()->text(), QStringLiteral("Garden"));
        button(list, "?Insert")->click();
        typeInPlace(list, QStringLiteral("Abandoned"), false);
        QCOMPARE(shown(list), (QStringList{"Garden", "Home"}));
        list->list().setCurrentCell(1, 0);
        list->list().setFocus();
        // Ctrl+Return on the current row, here row 1 "Home", opens that row for change. Renaming
        // it to "Allotment" moves it to the top and removes "Home".
        QTest::keyClick(&list->list(), Qt::Key_Return, Qt::ControlModifier);
        typeInPlace(list, QStringLiteral("Allotment"), true);
        QCOMPARE(shown(list), (QStringList{"Allotment", "Garden"}));
    });
    // Read after the list has closed, so this checks the file itself, not just the display.
    QCOMPARE(f.stored().join(","), QStringLiteral("Allotment,Garden"));
}

// The row editor takes no more than a name can hold, and a pasted text with
// line breaks on one line: what it shows is what is stored.
void LookupListsTest::inPlaceEditTakesWhatFits() {
    Fixture f;
    // 150 characters are typed, but only the first 100 are expected in the list and in the file.
    const QString longName = QString(150, QLatin1Char('x'));
    runList(*f.context, Request::None, [&](BrowseLookup* list) {
        button(list, "?Insert")->click();
        typeInPlace(list, longName, true);
        QCOMPARE(shown(list), QStringList{longName.left(100)});
        button(list, "?Insert")->click();
        // The editor is found here rather than through typeInPlace because its text comes from a
        // paste, not from typed keys.
        QLineEdit* editor = nullptr;
        for (auto* e : list->list().findChildren<QLineEdit*>())
            if (e->isVisible()) editor = e;
        QVERIFY(editor);
        QApplication::clipboard()->setText(QStringLiteral("Two\nlines"));
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!list->editing());
        // The line break became a space, and "Two lines" sorts before the run of x's.
        QCOMPARE(shown(list), (QStringList{"Two lines", longName.left(100)}));
    });
    QCOMPARE(f.stored(), (QStringList{"Two lines", longName.left(100)}));
}

// For inserts the new value "Beta" lands between Alpha and Home. For changes, "Home" (row 1)
// becomes "Zulu" and moves to the end.
void LookupListsTest::inPlaceEditEndings_data() {
    QTest::addColumn<bool>("insert");  // else change the row "Home"
    QTest::addColumn<int>("endKey");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("highlighted");
    // An Escaped edit leaves this list. The data expects the highlight to stay on Alpha after an
    // abandoned insert and on Home after an abandoned change.
    const QStringList before{"Alpha", "Home", "Work", "Yard"};
    const QStringList inserted{"Alpha", "Beta", "Home", "Work", "Yard"};
    const QStringList renamed{"Alpha", "Work", "Yard", "Zulu"};
    QTest::newRow("insert, Enter") << true << int(Qt::Key_Return) << inserted << "Beta";
    QTest::newRow("insert, Tab") << true << int(Qt::Key_Tab) << inserted << "Beta";
    QTest::newRow("insert, Shift+Tab") << true << int(Qt::Key_Backtab) << inserted << "Beta";
    QTest::newRow("insert, focus elsewhere") << true << int(Qt::Key_unknown) << inserted << "Beta";
    QTest::newRow("insert, Escape") << true << int(Qt::Key_Escape) << before << "Alpha";
    QTest::newRow("change, Enter") << false << int(Qt::Key_Return) << renamed << "Zulu";
    QTest::newRow("change, Tab") << false << int(Qt::Key_Tab) << renamed << "Zulu";
    QTest::newRow("change, Shift+Tab") << false << int(Qt::Key_Backtab) << renamed << "Zulu";
    QTest::newRow("change, focus elsewhere") << false << int(Qt::Key_unknown) << renamed << "Zulu";
    // When a click on the last row ends the change, that clicked row, "Yard", is highlighted
    // rather than the renamed "Zulu".
    QTest::newRow("change, click on another row") << false << kClickLastRow << renamed << "Yard";
    QTest::newRow("change, Escape") << false << int(Qt::Key_Escape) << before << "Home";
}

// However an edit ends, an accepted one stores exactly the text typed in the
// row edited, an abandoned one nothing, and the list shows what is stored.
void LookupListsTest::inPlaceEditEndings() {
    QFETCH(bool, insert);
    QFETCH(int, endKey);
    QFETCH(QStringList, stored);
    QFETCH(QString, highlighted);
    Fixture f;
    for (const char* v : {"Alpha", "Home", "Work", "Yard"}) f.add(QString::fromLatin1(v));
    runList(*f.context, Request::None, [&](BrowseLookup* list) {
        // Waiting for activation lets key events and the focus check at the end reach this window.
        QVERIFY(QTest::qWaitForWindowActive(list));
        list->list().setFocus();
        if (insert) {
            button(list, "?Insert")->click();
        } else {
            // Row 1 holds "Home" in the order Alpha, Home, Work, Yard.
            list->list().setCurrentCell(1, 0);
            button(list, "?Change")->click();
        }
        typeInPlace(list, insert ? QStringLiteral("Beta") : QStringLiteral("Zulu"), endKey);
        QCOMPARE(shown(list), stored);
        QCOMPARE(list->list().currentItem()->text(), highlighted);
        // Except when the test moved focus to Close itself, focus must come back to the table. It
        // may do so only after queued events, hence the retrying compare.
        if (endKey != Qt::Key_unknown) QTRY_COMPARE(QApplication::focusWidget(), &list->list());
    });
    QCOMPARE(f.stored(), stored);
}

void LookupListsTest::deleteAsks_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// The Yes and No rows delete row 1 ("Work") or keep it. Either way the question must be titled
// "Confirm Delete" and default to No.
void LookupListsTest::deleteAsks() {
    QFETCH(bool, yes);
    Fixture f;
    for (const char* v : {"Home", "Work"}) f.add(QString::fromLatin1(v));
    SeenMessage seen;
    runList(*f.context, Request::None, [&](BrowseLookup* list) {
        list->list().setCurrentCell(1, 0);
        // The answer is registered before the click because the question is modal and would block
        // the click otherwise.
        answerMessage(yes ? QMessageBox::Yes : QMessageBox::No, &seen);
        button(list, "?Delete")->click();
        QCOMPARE(shown(list), (yes ? QStringList{"Home"} : QStringList{"Home", "Work"}));
    });
    QCOMPARE(seen.caption, QStringLiteral("Confirm Delete"));
    QCOMPARE(seen.defaultButton, QMessageBox::No);
    QCOMPARE(f.stored(), (yes ? QStringList{"Home"} : QStringList{"Home", "Work"}));
}

// While one category list is open, a second call from another window's context must not open
// another list. Once the first is closed, a new one opens.
void LookupListsTest::singleInstanceAndReopen() {
    Fixture f;
    // Starts true so that the final check also fails if the steps never ran. `opened` below starts
    // false for the same reason.
    bool secondOpened = true;
    runList(*f.context, Request::None, [&](BrowseLookup* list) {
        QCOMPARE(BrowseLookup::openInstance(LookupKind::category()), list);
        auto other = f.db.context();  // another window's call while the list is open
        QVERIFY(other->category().open());
        BrowseCategoryList(*other, nullptr);
        // If no second list was shown, the active modal widget is still the first list.
        secondOpened = QApplication::activeModalWidget() != list;
    });
    QVERIFY(!secondOpened);
    QVERIFY(!BrowseLookup::openInstance(LookupKind::category()));
    bool opened = false;
    runList(*f.context, Request::None, [&](BrowseLookup*) { opened = true; });
    QVERIFY(opened);
}

// With a Select request, Select and None are shown and Select is the default button. Return on row
// 1 selects "Work", leaves it in the buffer and completes. None cancels.
void LookupListsTest::selectRequest() {
    Fixture f;
    for (const char* v : {"Home", "Work"}) f.add(QString::fromLatin1(v));
    const Response r = runList(*f.context, Request::Select, [](BrowseLookup* list) {
        QVERIFY(!button(list, "?Select")->isHidden());
        QVERIFY(!button(list, "?None")->isHidden());
        QVERIFY(button(list, "?Select")->isDefault());
        list->list().setCurrentCell(1, 0);
        list->list().setFocus();
        QTest::keyClick(&list->list(), Qt::Key_Return);
    });
    QCOMPARE(r, Response::Completed);
    QCOMPARE(f.context->category().buffer().Value, QStringLiteral("Work"));
    QCOMPARE(runList(*f.context, Request::Select, [](BrowseLookup* list) { button(list, "?None")->click(); }),
             Response::Cancelled);
}

// The request is carried as an int because a QTest data column needs a registered type, and int
// already is one.
void LookupListsTest::addForm_data() {
    QTest::addColumn<int>("request");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("stored");
    QTest::newRow("insert, OK") << int(Request::Insert) << true << true;
    QTest::newRow("insert, Cancel") << int(Request::Insert) << false << false;
    // Viewing shows the form but stores nothing, even after OK.
    QTest::newRow("view, OK") << int(Request::View) << true << false;
}

// The value contains an apostrophe and an ampersand. It must be shown and stored exactly as given.
void LookupListsTest::addForm() {
    QFETCH(int, request);
    QFETCH(bool, ok);
    QFETCH(bool, stored);
    Fixture f;
    // The buffer is filled before UpdateCategory runs; that is what the form shows.
    f.context->category().clear();
    f.context->category().buffer().Value = QStringLiteral("O'Neill & Sons");
    QString shownValue, prompt, question;
    answerModal([&](QWidget* w) {
        QCOMPARE(w->objectName(), QStringLiteral("UpdateCategory"));
        shownValue = w->findChild<QLineEdit*>(QStringLiteral("?CAT:Category"))->text();
        prompt = w->findChild<QLabel*>(QStringLiteral("?CMP:Company:Prompt"))->text();
        question = w->findChild<QLabel*>(QStringLiteral("?Prompt2"))->text();
        button(w, ok ? "?OK" : "?Cancel")->click();
    });
    f.context->setRequest(Request(request));
    UpdateCategory(*f.context, nullptr);
    QCOMPARE(shownValue, QStringLiteral("O'Neill & Sons"));
    QCOMPARE(prompt, QStringLiteral("&Category:"));
    QCOMPARE(question, QStringLiteral("Are you sure you want to add the above information to the lookup list?"));
    QCOMPARE(f.context->response(), stored ? Response::Completed : Response::Cancelled);
    QCOMPARE(f.stored(), (stored ? QStringList{"O'Neill & Sons"} : QStringList{}));
}

// Renaming a value another program renamed or deleted since it was shown
// is refused once, saying so; OK again renames the value as it is now, or
// adds the name anew when the value is gone.
void LookupListsTest::renameOfAValueChangedElsewhere_data() {
    // The `elsewhere` column is SQL run through a separate connection after the form's record was
    // fetched. The `said` column is text the refusal message must contain.
    QTest::addColumn<QString>("elsewhere");
    QTest::addColumn<QString>("said");
    // Renames the only row and updates its folded copy in the same statement, as the program's own
    // writes keep both columns.
    QTest::newRow("renamed elsewhere") << "UPDATE Category SET Category = 'House', Category_ci = 'house'" << "it is now \"House\"";
    QTest::newRow("deleted elsewhere") << "DELETE FROM Category" << "OK adds it anew";
}

void LookupListsTest::renameOfAValueChangedElsewhere() {
    QFETCH(QString, elsewhere);
    QFETCH(QString, said);
    Fixture f;
    f.add(QStringLiteral("Home"));
    // The record is fetched through the first key so that the form opens with "Home" as it was
    // before the other program's change.
    LookupTable& list = f.context->category();
    list.clear();
    list.buffer().Value = QStringLiteral("Home");
    QVERIFY(list.fetch(list.def().keys.front()));
    // The temporary connection runs the SQL and closes at the end of this statement, before the
    // form opens.
    sql::Connection(f.db.file(), sql::Connection::Mode::ReadWrite, false).exec(elsewhere);
    answerModal([&](QWidget* w) {
        w->findChild<QLineEdit*>(QStringLiteral("?CAT:Category"))->setText(QStringLiteral("Garden"));
        button(w, "?OK")->click();
        // The first OK is refused; exactly one message has been shown so far, and it names the
        // situation.
        QVERIFY(w->isVisible());  // refused: the form stays
        QCOMPARE(int(f.db.messages.messages.size()), 1);
        QVERIFY2(f.db.messages.messages.back().text.contains(said), qPrintable(f.db.messages.messages.back().text));
        // The second OK goes through. Both cases end with "Garden" as the only value.
        button(w, "?OK")->click();
    });
    f.context->setRequest(Request::Change);
    UpdateCategory(*f.context, nullptr);
    QCOMPARE(f.context->response(), Response::Completed);
    QCOMPARE(f.stored(), QStringList{"Garden"});
}

// An open list follows what another program changes in the file, keeping
// the highlighted value highlighted; it leaves alone a value being typed.
void LookupListsTest::changesElsewhereShow() {
    // Starts with Home and Work, then changes the file through separate connections while the list
    // is open.
    Fixture f;
    f.add(QStringLiteral("Home"));
    f.add(QStringLiteral("Work"));
    // Each call opens a new connection and closes it on return, so every change is finished before
    // the list is checked.
    const auto otherProgram = [&](const QString& sql) {
        sql::Connection other(f.db.file(), sql::Connection::Mode::ReadWrite, false);
        other.exec(sql);
    };
    runList(*f.context, Request::None, [&](BrowseLookup* list) {
        list->list().setCurrentCell(1, 0);  // Work
        otherProgram(QStringLiteral("INSERT INTO Category (Category, Category_ci) VALUES ('Garden', 'garden')"));
        // The list picks up the change later, so the compare retries. "Work" moves from row 1 to
        // row 2 and stays highlighted.
        QTRY_COMPARE(shown(list), (QStringList{"Garden", "Home", "Work"}));
        QCOMPARE(list->list().currentItem()->text(), QStringLiteral("Work"));
        // While a new value is typed, the list waits.
        button(list, "?Insert")->click();
        otherProgram(QStringLiteral("DELETE FROM Category WHERE Category = 'Home'"));
        StoreChanges::instance().announce(f.db.file());  // a look is due now
        QCoreApplication::sendPostedEvents();
        // Three listed values plus the new row being typed make 4. A reread would have dropped
        // "Home" and shown 3.
        QCOMPARE(list->list().rowCount(), 4);  // it did not read again under the typing
        typeInPlace(list, QStringLiteral("Allotment"), true);
        // After the edit ends, the postponed reread happens: "Home" disappears and "Allotment"
        // joins the list.
        QTRY_COMPARE(shown(list), (QStringList{"Allotment", "Garden", "Work"}));
    });
}

// A moved and closed list writes its state under its own name in the settings; reopening it puts
// it back near the same place.
void LookupListsTest::placesRemembered() {
    Fixture f;
    QPoint placed;
    runList(*f.context, Request::None, [&](BrowseLookup* list) {
        list->move(120, 90);
        // The position is read back, so the comparison is against where the window actually went,
        // not the requested point.
        placed = list->pos();
        button(list, "?Close")->click();
    });
    QCOMPARE(f.settings.value(QStringLiteral("BrowseCategoryList"), QStringLiteral("Maximize")), QStringLiteral("No"));
    QVERIFY(!f.settings.value(QStringLiteral("BrowseCategoryList"), QStringLiteral("XPos")).isEmpty());
    QPoint reopened;
    runList(*f.context, Request::None, [&](BrowseLookup* list) { reopened = list->pos(); });
    // Allows up to 8 pixels of x plus y difference. For example, a reopen at (124,93) against
    // (120,90) differs by 7 and passes.
    QVERIFY2((reopened - placed).manhattanLength() <= 8, qPrintable(QStringLiteral("%1,%2").arg(reopened.x()).arg(reopened.y())));
}

QTEST_MAIN(LookupListsTest)
#include "tst_lookup_lists.moc"
