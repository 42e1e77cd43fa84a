// Tables, keys and record operations of a task database.
#include "test_support.h"
#include "data/store/task_store.h"
#include "data/store/waiting_on.h"

#include <QDateTime>
#include <QUuid>

#include <cstdio>

using namespace ostrelin;
using namespace ostrelin::test;

// QTEST_GUILESS_MAIN runs these slots in the order declared, and most of them make their own
// TempDatabase, so no data carries from one to the next.
class StoreTest : public QObject {
    Q_OBJECT
private slots:
    void waitingOnGroupsByPartyLongestUnchangedFirst();
    void tablesForCallCloseOnlyWhatTheyOpened();
    void keyOrdersLeaveOutEmptyKeys_data();
    void keyOrdersLeaveOutEmptyKeys();
    void dueDateKeyNeitherListsNorFetchesUndatedTasks();
    void textKeysIgnoreLetterCaseWithTiesByDescription();
    void foldedText_data();
    void foldedText();
    void accentedLettersSortWithTheirBaseLetter_data();
    void accentedLettersSortWithTheirBaseLetter();
    void lookupTablesKeepDuplicatesAndHideBlanks();
    void deletingLookupRecordLeavesTasksAlone();
    void newTaskDefaults();
    void percentCompleteCheck_data();
    void percentCompleteCheck();
    void insertChangeDeleteRoundTrip();
    void textIsStoredWithoutTrailingBlanksAndClipped();
    void textBeginningWithU_FEFFKeepsIt();
    void contextsHaveTheirOwnBuffers();
    void changeOfRecordDeletedElsewhereFails();
    void readerPagesThroughLargeTablesFromAStartValue();
    void countsPerKeyWithFilter();
    void emptyingNeedsExclusiveOpenAndCreatesNothing();
    void requestIsTakenOnce();
    void readOnlyTableRefusesWrites();
    void writesAfterTheFileWasReplaced_data();
    void writesAfterTheFileWasReplaced();
};

// From the fixture, ("", "") has a blank category and a blank description and is left out;
// ("Alpha", "") sorts first on its blank category; ("", "Work") comes last after "Home"; only Beta
// has a due date; and Priority lists all four, blank descriptions first.
void StoreTest::keyOrdersLeaveOutEmptyKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("expected");
    // Fixture (description, category, due): ("", "", 0) ("", "Work", 0) ("Alpha", "", 0) ("Beta", "Home", 9)
    QTest::newRow("category: blank pair left out, blank category first")
        << "CategoryKey" << QStringList{"Alpha", "Beta", ""};
    QTest::newRow("description: blank descriptions left out") << "TaskDescriptionKey" << QStringList{"Alpha", "Beta"};
    QTest::newRow("due date: only dated tasks") << "DueDateKey" << QStringList{"Beta"};
    QTest::newRow("priority: every task has one") << "PriorityKey" << QStringList{"", "", "Alpha", "Beta"};
}

void StoreTest::keyOrdersLeaveOutEmptyKeys() {
    QFETCH(QString, key);
    QFETCH(QStringList, expected);
    TempDatabase db;
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    insertTask(ctx->tasks(), task(""));
    TaskRecord work = task("", "Work");
    insertTask(ctx->tasks(), work);
    insertTask(ctx->tasks(), task("Alpha"));
    TaskRecord beta = task("Beta", "Home");
    beta.DueDate = 9;
    insertTask(ctx->tasks(), beta);
    QCOMPARE(descriptionsInOrder(ctx->tasks(), tasksKey(key.toLatin1())), expected);
    // Counting through a key must leave out the same records as listing through it.
    QCOMPARE(ctx->tasks().count(tasksKey(key.toLatin1())), qint64(expected.size()));
}

