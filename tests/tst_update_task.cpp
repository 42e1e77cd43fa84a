// The task form: new-task defaults, captions, the overdue warning, percent
// complete, the date buttons, the lookup combo boxes with their add forms,
// the notes buttons, the ditto key, OK and Cancel, and Delete.
#include "data/store/schema.h"
#include "data/core/task_fields.h"
#include "forms/calendar.h"
#include "forms/lookup_combo.h"
#include "forms/update_task.h"
#include "gui_support.h"
#include "test_support.h"
#include "ui/date_spin_box.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

// Each test builds its own Fixture, so every case starts on a fresh temporary database. The
// context is made from `db`, so `db` must stay declared first: members are initialised in
// declaration order.
struct Fixture {
    TempDatabase db;
    std::unique_ptr<WindowContext> context = db.context();
    Fixture() {
        // qFatal aborts the whole run. A QVERIFY here would only return from the constructor and
        // leave the test going on with a table that did not open.
        if (!context->tasks().openWithRelations()) qFatal("cannot open");
    }
    // The buffer is cleared first so that fields from an earlier insert into the same table do not
    // carry over. Only Value is set on each new row.
    void addLookup(LookupTable& t, const QString& value) {
        t.clear();
        t.buffer().Value = value;
        if (!t.insert()) qFatal("insert failed");
    }
    // Returns the stored task's position. select and fetchPosition later take that number to bring
    // the row back.
    qint64 add(const TaskRecord& r) { return insertTask(context->tasks(), r); }
    // Puts a stored task into the buffer, as the task list does before Change.
    void select(qint64 position) {
        // Change works on whatever row sits in the tasks buffer, so every Change test calls this
        // before runForm.
        if (!context->tasks().fetchPosition(position)) qFatal("no task");
    }
};

// Finds a control by its object name, exactly as written with the "?TMS:" or "?CAT:" prefix. A
// missing control stops the run instead of failing later on a null pointer.
template <class T>
T* child(QWidget* w, const char* name) {
    auto* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no control %s", name);
    return c;
}

// Shorthand for the many buttons looked up by name.
QPushButton* button(QWidget* w, const char* name) { return child<QPushButton>(w, name); }

// Gives the 1-based index of the checked radio, in findChildren order, or 0 when none is checked.
// Tests compare it with codes such as Medium and Pending, so the radios must come in code order
// starting at 1.
int checkedRadio(QWidget* form, const char* group) {
    const auto radios = child<QGroupBox>(form, group)->findChildren<QRadioButton*>();
    for (int i = 0; i < radios.size(); ++i)
        if (radios[i]->isChecked()) return i + 1;
    return 0;
}

// Opens the form with a request and runs `steps` on it once it shows.
Response runForm(WindowContext& context, Request request, std::function<void(UpdateTaskForm*)> steps) {
    // The callback is registered before UpdateTask runs, because the form is modal and blocks
    // until closed. The steps can only run from inside this callback.
    whenModalOpens([steps](QWidget* w) {
        auto* form = qobject_cast<UpdateTaskForm*>(w);
        // If some other window opened first, the failure message names its class.
        QVERIFY2(form, w->metaObject()->className());
        // The steps move the focus: they wait for the form to be the active window.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        steps(form);
        // A check that failed part way left the form open: close it, so the test ends.
        if (form->isVisible()) form->done(QDialog::Rejected);
    });
    // The request must be set before UpdateTask, which shows the form in insert or change mode
    // from it. The response is read only after the form has closed.
    context.setRequest(request);
    UpdateTask(context, nullptr);
    return context.response();
}

// Records every message box that opens while it lives, and closes it with
// No (or its escape button), so an unexpected question cannot hang a test.
class MessageWatch {
public:
    // Polls every 20 ms instead of waiting for a signal, so it also catches boxes opened from
    // nested event loops that no test step expected.
    MessageWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick can come while no modal widget is up, or while a box is still being shown.
            // Those ticks do nothing.
            if (!box || !box->isVisible()) return;
            // The title is recorded before the box closes, so a test can compare `seen` with an
            // empty list to prove no question was asked.
            seen << box->windowTitle();
            if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
            else box->reject();
        });
        timer_.start(20);
    }
    QStringList seen;

private:
    // The timer lives and dies with the watch, so polling stops when the watch goes out of scope
    // at the end of a test.
    QTimer timer_;
};

// Kinds of stored tasks that a form opened and closed untouched must leave as they are.
TaskRecord storedKind(const QString& kind) {
    // Every kind starts from the same base with start and enter dates set. The branches below
    // change only the fields their kind is about.
    TaskRecord t = task(QStringLiteral("kind: ") + kind, QStringLiteral("Home"), QStringLiteral("Ann"), QStringLiteral("Acme"));
    t.StartDate = dayNumber(2026, 3, 1);
    t.EnterDate = dayNumber(2026, 2, 27);
    if (kind.startsWith(QLatin1String("status "))) {
        // mid(7) drops the seven characters of "status ", so "status 3" gives Status 3.
        t.Status = quint8(kind.mid(7).toInt());
        t.DueDate = dayNumber(2026, 4, 1);  // past, with a close date: not overdue
        t.CloseDate = dayNumber(2026, 4, 3);
    } else if (kind == QLatin1String("no dates")) {
        // Clears the base dates, so the task has no date at all.
        t.StartDate = t.EnterDate = 0;
    } else if (kind == QLatin1String("due date only")) {
        // Due three days ago with no close date: a stored task that would show as overdue.
        t.DueDate = today() - 3;
    } else if (kind == QLatin1String("close date only")) {
        t.CloseDate = today();
    } else if (kind == QLatin1String("notes with CR LF")) {
        // The stored text keeps its CR LF pairs. An untouched form must not write it back with
        // other line endings.
        t.Notes = QStringLiteral("first line\r\nsecond line\r\n\r\n 5/01/2026 - called");
    } else if (kind == QLatin1String("notes at the limit")) {
        // kNotesWidth - 1 letters plus the full stop is exactly kNotesWidth characters, the most
        // the notes take.
        t.Notes = QString(kNotesWidth - 1, QLatin1Char('n')) + QLatin1Char('.');
    } else if (kind == QLatin1String("percent above 100")) {
        // Beyond the spin box maximum of 100, which newer tests show the box clamps to.
        t.PercentComplete = 150;
    } else if (kind == QLatin1String("priority outside the codes")) {
        // Both codes fall outside the radio groups, so no radio matches the stored value.
        t.Priority = 0;
        t.Status = 9;
    } else if (kind == QLatin1String("names not in the lists")) {
        // Only "Home" is in the category list in the test that uses these kinds, so every name
        // here is unlisted.
        t.Category = QStringLiteral("Nowhere");
        t.WaitingOn = QStringLiteral("O'Brien");
        t.EstimatedWorkTime = QStringLiteral("2 days");
        t.ActualWorkTime = QStringLiteral("3 days");
    }
    return t;
}

}  // namespace

