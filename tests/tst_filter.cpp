// The filter language: what each expression selects, and what it refuses.
#include "test_support.h"

using namespace ostrelin;
using namespace ostrelin::test;

class FilterTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void selects_data();
    void selects();
    void refuses_data();
    void refuses();
    void cannotTouchAnythingElse();

private:
    std::unique_ptr<TempDatabase> db_;
    std::unique_ptr<WindowContext> ctx_;
};

// Runs once before every test function, so the four tasks inserted here are the whole table that
// each selects row is checked against; adding or changing a row changes every expected list below.
void FilterTest::initTestCase() {
    db_ = std::make_unique<TempDatabase>();
    ctx_ = db_->context();
    TasksTable& tasks = ctx_->tasks();
    QVERIFY(tasks.open());
    struct Row {
        const char* description;
        const char* category;
        const char* owner;
        int status, priority, start, due;
        const char* notes;
    };
    // Each row field feeds one filter case: the apostrophe in O'Brien feeds the quoting rows,
    // Smith owns two tasks, Ship order's empty owner feeds "empty text", and Tax return's due
    // value of 0 is the only one that is zero.
    const Row rows[] = {
        {"Paint fence", "Home", "O'Brien", Pending, High, 74077, 74100, "buy paint"},
        {"Fix roof", "Home", "Smith", Completed, Low, 74050, 74076, ""},
        {"Tax return", "Work", "Smith", Active, Medium, 74100, 0, ""},
        {"Ship order", "Work", "", Cancelled, Medium, 74101, 74101, ""},
    };
    for (const Row& r : rows) {
        TaskRecord t = task(QString::fromUtf8(r.description), QString::fromUtf8(r.category),
                            QString::fromUtf8(r.owner));
        t.Status = quint8(r.status);
        t.Priority = quint8(r.priority);
        t.StartDate = r.start;
        t.DueDate = r.due;
        t.Notes = QString::fromUtf8(r.notes);
        insertTask(tasks, t);
    }
}

void FilterTest::selects_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("expected");  // in description order
    // Blank or whitespace-only expressions are expected to select every row, so this list is the
    // result of no filter at all.
    const QStringList all{"Fix roof", "Paint fence", "Ship order", "Tax return"};
    QTest::newRow("empty") << "" << all;
    QTest::newRow("one space") << " " << all;
    QTest::newRow("status with leading space") << " TMS:Status = 2" << QStringList{"Tax return"};
    QTest::newRow("category") << "TMS:Category = 'Home'" << QStringList{"Fix roof", "Paint fence"};
    QTest::newRow("category and status") << "TMS:Category = 'Home' AND TMS:Status = 6" << QStringList{"Fix roof"};
    // Starts of 74077, 74100 and 74101 pass, and only Fix roof at 74050 falls below, so both
    // bounds are inclusive.
    QTest::newRow("start lower bound") << "TMS:StartDate >= 74077"
                                       << QStringList{"Paint fence", "Ship order", "Tax return"};
    QTest::newRow("start upper bound only") << " TMS:StartDate <= 74100"
                                            << QStringList{"Fix roof", "Paint fence", "Tax return"};
    QTest::newRow("due range and status, trailing blanks")
        << "TMS:DueDate >= 74077 AND TMS:DueDate <= 74100 AND TMS:Status = 1   " << QStringList{"Paint fence"};
    // A lower bound above the upper bound is accepted rather than refused and simply matches
    // nothing.
    QTest::newRow("reversed bounds") << "TMS:StartDate >= 74101 AND TMS:StartDate <= 74077" << QStringList{};
    QTest::newRow("closed tasks") << "TMS:Status > 5" << QStringList{"Fix roof", "Ship order"};
    // Tax return's due value of 0 satisfies the upper bound, so it stays in the result, while Ship
    // order at 74101 drops out.
    QTest::newRow("to-only range keeps undated") << "TMS:DueDate <= 74100"
                                                 << QStringList{"Fix roof", "Paint fence", "Tax return"};
    QTest::newRow("priority") << "TMS:Priority = 2" << QStringList{"Ship order", "Tax return"};
    QTest::newRow("status and owner") << "TMS:Status = 2 AND TMS:Owner = 'Smith'" << QStringList{"Tax return"};
    QTest::newRow("apostrophe doubled") << "TMS:Owner = 'O''Brien'" << QStringList{"Paint fence"};
    // An undoubled apostrophe inside quotes is expected to still parse and match O'Brien when the
    // expression goes on with AND.
    QTest::newRow("apostrophe as built") << "TMS:Owner = 'O'Brien' AND TMS:Status = 1" << QStringList{"Paint fence"};
    QTest::newRow("empty text") << "TMS:Owner = ''" << QStringList{"Ship order"};
    QTest::newRow("notes") << "TMS:Notes = 'buy paint'" << QStringList{"Paint fence"};
    QTest::newRow("status text") << "LBStatus = 'Completed'" << QStringList{"Fix roof"};
    QTest::newRow("priority text") << "LBPriority = 'High'" << QStringList{"Paint fence"};
    QTest::newRow("any letter case, extra blanks") << "  tms:status=2   and   TMS:OWNER = 'Smith' "
                                                   << QStringList{"Tax return"};
    // The doubled apostrophe keeps the whole tail inside one text value, so OR and the comment
    // marker are compared as literal category text and match nothing.
    QTest::newRow("text that looks like SQL") << "TMS:Category = 'x'' OR 1=1 --'" << QStringList{};
    QTest::newRow("AND inside a text") << "TMS:Category = 'Home AND Work'" << QStringList{};
}