void StoreTest::dueDateKeyNeitherListsNorFetchesUndatedTasks() {
    TempDatabase db;
    auto ctx = db.context();
    TasksTable& tasks = ctx->tasks();
    QVERIFY(tasks.open());
    insertTask(tasks, task("No due date"));
    tasks.clear();
    tasks.buffer().DueDate = 0;
    // With DueDate 0 in the buffer there is no entry to find, as undated tasks are not in the
    // due-date key.
    QVERIFY(!tasks.fetch(*tasksKey("DueDateKey")));
    QVERIFY(tasks.fetch(*tasksKey("TaskDescriptionKey")) == false);  // buffer description blank
    tasks.buffer().TaskDescription = QStringLiteral("no DUE date");
    // The fetch ignores letter case and replaces the buffer with the stored spelling, "No due
    // date".
    QVERIFY(tasks.fetch(*tasksKey("TaskDescriptionKey")));
    QCOMPARE(tasks.buffer().TaskDescription, QStringLiteral("No due date"));
    QVERIFY(descriptionsInOrder(tasks, tasksKey("DueDateKey")).isEmpty());
    // The undated task is still listed under StartDateKey, so leaving it out applies to the
    // due-date key.
    QCOMPARE(descriptionsInOrder(tasks, tasksKey("StartDateKey")), QStringList{"No due date"});
}

// "ACME", "acme" and "Ácme" fold to one company, sorted by folded description as Audit, Budget,
// call back; "ÉCOLE" and "école" come next as alpha, Order; "Zenith" gives zeta last.
void StoreTest::textKeysIgnoreLetterCaseWithTiesByDescription() {
    TempDatabase db;
    auto ctx = db.context();
    TasksTable& tasks = ctx->tasks();
    QVERIFY(tasks.open());
    insertTask(tasks, task("call back", {}, {}, "ACME"));
    insertTask(tasks, task("Budget", {}, {}, "acme"));
    insertTask(tasks, task("zeta", {}, {}, "Zenith"));
    insertTask(tasks, task("Audit", {}, {}, "Ácme"));
    insertTask(tasks, task("Order", {}, {}, "ÉCOLE"));
    insertTask(tasks, task("alpha", {}, {}, "école"));
    // Same company in any letter case or accent sorts together, ties by
    // description without regard to case.
    QCOMPARE(descriptionsInOrder(tasks, tasksKey("CompanyKey")),
             (QStringList{"Audit", "Budget", "call back", "alpha", "Order", "zeta"}));
    tasks.clear();
    tasks.buffer().Company = QStringLiteral("ÁCME");
    tasks.buffer().TaskDescription = QStringLiteral("AUDIT");
    // A fetch with a different case and accent in both parts of the key finds the stored record
    // and loads its spelling, "Ácme".
    QVERIFY(tasks.fetch(*tasksKey("CompanyKey")));
    QCOMPARE(tasks.buffer().Company, QStringLiteral("Ácme"));
}

// Folding lowercases, drops accent marks, expands ß to "ss", maps İ to "i" whatever the locale and
// trims trailing blanks: "Zoë  " becomes "zoe". Text that is marks only is kept whole, and blanks
// alone give an empty string.
void StoreTest::foldedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("capitals") << "ACME Ltd" << "acme ltd";
    QTest::newRow("umlaut") << "Ärger" << "arger";
    QTest::newRow("acute capital") << "ÉCOLE" << "ecole";
    QTest::newRow("already decomposed") << QString::fromUtf8("e\u0301clair") << "eclair";
    QTest::newRow("sharp s") << "Straße" << "strasse";
    QTest::newRow("dotted capital I, the same in every locale") << "İstanbul" << "istanbul";
    QTest::newRow("trailing blanks") << "Zoë  " << "zoe";
    QTest::newRow("marks only: never empty") << QString::fromUtf8("\u0301") << QString::fromUtf8("\u0301");
    QTest::newRow("blank") << "   " << "";
}

void StoreTest::foldedText() {
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(ostrelin::foldedText(text), folded);
}

// Folded values give the expected orders. Descriptions read apple, arger, eagle, eclair, zoo,
// zurich. Companies fold to ecole (Eagle, éclair), then emile (Ärger, Zoo), then zoe (apple,
// Zürich). The locator for "e" or "É" finds Eagle first.
void StoreTest::accentedLettersSortWithTheirBaseLetter_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("expected");
    // Fixture (description, company): ("Zürich", "Zoë") ("Ärger", "émile")
    // ("apple", "Zoe") ("éclair", "Ecole") ("Eagle", "ÉCOLE") ("Zoo", "Émile")
    QTest::newRow("description") << "TaskDescriptionKey"
                                 << QStringList{"apple", "Ärger", "Eagle", "éclair", "Zoo", "Zürich"};
    QTest::newRow("company, ties by description")
        << "CompanyKey" << QStringList{"Eagle", "éclair", "Ärger", "Zoo", "apple", "Zürich"};
    QTest::newRow("category drop list") << "Category" << QStringList{"Ärger", "Émile", "Zoë", "zoo"};
    QTest::newRow("locator: e") << "locate e" << QStringList{"Eagle"};
    QTest::newRow("locator: É") << "locate É" << QStringList{"Eagle"};
    QTest::newRow("locator: Är") << "locate Är" << QStringList{"Ärger"};
    QTest::newRow("fetch: ARGER") << "fetch ARGER" << QStringList{"Ärger"};
}