// Each private slot runs as one test. A slot ending in _data fills rows that the slot of the same
// name reads with QFETCH, once per row.
class UpdateTaskTest : public QObject {
    Q_OBJECT
private slots:
    void newTaskDefaults();
    void insertStoresTheTask();
    void emptyDescriptionWritesNothing();
    void overdueWarning();
    void percentCompleteSelectsCompleted();
    void dateButtonOnEmptyDateCancelled();
    void typedDatesAndImpossibleOnes();
    void invalidDateStopsOk_data();
    void invalidDateStopsOk();
    void invalidDateCountsAsAChange();
    void valueTypedBackIsSaved_data();
    void valueTypedBackIsSaved();
    void percentAbove100IsTakenAsShown();
    void untouchedTaskStaysAsStored_data();
    void untouchedTaskStaysAsStored();
    void enterInComboLeavesItFirst_data();
    void enterInComboLeavesItFirst();
    void escapeWithTypedNameAsks();
    void changedElsewhereIsNotOverwritten_data();
    void changedElsewhereIsNotOverwritten();
    void deletedElsewhereCanBeSavedAgain_data();
    void deletedElsewhereCanBeSavedAgain();
    void notesStopAtTheirLimit();
    void comboCompletesAndStores();
    void comboAddsNewValue_data();
    void comboAddsNewValue();
    void lookupBoxSavesWhatItShows_data();
    void lookupBoxSavesWhatItShows();
    void oneLineFieldsTakeNoLineBreaks();
    void dateStamp_data();
    void dateStamp();
    void notesButtons();
    void dittoKey();
    void cancelAsksOnlyAfterChanges_data();
    void cancelAsksOnlyAfterChanges();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
};

void UpdateTaskTest::newTaskDefaults() {
    Fixture f;
    // One category is listed, so the combo below holds one item but must still show an empty
    // choice for a new task.
    f.addLookup(f.context->category(), QStringLiteral("Home"));
    const Response r = runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("Create New Task"));
        QCOMPARE(checkedRadio(form, "?TMS:Priority"), int(Medium));
        QCOMPARE(checkedRadio(form, "?TMS:Status"), int(Pending));
        QCOMPARE(child<DateSpinBox>(form, "?TMS:StartDate")->value(), today());
        // The empty due date is checked by its text and the close date by its value 0. Both stand
        // for no date.
        QCOMPARE(child<DateSpinBox>(form, "?TMS:DueDate")->text(), QString());
        QCOMPARE(child<DateSpinBox>(form, "?TMS:CloseDate")->value(), 0);
        QCOMPARE(child<QLabel>(form, "?TMS:EnterDate")->text(), formatD2(today()));
        QCOMPARE(child<LookupCombo>(form, "?CAT:Category")->currentText(), QString());
        QCOMPARE(child<LookupCombo>(form, "?CAT:Category")->count(), 1);
        QCOMPARE(child<QPlainTextEdit>(form, "?TMS:Notes")->toPlainText(), QString());
        QVERIFY(!form->overdueShown());
        checkIconButtonsNamed(form);
        // QTRY because focus settles through the event loop after the form shows.
        QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(form, "?TMS:TaskDescription"));
        button(form, "?Cancel")->click();  // nothing typed: closes without a question
    });
    QCOMPARE(r, Response::Cancelled);
    // No row was written: Cancel with nothing typed leaves the table empty.
    QCOMPARE(f.context->tasks().count(), qint64(0));
}

void UpdateTaskTest::insertStoresTheTask() {
    Fixture f;
    const Response r = runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        child<QLineEdit>(form, "?TMS:TaskDescription")->setText(QStringLiteral("Call O'Brien"));
        // The first radio of the Priority group is High, as the stored Priority check below
        // confirms.
        child<QGroupBox>(form, "?TMS:Priority")->findChildren<QRadioButton*>()[0]->click();
        child<QLineEdit>(form, "?TMS:WaitingOn")->setText(QStringLiteral("the bank"));
        child<QSpinBox>(form, "?TMS:PercentComplete")->setValue(40);
        child<QPlainTextEdit>(form, "?TMS:Notes")->setPlainText(QStringLiteral("first line\nsecond"));
        button(form, "?OK")->click();
    });
    QCOMPARE(r, Response::Completed);
    TasksTable& tasks = f.context->tasks();
    // The new row's position. It is above zero only if the insert stored it.
    const qint64 saved = tasks.position();
    QVERIFY(saved > 0);
    // The buffer is cleared before the fetch, so the checks read values back from storage and not
    // leftovers of the save.
    tasks.clear();
    QVERIFY(tasks.fetchPosition(saved));
    QCOMPARE(tasks.buffer().TaskDescription, QStringLiteral("Call O'Brien"));
    QCOMPARE(tasks.buffer().Priority, quint8(High));
    QCOMPARE(tasks.buffer().Status, quint8(Pending));
    QCOMPARE(tasks.buffer().WaitingOn, QStringLiteral("the bank"));
    QCOMPARE(tasks.buffer().PercentComplete, quint8(40));
    QCOMPARE(tasks.buffer().EnterDate, today());
    QCOMPARE(tasks.buffer().Notes, QStringLiteral("first line\nsecond"));
    // A save also records the last description in fieldHistory, the values the ditto key uses.
    QCOMPARE(fieldHistory().TaskDescription, QStringLiteral("Call O'Brien"));
}

void UpdateTaskTest::emptyDescriptionWritesNothing() {
    Fixture f;
    const Response r = runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        // Blanks only count as an empty description, and the form must refuse to save it.
        child<QLineEdit>(form, "?TMS:TaskDescription")->setText(QStringLiteral("   "));
        // Focus is moved away so the test can see OK put it back on the description.
        child<QLineEdit>(form, "?TMS:WaitingOn")->setFocus();
        button(form, "?OK")->click();
        // The refused OK leaves the form open and writes nothing.
        QVERIFY(form->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(form, "?TMS:TaskDescription"));
        answerMessage(QMessageBox::No);  // the changed form asks on Cancel
        button(form, "?Cancel")->click();
    });
    QCOMPARE(r, Response::Cancelled);
    QCOMPARE(f.context->tasks().count(), qint64(0));
}

void UpdateTaskTest::overdueWarning() {
    Fixture f;
    TaskRecord t = task(QStringLiteral("late"));
    t.Status = Active;
    // Active, due yesterday and without a close date: the one combination the form shows as
    // overdue.
    t.DueDate = today() - 1;
    f.select(f.add(t));
    runForm(*f.context, Request::Change, [](UpdateTaskForm* form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("Edit Task"));
        QVERIFY(form->overdueShown());
        auto status = child<QGroupBox>(form, "?TMS:Status")->findChildren<QRadioButton*>();
        // Radios are indexed by code minus one. Completed hides the warning, and going back to
        // Active brings it back.
        status[Completed - 1]->click();
        QVERIFY(!form->overdueShown());
        status[Active - 1]->click();
        QVERIFY(form->overdueShown());
        auto* close = child<DateSpinBox>(form, "?TMS:CloseDate");
        // Any close date ends the overdue state; clearing it to 0 restores the warning.
        close->setValue(today());
        QVERIFY(!form->overdueShown());
        close->setValue(0);
        QVERIFY(form->overdueShown());
        child<DateSpinBox>(form, "?TMS:DueDate")->setValue(today());  // due today is not overdue
        QVERIFY(!form->overdueShown());
        answerMessage(QMessageBox::No);
        button(form, "?Cancel")->click();
    });
}

void UpdateTaskTest::percentCompleteSelectsCompleted() {
    Fixture f;
    TaskRecord t = task(QStringLiteral("almost"));
    // One below the maximum, so a single step up reaches 100.
    t.PercentComplete = 99;
    f.select(f.add(t));
    const Response r = runForm(*f.context, Request::Change, [](UpdateTaskForm* form) {
        auto* percent = child<QSpinBox>(form, "?TMS:PercentComplete");
        QCOMPARE(percent->maximum(), 100);
        // Reaching 100 per cent must check the Completed status by itself, before OK.
        percent->stepUp();
        QCOMPARE(checkedRadio(form, "?TMS:Status"), int(Completed));
        button(form, "?OK")->click();
    });
    QCOMPARE(r, Response::Completed);
    // The buffer holds what OK saved, so both the status and the percent went to storage.
    QCOMPARE(f.context->tasks().buffer().Status, quint8(Completed));
    QCOMPARE(f.context->tasks().buffer().PercentComplete, quint8(100));
}

