// The task form: new-task defaults, captions, the overdue warning, percent
// complete, the date buttons, the lookup combo boxes with their add forms,
// the notes buttons, the ditto key, OK and Cancel, and Delete.
#include "app/date_spin_box.h"
#include "data/schema.h"
#include "forms/calendar.h"
#include "forms/lookup_combo.h"
#include "forms/update_task.h"
#include "gui_support.h"
#include "test_support.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

using namespace ostrelin;
using namespace ostrelin::test;

namespace {

struct Fixture {
    TempDatabase db;
    std::unique_ptr<WindowContext> context = db.context();
    Fixture() {
        if (!context->tasks().openWithRelations()) qFatal("cannot open");
    }
    void addLookup(LookupTable& t, const QString& value) {
        t.clear();
        t.buffer().Value = value;
        if (!t.insert()) qFatal("insert failed");
    }
    qint64 add(const TaskRecord& r) { return insertTask(context->tasks(), r); }
    // Puts a stored task into the buffer, as the task list does before Change.
    void select(qint64 position) {
        if (!context->tasks().fetchPosition(position)) qFatal("no task");
    }
};

template <class T>
T* child(QWidget* w, const char* name) {
    auto* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no control %s", name);
    return c;
}

QPushButton* button(QWidget* w, const char* name) { return child<QPushButton>(w, name); }

int checkedRadio(QWidget* form, const char* group) {
    const auto radios = child<QGroupBox>(form, group)->findChildren<QRadioButton*>();
    for (int i = 0; i < radios.size(); ++i)
        if (radios[i]->isChecked()) return i + 1;
    return 0;
}

// Opens the form with a request and runs `steps` on it once it shows.
Response runForm(WindowContext& context, Request request, std::function<void(UpdateTaskForm*)> steps) {
    whenModalOpens([steps](QWidget* w) {
        auto* form = qobject_cast<UpdateTaskForm*>(w);
        QVERIFY2(form, w->metaObject()->className());
        steps(form);
        // A check that failed part way left the form open: close it, so the test ends.
        if (form->isVisible()) form->done(QDialog::Rejected);
    });
    context.setRequest(request);
    UpdateTask(context, nullptr);
    return context.response();
}

}  // namespace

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
    void comboCompletesAndStores();
    void comboAddsNewValue_data();
    void comboAddsNewValue();
    void dateStamp_data();
    void dateStamp();
    void notesButtons();
    void dittoKey();
    void cancelAsksOnlyAfterChanges_data();
    void cancelAsksOnlyAfterChanges();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
};

void UpdateTaskTest::newTaskDefaults() {
    Fixture f;
    f.addLookup(f.context->category(), QStringLiteral("Home"));
    const Response r = runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("Create New Task"));
        QCOMPARE(checkedRadio(form, "?TMS:Priority"), int(Medium));
        QCOMPARE(checkedRadio(form, "?TMS:Status"), int(Pending));
        QCOMPARE(child<DateSpinBox>(form, "?TMS:StartDate")->value(), today());
        QCOMPARE(child<DateSpinBox>(form, "?TMS:DueDate")->text(), QString());
        QCOMPARE(child<DateSpinBox>(form, "?TMS:CloseDate")->value(), 0);
        QCOMPARE(child<QLabel>(form, "?TMS:EnterDate")->text(), formatD2(today()));
        QCOMPARE(child<LookupCombo>(form, "?CAT:Category")->currentText(), QString());
        QCOMPARE(child<LookupCombo>(form, "?CAT:Category")->count(), 1);
        QCOMPARE(child<QPlainTextEdit>(form, "?TMS:Notes")->toPlainText(), QString());
        QVERIFY(!form->overdueShown());
        QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(form, "?TMS:TaskDescription"));
        button(form, "?Cancel")->click();  // nothing typed: closes without a question
    });
    QCOMPARE(r, Response::Cancelled);
    QCOMPARE(f.context->tasks().count(), qint64(0));
}

void UpdateTaskTest::insertStoresTheTask() {
    Fixture f;
    const Response r = runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        child<QLineEdit>(form, "?TMS:TaskDescription")->setText(QStringLiteral("Call O'Brien"));
        child<QGroupBox>(form, "?TMS:Priority")->findChildren<QRadioButton*>()[0]->click();
        child<QLineEdit>(form, "?TMS:WaitingOn")->setText(QStringLiteral("the bank"));
        child<QSpinBox>(form, "?TMS:PercentComplete")->setValue(40);
        child<QPlainTextEdit>(form, "?TMS:Notes")->setPlainText(QStringLiteral("first line\nsecond"));
        button(form, "?OK")->click();
    });
    QCOMPARE(r, Response::Completed);
    TasksTable& tasks = f.context->tasks();
    const qint64 saved = tasks.position();
    QVERIFY(saved > 0);
    tasks.clear();
    QVERIFY(tasks.fetchPosition(saved));
    QCOMPARE(tasks.buffer().TaskDescription, QStringLiteral("Call O'Brien"));
    QCOMPARE(tasks.buffer().Priority, quint8(High));
    QCOMPARE(tasks.buffer().Status, quint8(Pending));
    QCOMPARE(tasks.buffer().WaitingOn, QStringLiteral("the bank"));
    QCOMPARE(tasks.buffer().PercentComplete, quint8(40));
    QCOMPARE(tasks.buffer().EnterDate, today());
    QCOMPARE(tasks.buffer().Notes, QStringLiteral("first line\nsecond"));
    QCOMPARE(fieldHistory().TaskDescription, QStringLiteral("Call O'Brien"));
}