void StoreTest::accentedLettersSortWithTheirBaseLetter() {
    QFETCH(QString, order);
    QFETCH(QStringList, expected);
    // Orders must not follow the user's locale.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    TempDatabase db;
    auto ctx = db.context();
    TasksTable& tasks = ctx->tasks();
    QVERIFY(tasks.openWithRelations());
    const std::pair<const char*, const char*> rows[] = {{"Zürich", "Zoë"},  {"Ärger", "émile"},
                                                        {"apple", "Zoe"},   {"éclair", "Ecole"},
                                                        {"Eagle", "ÉCOLE"}, {"Zoo", "Émile"}};
    for (auto [description, company] : rows)
        insertTask(tasks, task(QString::fromUtf8(description), {}, {}, QString::fromUtf8(company)));
    for (const char* v : {"zoo", "Zoë", "Émile", "Ärger"}) {
        ctx->category().buffer().Value = QString::fromUtf8(v);
        QVERIFY(ctx->category().insert());
    }
    QStringList got;
    if (order == QLatin1String("Category")) {
        Reader<LookupRecord> reader(ctx->category(), ctx->category().def().key(QStringLiteral("CategoryKey")));
        reader.startAtBeginning();
        while (reader.next()) got << ctx->category().buffer().Value;
    } else if (order.startsWith(QLatin1String("locate "))) {
        TaskView view(tasks);
        // mid(7) drops the "locate " prefix, leaving the text to search for.
        const qint64 index = view.indexOfFirstAtOrAfter(order.mid(7));
        // A page of 10 rows covers all six tasks, so any index the locator returns can be checked
        // against it.
        const auto page = view.page(TaskView::From::Start, {}, 10);
        QVERIFY(index >= 0 && index < qint64(page.size()));
        got << page[size_t(index)].TaskDescription;
    } else if (order.startsWith(QLatin1String("fetch "))) {
        tasks.clear();
        // mid(6) drops the "fetch " prefix; "ARGER" must find "Ärger".
        tasks.buffer().TaskDescription = order.mid(6);
        QVERIFY(tasks.fetch(*tasksKey("TaskDescriptionKey")));
        got << tasks.buffer().TaskDescription;
    } else {
        got = descriptionsInOrder(tasks, tasksKey(order.toLatin1()));
    }
    // The default locale is reset before QCOMPARE, which returns from the slot on failure and
    // would otherwise leave the Turkish locale for later slots.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(got, expected);
}

void StoreTest::lookupTablesKeepDuplicatesAndHideBlanks() {
    TempDatabase db;
    auto ctx = db.context();
    LookupTable& cat = ctx->category();
    QVERIFY(cat.open());
    for (const char* v : {"Home", "Home", "", "work"}) {
        cat.buffer().Value = QString::fromUtf8(v);
        QVERIFY(cat.insert());
    }
    // Duplicates are kept, so all four values count, the blank one included.
    QCOMPARE(cat.count(), qint64(4));
    const KeyDef* key = cat.def().key(QStringLiteral("CAT:CategoryKey"));
    QVERIFY(key);
    // The key leaves out the blank value, giving 3.
    QCOMPARE(cat.count(key), qint64(3));
    Reader<LookupRecord> reader(cat, key);
    reader.startAtBeginning();
    QStringList values;
    while (reader.next()) values << cat.buffer().Value;
    QCOMPARE(values, (QStringList{"Home", "Home", "work"}));
    cat.buffer().Value.clear();
    // A blank buffer value has no entry in the key, so the fetch fails.
    QVERIFY(!cat.fetch(*key));
    cat.buffer().Value = QStringLiteral("WORK");
    // "WORK" finds the stored "work", as the key ignores letter case.
    QVERIFY(cat.fetch(*key));
    QCOMPARE(cat.buffer().Value, QStringLiteral("work"));
}