void UpdateTaskTest::dateButtonOnEmptyDateCancelled() {
    Fixture f;
    runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        // Starts at -1 so the comparison fails if the calendar never opened.
        qint32 shownAt = -1;
        answerModal([&shownAt](QWidget* w) {
            auto* calendar = qobject_cast<Calendar*>(w);
            QVERIFY(calendar);
            QCOMPARE(calendar->windowTitle(), QStringLiteral("Select Date"));
            // Moving to the next month must not change the date the calendar would return.
            // result() still gives today.
            calendar->findChild<QPushButton*>(QStringLiteral("?NextMonth"))->click();
            shownAt = calendar->result();
            // Close leaves the calendar without choosing a day.
            calendar->findChild<QPushButton*>(QStringLiteral("?Close"))->click();
        });
        button(form, "?PickDueDate")->click();
        QCOMPARE(shownAt, today());
        // An empty due date whose calendar was closed without a choice ends up at today, the day
        // the calendar opened on, not the month browsed to.
        QCOMPARE(child<DateSpinBox>(form, "?TMS:DueDate")->value(), today());
        // A day chosen in the calendar becomes the date.
        answerModal([](QWidget* w) {
            auto* calendar = qobject_cast<Calendar*>(w);
            QVERIFY(calendar);
            // The first day button is the 1st of the shown month, today's month here, as the start
            // date check below expects.
            calendar->dayButton(calendar->firstDayButton())->click();
        });
        button(form, "?PickStartDate")->click();
        const CalendarDate now = calendarDate(today());
        QCOMPARE(child<DateSpinBox>(form, "?TMS:StartDate")->value(), dayNumber(now.year, now.month, 1));
        answerMessage(QMessageBox::No);
        button(form, "?Cancel")->click();
    });
}

void UpdateTaskTest::typedDatesAndImpossibleOnes() {
    Fixture f;
    f.select(f.add(task(QStringLiteral("dated"))));
    const Response r = runForm(*f.context, Request::Change, [](UpdateTaskForm* form) {
        auto* due = child<DateSpinBox>(form, "?TMS:DueDate");
        QSignalSpy refused(due, &DateSpinBox::refused);
        due->setFocus();
        // February has no 30th, so the text cannot become a date.
        due->findChild<QLineEdit*>()->setText(QStringLiteral("2/30/2027"));
        // A refused commit returns false and emits refused once. The value stays 0 while the typed
        // text stays on screen.
        QVERIFY(!due->commitText());
        QCOMPARE(refused.count(), 1);
        QCOMPARE(due->value(), 0);
        QCOMPARE(due->text(), QStringLiteral("2/30/2027"));  // kept for correcting
        due->findChild<QLineEdit*>()->setText(QStringLiteral("10/31/2027"));
        QVERIFY(due->commitText());
        // One step from 10/31/2027 crosses the month end to 11/01/2027, which OK then stores.
        due->stepBy(1);
        QCOMPARE(due->text(), QStringLiteral("11/01/2027"));
        button(form, "?OK")->click();
    });
    QCOMPARE(r, Response::Completed);
    QCOMPARE(f.context->tasks().buffer().DueDate, dayNumber(2027, 11, 1));
}

void UpdateTaskTest::invalidDateStopsOk_data() {
    // Runs the same check twice, once pressing Enter in the date field and once clicking OK.
    QTest::addColumn<bool>("byEnter");  // else a click on OK
    QTest::newRow("Enter in the field") << true;
    QTest::newRow("OK") << false;
}

void UpdateTaskTest::invalidDateStopsOk() {
    QFETCH(bool, byEnter);
    Fixture f;
    TaskRecord t = task(QStringLiteral("dated"));
    t.DueDate = dayNumber(2027, 1, 15);
    const qint64 at = f.add(t);
    f.select(at);
    SeenMessage seen;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        auto* due = child<DateSpinBox>(form, "?TMS:DueDate");
        // A second edit, so the test can check it survives the refused first attempt and is saved
        // with the corrected date.
        child<QLineEdit>(form, "?TMS:WaitingOn")->setText(QStringLiteral("the bank"));
        due->setFocus();
        due->findChild<QLineEdit*>()->setText(QStringLiteral("2/30/2027"));
        // The answer is queued before the action that opens the box, since the box is modal.
        answerMessage(QMessageBox::Ok, &seen);
        if (byEnter) QTest::keyClick(due, Qt::Key_Return);
        else button(form, "?OK")->click();
        // The box opens through the event loop, so the test waits for it to be seen.
        QTRY_VERIFY(!seen.caption.isEmpty());
        QVERIFY(form->isVisible());
        // After the warning, focus goes back to the bad date, and the typed text is kept for
        // correcting.
        QTRY_COMPARE(form->focusWidget(), due);
        QCOMPARE(due->text(), QStringLiteral("2/30/2027"));
        due->findChild<QLineEdit*>()->setText(QStringLiteral("3/02/2027"));
        button(form, "?OK")->click();
    });
    QCOMPARE(seen.caption, QStringLiteral("Invalid Date"));
    // The warning names the field, so the user knows which date to fix.
    QVERIFY2(seen.text.contains(QStringLiteral("Due Date")), qPrintable(seen.text));
    QCOMPARE(r, Response::Completed);
    QVERIFY(f.context->tasks().fetchPosition(at));
    QCOMPARE(f.context->tasks().buffer().DueDate, dayNumber(2027, 3, 2));
    QCOMPARE(f.context->tasks().buffer().WaitingOn, QStringLiteral("the bank"));
}

// Cancel after typing a date that cannot be taken still asks first.
void UpdateTaskTest::invalidDateCountsAsAChange() {
    Fixture f;
    const qint64 at = f.add(task(QStringLiteral("dated")));
    f.select(at);
    SeenMessage seen;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        // Month 13 cannot be taken. Nothing else is edited, yet Cancel must still treat the form
        // as changed.
        child<DateSpinBox>(form, "?TMS:DueDate")->findChild<QLineEdit*>()->setText(QStringLiteral("13/45/2027"));
        answerMessage(QMessageBox::No, &seen);
        button(form, "?Cancel")->click();
    });
    // "Save Record" is the question Cancel asks on a changed form, answered No here.
    QCOMPARE(seen.caption, QStringLiteral("Save Record"));
    QCOMPARE(r, Response::Cancelled);
}

// A value changed through a button or a question and then typed back is
// the value saved.
void UpdateTaskTest::valueTypedBackIsSaved_data() {
    // One row goes through the notes Clear button, the other through the start date's calendar.
    QTest::addColumn<bool>("notes");  // else the start date through the calendar
    QTest::newRow("start date picked, then typed back") << false;
    QTest::newRow("notes cleared, then typed back") << true;
}