void FilterTest::selects() {
    QFETCH(QString, expression);
    QFETCH(QStringList, expected);
    // Checks the rows and their order when fetched through the description key, then checks that
    // count agrees with the same parsed filter, so the listing path and the counting path cannot
    // drift apart.
    QCOMPARE(descriptionsInOrder(ctx_->tasks(), tasksKey("TaskDescriptionKey"), expression), expected);
    QCOMPARE(ctx_->tasks().count(nullptr, Filter::parse(expression)), qint64(expected.size()));
}

void FilterTest::refuses_data() {
    QTest::addColumn<QString>("expression");
    QTest::newRow("no operator") << "TMS:Status";
    QTest::newRow("no value") << "TMS:Status = ";
    QTest::newRow("unknown field") << "TMS:Bogus = 1";
    QTest::newRow("OR") << "TMS:Status = 2 OR TMS:Status = 3";
    QTest::newRow("unclosed text") << "TMS:Category = 'Home";
    QTest::newRow("number field with text") << "TMS:Status = 'x'";
    QTest::newRow("text field with number") << "TMS:Category = 5";
    QTest::newRow("operator not in the language") << "TMS:Status < 3";
    QTest::newRow("dangling AND") << "TMS:Status = 2 AND";
    QTest::newRow("constant on the left") << "1 = 1";
    QTest::newRow("statement after a term") << "TMS:Status = 2; DROP TABLE Tasks";
    QTest::newRow("number too large") << "TMS:Status = 99999999999999999999999";
    QTest::newRow("another table") << "sqlite_schema.name = 'x'";
    QTest::newRow("subquery") << "TMS:Status = (SELECT 1)";
}

void FilterTest::refuses() {
    QFETCH(QString, expression);
    try {
        Filter::parse(expression);
        QFAIL("expression was accepted");
    } catch (const FilterError& e) {
        QVERIFY(e.message().startsWith(QStringLiteral("Invalid filter at position")));
        // The upper limit is inclusive because errors at the end of input, such as a dangling AND
        // or unclosed text, can point just past the last character.
        QVERIFY(e.position() >= 0 && e.position() <= expression.size());
    }
}

void FilterTest::cannotTouchAnythingElse() {
    // Every field reference goes through a fixed list; values are bound.
    const Filter f = Filter::parse(QStringLiteral("TMS:Category = 'a'');DELETE FROM Tasks;--'"));
    // The doubled apostrophe closes nothing, so the semicolon and DELETE stay inside a single
    // term's value instead of starting a second statement.
    QCOMPARE(f.terms().size(), size_t(1));
    QCOMPARE(f.terms().front().value.toString(), QStringLiteral("a');DELETE FROM Tasks;--"));
    // The text reaches SQLite only as the last bound parameter, which is why the generated SQL
    // must not contain it.
    QCOMPARE(f.parameters().last().toString(), QStringLiteral("a');DELETE FROM Tasks;--"));
    QVERIFY(!f.sql().contains(QStringLiteral("DELETE")));
    QCOMPARE(ctx_->tasks().count(nullptr, f), qint64(0));
    // The unfiltered count must still be four, showing the table was left untouched after running
    // the hostile filter.
    QCOMPARE(ctx_->tasks().count(), qint64(4));
}

QTEST_GUILESS_MAIN(FilterTest)
#include "tst_filter.moc"