void StoreTest::deletingLookupRecordLeavesTasksAlone() {
    TempDatabase db;
    auto ctx = db.context();
    QVERIFY(ctx->tasks().openWithRelations());
    // Opening the tasks with their relations also opens the three lookup tables.
    QVERIFY(ctx->category().isOpen() && ctx->owner().isOpen() && ctx->company().isOpen());
    ctx->category().buffer().Value = QStringLiteral("Home");
    QVERIFY(ctx->category().insert());
    insertTask(ctx->tasks(), task("Paint fence", "Home"));
    QVERIFY(ctx->category().remove());
    QCOMPARE(ctx->category().count(), qint64(0));
    // Removing the lookup value leaves the task's own Category text as it was.
    QCOMPARE(descriptionsInOrder(ctx->tasks(), nullptr, "TMS:Category = 'Home'"), QStringList{"Paint fence"});
    ctx->tasks().closeWithRelations();
    QVERIFY(!ctx->tasks().isOpen() && !ctx->category().isOpen());
}

void StoreTest::newTaskDefaults() {
    TempDatabase db;
    auto ctx = db.context();
    TasksTable& tasks = ctx->tasks();
    tasks.buffer() = task("leftover", "x", "y", "z");
    tasks.buffer().DueDate = 5;
    // prepareNew overwrites every leftover field: priority Medium, status Pending, start and entry
    // dates today, and no due date, close date or text.
    tasks.prepareNew();
    const TaskRecord& r = tasks.buffer();
    QCOMPARE(r.Priority, quint8(Medium));
    QCOMPARE(r.Status, quint8(Pending));
    QCOMPARE(r.StartDate, today());
    QCOMPARE(r.EnterDate, today());
    QCOMPARE(r.DueDate, 0);
    QCOMPARE(r.CloseDate, 0);
    QVERIFY(r.TaskDescription.isEmpty() && r.Category.isEmpty() && r.Notes.isEmpty());
    // The archive twin has no defaults.
    ctx->tasksArchive().prepareNew();
    QCOMPARE(ctx->tasksArchive().buffer(), TaskRecord{});
}

void StoreTest::percentCompleteCheck_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("valid");
    // 255 is the largest value quint8 can hold, so both rows above 100 test the range check rather
    // than truncation.
    QTest::newRow("0") << 0 << true;
    QTest::newRow("100") << 100 << true;
    QTest::newRow("101") << 101 << false;
    QTest::newRow("255") << 255 << false;
}

void StoreTest::percentCompleteCheck() {
    QFETCH(int, percent);
    QFETCH(bool, valid);
    TempDatabase db;
    auto ctx = db.context();
    ctx->tasks().buffer().PercentComplete = quint8(percent);
    // With false the check only answers; with true an invalid value also posts one Notify message.
    QCOMPARE(ctx->tasks().validatePercentComplete(false), valid);
    QVERIFY(db.messages.messages.empty());
    QCOMPARE(ctx->tasks().validatePercentComplete(true), valid);
    if (valid) {
        QVERIFY(db.messages.messages.empty());
    } else {
        QCOMPARE(db.messages.messages.size(), size_t(1));
        const Message& m = db.messages.messages.front();
        QCOMPARE(m.caption, QStringLiteral("Range Error"));
        QCOMPARE(m.text, QStringLiteral("The value of Percent Complete must be in range 0 .. 100."));
        QCOMPARE(m.level, MessageLevel::Notify);
    }
}