void UpdateTaskTest::valueTypedBackIsSaved() {
    QFETCH(bool, notes);
    Fixture f;
    TaskRecord t = task(QStringLiteral("typed back"));
    t.StartDate = dayNumber(2026, 3, 1);
    t.Notes = QStringLiteral("call Bob");
    const qint64 at = f.add(t);
    f.select(at);
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        if (notes) {
            // Yes answers the Clear question, so the notes empty before the stored text is typed
            // back.
            answerMessage(QMessageBox::Yes);
            button(form, "?Button3")->click();
            auto* edit = child<QPlainTextEdit>(form, "?TMS:Notes");
            QCOMPARE(edit->toPlainText(), QString());
            QTest::keyClicks(edit, QStringLiteral("call Bob"));
        } else {
            answerModal([](QWidget* w) {
                auto* calendar = qobject_cast<Calendar*>(w);
                QVERIFY(calendar);
                // firstDayButton() is the 1st, so + 1 picks the 2nd of March 2026, one day after
                // the stored start.
                calendar->dayButton(calendar->firstDayButton() + 1)->click();  // the 2nd
            });
            button(form, "?PickStartDate")->click();
            auto* start = child<DateSpinBox>(form, "?TMS:StartDate");
            QCOMPARE(start->value(), dayNumber(2026, 3, 2));
            // Types the stored date back over the picked one.
            start->findChild<QLineEdit*>()->setText(QStringLiteral("3/01/2026"));
        }
        // A real change elsewhere, so OK has something to save.
        child<QLineEdit>(form, "?TMS:WaitingOn")->setText(QStringLiteral("now"));
        button(form, "?OK")->click();
    });
    QCOMPARE(r, Response::Completed);
    QVERIFY(f.context->tasks().fetchPosition(at));
    // Both values equal what was stored before the form opened: the in-between change did not
    // survive.
    QCOMPARE(f.context->tasks().buffer().StartDate, dayNumber(2026, 3, 1));
    QCOMPARE(f.context->tasks().buffer().Notes, QStringLiteral("call Bob"));
    QCOMPARE(f.context->tasks().buffer().WaitingOn, QStringLiteral("now"));
}

// A percentage above 100 stored by another program stops the first OK after
// an edit (the box shows 100); the next OK saves what the box shows.
void UpdateTaskTest::percentAbove100IsTakenAsShown() {
    Fixture f;
    TaskRecord t = task(QStringLiteral("over"));
    t.PercentComplete = 150;
    const qint64 at = f.add(t);
    f.select(at);
    bool stoppedFirst = false;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        auto* percent = child<QSpinBox>(form, "?TMS:PercentComplete");
        // The box can show no more than 100, so the stored 150 appears as 100.
        QCOMPARE(percent->value(), 100);
        child<QLineEdit>(form, "?TMS:WaitingOn")->setText(QStringLiteral("edited"));
        button(form, "?OK")->click();
        // Taken right after the first OK, while the form is still open from being stopped.
        stoppedFirst = form->isVisible();
        // The stopped OK moves focus to the percent box. A second OK then saves what the box
        // shows.
        QTRY_COMPARE(form->focusWidget(), percent);
        button(form, "?OK")->click();
    });
    QVERIFY(stoppedFirst);
    QCOMPARE(r, Response::Completed);
    QVERIFY(f.context->tasks().fetchPosition(at));
    QCOMPARE(f.context->tasks().buffer().PercentComplete, quint8(100));
    QCOMPARE(f.context->tasks().buffer().WaitingOn, QStringLiteral("edited"));
}

void UpdateTaskTest::untouchedTaskStaysAsStored_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ok");  // else Cancel
    QStringList kinds;
    // One kind per status code from Pending to Cancelled, as "status 1" to "status N". Each kind
    // gets an OK row and a Cancel row.
    for (int s = Pending; s <= Cancelled; ++s) kinds << QStringLiteral("status %1").arg(s);
    kinds << "no dates" << "due date only" << "close date only" << "notes with CR LF" << "notes at the limit"
          << "percent above 100" << "priority outside the codes" << "names not in the lists";
    for (const QString& kind : kinds)
        for (bool ok : {true, false})
            QTest::newRow(qPrintable(kind + (ok ? QStringLiteral(", OK") : QStringLiteral(", Cancel")))) << kind << ok;
}

// Opening a task and closing the form with OK or Cancel, touching nothing,
// asks nothing and leaves every stored field as it was.
void UpdateTaskTest::untouchedTaskStaysAsStored() {
    QFETCH(QString, kind);
    QFETCH(bool, ok);
    Fixture f;
    f.addLookup(f.context->category(), QStringLiteral("Home"));
    // The record as built, compared below with the copy read back from storage.
    const TaskRecord original = storedKind(kind);
    const qint64 at = f.add(original);
    f.select(at);
    // A full copy of the fetched buffer, taken before the form opens, for the exact comparison at
    // the end.
    const TaskRecord stored = f.context->tasks().buffer();  // with who it is and when it last changed
    // fieldsOf keeps only the task fields, so the stored row can be compared with the record as
    // built.
    QCOMPARE(fieldsOf(stored), original);
    MessageWatch watch;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        button(form, ok ? "?OK" : "?Cancel")->click();
        QVERIFY(!form->isVisible());
    });
    // An empty list proves that no message box opened at all.
    QCOMPARE(watch.seen, QStringList());
    QCOMPARE(r, ok ? Response::Completed : Response::Cancelled);
    TasksTable& tasks = f.context->tasks();
    tasks.clear();
    QVERIFY(tasks.fetchPosition(at));
    QCOMPARE(tasks.buffer().TaskDescription, original.TaskDescription);
    QCOMPARE(tasks.buffer().DueDate, original.DueDate);
    QCOMPARE(tasks.buffer().CloseDate, original.CloseDate);
    QCOMPARE(tasks.buffer().Notes, original.Notes);
    QCOMPARE(tasks.buffer().PercentComplete, original.PercentComplete);
    // The whole buffer, bookkeeping included, must equal the copy taken before the form. So an
    // untouched form must not write the row, even on OK.
    QVERIFY(tasks.buffer() == stored);
}

void UpdateTaskTest::enterInComboLeavesItFirst_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("addFormOpens");
    QTest::addColumn<bool>("addConfirmed");
    // An empty value means the form stays open and the row is not stored.
    QTest::addColumn<QString>("stored");  // empty: the form stays open
    // "Gar" would complete to Garden, and the typed letters go past that completion.
    QTest::newRow("typed past a completion") << "Garage" << true << true << "Garage";
    QTest::newRow("no completion at all") << "Xyz" << true << true << "Xyz";
    QTest::newRow("add form cancelled") << "Garage" << true << false << "";
    // A listed name typed in other letters takes the list's spelling with no add form.
    QTest::newRow("a listed name in other case") << "garden" << false << false << "Garden";
}

// Escape (Cancel) with a name typed but not taken asks first, and the
// question does not count as leaving the box: no add form opens.
void UpdateTaskTest::escapeWithTypedNameAsks() {
    Fixture f;
    f.addLookup(f.context->category(), QStringLiteral("Garden"));
    const qint64 at = f.add(task(QStringLiteral("fix the door")));
    f.select(at);
    SeenMessage seen;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        QVERIFY(QTest::qWaitForWindowActive(form));
        auto* combo = child<LookupCombo>(form, "?CAT:Category");
        combo->setFocus();
        // The name is typed but not yet taken, since focus never left the box.
        QTest::keyClicks(combo, QStringLiteral("Xyz"));
        answerMessage(QMessageBox::No, &seen);
        // Escape in the box cancels the whole form. Because the form is changed, the "Save Record"
        // question comes first.
        QTest::keyClick(combo, Qt::Key_Escape);
    });
    QCOMPARE(seen.caption, QStringLiteral("Save Record"));
    QCOMPARE(r, Response::Cancelled);
    // Still one category: Escape did not send the typed name through the add form.
    QCOMPARE(f.context->category().count(), qint64(1));
    QVERIFY(f.context->tasks().fetchPosition(at));
    // The category stays as stored: the answer No wrote nothing.
    QCOMPARE(f.context->tasks().buffer().Category, QString());
}