void UpdateTaskTest::emptyDescriptionWritesNothing() {
    Fixture f;
    const Response r = runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        child<QLineEdit>(form, "?TMS:TaskDescription")->setText(QStringLiteral("   "));
        child<QLineEdit>(form, "?TMS:WaitingOn")->setFocus();
        button(form, "?OK")->click();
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
    t.DueDate = today() - 1;
    f.select(f.add(t));
    runForm(*f.context, Request::Change, [](UpdateTaskForm* form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("Edit Task"));
        QVERIFY(form->overdueShown());
        auto status = child<QGroupBox>(form, "?TMS:Status")->findChildren<QRadioButton*>();
        status[Completed - 1]->click();
        QVERIFY(!form->overdueShown());
        status[Active - 1]->click();
        QVERIFY(form->overdueShown());
        auto* close = child<DateSpinBox>(form, "?TMS:CloseDate");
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
    t.PercentComplete = 99;
    f.select(f.add(t));
    const Response r = runForm(*f.context, Request::Change, [](UpdateTaskForm* form) {
        auto* percent = child<QSpinBox>(form, "?TMS:PercentComplete");
        QCOMPARE(percent->maximum(), 100);
        percent->stepUp();
        QCOMPARE(checkedRadio(form, "?TMS:Status"), int(Completed));
        button(form, "?OK")->click();
    });
    QCOMPARE(r, Response::Completed);
    QCOMPARE(f.context->tasks().buffer().Status, quint8(Completed));
    QCOMPARE(f.context->tasks().buffer().PercentComplete, quint8(100));
}

void UpdateTaskTest::dateButtonOnEmptyDateCancelled() {
    Fixture f;
    runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        qint32 shownAt = -1;
        answerModal([&shownAt](QWidget* w) {
            auto* calendar = qobject_cast<Calendar*>(w);
            QVERIFY(calendar);
            QCOMPARE(calendar->windowTitle(), QStringLiteral("Select Date"));
            calendar->findChild<QPushButton*>(QStringLiteral("?NextMonth"))->click();
            shownAt = calendar->result();
            calendar->findChild<QPushButton*>(QStringLiteral("?Close"))->click();
        });
        button(form, "?PickDueDate")->click();
        QCOMPARE(shownAt, today());
        QCOMPARE(child<DateSpinBox>(form, "?TMS:DueDate")->value(), today());
        // A day chosen in the calendar becomes the date.
        answerModal([](QWidget* w) {
            auto* calendar = qobject_cast<Calendar*>(w);
            QVERIFY(calendar);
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
        due->findChild<QLineEdit*>()->setText(QStringLiteral("2/30/2027"));
        QVERIFY(!due->commitText());
        QCOMPARE(refused.count(), 1);
        QCOMPARE(due->value(), 0);
        QCOMPARE(due->text(), QString());
        due->findChild<QLineEdit*>()->setText(QStringLiteral("10/31/2027"));
        QVERIFY(due->commitText());
        due->stepBy(1);
        QCOMPARE(due->text(), QStringLiteral("11/01/2027"));
        button(form, "?OK")->click();
    });
    QCOMPARE(r, Response::Completed);
    QCOMPARE(f.context->tasks().buffer().DueDate, dayNumber(2027, 11, 1));
}

void UpdateTaskTest::comboCompletesAndStores() {
    Fixture f;
    for (const char* c : {"Garage", "Home", "homework"}) f.addLookup(f.context->category(), QString::fromLatin1(c));
    const Response r = runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        child<QLineEdit>(form, "?TMS:TaskDescription")->setText(QStringLiteral("paint the fence"));
        auto* combo = child<LookupCombo>(form, "?CAT:Category");
        combo->setFocus();
        QTest::keyClicks(combo, QStringLiteral("hom"));
        QCOMPARE(combo->currentText(), QStringLiteral("Home"));
        QCOMPARE(combo->lineEdit()->selectedText(), QStringLiteral("e"));
        QTest::keyClicks(combo, QStringLiteral("ew"));
        QCOMPARE(combo->currentText(), QStringLiteral("homework"));
        QTest::keyClick(combo, Qt::Key_Backspace);  // back to "home", completed again
        QCOMPARE(combo->currentText(), QStringLiteral("Home"));
        child<QLineEdit>(form, "?TMS:WaitingOn")->setFocus();  // leaving the box
        QCOMPARE(combo->currentText(), QStringLiteral("Home"));
        button(form, "?OK")->click();
    });
    QCOMPARE(r, Response::Completed);
    QCOMPARE(f.context->tasks().buffer().Category, QStringLiteral("Home"));
    QCOMPARE(f.context->category().count(), qint64(3));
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
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo, QStringLiteral("Garden"));
        answerModal([&](QWidget* w) {
            QCOMPARE(w->objectName(), QStringLiteral("UpdateCategory"));
            QCOMPARE(w->windowTitle(), QStringLiteral("Add Record"));
            shown = child<QLineEdit>(w, "?CAT:Category")->text();
            button(w, confirm ? "?OK" : "?Cancel")->click();
        });
        child<QLineEdit>(form, "?TMS:WaitingOn")->setFocus();
        QCOMPARE(combo->currentText(), confirm ? QStringLiteral("Garden") : QString());
        button(form, "?OK")->click();
    });
    QCOMPARE(shown, QStringLiteral("Garden"));
    QCOMPARE(r, Response::Completed);
    QCOMPARE(f.context->tasks().buffer().Category, confirm ? QStringLiteral("Garden") : QStringLiteral("Home"));
    QCOMPARE(f.context->category().count(), qint64(confirm ? 2 : 1));
}