void StoreTest::insertChangeDeleteRoundTrip() {
    TempDatabase db;
    auto ctx = db.context();
    TasksTable& tasks = ctx->tasks();
    QVERIFY(tasks.open());
    TaskRecord r = task("Write report", "Work", "Ann O'Brien", "Acme");
    r.Priority = High;
    // Dates are stored as whole day numbers.
    r.StartDate = 74077;
    r.DueDate = 74100;
    r.CloseDate = 74101;
    r.Status = Completed;
    r.EstimatedWorkTime = QStringLiteral("2 days");
    r.ActualWorkTime = QStringLiteral("3 days");
    r.WaitingOn = QStringLiteral("Bob");
    r.PercentComplete = 100;
    r.EnterDate = 74000;
    r.Notes = QStringLiteral("line one\nline two ");
    const qint64 at = insertTask(tasks, r);
    tasks.clear();
    QVERIFY(tasks.fetchPosition(at));
    QCOMPARE(fieldsOf(tasks.buffer()), r);
    // Insert gives each record a valid UUID, read back with the rest of the record.
    QCOMPARE(QUuid::fromString(tasks.buffer().identity.uid).isNull(), false);
    tasks.buffer().Status = Active;
    tasks.buffer().TaskDescription = QStringLiteral("Write the report");
    QVERIFY(tasks.change());
    // Status 2 in the filter must be Active's value for the changed task to be listed under it.
    QCOMPARE(descriptionsInOrder(tasks, tasksKey("StatusKey"), "TMS:Status = 2"), QStringList{"Write the report"});
    QVERIFY(tasks.fetchPosition(at));
    QVERIFY(tasks.remove());
    // A removed record leaves the table with no current position, and its old position can no
    // longer be fetched.
    QCOMPARE(tasks.position(), qint64(0));
    QCOMPARE(tasks.count(), qint64(0));
    QVERIFY(!tasks.fetchPosition(at));
}

void StoreTest::textIsStoredWithoutTrailingBlanksAndClipped() {
    TempDatabase db;
    auto ctx = db.context();
    TasksTable& tasks = ctx->tasks();
    QVERIFY(tasks.open());
    // The category is 150 characters long, over the 100 that are kept.
    TaskRecord r = task("Trailing   ", QString(150, QLatin1Char('c')));
    const qint64 at = insertTask(tasks, r);
    QVERIFY(tasks.fetchPosition(at));
    QCOMPARE(tasks.buffer().TaskDescription, QStringLiteral("Trailing"));
    QCOMPARE(tasks.buffer().Category.size(), 100);
    // The filter's trailing blank still matches the stored "Trailing", so comparisons ignore
    // trailing blanks.
    QCOMPARE(descriptionsInOrder(tasks, nullptr, "TMS:TaskDescription = 'Trailing '"), QStringList{"Trailing"});
}

// U+FEFF at the start of a text is a character of it (an invisible one),
// not a byte-order mark to drop when the text is read back.
void StoreTest::textBeginningWithU_FEFFKeepsIt() {
    TempDatabase db;
    auto ctx = db.context();
    TasksTable& tasks = ctx->tasks();
    QVERIFY(tasks.open());
    // Two leading U+FEFF characters check that neither one is dropped when the text is read back.
    TaskRecord r = task(QStringLiteral("\uFEFF\uFEFFtwice"));
    r.Notes = QStringLiteral("\uFEFFonce");
    const qint64 at = insertTask(tasks, r);
    QVERIFY(tasks.fetchPosition(at));
    QCOMPARE(tasks.buffer().TaskDescription, r.TaskDescription);
    QCOMPARE(tasks.buffer().Notes, r.Notes);
}

void StoreTest::contextsHaveTheirOwnBuffers() {
    TempDatabase db;
    auto list = db.context();
    auto form = db.context();
    QVERIFY(list->tasks().open());
    QVERIFY(form->tasks().open());
    const qint64 at = insertTask(list->tasks(), task("Shared task"));
    QVERIFY(form->tasks().fetchPosition(at));
    form->tasks().buffer().TaskDescription = QStringLiteral("Changed in the form");
    QCOMPARE(list->tasks().buffer().TaskDescription, QStringLiteral("Shared task"));
    QVERIFY(form->tasks().change());
    // A write through one context leaves the other's buffer alone until that context fetches
    // again.
    QCOMPARE(list->tasks().buffer().TaskDescription, QStringLiteral("Shared task"));
    QVERIFY(list->tasks().fetchPosition(at));
    QCOMPARE(list->tasks().buffer().TaskDescription, QStringLiteral("Changed in the form"));
}