// Enter in a lookup box acts as leaving the box first: an unlisted name goes
// through the add form, and the task keeps what the box shows.
void UpdateTaskTest::enterInComboLeavesItFirst() {
    QFETCH(QString, typed);
    QFETCH(bool, addFormOpens);
    QFETCH(bool, addConfirmed);
    QFETCH(QString, stored);
    Fixture f;
    f.addLookup(f.context->category(), QStringLiteral("Garden"));
    bool addFormSeen = false;
    bool stayedOpen = false;
    const Response r = runForm(*f.context, Request::Insert, [&](UpdateTaskForm* form) {
        child<QLineEdit>(form, "?TMS:TaskDescription")->setText(QStringLiteral("fix the door"));
        auto* combo = child<LookupCombo>(form, "?CAT:Category");
        combo->setFocus();
        QTest::keyClicks(combo, typed);
        // The add form handler is queued only for rows where it is expected to open.
        if (addFormOpens)
            answerModal([&](QWidget* w) {
                addFormSeen = w->objectName() == QLatin1String("UpdateCategory");
                // The add form opens with the name as typed, in the user's letters.
                QCOMPARE(child<QLineEdit>(w, "?CAT:Category")->text(), typed);
                button(w, addConfirmed ? "?OK" : "?Cancel")->click();
            });
        QTest::keyClick(combo, Qt::Key_Return);
        // Rows with a stored value closed the form with the Enter press, so nothing is left to do.
        if (!stored.isEmpty()) return;
        stayedOpen = form->isVisible();
        // A cancelled add clears the box, and the form stays open.
        QCOMPARE(combo->currentText(), QString());
        answerMessage(QMessageBox::No);
        button(form, "?Cancel")->click();
    });
    // The add form opened exactly for the rows that expect it.
    QCOMPARE(addFormSeen, addFormOpens);
    if (stored.isEmpty()) {
        QVERIFY(stayedOpen);
        QCOMPARE(r, Response::Cancelled);
        QCOMPARE(f.context->tasks().count(), qint64(0));
        return;
    }
    QCOMPARE(r, Response::Completed);
    QCOMPARE(f.context->tasks().buffer().Category, stored);
}

void UpdateTaskTest::changedElsewhereIsNotOverwritten_data() {
    QTest::addColumn<QString>("theirField");  // what the other side changed; the form changes WaitingOn
    QTest::addColumn<bool>("saveMine");       // the answer when asked, after going back to the form once
    // Their change is in Notes and the form's in WaitingOn, so the save merges both without
    // asking.
    QTest::newRow("other field: merged without a question") << "Notes" << true;
    QTest::newRow("same field: back to the form, then save mine") << "WaitingOn" << true;
    QTest::newRow("same field: back to the form, then leave") << "WaitingOn" << false;
}

void UpdateTaskTest::deletedElsewhereCanBeSavedAgain_data() {
    QTest::addColumn<bool>("saveAsNew");
    QTest::newRow("back to the form") << false;
    QTest::newRow("saved as a new task") << true;
}

void UpdateTaskTest::deletedElsewhereCanBeSavedAgain() {
    QFETCH(bool, saveAsNew);
    Fixture f;
    const qint64 at = f.add(task(QStringLiteral("doomed task")));
    f.select(at);
    // A second context on the same file, like another window, which deletes the row while the form
    // shows it.
    auto other = f.db.context();
    QVERIFY(other->tasks().open());
    SeenMessage seen;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        // The delete happens after the form opened, so the form edits a task that no longer
        // exists.
        QVERIFY(other->tasks().fetchPosition(at));
        QVERIFY(other->tasks().remove());
        child<QLineEdit>(form, "?TMS:WaitingOn")->setText(QStringLiteral("the printer"));
        // Save stores the edit as a new task. Cancel goes back to the open form.
        answerMessage(saveAsNew ? QMessageBox::Save : QMessageBox::Cancel, &seen);
        button(form, "?OK")->click();
        if (!saveAsNew) {
            QVERIFY(form->isVisible());
            answerMessage(QMessageBox::No);
            button(form, "?Cancel")->click();
        }
    });
    QCOMPARE(seen.caption, QStringLiteral("Task Deleted Elsewhere"));
    QCOMPARE(r, saveAsNew ? Response::Completed : Response::Cancelled);
    // A null key lists every task. The description comes back only when the edit was saved as new.
    QCOMPARE(descriptionsInOrder(other->tasks(), nullptr), saveAsNew ? QStringList{"doomed task"} : QStringList{});
    if (saveAsNew) {
        // The new task sits at the position the form's context now holds, and it carries the
        // form's edit.
        QVERIFY(other->tasks().fetchPosition(f.context->tasks().position()));
        QCOMPARE(other->tasks().buffer().WaitingOn, QStringLiteral("the printer"));
    }
}

// Two contexts on one file, as two windows or two program instances: the
// form's save writes only what the form changed, onto the task as stored
// now; only a field both sides changed is the user's to decide.
void UpdateTaskTest::changedElsewhereIsNotOverwritten() {
    QFETCH(QString, theirField);
    QFETCH(bool, saveMine);
    // Only WaitingOn collides with the form's own edit. Any other field is merged.
    const bool sameField = theirField == QLatin1String("WaitingOn");
    Fixture f;
    const qint64 at = f.add(task(QStringLiteral("shared task")));
    f.select(at);
    auto other = f.db.context();
    QVERIFY(other->tasks().open());
    SeenMessage seen;
    bool keptEdits = false;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        QVERIFY(other->tasks().fetchPosition(at));
        // Writes the other side's value into whichever field the row names, and stores it while
        // the form is open.
        taskField(theirField)->setValue(other->tasks().buffer(), QStringLiteral("their value"));
        QVERIFY(other->tasks().change());
        child<QLineEdit>(form, "?TMS:WaitingOn")->setText(QStringLiteral("the printer"));
        // No collision: a single OK saves, and no question is expected.
        if (!sameField) {
            button(form, "?OK")->click();
            return;
        }
        // Cancel in the conflict question returns to the form instead of saving or leaving.
        answerMessage(QMessageBox::Cancel, &seen);  // back to the form
        button(form, "?OK")->click();
        QVERIFY(form->isVisible());
        // Going back to the form must keep the user's unsaved text.
        keptEdits = child<QLineEdit>(form, "?TMS:WaitingOn")->text() == QLatin1String("the printer");
        if (saveMine) {
            answerMessage(QMessageBox::Save);
            button(form, "?OK")->click();
        } else {
            answerMessage(QMessageBox::No);
            button(form, "?Cancel")->click();
        }
    });
    // An empty caption means no question was shown.
    QCOMPARE(seen.caption, sameField ? QStringLiteral("Task Changed Elsewhere") : QString());
    QCOMPARE(keptEdits, sameField);
    QCOMPARE(r, saveMine ? Response::Completed : Response::Cancelled);
    QVERIFY(other->tasks().fetchPosition(at));
    // Save writes the form's value. Leaving keeps the other side's value.
    QCOMPARE(other->tasks().buffer().WaitingOn, saveMine ? QStringLiteral("the printer") : QStringLiteral("their value"));
    // The other side's notes were not replaced by the form's stale copy.
    if (!sameField) QCOMPARE(other->tasks().buffer().Notes, QStringLiteral("their value"));  // kept, not written over
}