void UpdateTaskTest::dateStamp_data() {
    QTest::addColumn<QString>("notes");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("stamped");
    const int may1 = dayNumber(2003, 5, 1), oct31 = dayNumber(2003, 10, 31);
    QTest::newRow("empty, May") << "" << may1 << " 5/01/2003 -";
    QTest::newRow("blanks only, October") << "   " << oct31 << "10/31/2003 -";
    QTest::newRow("text, May") << "met them  " << may1 << "met them\n\n 5/01/2003 -";
    QTest::newRow("text, October") << "a\nb" << oct31 << "a\nb\n\n10/31/2003 -";
}

void UpdateTaskTest::dateStamp() {
    QFETCH(QString, notes);
    QFETCH(int, day);
    QFETCH(QString, stamped);
    QCOMPARE(notesWithDateStamp(notes, day), stamped);
    QCOMPARE(notesWithDateStamp(QString(kNotesWidth, QLatin1Char('x')), day).size(), kNotesWidth);  // never longer
}

void UpdateTaskTest::notesButtons() {
    Fixture f;
    TaskRecord t = task(QStringLiteral("with notes"));
    t.Notes = QStringLiteral("called them   ");
    f.select(f.add(t));
    runForm(*f.context, Request::Change, [](UpdateTaskForm* form) {
        auto* notes = child<QPlainTextEdit>(form, "?TMS:Notes");
        button(form, "?InsertDateTime")->click();
        const QString stamp = formatD2(today()) + QStringLiteral(" - ");
        QCOMPARE(notes->toPlainText(), QStringLiteral("called them\n\n") + stamp);
        QCOMPARE(notes->textCursor().position(), notes->toPlainText().size());
        QTRY_COMPARE(QApplication::focusWidget(), notes);
        answerMessage(QMessageBox::No);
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
    fieldHistory() = TaskRecord{};
    runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        child<QLineEdit>(form, "?TMS:TaskDescription")->setText(QStringLiteral("weekly report"));
        child<QLineEdit>(form, "?TMS:EstimatedWorkTime")->setText(QStringLiteral("2 hours"));
        button(form, "?OK")->click();
    });
    runForm(*f.context, Request::Insert, [](UpdateTaskForm* form) {
        auto* description = child<QLineEdit>(form, "?TMS:TaskDescription");
        description->setFocus();
        QTest::keyClick(description, Qt::Key_Apostrophe, Qt::ControlModifier);
        QCOMPARE(description->text(), QStringLiteral("weekly report"));
        auto* waiting = child<QLineEdit>(form, "?TMS:WaitingOn");  // its history is empty
        waiting->setText(QStringLiteral("x"));
        waiting->setFocus();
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
    QCOMPARE(r, answer == QMessageBox::Yes ? Response::Completed : Response::Cancelled);
    f.context->tasks().clear();
    QVERIFY(f.context->tasks().fetchPosition(at));
    QCOMPARE(f.context->tasks().buffer().TaskDescription, stored);
}

void UpdateTaskTest::deleteAsksFirst_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void UpdateTaskTest::deleteAsksFirst() {
    QFETCH(bool, yes);
    Fixture f;
    TaskRecord t = task(QStringLiteral("old"));
    t.Notes = QStringLiteral("memo");
    f.add(task(QStringLiteral("keep")));
    f.select(f.add(t));
    SeenMessage seen;
    answerMessage(yes ? QMessageBox::Yes : QMessageBox::No, &seen);
    f.context->setRequest(Request::Delete);
    UpdateTask(*f.context, nullptr);
    QCOMPARE(seen.caption, QStringLiteral("Confirm Delete"));
    QCOMPARE(seen.text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
    QCOMPARE(f.context->response(), yes ? Response::Completed : Response::Cancelled);
    QCOMPARE(descriptionsInOrder(f.context->tasks(), tasksKey("TaskDescriptionKey")),
             (yes ? QStringList{"keep"} : QStringList{"keep", "old"}));
}

QTEST_MAIN(UpdateTaskTest)
#include "tst_update_task.moc"