void StoreTest::changeOfRecordDeletedElsewhereFails() {
    TempDatabase db;
    auto a = db.context();
    auto b = db.context();
    QVERIFY(a->tasks().open() && b->tasks().open());
    const qint64 at = insertTask(a->tasks(), task("Doomed"));
    QVERIFY(b->tasks().fetchPosition(at));
    QVERIFY(b->tasks().remove());
    a->tasks().buffer().TaskDescription = QStringLiteral("Edited");
    // Changing a record that another context removed fails with an error and does not write it
    // back, so the count stays 0.
    QVERIFY(!a->tasks().change());
    QVERIFY(!a->tasks().lastError().isEmpty());
    QCOMPARE(a->tasks().count(), qint64(0));
}

void StoreTest::readerPagesThroughLargeTablesFromAStartValue() {
    TempDatabase db;
    auto ctx = db.context();
    TasksTable& tasks = ctx->tasks();
    QVERIFY(tasks.open());
    {
        // One transaction covers all 1000 inserts.
        sql::Transaction tx(*tasks.connection());
        for (int i = 0; i < 1000; ++i) {
            // i % 500 makes each description appear twice: i = 250 and i = 750 both give "Task
            // 0250".
            TaskRecord r = task(QStringLiteral("Task %1").arg(i % 500, 4, 10, QLatin1Char('0')));
            r.DueDate = 1000 - i;
            insertTask(tasks, r);
        }
        tx.commit();
    }
    // Duplicates across page edges come back exactly once each, in key order.
    const QStringList all = descriptionsInOrder(tasks, tasksKey("TaskDescriptionKey"));
    QCOMPARE(all.size(), 1000);
    QStringList sorted = all;
    std::sort(sorted.begin(), sorted.end());
    // std::sort compares case-sensitively, which gives the key order here because every
    // description starts with "Task ".
    QCOMPARE(all, sorted);

    tasks.clear();
    tasks.buffer().TaskDescription = QStringLiteral("task 0250");
    Reader<TaskRecord> reader(tasks, tasksKey("TaskDescriptionKey"));
    reader.startFromBuffer();
    int n = 0;
    QVERIFY(reader.next());
    QCOMPARE(tasks.buffer().TaskDescription, QStringLiteral("Task 0250"));
    while (reader.next()) ++n;
    // From "Task 0250" to the end come 250 descriptions (0250 to 0499), twice each, giving 500
    // rows including the first.
    QCOMPARE(n + 1, 500);

    // The place of a record in a key order.
    tasks.buffer().DueDate = 1;
    // DueDate 1 belongs to i = 999, the smallest due date, so its rank in the key is 0.
    QVERIFY(tasks.fetch(*tasksKey("DueDateKey")));
    QCOMPARE(tasks.rankOf(tasksKey("DueDateKey"), {}, tasks.keyPosition(tasksKey("DueDateKey"))), qint64(0));
}

void StoreTest::countsPerKeyWithFilter() {
    TempDatabase db;
    auto ctx = db.context();
    TasksTable& tasks = ctx->tasks();
    QVERIFY(tasks.open());
    TaskRecord a = task("A", "X");
    a.Status = Active;
    TaskRecord b = task("B", "X");
    TaskRecord c = task("C", "Y");
    c.Status = Active;
    for (const auto& r : {a, b, c}) insertTask(tasks, r);
    // Only a is both Active and in category X.
    const Filter f = Filter::parse(QStringLiteral("TMS:Status = 2 AND TMS:Category = 'X'"));
    for (const auto& k : tasks.def().keys) {
        // Task a has no due date, so the due-date key leaves it out and counts 0.
        const qint64 expected = k.name == QLatin1String("DueDateKey") ? 0 : 1;
        QCOMPARE(tasks.count(&k, f), expected);
    }
}