// Typing or pasting stops at the limit, and the count shows it; what was
// cut never went in, so undo returns to the text before the paste, and a
// character outside the basic plane is never cut in half.
void UpdateTaskTest::notesStopAtTheirLimit() {
    Fixture f;
    runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        // The notes sit on the second tab, which is shown so the edit can take focus and paste.
        child<QTabBar>(form, "?CurrentTab")->setCurrentIndex(1);
        auto* notes = child<QPlainTextEdit>(form, "?TMS:Notes");
        auto* count = child<QLabel>(form, "?NotesCount");
        // Three characters short of the limit.
        const QString start(kNotesWidth - 3, QLatin1Char('x'));
        notes->setPlainText(start);
        QCOMPARE(count->text(), QStringLiteral("%1 of %2 characters").arg(kNotesWidth - 3).arg(kNotesWidth));
        notes->setFocus();
        notes->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(QStringLiteral("ab\U0001F600!"));  // the face takes two code units
        notes->paste();
        // "ab" fills two of the three free places. The face needs two code units but only one is
        // left, so it and the "!" after it are dropped.
        QCOMPARE(notes->toPlainText(), start + QStringLiteral("ab"));  // no half character
        // Undo takes back the whole shortened paste in one step.
        notes->undo();
        QCOMPARE(notes->toPlainText(), start);
        QApplication::clipboard()->setText(QStringLiteral("cdef"));
        notes->paste();
        // Of "cdef" only three fit, which reaches exactly kNotesWidth.
        QCOMPARE(notes->toPlainText(), start + QStringLiteral("cde"));
        QCOMPARE(count->text(), QStringLiteral("%1 of %1 characters").arg(kNotesWidth));
        // At the limit the count turns red and bold. The expected colour holds on the test's light
        // palette.
        QCOMPARE(count->palette().color(QPalette::WindowText), QColor(255, 0, 0));  // on the light test palette
        QVERIFY(count->font().bold());
        // At the limit a typed letter is not taken at all.
        QTest::keyClicks(notes, QStringLiteral("g"));
        QCOMPARE(notes->toPlainText(), start + QStringLiteral("cde"));
        notes->undo();
        QCOMPARE(notes->toPlainText(), start);
        QCOMPARE(count->text(), QStringLiteral("%1 of %2 characters").arg(kNotesWidth - 3).arg(kNotesWidth));
        // Back below the limit, the red and the bold go away.
        QVERIFY(count->palette().color(QPalette::WindowText) != QColor(255, 0, 0));
        QVERIFY(!count->font().bold());
        answerMessage(QMessageBox::No);
        button(form, "?Cancel")->click();
    });
}

void UpdateTaskTest::comboCompletesAndStores() {
    Fixture f;
    // A name with an accented capital, for checking that completion matches letters apart from
    // accents.
    for (const char* c : {"Garage", "Home", "homework", "\u00c9cole"}) f.addLookup(f.context->category(), QString::fromUtf8(c));
    const Response r = runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        child<QLineEdit>(form, "?TMS:TaskDescription")->setText(QStringLiteral("paint the fence"));
        auto* combo = child<LookupCombo>(form, "?CAT:Category");
        combo->setFocus();
        // The letters typed stay as typed; the rest of the name is offered.
        QTest::keyClicks(combo, QStringLiteral("hom"));
        QCOMPARE(combo->currentText(), QStringLiteral("home"));
        // Only the offered rest of the name is selected, so the next typed letter replaces it.
        QCOMPARE(combo->lineEdit()->selectedText(), QStringLiteral("e"));
        QTest::keyClicks(combo, QStringLiteral("ew"));
        QCOMPARE(combo->currentText(), QStringLiteral("homework"));
        QTest::keyClick(combo, Qt::Key_Backspace);  // back to "home", completed again
        QCOMPARE(combo->currentText(), QStringLiteral("home"));
        combo->lineEdit()->selectAll();
        // "eco" matches the accented name, as the list is ordered, yet keeps the typed unaccented
        // letters.
        QTest::keyClicks(combo, QStringLiteral("eco"));  // accents aside, as the list is ordered
        QCOMPARE(combo->currentText(), QStringLiteral("ecole"));
        QCOMPARE(combo->lineEdit()->selectedText(), QStringLiteral("le"));
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo, QStringLiteral("hom"));
        QCOMPARE(combo->currentText(), QStringLiteral("home"));
        // Leaving the box accepts the offered name: the list's spelling shows.
        child<QLineEdit>(form, "?TMS:WaitingOn")->setFocus();
        // Leaving the box replaces the typed letters with the list's spelling.
        QCOMPARE(combo->currentText(), QStringLiteral("Home"));
        button(form, "?OK")->click();
    });
    QCOMPARE(r, Response::Completed);
    QCOMPARE(f.context->tasks().buffer().Category, QStringLiteral("Home"));
    // Still four categories: accepting a completion adds nothing.
    QCOMPARE(f.context->category().count(), qint64(4));
}

void UpdateTaskTest::comboAddsNewValue_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("added") << true;
    QTest::newRow("add cancelled") << false;
}

void UpdateTaskTest::comboAddsNewValue() {
    QFETCH(bool, confirm);
    Fixture f;
    f.addLookup(f.context->category(), QStringLiteral("Home"));
    TaskRecord t = task(QStringLiteral("weeding"), QStringLiteral("Home"));
    f.select(f.add(t));
    QString shown;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        auto* combo = child<LookupCombo>(form, "?CAT:Category");
        QCOMPARE(combo->currentText(), QStringLiteral("Home"));
        combo->setFocus();
        // Selected first so the typed name replaces "Home".
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo, QStringLiteral("Garden"));
        answerModal([&](QWidget* w) {
            QCOMPARE(w->objectName(), QStringLiteral("UpdateCategory"));
            QCOMPARE(w->windowTitle(), QStringLiteral("Add Record"));
            shown = child<QLineEdit>(w, "?CAT:Category")->text();
            button(w, confirm ? "?OK" : "?Cancel")->click();
        });
        // Leaving the box with an unlisted name is what opens the add form.
        child<QLineEdit>(form, "?TMS:WaitingOn")->setFocus();
        // A cancelled add puts back the category the box had before.
        QCOMPARE(combo->currentText(), confirm ? QStringLiteral("Garden") : QStringLiteral("Home"));
        button(form, "?OK")->click();
    });
    QCOMPARE(shown, QStringLiteral("Garden"));
    QCOMPARE(r, Response::Completed);
    QCOMPARE(f.context->tasks().buffer().Category, confirm ? QStringLiteral("Garden") : QStringLiteral("Home"));
    // A second category exists only when the add was confirmed.
    QCOMPARE(f.context->category().count(), qint64(confirm ? 2 : 1));
}

void UpdateTaskTest::enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<QString>("opens");  // the window the key opens, answered by closing it
    QTest::addColumn<int>("response");   // -1: the form stays open
    QTest::addColumn<QString>("stored");
    QTest::newRow("OK saves") << "?OK" << "" << int(Response::Completed) << "changed";
    QTest::newRow("Cancel asks, nothing saved") << "?Cancel" << "SaveRecord" << int(Response::Cancelled) << "weeding";
    // The date button opens the calendar. The form stays open, and the changed description is
    // never stored.
    QTest::newRow("a date's ... opens the calendar") << "?PickDueDate" << "Calendar" << -1 << "weeding";
}

// Enter on a focused button presses that button, never the form's OK.
void UpdateTaskTest::enterPressesTheFocusedButton() {
    QFETCH(QString, pressed);
    QFETCH(QString, opens);
    QFETCH(int, response);
    QFETCH(QString, stored);
    Fixture f;
    const qint64 at = f.add(task(QStringLiteral("weeding")));
    f.select(at);
    QString opened;
    bool stillOpen = false;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        child<QLineEdit>(form, "?TMS:TaskDescription")->setText(QStringLiteral("changed"));
        // The button's object name comes from the data row, so each row presses a different
        // button.
        auto* b = child<QPushButton>(form, pressed.toLatin1().constData());
        b->setFocus();
        if (!opens.isEmpty())
            answerModal([&](QWidget* w) {
                opened = w->objectName();
                // Only a message box is answered here, with No, so the Cancel row's save question
                // stores nothing.
                if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::No)->click();
            });
        QTest::keyClick(b, Qt::Key_Return);
        stillOpen = form->isVisible();
        if (stillOpen) {  // closed without saving
            answerMessage(QMessageBox::No);
            button(form, "?Cancel")->click();
        }
    });
    QCOMPARE(opened, opens);
    // -1 rows check no response and expect the form still open after Enter.
    if (response >= 0) QCOMPARE(int(r), response);
    else QVERIFY(stillOpen);
    f.context->tasks().clear();
    QVERIFY(f.context->tasks().fetchPosition(at));
    QCOMPARE(f.context->tasks().buffer().TaskDescription, stored);
}

void UpdateTaskTest::lookupBoxSavesWhatItShows_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("stored");  // the task's category after OK
    QTest::addColumn<bool>("addForm");    // the name goes through the add form first
    // A name not in the list goes through the add form before it is stored.
    QTest::newRow("typed, a new name") << "type" << "Zeta" << "Zeta" << true;
    QTest::newRow("typed, a listed name in other letters") << "type" << "garden" << "Garden" << false;
    QTest::newRow("pasted") << "paste" << "Zeta" << "Zeta" << true;
    QTest::newRow("pasted, a listed name") << "paste" << "Garden" << "Garden" << false;
    // Cut and delete on the selected text empty the box, and an empty category is stored without
    // an add form.
    QTest::newRow("cut") << "cut" << "" << "" << false;
    QTest::newRow("deleted") << "delete" << "" << "" << false;
    // Text sent as an input method commit, the way composed input arrives.
    QTest::newRow("input method") << "input method" << "Zeta" << "Zeta" << true;
    // "A" alone would complete to the name with the accented A. Typing on past it keeps "Alpha",
    // which then needs the add form.
    QTest::newRow("completion typed past") << "type" << "Alpha" << "Alpha" << true;  // beside "Ärger"
    // Completion offered "Garden", but the typed small g and the rest stay as typed.
    QTest::newRow("completion typed past, small letters") << "type" << "garage" << "garage" << true;  // beside "Garden"
    // "Ar" stopped at the completion, so the listed accented name is stored.
    QTest::newRow("completion accepted") << "type" << "Ar" << "Ärger" << false;
}

// However the text got into a lookup box, OK saves what the box shows (a
// name not in the list after the add form), and completion never changes
// a letter the user typed.
void UpdateTaskTest::lookupBoxSavesWhatItShows() {
    QFETCH(QString, way);
    QFETCH(QString, input);
    QFETCH(QString, stored);
    QFETCH(bool, addForm);
    Fixture f;
    for (const char* name : {"Home", "Ärger", "Garden"}) f.addLookup(f.context->category(), QString::fromUtf8(name));
    const qint64 at = f.add(task(QStringLiteral("weeding"), QStringLiteral("Home")));
    f.select(at);
    QString offered;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        auto* combo = child<LookupCombo>(form, "?CAT:Category");
        QLineEdit* edit = combo->lineEdit();
        combo->setFocus();
        // Selected first, so every way below replaces the stored "Home".
        edit->selectAll();
        if (way == QLatin1String("type")) {
            QTest::keyClicks(combo, input);
        } else if (way == QLatin1String("paste")) {
            QApplication::clipboard()->setText(input);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else if (way == QLatin1String("cut")) {
            QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        } else if (way == QLatin1String("delete")) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else {
            // Commits the text as an input method would, without key events.
            QInputMethodEvent commit;
            commit.setCommitString(input);
            QApplication::sendEvent(edit, &commit);
        }
        if (addForm)
            answerModal([&](QWidget* w) {
                offered = child<QLineEdit>(w, "?CAT:Category")->text();
                button(w, "?OK")->click();
            });
        button(form, "?OK")->click();
        QCOMPARE(combo->currentText(), stored);  // what was saved is what the box shows
    });
    QCOMPARE(r, Response::Completed);
    // The add form received exactly the name that ends up stored, and opened for no other row.
    QCOMPARE(offered, addForm ? stored : QString());
    f.context->tasks().clear();
    QVERIFY(f.context->tasks().fetchPosition(at));
    QCOMPARE(f.context->tasks().buffer().Category, stored);
}

// Text with line breaks pasted into a one-line field is kept on one line,
// on screen and in the task.
void UpdateTaskTest::oneLineFieldsTakeNoLineBreaks() {
    Fixture f;
    f.select(f.add(task(QStringLiteral("weeding"))));
    QString shown;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        for (const char* name : {"?TMS:TaskDescription", "?TMS:WaitingOn", "?TMS:EstimatedWorkTime"}) {
            auto* edit = child<QLineEdit>(form, name);
            edit->setFocus();
            edit->selectAll();
            // Mixed CR LF and LF breaks. Each break must become one space, giving "first second
            // third".
            QApplication::clipboard()->setText(QStringLiteral("first\r\nsecond\nthird"));
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(edit->text(), QStringLiteral("first second third"));
        }
        button(form, "?OK")->click();
    });
    QCOMPARE(r, Response::Completed);
    const TaskRecord& t = f.context->tasks().buffer();
    QCOMPARE(t.TaskDescription, QStringLiteral("first second third"));
    QCOMPARE(t.WaitingOn, QStringLiteral("first second third"));
    QCOMPARE(t.EstimatedWorkTime, QStringLiteral("first second third"));
}

void UpdateTaskTest::dateStamp_data() {
    QTest::addColumn<QString>("notes");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("stamped");
    // May and October test the month's width: a one-digit month is padded with a leading space.
    const int may1 = dayNumber(2003, 5, 1), oct31 = dayNumber(2003, 10, 31);
    // Empty notes get only the stamp, " 5/01/2003 -".
    QTest::newRow("empty, May") << "" << may1 << " 5/01/2003 -";
    // Notes of blanks only count as empty.
    QTest::newRow("blanks only, October") << "   " << oct31 << "10/31/2003 -";
    // Trailing blanks are dropped, then a blank line separates the text from the stamp.
    QTest::newRow("text, May") << "met them  " << may1 << "met them\n\n 5/01/2003 -";
    QTest::newRow("text, October") << "a\nb" << oct31 << "a\nb\n\n10/31/2003 -";
}

void UpdateTaskTest::dateStamp() {
    QFETCH(QString, notes);
    QFETCH(int, day);
    QFETCH(QString, stamped);
    QCOMPARE(notesWithDateStamp(notes, day), stamped);
    // Notes already at full width stay at kNotesWidth after stamping.
    QCOMPARE(notesWithDateStamp(QString(kNotesWidth, QLatin1Char('x')), day).size(), kNotesWidth);  // never longer
}