void StoreTest::emptyingNeedsExclusiveOpenAndCreatesNothing() {
    TempDatabase db;
    {
        // This context is released at the end of the block, so emptyDatabase below opens a
        // database that nothing else holds open.
        auto ctx = db.context();
        QVERIFY(ctx->tasks().open());
        insertTask(ctx->tasks(), task("One"));
        QVERIFY(!ctx->tasks().empty());
        QVERIFY(ctx->owner().open());
        ctx->owner().buffer().Value = QStringLiteral("Ann");
        QVERIFY(ctx->owner().insert());
    }
    auto ctx = db.context();
    QVERIFY(TaskStore(*ctx).emptyDatabase(QString()));
    QVERIFY(ctx->tasks().open() && ctx->owner().open());
    QCOMPARE(ctx->tasks().count(), qint64(0));
    QCOMPARE(ctx->owner().count(), qint64(0));
    // Category and Company were never created, and emptying did not create them.
    auto check = sql::Connection(db.file(), sql::Connection::Mode::ReadOnly, false).prepare(
        QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('Tasks', 'Category', 'Company', 'Owner')"));
    QVERIFY(check.step());
    // Only Tasks and Owner were ever opened, so only those two tables exist, before and after
    // emptying.
    QCOMPARE(check.integer(0), qint64(2));
    QVERIFY(db.messages.messages.empty());
}

void StoreTest::requestIsTakenOnce() {
    TempDatabase db;
    auto ctx = db.context();
    ctx->setRequest(Request::Change);
    ctx->setResponse(Response::Completed);
    // takeRequest returns the pending request and clears both the request and the response.
    QCOMPARE(ctx->takeRequest(), Request::Change);
    QCOMPARE(ctx->request(), Request::None);
    QCOMPARE(ctx->response(), Response::None);
}

void StoreTest::readOnlyTableRefusesWrites() {
    TempDatabase db;
    {
        auto ctx = db.context();
        // The first context creates the file, so it exists for the read-only open that follows.
        QVERIFY(ctx->tasks().open());
    }
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open(OpenMode::ReadOnly));
    QVERIFY(ctx->tasks().isReadOnly());
    ctx->tasks().buffer() = task("x");
    QVERIFY(!ctx->tasks().insert());
    QVERIFY(!ctx->tasks().lastError().isEmpty());
}

void StoreTest::writesAfterTheFileWasReplaced_data() {
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QStringList>("expected");  // what the file at the path holds afterwards
    QTest::newRow("insert: goes into the new file") << "insert" << true << QStringList{"New 1", "New 2", "Typed"};
    QTest::newRow("change: refused") << "change" << false << QStringList{"New 1", "New 2"};
    QTest::newRow("remove: refused") << "remove" << false << QStringList{"New 1", "New 2"};
    // Its position means nothing in the new file: the task counts as gone (saved again only as a new task).
    QTest::newRow("change if unchanged: gone") << "changeIfUnchanged" << false << QStringList{"New 1", "New 2"};
}

// Another program moves a new file over the open database (a sync tool, a
// restore): the table opens the file the path names now and says so. An
// insert lands there; a write to a position read from the old file is refused,
// as that position means another task in the new file.
void StoreTest::writesAfterTheFileWasReplaced() {
    QFETCH(QString, write);
    QFETCH(bool, written);
    QFETCH(QStringList, expected);
    TempDatabase db;
    // The second database holds New 1 and New 2 and is later moved over the first one's file.
    TempDatabase other;
    {
        auto ctx = other.context();
        QVERIFY(ctx->tasks().open());
        insertTask(ctx->tasks(), task(QStringLiteral("New 1")));
        insertTask(ctx->tasks(), task(QStringLiteral("New 2")));
    }
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    const qint64 at = insertTask(ctx->tasks(), task(QStringLiteral("Old 1")));
    const TaskRecord asRead = ctx->tasks().buffer();
    QStringList noticed;
    // The handler records each replaced path it is told about; the check further down requires
    // exactly one, the database's own path.
    setReplacedDatabaseHandler([&](const QString& path) { noticed << path; });
    QCOMPARE(::rename(QFile::encodeName(other.file()).constData(), QFile::encodeName(db.file()).constData()), 0);

    TasksTable& tasks = ctx->tasks();
    // This position was read from the old file, where it held Old 1.
    tasks.setPosition(at);
    tasks.buffer().TaskDescription = QString::fromLatin1(write == QLatin1String("insert") ? "Typed" : "Changed");
    bool ok = false;
    if (write == QLatin1String("insert")) ok = tasks.insert();
    else if (write == QLatin1String("change")) ok = tasks.change();
    else if (write == QLatin1String("remove")) ok = tasks.remove();
    else {
        const ChangeOutcome outcome = tasks.changeIfUnchangedSince(asRead);
        QCOMPARE(outcome, ChangeOutcome::DeletedElsewhere);
        ok = outcome == ChangeOutcome::Written;
    }
    // The handler is cleared before any check can return early, so it never refers to `noticed`
    // after the slot has ended.
    setReplacedDatabaseHandler({});
    QCOMPARE(ok, written);
    QCOMPARE(noticed, QStringList{db.file()});
    if (write == QLatin1String("change") || write == QLatin1String("remove"))
        QVERIFY2(tasks.lastError().contains(QStringLiteral("new file in place")), qPrintable(tasks.lastError()));
    auto fresh = db.context();
    // A fresh read-only context shows what the file at the path now holds.
    QVERIFY(fresh->tasks().open(OpenMode::ReadOnly));
    QCOMPARE(descriptionsInOrder(fresh->tasks(), nullptr), expected);
    QVERIFY(db.messages.messages.empty());
}