void UpdateTaskTest::notesButtons() {
    Fixture f;
    TaskRecord t = task(QStringLiteral("with notes"));
    // Trailing blanks, which the stamp below must trim.
    t.Notes = QStringLiteral("called them   ");
    f.select(f.add(t));
    runForm(*f.context, Request::Change, [](UpdateTaskForm* form) {
        auto* notes = child<QPlainTextEdit>(form, "?TMS:Notes");
        button(form, "?InsertDateTime")->click();
        const QString stamp = formatD2(today()) + QStringLiteral(" - ");
        // The trimmed text, a blank line, then today's date with " - ".
        QCOMPARE(notes->toPlainText(), QStringLiteral("called them\n\n") + stamp);
        // The cursor ends after the stamp, ready for typing.
        QCOMPARE(notes->textCursor().position(), notes->toPlainText().size());
        QTRY_COMPARE(QApplication::focusWidget(), notes);
        answerMessage(QMessageBox::No);
        // No to the clear question keeps the notes.
        button(form, "?Button3")->click();
        QVERIFY(!notes->toPlainText().isEmpty());
        SeenMessage seen;
        answerMessage(QMessageBox::Yes, &seen);
        button(form, "?Button3")->click();
        QCOMPARE(seen.caption, QStringLiteral("Clear Note?"));
        QCOMPARE(seen.text, QStringLiteral("Clear the note?"));
        QCOMPARE(notes->toPlainText(), QString());
        button(form, "?InsertDateTime")->click();  // on empty notes: just the stamp
        QCOMPARE(notes->toPlainText(), stamp);
        answerMessage(QMessageBox::No);
        button(form, "?Cancel")->click();
    });
}

void UpdateTaskTest::dittoKey() {
    Fixture f;
    // fieldHistory() is assignable and outlives one form. Clearing it keeps values saved by other
    // tests out of the ditto key.
    fieldHistory() = TaskRecord{};
    runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        // The first form saves these values into the history.
        child<QLineEdit>(form, "?TMS:TaskDescription")->setText(QStringLiteral("weekly report"));
        child<QLineEdit>(form, "?TMS:EstimatedWorkTime")->setText(QStringLiteral("2 hours"));
        button(form, "?OK")->click();
    });
    runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        QVERIFY(QTest::qWaitForWindowActive(form));  // the ditto key is a shortcut of the active window
        auto* description = child<QLineEdit>(form, "?TMS:TaskDescription");
        description->setFocus();
        // Ctrl+' fills only the focused field from the history.
        QTest::keyClick(description, Qt::Key_Apostrophe, Qt::ControlModifier);
        QCOMPARE(description->text(), QStringLiteral("weekly report"));
        auto* waiting = child<QLineEdit>(form, "?TMS:WaitingOn");  // its history is empty
        waiting->setText(QStringLiteral("x"));
        waiting->setFocus();
        // With an empty history the ditto key empties the field: "x" becomes empty.
        QTest::keyClick(waiting, Qt::Key_Apostrophe, Qt::ControlModifier);
        QCOMPARE(waiting->text(), QString());
        QCOMPARE(child<QLineEdit>(form, "?TMS:EstimatedWorkTime")->text(), QString());  // other fields untouched
        answerMessage(QMessageBox::No);
        button(form, "?Cancel")->click();
    });
}

void UpdateTaskTest::cancelAsksOnlyAfterChanges_data() {
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("stored");
    // An answer of 0 means no box is expected, so none is queued.
    QTest::newRow("unchanged") << false << 0 << "tidy up";
    QTest::newRow("changed, saved") << true << int(QMessageBox::Yes) << "tidy up the shed";
    QTest::newRow("changed, not saved") << true << int(QMessageBox::No) << "tidy up";
}

void UpdateTaskTest::cancelAsksOnlyAfterChanges() {
    QFETCH(bool, change);
    QFETCH(int, answer);
    QFETCH(QString, stored);
    Fixture f;
    const qint64 at = f.add(task(QStringLiteral("tidy up")));
    f.select(at);
    SeenMessage seen;
    const Response r = runForm(*f.context, Request::Change, [&](UpdateTaskForm* form) {
        if (change) child<QLineEdit>(form, "?TMS:TaskDescription")->setText(QStringLiteral("tidy up the shed"));
        if (answer) answerMessage(QMessageBox::StandardButton(answer), &seen);
        button(form, "?Cancel")->click();
    });
    QCOMPARE(seen.caption, change ? QStringLiteral("Save Record") : QString());
    if (change) QCOMPARE(seen.text, QStringLiteral("Do you want to save the changes to this record?"));
    // Only Yes saves. No, or no question, leaves the form cancelled.
    QCOMPARE(r, answer == QMessageBox::Yes ? Response::Completed : Response::Cancelled);
    f.context->tasks().clear();
    QVERIFY(f.context->tasks().fetchPosition(at));
    QCOMPARE(f.context->tasks().buffer().TaskDescription, stored);
}

void UpdateTaskTest::deleteAsksFirst_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("changedMeanwhile");  // by another window while the question is open
    QTest::newRow("yes") << true << false;
    QTest::newRow("no") << false << false;
    QTest::newRow("yes to a task changed meanwhile") << true << true;
}

void UpdateTaskTest::deleteAsksFirst() {
    QFETCH(bool, yes);
    QFETCH(bool, changedMeanwhile);
    Fixture f;
    TaskRecord t = task(QStringLiteral("old"));
    t.Notes = QStringLiteral("memo");
    // A second task, so the list after a delete shows which rows remain.
    f.add(task(QStringLiteral("keep")));
    const qint64 at = f.add(t);
    f.select(at);
    SeenMessage seen;
    auto other = f.db.context();
    // Delete opens only the confirm box and no form, so the handler gets the box itself.
    whenModalOpens([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        // Records title, text, name and default button, all checked after UpdateTask returns.
        seen = {box->windowTitle(), box->text(), box->objectName(), box->standardButton(box->defaultButton())};
        // Another context changes the task while the question is open, so the shown version is out
        // of date.
        if (changedMeanwhile) {
            QVERIFY(other->tasks().open() && other->tasks().fetchPosition(at));
            other->tasks().buffer().Notes = QStringLiteral("added elsewhere");
            QVERIFY(other->tasks().change());
        }
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    f.context->setRequest(Request::Delete);
    UpdateTask(*f.context, nullptr);
    QCOMPARE(seen.caption, QStringLiteral("Confirm Delete"));
    QCOMPARE(seen.text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
    QCOMPARE(seen.defaultButton, QMessageBox::No);
    // A Yes deletes only when the task did not change meanwhile.
    const bool deleted = yes && !changedMeanwhile;
    QCOMPARE(f.context->response(), deleted ? Response::Completed : Response::Cancelled);
    // Listed in description order, so the expected lists compare in a fixed order.
    QCOMPARE(descriptionsInOrder(f.context->tasks(), tasksKey("TaskDescriptionKey")),
             (deleted ? QStringList{"keep"} : QStringList{"keep", "old"}));
    // A task changed since it was shown is not deleted unseen: the user is told.
    QCOMPARE(f.db.messages.messages.size(), size_t(changedMeanwhile ? 1 : 0));
    if (changedMeanwhile) QCOMPARE(f.db.messages.messages.front().id, MessageId::RecordNotDeleted);
}

// Creates the application object and runs each slot in declaration order.
QTEST_MAIN(UpdateTaskTest)
#include "tst_update_task.moc"