// A procedure called from a window must leave that window's tables open.
void StoreTest::tablesForCallCloseOnlyWhatTheyOpened() {
    TempDatabase db;
    auto ctx = db.context();
    QVERIFY(ctx->tasks().open());
    {
        // Tasks is already open and Owner is not, so only Owner is opened for the call and closed
        // when the tables go out of scope.
        const TablesForCall tables{&ctx->tasks(), &ctx->owner()};
        QVERIFY(tables.opened());
        QVERIFY(ctx->owner().isOpen());
    }
    QVERIFY(ctx->tasks().isOpen());   // the caller's
    QVERIFY(!ctx->owner().isOpen());  // opened for the call
    DatabasePaths nowhere;
    nowhere.setFileName(db.dir.filePath(QStringLiteral("no folder/tasks.tsk")));
    WindowContext other(db.messages, nowhere);
    // The database path lies in a folder that does not exist, so the table cannot open and
    // opened() reports false.
    const TablesForCall failing{&other.category()};
    QVERIFY(!failing.opened());
}

// Only Waiting tasks; parties compared as keys compare text and named as
// the first task spells them; the longest unchanged first, in the groups
// and among them; days counted whole.
void StoreTest::waitingOnGroupsByPartyLongestUnchangedFirst() {
    TempDatabase db;
    auto ctx = db.context();
    QVERIFY(ctx->tasks().openWithRelations());
    const struct {
        const char* description;
        int status;
        const char* party;
        int daysAgo;
    } tasks[] = {
        {"invoice", Waiting, "Zoë", 3},      {"contract", Waiting, "Bob", 10}, {"quote", Waiting, "zoe ", 12},
        {"report", Waiting, "", 1},          {"call", Pending, "Bob", 40},     {"payment", Waiting, "BOB", 2},
        {"closed", Completed, "Zoë", 50},
    };
    // Modified is stored in milliseconds since the epoch, so ages are set directly against the
    // current time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 day = 24LL * 60 * 60 * 1000;
    for (const auto& t : tasks) {
        TaskRecord r = task(QString::fromUtf8(t.description));
        r.Status = quint8(t.status);
        r.WaitingOn = QString::fromUtf8(t.party);
        insertTask(ctx->tasks(), r);
        // Insert stamps the current time, so Modified is overwritten afterwards to age each task.
        auto age = ctx->tasks().connection()->prepare(QStringLiteral("UPDATE Tasks SET Modified = ? WHERE TaskDescription = ?"));
        // One second beyond the whole days keeps each age just past a day boundary, so the
        // whole-day count gives daysAgo exactly.
        age.bind(1, now - t.daysAgo * day - 1000);
        age.bind(2, r.TaskDescription);
        age.run();
    }
    Status status;
    const std::vector<WaitingGroup> groups = readWaitingOn(ctx->tasks(), status);
    QVERIFY(status);
    QStringList seen;
    for (const WaitingGroup& g : groups) {
        QStringList line{g.party + QLatin1Char(':')};
        for (const WaitingTask& t : g.tasks) line << QStringLiteral("%1/%2").arg(t.description).arg(daysSince(t.modified, now));
        seen << line.join(QLatin1Char(' '));
    }
    // "zoe " and "Zoë" fold together under the spelling of quote, the oldest at 12 days, and that
    // group leads. Bob's group follows with contract at 10; "BOB" joins it, and Pending and
    // Completed tasks are left out.
    QCOMPARE(seen, (QStringList{QStringLiteral("zoe: quote/12 invoice/3"), QStringLiteral("Bob: contract/10 payment/2"), QStringLiteral(": report/1")}));
}

QTEST_GUILESS_MAIN(StoreTest)
#include "tst_store.moc"
